/*
 * Copies a device's traffic into a PcapWriter: hip_capture gives a HART-IP client an observer that
 * records each wire event on its real flow, while CapturingTransport wraps another Transport and
 * records each exchange as a pass-through request and response sharing one sequence number.
 */
#include "hart/capture.h"

#include "hart/hartip_message.h"

namespace ddc::hart {

HipObserver hip_capture(PcapWriter& writer) {
    return [&writer](const HipWireEvent& e) {
        Ipv4Flow flow{e.local_address, e.local_port, e.remote_address, e.remote_port, e.mode == HipMode::Udp};
        writer.record(flow, e.outgoing, e.message);
    };
}

CapturingTransport::CapturingTransport(Transport& inner, PcapWriter& writer, Ipv4Flow flow)
    : inner_(inner), writer_(writer), flow_(flow) {}

ExchangeResult CapturingTransport::exchange(std::span<const uint8_t> request) {
    const uint16_t sequence = sequence_++;
    const auto pdu = strip_preambles(request);
    // A request with nothing left after its preambles, or one too long for a single HART-IP
    // message, still goes to the inner transport but is not recorded; an oversized reply is
    // skipped the same way.
    if (!pdu.empty() && pdu.size() + kHipHeaderSize <= kHipMaxMessage)
        writer_.record(flow_, true, encode_hip(HipType::Request, HipId::PassThrough, 0, sequence, pdu));
    ExchangeResult result = inner_.exchange(request);
    if (result.ok()) {
        const auto reply = strip_preambles(result.reply);
        if (reply.size() + kHipHeaderSize <= kHipMaxMessage)
            writer_.record(flow_, false, encode_hip(HipType::Response, HipId::PassThrough, 0, sequence, reply));
    }
    record(request.size(), result);
    return result;
}

}  // namespace ddc::hart
