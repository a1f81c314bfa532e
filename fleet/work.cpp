#include "fleet/work.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace ddc::fleet {

void run_work(std::vector<GatewayWork> work,
              const std::function<void(const std::string&, std::size_t, const std::string&)>& failed) {
    std::mutex report;
    std::vector<std::thread> threads;
    // One counter per gateway: each slot takes the next job until none is left.
    std::vector<std::atomic<std::size_t>> next(work.size());
    // A thread the system refuses ends the work started so far before the refusal is reported.
    struct Joiner {
        std::vector<std::thread>& threads;
        ~Joiner() {
            for (std::thread& t : threads)
                if (t.joinable()) t.join();
        }
    } joiner{threads};
    for (std::size_t g = 0; g < work.size(); ++g) {
        const std::size_t slots =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(1, work[g].concurrency)), work[g].jobs.size());
        for (std::size_t s = 0; s < slots; ++s) {
            threads.emplace_back([&work, &next, &report, &failed, g] {
                for (std::size_t i = next[g]++; i < work[g].jobs.size(); i = next[g]++) {
                    std::string message;
                    try {
                        work[g].jobs[i]();
                        continue;
                    } catch (const std::exception& e) {
                        message = e.what();
                    } catch (...) {
                        message = "unknown failure";
                    }
                    std::lock_guard<std::mutex> lock(report);
                    if (failed) failed(work[g].gateway, i, message);
                }
            });
        }
    }
}

}  // namespace ddc::fleet
