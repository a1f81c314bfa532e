/*
 * Reads and writes device variables for the read and write commands. Typed names are resolved
 * through the Presenter before a device session opens. Each variable then goes through the session
 * in order, and the unit variables of the successful ones are read so their units come from the
 * device. Results are printed as aligned text or JSON, and failures are reported through refused
 * with a failing exit code.
 */
#include "tools/cmd_device.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <set>

#include "runtime/data_set.h"
#include "runtime/method_context.h"
#include "runtime/reference_host.h"
#include "runtime/transfer.h"
#include "runtime/transfer_plan.h"
#include "support/atomic_file.h"
#include "tools/assignments.h"
#include "tools/cli_docs.h"
#include "tools/colour.h"
#include "tools/data_files.h"
#include "tools/device.h"
#include "tools/device_commands.h"
#include "tools/host_session.h"
#include "tools/item_kinds.h"
#include "tools/present.h"
#include "tools/refusal.h"
#include "tools/texts.h"

namespace ddc::tool {

using namespace ddc::host;

namespace {

// A value of the device's selected element is shown with the element it belongs to.
void print_values(Presenter& p, runtime::DeviceSession& session, const std::vector<std::string>& names, bool json) {
    if (json) {
        Json doc = Json::array();
        for (const std::string& n : names) {
            Json e = entry_json(p, n);
            if (std::string element = session.selected_for(n); !element.empty()) e["element"] = element;
            doc.push_back(e);
        }
        std::cout << doc.dump(2) << '\n';
        return;
    }
    // Pads names to the longest plus two. With "PV" and "SV_UNIT", width is 7 and "PV" is followed
    // by seven spaces.
    std::size_t width = 0;
    for (const std::string& n : names) width = std::max(width, n.size());
    for (const std::string& n : names) {
        std::cout << n << std::string(width + 2 - n.size(), ' ') << trimmed(p.value_with_unit(n));
        if (std::string element = session.selected_for(n); !element.empty()) std::cout << "  (" << element << ')';
        std::cout << '\n';
    }
}

// The units shown come from the device too: read the unit variables that govern `names`.
void read_units(Device& device, Presenter& p, const std::vector<std::string>& names) {
    // `done` starts with `names` itself, so a unit variable that was also requested is not read
    // again. A unit variable shared by several names is read once.
    std::set<std::string> done(names.begin(), names.end());
    for (const std::string& n : names)
        if (std::string uv = p.unit_variable(n); !uv.empty() && done.insert(uv).second) device.read_quietly(uv);
}

int run_read(const GlobalOptions& g, const std::vector<std::string>& typed) {
    auto host = open_host(g);
    Presenter p(*host, g.lang);
    std::vector<std::string> names;
    // Every name is resolved before the session opens.
    for (const std::string& t : typed) names.push_back(resolve_variable(p, t));
    auto device = open_session(g, *host);
    std::vector<std::string> done;
    std::vector<std::pair<std::string, std::string>> failed;
    for (const std::string& n : names) {
        // A SessionError on one variable is recorded and the rest are still read. Other exceptions
        // leave the loop.
        try {
            device->session().read(n);
            done.push_back(n);
        } catch (const runtime::SessionError& e) {
            failed.emplace_back(n, e.what());
        }
    }
    // Units are read only for the variables that were read.
    read_units(*device, p, done);
    if (g.json) {
        Json doc = Json::array();
        // JSON follows the typed order and includes failed names with an "error" field. Text
        // output lists only the variables that were read.
        for (const std::string& n : names) {
            auto f = std::find_if(failed.begin(), failed.end(), [&](const auto& x) { return x.first == n; });
            if (f != failed.end()) {
                doc.push_back({{"name", n}, {"label", trimmed(p.label(n))}, {"error", f->second}});
                continue;
            }
            Json e = entry_json(p, n);
            if (std::string element = device->session().selected_for(n); !element.empty()) e["element"] = element;
            doc.push_back(e);
        }
        std::cout << doc.dump(2) << '\n';
    } else {
        print_values(p, device->session(), done, false);
    }
    // Refusals are reported after the results are printed. Any failure makes the exit code
    // kExitFailed.
    for (const auto& [n, why] : failed) refused("read: " + why);
    return failed.empty() ? kExitOk : kExitFailed;
}

int run_write(const GlobalOptions& g, const std::vector<std::string>& typed) {
    std::vector<Assignment> edits;
    // Every NAME=VALUE is split before the host is opened, and every name is resolved before the
    // session opens.
    for (const std::string& t : typed) edits.push_back(split_assignment(t, "write"));
    auto host = open_host(g);
    Presenter p(*host, g.lang);
    for (Assignment& a : edits) a.name = resolve_variable(p, a.name);
    auto device = open_session(g, *host);
    // Kept so that a write which moves the device to another polling address can be reported
    // afterwards.
    const int address_before = device->session().poll_address();
    std::vector<std::string> names;
    std::string failure;
    // In order: an access code written first opens the writes that follow it.
    for (const Assignment& a : edits) {
        try {
            device->session().write(a.name, p.parse(a.name, a.text));
        } catch (const ToolError& e) {
            failure = e.what();
        } catch (const runtime::SessionError& e) {
            // A handling refusal says which rule and what it needs; other refusals say so themselves.
            const std::string explained = refusal_text(p, a.name);
            failure = explained.empty() ? e.what() : explained;
        }
        // The first failure stops the run. `names` then holds only the assignments that were
        // written, in order.
        if (!failure.empty()) break;
        names.push_back(a.name);
    }
    read_units(*device, p, names);
    print_values(p, device->session(), names, g.json);
    // The code is never shown; the level it put in force is. A code that opens nothing failed, as
    // with unlock.
    const bool code_given =
        std::any_of(names.begin(), names.end(), [&](const std::string& n) { return host->is_secret(n); });
    const AccessLevel level = access_level(*host);
    if (!g.json && code_given) std::cout << "access level now: " << access_level_text(level) << '\n';
    if (const int address = device->session().poll_address(); address != address_before && !g.json)
        std::cout << "the device now answers at polling address " << address << ": give --address " << address
                  << " (or address=" << address << " in --device) to the commands that follow\n";
    // A code that was written but leaves the level Locked counts as a failure, even though every
    // write succeeded.
    if (failure.empty() && code_given && level == AccessLevel::Locked)
        failure = "the protect code given opens no access level (access level now: locked)";
    if (failure.empty()) return kExitOk;
    std::string applied;
    for (const std::string& n : names) applied += (applied.empty() ? "" : ", ") + n;
    // The message lists what was written before the failure, so that the user knows the device's
    // state.
    refused("write: " + failure + (names.empty() ? "; nothing was written" : "; written before it: " + applied));
    return kExitFailed;
}

}  // namespace

Runner define_read(CLI::App& app, const GlobalOptions& g) {
    auto names = std::make_shared<std::vector<std::string>>();
    // The names are kept in a shared_ptr that CLI11 fills and the runner reads after parsing.
    require_operand(app.add_option("NAME", *names, "variables (names or unique labels) to read, in order"),
                    "read: which variables? (ddtool items --kind variables lists them)");
    return [&g, names] { return run_read(g, *names); };
}

Runner define_write(CLI::App& app, const GlobalOptions& g) {
    auto edits = std::make_shared<std::vector<std::string>>();
    require_operand(app.add_option("NAME=VALUE", *edits, "what to write, in order"), "write: what? (NAME=VALUE ...)");
    return [&g, edits] { return run_write(g, *edits); };
}

}  // namespace ddc::tool
