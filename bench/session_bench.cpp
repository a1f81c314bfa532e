// A device session over the in-memory link to the simulated probe: the first read of a process
// (route building included, and route building alone), a full download, and 200 uploads in one
// process (peak memory beside that of one upload).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <ctime>
#include <memory>

#include "hart/transport.h"
#include "runtime/data_set.h"
#include "runtime/device_session.h"
#include "runtime/route_index.h"
#include "runtime/transfer.h"
#include "simulator/probe_simulator.h"
#include "tests/support/linked_host.h"
#include "probe/probe_profile.h"

namespace {

using namespace ddc;

struct Rig {
    Rig() : host(test::linked_host()), probe(std::make_unique<sim::ProbeSimulator>()) {
        session = std::make_unique<runtime::DeviceSession>(*host, std::make_unique<hart::InMemoryLink>(*probe));
        session->connect();
    }
    std::unique_ptr<runtime::ReferenceHost> host;
    std::unique_ptr<sim::ProbeSimulator> probe;
    std::unique_ptr<runtime::DeviceSession> session;
};

double cpu_now() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The first read of a session: its route index is built then (a fresh session each iteration).
void BM_FirstRead(benchmark::State& state) {
    double cpu = 0;
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        state.ResumeTiming();
        const double start = cpu_now();
        benchmark::DoNotOptimize(rig->session->read("parZeroAdjust"));
        cpu += cpu_now() - start;
        ++n;
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    state.counters["first_read_ms"] = cpu * 1e3 / static_cast<double>(n);
}
BENCHMARK(BM_FirstRead)->Unit(benchmark::kMillisecond)->Iterations(20);

// Route building alone: the route index of a fresh host (what the first read pays for).
void BM_RouteIndex(benchmark::State& state) {
    double cpu = 0;
    std::size_t n = 0, routes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = test::linked_host();
        state.ResumeTiming();
        const double start = cpu_now();
        runtime::RouteIndex index(*host);
        cpu += cpu_now() - start;
        routes = index.size();
        ++n;
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    state.counters["route_building_ms"] = cpu * 1e3 / static_cast<double>(n);
    state.counters["routes"] = static_cast<double>(routes);
}
BENCHMARK(BM_RouteIndex)->Unit(benchmark::kMillisecond)->Iterations(20);

// A download of a data set that differs from the device in a few values (each iteration writes them
// back and forth).
void BM_FullDownload(benchmark::State& state) {
    Rig rig;
    rig.session->upload();
    runtime::DataSet a = rig.session->snapshot(), b = a;
    b.set("parZeroAdjust_2", host::Variant::r4(0.25f));
    b.set("ElementVolume_3", host::Variant::r4(12.5f));
    rig.session->reset_stats();
    std::size_t downloads = 0;
    const double start = cpu_now();
    for (auto _ : state) {
        runtime::DownloadReport r = rig.session->download(downloads % 2 ? a : b);
        benchmark::DoNotOptimize(r);
        ++downloads;
    }
    const runtime::WireStats w = rig.session->stats();
    const auto n = static_cast<double>(downloads);
    state.counters["transactions"] = static_cast<double>(w.transactions) / n;
    state.counters["wire_bytes"] = static_cast<double>(w.bytes()) / n;
    state.counters["wire_s_1200"] = w.fsk_seconds() / n;
    state.counters["cpu_us_per_transaction"] = (cpu_now() - start) * 1e6 / static_cast<double>(w.transactions);
}
BENCHMARK(BM_FullDownload)->Unit(benchmark::kMillisecond);

// 200 uploads in one process: peak memory after the first and after the last.
void BM_TwoHundredUploads(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
        rig.session->upload();
        const double one = peak_rss_mb();
        const double start = cpu_now();
        for (int i = 1; i < 200; ++i) benchmark::DoNotOptimize(rig.session->upload());
        state.counters["cpu_ms_per_upload"] = (cpu_now() - start) * 1e3 / 199.0;
        state.counters["peak_rss_mb_after_1"] = one;
        state.counters["peak_rss_mb_after_200"] = peak_rss_mb();
        state.counters["growth_percent"] = (peak_rss_mb() - one) * 100.0 / one;
    }
}
BENCHMARK(BM_TwoHundredUploads)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
