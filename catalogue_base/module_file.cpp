/*
 * Finds the absolute path of the file holding this code, by asking dladdr about one of its own
 * functions.
 */
#include "catalogue_base/module_file.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace ddc::module {

std::string module_file_path() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&module_file_path), &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(info.dli_fname, ec);
    // If absolute() fails, the raw loader name is returned unnormalised.
    return ec ? std::string(info.dli_fname) : path.lexically_normal().string();
}

}  // namespace ddc::module
