// A site under load: FLEET_PROBES simulated probes (200) behind FLEET_GATEWAYS simulated gateways
// (4, one `ddtool sim serve --devices N --gateways G`) on loopback, a full `ddtool fleet scan` and `ddtool fleet upload` into SQLite and, when
// FLEET_POSTGRES names a server (a libpq connection string), into PostgreSQL. Prints wall time
// against the wire floor (the upload's 1200 bit/s seconds per probe, the probes of the busiest
// gateway one after the other at its concurrency FLEET_CONCURRENCY, 8, and at least the probes of
// one loop, FLEET_PER_CHANNEL, 4, one after the other), the fleet's CPU time and
// peak memory (its process's own figures) and the record's size. FLEET_WIRE=1 runs the gateways
// with their wire model (1200 bit/s timing): the wall time then follows the floor while the CPU
// time stays a small part of it, so the host is not the bottleneck. Every server it starts
// listens on 127.0.0.1 and is ended with the run; the run gives up after FLEET_LIMIT seconds
// (1800).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

#if defined(DDC_DDTOOL_PATH)
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child spawn(const std::vector<std::string>& args, const std::string& out_file = {}) {
    std::vector<std::string> a{DDC_DDTOOL_PATH};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_file.empty()) {
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Child c;
    const int rc = posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (fds[1] >= 0) close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + a[0]);
    c.out = fds[0];
    return c;
}

// The first line a server prints (its address), waiting at most 60 s.
std::string first_line(const Child& c) {
    std::string line;
    char ch = 0;
    while (true) {
        pollfd p{.fd = c.out, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, 60000) <= 0 || read(c.out, &ch, 1) != 1 || ch == '\n') return line;
        line += ch;
    }
}

struct Run {
    double wall = 0, cpu = 0;
    long peak_kb = 0;
    int status = -1;
};

Run run_fleet(const std::vector<std::string>& args, const std::string& out_file, int limit_s) {
    const auto start = Clock::now();
    Child c = spawn(args, out_file);
    int status = 0;
    rusage usage{};
    // Bounded: a fleet that runs past the limit is ended.
    for (;;) {
        const pid_t r = wait4(c.pid, &status, WNOHANG, &usage);
        if (r == c.pid) break;
        if (std::chrono::duration<double>(Clock::now() - start).count() > limit_s) {
            kill(c.pid, SIGKILL);
            wait4(c.pid, &status, 0, &usage);
            break;
        }
        usleep(20000);
    }
    Run run;
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    run.cpu = s(usage.ru_utime) + s(usage.ru_stime);
    run.peak_kb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::uintmax_t folder_bytes(const fs::path& dir, const std::string& prefix) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0 && e.is_regular_file(ec)) total += e.file_size(ec);
    return total;
}

