// Arbitrary bytes into the data set reader.
// Properties: it returns a data set or throws SessionError with one short line that names the origin;
// a data set it returns keeps the rules the download relies on (an entry has a value or is missing,
// never both; names are unique and printable; the completeness mark matches the missing list).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "runtime/data_set.h"
#include "runtime/data_set_text.h"
#include "fuzz/fuzz_targets.h"

namespace ddc::fuzz {

int data_set_fuzz(const std::uint8_t* data, std::size_t size) {
    using namespace ddc::runtime;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DataSetReadOptions options;
    options.is_known_name = [](std::string_view name) { return name.size() % 2 == 0; };
    DataSet ds;
    try {
        ds = parse_data_set(text, "fuzz.json", options);
    } catch (const SessionError& e) {
        const std::string_view what = e.what();
        require(what.starts_with("fuzz.json: "), "what.starts_with(\"fuzz.json: \")");
        require(what.find('\n') == std::string_view::npos, "what.find('\\n') == std::string_view::npos");
        require(what.size() < 1000, "what.size() < 1000");
        return 0;
    }
    std::unordered_set<std::string> names;
    for (const auto& [name, value] : ds.values) {
        require(!name.empty() && !has_control_character(name), "!name.empty() && !has_control_character(name)");
        require(names.insert(name).second, "names.insert(name).second");
    }
    for (const std::string& name : ds.missing) {
        require(!name.empty() && !has_control_character(name), "!name.empty() && !has_control_character(name)");
        require(names.insert(name).second, "names.insert(name).second");
    }
    for (const auto& [name, t] : ds.texts) {
        require(names.contains(name), "names.contains(name)");
        require(!has_control_character(t.label) && !has_control_character(t.shown) && !has_control_character(t.unit), "!has_control_character(t.label) && !has_control_character(t.shown) && !has_control_character(t.unit)");
    }
    require(ds.taken_at.empty() || is_utc_timestamp(ds.taken_at), "ds.taken_at.empty() || is_utc_timestamp(ds.taken_at)");
    for (const std::string& w : ds.warnings) require(w.starts_with("fuzz.json: ") && w.find('\n') == std::string::npos, "w.starts_with(\"fuzz.json: \") && w.find('\\n') == std::string::npos");
    return 0;
}

}  // namespace ddc::fuzz
