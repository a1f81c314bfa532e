/*
 * Reads a site file written in TOML into a Site: the record's store URL and the gateways, each
 * with a name, a HART-IP address, an optional concurrency and optional ranges of polling addresses
 * and unique ids. Reader carries the file's origin, so every error is thrown as a SiteError of the
 * form "origin:line: key: why". parse_site also rejects unknown keys, repeated gateway names and
 * repeated addresses, and rebases a relative sqlite path on the site file's folder.
 * Gateway::includes later uses the ranges to decide whether a device found behind a gateway
 * belongs to it; a range list left out means all.
 */
#include "fleet/site.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "support/atomic_file.h"

namespace ddc::fleet {

namespace {

// 4u << 20 is 4,194,304 bytes, the largest site file load_site reads.
constexpr std::size_t kMaxSiteBytes = 4u << 20;  // a site of thousands of gateways is far below this

class Reader {
public:
    explicit Reader(std::string origin) : origin_(std::move(origin)) {}

    // The line number is added only when the region has one (line > 0), and an empty key leaves
    // out the key part. Example: "site.toml:12: gateway.name: 'a b' may hold …".
    [[noreturn]] void fail(const toml::source_region& where, const std::string& key, const std::string& why) const {
        std::string at = origin_;
        if (where.begin.line > 0) at += ":" + std::to_string(where.begin.line);
        throw SiteError(at + ": " + (key.empty() ? "" : key + ": ") + why);
    }

    // The keys of `table` must all be among `known`.
    void only(const toml::table& table, const std::string& prefix, std::initializer_list<std::string_view> known) const {
        // The first key not in `known` aborts, and the message lists the allowed keys. `prefix`
        // gives the dotted path, such as "gateway.".
        for (auto it = table.begin(); it != table.end(); ++it) {
            const std::string key(it->first.str());
            if (std::find(known.begin(), known.end(), key) != known.end()) continue;
            std::string list;
            for (std::string_view k : known) list += (list.empty() ? "" : ", ") + std::string(k);
            fail(it->first.source(), prefix + key, "unknown key (known here: " + list + ")");
        }
    }

    // A key that is absent gives an empty text, or fails when required; it then fails at the
    // owning table's position, since it has none of its own. A present key must be a non-empty
    // string, so an empty result always means absent.
    std::string text(const toml::table& table, const std::string& prefix, std::string_view key, bool required,
                     const toml::source_region& owner) const {
        const toml::node* node = table.get(key);
        const std::string name = prefix + std::string(key);
        if (node == nullptr) {
            if (required) fail(owner, name, "missing");
            return {};
        }
        const auto* s = node->as_string();
        if (s == nullptr) fail(node->source(), name, "must be a text in quotes");
        if (s->get().empty()) fail(node->source(), name, "must not be empty");
        return s->get();
    }

