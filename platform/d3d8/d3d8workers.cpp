#include "platform/d3d8/d3d8workers.h"

#include <algorithm>
#include <cstdlib>

namespace d3d8
{

namespace
{

constexpr int kMaxThreads = 64;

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

} // namespace

int defaultWorkerThreads()
{
    unsigned long long v = 0;
    if (environmentNumber("POMEL_D3D8_THREADS", v) && v >= 1)
        return static_cast<int>(std::min<unsigned long long>(v, kMaxThreads));
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp<unsigned>(cores, 1, kMaxThreads));
}

std::uint64_t defaultParallelMinPixels()
{
    unsigned long long v = 0;
    if (environmentNumber("POMEL_D3D8_PARALLEL_MIN", v)) return v;
    return 4096;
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
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void WorkerPool::helper(int index)
{
    std::uint64_t seen = 0;
    for (;;)
    {
        const std::function<void(int)>* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            // A helper that wakes after the caller has finished its share
            // stays out: the work is done or in other hands.
            if (!open_ || index >= participants_) continue;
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
            threads_.emplace_back([this, index] { helper(index); });
        }
        job_ = &job;
        participants_ = threads;
        active_ = 0;
        open_ = true;
        ++generation_;
    }
    wake_.notify_all();
    job(0);
    // The caller does not wait for helpers that have not started (on a busy
    // machine they may not run for a while), only for those that have.
    std::unique_lock<std::mutex> lock(m_);
    open_ = false;
    done_.wait(lock, [&] { return active_ == 0; });
    job_ = nullptr;
}

} // namespace d3d8
