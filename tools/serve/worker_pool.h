// The configurator's connection workers. cpp-httplib gives each connection a worker for as long
// as it stays open, so a fixed pool is starved by whatever holds connections (event streams, idle
// keep-alive connections reopened in a loop). This pool adds a worker whenever none is free, up
// to a bound, so an open connection costs one idle thread rather than everyone else's turn; the
// server's timeouts end idle and slow connections, and the bound caps the threads they can take.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ddc::tool::serve {

class WorkerPool final : public httplib::TaskQueue {
public:
    explicit WorkerPool(std::size_t max_workers) : max_(max_workers) {}
    ~WorkerPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

    std::size_t workers();

private:
    void work();

    const std::size_t max_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace ddc::tool::serve
