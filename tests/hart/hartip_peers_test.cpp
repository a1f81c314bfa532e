// The client against peers that behave differently from our server (within the standard), and
// our server against peers that break it.
#include <gtest/gtest.h>

#include <atomic>

#include "hart/hartip_client.h"
#include "hart/hartip_server.h"
#include "link_fixtures.h"

namespace ddc::hart {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using testing::ScriptedServer;

// The 300 ms timeout keeps the timeout tests short and appears in their expected error texts.
// Keep-alive is off so the client sends the scripted servers nothing beyond what each test asks
// for.
HartIpClientOptions client_to(uint16_t port) {
    HartIpClientOptions o;
    o.port = port;
    o.reply_timeout = 300ms;
    o.keepalive = false;
    return o;
}

// Builds what a gateway sends back for a pass-through: the reply frame is encoded, its preambles
// are removed, and it is wrapped with the given sequence. Type defaults to Response, and Publish
// imitates a burst message.
Bytes pass_through_response(uint16_t sequence, const Frame& reply, HipType type = HipType::Response) {
    return encode_hip(type, HipId::PassThrough, 0, sequence, strip_preambles(encode(reply)));
}

TEST(HartIpPeers, SkipsPublishedAndStaleMessagesAndKeepsTheBurstBit) {
    // The script accepts the initiate (id 0) and gives a bare response to other non-pass-through
    // ids. A pass-through (id 3) gets three messages, and only the last one carries the request's
    // sequence.
    ScriptedServer server([](const HipMessage& m) -> std::vector<Bytes> {
        if (m.header.id == 0) return {testing::accept_initiate(m)};
        if (m.header.id != 3) return {encode_hip(HipType::Response, static_cast<HipId>(m.header.id), 0, m.header.sequence)};
        Address a = Address::short_form(0);
        a.burst = true;  // the device is in burst mode
        return {
            // a burst message published between request and answer (delimiter 0x01 would be a
            // burst frame on a loop; gateways publish them as replies)
            pass_through_response(0, make_reply(a, 1, 0, 0, Bytes{1, 2, 3, 4, 5}), HipType::Publish),
            // an answer to an older request
            pass_through_response(static_cast<uint16_t>(m.header.sequence - 1), make_reply(a, 9, 0, 0)),
            // the answer
            pass_through_response(m.header.sequence, make_reply(a, 0, 0, 0x10, Bytes{0xFE})),
        };
    });
    HartIpTransport link(client_to(server.port()));
    const auto r = link.exchange(encode(make_request(Address::short_form(0), 0)));
    ASSERT_TRUE(r.ok()) << r.error;
    const auto d = decode(r.reply);
    ASSERT_TRUE(d.ok()) << d.error;
    // Command 0, status 0x10 and the burst bit belong only to the third message. This shows the
    // client skipped both the Publish and the reply whose sequence is one behind, and that it
    // keeps the burst bit it received.
    EXPECT_EQ(d.frame.command, 0);
    EXPECT_TRUE(d.frame.address.burst);
    EXPECT_EQ(d.frame.device_status(), 0x10);
}

TEST(HartIpPeers, ALateAnswerIsDiscardedByTheNextExchange) {
    // Holds the sequence of the request that was left unanswered, so that its late reply can be
    // sent just ahead of the next one.
    std::optional<uint16_t> unanswered;
    ScriptedServer server([&](const HipMessage& m) -> std::vector<Bytes> {
        if (m.header.id == 0) return {testing::accept_initiate(m)};
        if (m.header.id != 3) return {encode_hip(HipType::Response, static_cast<HipId>(m.header.id), 0, m.header.sequence)};
        if (!unanswered) {
            unanswered = m.header.sequence;  // too slow the first time
            return {};
        }
        // The stale reply (command 1) comes first. The client has to discard it because of its old
        // sequence and return command 2.
        return {pass_through_response(*unanswered, make_reply(Address::short_form(0), 1, 0, 0, Bytes{0xAA})),
                pass_through_response(m.header.sequence, make_reply(Address::short_form(0), 2, 0, 0, Bytes{0xBB}))};
    });
    HartIpTransport link(client_to(server.port()));
    const auto first = link.exchange(encode(make_request(Address::short_form(0), 1)));
    // The error names the loopback host, the server port and the 300 ms timeout set in client_to.
    EXPECT_EQ(first.error, "no answer from HART-IP server 127.0.0.1:" + std::to_string(server.port()) + " within 300 ms");
    const auto second = link.exchange(encode(make_request(Address::short_form(0), 2)));
    ASSERT_TRUE(second.ok()) << second.error;
    EXPECT_EQ(decode(second.reply).frame.command, 2);
}

// A reply cut after its header leaves the stream out of step: whatever comes next would be read
// from the middle of a message. The link must time out, send nothing more and stay broken.
TEST(HartIpPeers, AReplyCutAfterItsHeaderBreaksTheLink) {
    // Written on the server thread and read by the test thread after join.
    std::atomic<int> pass_throughs{0};
    Bytes rest;  // the part of the last reply not yet sent
    ScriptedServer server([&](const HipMessage& m) -> std::vector<Bytes> {
        if (m.header.id == 0) return {testing::accept_initiate(m)};
        if (m.header.id != 3) return {encode_hip(HipType::Response, static_cast<HipId>(m.header.id), 0, m.header.sequence)};
        ++pass_throughs;
        const Bytes reply = pass_through_response(m.header.sequence, make_reply(Address::short_form(0), 1, 0, 0, Bytes{0xAA}));
        std::vector<Bytes> out;
        if (!rest.empty()) out.push_back(rest);  // the rest of the cut reply comes with the next one
        // Only the 8-byte header goes out now. The client then reads a byte count that cannot be
        // filled before its timeout.
        out.push_back(Bytes(reply.begin(), reply.begin() + kHipHeaderSize));
        rest.assign(reply.begin() + kHipHeaderSize, reply.end());
        return out;
    });
    std::string broken;
    {
        HartIpTransport link(client_to(server.port()));
        const auto first = link.exchange(encode(make_request(Address::short_form(0), 1)));
        EXPECT_EQ(first.error, "no answer from HART-IP server 127.0.0.1:" + std::to_string(server.port()) + " within 300 ms");
        // A timeout in the middle of a message marks the link broken, with the same text as the
        // failed exchange.
        broken = link.broken_reason();
        EXPECT_EQ(broken, first.error);
        const auto second = link.exchange(encode(make_request(Address::short_form(0), 1)));
        EXPECT_EQ(second.error, broken);  // at once, with the reason, and not from the stream
        EXPECT_EQ(link.broken_reason(), broken);
    }
    // join returns only after the server thread has read everything the client sent, so the count
    // checked below is final.
    server.join();
    EXPECT_EQ(pass_throughs, 1);  // nothing went out after the cut reply
}

TEST(HartIpPeers, PassThroughOutsideASessionIsReported) {
    ScriptedServer server([](const HipMessage& m) -> std::vector<Bytes> {
        if (m.header.id == 0) return {testing::accept_initiate(m)};
        // This server forgot the session (e.g. restarted): status 16, access restricted.
        return {encode_hip(HipType::Response, static_cast<HipId>(m.header.id), 16, m.header.sequence)};
    });
    HartIpTransport link(client_to(server.port()));
    const auto r = link.exchange(encode(make_request(Address::short_form(0), 0)));
    // Status 16 on the pass-through reply becomes a named refusal instead of a timeout or a decode
    // failure.
    EXPECT_EQ(r.error, "HART-IP server refused pass-through: access restricted");
}

TEST(HartIpPeers, ARefusedSessionInitiateNamesTheReason) {
    struct Case {
        const char* what;
        Bytes answer;  // sequence number 1: the client's first request
        const char* error;
    };
    // A refusal can come as a Response with a nonzero status, an Error message or a NAK. Each must
    // reach the caller as a HartIpError whose text names the status.
    const Case cases[] = {
        {"all sessions in use", encode_hip(HipType::Response, HipId::SessionInitiate, 15, 1),
         "HART-IP server refused session initiate: all sessions in use"},
        {"error message", encode_hip(HipType::Error, HipId::SessionInitiate, 14, 1),
         "HART-IP server answered session initiate with error (version not supported)"},
        {"NAK", encode_hip(HipType::Nak, HipId::SessionInitiate, 64, 1),
         "HART-IP server answered session initiate with NAK (not implemented)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh server, because each connection initiates only once. The script
        // answers every request with the same canned message.
        ScriptedServer server([&](const HipMessage&) { return std::vector<Bytes>{c.answer}; });
        try {
            // The constructor performs the session initiate, so a refusal throws here and the line
            // below is reached only when the session was accepted.
            HartIpTransport link(client_to(server.port()));
            ADD_FAILURE() << "session accepted";
        } catch (const HartIpError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(HartIpPeers, ASilentServerTimesOut) {
    // The server never answers, so the initiate times out inside the constructor. The timeout text
    // is prefixed to show which step failed.
    ScriptedServer server([](const HipMessage&) { return std::vector<Bytes>{}; });
    try {
        HartIpTransport link(client_to(server.port()));
        ADD_FAILURE() << "session accepted";
    } catch (const HartIpError& e) {
        EXPECT_EQ(std::string(e.what()), "session initiate failed: no answer from HART-IP server 127.0.0.1:" +
                                             std::to_string(server.port()) + " within 300 ms");
    }
}

TEST(HartIpPeers, NoServerAtAll) {
    // Bind a port, then free it, so that nothing listens there.
    uint16_t port;
    {
        // With a 1 ms lifetime the serving thread ends almost at once, and the destructor closes
        // the listener, so later connections to the port find nothing.
        ScriptedServer gone([](const HipMessage&) { return std::vector<Bytes>{}; }, 1ms);
        port = gone.port();
    }
    // A refused connection has to surface as HartIpError from the constructor, not as some other
    // exception type.
    EXPECT_THROW(HartIpTransport link(client_to(port)), HartIpError);
}

// ---- our server against broken peers
struct Expected {
    bool answered;
    HipType type = HipType::Response;
    uint8_t status = 0;
};

TEST(HartIpServerRobustness, AnswersOrDropsBadMessagesOverTcp) {
    testing::TinySlave slave;
    HartIpServerOptions so;
    // Port 0 lets the system choose a free port. The test reads the real one back through
    // tcp_port().
    so.port = 0;
    HartIpServer server(slave, so);
    server.start();

    // A valid initiate with sequence 1, sent first by the cases that need an open session.
    const Bytes initiate = encode_hip(HipType::Request, HipId::SessionInitiate, 0, 1,
                                      encode_session_initiate_body({kPrimaryMaster, 10000}));
    struct Case {
        const char* what;
        std::vector<Bytes> before;  // sent and answered first
        Bytes message;
        Expected expected;
        bool closes = false;  // the server hangs up after answering
    };
    const Bytes poll0 = {0x02, 0x80, 0x00, 0x00, 0x82};  // short request, poll 0, command 0, check
    // Every bad message carries sequence 5, and the answer must echo it even when the message is
    // refused. Status 16 is access restricted, 5 too few bytes, 14 version not supported and 64
    // not implemented. Cases marked as closing are the ones whose header cannot be trusted
    // (version 0, byte count 3, type 9): the server answers with an Error and then hangs up.
    const Case cases[] = {
        {"pass-through before initiate", {}, encode_hip(HipType::Request, HipId::PassThrough, 0, 5, poll0),
         {true, HipType::Response, 16}},
        {"keep-alive before initiate", {}, encode_hip(HipType::Request, HipId::KeepAlive, 0, 5),
         {true, HipType::Response, 16}},
        {"second initiate", {initiate},
         encode_hip(HipType::Request, HipId::SessionInitiate, 0, 5, encode_session_initiate_body({kPrimaryMaster, 10000})),
         {true, HipType::Response, 16}},
        {"initiate without timer", {}, encode_hip(HipType::Request, HipId::SessionInitiate, 0, 5, Bytes{1}),
         {true, HipType::Response, 5}},
        {"master type 7", {}, encode_hip(HipType::Request, HipId::SessionInitiate, 0, 5, Bytes{7, 0, 0, 1, 0}),
         {true, HipType::Response, 2}},
        {"unknown message id 9", {initiate}, Bytes{0x01, 0x00, 0x09, 0x00, 0x00, 0x05, 0x00, 0x08},
         {true, HipType::Nak, 64}},
        {"pass-through of 2 bytes", {initiate}, encode_hip(HipType::Request, HipId::PassThrough, 0, 5, Bytes{0x02, 0x80}),
         {true, HipType::Response, 5}},
        // A later version is refused in ours and the stream goes on; version 0 never existed.
        {"version 2", {}, Bytes{0x02, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x08}, {true, HipType::Nak, 14}},
        {"version 0", {}, Bytes{0x00, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x08}, {true, HipType::Error, 14}, true},
        {"byte count 3", {}, Bytes{0x01, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x03}, {true, HipType::Error, 5}, true},
        {"message type 9", {}, Bytes{0x01, 0x09, 0x02, 0x00, 0x00, 0x05, 0x00, 0x08}, {true, HipType::Error, 2}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new connection per case, so each case starts without a session.
        const int fd = testing::connect_tcp(server.tcp_port());
        ASSERT_GE(fd, 0);
        for (const auto& b : c.before) {
            testing::send_all(fd, b);
            // Setup answers are read and thrown away, so the next read returns the case's own
            // reply.
            ASSERT_TRUE(testing::read_hip(fd));
        }
        testing::send_all(fd, c.message);
        const auto answer = testing::read_hip(fd);
        ASSERT_TRUE(answer);
        const auto parsed = parse_hip(*answer);
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        EXPECT_EQ(parsed.message.header.type, c.expected.type);
        EXPECT_EQ(parsed.message.header.status, c.expected.status);
        EXPECT_EQ(parsed.message.header.sequence, 5);
        if (c.closes) {
            uint8_t byte;
            EXPECT_FALSE(testing::read_exact(fd, &byte, 1, 5s));  // end of stream, not a timeout
        }
        ::close(fd);
    }

    // A response sent to the server is dropped; the connection goes on.
    const int fd = testing::connect_tcp(server.tcp_port());
    // A Response sent toward the server gets no answer. The initiate's reply with sequence 1
    // arriving first shows that nothing was sent back for sequence 6.
    testing::send_all(fd, encode_hip(HipType::Response, HipId::KeepAlive, 0, 6));
    testing::send_all(fd, initiate);
    const auto answer = testing::read_hip(fd);
    ASSERT_TRUE(answer);
    EXPECT_EQ(parse_hip(*answer).message.header.sequence, 1);
    ::close(fd);

    // Still serving.
    HartIpClientOptions o;
    o.port = server.tcp_port();
    // Default client options against the same server. After all the bad connections above, it must
    // still open a session and complete a poll.
    HartIpTransport link(o);
    EXPECT_TRUE(link.exchange(encode(make_request(Address::short_form(0), 0))).ok());
    // Only nonzero counts are required: refusals come from the answered cases and drops come at
    // least from the stray response.
    EXPECT_GT(server.stats().refused, 0u);
    EXPECT_GT(server.stats().dropped, 0u);
}

TEST(HartIpServerRobustness, ADeviceThatThrowsIsSilentAndTheServerGoesOn) {
    // Throws on command 99 and otherwise behaves like TinySlave, to show that a throwing handler
    // turns into a silent device.
    struct Fragile : testing::TinySlave {
        std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override {
            const auto d = decode(request);
            if (d.ok() && d.frame.command == 99) throw std::runtime_error("device fault");
            return TinySlave::handle(request);
        }
    } slave;
    HartIpServerOptions so;
    so.port = 0;
    HartIpServer server(slave, so);
    server.start();
    HartIpClientOptions o;
    o.port = server.tcp_port();
    HartIpTransport link(o);
    // The client reports no reply, and the next exchange on the same link succeeds, so the
    // exception ended neither the session nor the server.
    EXPECT_EQ(link.exchange(encode(make_request(Address::short_form(0), 99))).error, "no reply");
    EXPECT_TRUE(link.exchange(encode(make_request(Address::short_form(0), 0))).ok());
}

TEST(HartIpServerRobustness, AnswersABadDatagramWithAnError) {
    testing::TinySlave slave;
    HartIpServerOptions so;
    so.port = 0;
    // UDP only, so the test talks to the datagram port.
    so.tcp = false;
    so.udp = true;
    HartIpServer server(slave, so);
    server.start();

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.udp_port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting the datagram socket fixes the peer, so send and recv need no addresses and only
    // the server's datagrams arrive.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Keep-alive header claiming 12 bytes in an 8-byte datagram.
    const Bytes bad = {0x01, 0x00, 0x02, 0x00, 0x00, 0x07, 0x00, 0x0C};
    ASSERT_EQ(::send(fd, bad.data(), bad.size(), 0), 8);
    // Waits up to 5 s, so a missing answer fails the test instead of blocking forever in recv.
    ASSERT_TRUE(testing::wait_readable(fd, 5s));
    // The buffer is larger than the expected answer, so an over-long reply would show up as a
    // count above 8.
    Bytes got(64);
    const auto n = ::recv(fd, got.data(), got.size(), 0);
    ASSERT_EQ(n, 8);
    got.resize(8);
    EXPECT_EQ(got, (Bytes{0x01, 0x03, 0x02, 0x05, 0x00, 0x07, 0x00, 0x08}));  // error, keep alive, too few bytes, seq 7
    ::close(fd);
}

}  // namespace
}  // namespace ddc::hart
