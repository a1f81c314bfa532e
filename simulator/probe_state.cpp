/*
 * Writes a probe's state as an indented JSON document and reads such a document back into a
 * LoadedState, checking every member. write_probe_state lays a snapshot out under fixed groups.
 * read_probe_state checks depth, syntax, format and version first. It then starts from the
 * snapshot of a fresh probe built with the file's identity and overwrites only the members
 * present, so anything omitted keeps its fresh value. Each refusal is thrown as a StateError
 * carrying the origin and the JSON path of the offending member, built by Checker. Fault texts are
 * checked by applying them to a scratch probe.
 */
#include "simulator/probe_state.h"

#include <cmath>
#include <cctype>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "support/json_depth.h"

namespace ddc::sim {
namespace {

using json = nlohmann::ordered_json;  // members in the order written, for people reading the file

// A document whose "format" member is not this text is refused before any other check.
constexpr std::string_view kFormat = "ddc-sim-probe";
constexpr std::size_t kMaxDepth = 16;  // the format nests three deep; refuse pathological input early
// Length limits that Checker::text applies to the tag, descriptor and message.
constexpr std::size_t kTagChars = 8, kDescriptorChars = 16, kMessageChars = 32;

// Parameter codes become two-digit member names, for example 7 becomes "07"; read_parameters
// accepts only names of exactly two digits.
std::string two_digits(uint8_t code) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(code));
    return buf;
}

// Writes the date as YYYY-MM-DD, so day 1, month 6, year 2020 gives "2020-06-01", the form
// read_probe_state parses back.
std::string date_text(const hart::Date& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, static_cast<unsigned>(d.month),
                  static_cast<unsigned>(d.day));
    return buf;
}

template <std::size_t N>
json array_of(const std::array<double, N>& a) {
    return json(std::vector<double>(a.begin(), a.end()));
}

// Line and column of a byte offset, for syntax errors.
std::string line_column(std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') ++line, column = 1;
        else ++column;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Walks the document with the path of each member at hand for error messages.
class Checker {
public:
    // origin_ holds a reference, so the Checker must not outlive the string it was given;
    // read_probe_state keeps both for the length of the call.
    explicit Checker(const std::string& origin) : origin_(origin) {}

    // An empty path is reported as "/", the document itself.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw StateError(origin_ + ": at " + (where.empty() ? "/" : where) + ": " + what);
    }

    // Checks only that no unknown member is present; no member is required. It returns the same
    // value so callers can read members from the result directly.
    const json& object(const json& j, const std::string& where,
                       std::initializer_list<std::string_view> allowed) const {
        if (!j.is_object()) fail(where, "expected an object");
        for (const auto& [key, value] : j.items()) {
            bool known = false;
            for (auto a : allowed) known = known || key == a;
            if (!known) fail(where + "/" + key, "unknown member");
        }
        return j;
    }

    // Accepts integers as well as floats. The bounds are inclusive, and non-finite values are
    // refused too.
    double number(const json& j, const std::string& where, double lo, double hi) const {
        if (!j.is_number()) fail(where, "expected a number");
        const double v = j.get<double>();
        if (!std::isfinite(v) || v < lo || v > hi)
            fail(where, "value " + j.dump() + " is outside " + json(lo).dump() + " to " + json(hi).dump());
        return v;
    }

    // Whole numbers of the format are never negative.
    template <typename T>
    T integer(const json& j, const std::string& where, uint64_t lo, uint64_t hi) const {
        // A number written with a fraction or exponent, such as 1.0, is not a whole number here. A
        // negative integer passes this test but fails the unsigned test below, so -1 against 0 to
        // 15 reports "value -1 is outside 0 to 15".
        if (!j.is_number_integer()) fail(where, "expected a whole number");
        if (!j.is_number_unsigned() || j.get<uint64_t>() < lo || j.get<uint64_t>() > hi)
            fail(where, "value " + j.dump() + " is outside " + std::to_string(lo) + " to " + std::to_string(hi));
        // Every call in this file passes an upper bound that fits T, so the cast keeps the value.
        return static_cast<T>(j.get<uint64_t>());
    }

    bool boolean(const json& j, const std::string& where) const {
        if (!j.is_boolean()) fail(where, "expected true or false");
        return j.get<bool>();
    }

    // Because only printable ASCII is accepted, the byte count checked first equals the character
    // count.
    std::string text(const json& j, const std::string& where, std::size_t max_chars) const {
        if (!j.is_string()) fail(where, "expected a string");
        auto s = j.get<std::string>();
        if (s.size() > max_chars) fail(where, "longer than " + std::to_string(max_chars) + " characters");
        for (unsigned char c : s)
            if (c < 0x20 || c > 0x7E) fail(where, "only printable ASCII characters can be stored in the probe");
        return s;
    }

    template <std::size_t N>
    void numbers(const json& j, const std::string& where, std::array<double, N>& out, double lo, double hi) const {
        // The array must have exactly N entries, and each one is checked with its own path, such
        // as "/elements/trim/3".
        if (!j.is_array() || j.size() != N) fail(where, "expected an array of " + std::to_string(N) + " numbers");
        for (std::size_t i = 0; i < N; ++i) out[i] = number(j[i], where + "/" + std::to_string(i), lo, hi);
    }

private:
    const std::string& origin_;
};

