// Replies are taken only from the device connected, and reads (never writes) are asked again when
// the device was busy or the reply was lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "e2e/probe_session.h"
#include "hart/fault_link.h"
#include "hart/frame.h"
#include "runtime/data_set.h"
#include "runtime/hart_sender.h"
#include "runtime/transfer.h"

namespace ddc::test {
namespace {

using host::Variant;
using ::testing::HasSubstr;

// The probe behind a fault-injecting link; the faults are added per test.
struct ReplyFaultSession {
    explicit ReplyFaultSession(sim::ProbeSettings settings = {.initial_protect_code = 862})
        : host(linked_host()), probe(std::make_unique<sim::ProbeSimulator>(settings)) {
        auto owned = std::make_unique<hart::FaultLink>(*probe);
        link = owned.get();
        session = std::make_unique<runtime::DeviceSession>(*host, std::move(owned));
        session->connect();
        session->sender().set_retry_policy({.max_retries = 3, .delay = std::chrono::milliseconds(0)});
    }
    // Faults the next transaction that carries `command` with `mode`, once.
    void fault_next(int command, hart::LinkFault mode) {
        auto fired = std::make_shared<bool>(false);
        link->add({.when = [command, fired](const hart::TransactionInfo& t) {
                       if (*fired || t.command != command) return false;
                       return *fired = true;
                   },
                   .mode = mode,
                   .text = "next"});
    }

