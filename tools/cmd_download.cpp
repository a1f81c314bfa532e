/*
 * Implements ddtool download, which writes a data set saved by upload back to a device. The runner
 * loads the file against the module, refuses an incomplete data set unless --allow-incomplete is
 * given, then opens a device session. With --plan it prints only the session's plan and sends
 * nothing. Otherwise ops::download writes the values with a progress bar while Ctrl-C is caught.
 * The outcome is then reported as a JSON document on stdout (with --json), as problem lines and a
 * counts and wire summary on stderr, and as the exit code.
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

#include "ops/download.h"
#include "ops/values.h"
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
#include "tools/download_report.h"
#include "tools/host_session.h"
#include "tools/interrupt.h"
#include "tools/item_kinds.h"
#include "tools/present.h"
#include "tools/refusal.h"
#include "tools/texts.h"

namespace ddc::tool {

using namespace ddc::host;

namespace {

// Filled by define_download's flags, so the fields hold the user's choices only after CLI11 has
// parsed.
struct DownloadArgs {
    std::string file;
    bool verify = false, allow_incomplete = false, plan = false, partial = false;
};

int run_download(const GlobalOptions& g, const DownloadArgs& a) {
    auto host = open_host(g);
    runtime::DataSet data = load_for(*host, a.file, "download");
    try {
        // The completeness check runs before the device is opened, so a refused file never touches
        // the device; the SessionError text is kept and the --allow-incomplete hint added.
        runtime::check_data_set_complete(data, a.file, a.allow_incomplete);
    } catch (const runtime::SessionError& e) {
        throw ToolError(std::string("download: ") + e.what() + " (--allow-incomplete downloads what it has)");
    }
    auto device = open_session(g, *host);
    if (a.plan) {
        // The plan uses the same partial setting as a real run; the number printed is how many
        // values the plan would write.
        const runtime::DownloadPlan plan = device->session().plan_download(data, {.partial = a.partial, .stop_requested = {}});
        return print_plan(g, "download", plan.estimate, plan.outcome.written.size());
    }
    ops::DownloadOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    {
        // Ctrl-C stops the download between two writes: the protection is put back and the report
        // says what was written and what was not.
        CatchInterrupt ctrl_c;
        take_interrupt();
        ProgressBar bar("download");
        // The stop test is polled by ops::download between writes, so a Ctrl-C lets the current
        // write finish before the run stops.
        outcome = ops::download(device->session(), data,
                                {.verify = a.verify, .progress = bar.callback(), .partial = a.partial,
                                 .stop_requested = [] { return interrupt_requested(); }});
        take_interrupt();
    }
    // Measured on the steady clock from before the writes to after them, so it includes any
    // --verify reads.
    const double elapsed = seconds_since(start);
    const runtime::DownloadReport& report = outcome.report;
    Presenter p(*host, g.lang);
    // With --json the document goes to stdout while the problem lines and summary below still go
    // to stderr, and the exit code follows the same rules.
    if (g.json) {
        Json doc = download_json(p, data, outcome);
        doc["transactions"] = report.transactions;
        doc["wire_seconds"] = report.wire.fsk_seconds();
        doc["elapsed_seconds"] = elapsed;
        std::cout << doc.dump(2) << '\n';
    }
    for (const DownloadProblem& problem : download_problems(p, data, outcome)) {
        if (problem.refusal)
            std::cerr << paint("ddtool: " + problem.text, Tone::Refused, STDERR_FILENO) << '\n';
        else
            refused(problem.text);
    }
    std::cerr << download_counts(outcome) << "; " << wire_summary(report.transactions, report.wire, elapsed) << '\n';
    // A run that did not complete fails even if every value written so far was accepted; a
    // completed run's exit code comes from outcome.done().
    if (!report.completed) {
        refused(download_stopped(outcome, *host));
        return kExitFailed;
    }
    return outcome.done() ? kExitOk : kExitFailed;
}

}  // namespace

Runner define_download(CLI::App& app, const GlobalOptions& g) {
    auto a = std::make_shared<DownloadArgs>();
    // require_operand attaches the message shown when FILE is missing.
    require_operand(app.add_option("FILE", a->file, "a data set saved by upload"),
                    "download: give one data set file (from ddtool upload -o FILE)");
    app.add_flag("--verify", a->verify, "read back every value written and report those the device does not hold");
    app.add_flag("--allow-incomplete", a->allow_incomplete, "download a data set marked incomplete (what it has)");
    app.add_flag("--partial", a->partial, "when some values cannot be written (out of range, not one of the choices), write the others");
    app.add_flag("--plan", a->plan, "print the plan (values to write, transactions, bytes, wire time) without sending anything");
    // g is captured by reference and the args by shared_ptr, so both must outlive the Runner.
    return [&g, a] { return run_download(g, *a); };
}

}  // namespace ddc::tool