// Codes missing from the object keep the fresh probe's values, which matters for the limit check
// at the end.
void read_parameters(const Checker& c, const json& j, ProbeSnapshot& s) {
    if (!j.is_object()) c.fail("/parameters", "expected an object");
    for (const auto& [key, value] : j.items()) {
        const std::string where = "/parameters/" + key;
        const bool digits = key.size() == 2 && std::isdigit(static_cast<unsigned char>(key[0])) &&
                            std::isdigit(static_cast<unsigned char>(key[1]));
        // std::stoi cannot fail here because both characters were checked to be digits.
        const ParamDef* def = digits ? find_parameter(static_cast<uint8_t>(std::stoi(key))) : nullptr;
        if (!def || !kept_as_written(*def)) c.fail(where, "not a parameter code the probe keeps as written");
        if (!value.is_number()) c.fail(where, "expected a number");
        const double v = value.get<double>();
        // Parameters not carried as floats on the wire need whole values, so 2.5 is refused for
        // them.
        if (def->wire != WireType::Float && v != std::floor(v)) c.fail(where, "expected a whole number");
        if (value_refusal(*def, v)) c.fail(where, "the probe does not accept " + value.dump() + " for " +
                                                      std::string(def->name));
        s.stored[def->code] = v;
    }
    // This runs after all members are read, so member order does not matter, and it also compares
    // against fresh values for codes the file leaves out. The lower limit must sit at least 0.1
    // below the upper one: 50 against 50.05 is refused.
    if (s.stored[code::kLowerSensorLimit] > s.stored[code::kUpperSensorLimit] - 0.1)
        c.fail("/parameters/28", "the lower sensor limit must stay below the upper one");
}

}  // namespace

// Only parameters kept as written are saved. Faults are saved as their readable texts; custody has
// its own member and is not among them.
std::string write_probe_state(const ProbeSimulator& probe, double saved_at) {
    const ProbeSnapshot s = probe.snapshot();
    json params = json::object();
    for (const auto& def : parameter_table())
        if (kept_as_written(def)) params[two_digits(def.code)] = s.stored[def.code];
    json doc = {
        {"format", std::string(kFormat)},
        {"version", kStateVersion},
        {"saved_at", saved_at},
        {"identity", {{"seed", s.seed}, {"device_id", s.device_id}}},
        {"access", probe.unlocked() ? "unlocked" : "locked"},
        {"write_protect", s.write_protect},
        {"custody", s.custody},
        {"status", {{"config_changed", s.config_changed}, {"cold_start", s.cold_start}}},
        {"errors", {{"present", s.actual_error}, {"previous", s.last_error}}},
        {"universal",
         {{"tag", s.tag}, {"descriptor", s.descriptor}, {"message", s.message}, {"date", date_text(s.date)},
          {"final_assembly", s.final_assembly}, {"polling_address", s.polling_address}}},
        {"parameters", params},
        {"elements",
         {{"zero_adjust", array_of(s.zero_adjust)}, {"resistance_adjust", array_of(s.resistance_adjust)},
          {"trim", array_of(s.trim)}, {"volume", array_of(s.volume)}, {"position", array_of(s.free_position)},
          {"reference_position", s.reference_position}}},
        {"tank", {{"time", s.tank_time}, {"level_base", s.tank_level_base}}},
        {"faults", s.faults.describe()},
    };
    // Only a locking value is stored; the unlock code never reaches the file.
    if (!probe.unlocked()) doc["locking_code"] = s.protect_code;
    // Indented by two spaces and ended with a newline.
    return doc.dump(2) + "\n";
}

