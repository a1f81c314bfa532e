#include "hart/fault_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hart/codec.h"
#include "hart/frame.h"
#include "simulator/probe_simulator.h"

namespace ddc::hart {
namespace {

using Bytes = std::vector<uint8_t>;

// Answers every short-frame request with status 0x40 and the payload AA BB, and
// counts what reached it.
class CountingSlave : public Slave {
public:
    std::optional<Bytes> handle(std::span<const uint8_t> request) override {
        const auto d = decode(request);
        if (!d.ok()) return std::nullopt;
        ++seen;
        const Bytes payload{0xAA, 0xBB};
        return encode(make_reply(d.frame.address, d.frame.command, 0x00, 0x40, payload));
    }
    int seen = 0;
};

// Command 1 to polling address 0: preambles, 02 short request, 80 primary master + address 0,
// 01 command, 00 byte count, 83 check byte.
const Bytes kRequest{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x80, 0x01, 0x00, 0x83};

TEST(FaultLink, EachModeOnTheSecondTransaction) {
    struct Case {
        const char* mode;
        int seen;           // requests the device received over both transactions
        std::string error;  // empty: a reply arrives
        Bytes reply;
    };
    const std::string no_reply(kNoReplyError), dropped(kDisconnectedError), timeout(kTimeoutError);
    const Case cases[] = {
        // 06 short reply, 80 address, 01 command, 04 byte count, 00 response, 40 status, AA BB data, D2 check
        {"(none)", 2, "", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x80, 0x01, 0x04, 0x00, 0x40, 0xAA, 0xBB, 0xD2}},
        {"lost-request", 1, no_reply, {}},
        {"no-reply", 2, no_reply, {}},
        // the middle byte after the preambles (the response code) has bit 4 flipped; the check byte no longer fits
        {"corrupt", 2, "", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x80, 0x01, 0x04, 0x10, 0x40, 0xAA, 0xBB, 0xD2}},
        // cut after the byte count
        {"truncate", 2, "", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x80, 0x01, 0x04}},
        // byte count 02: response and status only, C5 check
        {"status-only", 2, "", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x80, 0x01, 0x02, 0x00, 0x40, 0xC5}},
        // response 20 (32 busy) with the status of the last sound reply
        {"busy", 1, "", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x80, 0x01, 0x02, 0x20, 0x40, 0xE5}},
        {"delayed-initiated", 1, "", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x80, 0x01, 0x02, 0x21, 0x40, 0xE4}},
        {"delayed-running", 1, "", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x80, 0x01, 0x02, 0x22, 0x40, 0xE7}},
        {"delayed-dead", 1, "", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x80, 0x01, 0x02, 0x23, 0x40, 0xE6}},
        // address 81: polling address 1 answers; D3 check
        {"wrong-address", 2, "", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x81, 0x01, 0x04, 0x00, 0x40, 0xAA, 0xBB, 0xD3}},
        {"disconnect", 1, dropped, {}},
        {"slow", 2, timeout, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        CountingSlave slave;
        const auto mode = link_fault_from_name(c.mode);
        FaultLink link(slave, mode ? std::vector{fault_at(2, *mode)} : std::vector<LinkFaultRule>{});
        ASSERT_TRUE(link.exchange(kRequest).ok());
        const auto r = link.exchange(kRequest);
        EXPECT_EQ(slave.seen, c.seen);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.reply, c.reply);
        EXPECT_EQ(link.stats().transactions, 2u);
        EXPECT_EQ(link.stats().unanswered, c.error.empty() ? 0u : 1u);
        EXPECT_EQ(device_sees_request(mode.value_or(LinkFault::LostReply)), c.seen == 2);
    }
}

