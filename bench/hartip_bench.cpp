// HART-IP round trips over loopback: one pass-through request answered by a trivial device, per
// iteration, through our client and our server (TCP and UDP).
#include <benchmark/benchmark.h>

#include "bench/echo_device.h"
#include "hart/frame.h"
#include "hart/hartip_client.h"
#include "hart/hartip_server.h"

namespace {

using namespace ddc::hart;

using ddc::bench::EchoDevice;

// Starts a server on a port the system picks, with only the transport under test enabled. It
// points the client at that transport's port and times one exchange per iteration, with keepalive
// off.
void round_trips(benchmark::State& state, HipMode mode) {
    EchoDevice device;
    HartIpServerOptions so;
    so.port = 0;
    so.tcp = mode == HipMode::Tcp;
    so.udp = mode == HipMode::Udp;
    HartIpServer server(device, so);
    server.start();
    HartIpClientOptions o;
    o.mode = mode;
    o.port = mode == HipMode::Tcp ? server.tcp_port() : server.udp_port();
    o.keepalive = false;
    HartIpTransport link(o);
    // Encoded once, outside the loop, so the timed part is the exchange alone.
    const auto request = encode(make_request(Address::long_form(0x26, 0x5A, 0x000102), 1));
    for (auto _ : state) {
        auto r = link.exchange(request);
        // The first failed exchange ends the run and reports its error.
        if (!r.ok()) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.reply.data());
    }
    state.SetItemsProcessed(state.iterations());
    // kIsRate divides the iteration count by elapsed time, which is wall time because both
    // benchmarks are registered with UseRealTime.
    state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_HartIpTcpRoundTrip(benchmark::State& state) { round_trips(state, HipMode::Tcp); }
void BM_HartIpUdpRoundTrip(benchmark::State& state) { round_trips(state, HipMode::Udp); }
BENCHMARK(BM_HartIpTcpRoundTrip)->UseRealTime();
BENCHMARK(BM_HartIpUdpRoundTrip)->UseRealTime();

}  // namespace
