// ddc-module-cache MODULE [OUT]: makes the cache of a module's computations (runtime/module_cache.h)
// at build time. It loads the module as ddtool does, with the probe's profile, connects to the
// simulated probe in memory and does what a person's first commands do: a read of each variable
// from a fresh connection, then an upload. What the session learnt is written beside the module
// (OUT, by default the module's cache path). Nothing it computes is trusted blindly later: the
// host takes each computation only under the values it was made with.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "hart/transport.h"
#include "probe/probe_profile.h"
#include "runtime/device_session.h"
#include "runtime/module_cache.h"
#include "runtime/reference_host.h"
#include "runtime/transfer.h"
#include "runtime/value_store.h"
#include "simulator/probe_simulator.h"

namespace {

using namespace ddc;

void learn(runtime::ReferenceHost& host, runtime::DeviceSession& session) {
    session.connect();
    // The upload and each read as from a fresh connection: the values the connection left are put
    // back after each.
    runtime::ValueStore& values = host.values();
    auto as_if_fresh = [&](const std::function<void()>& work) {
        runtime::ValueStore::Journal journal;
        runtime::ValueStore::Journal* outer = values.record_writes(&journal);
        try {
            work();
        } catch (const std::exception&) {
            // What the probe refuses now is computed by the tool when it comes.
        }
        values.undo(journal);
        values.record_writes(outer);
    };
    as_if_fresh([&] { session.upload(); });
    for (const std::string& name : host.registered(host::ItemKind::Variable))
        if (session.read_route(name).valid()) as_if_fresh([&] { session.read(name); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: ddc-module-cache MODULE [OUT]\n");
        return 2;
    }
    const std::string module = argv[1];
    const std::string out = argc > 2 ? argv[2] : runtime::ModuleCache::path_for(module);
    // Learnt afresh: a cache made before (perhaps of an older build) is not read.
    setenv("DDC_MODULE_CACHE", "off", 1);
    try {
        auto host = runtime::ReferenceHost::load(module, probe::probe_profile());
        host->init();
        sim::ProbeSimulator probe;
        runtime::DeviceSession session(*host, std::make_unique<hart::InMemoryLink>(probe));
        learn(*host, session);
        session.save_module_cache(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ddc-module-cache: %s\n", e.what());
        return 1;
    }
    return 0;
}
