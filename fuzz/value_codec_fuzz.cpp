// Arbitrary layouts and reply bytes into the value codec.
// The first byte gives the number of items (up to 16); each item takes four bytes (role and kind,
// size, mask, width); the rest is the reply. Properties: decoding never reads out of bounds nor
// throws; a reply that decodes fully under a layout of plain values (no masks, placeholders, forced
// widths or dates) encodes back to the same bytes.
#include <cstdint>
#include <span>
#include <vector>

#include "hart/value_codec.h"
#include "fuzz/fuzz_targets.h"

namespace {

using namespace ddc::hart;

constexpr ValueKind kKinds[] = {ValueKind::Float,         ValueKind::Integer,     ValueKind::Unsigned,
                                ValueKind::Enumerated,    ValueKind::BitEnumerated, ValueKind::PackedAscii,
                                ValueKind::Date};

}  // namespace

namespace ddc::fuzz {

int value_codec_fuzz(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t count = data[0] % 17;
    if (size < 1 + count * 4) return 0;
    std::vector<LayoutItem> layout;
    bool plain = true;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* d = data + 1 + i * 4;
        LayoutItem it;
        switch (d[0] >> 6) {
            case 0: it.role = LayoutItem::Role::Constant; it.constant = d[1]; break;
            case 1: it.role = LayoutItem::Role::Placeholder; break;
            default: it.role = LayoutItem::Role::Value; break;
        }
        it.type = {kKinds[(d[0] & 0x3F) % 7], d[1] % 40};
        it.mask = d[2] & 0x80 ? d[2] : 0;  // half of the items share bytes
        it.width = d[3] & 0x80 ? d[3] % 8 : 0;
        plain = plain && it.role == LayoutItem::Role::Value && it.mask == 0 && it.width == 0 &&
                it.type.kind != ValueKind::Date && it.type.encodable() && it.type.bytes() > 0;
        layout.push_back(it);
    }
    const std::span<const uint8_t> reply(data + 1 + count * 4, size - 1 - count * 4);
    const DecodedItems decoded = decode_items(layout, reply);
    require(decoded.values.size() == layout.size(), "one value per layout item");

    std::size_t used = 0;
    for (const auto& b : decoded.bytes) {
        require(b.empty() || (b.data() >= reply.data() && b.data() + b.size() <= reply.data() + reply.size()),
                "decoded bytes lie within the reply");
        used += b.size();  // the items of a plain layout take bytes of their own
    }
    if (plain && decoded.ok()) {
        const Encoded again = encode_items(layout, decoded.values);
        require(again.ok(), "a decoded plain reply encodes again");
        require(std::equal(again.bytes.begin(), again.bytes.end(), reply.begin(),
                           reply.begin() + static_cast<std::ptrdiff_t>(used)),
                "a decoded plain reply encodes back to the same bytes");
    }
    return 0;
}

}  // namespace ddc::fuzz
