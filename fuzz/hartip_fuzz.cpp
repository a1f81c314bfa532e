// Arbitrary bytes into the HART-IP message parser and the serial frame delimiter.
// Properties: nothing reads out of bounds; a message the parser accepts encodes back to the same
// bytes; the delimiter only returns frames whose length matches their own byte count.
#include <algorithm>
#include <cstdint>
#include <span>

#include "hart/frame_stream.h"
#include "hart/hartip_message.h"
#include "fuzz/fuzz_targets.h"

using namespace ddc::hart;

namespace ddc::fuzz {

int hartip_fuzz(const std::uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);

    const auto header = parse_hip_header(bytes);
    const auto parsed = parse_hip(bytes);
    if (parsed.ok()) {
        require(header.ok(), "an accepted message has an accepted header");
        const auto& h = parsed.message.header;
        const auto again = encode_hip(h.type, static_cast<HipId>(h.id), h.status, h.sequence, parsed.message.body);
        require(std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()), "an accepted message encodes back to its bytes");
        if (h.id == static_cast<uint8_t>(HipId::SessionInitiate)) {
            if (auto s = parse_session_initiate_body(parsed.message.body)) {
                const auto body = encode_session_initiate_body(*s);
                require(std::equal(body.begin(), body.end(), parsed.message.body.begin()), "a session initiate body encodes back");
            }
        }
        const auto pdu = strip_preambles(parsed.message.body);
        require(pdu.empty() || pdu.front() != 0xFF, "preambles are stripped");
    }

    FrameStream stream;
    for (uint8_t b : bytes) {
        if (auto f = stream.push(b)) {
            const auto& fb = f->bytes;
            const std::size_t head = 1 + ((fb[0] & 0x80) ? 5 : 1) + ((fb[0] >> 5) & 0x03) + 2;
            require(fb.size() >= head && fb.size() == head + fb[head - 1] + 1u, "a delimited frame has its own length");
        }
    }
    return 0;
}

}  // namespace ddc::fuzz
