/*
 * Reads and writes a module's cache file. The file holds a header of a magic text, a key and a
 * table of named sections (offset, size, checksum), followed by the sections' bytes.
 * ModuleCache::open maps the file read-only and refuses it unless the magic and key match the
 * current host. It then sorts the table by name so that section() can binary-search it and check a
 * section's checksum when that section is asked for. ModuleCache::write lays out the same header
 * with offsets counted from the file's start, and the variant coders give each host value a
 * one-byte kind tag that both sides number alike.
 */
#include "runtime/module_cache.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/text.h"
#include "runtime/module_library.h"
#include "runtime/reference_host.h"
#include "support/atomic_file.h"

namespace ddc::runtime {

namespace {

// Written as a counted string, so a file whose first bytes differ, or are too few, is refused
// before the key is read.
constexpr std::string_view kMagic = "ddc module cache\n";
// Raised whenever what the host keeps of a computation, a route or a plan changes its meaning.
constexpr int kFormat = 5;

// FNV-1a over eight bytes at a time in four independent lanes, with the high bits folded back in
// and the lanes folded together at the end: the lanes do not wait on each other, so a large
// section is checked at a few bytes a cycle.
std::uint64_t checksum(std::string_view bytes) {
    constexpr std::uint64_t kPrime = 1099511628211ull;
    auto mix = [](std::uint64_t h, std::uint64_t w) {
        h = (h ^ w) * kPrime;
        return h ^ (h >> 29);
    };
    // Reads eight bytes with memcpy, so any alignment of the mapped data works; the word's value
    // follows the machine's byte order.
    auto word = [&](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + at, 8);
        return w;
    };
    std::uint64_t lane[4] = {1469598103934665603ull, 0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull};
    std::size_t i = 0;
    // For a 45-byte input this loop takes bytes 0 to 31 across the four lanes, the 8-byte loop
    // below takes bytes 32 to 39, and the last five bytes are mixed in one at a time.
    for (; i + 32 <= bytes.size(); i += 32)
        for (std::size_t k = 0; k < 4; ++k) lane[k] = mix(lane[k], word(i + 8 * k));
    std::uint64_t h = lane[0];
    for (std::size_t k = 1; k < 4; ++k) h = mix(h, lane[k]);
    for (; i + 8 <= bytes.size(); i += 8) h = mix(h, word(i));
    for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * kPrime;
    return h ^ bytes.size();
}

// Two lowercase digits per byte, high nibble first: the byte 0xa7 gives "a7".
std::string hex(const unsigned char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The build id the linker put in the loaded object that holds `address`; empty when it has none.
std::string build_id(const void* address) {
    // dladdr finds the loaded object containing the address, and dli_fbase is its load base, which
    // the callback compares against each object's program headers.
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return {};
    struct Search {
        const void* base;
        std::string id;
    } search{info.dli_fbase, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const ElfW(Phdr)* first = nullptr;
            for (int i = 0; i < object->dlpi_phnum; ++i)
                if (object->dlpi_phdr[i].p_type == PT_LOAD) {
                    first = &object->dlpi_phdr[i];
                    break;
                }
            // An object's base is its load bias plus the first loadable segment's address less
            // that segment's file offset; returning 0 moves dl_iterate_phdr on to the next object.
            if (!first || reinterpret_cast<const void*>(object->dlpi_addr + first->p_vaddr - first->p_offset) != s->base)
                return 0;
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = object->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE) continue;
                auto* p = reinterpret_cast<const unsigned char*>(object->dlpi_addr + ph.p_vaddr);
                const unsigned char* end = p + ph.p_memsz;
                while (p + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
                    const unsigned char* name = p + sizeof(ElfW(Nhdr));
                    // Note names and descriptors are padded to four bytes, so the descriptor
                    // starts after the name's rounded-up size; a note running past the segment
                    // ends the scan of that segment.
                    const unsigned char* desc = name + ((note->n_namesz + 3) & ~3u);
                    if (desc + note->n_descsz > end) break;
                    // A GNU build-id note has the four-byte name "GNU" with its terminating zero;
                    // its descriptor bytes become the hex id, and returning 1 stops the iteration.
                    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                        s->id = hex(desc, note->n_descsz);
                        return 1;
                    }
                    p = desc + ((note->n_descsz + 3) & ~3u);
                }
            }
            // The object matched but holds no build id: the iteration stops anyway, leaving the id
            // empty.
            return 1;
        },
        &search);
    return search.id;
}

