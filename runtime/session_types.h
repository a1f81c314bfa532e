// Types shared by the device session, its sender and the transfers: the session's error, where a
// variable travels, the outcome of one exchange, progress reports and the traffic counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "hart/transport.h"

namespace ddc::runtime {

// Every failure of a device session: one line, naming the variable or command and the rule that failed.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Traffic of a session (the link's own counters plus the replies the sender could not read).
using WireStats = hart::WireStats;

// How the session reaches a variable on the device.
struct Route {
    int command = -1;            // HART command number
    int transaction = 0;         // transaction number within the command
    std::string index_variable;  // empty when the transaction has no index item
    int index = 0;               // value the index variable takes to select the variable
    bool valid() const { return command >= 0; }
};

// The outcome of one exchange as the device gave it.
struct Exchange {
    int command = -1;
    int transaction = 0;
    bool replied = false;         // a well-formed reply to this request arrived
    std::string error;            // link or frame fault, short reply; empty when none
    bool comm_error = false;      // the device reported a communication error (first status bit 7)
    std::uint8_t response_code = 0;
    int response_type = 0;        // ResponseCode.Type of the code in this command; 6 when unlisted
    std::string response_text;    // default-language description of a non-zero code
    std::uint8_t device_status = 0;
    std::uint8_t comm_status = 0;

    // The host's own judgement: the command did what it was sent for.
    bool ok() const { return replied && error.empty() && !comm_error && response_type < 3; }
    // One line: why the command did not succeed.
    std::string reason() const;
};

struct DownloadOptions {
    // Write the values the device can take when some cannot (those are listed as not written).
    bool partial = false;
    // Asked before each write: true stops the download there (the user asked it to stop); what was
    // written stays, the rest is listed as not written, and the protection is put back.
    std::function<bool()> stop_requested;
};

// Progress of a transfer: entries done so far, entries in all, the entry being handled.
using Progress = std::function<void(std::size_t done, std::size_t total, std::string_view name)>;

}  // namespace ddc::runtime