TEST(FaultLink, DamagedRepliesDoNotDecodeOrComeFromElsewhere) {
    CountingSlave slave;
    FaultLink link(slave, parse_link_faults("k=1:corrupt,k=2:truncate,k=3:wrong-address"));
    EXPECT_FALSE(decode(link.exchange(kRequest).reply).ok());
    EXPECT_FALSE(decode(link.exchange(kRequest).reply).ok());
    const auto moved = decode(link.exchange(kRequest).reply);
    ASSERT_TRUE(moved.ok()) << moved.error;
    EXPECT_NE(moved.frame.address, Address::short_form(0));
}

TEST(FaultLink, SpecChoosesTheTransactions) {
    struct Case {
        const char* fault_list;
        std::vector<std::size_t> faulted;  // of transactions 1..7 (command 1 throughout)
    };
    const Case cases[] = {
        {"k=3:no-reply", {3}},
        {"every=3:busy", {3, 6}},
        {"from=6:disconnect", {6, 7}},
        {"cmd=1:slow", {1, 2, 3, 4, 5, 6, 7}},
        {"cmd=2:slow", {}},
        {"all:lost-request", {1, 2, 3, 4, 5, 6, 7}},
        {"k=2:no-reply, every=2:busy", {2, 4, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault_list);
        CountingSlave slave;
        FaultLink link(slave, parse_link_faults(c.fault_list));
        for (int i = 0; i < 7; ++i) link.exchange(kRequest);
        std::vector<std::size_t> got;
        for (const auto& inj : link.injected()) got.push_back(inj.k);
        EXPECT_EQ(got, c.faulted);
    }
    // The first matching rule wins.
    CountingSlave slave;
    FaultLink link(slave, parse_link_faults("k=2:no-reply,every=2:busy"));
    link.exchange(kRequest);
    link.exchange(kRequest);
    EXPECT_EQ(link.injected().at(0).mode, LinkFault::LostReply);
}

TEST(FaultLink, BadSpecsAreRefusedByName) {
    const char* bad[] = {"", "k=3", "k=0:busy", "k=x:busy", "every=:busy", "cmd=300:busy", "k=3:sleepy",
                         "when=3:busy", "k=3:busy,", "k=-1:busy"};
    for (const char* fault_list : bad) {
        SCOPED_TRACE(fault_list);
        try {
            parse_link_faults(fault_list);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("link fault"), std::string::npos) << e.what();
        }
    }
}

// Against the simulated probe: a lost request leaves the device as it was, a lost
// reply does not (the write was applied; only the answer went missing).
TEST(FaultLink, LostRequestAndLostReplyDifferOnTheDevice) {
    for (const auto mode : {LinkFault::LostRequest, LinkFault::LostReply, LinkFault::Busy, LinkFault::Slow}) {
        SCOPED_TRACE(std::string(link_fault_name(mode)));
        sim::ProbeSimulator probe({.initial_protect_code = 862});
        FaultLink link(probe, {fault_at(1, mode)});
        // Command 18: tag, descriptor, date.
        const auto data = Writer().packed("NEWTAG", 8).packed("LOST OR NOT", 16).date({2, 3, 2024}).take();
        const auto r = link.exchange(encode(make_request(probe.address(), 18, data)));
        const bool applied = probe.tag() == "NEWTAG";
        EXPECT_EQ(applied, device_sees_request(mode));
        if (mode == LinkFault::Busy) {
            const auto d = decode(r.reply);
            ASSERT_TRUE(d.ok()) << d.error;
            EXPECT_EQ(d.frame.response_code(), 32);
        } else {
            EXPECT_FALSE(r.ok());
        }
    }
}

// A link can wrap another transport too; the counting is the outer link's.
TEST(FaultLink, WrapsAnotherTransport) {
    CountingSlave slave;
    InMemoryLink inner(slave);
    FaultLink link(inner, parse_link_faults("every=2:no-reply"));
    EXPECT_TRUE(link.exchange(kRequest).ok());
    EXPECT_FALSE(link.exchange(kRequest).ok());
    EXPECT_EQ(inner.stats().transactions, 2u);
    EXPECT_EQ(link.transactions(), 2u);
    EXPECT_EQ(slave.seen, 2);
}

}  // namespace
}  // namespace ddc::hart