// The build of the module file: its build id, else its size and modification time.
std::string module_build(const ModuleLibrary& library) {
    // The class factory entry point lies inside the module, so its address locates the module's
    // loaded image.
    if (std::string id = build_id(reinterpret_cast<const void*>(library.get_class_object())); !id.empty())
        return "id " + id;
    struct stat st{};
    // A file that cannot be stat'ed gives an empty build, which still goes into the key.
    if (stat(library.path().c_str(), &st) != 0) return {};
    // The nanoseconds of the modification time are kept, so a rebuild within the same second still
    // changes the key.
    return "file " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

// ------------------------------------------------------------------ bytes

void CacheOut::variant(const host::Variant& v) {
    // Kinds by position in Variant: the same numbering both ways.
    using host::VarEnum;
    // Each kind is one tag byte followed by its payload: I2 and I4 take four bytes, UI1 and Bool
    // one, R4 four and R8 eight, all in the machine's byte order.
    switch (v.vt()) {
        case VarEnum::Empty: u8(0); break;
        case VarEnum::UI1: u8(1); u8(static_cast<std::uint8_t>(v.as_double())); break;
        case VarEnum::I2: u8(2); i32(static_cast<std::int32_t>(v.as_double())); break;
        case VarEnum::I4: u8(3); i32(static_cast<std::int32_t>(v.as_double())); break;
        case VarEnum::R4: {
            u8(4);
            const float f = static_cast<float>(v.as_double());
            raw(&f, sizeof f);
            break;
        }
        case VarEnum::R8: {
            u8(5);
            const double d = v.as_double();
            raw(&d, sizeof d);
            break;
        }
        case VarEnum::Bstr: {
            u8(6);
            const host::Str& s = v.as_string();
            // The UTF-16 code units go out as raw bytes, so the written length is twice the number
            // of units: "ab" is written as count 4 and four bytes.
            str(std::string_view(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t)));
            break;
        }
        case VarEnum::Bool: u8(7); u8(v.as_double() != 0); break;
    }
}

void CacheIn::ends_early() { throw CacheFormatError("the section ends early"); }

void CacheIn::count_beyond() { throw CacheFormatError("a count beyond the section"); }

host::Variant CacheIn::variant() {
    switch (u8()) {
        case 0: return {};
        case 1: return host::Variant::byte(u8());
        // I2 comes back from its four-byte form narrowed to 16 bits, matching what CacheOut wrote.
        case 2: return host::Variant::i2(static_cast<std::int16_t>(i32()));
        case 3: return host::Variant::i4(i32());
        case 4: return host::Variant::r4(raw<float>());
        case 5: return host::Variant::r8(raw<double>());
        case 6: {
            const std::string_view b = view();
            // The length counts bytes of UTF-16, so it must be even; a count of 5 is refused.
            if (b.size() % sizeof(char16_t) != 0) throw CacheFormatError("a text of odd length");
            host::Str s(b.size() / sizeof(char16_t), u'\0');
            std::memcpy(s.data(), b.data(), b.size());
            return host::Variant::str(std::move(s));
        }
        case 7: return host::Variant::boolean(u8() != 0);
        default: throw CacheFormatError("a value of an unknown kind");
    }
}

// ------------------------------------------------------------------ the file

ModuleCache::~ModuleCache() {
    // data_ is set only after a successful mmap, so a cache refused during open unmaps its file
    // when its last reference goes.
    if (data_) munmap(const_cast<char*>(data_), size_);
}

std::string ModuleCache::path_for(const std::string& module_path) {
    // Only the last extension is replaced: "lib/x.so" gives "lib/x.cache", and "lib/x.so.2" gives
    // "lib/x.so.cache".
    return std::filesystem::path(module_path).replace_extension(".cache").string();
}

std::string ModuleCache::key(ReferenceHost& host) {
    const ModuleLibrary* library = host.library();
    // On a 64-bit build the key starts "format 5; 64-bit", so a file from a build with another
    // pointer width or cache format never matches.
    std::string out = "format " + std::to_string(kFormat) + "; " + std::to_string(sizeof(void*) * 8) + "-bit";
    // The module part is present only when the module was loaded from a file; its name and version
    // are converted from UTF-16.
    if (library) out += "; module " + host::u8(host.info().ServerName()) + " " + host::u8(host.info().GetLocalVersion()) +
                        ", " + module_build(*library);
    out += "; profile " + host.profile().fingerprint();
    return out;
}

