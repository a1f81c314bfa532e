// Work spread over gateways: every gateway's jobs run at once with the other gateways', at most
// `concurrency` of one gateway at a time (what its loops and its HART-IP sessions allow).
//
// The device session of the host is synchronous (a HART exchange blocks until the reply, up to a
// 1200 bit/s loop's time), so each job slot is a thread of its own; the threads wait on the wire,
// not on the processor. A job that throws fails alone: the message goes to `failed`.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ddc::fleet {

struct GatewayWork {
    std::string gateway;
    int concurrency = 1;
    std::vector<std::function<void()>> jobs;
};

// Runs every job; returns once all have ended. `failed(gateway, job index, message)` is called for
// each job that threw (from the job's thread, one call at a time).
void run_work(std::vector<GatewayWork> work,
              const std::function<void(const std::string&, std::size_t, const std::string&)>& failed);

}  // namespace ddc::fleet
