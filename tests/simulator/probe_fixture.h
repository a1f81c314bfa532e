// A simulated probe on an in-memory link, with a helper that sends one request
// and decodes the reply.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "hart/codec.h"
#include "hart/frame.h"
#include "hart/transport.h"
#include "simulator/probe_simulator.h"

namespace ddc::sim::test {

using Bytes = std::vector<uint8_t>;

struct LinkedProbe {
    explicit LinkedProbe(ProbeSettings settings = {}) : probe(settings), link(probe) {}

    // The decoded reply, or nothing when the probe stayed silent.
    std::optional<hart::Frame> send(uint8_t command, Bytes data = {}) {
        return send_to(probe.address(), command, std::move(data));
    }
    std::optional<hart::Frame> send_to(const hart::Address& to, uint8_t command, Bytes data = {}) {
        const auto result = link.exchange(hart::encode(hart::make_request(to, command, std::move(data))));
        if (!result.ok()) return std::nullopt;
        auto decoded = hart::decode(result.reply);
        EXPECT_TRUE(decoded.ok()) << decoded.error;
        return decoded.frame;
    }
    // Command 145 for a parameter code (sent as BCD) with its value bytes.
    uint8_t write(uint8_t code, Bytes value) {
        Bytes data{bcd_index(code), kWriteMarker};
        data.insert(data.end(), value.begin(), value.end());
        const auto reply = send(145, data);
        return reply ? reply->response_code() : 0xFF;
    }
    uint8_t unlock() { return write(code::kProtectCode, {0x03, 0x5E}); }  // 862

    ProbeSimulator probe;
    hart::InMemoryLink link;
};

inline Bytes payload(const hart::Frame& f) { return Bytes(f.payload().begin(), f.payload().end()); }

inline Bytes float_bytes(float v) {
    const auto b = hart::encode_float(v);
    return Bytes(b.begin(), b.end());
}

}  // namespace ddc::sim::test
