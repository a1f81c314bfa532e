#include "tools/module_version.h"

#include <string_view>

#include "host/module_api.h"
#include "host/module_records.h"

namespace ddc::tool {

Json record_lines_json(const runtime::ModuleLibrary* library, const char* type, int id) {
    if (library == nullptr) return nullptr;
    auto fn = reinterpret_cast<DdcModuleRecordFn>(library->symbol(kDdcModuleRecordSymbol));
    if (fn == nullptr) return nullptr;
    const void* data = nullptr;
    std::size_t size = 0;
    if (fn(type, id, &data, &size) != host::kOk || data == nullptr) return nullptr;
    std::string_view text(static_cast<const char*>(data), size);
    Json out = Json::object();
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        out[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return out;
}

}  // namespace ddc::tool
