/*
 * Loads data set files for a command with the host's registered variables as the known names, and
 * writes their entries back into the host.
 */
#include "tools/data_files.h"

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
    } catch (const runtime::SessionError& e) {
        throw ToolError(command + ": " + e.what());
    }
    for (const std::string& w : data.warnings) print_error(command + ": warning: " + w);
    return data;
}

void apply_data_set(runtime::ReferenceHost& host, const runtime::DataSet& data) {
    // Context entries are set before the values, so a name present in both ends up holding the
    // value from data.values.
    for (const runtime::NamedValues* list : {&data.context, &data.values})
        for (const auto& [name, value] : *list)
            if (host.is_registered(name, host::ItemKind::Variable)) host.set_value(name, value);
}

}  // namespace ddc::tool
