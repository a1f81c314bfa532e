/*
 * Registers the module's classes as one .ini file per class in a caller-given directory. Each file
 * is named after the class GUID without braces and gives its ProgID, type library, module path and
 * identity. Every file is written to a temporary file and then renamed. Unregistering removes the
 * same files, and exceptions are turned into kErrFail.
 */
#include "module/registration.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "catalogue_base/module_file.h"
#include "module/identity.h"

namespace ddc::module {

namespace fs = std::filesystem;
using namespace ddc::host;

namespace {

struct ClassRecord {
    // This holds a reference to the GUID constant, not a copy of it.
    const Guid& clsid;
    std::string_view name;
};

constexpr ClassRecord kClasses[] = {
    {kClsidKernelInformation, "KernelInformation"},
    {kClsidDDDataModel, "DDDataModel"},
};

fs::path class_file(const fs::path& dir, const Guid& clsid) {
    std::string id = identity::guid_string(clsid);
    // The substring drops the braces, so "{X}" becomes "X.ini".
    return dir / (id.substr(1, id.size() - 2) + ".ini");
}

std::string class_text(const ClassRecord& c, const std::string& module_path) {
    std::string t = "# In-process class of a device description module\n";
    auto line = [&](std::string_view key, std::string_view value) {
        t.append(key).append("=").append(value).append("\n");
    };
    line("CLSID", identity::guid_string(c.clsid));
    line("ProgID", std::string(identity::kLibraryName) + "." + std::string(c.name));
    line("TypeLib", identity::guid_string(kLibidModule));
    line("TypeLibVersion", "1.0");
    line("ThreadingModel", "Apartment");
    line("Module", module_path);
    line("Manufacturer", identity::kManufacturer);
    line("Device", identity::kDeviceName);
    line("Version", identity::kFixedFileVersion);
    return t;
}

// Writes beside the target and renames, so a reader never sees half a file.
bool write_file(const fs::path& target, const std::string& text) {
    fs::path temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (!ec) return true;
    fs::remove(temp, ec);
    return false;
}

}  // namespace

std::int32_t register_server(const char* registry_dir) {
    if (registry_dir == nullptr) return kErrPointer;
    try {
        fs::path dir(registry_dir);
        std::error_code ec;
        fs::create_directories(dir, ec);
        // Fails when creating the directory errored or the path is not a directory.
        if (ec || !fs::is_directory(dir, ec)) return kErrFail;
        const std::string module_path = module_file_path();
        for (const ClassRecord& c : kClasses)
            if (!write_file(class_file(dir, c.clsid), class_text(c, module_path))) return kErrFail;
        return kOk;
    } catch (...) {  // nothing may cross the C entry point
        return kErrFail;
    }
}

std::int32_t unregister_server(const char* registry_dir) {
    if (registry_dir == nullptr) return kErrPointer;
    try {
        fs::path dir(registry_dir);
        // Every class is tried even after a failure, and the status becomes kErrFail if any
        // removal errored.
        std::int32_t status = kOk;
        for (const ClassRecord& c : kClasses) {
            std::error_code ec;
            fs::remove(class_file(dir, c.clsid), ec);  // an absent file is no error
            if (ec) status = kErrFail;
        }
        return status;
    } catch (...) {
        return kErrFail;
    }
}

}  // namespace ddc::module
