// `ddtool run METHOD`: runs one method body through ExecuteMethodBody and shows every call it made.
#pragma once

#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/method_context.h"
#include "tools/cli.h"
#include "tools/host_session.h"

namespace ddc::tool {

struct RunOptions {
    std::string method;
    bool trace = false;     // --trace: list the calls
    bool reveal_codes = false;  // --reveal-codes: access codes in the clear
    bool json = false;      // --json
    bool in_abort = false;  // --in-abort
    std::set<int> abort_on;                   // --abort-on N[,N]
    std::vector<std::string> abort_methods;   // --abort-methods NAME[,NAME]
    std::vector<std::string> sets;            // --set NAME=VALUE, as typed
    std::optional<std::string> device;        // --device NAME
};

// Runs the method on an init()-ed host. `sender` carries the commands (null: no device). Prints the
// result on `out`; an unknown method or a failing run is one line on `err` and a non-zero status.
int run_method(runtime::ReferenceHost& host, const RunOptions& options, std::ostream& out, std::ostream& err,
               std::shared_ptr<runtime::CommandSender> sender = nullptr);

// The JSON document of a finished run.
Json run_document(const RunOptions& options, const std::vector<runtime::TraceCall>& calls,
                  const std::vector<runtime::AssignedValue>& values);

// Subcommand entry: `ddtool run METHOD [--trace] [--json] [options]`.
Runner define_run(CLI::App& app, const GlobalOptions& g);

}  // namespace ddc::tool
