// Our server against clients that hold slots they do not use, and against clients of a later
// HART-IP version. Abusers connect from 127.0.0.2 (and .3, .4, ...: all of 127/8 is loopback), the
// well-behaved client from 127.0.0.1, so per-peer bounds can tell them apart.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "hart/hartip_client.h"
#include "hart/hartip_server.h"
#include "link_fixtures.h"

namespace ddc::hart {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using testing::TinySlave;

// Binds to the given local address with port 0, so the kernel picks the port and the server sees
// the connection come from that 127/8 address. If the bind fails, the socket is closed and -1 is
// returned.
int socket_from(int type, const char* source) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool connect_to(int fd, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// A TCP (or connected UDP) socket from `source` to the server; -1 when that fails.
int open_from(const char* source, uint16_t port, int type = SOCK_STREAM) {
    const int fd = socket_from(type, source);
    if (fd < 0) return -1;
    if (!connect_to(fd, port)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Bytes initiate(uint32_t inactivity_ms, uint16_t sequence = 1, uint8_t version = kHipVersion) {
    Bytes m = encode_hip(HipType::Request, HipId::SessionInitiate, 0, sequence,
                         encode_session_initiate_body({kPrimaryMaster, inactivity_ms}));
    // The version is the first header byte, so overwriting it after encoding builds an initiate in
    // a version the server may not speak.
    m[0] = version;
    return m;
}

std::optional<HipMessage> answer_on(int fd, int type) {
    std::optional<Bytes> raw;
    // TCP carries a byte stream, so read_hip reads one whole message. On UDP a single recv takes
    // one datagram of up to kHipMaxMessage bytes.
    if (type == SOCK_STREAM) {
        raw = testing::read_hip(fd, 3s);
    } else if (testing::wait_readable(fd, 3s)) {
        Bytes d(kHipMaxMessage);
        const auto n = ::recv(fd, d.data(), d.size(), 0);
        if (n > 0) raw = Bytes(d.begin(), d.begin() + n);
    }
    if (!raw) return std::nullopt;
    auto parsed = parse_hip(*raw);
    // An answer that does not parse is treated the same as no answer.
    if (!parsed.ok()) return std::nullopt;
    return parsed.message;
}

// Initiates a session on `fd` and returns the answer's status (-1: no answer).
int initiate_on(int fd, int type, uint32_t inactivity_ms) {
    testing::send_all(fd, initiate(inactivity_ms));
    const auto a = answer_on(fd, type);
    return a ? a->header.status : -1;
}

bool closed_by_server(int fd) {
    uint8_t byte;
    // A failed one-byte read alone could just be the 3 s timeout. If the socket is also readable
    // at once, the stream has ended or errored, meaning the server hung up.
    return !testing::read_exact(fd, &byte, 1, 3s) && testing::wait_readable(fd, 0ms);
}

HartIpServerOptions local(bool udp = false) {
    HartIpServerOptions o;
    // Port 0 lets the system pick a free port, which tests read back through tcp_port or udp_port.
    o.port = 0;
    o.udp = udp;
    return o;
}

TEST(HartIpServerSessions, AnswersEveryRefusedInitiate) {
    TinySlave slave;
    auto so = local();
    so.max_sessions = 2;
    so.max_sessions_per_peer = 2;
    // An hour-long reclaim threshold stops the two accepted sessions from being reclaimed during
    // the loop, so every later initiate must be refused.
    so.reclaim_idle_after = 1h;
    HartIpServer server(slave, so);
    server.start();
    std::vector<int> fds;
    int served = 0, refused = 0;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const int fd = open_from("127.0.0.1", server.tcp_port());
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        const int status = initiate_on(fd, SOCK_STREAM, 60000);
        if (status == hip_status::kSuccess) {
            ++served;
        } else {
            EXPECT_EQ(status, hip_status::kAllSessionsInUse);
            EXPECT_TRUE(closed_by_server(fd));
            ++refused;
        }
    }
    EXPECT_EQ(served, 2);
    EXPECT_EQ(refused, 10);
    for (int fd : fds) ::close(fd);
}

TEST(HartIpServerSessions, OnePeerNeverTakesEverySlot) {
    TinySlave slave;
    auto so = local();
    so.max_sessions = 4;
    so.reclaim_idle_after = 1h;
    HartIpServer server(slave, so);
    server.start();
    std::vector<int> fds;
    std::vector<int> statuses;
    for (int i = 0; i < 5; ++i) {
        const int fd = open_from("127.0.0.2", server.tcp_port());
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        statuses.push_back(initiate_on(fd, SOCK_STREAM, 60000));
    }
    // Five sessions from one peer compete for four slots. Three are accepted and two refused,
    // which leaves a slot for the client from 127.0.0.1.
    EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0, 15, 15}));
    HartIpClientOptions o;
    o.port = server.tcp_port();
    HartIpTransport link(o);
    EXPECT_TRUE(link.exchange(encode(make_request(Address::short_form(0), 0))).ok());
    for (int fd : fds) ::close(fd);
}

