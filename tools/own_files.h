// Where ddtool's own files are: found from the running executable, so that the build folder and an
// installed tree (under any prefix, or unpacked anywhere) both work without options and without a
// path of the machine that built it.
#pragma once

#include <string>
#include <string_view>

namespace ddc::tool {

// The folder holding the running executable ("" when the system does not say).
std::string own_folder();

// The module loaded when --module and DDTOOL_MODULE are not given: beside the executable in the
// build folder, else in the installed library folder (named even when missing, so that the error
// says where it looked).
std::string default_module_path();

// Keeps the command line so that a command living in a helper executable can be run there.
void remember_command_line(int argc, char** argv);

// Runs the remembered command line in the helper executable `name` (beside ddtool in the build
// folder, else in the installed helper folder) in place of this process; returns only by throwing
// a ToolError when the helper cannot be started.
[[noreturn]] void run_in_helper(std::string_view name);

}  // namespace ddc::tool
