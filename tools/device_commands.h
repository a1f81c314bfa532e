// What the device commands share: a progress bar, the wire summary, the printed plan and the
// refusal line.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/transfer.h"
#include "runtime/transfer_plan.h"
#include "tools/cli.h"

namespace ddc::tool {

// What could not be done for one name, said on standard error (in colour on a terminal).
void refused(const std::string& line);

// A one-line progress bar on standard error, only when a person watches it.
class ProgressBar {
public:
    explicit ProgressBar(const char* what) : what_(what), on_(isatty(STDERR_FILENO) != 0) {}
    ~ProgressBar() { finish(); }
    runtime::Progress callback() {
        if (!on_) return {};
        return [this](std::size_t done, std::size_t total, std::string_view name) {
            constexpr std::size_t kWidth = 30;
            std::size_t fill = total == 0 ? kWidth : done * kWidth / total;
            std::string bar = std::string(fill, '#') + std::string(kWidth - fill, '-');
            std::fprintf(stderr, "\r%s [%s] %zu/%zu %-32.32s", what_, bar.c_str(), done, total,
                         std::string(name).c_str());
            std::fflush(stderr);
            drawn_ = true;
        };
    }
    void finish() {
        if (drawn_) std::fprintf(stderr, "\r%*s\r", 80, "");
        drawn_ = false;
    }

private:
    const char* what_;
    bool on_;
    bool drawn_ = false;
};

// The wire time is what the exchanges would take on a real current loop, not what they took here.
std::string wire_summary(std::size_t transactions, const runtime::WireStats& w, double elapsed);

double seconds_since(std::chrono::steady_clock::time_point start);

// The plan of an upload or download, printed instead of running it: nothing is sent.
int print_plan(const GlobalOptions& g, const char* what, const runtime::WireEstimate& e, std::size_t entries);

}  // namespace ddc::tool