TEST(HartIpServerSessions, AFullServerReclaimsTheLongestSilentSession) {
    TinySlave slave;
    auto so = local();
    so.max_sessions = 2;
    so.max_sessions_per_peer = 2;
    // A session becomes reclaimable after 200 ms of silence, and reclaiming happens only when a
    // new initiate finds the server full.
    so.reclaim_idle_after = 200ms;
    HartIpServer server(slave, so);
    server.start();
    const int silent = open_from("127.0.0.1", server.tcp_port());
    const int busy = open_from("127.0.0.1", server.tcp_port());
    ASSERT_EQ(initiate_on(silent, SOCK_STREAM, 60000), 0);
    ASSERT_EQ(initiate_on(busy, SOCK_STREAM, 60000), 0);
    // Too early: both were heard just now.
    const int early = open_from("127.0.0.1", server.tcp_port());
    EXPECT_EQ(initiate_on(early, SOCK_STREAM, 60000), hip_status::kAllSessionsInUse);
    ::close(early);
    // After 300 ms both sessions are past the threshold. The keep-alive on busy restarts its
    // silence, so silent is the longest silent session and the one to reclaim.
    std::this_thread::sleep_for(300ms);
    testing::send_all(busy, encode_hip(HipType::Request, HipId::KeepAlive, 0, 2));
    ASSERT_TRUE(answer_on(busy, SOCK_STREAM));
    const int late = open_from("127.0.0.1", server.tcp_port());
    // The new initiate is served by closing silent, and busy's next keep-alive shows that busy
    // kept its session.
    EXPECT_EQ(initiate_on(late, SOCK_STREAM, 60000), hip_status::kSuccess);
    EXPECT_TRUE(closed_by_server(silent));
    testing::send_all(busy, encode_hip(HipType::Request, HipId::KeepAlive, 0, 3));
    const auto still = answer_on(busy, SOCK_STREAM);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->header.status, hip_status::kSuccess);
    EXPECT_EQ(server.stats().sessions_reclaimed, 1u);
    for (int fd : {silent, busy, late}) ::close(fd);
}

TEST(HartIpServerSessions, APreSessionConnectionIsClosedOnTimeWhateverItSends) {
    TinySlave slave;
    auto so = local();
    so.handshake_timeout = 300ms;
    HartIpServer server(slave, so);
    server.start();
    const int fd = open_from("127.0.0.1", server.tcp_port());
    ASSERT_GE(fd, 0);
    const auto opened = std::chrono::steady_clock::now();
    bool closed = false;
    // Each keep-alive arrives before any session exists, and the loop stops at the first one left
    // unanswered. Keep-alives must not extend the handshake timeout, or the 1500 ms bound below
    // would be exceeded.
    for (uint16_t seq = 1; seq < 40 && !closed; ++seq) {  // keep-alives outside a session, every 50 ms
        testing::send_all(fd, encode_hip(HipType::Request, HipId::KeepAlive, 0, seq));
        closed = !answer_on(fd, SOCK_STREAM);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - opened, 1500ms);
    ::close(fd);
}

