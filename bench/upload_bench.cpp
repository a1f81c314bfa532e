// A full upload of the up/download list from the simulated probe: transactions, bytes on the wire,
// the time they take on a 1200 bit/s FSK loop, and the host's CPU time per transaction.
//
// Wire time follows the host's one link-time model (hart/transport.h): 11 bits per character at
// 1200 bit/s and a gap of 8 character times (73.3 ms) per transaction. Its floor is the
// characters alone (the frames already carry the fewest preambles allowed, 5): the gaps are what a
// host saves by saving transactions. The entry-by-entry upload (every entry read on its own, its
// element selected before each read) is measured beside it.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

#include "hart/transport.h"
#include "runtime/device_session.h"
#include "runtime/method_context.h"
#include "runtime/transfer.h"
#include "simulator/probe_simulator.h"
#include "tests/support/linked_host.h"
#include "tools/probe_profile.h"

namespace {

using namespace ddc;

struct Rig {
    Rig() : profile(tool::probe_profile()), host(test::linked_host()), probe(std::make_unique<sim::ProbeSimulator>()) {
        session = std::make_unique<runtime::DeviceSession>(*host, std::make_unique<hart::InMemoryLink>(*probe));
        session->connect();
        session->upload();  // routes and command numbers are built once per session: not measured
    }
    runtime::ScopedDeviceProfile profile;
    std::unique_ptr<runtime::ReferenceHost> host;
    std::unique_ptr<sim::ProbeSimulator> probe;
    std::unique_ptr<runtime::DeviceSession> session;
};

// Per upload: transactions, bytes, wire time at 1200 bit/s and its floor, and the host's CPU time
// per transaction (measured around the loop, simulator included).
void report(benchmark::State& state, const runtime::WireStats& w, std::size_t uploads, double cpu_seconds) {
    const auto n = static_cast<double>(uploads);
    state.counters["transactions"] = static_cast<double>(w.transactions) / n;
    state.counters["wire_bytes"] = static_cast<double>(w.bytes()) / n;
    state.counters["wire_s_1200"] = w.fsk_seconds() / n;
    state.counters["floor_s_1200"] = w.character_seconds() / n;
    state.counters["cpu_us_per_transaction"] = cpu_seconds * 1e6 / static_cast<double>(w.transactions);
}

double cpu_now() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void BM_FullUpload(benchmark::State& state) {
    Rig rig;
    rig.session->reset_stats();
    std::size_t uploads = 0;
    const double start = cpu_now();
    for (auto _ : state) {
        runtime::UploadReport r = rig.session->upload();
        benchmark::DoNotOptimize(r);
        ++uploads;
    }
    report(state, rig.session->stats(), uploads, cpu_now() - start);
}
BENCHMARK(BM_FullUpload)->Unit(benchmark::kMillisecond);

void BM_EntryByEntryUpload(benchmark::State& state) {
    Rig rig;
    const std::vector<runtime::TransferEntry> entries = runtime::transfer_list(*rig.host);
    rig.session->reset_stats();
    std::size_t uploads = 0;
    const double start = cpu_now();
    for (auto _ : state) {
        host::Bool16 in_abort = host::kFalse;
        rig.session->methods().run("__DDC__pre_upload", in_abort);
        for (const runtime::TransferEntry& e : entries) benchmark::DoNotOptimize(rig.session->read(e.name));
        rig.session->methods().run("__DDC__post_upload", in_abort);
        rig.session->methods().clear_trace();
        ++uploads;
    }
    report(state, rig.session->stats(), uploads, cpu_now() - start);
}
BENCHMARK(BM_EntryByEntryUpload)->Unit(benchmark::kMillisecond);

}  // namespace