std::shared_ptr<const ModuleCache> ModuleCache::open(ReferenceHost& host, std::string* why) {
    auto refuse = [&](std::string reason) -> std::shared_ptr<const ModuleCache> {
        if (why) *why = std::move(reason);
        return nullptr;
    };
    // Only the exact value "off" turns the cache off; any other value, or none, leaves it on.
    if (const char* setting = std::getenv("DDC_MODULE_CACHE"); setting && std::string_view(setting) == "off")
        return refuse("DDC_MODULE_CACHE=off");
    if (!host.library()) return refuse("the module is linked into the program");
    const std::string path = path_for(host.library()->path());
    // The descriptor is closed right after mapping, because the mapping stays valid on its own.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refuse(path + ": " + std::strerror(errno));
    struct stat st{};
    // An empty file is refused here because a mapping of zero bytes cannot be made.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return refuse(path + ": not a regular file");
    }
    void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return refuse(path + ": " + std::strerror(errno));
    // From here on the mapping belongs to cache, so each refusal below unmaps it through the
    // destructor.
    std::shared_ptr<ModuleCache> cache(new ModuleCache);
    cache->data_ = static_cast<const char*>(map);
    cache->size_ = static_cast<std::size_t>(st.st_size);
    try {
        CacheIn in(std::string_view(cache->data_, cache->size_));
        // A read beyond the mapping throws CacheFormatError, which is caught below and turned into
        // a refusal.
        if (in.view() != kMagic) return refuse(path + ": not a module cache");
        if (in.view() != key(host)) return refuse(path + ": made for another module build, profile or format");
        // Each table entry takes at least 32 bytes (the name's count and three u64 fields), so a
        // count that the rest of the file cannot hold is refused before reserve allocates for it.
        const std::size_t n = in.count(4 * sizeof(std::uint64_t));
        cache->sections_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            Section s;
            s.name = in.str();
            s.offset = in.u64();
            s.size = in.u64();
            s.checksum = in.u64();
            // Written as two checks so that offset plus size cannot overflow; an offset equal to
            // the file's size with size 0 passes as an empty section.
            if (s.offset > cache->size_ || s.size > cache->size_ - s.offset) return refuse(path + ": a section beyond the file");
            cache->sections_.push_back(std::move(s));
        }
    } catch (const CacheFormatError& e) {
        return refuse(path + ": " + e.what());
    }
    // section() binary-searches by name, so the table must be sorted before the cache is handed
    // out.
    std::sort(cache->sections_.begin(), cache->sections_.end(),
              [](const Section& a, const Section& b) { return a.name < b.name; });
    return cache;
}

std::optional<std::string_view> ModuleCache::section(std::string_view name) const {
    auto it = std::lower_bound(sections_.begin(), sections_.end(), name,
                               [](const Section& s, std::string_view n) { return s.name < n; });
    if (it == sections_.end() || it->name != name) return std::nullopt;
    const std::string_view bytes(data_ + it->offset, it->size);
    // The checksum is recomputed over the whole section on every lookup, so a damaged section is
    // reported as absent instead of being parsed.
    if (checksum(bytes) != it->checksum) return std::nullopt;
    return bytes;
}

void ModuleCache::write(ReferenceHost& host, const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& sections) {
    CacheOut head;
    head.str(kMagic);
    head.str(key(host));
    head.count(sections.size());
    // Offsets count from the file's start: the table's own size is known before it is written.
    std::size_t table = head.bytes().size();
    // Each entry is the name's u64 count, the name, then offset, size and checksum: four u64
    // fields plus the name's bytes. For sections "a" and "bc" after a 40-byte head, that gives 40
    // + 33 + 34 = 107, the offset of the first section's bytes.
    for (const auto& [name, bytes] : sections) table += sizeof(std::uint64_t) * 4 + name.size();
    std::size_t offset = table;
    for (const auto& [name, bytes] : sections) {
        head.str(name);
        head.u64(offset);
        head.u64(bytes.size());
        head.u64(checksum(bytes));
        offset += bytes.size();
    }
    std::string file = head.take();
    // The sections' bytes follow the table in the same order in which their offsets were assigned.
    for (const auto& [name, bytes] : sections) file += bytes;
    // Mode 0644 leaves the file readable by other users, so any process running the module can map
    // it.
    support::write_file_atomically(path, file, 0644);
}

}  // namespace ddc::runtime
