/*
 * Counts the traffic of every transport and runs the in-process link: record adds each exchange's
 * request bytes, and adds the reply's bytes only when it succeeded, otherwise counting it as
 * unanswered.
 */
#include "hart/transport.h"

namespace ddc::hart {

void Transport::record(std::size_t request_len, const ExchangeResult& result) {
    ++stats_.transactions;
    stats_.request_bytes += request_len;
    if (result.ok())
        stats_.reply_bytes += result.reply.size();
    else
        ++stats_.unanswered;
}

ExchangeResult InMemoryLink::exchange(std::span<const uint8_t> request) {
    ExchangeResult result;
    if (auto reply = slave_.handle(request))
        result.reply = std::move(*reply);
    else
        result.error = "no reply";
    record(request.size(), result);
    return result;
}

}  // namespace ddc::hart
