// Ctrl-C as a request to stop what runs, for the commands that can stop cleanly (a download puts
// the device's protection back and says what was written) and for the shell (a line is dropped,
// the shell stays). While a CatchInterrupt lives, SIGINT only raises a flag; a second Ctrl-C while
// the first is still untaken ends the process as usual.
#pragma once

namespace ddc::tool {

class CatchInterrupt {
public:
    CatchInterrupt();
    ~CatchInterrupt();
    CatchInterrupt(const CatchInterrupt&) = delete;
    CatchInterrupt& operator=(const CatchInterrupt&) = delete;

private:
    bool outer_ = false;  // an enclosing one (the shell's) already catches it
};

// Whether Ctrl-C was pressed since the flag was last taken.
bool interrupt_requested();
// Takes the flag (the request is handled).
void take_interrupt();

}  // namespace ddc::tool
