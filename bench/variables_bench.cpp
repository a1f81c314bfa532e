// Cost of computing every variable once through the reference host (attribute builders, rule
// look-ups and copied enumeration texts included).
#include <benchmark/benchmark.h>

#include "runtime/reference_host.h"
#include "probe/probe_profile.h"

// Declared with C linkage and passed by address to each ReferenceHost below, so both benchmarks
// build their host on this same entry point.
extern "C" std::int32_t DllGetClassObject(const ddc::host::Guid*, const ddc::host::Guid*, ddc::host::HostFactory*,
                                          void**);

namespace {

void ComputeAllVariables(benchmark::State& state) {
    ddc::runtime::ReferenceHost host(&DllGetClassObject, ddc::probe::probe_profile());
    host.init();
    const auto names = host.registered(ddc::host::ItemKind::Variable);
    // Warm-up outside the timed loop, so that one-time costs fall outside the measured iterations.
    for (const auto& name : names) host.variable(name);  // first use computes the sources as well
    for (auto _ : state) {
        // Each iteration recomputes every registered variable once; get() hands the raw result to
        // DoNotOptimize so the call is not elided.
        for (const auto& name : names) benchmark::DoNotOptimize(host.recompute_variable(name).get());
    }
    // Items count names per iteration, so the rate is variables per second: 10 iterations over 300
    // names report 3000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(ComputeAllVariables)->Unit(benchmark::kMicrosecond);

void ComputeAllValidities(benchmark::State& state) {
    ddc::runtime::ReferenceHost host(&DllGetClassObject, ddc::probe::probe_profile());
    host.init();
    const auto names = host.registered(ddc::host::ItemKind::Variable);
    // Same warm-up as above, so the loop times validity checks only, not first computations.
    for (const auto& name : names) host.variable(name);
    for (auto _ : state) {
        for (const auto& name : names) benchmark::DoNotOptimize(host.variable_validity(name));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(ComputeAllValidities)->Unit(benchmark::kMicrosecond);

}  // namespace
