// A full upload of the up/download list from the simulated probe: transactions, bytes on the wire,
// the time they take on a 1200 bit/s FSK loop, and the host's CPU time per transaction.
//
// Wire time follows the host's one link-time model (hart/transport.h): 11 bits per character at
// 1200 bit/s and a gap of 8 character times (73.3 ms) per transaction. Its floor is the
// characters alone (the frames already carry the fewest preambles allowed, 5): the gaps are what a
// host saves by saving transactions. The entry-by-entry upload (every entry read on its own, its
// element selected before each read) is measured beside it. The CPU figure is the host's: the
// in-memory simulator's share is measured apart and taken off (both are printed).
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

#include "hart/transport.h"
#include "runtime/device_session.h"
#include "runtime/method_context.h"
#include "runtime/transfer.h"
#include "simulator/probe_simulator.h"
#include "tests/support/linked_host.h"
#include "probe/probe_profile.h"

namespace {

using namespace ddc;

// The simulated probe, with the requests of the last upload kept so that the simulator's own share
// of the CPU time can be measured apart and left out of the host's figure.
class Recorder final : public hart::Slave {
public:
    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override {
        if (recording) requests.emplace_back(request.begin(), request.end());
        return probe.handle(request);
    }
    sim::ProbeSimulator probe;
    bool recording = false;
    std::vector<std::vector<uint8_t>> requests;
};

struct Rig {
    Rig() : host(test::linked_host()) {
        session = std::make_unique<runtime::DeviceSession>(*host, std::make_unique<hart::InMemoryLink>(device));
        session->connect();
        session->upload();  // routes and command numbers are built once per session: not measured
    }
    std::unique_ptr<runtime::ReferenceHost> host;
    Recorder device;
    std::unique_ptr<runtime::DeviceSession> session;
};

double cpu_now() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// CPU seconds a fresh simulator takes per request to answer `requests` (one upload's exchanges).
double simulator_seconds_per_request(const std::vector<std::vector<uint8_t>>& requests) {
    if (requests.empty()) return 0;
    sim::ProbeSimulator probe;
    constexpr int kRounds = 50;
    const double start = cpu_now();
    for (int r = 0; r < kRounds; ++r)
        for (const auto& q : requests) benchmark::DoNotOptimize(probe.handle(q));
    return (cpu_now() - start) / (kRounds * static_cast<double>(requests.size()));
}

// Per upload: transactions, bytes, wire time at 1200 bit/s and its floor, and CPU time per
// transaction: measured around the loop (simulator included) and the host's alone (the
// simulator's share, measured by replaying the same requests, taken off).
void report(benchmark::State& state, Rig& rig, std::size_t uploads, double cpu_seconds) {
    const runtime::WireStats w = rig.session->stats();
    const auto n = static_cast<double>(uploads);
    const double per_transaction = cpu_seconds / static_cast<double>(w.transactions);
    state.counters["transactions"] = static_cast<double>(w.transactions) / n;
    state.counters["wire_bytes"] = static_cast<double>(w.bytes()) / n;
    state.counters["wire_s_1200"] = w.fsk_seconds() / n;
    state.counters["floor_s_1200"] = w.character_seconds() / n;
    state.counters["cpu_us_per_transaction"] = per_transaction * 1e6;
    state.counters["host_cpu_us_per_transaction"] =
        (per_transaction - simulator_seconds_per_request(rig.device.requests)) * 1e6;
}

void BM_FullUpload(benchmark::State& state) {
    Rig rig;
    rig.session->reset_stats();
    std::size_t uploads = 0;
    const double start = cpu_now();
    for (auto _ : state) {
        rig.device.requests.clear();
        rig.device.recording = true;
        runtime::UploadReport r = rig.session->upload();
        benchmark::DoNotOptimize(r);
        ++uploads;
    }
    const double cpu = cpu_now() - start;
    rig.device.recording = false;
    report(state, rig, uploads, cpu);
}
// The figure that counts is the median of the repetitions.
BENCHMARK(BM_FullUpload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EntryByEntryUpload(benchmark::State& state) {
    Rig rig;
    const std::vector<runtime::TransferEntry> entries = runtime::transfer_list(*rig.host);
    rig.session->reset_stats();
    std::size_t uploads = 0;
    const double start = cpu_now();
    for (auto _ : state) {
        rig.device.requests.clear();
        rig.device.recording = true;
        host::Bool16 in_abort = host::kFalse;
        rig.session->methods().run("__DDC__pre_upload", in_abort);
        for (const runtime::TransferEntry& e : entries) benchmark::DoNotOptimize(rig.session->read(e.name));
        rig.session->methods().run("__DDC__post_upload", in_abort);
        rig.session->methods().clear_trace();
        ++uploads;
    }
    const double cpu = cpu_now() - start;
    rig.device.recording = false;
    report(state, rig, uploads, cpu);
}
BENCHMARK(BM_EntryByEntryUpload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
