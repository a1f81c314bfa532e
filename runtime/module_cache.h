// What the host learns of a module by computing it, kept in a file beside the module so that a fresh
// process does not compute it again: the routes of the variables, the commands by number, the
// commands' computations by the values they read, and upload plans by what they were made from.
//
// The file is made once, at build time, by driving a session against the simulated probe
// (tools/module_cache/), and installed beside the module: "<module without extension>.cache". It is
// keyed by the module's build (its ELF build id, else its size and time), its name and version, the
// device profile the host was given and this host's cache format; a file made for anything else is
// ignored, and so is a section whose checksum fails or whose bytes do not parse. Everything in it
// is still checked where it is used: a computation is taken only for the values it was computed
// under, a plan only while what it was made from holds, the routes only while the values their
// building read are as they were. Without a usable file the host computes everything as before.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/variant.h"

namespace ddc::runtime {

class ReferenceHost;

// A section's bytes that do not parse (cut short, a count beyond its bytes, an unknown tag).
class CacheFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A section's contents, written in one fixed order and read back in it.
class CacheOut {
public:
    void u8(std::uint8_t v) { bytes_ += static_cast<char>(v); }
    void i32(std::int32_t v) { raw(&v, sizeof v); }
    void u64(std::uint64_t v) { raw(&v, sizeof v); }
    void count(std::size_t n) { u64(n); }
    void str(std::string_view s) {
        count(s.size());
        bytes_.append(s);
    }
    void variant(const host::Variant& v);
    void optional_variant(const host::Variant* v) {
        u8(v != nullptr);
        if (v) variant(*v);
    }
    void strings(const std::vector<std::string>& list) {
        count(list.size());
        for (const std::string& s : list) str(s);
    }
    void append(std::string_view encoded) { bytes_.append(encoded); }  // bytes written by another CacheOut
    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    void raw(const void* p, std::size_t n) { bytes_.append(static_cast<const char*>(p), n); }
    std::string bytes_;
};

// The entries of a map in the order of their keys: a cache file made twice from the same module
// is the same file.
template <class Map>
std::vector<const typename Map::value_type*> by_key(const Map& map) {
    std::vector<const typename Map::value_type*> out;
    out.reserve(map.size());
    for (const auto& entry : map) out.push_back(&entry);
    std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    return out;
}

class CacheIn {
public:
    explicit CacheIn(std::string_view bytes) : bytes_(bytes) {}
    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::int32_t i32() { return raw<std::int32_t>(); }
    std::uint64_t u64() { return raw<std::uint64_t>(); }
    // A count of items each at least `min_bytes` long: one the bytes left cannot hold is refused
    // before anything is allocated for it.
    std::size_t count(std::size_t min_bytes = 1) {
        const std::uint64_t n = u64();
        // n is at most the section's size before it is multiplied: no overflow.
        if (n > bytes_.size() || n * std::max<std::size_t>(min_bytes, 1) > bytes_.size()) [[unlikely]]
            count_beyond();
        return static_cast<std::size_t>(n);
    }
    std::string str() { return std::string(view()); }
    std::string_view view() { return take(count()); }
    host::Variant variant();
    std::optional<host::Variant> optional_variant() {
        if (!u8()) return std::nullopt;
        return variant();
    }
    std::vector<std::string> strings() {
        std::vector<std::string> list;
        strings(list);
        return list;
    }
    // Into `list`, whose room is reused.
    void strings(std::vector<std::string>& list) {
        list.resize(count(8));
        for (std::string& s : list) s = view();
    }
    bool at_end() const { return bytes_.empty(); }
    std::string_view rest() const { return bytes_; }
    void skip(std::size_t n) { take(n); }

private:
    // Inline: a record is read a few bytes at a time.
    std::string_view take(std::size_t n) {
        if (n > bytes_.size()) [[unlikely]]
            ends_early();
        std::string_view out = bytes_.substr(0, n);
        bytes_.remove_prefix(n);
        return out;
    }
    [[noreturn]] static void ends_early();
    [[noreturn]] static void count_beyond();
    template <class T>
    T raw() {
        T v;
        std::memcpy(&v, take(sizeof v).data(), sizeof v);
        return v;
    }
    std::string_view bytes_;
};

class ModuleCache {
public:
    ~ModuleCache();
    ModuleCache(const ModuleCache&) = delete;
    ModuleCache& operator=(const ModuleCache&) = delete;

    // The file kept beside the module at `module_path`.
    static std::string path_for(const std::string& module_path);
    // The cache of `host`'s module; null when there is none to use (no file, made for another module
    // build, profile or format, unreadable, or DDC_MODULE_CACHE=off in the environment), with the
    // reason in `why`.
    static std::shared_ptr<const ModuleCache> open(ReferenceHost& host, std::string* why = nullptr);
    // What a file must have been made for to serve `host`.
    static std::string key(ReferenceHost& host);
    // Writes the sections as the cache of `host`'s module at `path`, whole (temp + rename).
    static void write(ReferenceHost& host, const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& sections);

    // The bytes of a section; empty when the file has none of that name or its checksum fails.
    std::optional<std::string_view> section(std::string_view name) const;

private:
    struct Section {
        std::string name;
        std::uint64_t offset = 0, size = 0, checksum = 0;
    };
    ModuleCache() = default;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::vector<Section> sections_;  // by name
};

}  // namespace ddc::runtime
