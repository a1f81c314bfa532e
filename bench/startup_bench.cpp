// Start-up of a fresh process as a person meets it: the built ddtool spawned with a command, waited
// for, its output discarded, paired in the same run with a plain C++ hello world (the floor). The
// figure is CPU time (user + system) of the child, and its ratio to the floor's: wall time on a
// shared machine says more about the neighbours than about us.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

#if defined(DDC_DDTOOL_PATH) && defined(DDC_FLOOR_PATH)
// Runs argv once; its CPU time in milliseconds, or a negative value (with the reason) on failure.
double run_child(std::vector<std::string> args, std::string& why) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        why = "cannot start " + args[0];
        return -1;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = args[0] + " " + (args.size() > 1 ? args[1] : "") + " failed";
        return -1;
    }
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The simulated probe's state goes to a folder of the bench's own, started from the factory state.
void private_state() {
    static std::string dir;
    if (!dir.empty()) return;
    char tmpl[] = "/tmp/ddtool-startup-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir = tmpl;
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
}

// One fresh ddtool with `args` and one hello world per iteration; medians and their ratio.
void BM_StartUp(benchmark::State& state, std::vector<std::string> args) {
    private_state();
    // DDC_BENCH_DDTOOL measures another build (an earlier one, an installed one) against the floor.
    const char* other = std::getenv("DDC_BENCH_DDTOOL");
    args.insert(args.begin(), other != nullptr && *other != '\0' ? other : DDC_DDTOOL_PATH);
    std::vector<double> tool, floor;
    std::string why;
    if (run_child(args, why) < 0) {  // the first run creates the probe's state; not counted
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        const double f = run_child({DDC_FLOOR_PATH}, why);
        const double t = f < 0 ? -1 : run_child(args, why);
        if (t < 0) {
            state.SkipWithError(why.c_str());
            return;
        }
        floor.push_back(f);
        tool.push_back(t);
    }
    const double mt = median(tool), mf = median(floor);
    state.counters["cpu_ms"] = mt;
    state.counters["floor_cpu_ms"] = mf;
    state.counters["ratio"] = mf > 0 ? mt / mf : 0;
}
// Wall time: the work is in the children, which the parent's CPU clock does not see.
BENCHMARK_CAPTURE(BM_StartUp, info, std::vector<std::string>{"info"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK_CAPTURE(BM_StartUp, read, std::vector<std::string>{"read", "parTemperature3"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK_CAPTURE(BM_StartUp, version, std::vector<std::string>{"--version"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
#endif

}  // namespace