// Out of descriptors, the server cannot take a waiting connection; once some are free again it
// takes it and serves it.
TEST(HartIpServerSessions, KeepsAcceptingAfterRunningOutOfDescriptors) {
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
    // With no descriptor left, asio's reactor calls into its timer queue through a pointer whose
    // dynamic type UBSan's vptr check cannot see (type info not unique across the header-only
    // library's copies); the GCC builds run it.
    GTEST_SKIP() << "not under clang's sanitizers";
#endif
#endif
    TinySlave slave;
    HartIpServer server(slave, local());
    server.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlimit saved = files;
    // No descriptor left: a limit just above those in use, every free one below it taken.
    int highest = fd;
    // Records the highest open descriptor among the next 4095 numbers, so the limit set below lies
    // above every descriptor in use in that range.
    for (int probe = fd + 1; probe < fd + 4096; ++probe)
        if (::fcntl(probe, F_GETFD) != -1) highest = probe;
    files.rlim_cur = static_cast<rlim_t>(highest + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    std::vector<int> fillers;
    // dup always takes the lowest free number, so it fails only once every number below the new
    // limit is in use.
    for (int d; (d = ::dup(fd)) >= 0;) fillers.push_back(d);
    // The kernel completes the handshake into the listen queue, but the server's accept has no
    // descriptor left to return.
    const bool connected = connect_to(fd, server.tcp_port());  // the kernel completes it; the server cannot take it
    // Gives the server time to run into the failed accept before descriptors are freed.
    std::this_thread::sleep_for(200ms);
    for (int d : fillers) ::close(d);
    // The saved limit is restored only after the fillers are closed. The initiate below then shows
    // that the waiting connection was accepted and served.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(connected);
    EXPECT_EQ(initiate_on(fd, SOCK_STREAM, 60000), hip_status::kSuccess);
    ::close(fd);
}

// A client of a later version is told, in version 1, that its version is not spoken, and can
// then go on in version 1 (on TCP over the same connection).
TEST(HartIpServerSessions, AnswersAnotherVersionSoThatTheClientCanFallBack) {
    TinySlave slave;
    HartIpServer server(slave, local(true));
    server.start();
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
        SCOPED_TRACE(type == SOCK_STREAM ? "TCP" : "UDP");
        const int fd = open_from("127.0.0.1", type == SOCK_STREAM ? server.tcp_port() : server.udp_port(), type);
        ASSERT_GE(fd, 0);
        const Bytes direct_pdu = {0x02, 0x00, 0x04, 0x00, 0x00, 0x08, 0x00, 0x0A, 0xAA, 0xBB};  // v2, id 4, 2 bytes
        // Each message gets a version 1 Nak that keeps the request's id and sequence number, so
        // the client can match the Nak to what it sent.
        for (const auto& [what, message, id, sequence] :
             {std::tuple{"session initiate", initiate(60000, 7, 2), uint8_t{0}, uint16_t{7}},
              std::tuple{"direct PDU", direct_pdu, uint8_t{4}, uint16_t{8}}}) {
            SCOPED_TRACE(what);
            testing::send_all(fd, message);
            const auto a = answer_on(fd, type);
            ASSERT_TRUE(a);
            EXPECT_EQ(a->header.version, 1);
            EXPECT_EQ(a->header.type, HipType::Nak);
            EXPECT_EQ(a->header.id, id);
            EXPECT_EQ(a->header.status, hip_status::kVersionNotSupported);
            EXPECT_EQ(a->header.sequence, sequence);
        }
        // The same descriptor then carries a version 1 initiate, which must be served.
        EXPECT_EQ(initiate_on(fd, type, 60000), hip_status::kSuccess);
        ::close(fd);
    }
}

// ---- a well-behaved client's service while others abuse the server

struct Figures {
    int tries = 0, served = 0;
    // Ninety-ninth percentile of the durations of served tries, or zero when no try was served.
    std::chrono::microseconds p99{0};
};

// Opens a session, reads once and closes, again and again for `span`.
Figures well_behaved(uint16_t port, HipMode mode, std::chrono::milliseconds span) {
    Figures f;
    std::vector<std::chrono::microseconds> took;
    const auto request = encode(make_request(Address::short_form(0), 0));
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        ++f.tries;
        const auto t0 = std::chrono::steady_clock::now();
        try {
            HartIpClientOptions o;
            o.port = port;
            o.mode = mode;
            // Each try builds its own transport, so the measured time covers connecting, session
            // initiate, one exchange and closing. Keep-alive is off because each session lives for
            // a single read.
            o.reply_timeout = 1s;
            o.keepalive = false;
            HartIpTransport link(o);
            // A failed exchange and a thrown HartIpError both count as a try that was not served.
            if (!link.exchange(request).ok()) continue;
            link.close();
        } catch (const HartIpError&) {
            continue;
        }
        ++f.served;
        took.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0));
    }
    if (!took.empty()) {
        std::sort(took.begin(), took.end());
        // After sorting, the index is size*99/100: 250 samples give index 247, 50 give 49, and one
        // sample gives 0.
        f.p99 = took[std::min(took.size() - 1, took.size() * 99 / 100)];
    }
    return f;
}

