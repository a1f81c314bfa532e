/*
 * Builds at compile time the byte records that a host reads from the module. These are key=value
 * text blocks, GUID records, icon group and icon pixel records, and one ASCII string. records()
 * exposes them in kRecords order, find_record picks one by type and id, and guid_string renders a
 * GUID as braced upper-case hex.
 */
#include "module/identity.h"

#include <algorithm>

#include "module/icons.h"

namespace ddc::module::identity {

namespace {

template <const auto& Rows>
constexpr std::size_t text_size() {
    std::size_t n = 0;
    // Each row counts its key, '=', its value and '\n'. For example, key "Name" with value "ab"
    // adds 4 + 1 + 2 + 1 = 8 bytes.
    for (const KeyValue& r : Rows) n += r.key.size() + 1 + r.value.size() + 1;
    return n;
}

// "Key=Value\n" per row.
template <const auto& Rows>
constexpr auto key_value_text() {
    // The array is sized by text_size, so put fills it exactly and never writes past its end.
    std::array<std::uint8_t, text_size<Rows>()> out{};
    std::size_t n = 0;
    auto put = [&](std::string_view s) {
        for (char c : s) out[n++] = static_cast<std::uint8_t>(c);
    };
    for (const KeyValue& r : Rows) {
        put(r.key);
        put("=");
        put(r.value);
        put("\n");
    }
    return out;
}

template <std::size_t N>
constexpr auto ascii(const char (&s)[N]) {
    // The string literal's terminating null is dropped, so "TARVEX" (N = 7) becomes 6 bytes.
    std::array<std::uint8_t, N - 1> out{};
    for (std::size_t i = 0; i + 1 < N; ++i) out[i] = static_cast<std::uint8_t>(s[i]);
    return out;
}

constexpr void put_le(std::uint8_t* at, std::uint32_t v, int bytes) {
    // Bytes are written least significant first. For example, 0x1234 with 2 bytes gives 0x34, then
    // 0x12.
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <int Size, std::size_t N>
constexpr auto icon_record(const std::array<std::uint8_t, N>& pixels) {
    // A 12-byte header holds width, height and bit count, each as 4 bytes little-endian, followed
    // by the pixels. A 32 x 32 icon gives 12 + 3072 = 3084 bytes.
    std::array<std::uint8_t, 12 + N> out{};
    put_le(&out[0], Size, 4);
    put_le(&out[4], Size, 4);
    put_le(&out[8], 24, 4);
    std::copy(pixels.begin(), pixels.end(), out.begin() + 12);
    return out;
}

constexpr std::array<std::uint8_t, 10> icon_group(std::uint16_t icon_id, std::uint16_t size) {
    std::array<std::uint8_t, 10> out{};
    // The group is five 2-byte fields: 1, the icon id, the size twice, then 24.
    put_le(&out[0], 1, 2);
    put_le(&out[2], icon_id, 2);
    put_le(&out[4], size, 2);
    put_le(&out[6], size, 2);
    put_le(&out[8], 24, 2);
    return out;
}

constexpr auto kTypeLibText = key_value_text<kTypeLibrary>();
constexpr auto kIidDataModel = guid_record(host::kIidDDDataModelDefault);
constexpr auto kIidKernelInformation = guid_record(host::kIidKernelInformationDefault);
constexpr auto kMakerGroup = icon_group(1, icons::kMakerSize);
constexpr auto kDeviceGroup = icon_group(2, icons::kDeviceSize);
constexpr auto kMakerIcon = icon_record<icons::kMakerSize>(icons::kMaker);
constexpr auto kDeviceIcon = icon_record<icons::kDeviceSize>(icons::kDevice);
constexpr auto kString1000 = ascii("TARVEX");
constexpr auto kVersionText = key_value_text<kVersionBlock>();

// This ties the string record to kMakerString, so changing one without the other fails the build.
static_assert(std::string_view("TARVEX") == kMakerString);

// Groups 100 and 101 name icons 1 and 2 through icon_group's first argument, which matches the
// ICON record ids.
constexpr Record kRecords[] = {
    {"TYPELIB", 1, kTypeLibText},
    {"_IID_DDDATAMODEL", 1, kIidDataModel},
    {"_IID_KERNELINFORMATION", 1, kIidKernelInformation},
    {"GROUP_ICON", 100, kMakerGroup},
    {"GROUP_ICON", 101, kDeviceGroup},
    {"ICON", 1, kMakerIcon},
    {"ICON", 2, kDeviceIcon},
    {"STRING", 1000, kString1000},
    {"VERSION", 1, kVersionText},
};

}  // namespace

std::string guid_string(const host::Guid& g) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s = "{";
    auto hex = [&](std::uint32_t v, int digits) {
        // Digits are written most significant first; each field is zero-padded to its digit count.
        for (int i = digits - 1; i >= 0; --i) s.push_back(kHex[(v >> (4 * i)) & 0xF]);
    };
    hex(g.data1, 8);
    s.push_back('-');
    hex(g.data2, 4);
    s.push_back('-');
    hex(g.data3, 4);
    s.push_back('-');
    for (std::size_t i = 0; i < 8; ++i) {
        // A dash goes before data4's third byte, which splits its eight bytes into 4 and 12 hex
        // digits.
        if (i == 2) s.push_back('-');
        hex(g.data4[i], 2);
    }
    s.push_back('}');
    return s;
}

std::span<const Record> records() { return kRecords; }

const Record* find_record(std::string_view type, std::int32_t id) {
    // This is a linear scan that stops at the first match, and it returns null when nothing
    // matches.
    for (const Record& r : kRecords)
        if (r.type == type && r.id == id) return &r;
    return nullptr;
}

}  // namespace ddc::module::identity
