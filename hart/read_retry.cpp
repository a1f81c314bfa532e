/*
 * Recognises Busy and delayed-response replies and repeats a read while they last. exchange_read
 * asks once, then up to policy.max_retries more times, pausing policy.delay before each, as long
 * as the link succeeded and the reply still decodes as response code 32 to 35.
 */
#include "hart/read_retry.h"

#include <thread>

#include "hart/frame.h"

namespace ddc::hart {

bool is_busy_or_delayed(std::span<const uint8_t> reply) { return is_busy_or_delayed(decode(reply)); }

bool is_busy_or_delayed(const Decoded& d) {
    if (!d.ok() || d.frame.type != FrameType::Reply || d.frame.data.empty()) return false;
    const uint8_t code = d.frame.data[0];
    return code >= 32 && code <= 35;
}

ExchangeResult exchange_read(Transport& link, std::span<const uint8_t> request, const RetryPolicy& policy) {
    ExchangeResult result = link.exchange(request);
    for (unsigned attempt = 0; attempt < policy.max_retries && result.ok() && is_busy_or_delayed(result.reply);
         ++attempt) {
        std::this_thread::sleep_for(policy.delay);
        result = link.exchange(request);
    }
    return result;
}

}  // namespace ddc::hart
