// Bounded repetition of reads that a device answered Busy or with a delayed response.
//
// A device that is busy (response code 32) or still working on a delayed response (33 started,
// 34 running, 35 dead: start again) is asked again, a bounded number of times with a pause in
// between. This is safe only for requests that do not change the device, so it is a separate call
// the host makes for reads only; Transport::exchange never repeats anything, and a command that
// changes the device is never repeated blindly.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "hart/frame.h"
#include "hart/transport.h"

namespace ddc::hart {

struct RetryPolicy {
    unsigned max_retries = 3;                   // further attempts after the first
    std::chrono::milliseconds delay{200};       // pause before each further attempt
    // Whether the request is asked again after attempt `attempt` (0 the first): only one that
    // changes nothing on the device (`repeatable`), whose reply was lost or said Busy or delayed,
    // while retries remain.
    bool asks_again(unsigned attempt, bool repeatable, bool lost, bool busy_or_delayed) const {
        return repeatable && attempt < max_retries && (lost || busy_or_delayed);
    }
};

// True when `reply` is a frame whose response code is 32..35 (and not a communication error,
// whose first data byte has its top bit set).
bool is_busy_or_delayed(std::span<const uint8_t> reply);
bool is_busy_or_delayed(const Decoded& reply);  // the same, of a reply already decoded

// Exchanges `request`; while the answer is Busy or delayed and retries remain, waits and asks
// again. Returns the last result; a link error ends the attempts at once.
ExchangeResult exchange_read(Transport& link, std::span<const uint8_t> request, const RetryPolicy& policy = {});

}  // namespace ddc::hart
