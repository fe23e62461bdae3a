#include "platform/d3d8/d3d8workers.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace d3d8
{

namespace
{

constexpr int kMaxThreads = 64;
constexpr const char* kHelperName = "d3d8 worker";

bool environmentNumber(const char* name, unsigned long long& value)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') return false;
    value = v;
    return true;
}

// A whole non-negative number, nothing else but surrounding white space.
bool wholeNumber(const std::string& text, long long& value)
{
    std::istringstream in(text);
    long long v = 0;
    if (!(in >> v) || v < 0) return false;
    in >> std::ws;
    if (!in.eof()) return false;
    value = v;
    return true;
}

std::string fileText(const char* path)
{
    std::ifstream in(path);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int quotaProcessors(const std::string& quota, const std::string& period)
{
    long long q = 0, p = 0;
    if (period.empty())
    {
        // "cpu.max": "max 100000" or "150000 100000".
        std::istringstream in(quota);
        std::string first, second, rest;
        if (!(in >> first >> second) || (in >> rest)) return 0;
        if (first == "max") return 0;
        if (!wholeNumber(first, q) || !wholeNumber(second, p)) return 0;
    }
    else
    {
        // The older pair: a quota of -1 means none.
        if (!wholeNumber(quota, q) || !wholeNumber(period, p)) return 0;
    }
    if (q <= 0 || p <= 0) return 0;
    // Rounded up without adding first: a quota near the top of the type
    // would overflow q + p - 1.
    const long long n = q / p + (q % p != 0);
    return static_cast<int>(std::min<long long>(n, kMaxThreads));
}

int groupQuotaProcessors(const std::string& cgroup,
                         const std::function<std::string(const std::string& path)>& read)
{
    int least = 0;
    auto take = [&](int n)
    {
        if (n > 0 && (least == 0 || n < least)) least = n;
    };
    std::istringstream lines(cgroup);
    for (std::string line; std::getline(lines, line);)
    {
        // "id:controllers:path"; the path is the rest of the line.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        // A path that climbs, or holds a NUL (which would cut the file name
        // short where it is opened), names no group of ours.
        if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos ||
            path.find('\0') != std::string::npos)
            continue;
        const bool unified = id == "0" && controllers.empty();
        bool cpu = false;
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');)
            cpu = cpu || name == "cpu";
        if (!unified && !cpu) continue;
        // The group, then each one above it up to the root.
        for (int depth = 0; depth < 64; ++depth)
        {
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            const std::string dir = (unified ? "/sys/fs/cgroup" : "/sys/fs/cgroup/cpu") +
                                    (path == "/" ? std::string() : path);
            if (unified)
                take(quotaProcessors(read(dir + "/cpu.max")));
            else
            {
                // Without a period (unreadable) the quota means nothing; an
                // empty period would read the quota as "cpu.max".
                const std::string quota = read(dir + "/cpu.cfs_quota_us");
                const std::string period = read(dir + "/cpu.cfs_period_us");
                if (!period.empty()) take(quotaProcessors(quota, period));
            }
            if (path == "/") break;
            // "/a/b" to "/a", "/a" to "/".
            path.resize(std::max<std::size_t>(1, path.rfind('/')));
        }
    }
    return least;
}

int processorsAvailable()
{
    int n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    std::string groups = fileText("/proc/self/cgroup");
    // Without it, the root groups (a container's own).
    if (groups.empty()) groups = "0::/\n1:cpu:/\n";
    const int quota = groupQuotaProcessors(groups, [](const std::string& path)
                                           { return fileText(path.c_str()); });
    if (quota > 0) n = std::min(n, quota);
    return std::clamp(n, 1, kMaxThreads);
}

int defaultWorkerThreads()
{
    unsigned long long v = 0;
    if (environmentNumber("POMEL_D3D8_THREADS", v) && v >= 1)
        return static_cast<int>(std::min<unsigned long long>(v, kMaxThreads));
    return processorsAvailable();
}

std::uint64_t defaultParallelMinPixels()
{
    unsigned long long v = 0;
    if (environmentNumber("POMEL_D3D8_PARALLEL_MIN", v)) return v;
    return 4096;
}

bool defaultDeferDraws()
{
    unsigned long long v = 0;
    if (environmentNumber("POMEL_D3D8_DEFER", v)) return v != 0;
    return true;
}

WorkerPool& WorkerPool::instance()
{
    static WorkerPool pool;
    return pool;
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
        for (const auto& h : helpers_)
            h->wake.notify_one();
    }
    for (std::thread& t : threads_)
        t.join();
}