TEST(HartIpServerUnderAbuse, AWellBehavedClientIsServedDuringEachAbuse) {
    struct Abuse {
        const char* what;
        HipMode client_mode;
        std::function<void(const HartIpServer&, std::atomic<bool>& stop)> run;  // returns once set up, or loops until stop
        bool loops = false;
    };
    // Collects the sockets kept open by the "silent TCP sessions" case. The lambdas capture it by
    // reference, and the loop below closes and clears it after each abuse.
    std::vector<int> held;
    auto hold_sessions = [&held](int type, uint32_t inactivity_ms, bool close_after) {
        // Opens eight sessions from four peers, two each, and either closes each socket right
        // after its initiate or keeps it in held.
        return [&held, type, inactivity_ms, close_after](const HartIpServer& s, std::atomic<bool>&) {
            // Four peers, two sessions each: more than the server has.
            for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
                for (int i = 0; i < 2; ++i) {
                    const int fd = open_from(from, type == SOCK_STREAM ? s.tcp_port() : s.udp_port(), type);
                    if (fd < 0) continue;
                    initiate_on(fd, type, inactivity_ms);
                    if (close_after) ::close(fd);
                    else held.push_back(fd);
                }
        };
    };
    const Abuse abuses[] = {
        {"hour-long initiates, sockets then closed (UDP)", HipMode::Tcp, hold_sessions(SOCK_DGRAM, 3'600'000, true)},
        {"hour-long initiates, sockets then closed (TCP)", HipMode::Tcp, hold_sessions(SOCK_STREAM, 3'600'000, true)},
        {"silent TCP sessions", HipMode::Tcp, hold_sessions(SOCK_STREAM, 3'600'000, false)},
        {"killed UDP clients", HipMode::Udp, hold_sessions(SOCK_DGRAM, 60'000, true)},
        {"idle connections reopened in a loop", HipMode::Tcp,
         [](const HartIpServer& s, std::atomic<bool>& stop) {
             // A hundred connections that never initiate, each reopened as soon as the server
             // closes it.
             std::vector<pollfd> open;
             while (!stop) {
                 while (open.size() < 100) {
                     const int fd = open_from("127.0.0.2", s.tcp_port());
                     if (fd < 0) break;
                     open.push_back({fd, POLLIN, 0});
                 }
                 // A 10 ms poll lets stop be checked often. Any event on a socket, normally the
                 // server closing it, gets that socket closed here, and the refill loop reopens it
                 // on the next pass.
                 if (::poll(open.data(), open.size(), 10) <= 0) continue;
                 std::erase_if(open, [](const pollfd& p) {
                     if (p.revents == 0) return false;
                     ::close(p.fd);
                     return true;
                 });
             }
             for (const auto& p : open) ::close(p.fd);
         },
         true},
    };
    for (const auto& abuse : abuses) {
        SCOPED_TRACE(abuse.what);
        TinySlave slave;
        auto so = local(true);
        // Each abuse runs against a fresh server with UDP enabled and a 300 ms reclaim threshold.
        so.reclaim_idle_after = 300ms;
        HartIpServer server(slave, so);
        server.start();
        std::atomic<bool> stop{false};
        std::thread abuser;
        // A looping abuse runs on its own thread with a 200 ms head start. A one-shot abuse
        // finishes its setup first, then waits until its sessions are past the reclaim threshold.
        if (abuse.loops) {
            abuser = std::thread([&] { abuse.run(server, stop); });
            std::this_thread::sleep_for(200ms);
        } else {
            abuse.run(server, stop);
            std::this_thread::sleep_for(so.reclaim_idle_after + 100ms);
        }
        const auto f = well_behaved(abuse.client_mode == HipMode::Tcp ? server.tcp_port() : server.udp_port(),
                                    abuse.client_mode, 1s);
        stop = true;
        if (abuser.joinable()) abuser.join();
        for (int fd : held) ::close(fd);
        held.clear();
        std::printf("[ figures  ] %-48s served %d of %d (%.1f %%), p99 %.2f ms\n", abuse.what, f.served, f.tries,
                    f.tries ? 100.0 * f.served / f.tries : 0.0, static_cast<double>(f.p99.count()) / 1000.0);
        EXPECT_GT(f.tries, 0);
        // Every try must be served, not merely most of them.
        EXPECT_EQ(f.served, f.tries);
    }
}

}  // namespace
}  // namespace ddc::hart
