// Start-up cost as a host sees it: the module's classes created, every item registered, and every
// registered item computed once (variables, commands, collections, menus, methods, relations, arrays).
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/reference_host.h"
#include "probe/probe_profile.h"

extern "C" std::int32_t DllGetClassObject(const ddc::host::Guid*, const ddc::host::Guid*, ddc::host::HostFactory*,
                                          void**);

namespace {

using ddc::host::ItemKind;

void RegisterAndComputeEverything(benchmark::State& state) {
    std::size_t items = 0;
    for (auto _ : state) {
        auto owned = std::make_unique<ddc::runtime::ReferenceHost>(&DllGetClassObject, ddc::probe::probe_profile());
        ddc::runtime::ReferenceHost& host = *owned;
        host.init();
        items = 0;
        auto each = [&](ItemKind kind, auto compute) {
            for (const std::string& name : host.registered(kind)) {
                benchmark::DoNotOptimize(compute(name).get());
                ++items;
            }
        };
        each(ItemKind::Variable, [&](const std::string& n) { return host.variable(n); });
        each(ItemKind::Command, [&](const std::string& n) { return host.command(n); });
        each(ItemKind::Collection, [&](const std::string& n) { return host.collection(n); });
        each(ItemKind::Menu, [&](const std::string& n) { return host.menu(n); });
        each(ItemKind::Method, [&](const std::string& n) { return host.method(n); });
        each(ItemKind::UnitRelation, [&](const std::string& n) { return host.unit_relation(n); });
        each(ItemKind::RefreshRelation, [&](const std::string& n) { return host.refresh_relation(n); });
        each(ItemKind::ItemArray, [&](const std::string& n) { return host.array(n); });
        state.PauseTiming();  // tearing the host down is not part of start-up
        owned.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(RegisterAndComputeEverything)->Unit(benchmark::kMicrosecond);

// The registration part alone: classes created and the eight Init operations.
void RegisterOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto host = std::make_unique<ddc::runtime::ReferenceHost>(&DllGetClassObject, ddc::probe::probe_profile());
        host->init();
        benchmark::DoNotOptimize(host->registered(ItemKind::Variable).size());
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(RegisterOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
