// Work over gateways: each gateway's jobs at most `concurrency` at once, every job run once, a job
// that throws failing alone.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

#include "fleet/work.h"

namespace ddc::fleet {
namespace {

// Jobs of one gateway that each wait until `bound` of them are running at once: the run can only
// end if the pool really lets `bound` run together, and the counter shows it never lets more.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int inside = 0, most = 0, arrived = 0;
    int bound = 1;
    int total = 0;

    void job() {
        std::unique_lock<std::mutex> lock(m);
        ++inside;
        ++arrived;
        most = std::max(most, inside);
        cv.notify_all();
        // Wait for a full group (the last group may be smaller).
        const int group_end = ((arrived - 1) / bound + 1) * bound;
        cv.wait(lock, [&] { return arrived >= std::min(group_end, total); });
        --inside;
    }
};

TEST(Work, EachGatewayRunsUpToItsConcurrency) {
    struct Case {
        int concurrency, jobs;
    } cases[] = {{1, 3}, {2, 5}, {3, 3}, {4, 9}, {8, 2}};
    std::vector<std::unique_ptr<Gate>> gates;
    std::vector<GatewayWork> work;
    for (const Case& c : cases) {
        auto g = std::make_unique<Gate>();
        g->bound = std::min(c.concurrency, c.jobs);
        g->total = c.jobs;
        GatewayWork w{.gateway = "g" + std::to_string(work.size()), .concurrency = c.concurrency, .jobs = {}};
        for (int i = 0; i < c.jobs; ++i) w.jobs.push_back([gate = g.get()] { gate->job(); });
        work.push_back(std::move(w));
        gates.push_back(std::move(g));
    }
    run_work(std::move(work), {});
    for (std::size_t i = 0; i < gates.size(); ++i) {
        EXPECT_EQ(gates[i]->most, std::min(cases[i].concurrency, cases[i].jobs)) << "gateway " << i;
        EXPECT_EQ(gates[i]->arrived, cases[i].jobs) << "gateway " << i;
    }
}

TEST(Work, GatewaysRunAlongsideEachOther) {
    // Two gateways of concurrency 1 whose first jobs wait for each other: only a pool that runs
    // the gateways at the same time finishes.
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    auto meet = [&] {
        std::unique_lock<std::mutex> lock(m);
        ++arrived;
        cv.notify_all();
        cv.wait(lock, [&] { return arrived >= 2; });
    };
    std::vector<GatewayWork> work{{.gateway = "a", .concurrency = 1, .jobs = {meet}},
                                  {.gateway = "b", .concurrency = 1, .jobs = {meet}}};
    run_work(std::move(work), {});
    EXPECT_EQ(arrived, 2);
}

TEST(Work, FailedJobsAreReportedAndTheRestRun) {
    std::atomic<int> ran{0};
    std::map<std::pair<std::string, std::size_t>, std::string> failures;
    GatewayWork w{.gateway = "north", .concurrency = 2, .jobs = {}};
    for (int i = 0; i < 6; ++i)
        w.jobs.push_back([i, &ran] {
            ++ran;
            if (i % 3 == 1) throw std::runtime_error("job " + std::to_string(i) + " broke");
        });
    run_work({std::move(w)}, [&](const std::string& g, std::size_t index, const std::string& message) {
        failures[{g, index}] = message;
    });
    EXPECT_EQ(ran.load(), 6);
    EXPECT_EQ(failures, (std::map<std::pair<std::string, std::size_t>, std::string>{{{"north", 1}, "job 1 broke"},
                                                                                     {{"north", 4}, "job 4 broke"}}));
}

}  // namespace
}  // namespace ddc::fleet
