// A reference host over the linked module, connected to a simulated probe in the same process.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hart/transport.h"
#include "runtime/device_session.h"
#include "runtime/method_context.h"
#include "simulator/probe_simulator.h"
#include "support/linked_host.h"

namespace ddc::test {

struct ProbeSession {
    explicit ProbeSession(sim::ProbeSettings settings = {}, runtime::DeviceProfile profile = ddc::probe::probe_profile())
        : host(linked_host(std::move(profile))), probe(std::make_unique<sim::ProbeSimulator>(settings)) {
        session = std::make_unique<runtime::DeviceSession>(*host, std::make_unique<hart::InMemoryLink>(*probe));
        session->set_trace([this](std::string_view line) { trace.emplace_back(line); });
        session->connect();
        session->methods().clear_trace();
        trace.clear();
    }

    // The device's value of a per-element parameter, read with the probe's test access.
    double element_value(std::uint8_t selector_code, std::uint8_t selection, std::uint8_t code) {
        const double before = *probe->parameter(selector_code);
        probe->set_parameter(selector_code, selection);
        const double v = *probe->parameter(code);
        probe->set_parameter(selector_code, before);
        return v;
    }

    std::unique_ptr<runtime::ReferenceHost> host;
    std::unique_ptr<sim::ProbeSimulator> probe;  // outlives the session's link
    std::unique_ptr<runtime::DeviceSession> session;
    std::vector<std::string> trace;
};

}  // namespace ddc::test
