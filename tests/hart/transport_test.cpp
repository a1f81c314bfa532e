#include <gtest/gtest.h>

#include <vector>

#include "hart/frame.h"
#include "hart/transport.h"

namespace ddc::hart {
namespace {

// Answers requests to poll address 0 with an empty reply; ignores the rest.
class EchoSlave : public Slave {
public:
    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override {
        const auto d = decode(request);
        if (!d.ok() || d.frame.address.poll_address != 0) return std::nullopt;
        return encode(make_reply(d.frame.address, d.frame.command, 0, 0));
    }
};

TEST(HartTransport, InMemoryLinkCountsWireBytes) {
    EchoSlave slave;
    InMemoryLink link(slave);
    const auto request = encode(make_request(Address::short_form(0), 0));  // 10 bytes
    const auto r = link.exchange(request);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(decode(r.reply).ok());
    EXPECT_EQ(r.reply.size(), 12u);  // 5 preambles, delimiter, address, command, count, 2 status, check

    const auto silent = link.exchange(encode(make_request(Address::short_form(3), 0)));
    EXPECT_EQ(silent.error, "no reply");

    const auto& s = link.stats();
    EXPECT_EQ(s.transactions, 2u);
    EXPECT_EQ(s.unanswered, 1u);
    EXPECT_EQ(s.request_bytes, 20u);
    EXPECT_EQ(s.reply_bytes, 12u);
    // 32 characters of 11 bits at 1200 bit/s plus one link gap per transaction
    EXPECT_DOUBLE_EQ(s.fsk_seconds(), 32 * 11 / 1200.0 + 2 * kLinkGapSeconds);
    link.reset_stats();
    EXPECT_EQ(link.stats().transactions, 0u);
}

}  // namespace
}  // namespace ddc::hart