void WorkerPool::helper(int index)
{
    std::uint64_t seen = 0;
    const std::uint64_t me = std::uint64_t(1) << index;
    Helper* self = nullptr;
    {
        // The list may grow while this thread starts: read it under the lock.
        std::lock_guard<std::mutex> lock(m_);
        self = helpers_[std::size_t(index - 1)].get();
        self->tid = static_cast<int>(gettid());
    }
    // Named, so that a profiler or /proc tells the drawing threads apart.
    pthread_setname_np(pthread_self(), kHelperName);
    for (;;)
    {
        const std::function<void(int)>* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_);
            self->wake.wait(lock, [&]
                           { return stop_ || (generation_ != seen && (invited_ & me) != 0); });
            if (stop_) return;
            seen = generation_;
            // A helper that wakes after the caller has finished its share
            // stays out: the work is done or in other hands.
            if (!open_ || !claimProcessor()) continue;
            ++active_;
            job = job_;
        }
        (*job)(index);
        {
            std::lock_guard<std::mutex> lock(m_);
            if (--active_ == 0 && !open_) done_.notify_one();
        }
    }
}

bool WorkerPool::claimProcessor()
{
    if (!claiming_) return true;
    const int cpu = sched_getcpu();
    if (cpu < 0 || cpu >= 64 * static_cast<int>(processors_.size())) return true;
    std::uint64_t& word = processors_[std::size_t(cpu / 64)];
    const std::uint64_t bit = std::uint64_t(1) << (cpu % 64);
    if (word & bit) return false;
    word |= bit;
    return true;
}

std::uint64_t WorkerPool::inviteHelpers(int threads, const cpu_set_t* caller) const
{
    std::uint64_t all = 0;
    for (int k = 1; k < threads; ++k)
        all |= std::uint64_t(1) << k;
    if (caller == nullptr || CPU_COUNT(caller) >= threads) return all;
    cpu_set_t usable = *caller;
    // More threads than the caller's processors: a helper is worth waking
    // only where it widens the processors the participants so far may use
    // (the worker pool's helpers may have been placed elsewhere). One that
    // has not started yet has the mask of the thread that made it.
    std::uint64_t invited = 0;
    int participants = 1;
    for (int k = 1; k < threads; ++k)
    {
        cpu_set_t mask = usable;
        const std::size_t slot = std::size_t(k - 1);
        const int tid = slot < helpers_.size() ? helpers_[slot]->tid : 0;
        if (tid != 0 && sched_getaffinity(tid, sizeof mask, &mask) != 0) continue;
        cpu_set_t wider;
        CPU_OR(&wider, &usable, &mask);
        if (CPU_COUNT(&wider) <= participants) continue;
        usable = wider;
        invited |= std::uint64_t(1) << k;
        ++participants;
    }
    return invited;
}

int WorkerPool::participants(int threads)
{
    threads = std::clamp(threads, 1, kMaxThreads);
    if (threads == 1) return 1;
    std::lock_guard<std::mutex> lock(m_);
    cpu_set_t caller;
    const bool known = sched_getaffinity(0, sizeof caller, &caller) == 0;
    return 1 + std::popcount(inviteHelpers(threads, known ? &caller : nullptr));
}

void WorkerPool::run(int threads, const std::function<void(int)>& job)
{
    threads = std::clamp(threads, 1, kMaxThreads);
    std::unique_lock<std::mutex> use(use_, std::try_to_lock);
    if (threads == 1 || !use.owns_lock())
    {
        job(0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        // Helpers are numbered from 1; the caller is participant 0.
        while (static_cast<int>(threads_.size()) < threads - 1)
        {
            const int index = static_cast<int>(threads_.size()) + 1;
            helpers_.push_back(std::make_unique<Helper>());
            threads_.emplace_back([this, index] { helper(index); });
        }
        job_ = &job;
        cpu_set_t caller;
        const bool known = sched_getaffinity(0, sizeof caller, &caller) == 0;
        invited_ = inviteHelpers(threads, known ? &caller : nullptr);
        // Only a job of more threads than the caller's processors claims
        // them: with as many as there are, a helper the scheduler puts
        // beside another participant for a moment (a busy machine) is
        // usually moved to a free processor soon, and keeps drawing there.
        claiming_ = known && threads > CPU_COUNT(&caller);
        processors_.fill(0);
        claimProcessor();
        active_ = 0;
        open_ = true;
        ++generation_;
        for (int k = 1; k < threads; ++k)
            if (invited_ & (std::uint64_t(1) << k)) helpers_[std::size_t(k - 1)]->wake.notify_one();
    }
    job(0);
    // The caller does not wait for helpers that have not started (on a busy
    // machine they may not run for a while), only for those that have.
    std::unique_lock<std::mutex> lock(m_);
    open_ = false;
    done_.wait(lock, [&] { return active_ == 0; });
    job_ = nullptr;
}

} // namespace d3d8
