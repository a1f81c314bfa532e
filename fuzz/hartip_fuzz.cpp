// Arbitrary bytes into the HART-IP message parser and the serial frame delimiter.
// Properties: nothing reads out of bounds; a message the parser accepts encodes back to the same
// bytes; the delimiter only returns frames whose length matches their own byte count.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hart/frame_stream.h"
#include "hart/hartip_message.h"

using namespace ddc::hart;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);

    const auto header = parse_hip_header(bytes);
    const auto parsed = parse_hip(bytes);
    if (parsed.ok()) {
        if (!header.ok()) std::abort();
        const auto& h = parsed.message.header;
        const auto again = encode_hip(h.type, static_cast<HipId>(h.id), h.status, h.sequence, parsed.message.body);
        if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) std::abort();
        if (h.id == static_cast<uint8_t>(HipId::SessionInitiate)) {
            if (auto s = parse_session_initiate_body(parsed.message.body)) {
                const auto body = encode_session_initiate_body(*s);
                if (!std::equal(body.begin(), body.end(), parsed.message.body.begin())) std::abort();
            }
        }
        const auto pdu = strip_preambles(parsed.message.body);
        if (!pdu.empty() && pdu.front() == 0xFF) std::abort();
    }

    FrameStream stream;
    for (uint8_t b : bytes) {
        if (auto f = stream.push(b)) {
            const auto& fb = f->bytes;
            const std::size_t head = 1 + ((fb[0] & 0x80) ? 5 : 1) + ((fb[0] >> 5) & 0x03) + 2;
            if (fb.size() < head || fb.size() != head + fb[head - 1] + 1u) std::abort();
        }
    }
    return 0;
}
