#include "tools/interrupt.h"

#include <csignal>

namespace ddc::tool {

namespace {

volatile std::sig_atomic_t g_requested = 0;
volatile std::sig_atomic_t g_catching = 0;
struct sigaction g_before {};

extern "C" void on_interrupt(int signo) {
    if (g_requested != 0) {
        // Pressed again before the first was taken: end as Ctrl-C always does.
        ::sigaction(signo, &g_before, nullptr);
        ::raise(signo);
        return;
    }
    g_requested = 1;
}

}  // namespace

CatchInterrupt::CatchInterrupt() {
    if (g_catching != 0) {
        outer_ = true;
        return;
    }
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocking read returns, so a line editor sees it
    ::sigaction(SIGINT, &sa, &g_before);
    g_requested = 0;
    g_catching = 1;
}

CatchInterrupt::~CatchInterrupt() {
    if (outer_) return;
    ::sigaction(SIGINT, &g_before, nullptr);
    g_catching = 0;
    g_requested = 0;
}

bool interrupt_requested() { return g_requested != 0; }

void take_interrupt() { g_requested = 0; }

}  // namespace ddc::tool
