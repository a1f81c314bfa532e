/*
 * Output helpers shared by the device commands: error lines, a one-line wire summary, elapsed time
 * and the printed plan of a multi-entry run.
 */
#include "tools/device_commands.h"

#include <cstdio>
#include <iostream>

#include "tools/colour.h"
#include "tools/host_session.h"

namespace ddc::tool {

// The line goes to standard error through print_error.
void refused(const std::string& line) { print_error(line); }

// The wire time is what the exchanges would take on a real current loop, not what they took here.
std::string wire_summary(std::size_t transactions, const runtime::WireStats& w, double elapsed) {
    // A line longer than the 200-byte buffer is cut short by snprintf.
    char buf[200];
    std::snprintf(buf, sizeof buf, "%zu transactions, %zu bytes, %.1f s estimated on a 1200 bit/s loop (took %.2f s)",
                  transactions, w.bytes(), w.fsk_seconds(), elapsed);
    return buf;
}

// Uses the steady clock, so changes to the wall clock do not skew the elapsed time.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints JSON with --json, text otherwise, and returns kExitOk, so a caller can return the result
// as its exit code.
int print_plan(const GlobalOptions& g, const char* what, const runtime::WireEstimate& e, std::size_t entries) {
    if (g.json) {
        std::cout << Json{{"plan", what}, {"entries", entries}, {"transactions", e.transactions}, {"bytes", e.bytes()},
                          {"estimated_seconds_at_1200_bit_s", e.wire_seconds()}}
                         .dump(2)
                  << '\n';
    } else {
        std::cout << what << " plan: " << entries << " entries; " << runtime::describe_estimate(e) << '\n';
    }
    return kExitOk;
}

}  // namespace ddc::tool
