// A hash for the names and keys the host looks up on every exchange (variable names, the keys of
// kept computations): eight bytes a step, mixed once at the end. For names of 10 to 30 characters
// it takes a fraction of the standard library's string hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ddc::support {

inline std::uint64_t hash_bytes(const void* data, std::size_t n) noexcept {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t h = static_cast<std::uint64_t>(n) * kMul;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    if (n > 0) {
        // The last one to seven bytes in at most two loads.
        std::uint64_t w;
        if (n >= 4) {
            std::uint32_t lo, hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4);
            w = lo | static_cast<std::uint64_t>(hi) << 32;
        } else {
            w = p[0] | static_cast<std::uint64_t>(p[n / 2]) << 8 | static_cast<std::uint64_t>(p[n - 1]) << 16;
        }
        h = (h ^ w) * kMul;
    }
    h ^= h >> 32;
    h *= kMul;
    return h ^ (h >> 29);
}

// For unordered containers keyed by std::string or std::u16string, looked up by views as well
// (with std::equal_to<>).
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return hash_bytes(s.data(), s.size()); }
    std::size_t operator()(const std::string& s) const noexcept { return hash_bytes(s.data(), s.size()); }
    std::size_t operator()(std::u16string_view s) const noexcept {
        return hash_bytes(s.data(), s.size() * sizeof(char16_t));
    }
    std::size_t operator()(const std::u16string& s) const noexcept {
        return hash_bytes(s.data(), s.size() * sizeof(char16_t));
    }
};

// Containers keyed by names and keys, looked up by views as well.
template <class T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;
// Keyed by views of names held elsewhere for the container's whole life.
template <class T>
using ViewMap = std::unordered_map<std::string_view, T, NameHash, std::equal_to<>>;

}  // namespace ddc::support
