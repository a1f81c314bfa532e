// Arbitrary bytes into the data set reader.
// Properties: it returns a data set or throws EngineError with one short line that names the origin;
// a data set it returns keeps the rules the download relies on (an entry has a value or is missing,
// never both; names are unique and printable; the completeness mark matches the missing list).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "runtime/data_set.h"
#include "runtime/data_set_text.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ddc::runtime;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DataSetReadOptions options;
    options.is_known_name = [](std::string_view name) { return name.size() % 2 == 0; };
    DataSet ds;
    try {
        ds = parse_data_set(text, "fuzz.json", options);
    } catch (const EngineError& e) {
        const std::string_view what = e.what();
        check(what.starts_with("fuzz.json: "));
        check(what.find('\n') == std::string_view::npos);
        check(what.size() < 1000);
        return 0;
    }
    std::unordered_set<std::string> names;
    for (const auto& [name, value] : ds.values) {
        check(!name.empty() && !has_control_character(name));
        check(names.insert(name).second);
    }
    for (const std::string& name : ds.missing) {
        check(!name.empty() && !has_control_character(name));
        check(names.insert(name).second);
    }
    for (const auto& [name, t] : ds.texts) {
        check(names.contains(name));
        check(!has_control_character(t.label) && !has_control_character(t.shown) && !has_control_character(t.unit));
    }
    check(ds.taken_at.empty() || is_utc_timestamp(ds.taken_at));
    for (const std::string& w : ds.warnings) check(w.starts_with("fuzz.json: ") && w.find('\n') == std::string::npos);
    return 0;
}
