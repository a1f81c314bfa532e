// The upload as a person meets it: the first upload in a fresh process (cold: routes, plans and
// every lazily computed item made for the first time) and the uploads after it in that process
// (warm). Each sample is a fresh process (this program started again with --child), so nothing a
// previous sample computed is at hand; the child reports its figures on standard output.
//
// Figures: host CPU time per transaction of the first upload and of the later ones (the in-memory
// simulator's share, measured apart by replaying the same requests, taken off), medians over the
// samples. Connecting (command 0 and the going-online method) is not part of the upload step.
// The module is loaded from its file as ddtool loads it, so the module cache beside it serves the
// first upload; DDC_MODULE_CACHE=off measures the first upload without it.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "hart/transport.h"
#include "runtime/device_session.h"
#include "runtime/transfer.h"
#include "simulator/probe_simulator.h"
#include "probe/probe_profile.h"
#include "runtime/module_cache.h"
#include "runtime/reference_host.h"

extern char** environ;

namespace {

using namespace ddc;

// The caches go on filling over the first few uploads after the first: the warm figure is their
// mean over many.
constexpr int kWarmUploads = 100;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Keeps the requests of the first upload for replaying them to a simulator afterwards. Its room is
// made (and touched) before the upload, so that keeping them costs the host nothing it would not
// spend without the benchmark.
class Recorder final : public hart::Slave {
public:
    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override {
        if (recording && used_ + request.size() <= bytes_.size() && count_ < ends_.size()) {
            std::copy(request.begin(), request.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(used_));
            used_ += request.size();
            ends_[count_++] = used_;
        } else if (recording) {
            overflowed = true;
        }
        return probe.handle(request);
    }
    std::vector<std::vector<uint8_t>> requests() const {
        std::vector<std::vector<uint8_t>> out;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            const std::size_t end = ends_[i];
            out.emplace_back(bytes_.begin() + static_cast<std::ptrdiff_t>(begin), bytes_.begin() + static_cast<std::ptrdiff_t>(end));
            begin = end;
        }
        return out;
    }
    void clear() { used_ = count_ = 0; }
    sim::ProbeSimulator probe;
    bool recording = true;
    bool overflowed = false;

private:
    std::vector<uint8_t> bytes_ = std::vector<uint8_t>(256 * 1024);
    std::vector<std::size_t> ends_ = std::vector<std::size_t>(1024);
    std::size_t used_ = 0, count_ = 0;
};

// CPU seconds a fresh simulator takes per request to answer `requests`.
double simulator_seconds_per_request(const std::vector<std::vector<uint8_t>>& requests) {
    if (requests.empty()) return 0;
    sim::ProbeSimulator probe;
    constexpr int kRounds = 20;
    const double start = thread_cpu_seconds();
    for (int r = 0; r < kRounds; ++r)
        for (const auto& q : requests) benchmark::DoNotOptimize(probe.handle(q));
    return (thread_cpu_seconds() - start) / (kRounds * static_cast<double>(requests.size()));
}

struct Sample {
    double cold_us = 0, warm_us = 0, transactions = 0, cached = 0, cold_page_faults = 0;
};

long page_faults() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_minflt + r.ru_majflt;
}

// One fresh process's figures: the first upload, then `warm_uploads` more.
Sample measure_in_this_process(int warm_uploads) {
    auto host = runtime::ReferenceHost::load(DDC_MODULE_PATH, probe::probe_profile());
    host->init();
    Recorder device;
    runtime::DeviceSession session(*host, std::make_unique<hart::InMemoryLink>(device));
    const bool cached = session.module_cache() != nullptr;
    session.connect();
    device.clear();
    session.reset_stats();

    const long faults_before = page_faults();
    double start = thread_cpu_seconds();
    benchmark::DoNotOptimize(session.upload());
    const double cold = thread_cpu_seconds() - start;
    const long cold_faults = page_faults() - faults_before;
    const auto transactions = static_cast<double>(session.stats().transactions);
    device.recording = false;

    start = thread_cpu_seconds();
    for (int i = 0; i < warm_uploads; ++i) benchmark::DoNotOptimize(session.upload());
    const double warm = warm_uploads > 0 ? (thread_cpu_seconds() - start) / warm_uploads : 0;

    if (device.overflowed) {
        std::fprintf(stderr, "the recorder's room is too small for the upload\n");
        std::exit(1);
    }
    const double simulator = simulator_seconds_per_request(device.requests());
    return {(cold / transactions - simulator) * 1e6, (warm / transactions - simulator) * 1e6, transactions,
            cached ? 1.0 : 0.0, static_cast<double>(cold_faults)};
}

std::string self_path() {
    std::vector<char> buf(4096);
    const auto n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
}

// Runs this program again with --child and reads its one line of figures.
bool sample_in_fresh_process(Sample& out, std::string& why) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        why = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::string path = self_path(), flag = "--child";
    char* argv[] = {path.data(), flag.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        why = "cannot start " + path;
        return false;
    }
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf", &out.cold_us, &out.warm_us, &out.transactions, &out.cached,
                    &out.cold_page_faults) != 5) {
        why = "the measuring process failed";
        return false;
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_FirstUploadInAFreshProcess(benchmark::State& state) {
    std::vector<double> cold, warm, faults;
    double transactions = 0;
    for (auto _ : state) {
        Sample s;
        std::string why;
        if (!sample_in_fresh_process(s, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        cold.push_back(s.cold_us);
        warm.push_back(s.warm_us);
        faults.push_back(s.cold_page_faults);
        transactions = s.transactions;
        state.counters["module_cache_used"] = s.cached;
    }
    state.counters["transactions"] = transactions;
    state.counters["cold_host_cpu_us_per_transaction"] = median(cold);
    state.counters["warm_host_cpu_us_per_transaction"] = median(warm);
    // Pages the first upload touches for the first time: on a virtual machine each costs several
    // microseconds, so this is most of what the first upload spends beyond the later ones.
    state.counters["cold_page_faults"] = median(faults);
}
// Wall time per sample includes the process's start; the figures that count are the counters.
BENCHMARK(BM_FirstUploadInAFreshProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
    // --child [WARM]: one sample in this process (WARM warm uploads; 0 to profile the first alone).
    if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) {
        const Sample s = measure_in_this_process(argc > 2 ? std::atoi(argv[2]) : kWarmUploads);
        std::printf("%.3f %.3f %.0f %.0f %.0f\n", s.cold_us, s.warm_us, s.transactions, s.cached, s.cold_page_faults);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
