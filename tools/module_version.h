// The module's constant records as a host reads them without creating any of its objects.
#pragma once

#include <string>

#include "runtime/module_library.h"
#include "tools/host_session.h"

namespace ddc::tool {

// "Key=Value" lines of one text record as an ordered JSON object of strings; values keep their
// blanks. Null when the module has no such record (or exports no records at all).
Json record_lines_json(const runtime::ModuleLibrary* library, const char* type, int id);
// The version block.
inline Json module_version_json(const runtime::ModuleLibrary* library) {
    return record_lines_json(library, "VERSION", 1);
}

}  // namespace ddc::tool