    // "A-B" or "A" as numbers in `base`; a TOML integer for a single polling address.
    std::vector<Range> ranges(const toml::table& table, const std::string& prefix, std::string_view key, int base,
                              uint64_t max) const {
        // An absent key gives an empty list, which `in` reads as every value. An explicit empty
        // list is rejected, so "none" cannot be written.
        std::vector<Range> out;
        const toml::node* node = table.get(key);
        if (node == nullptr) return out;
        const std::string name = prefix + std::string(key);
        const toml::array* list = node->as_array();
        if (list == nullptr) fail(node->source(), name, "must be a list, e.g. [\"1-15\"]");
        if (list->empty()) fail(node->source(), name, "must not be an empty list (leave it out for all)");
        for (const toml::node& item : *list) {
            // Items without a source line of their own are reported at the list's position.
            const toml::source_region& where = item.source().begin.line > 0 ? item.source() : node->source();
            // A bare integer is accepted only in base 10 (polling addresses). In base 16 it falls
            // through to the string check and fails.
            if (const auto* n = item.as_integer(); n != nullptr && base == 10) {
                if (n->get() < 0 || static_cast<uint64_t>(n->get()) > max)
                    fail(where, name, std::to_string(n->get()) + " is out of range (0 to " + std::to_string(max) + ")");
                out.push_back({static_cast<uint64_t>(n->get()), static_cast<uint64_t>(n->get())});
                continue;
            }
            const auto* s = item.as_string();
            if (s == nullptr) fail(where, name, base == 10 ? "entries are numbers or texts like \"1-15\"" : "entries are texts like \"a2fe000000-a2fe0000ff\"");
            const std::string& t = s->get();
            const auto dash = t.find('-');
            auto number = [&](std::string_view digits) -> uint64_t {
                // Hex entries must have exactly ten digits. Decimal entries are capped at 12
                // digits, which keeps stoull within range before the `max` check.
                const std::size_t width = base == 16 ? 10 : 0;
                bool ok = !digits.empty() && (width == 0 || digits.size() == width) && digits.size() <= 12;
                for (char c : digits) ok = ok && (base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)));
                if (!ok)
                    fail(where, name, "'" + t + "' is not " + (base == 16 ? "ten hex digits or a range of them" : "a number or a range like 1-15"));
                const uint64_t v = std::stoull(std::string(digits), nullptr, base);
                if (v > max) fail(where, name, "'" + t + "' is out of range (0 to " + std::to_string(max) + ")");
                return v;
            };
            Range r;
            // Without a dash, substr(0, npos) takes the whole text as a one-value range: "7" gives
            // {7, 7} and "1-15" gives {1, 15}. "5-" and "-5" fail on their empty part, and "3-1"
            // runs backwards.
            r.first = number(std::string_view(t).substr(0, dash));
            r.last = dash == std::string::npos ? r.first : number(std::string_view(t).substr(dash + 1));
            if (r.last < r.first) fail(where, name, "'" + t + "' runs backwards");
            out.push_back(r);
        }
        return out;
    }

private:
    std::string origin_;
};

// An empty range list holds every value.
bool in(const std::vector<Range>& ranges, uint64_t v) {
    return ranges.empty() || std::any_of(ranges.begin(), ranges.end(), [v](const Range& r) { return r.holds(v); });
}

}  // namespace

// Accepts exactly ten hex digits in either case and gives their value, at most 0xFFFFFFFFFF. Any
// other text gives nullopt.
std::optional<uint64_t> parse_unique_id(std::string_view text) {
    if (text.size() != 10) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return v;
}

// The polling address must lie in the address ranges. When unique-id ranges are given, the id must
// also parse and lie in them. With none given, any id passes, even one that does not parse.
bool Gateway::includes(int poll_address, std::string_view unique_id) const {
    const auto id = parse_unique_id(unique_id);
    return in(poll_addresses, static_cast<uint64_t>(poll_address)) && (unique_ids.empty() || (id && in(unique_ids, *id)));
}

// A linear search by exact name; parse_site keeps names unique.
const Gateway* Site::find(std::string_view name) const {
    for (const Gateway& g : gateways)
        if (g.name == name) return &g;
    return nullptr;
}

