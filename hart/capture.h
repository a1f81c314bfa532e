// Capturing a device's traffic into a PcapWriter, whatever the link.
//
// - HART-IP links are captured as they went: pass hip_capture(writer) as the client's observer
//   (HartIpClientOptions::observer); every message, session initiate, keep-alive and close
//   included, is recorded with the connection's real addresses and sequence numbers.
// - Any other link (serial, in-memory) is captured by wrapping it in a CapturingTransport: each
//   exchange becomes a HART-IP pass-through request and response on a synthetic loopback UDP flow
//   (127.0.0.1:50000 to 127.0.0.1:5094), numbered 1, 2, 3..., so the same tools read it.
#pragma once

#include "hart/hartip_client.h"
#include "hart/pcap_writer.h"
#include "hart/transport.h"

namespace ddc::hart {

HipObserver hip_capture(PcapWriter& writer);

class CapturingTransport final : public Transport {
public:
    // Both must outlive this object.
    CapturingTransport(Transport& inner, PcapWriter& writer, Ipv4Flow flow = {.udp = true});
    ExchangeResult exchange(std::span<const uint8_t> request) override;

private:
    Transport& inner_;
    PcapWriter& writer_;
    Ipv4Flow flow_;
    uint16_t sequence_ = 1;
};

}  // namespace ddc::hart
