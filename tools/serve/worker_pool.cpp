#include "tools/serve/worker_pool.h"

namespace ddc::tool::serve {

void WorkerPool::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(m_);
        if (stopping_) return;
        jobs_.push_back(std::move(fn));
        // A job waiting for a busy worker would wait on whatever that worker's connection does.
        if (idle_ < jobs_.size() && threads_.size() < max_) threads_.emplace_back([this] { work(); });
    }
    cv_.notify_one();
}

void WorkerPool::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_);
        stopping_ = true;
        threads.swap(threads_);
    }
    cv_.notify_all();
    for (auto& t : threads) t.join();
}

std::size_t WorkerPool::workers() {
    std::lock_guard lock(m_);
    return threads_.size();
}

void WorkerPool::work() {
    std::unique_lock lock(m_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        // Jobs already queued are run at shutdown too: each owns an accepted socket to close.
        if (jobs_.empty()) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace ddc::tool::serve
