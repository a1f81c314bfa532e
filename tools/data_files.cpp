#include "tools/data_files.h"

#include <algorithm>
#include <cmath>

#include "runtime/reference_host.h"
#include "tools/cli.h"
#include "tools/colour.h"

namespace ddc::tool {

runtime::DataSet load_for(runtime::ReferenceHost& host, const std::string& file, const std::string& command) {
    runtime::DataSetReadOptions options;
    options.is_known_name = [&host](std::string_view name) {
        return host.is_registered(std::string(name), host::ItemKind::Variable);
    };
    runtime::DataSet data;
    try {
        data = runtime::load_data_set(file, options);
    } catch (const runtime::EngineError& e) {
        throw ToolError(command + ": " + e.what());
    }
    for (const std::string& w : data.warnings) print_error(command + ": warning: " + w);
    return data;
}

void apply_data_set(runtime::ReferenceHost& host, const runtime::DataSet& data) {
    for (const runtime::NamedValues* list : {&data.context, &data.values})
        for (const auto& [name, value] : *list)
            if (host.is_registered(name, host::ItemKind::Variable)) host.set_value(name, value);
}

bool same_value(const host::Variant& a, const host::Variant& b) {
    if (!a.is_numeric() || !b.is_numeric()) return a == b;
    const double x = a.as_double(), y = b.as_double();
    if (x == y) return true;
    if (a.vt() != host::VarEnum::R4 && b.vt() != host::VarEnum::R4) return false;
    constexpr double kFloatTolerance = 4e-7;  // a few units in the last place of a float
    return std::fabs(x - y) <= kFloatTolerance * std::max(std::fabs(x), std::fabs(y));
}

}  // namespace ddc::tool
