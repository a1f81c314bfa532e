// The access-code setting in force, read once: the file beside the module file (a build folder, or
// a user's own copy of the module loaded with --module), else the one in the system's settings
// folder (an installed module).
#include "catalogue_base/access_codes.h"

#include <filesystem>
#include <system_error>

#include "catalogue_base/module_file.h"

// Set by the build from the install prefix (/etc for /usr).
#ifndef DDC_SETTINGS_DIR
#define DDC_SETTINGS_DIR "/etc/ddc"
#endif

namespace ddc::module {

namespace {

std::string settings_path() {
    const std::string path = module_file_path();
    if (path.empty()) return {};
    auto slash = path.find_last_of('/');
    const std::string beside =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kAccessCodesFileName;
    const std::string system = std::string(DDC_SETTINGS_DIR) + "/" + kAccessCodesFileName;
    // Anything at the first place (even a broken file) is the setting: a file that cannot be read
    // must not silently give way to another, nor may a link to nothing.
    std::error_code ec;
    if (std::filesystem::symlink_status(beside, ec).type() != std::filesystem::file_type::not_found) return beside;
    if (std::filesystem::symlink_status(system, ec).type() != std::filesystem::file_type::not_found) return system;
    return beside;
}

}  // namespace

const AccessCodeSetting& access_code_setting() {
    static const AccessCodeSetting setting = load_access_codes(settings_path());
    return setting;
}

std::optional<std::int32_t> access_code(AccessCode which) {
    const auto& codes = access_code_setting().codes;
    if (!codes) return std::nullopt;
    switch (which) {
        case AccessCode::FirstUnlock: return codes->first_unlock;
        case AccessCode::SecondUnlock: return codes->second_unlock;
        case AccessCode::Third: return codes->third;
    }
    return std::nullopt;
}

bool is_access_code(double value, AccessCode which) {
    const auto code = access_code(which);
    return code && value == static_cast<double>(*code);
}

const std::string& access_codes_problem() { return access_code_setting().problem; }

const std::string& access_codes_file() { return access_code_setting().file; }

}  // namespace ddc::module
