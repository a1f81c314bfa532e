// The access-code setting in force: the file beside the module file, read once.
#include "module/access_codes.h"

#include "module/identity.h"

namespace ddc::module {

namespace {

// Joins the module file's directory, up to and including its last '/', with the settings file
// name; an empty module path gives an empty path, and a path without '/' gives the bare file name.
std::string settings_path() {
    const std::string path = identity::module_file_path();
    if (path.empty()) return {};
    auto slash = path.find_last_of('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kAccessCodesFileName;
}

}  // namespace

// The function-local static loads the setting on the first call only; later calls return that same
// object.
const AccessCodeSetting& access_code_setting() {
    static const AccessCodeSetting setting = load_access_codes(settings_path());
    return setting;
}

// Yields nothing when the setting holds no usable codes, so is_access_code then answers false for
// every value.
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
