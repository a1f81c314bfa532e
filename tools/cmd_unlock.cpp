/*
 * Reads a protect code from standard input, writes it to the device's protect-code variable and
 * reports the access level in force afterwards. The code is parsed before the device session is
 * opened, so a malformed code fails first. A Locked level after a successful write still ends with
 * kExitFailed.
 */
#include "tools/cmd_unlock.h"

#include <CLI/CLI.hpp>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "probe/probe_names.h"
#include "runtime/reference_host.h"
#include "tools/colour.h"
#include "tools/device.h"
#include "tools/host_session.h"
#include "tools/present.h"
#include "tools/refusal.h"

namespace ddc::tool {

namespace {

constexpr const char* kCodeVariable = probe::kProtectCode;

// Echo off for as long as the code is typed; the terminal comes back as it was.
class NoEcho {
public:
    // on_ is true only when the settings were read and the quiet ones applied; otherwise the
    // destructor leaves the terminal alone.
    explicit NoEcho(int fd) : fd_(fd), on_(tcgetattr(fd, &saved_) == 0) {
        if (!on_) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also drops input typed before the change; only ECHO is cleared, so Enter still
        // ends the line.
        on_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho() {
        if (on_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    int fd_;
    termios saved_{};
    bool on_;
};

// One line from standard input: asked for, unechoed, on a terminal; read as it comes otherwise.
std::string read_code() {
    std::string line;
    if (isatty(STDIN_FILENO) != 0) {
        std::cerr << "protect code: " << std::flush;
        // NoEcho lives until this block ends, so echo returns right after the line is read; the
        // newline on standard error stands in for the unechoed Enter.
        NoEcho quiet(STDIN_FILENO);
        std::getline(std::cin, line);
        std::cerr << '\n';
    } else {
        std::getline(std::cin, line);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) throw UsageError("unlock: no protect code given (type it, or pipe it on standard input)");
    return line;
}

int run_unlock(const GlobalOptions& g) {
    auto host = open_host(g);
    Presenter p(*host, g.lang);
    const std::string code = read_code();
    host::Variant value = p.parse(kCodeVariable, code);  // its messages never quote the code
    auto device = open_session(g, *host);
    try {
        device->session().write(kCodeVariable, value);
    } catch (const runtime::SessionError& e) {
        throw ToolError(std::string("unlock: ") + e.what());
    }
    const AccessLevel level = access_level(*host);
    if (g.json) std::cout << Json{{"access_level", access_level_text(level)}}.dump(2) << '\n';
    else std::cout << "access level now: " << access_level_text(level) << '\n';
    if (level == AccessLevel::Locked) {
        print_error("unlock: the code did not open any access level");
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

Runner define_unlock(CLI::App&, const GlobalOptions& g) {
    return [&g] { return run_unlock(g); };
}

}  // namespace ddc::tool
