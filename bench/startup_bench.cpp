// Start-up of a fresh process as a person meets it: the built ddtool spawned with `info` (module
// loaded, its classes created, the identity shown), waited for, its output discarded.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

extern char** environ;

namespace {

#ifdef DDC_DDTOOL_PATH
// Runs `ddtool info` once; false (with the reason) when it could not be started or failed.
bool run_info(std::string& why) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string path = DDC_DDTOOL_PATH, command = "info";
    char* argv[] = {path.data(), command.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        why = "cannot start " + path;
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "ddtool info failed";
        return false;
    }
    return true;
}

void BM_DdtoolInfoStartUp(benchmark::State& state) {
    double total_ms = 0;
    std::size_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string why;
        if (!run_info(why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    if (runs) state.counters["start_up_ms"] = total_ms / static_cast<double>(runs);
}
// Wall time: the work is in the child, which the parent's CPU clock does not see.
BENCHMARK(BM_DdtoolInfoStartUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
#endif

}  // namespace
