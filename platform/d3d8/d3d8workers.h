// The device's worker threads: one pool for the process, which draws split
// the rows of the render target over. A job runs on the calling thread and on
// up to threads - 1 helpers, and run returns only when every part of the job
// is done, so a draw stays synchronous for its caller.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace d3d8
{

// The number of threads a new device draws with: POMEL_D3D8_THREADS when set
// (1-64), else the machine's processors.
int defaultWorkerThreads();

// The smallest draw, in pixels of its triangles' bounding boxes, worth
// splitting over threads: POMEL_D3D8_PARALLEL_MIN when set, else 4096.
std::uint64_t defaultParallelMinPixels();

class WorkerPool
{
public:
    static WorkerPool& instance();

    // Runs job(k) for k = 0 .. threads - 1, k = 0 on the calling thread, and
    // waits for all of them. When another thread holds the pool, or threads
    // is 1, job(0) alone runs: jobs share their work out by themselves, so
    // that one participant does all of it.
    void run(int threads, const std::function<void(int)>& job);

    ~WorkerPool();

private:
    WorkerPool() = default;
    void helper(int index);

    std::mutex use_; // one job at a time
    std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* job_ = nullptr;
    std::uint64_t generation_ = 0;
    int participants_ = 0;
    int remaining_ = 0;
    bool stop_ = false;
};

} // namespace d3d8