LoadedState read_probe_state(std::string_view text, const ProbeSettings& fresh, const std::string& origin) {
    const Checker c(origin);
    // The depth is measured on the raw text, so deeply nested input never reaches the parser.
    if (support::json_depth(text) > kMaxDepth) c.fail("", "nested deeper than a state file ever is");
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        // The parser's byte position is turned into a line and column, stepping back one byte
        // unless the position is zero.
        throw StateError(origin + ": " + line_column(text, e.byte == 0 ? 0 : e.byte - 1) +
                         ": not valid JSON (" + e.what() + ")");
    } catch (const json::exception& e) {  // e.g. a number too large for any type
        throw StateError(origin + ": not a usable JSON document (" + e.what() + ")");
    }
    // Format and version are checked before the list of known members, so an unrelated JSON file
    // gets this message rather than a run of unknown-member errors.
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != std::string(kFormat))
        c.fail("/format", "not a simulated probe state file (expected \"format\": \"" + std::string(kFormat) + "\")");
    if (!doc.contains("version")) c.fail("/version", "missing");
    // Only the exact version this build writes is read; any other whole number from 0 to 2^30 gets
    // the unsupported-version message.
    const auto version = c.integer<uint32_t>(doc["version"], "/version", 0, 1u << 30);
    if (version != static_cast<uint32_t>(kStateVersion))
        c.fail("/version", "version " + std::to_string(version) + " is not supported (this build reads version " +
                               std::to_string(kStateVersion) + ")");
    c.object(doc, "", {"format", "version", "saved_at", "identity", "access", "locking_code", "write_protect",
                       "custody", "status", "errors", "universal", "parameters", "elements", "tank", "faults"});

    LoadedState out;
    // The seed and device id come from the file where given, otherwise from the fresh settings.
    ProbeSettings settings = fresh;
    if (doc.contains("identity")) {
        const auto& id = c.object(doc["identity"], "/identity", {"seed", "device_id"});
        if (id.contains("seed")) settings.seed = c.integer<uint64_t>(id["seed"], "/identity/seed", 0, std::numeric_limits<uint64_t>::max());
        if (id.contains("device_id"))
            settings.device_id = c.integer<uint32_t>(id["device_id"], "/identity/device_id", 0, 0xFFFFFF);
    }
    ProbeSnapshot& s = out.snapshot;
    // The baseline is a newly made probe with that identity; every member the file omits keeps
    // this probe's value.
    s = ProbeSimulator(settings).snapshot();

    if (doc.contains("saved_at")) out.saved_at = c.number(doc["saved_at"], "/saved_at", 0, 1e11);
    // "unlocked" stores the fresh unlock code. "locked" stores 0 or the given locking code (0 to
    // 999), and a code equal to the unlock code is refused: with 862 as the unlock code, a locking
    // code of 862 fails. Without "access", the fresh probe's protect code stays and a locking code
    // is refused.
    if (doc.contains("access")) {
        const auto& a = doc["access"];
        if (a == "unlocked") {
            if (doc.contains("locking_code")) c.fail("/locking_code", "an unlocked probe has no locking code");
            s.protect_code = fresh.unlock_code;
        } else if (a == "locked") {
            s.protect_code = 0;
            if (doc.contains("locking_code")) {
                s.protect_code = c.integer<uint16_t>(doc["locking_code"], "/locking_code", 0, 999);
                if (s.protect_code == fresh.unlock_code) c.fail("/locking_code", "this value unlocks the probe");
            }
        } else {
            c.fail("/access", "expected \"locked\" or \"unlocked\"");
        }
    } else if (doc.contains("locking_code")) {
        c.fail("/locking_code", "only a locked probe has a locking code");
    }
    if (doc.contains("write_protect")) s.write_protect = c.boolean(doc["write_protect"], "/write_protect");
    if (doc.contains("custody")) s.custody = c.boolean(doc["custody"], "/custody");
    if (doc.contains("status")) {
        const auto& st = c.object(doc["status"], "/status", {"config_changed", "cold_start"});
        if (st.contains("config_changed")) s.config_changed = c.boolean(st["config_changed"], "/status/config_changed");
        if (st.contains("cold_start")) s.cold_start = c.boolean(st["cold_start"], "/status/cold_start");
    }
    if (doc.contains("errors")) {
        const auto& e = c.object(doc["errors"], "/errors", {"present", "previous"});
        if (e.contains("present")) s.actual_error = c.integer<uint8_t>(e["present"], "/errors/present", 0, 255);
        if (e.contains("previous")) s.last_error = c.integer<uint8_t>(e["previous"], "/errors/previous", 0, 255);
    }
    if (doc.contains("universal")) {
        const auto& u = c.object(doc["universal"], "/universal",
                                 {"tag", "descriptor", "message", "date", "final_assembly", "polling_address"});
        if (u.contains("tag")) s.tag = c.text(u["tag"], "/universal/tag", kTagChars);
        if (u.contains("descriptor")) s.descriptor = c.text(u["descriptor"], "/universal/descriptor", kDescriptorChars);
        if (u.contains("message")) s.message = c.text(u["message"], "/universal/message", kMessageChars);
        if (u.contains("date")) {
            const auto d = c.text(u["date"], "/universal/date", 10);
            int year = 0;
            unsigned month = 0, day = 0;
            char tail = 0;
            // The trailing %c makes sscanf return 4 if anything follows the day, so only an exact
            // match counts. Days are checked only against 1 to 31, so 2021-02-31 passes.
            if (d.size() != 10 || std::sscanf(d.c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &tail) != 3 ||
                year < 1900 || year > 2155 || month < 1 || month > 12 || day < 1 || day > 31)
                c.fail("/universal/date", "expected a date YYYY-MM-DD between 1900 and 2155");
            s.date = {static_cast<uint8_t>(day), static_cast<uint8_t>(month), year};
        }
        if (u.contains("final_assembly"))
            s.final_assembly = c.integer<uint32_t>(u["final_assembly"], "/universal/final_assembly", 0, 0xFFFFFF);
        if (u.contains("polling_address"))
            s.polling_address = c.integer<uint8_t>(u["polling_address"], "/universal/polling_address", 0, 15);
    }
    if (doc.contains("parameters")) read_parameters(c, doc["parameters"], s);
    if (doc.contains("elements")) {
        const auto& e = c.object(doc["elements"], "/elements",
                                 {"zero_adjust", "resistance_adjust", "trim", "volume", "position", "reference_position"});
        if (e.contains("zero_adjust")) c.numbers(e["zero_adjust"], "/elements/zero_adjust", s.zero_adjust, -1000, 1000);
        if (e.contains("resistance_adjust"))
            c.numbers(e["resistance_adjust"], "/elements/resistance_adjust", s.resistance_adjust, -1000, 1000);
        if (e.contains("trim")) c.numbers(e["trim"], "/elements/trim", s.trim, -2000, 2000);
        // Volumes must lie between 1 and 100000, and element positions between 0 and 99.999.
        if (e.contains("volume")) c.numbers(e["volume"], "/elements/volume", s.volume, 1, 100000);
        if (e.contains("position")) c.numbers(e["position"], "/elements/position", s.free_position, 0, 99.999);
        if (e.contains("reference_position"))
            s.reference_position = c.number(e["reference_position"], "/elements/reference_position", 0, 99.999);
    }
    if (doc.contains("tank")) {
        const auto& t = c.object(doc["tank"], "/tank", {"time", "level_base"});
        if (t.contains("time")) s.tank_time = c.number(t["time"], "/tank/time", 0, 1e12);
        if (t.contains("level_base")) s.tank_level_base = c.number(t["level_base"], "/tank/level_base", -200, 200);
    }
    if (doc.contains("faults")) {
        const auto& f = doc["faults"];
        if (!f.is_array()) c.fail("/faults", "expected an array of fault texts");
        // Faults are restored as they were; error memory comes from "errors", not from re-raising them.
        ProbeSimulator scratch(settings);
        scratch.apply_fault({.kind = FaultRequest::Kind::Clear});
        for (std::size_t i = 0; i < f.size(); ++i) {
            const std::string where = "/faults/" + std::to_string(i);
            // Each entry is a fault text of at most 64 characters. Clear and Custody are refused
            // because neither is kept among the faults.
            const auto fault_list = c.text(f[i], where, 64);
            try {
                for (const auto& r : parse_probe_fault(fault_list)) {
                    if (r.kind == FaultRequest::Kind::Clear || r.kind == FaultRequest::Kind::Custody)
                        c.fail(where, "\"" + fault_list + "\" is not a lasting fault");
                    scratch.apply_fault(r);
                }
            } catch (const std::invalid_argument& e) {
                // Parse errors from a fault text are reported at that entry's path.
                c.fail(where, e.what());
            }
        }
        // Only the resulting faults are copied; the scratch probe's error memory is thrown away.
        s.faults = scratch.faults();
    }
    // saved_at keeps its default when the file has none.
    return out;
}

}  // namespace ddc::sim