Site parse_site(std::string_view text, const std::string& origin) {
    Reader r(origin);
    toml::table doc;
    try {
        // Syntax errors from toml++ are reported at their position in the same format, without a
        // key.
        doc = toml::parse(text, origin);
    } catch (const toml::parse_error& e) {
        r.fail(e.source(), "", std::string(e.description()));
    }
    r.only(doc, "", {"store", "gateway"});
    Site site;
    site.file = origin;

    const toml::node* store = doc.get("store");
    if (store == nullptr) r.fail({}, "store", "missing: a [store] table with url = \"sqlite:FILE\" or a postgresql:// address");
    const toml::table* st = store->as_table();
    if (st == nullptr) r.fail(store->source(), "store", "must be a table ([store])");
    r.only(*st, "store.", {"url"});
    site.store_url = r.text(*st, "store.", "url", true, st->source());
    const std::string& url = site.store_url;
    const bool postgres = url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
    if (!postgres) {
        std::string path = url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
        if (path.empty()) r.fail(st->get("url")->source(), "store.url", "sqlite: needs a file");
        // Any other scheme is rejected.
        if (url.find("://") != std::string::npos)
            r.fail(st->get("url")->source(), "store.url", "'" + url + "' is neither sqlite:FILE nor postgresql://");
        // Example: with origin "/srv/site/site.toml", "sqlite:data/x.db" becomes
        // "sqlite:/srv/site/data/x.db".
        std::filesystem::path p(path);
        if (p.is_relative()) p = std::filesystem::path(origin).parent_path() / p;
        site.store_url = "sqlite:" + p.lexically_normal().string();
    }

    const toml::node* gws = doc.get("gateway");
    if (gws == nullptr) r.fail({}, "gateway", "missing: at least one [[gateway]] with name and address");
    const toml::array* list = gws->as_array();
    // Requiring an array of tables makes the dereference of as_table below valid for every entry.
    if (list == nullptr || !list->is_array_of_tables()) r.fail(gws->source(), "gateway", "must be tables ([[gateway]])");
    std::set<std::string> names, addresses;
    for (const toml::node& node : *list) {
        const toml::table& t = *node.as_table();
        Gateway g;
        g.line = static_cast<int>(t.source().begin.line);
        r.only(t, "gateway.", {"name", "address", "concurrency", "addresses", "unique_ids"});
        g.name = r.text(t, "gateway.", "name", true, t.source());
        // Names may hold letters, digits, '-', '_' and '.' only.
        for (char c : g.name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
                r.fail(t.get("name")->source(), "gateway.name", "'" + g.name + "' may hold letters, digits, '-', '_' and '.' only");
        if (!names.insert(g.name).second) r.fail(t.get("name")->source(), "gateway.name", "'" + g.name + "' is named twice");
        g.address = r.text(t, "gateway.", "address", true, t.source());
        if (g.address.rfind("hartip://", 0) != 0 && g.address.rfind("hartip+udp://", 0) != 0)
            r.fail(t.get("address")->source(), "gateway.address", "'" + g.address + "' is not hartip://HOST[:PORT]");
        if (g.address.find('?') != std::string::npos)
            r.fail(t.get("address")->source(), "gateway.address", "'" + g.address + "' takes no options (the fleet addresses each device itself)");
        if (!addresses.insert(g.address).second)
            r.fail(t.get("address")->source(), "gateway.address", "'" + g.address + "' is the address of another gateway too");
        // Concurrency is optional and must be a whole number from 1 to kMaxConcurrency.
        if (const toml::node* c = t.get("concurrency")) {
            const auto* n = c->as_integer();
            if (n == nullptr) r.fail(c->source(), "gateway.concurrency", "must be a whole number");
            if (n->get() < 1 || n->get() > kMaxConcurrency)
                r.fail(c->source(), "gateway.concurrency", std::to_string(n->get()) + " is out of range (1 to " + std::to_string(kMaxConcurrency) + ")");
            g.concurrency = static_cast<int>(n->get());
        }
        // Polling addresses run from 0 to 63 in decimal; unique ids are ten-digit hex up to
        // 0xFFFFFFFFFF.
        g.poll_addresses = r.ranges(t, "gateway.", "addresses", 10, 63);
        g.unique_ids = r.ranges(t, "gateway.", "unique_ids", 16, 0xFFFFFFFFFFull);
        site.gateways.push_back(std::move(g));
    }
    return site;
}

// Any error from reading the file becomes a SiteError prefixed "site file: ". Parse errors carry
// the path as their origin.
Site load_site(const std::filesystem::path& path) {
    std::string text;
    try {
        text = support::read_regular_file(path, kMaxSiteBytes);
    } catch (const std::exception& e) {
        throw SiteError(std::string("site file: ") + e.what());
    }
    return parse_site(text, path.string());
}

}  // namespace ddc::fleet
