// Our HART-IP client against our server, over loopback TCP and UDP.
#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include "hart/hartip_client.h"
#include "hart/hartip_server.h"
#include "hart/read_retry.h"
#include "link_fixtures.h"

namespace ddc::hart {
namespace {

using namespace std::chrono_literals;
using testing::TinySlave;

// Each server listens on only one transport, on a port the system picks.
HartIpServerOptions local_server(bool udp) {
    HartIpServerOptions o;
    o.port = 0;
    o.tcp = !udp;
    o.udp = udp;
    return o;
}

HartIpClientOptions client_for(const HartIpServer& server, bool udp) {
    HartIpClientOptions o;
    o.mode = udp ? HipMode::Udp : HipMode::Tcp;
    o.port = udp ? server.udp_port() : server.tcp_port();
    o.reply_timeout = 2s;
    return o;
}

// The bool parameter is true for UDP and false for TCP.
class HartIpLink : public ::testing::TestWithParam<bool> {};

TEST_P(HartIpLink, CarriesShortAndLongFrames) {
    TinySlave slave;
    HartIpServer server(slave, local_server(GetParam()));
    server.start();
    {
        HartIpTransport link(client_for(server, GetParam()));
        // 60000 is the inactivity time the server granted during session initiate.
        EXPECT_EQ(link.granted_inactivity_ms(), 60000u);

        const auto r0 = link.exchange(encode(make_request(Address::short_form(0), 0)));
        ASSERT_TRUE(r0.ok()) << r0.error;
        const auto d0 = decode(r0.reply);
        ASSERT_TRUE(d0.ok()) << d0.error;
        EXPECT_EQ(d0.frame.command, 0);
        EXPECT_EQ(std::vector<uint8_t>(d0.frame.payload().begin(), d0.frame.payload().end()),
                  (std::vector<uint8_t>{0xFE, 0x26, 0x5A}));

        // Command 6 writes the data byte 42 to the long address. The following command 1 to the
        // same device must return 42 as its first payload byte.
        const auto w = link.exchange(encode(make_request(testing::tiny_long_address(), 6, {42})));
        ASSERT_TRUE(w.ok()) << w.error;
        const auto r1 = link.exchange(encode(make_request(testing::tiny_long_address(), 1)));
        ASSERT_TRUE(r1.ok()) << r1.error;
        const auto d1 = decode(r1.reply);
        ASSERT_TRUE(d1.ok());
        EXPECT_EQ(d1.frame.address, testing::tiny_long_address());
        EXPECT_EQ(d1.frame.payload()[0], 42);

        // Nobody at poll address 3: the server says so at once instead of letting us time out.
        EXPECT_EQ(link.exchange(encode(make_request(Address::short_form(3), 0))).error, "no reply");
        // All four exchanges count as transactions, including the unanswered one to poll address
        // 3. The server passes each of them to the slave, so pass_throughs is also 4.
        EXPECT_EQ(link.stats().transactions, 4u);
        EXPECT_EQ(link.stats().unanswered, 1u);
        EXPECT_EQ(server.active_sessions(), 1u);
    }
    // The client closed its session on the way out (bounded wait for the server to notice).
    for (int i = 0; i < 200 && server.active_sessions() != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.active_sessions(), 0u);
    EXPECT_EQ(server.stats().sessions_opened, 1u);
    EXPECT_EQ(server.stats().pass_throughs, 4u);
}

TEST_P(HartIpLink, KeepAliveHoldsAnIdleSession) {
    TinySlave slave;
    HartIpServer server(slave, local_server(GetParam()));
    server.start();
    auto o = client_for(server, GetParam());
    // Keep-alives every 50 ms must hold a 600 ms inactivity timer open across a 1500 ms pause.
    o.inactivity_ms = 600;
    o.keepalive_interval = 50ms;
    HartIpTransport link(o);
    EXPECT_TRUE(link.exchange(encode(make_request(Address::short_form(0), 0))).ok());
    std::this_thread::sleep_for(1500ms);  // well past the inactivity timer
    const auto r = link.exchange(encode(make_request(Address::short_form(0), 1)));
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_GT(link.keepalives_sent(), 0u);
    EXPECT_EQ(server.stats().sessions_timed_out, 0u);
    EXPECT_EQ(server.stats().sessions_opened, 1u);
}

TEST_P(HartIpLink, WithoutKeepAliveTheServerClosesTheIdleSession) {
    TinySlave slave;
    HartIpServer server(slave, local_server(GetParam()));
    server.start();
    auto o = client_for(server, GetParam());
    o.inactivity_ms = 200;
    o.keepalive = false;
    HartIpTransport link(o);
    // Waits at most 500 × 10 ms for the server's 200 ms timer to expire.
    for (int i = 0; i < 500 && server.stats().sessions_timed_out == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.stats().sessions_timed_out, 1u);
    const auto r = link.exchange(encode(make_request(Address::short_form(0), 0)));
    EXPECT_FALSE(r.ok());
    // TCP: the server hung up. UDP: the server no longer knows this peer.
    EXPECT_TRUE(r.error.find("closed the connection") != std::string::npos ||
                r.error.find("access restricted") != std::string::npos)
        << r.error;
}

TEST_P(HartIpLink, ServerStoppedMidExchangeGivesAClearError) {
    // A slave that holds the request until the test has stopped the server.
    struct HeldSlave : Slave {
        // m, cv and the two flags hand control between the server's handler and the test: entered
        // is set when the request arrives, and release lets handle continue.
        std::mutex m;
        std::condition_variable cv;
        bool entered = false, release = false;
        std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override {
            std::unique_lock lock(m);
            entered = true;
            cv.notify_all();
            cv.wait_for(lock, 10s, [&] { return release; });
            return TinySlave().handle(request);
        }
    } slave;
    auto server = std::make_unique<HartIpServer>(slave, local_server(GetParam()));
    server->start();
    auto o = client_for(*server, GetParam());
    o.reply_timeout = 1s;
    HartIpTransport link(o);
    auto pending = std::async(std::launch::async, [&] { return link.exchange(encode(make_request(Address::short_form(0), 0))); });
    {
        std::unique_lock lock(slave.m);
        ASSERT_TRUE(slave.cv.wait_for(lock, 10s, [&] { return slave.entered; }));
        // The server is stopped while the request is held and only then released, so the client
        // cannot get the reply.
        server->stop();
        slave.release = true;
        slave.cv.notify_all();
    }
    server.reset();
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
    const auto r = pending.get();
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.find("closed the connection") != std::string::npos ||  // TCP
                r.error.find("no answer from HART-IP server") != std::string::npos)  // UDP
        << r.error;
    // Later exchanges fail at once with the reason instead of waiting again.
    if (!GetParam()) {
        EXPECT_EQ(link.exchange(encode(make_request(Address::short_form(0), 0))).error, r.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HartIpLink, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Udp" : "Tcp"; });

TEST(HartIpServer, RefusesASessionBeyondItsLimit) {
    TinySlave slave;
    auto so = local_server(false);
    // With one slot, the second transport's constructor throws, while the first keeps its session
    // and is still served.
    so.max_sessions = 1;
    HartIpServer server(slave, so);
    server.start();
    HartIpTransport first(client_for(server, false));
    try {
        HartIpTransport second(client_for(server, false));
        ADD_FAILURE() << "a second session was accepted";
    } catch (const HartIpError& e) {
        EXPECT_STREQ(e.what(), "HART-IP server refused session initiate: all sessions in use");
    }
    EXPECT_TRUE(first.exchange(encode(make_request(Address::short_form(0), 0))).ok());
}

TEST(HartIpServer, ClampsTheInactivityTimerWithAWarning) {
    TinySlave slave;
    auto so = local_server(false);
    so.max_inactivity_ms = 5000;
    HartIpServer server(slave, so);
    server.start();
    auto o = client_for(server, false);
    // The server caps the requested hour at its 5000 ms maximum, and that capped value is what it
    // grants.
    o.inactivity_ms = 3'600'000;
    HartIpTransport link(o);
    EXPECT_EQ(link.granted_inactivity_ms(), 5000u);
}

TEST(HartIpServer, StopsOnASignal) {
    TinySlave slave;
    HartIpServer server(slave, local_server(false));
    server.stop_on_signals({SIGUSR2});
    auto running = std::async(std::launch::async, [&] { server.run(); });
    // The handler is installed by now; the signal is delivered through the server's own thread.
    std::raise(SIGUSR2);
    EXPECT_EQ(running.wait_for(10s), std::future_status::ready);
}

TEST(HartIpRetry, RepeatsBusyReadsOnlyWhenAsked) {
    TinySlave slave;
    HartIpServer server(slave, local_server(false));
    server.start();
    HartIpTransport link(client_for(server, false));
    const auto read = encode(make_request(Address::short_form(0), 1));

    slave.busy = 2;
    // slave.busy = 2 makes the first reply busy. A plain exchange returns that busy reply as it is
    // and sends only one request.
    const auto plain = link.exchange(read);  // a plain exchange never repeats
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(is_busy_or_delayed(plain.reply));
    EXPECT_EQ(slave.requests, 1);

    // With retries allowed, request two is still busy and request three succeeds, for three
    // requests in total.
    const auto retried = exchange_read(link, read, {.max_retries = 3, .delay = 1ms});
    ASSERT_TRUE(retried.ok());
    EXPECT_FALSE(is_busy_or_delayed(retried.reply));
    EXPECT_EQ(decode(retried.reply).frame.response_code(), 0);
    EXPECT_EQ(slave.requests, 3);

    slave.busy = 5;
    // With five busy answers queued and two retries allowed, three more requests are made,
    // bringing the total to 6. The last reply is still busy.
    const auto bounded = exchange_read(link, read, {.max_retries = 2, .delay = 1ms});
    EXPECT_TRUE(is_busy_or_delayed(bounded.reply));
    EXPECT_EQ(slave.requests, 6);
}

TEST(HartIpUrl, ParsesHostPortAndMode) {
    struct Case {
        const char* url;
        const char* host;
        uint16_t port;
        HipMode mode;
    };
    // A missing port means 5094, "+udp" in the scheme selects UDP, brackets are removed around
    // IPv6 hosts, and a trailing slash is accepted.
    const Case ok[] = {
        {"hartip://127.0.0.1", "127.0.0.1", 5094, HipMode::Tcp},
        {"hartip://gateway.local:20004", "gateway.local", 20004, HipMode::Tcp},
        {"hartip+udp://10.1.2.3:5094/", "10.1.2.3", 5094, HipMode::Udp},
        {"hartip://[::1]:6000", "::1", 6000, HipMode::Tcp},
    };
    for (const auto& c : ok) {
        SCOPED_TRACE(c.url);
        const auto o = parse_hartip_url(c.url);
        EXPECT_EQ(o.host, c.host);
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.mode, c.mode);
    }
    // Each of these must throw: a wrong scheme, an empty host, an empty port, port 0, a port above
    // 65535, a non-digit port and an unclosed bracket.
    for (const char* bad : {"http://x", "hartip://", "hartip://h:", "hartip://h:0", "hartip://h:70000", "hartip://h:5a",
                            "hartip://[::1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_hartip_url(bad), HartIpError);
    }
}

}  // namespace
}  // namespace ddc::hart