    std::unique_ptr<runtime::ReferenceHost> host;
    std::unique_ptr<sim::ProbeSimulator> probe;
    hart::FaultLink* link = nullptr;  // owned by the session
    std::unique_ptr<runtime::DeviceSession> session;
};

TEST(ReplyCheck, AnswersFromAnotherAddressOrForAnotherCommandAreRefused) {
    hart::Frame request = hart::make_request(hart::Address::long_form(0x26, 0x0A, 0x05A3C1), 1);
    struct Case {
        const char* what;
        hart::Frame reply;
        const char* refusal;  // empty: taken
    };
    auto reply = [&](hart::Address a, std::uint8_t command) { return hart::make_reply(a, command, 0, 0, {}); };
    hart::Address other_id = request.address;
    other_id.device_id ^= 1;
    hart::Address other_type = request.address;
    other_type.device_type = 0x0B;
    hart::Address bursting = request.address;
    bursting.burst = true;  // a device in burst mode still answers its master
    hart::Address secondary = request.address;
    secondary.primary_master = false;
    const Case cases[] = {
        {"same device", reply(request.address, 1), ""},
        {"burst bit", reply(bursting, 1), ""},
        {"device id", reply(other_id, 1), "reply from another device (manufacturer 0x26, device type 0x0A, device id 0x05A3C0"},
        {"device type", reply(other_type, 1), "reply from another device (manufacturer 0x26, device type 0x0B"},
        {"short address", reply(hart::Address::short_form(0), 1), "reply from another device (polling address 0"},
        {"master bit", reply(secondary, 1), "reply addressed to the secondary master"},
        {"command", reply(request.address, 2), "reply to command 2, not to command 1"},
        {"request", request, "the device sent a request, not a reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string why = hart::reply_mismatch(request, c.reply);
        if (*c.refusal == '\0') EXPECT_EQ(why, "");
        else EXPECT_THAT(why, HasSubstr(c.refusal));
    }
}

TEST(ReplyCheck, AReplyFromAnotherDeviceIsAnErrorAndNotTaken) {
    ReplyFaultSession s;
    const runtime::Route route = s.session->read_route("tag");
    s.host->set_value("tag", Variant::str(u"HOSTTAG"));
    s.fault_next(route.command, hart::LinkFault::WrongAddress);
    const runtime::Exchange ex = s.session->exchange(route);
    EXPECT_FALSE(ex.ok());
    EXPECT_THAT(ex.reason(), HasSubstr("reply from another device (manufacturer"));
    EXPECT_EQ(host::u8(s.host->value("tag").as_string()), "HOSTTAG");  // the probe's tag was not taken
    EXPECT_EQ(s.session->stats().retries, 0u);  // another device on the loop is not a reason to ask again
}

TEST(ReplyCheck, ReadsAreAskedAgainAfterBusyDelayedOrLostReplies) {
    for (hart::LinkFault mode : {hart::LinkFault::Busy, hart::LinkFault::DelayedInitiated, hart::LinkFault::DelayedRunning,
                                 hart::LinkFault::DelayedDead, hart::LinkFault::LostReply, hart::LinkFault::LostRequest,
                                 hart::LinkFault::Corrupt}) {
        SCOPED_TRACE(std::string(hart::link_fault_name(mode)));
        ReplyFaultSession s;
        const runtime::Route route = s.session->read_route("parHystereseWidth");
        s.fault_next(route.command, mode);
        const std::size_t before = s.link->transactions();
        EXPECT_NO_THROW(s.session->read("parHystereseWidth"));
        EXPECT_EQ(s.link->transactions() - before, 2u);  // the faulted attempt and one more
        EXPECT_EQ(s.session->stats().retries, 1u);
    }
}

TEST(ReplyCheck, ReadRetriesAreBounded) {
    ReplyFaultSession s;
    const runtime::Route route = s.session->read_route("parHystereseWidth");
    s.link->add({.when = [&](const hart::TransactionInfo& t) { return t.command == route.command; },
                 .mode = hart::LinkFault::Busy, .text = "always"});
    const std::size_t before = s.link->transactions();
    const runtime::Exchange ex = s.session->exchange(route);
    EXPECT_EQ(ex.response_code, 32);
    EXPECT_EQ(s.link->transactions() - before, 4u);  // the first and three more
    EXPECT_EQ(s.session->stats().retries, 3u);
}

TEST(ReplyCheck, AWriteIsNeverRepeated) {
    // Lost request: the device never saw it. Lost reply: the device applied it. Busy: it did not act.
    // In each case exactly one request went out; the host cannot tell the first two apart.
    for (hart::LinkFault mode : {hart::LinkFault::LostRequest, hart::LinkFault::LostReply, hart::LinkFault::Busy}) {
        SCOPED_TRACE(std::string(hart::link_fault_name(mode)));
        ReplyFaultSession s;
        const runtime::Route route = s.session->write_route("parHystereseWidth");
        const double before = s.host->value("parHystereseWidth").as_double();
        s.host->set_value("parHystereseWidth", Variant::r4(static_cast<float>(before + 0.5)));
        s.fault_next(route.command, mode);
        const std::size_t sent = s.link->transactions();
        const runtime::Exchange ex = s.session->exchange(route);
        EXPECT_FALSE(ex.ok());
        EXPECT_EQ(s.link->transactions() - sent, 1u);
        EXPECT_EQ(s.session->stats().retries, 0u);
    }
}

// Hands every request to whichever probe is plugged in now.
class SwappableSlave final : public hart::Slave {
public:
    explicit SwappableSlave(hart::Slave* slave) : slave_(slave) {}
    void plug(hart::Slave* slave) { slave_ = slave; }
    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override { return slave_->handle(request); }

private:
    hart::Slave* slave_;
};

TEST(ReplyCheck, ADeviceSwappedSinceConnectGetsNothingOfADownload) {
    sim::ProbeSimulator first({.initial_protect_code = 862});
    sim::ProbeSimulator second({.device_id = 0x0000BB, .initial_protect_code = 862});
    SwappableSlave plug(&first);
    auto host = linked_host();
    runtime::DeviceSession session(*host, std::make_unique<hart::InMemoryLink>(plug));
    session.connect();
    session.upload();
    runtime::DataSet ds = session.snapshot();
    ds.set("tag", Variant::str(u"NEWTAG"));

    plug.plug(&second);
    const std::string tag_before = second.tag();
    try {
        session.download(ds);
        FAIL() << "a download went to another device";
    } catch (const runtime::SessionError& e) {
        EXPECT_THAT(e.what(), HasSubstr("another device answers at polling address 0"));
        EXPECT_THAT(e.what(), HasSubstr("device id 187"));
    }
    EXPECT_EQ(second.tag(), tag_before);
    EXPECT_FALSE(session.connected());
    EXPECT_THROW(session.download(ds), runtime::SessionError);  // until connected again

    session.connect();  // the new device, knowingly
    EXPECT_TRUE(session.connected());
}

}  // namespace
}  // namespace ddc::test
