// A device that answers every well-formed request with an empty success reply: the HART-IP
// benchmarks measure the server and the client, not a device.
#pragma once

#include "hart/frame.h"
#include "hart/transport.h"

namespace ddc::bench {

class EchoDevice : public hart::Slave {
public:
    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override {
        const auto d = hart::decode(request);
        if (!d.ok()) return std::nullopt;
        return hart::encode(hart::make_reply(d.frame.address, d.frame.command, 0, 0));
    }
};

}  // namespace ddc::bench
