// The device's worker threads: one pool for the process, which draws split
// the rows of the render target over. A job runs on the calling thread and on
// up to threads - 1 helpers, and run returns only when every part of the job
// is done, so a draw stays synchronous for its caller.
#pragma once

#include <sched.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace d3d8
{

// The number of threads a new device draws with: POMEL_D3D8_THREADS when set
// (1-64), else the processors this process may run on (see
// processorsAvailable).
int defaultWorkerThreads();

// The processors the process may use: those of its affinity mask, fewer when
// its control group's CPU quota allows less (a quota of 1.5 processors counts
// as 2). More drawing threads than this only take turns on the same cores.
int processorsAvailable();

// The processors a control group's CPU quota amounts to, from the text of its
// "cpu.max" ("QUOTA PERIOD" or "max PERIOD") or, with period text given, from
// the older "cpu.cfs_quota_us" and "cpu.cfs_period_us": 0 when there is no
// quota or the text is not one.
int quotaProcessors(const std::string& quota, const std::string& period = {});

// The processors the CPU quotas of the process's control groups amount to,
// from the text of "/proc/self/cgroup": the smallest quota of its group and
// of every group above it (a parent's quota binds its children too), for
// the unified hierarchy ("0::/path": "cpu.max" under /sys/fs/cgroup) and for
// the older one (a line whose controllers include "cpu":
// "cpu.cfs_quota_us" and "cpu.cfs_period_us" under /sys/fs/cgroup/cpu).
// read answers a file's text, empty when it cannot be read. 0: no quota.
int groupQuotaProcessors(const std::string& cgroup,
                         const std::function<std::string(const std::string& path)>& read);

// The smallest draw, in pixels of its triangles' bounding boxes, worth
// splitting over threads: POMEL_D3D8_PARALLEL_MIN when set, else 4096.
std::uint64_t defaultParallelMinPixels();

// Whether a device on several threads keeps its triangle draws to draw them
// together: false when POMEL_D3D8_DEFER is 0, else true.
bool defaultDeferDraws();

class WorkerPool
{
public:
    static WorkerPool& instance();

    // Runs job(0) on the calling thread and job(k), k = 1 .. threads - 1, on
    // the helpers that start before job(0) returns, and waits for those. So
    // every participant runs at most once and job(0) may run alone (always
    // when another thread holds the pool, or threads is 1): jobs share their
    // work out among the participants that come, so that one does all of it
    // if need be. In a job of more threads than the caller may use
    // processors, only helpers that bring a processor no participant may
    // use yet are woken, and a helper that starts on a processor where
    // another participant of the job has run stays out: the two would only
    // take turns there (a woken helper pre-empts the caller), and the work
    // it would take is drawn sooner by the one already there.
    void run(int threads, const std::function<void(int)>& job);

    // The participants a job of `threads` would have if it started now: the
    // caller and the helpers run would wake. A draw splits its rows and
    // records its triangles for these, so that a process kept to fewer
    // processors than threads draws as one thread does rather than splitting
    // work for helpers that would only take turns.
    int participants(int threads);

    ~WorkerPool();

private:
    WorkerPool() = default;
    void helper(int index);
    // The helpers a job of `threads` wakes, as bits by index: every one when
    // the caller may use as many processors, else those whose processors
    // add to what the caller (its affinity mask, null when unknown) and the
    // helpers before them may use. Under m_.
    std::uint64_t inviteHelpers(int threads, const cpu_set_t* caller) const;
    // Marks the processor the calling thread runs on as the job's: false
    // when a participant already took it. Under m_.
    bool claimProcessor();

    std::mutex use_; // one job at a time
    std::mutex m_;
    std::condition_variable done_;
    // Each helper sleeps on its own condition so that a job wakes only the
    // helpers it invites; tid is the helper's system thread id, 0 until it
    // has started.
    struct Helper
    {
        std::condition_variable wake;
        int tid = 0;
    };
    std::vector<std::unique_ptr<Helper>> helpers_; // helpers_[index - 1]
    std::vector<std::thread> threads_;
    std::uint64_t invited_ = 0;
    const std::function<void(int)>* job_ = nullptr;
    std::uint64_t generation_ = 0;
    // The processors the job's participants took (the first 1024; a helper
    // on a processor beyond them always joins).
    std::array<std::uint64_t, 16> processors_{};
    bool claiming_ = false;
    int active_ = 0;
    bool open_ = false;
    bool stop_ = false;
};

} // namespace d3d8
