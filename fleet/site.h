// The site file: where the record is kept and the gateways the probes sit behind (TOML).
//
//   [store]
//   url = "sqlite:site.db"            # or "postgresql://user@host/db"; a relative SQLite path is
//                                     # taken from the site file's folder
//   [[gateway]]
//   name = "north"                    # unique in the site
//   address = "hartip://127.0.0.1:5094"
//   concurrency = 2                   # devices worked on at once behind it (what the gateway allows)
//   addresses = ["1-15"]              # optional: only sub-devices at these polling addresses
//   unique_ids = ["a2fe000000-a2fe0000ff"]  # optional: only these long addresses
//
// Every mistake is a SiteError naming the file, the line and the key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ddc::fleet {

class SiteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An inclusive range of numbers (polling addresses, or long addresses as 40-bit numbers).
struct Range {
    uint64_t first = 0, last = 0;
    bool holds(uint64_t v) const { return v >= first && v <= last; }
    friend bool operator==(const Range&, const Range&) = default;
};

struct Gateway {
    std::string name;
    std::string address;                 // hartip://HOST[:PORT]
    int concurrency = 1;
    std::vector<Range> poll_addresses;   // empty: every polling address
    std::vector<Range> unique_ids;       // empty: every long address
    int line = 0;                        // where it is declared, for messages

    // Whether a sub-device at `poll_address` with long address `unique_id` (ten hex digits) is
    // this site's to work on.
    bool includes(int poll_address, std::string_view unique_id) const;
};

struct Site {
    std::string file;        // as named, for messages
    std::string store_url;   // relative SQLite paths resolved against the file's folder
    std::vector<Gateway> gateways;

    const Gateway* find(std::string_view name) const;
};

inline constexpr int kMaxConcurrency = 64;

// Parses the site file's text; `origin` names it in messages and its folder resolves relative
// SQLite paths.
Site parse_site(std::string_view text, const std::string& origin);
Site load_site(const std::filesystem::path& path);

// A long address as a number, nullopt unless ten hex digits.
std::optional<uint64_t> parse_unique_id(std::string_view text);

}  // namespace ddc::fleet
