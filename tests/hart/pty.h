// A pseudo-terminal opened for a test: its master end and the path a program opens as the line.
#pragma once

#include <fcntl.h>
#include <stdlib.h>

#include <string>

namespace ddc::testing {

struct Pty {
    int master = -1;
    std::string slave_path;
};

// Master < 0 when the machine gives no pseudo-terminal.
inline Pty open_pty() {
    Pty p;
    p.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (p.master < 0 || ::grantpt(p.master) != 0 || ::unlockpt(p.master) != 0) return {};
    p.slave_path = ::ptsname(p.master);
    return p;
}

}  // namespace ddc::testing
