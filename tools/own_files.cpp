#include "tools/own_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include "tools/cli.h"

// Set by the build: the module's file name and the installed folders relative to the installed
// executable's folder.
#ifndef DDC_MODULE_FILE_NAME
#define DDC_MODULE_FILE_NAME "DDC11_B8_0501.dll"
#endif
#ifndef DDC_INSTALLED_MODULE_DIR
#define DDC_INSTALLED_MODULE_DIR "../lib/ddc"
#endif
#ifndef DDC_INSTALLED_HELPER_DIR
#define DDC_INSTALLED_HELPER_DIR "../libexec/ddtool"
#endif

namespace ddc::tool {

namespace {

std::vector<char*> g_arguments;

bool is_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

// The build folder's place first, then the installed one; the installed one when neither exists.
std::string first_of(const std::string& built, const std::string& installed) {
    const std::string dir = own_folder();
    if (dir.empty()) return {};
    const std::filesystem::path a = std::filesystem::path(dir) / built;
    if (is_file(a)) return a.string();
    return (std::filesystem::path(dir) / installed).lexically_normal().string();
}

}  // namespace

std::string own_folder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

// A helper lives in another folder than ddtool (libexec/ddtool when installed): it takes the module
// ddtool found, handed over in the environment of the exec.
constexpr const char* kHelperModuleVariable = "DDTOOL_HELPER_DEFAULT_MODULE";

std::string default_module_path() {
    if (const char* handed = std::getenv(kHelperModuleVariable); handed != nullptr && *handed != '\0') return handed;
    return first_of(std::string("module/") + DDC_MODULE_FILE_NAME,
                    std::string(DDC_INSTALLED_MODULE_DIR) + "/" + DDC_MODULE_FILE_NAME);
}

void remember_command_line(int argc, char** argv) { g_arguments.assign(argv, argv + argc + 1); }

void run_in_helper(std::string_view name) {
    const std::string path = first_of(std::string(name), std::string(DDC_INSTALLED_HELPER_DIR) + "/" + std::string(name));
    if (path.empty() || g_arguments.empty()) throw ToolError("cannot find the helper " + std::string(name));
    ::setenv(kHelperModuleVariable, default_module_path().c_str(), 1);
    std::cout.flush();
    ::execv(path.c_str(), g_arguments.data());
    throw ToolError("cannot start " + path + " (" + std::strerror(errno) + ")");
}

}  // namespace ddc::tool