void FleetLoad(benchmark::State& state, const std::string& store_kind) {
    const int probes = env_int("FLEET_PROBES", 200), gateways = env_int("FLEET_GATEWAYS", 4),
              concurrency = env_int("FLEET_CONCURRENCY", 8), limit = env_int("FLEET_LIMIT", 1800),
              per_channel = env_int("FLEET_PER_CHANNEL", 4);
    const bool wire = env_int("FLEET_WIRE", 0) != 0;
    const char* pg = std::getenv("FLEET_POSTGRES");
    if (store_kind == "postgresql" && (pg == nullptr || *pg == '\0')) {
        state.SkipWithError("FLEET_POSTGRES names no PostgreSQL server (a libpq connection string)");
        return;
    }
    for (auto _ : state) {
        const fs::path dir = fs::temp_directory_path() / ("ddc-fleet-load-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string site = "[store]\nurl = \"" + (store_kind == "sqlite" ? std::string("sqlite:site.db") : std::string(pg)) + "\"\n";
        // Probes per gateway: the site's probes spread evenly (the last gateways take the rest).
        std::vector<std::string> args{"sim", "serve", "--devices", std::to_string(probes / gateways), "--gateways",
                                      std::to_string(gateways), "--devices-per-channel", std::to_string(per_channel),
                                      "--listen", "127.0.0.1:0", "--state-dir", (dir / "probes").string()};
        if (wire) args.push_back("--wire-model");
        Child server = spawn(args);
        const std::regex gateway(R"(^serving gateway \S+ on (hartip://127\.0\.0\.1:[0-9]+))");
        int found = 0;
        for (std::string line = first_line(server); !line.empty() && line.rfind("state in ", 0) != 0; line = first_line(server)) {
            std::smatch m;
            if (!std::regex_search(line, m, gateway)) continue;
            site += "\n[[gateway]]\nname = \"gw" + std::to_string(found++) + "\"\naddress = \"" + m[1].str() +
                    "\"\nconcurrency = " + std::to_string(concurrency) + "\n";
        }
        if (found != gateways) {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, nullptr, 0);
            state.SkipWithError("the simulated gateways did not start");
            return;
        }
        std::ofstream((dir / "site.toml").string()) << site;
        const std::string site_file = (dir / "site.toml").string();
        const Run scan = run_fleet({"fleet", "scan", "--site", site_file}, (dir / "scan.out").string(), limit);
        const Run upload = run_fleet({"fleet", "upload", "--json", "--site", site_file}, (dir / "upload.out").string(), limit);
        const Run report = run_fleet({"fleet", "report", "--json", "--site", site_file}, (dir / "report.json").string(), limit);
        kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
        close(server.out);
        // The floor: per gateway, its probes' upload wire seconds one after another at its concurrency.
        double floor = 0, wire_total = 0;
        std::size_t uploaded = 0, transactions = 0;
        std::vector<double> per_gateway(static_cast<std::size_t>(gateways), 0.0);
        try {
            std::ifstream in((dir / "report.json").string());
            const nlohmann::json doc = nlohmann::json::parse(in);
            for (const auto& d : doc["devices"]) {
                if (!d.contains("latest_upload")) continue;
                ++uploaded;
                transactions += d["latest_upload"]["transactions"].get<std::size_t>();
                const double w = d["latest_upload"]["wire_seconds"].get<double>();
                wire_total += w;
                const std::string g = d["gateway"];
                per_gateway[static_cast<std::size_t>(std::stoi(g.substr(2)))] += w;
            }
        } catch (const std::exception& e) {
            state.SkipWithError((std::string("no report: ") + e.what()).c_str());
        }
        // ... and never below one loop's probes one after another (the loops of a gateway run at once).
        double longest = 0;
        for (double w : per_gateway) floor = std::max(floor, w / concurrency);
        if (uploaded > 0) longest = wire_total / static_cast<double>(uploaded);
        floor = std::max(floor, longest * per_channel);
        const std::uintmax_t db = store_kind == "sqlite" ? folder_bytes(dir, "site.db") : 0;
        state.counters["probes_uploaded"] = static_cast<double>(uploaded);
        state.counters["transactions_per_probe"] = uploaded ? static_cast<double>(transactions) / static_cast<double>(uploaded) : 0;
        state.counters["scan_wall_s"] = scan.wall;
        state.counters["upload_wall_s"] = upload.wall;
        state.counters["wire_floor_s"] = floor;
        state.counters["upload_cpu_s"] = upload.cpu;
        state.counters["scan_cpu_s"] = scan.cpu;
        state.counters["peak_MB"] = static_cast<double>(std::max(scan.peak_kb, upload.peak_kb)) / 1024.0;
        state.counters["db_MB"] = static_cast<double>(db) / (1024.0 * 1024.0);
        std::printf("fleet load (%s%s): %zu of %d probes behind %d gateways at concurrency %d; scan %.1f s wall "
                    "(%.2f s CPU); upload %.1f s wall, %.2f s CPU (%.0f%% of wall), wire floor %.1f s (%.1f s of 1200 bit/s "
                    "traffic in all); peak %.1f MB; record %.2f MB; exit %d/%d\n",
                    store_kind.c_str(), wire ? ", wire model on" : "", uploaded, probes, gateways, concurrency, scan.wall,
                    scan.cpu, upload.wall, upload.cpu, upload.wall > 0 ? 100.0 * upload.cpu / upload.wall : 0.0, floor,
                    wire_total, static_cast<double>(std::max(scan.peak_kb, upload.peak_kb)) / 1024.0,
                    static_cast<double>(db) / (1024.0 * 1024.0), scan.status, upload.status);
        std::fflush(stdout);
        (void)report;
        fs::remove_all(dir);
    }
}

BENCHMARK_CAPTURE(FleetLoad, sqlite, std::string("sqlite"))->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(FleetLoad, postgresql, std::string("postgresql"))->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
#endif

}  // namespace
