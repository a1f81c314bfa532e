/*
 * Fetches one text record through the module's exported record function and parses its key-value
 * lines into a JSON object, giving null when the library, the exported function or the record is
 * missing.
 */
#include "tools/module_version.h"

#include <string_view>

#include "host/module_api.h"
#include "host/module_records.h"
#include "tools/key_value_text.h"

namespace ddc::tool {

Json record_lines_json(const runtime::ModuleLibrary* library, const char* type, int id) {
    if (library == nullptr) return nullptr;
    auto fn = reinterpret_cast<DdcModuleRecordFn>(library->symbol(kDdcModuleRecordSymbol));
    if (fn == nullptr) return nullptr;
    const void* data = nullptr;
    std::size_t size = 0;
    // A status other than kOk and a null data pointer both count as no record, so callers see the
    // same null either way.
    if (fn(type, id, &data, &size) != host::kOk || data == nullptr) return nullptr;
    Json out = Json::object();
    for (auto& [key, value] : parse_key_values(std::string_view(static_cast<const char*>(data), size)))
        out[key] = std::move(value);
    return out;
}

}  // namespace ddc::tool
