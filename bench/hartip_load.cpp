// Our HART-IP server under many sessions: 1, 10, 100 and 1000 TCP sessions, each with one
// pass-through request always in flight, driven by one client thread over epoll (no per-session
// threads, no locks), so that the single-threaded server is what is measured. Reports requests
// per second, the 99th percentile latency, the server's heap bytes per session, and the CPU
// time per request of the client and of the server (the client must stay well below).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "bench/echo_device.h"
#include "hart/frame.h"
#include "hart/hartip_message.h"
#include "hart/hartip_server.h"

namespace {

using namespace ddc::hart;
using Clock = std::chrono::steady_clock;
using ddc::bench::EchoDevice;

double cpu_seconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void send_all(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        sent += static_cast<std::size_t>(n);
    }
}

// Blocking read of one whole HART-IP message: the header first, then bytes 6 and 7 as a big-endian
// total length that includes the header, so the buffer is resized to it and filled up to it; for
// example 0x00 0x14 gives 20 bytes in all.
void read_whole(int fd, std::vector<uint8_t>& m) {
    m.resize(kHipHeaderSize);
    std::size_t got = 0;
    auto fill = [&](std::size_t want) {
        while (got < want) {
            const auto n = ::recv(fd, m.data() + got, want - got, 0);
            if (n <= 0) throw std::runtime_error("server closed the connection");
            got += static_cast<std::size_t>(n);
        }
    };
    fill(kHipHeaderSize);
    m.resize(static_cast<std::size_t>(m[6] << 8 | m[7]));
    fill(m.size());
}

// One client connection: `have` counts the bytes of the current answer and is reset on each send,
// and `in` holds at most one message, which is enough because a session has only one request in
// flight.
struct Session {
    int fd = -1;
    Clock::time_point sent;
    std::size_t have = 0;  // bytes of the current answer read so far
    std::array<uint8_t, kHipMaxMessage> in{};
};

// Opens a TCP session (blocking), then leaves the socket non-blocking for the load loop.
int open_session(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The session-initiate request must be answered with success before pass-through requests go
    // out on this socket.
    send_all(fd, encode_hip(HipType::Request, HipId::SessionInitiate, 0, 1,
                            encode_session_initiate_body({kPrimaryMaster, 300'000})));
    std::vector<uint8_t> answer;
    read_whole(fd, answer);
    if (answer[3] != hip_status::kSuccess) throw std::runtime_error("session refused: " + hip_status::describe(answer[3]));
    return fd;
}

void BM_HartIpSessions(benchmark::State& state) {
    const auto sessions = static_cast<std::size_t>(state.range(0));
    // Each session takes a descriptor at both ends inside this one process, plus headroom: 1000
    // sessions need a capacity of at least 2016.
    if (hip_session_capacity() < 2 * sessions + 16) {
        state.SkipWithError("open-file limit too low for this many sessions (client and server ends)");
        return;
    }
    EchoDevice device;
    HartIpServerOptions so;
    so.port = 0;
    so.max_sessions = sessions;
    // All sessions come from the same loopback peer, so the per-peer cap must be as high as the
    // total.
    so.max_sessions_per_peer = sessions;
    HartIpServer server(device, so);
    server.start();

    const auto request = encode_hip(HipType::Request, HipId::PassThrough, 0, 2,
                                    encode(make_request(Address::long_form(0x26, 0x5A, 0x000102), 1)));
    // Each benchmark iteration waits for 2000 more answers in all, counted across every session.
    const std::size_t kPerIteration = 2000;
    std::vector<Session> all(sessions);
    std::vector<double> latencies_us;
    latencies_us.reserve(1'000'000);
    // Sized so one epoll_wait can report every session at once; data.u64 carries the session's
    // index back.
    std::vector<epoll_event> events(sessions);
    const int ep = ::epoll_create1(0);

    // mallinfo2 reports the whole process's heap, so the growth up to the end of the warm-up
    // answers is charged to the server as its per-session buffers.
    const auto heap_before = ::mallinfo2().uordblks;
    for (std::size_t i = 0; i < sessions; ++i) {
        all[i].fd = open_session(server.tcp_port());
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, all[i].fd, &e);
    }
    std::size_t answered = 0;
    auto send_one = [&](Session& s) {
        s.sent = Clock::now();
        s.have = 0;
        send_all(s.fd, request);
    };
    // Reads what arrived on one session; true when a whole answer came, which is then resent.
    auto take = [&](Session& s, bool resend) {
        const auto n = ::recv(s.fd, s.in.data() + s.have, s.in.size() - s.have, MSG_DONTWAIT);
        if (n <= 0) return;
        s.have += static_cast<std::size_t>(n);
        // Until the total length in header bytes 6 and 7 has arrived, the answer stays partial and
        // the next readiness event adds to it.
        if (s.have < kHipHeaderSize || s.have < static_cast<std::size_t>(s.in[6] << 8 | s.in[7])) return;
        latencies_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s.sent).count());
        ++answered;
        // Resending at once keeps exactly one request in flight per session.
        if (resend) send_one(s);
    };
    auto pump = [&](std::size_t until, bool resend) {
        while (answered < until) {
            const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 5000);
            // A wait that sees nothing for 5 s ends the benchmark with an exception rather than
            // hanging.
            if (n <= 0) throw std::runtime_error("no answer within 5 s");
            for (int k = 0; k < n; ++k) take(all[events[static_cast<std::size_t>(k)].data.u64], resend);
        }
    };
    // One answer per session before measuring, so every connection holds its buffers.
    for (auto& s : all) send_one(s);
    pump(sessions, false);
    const auto heap_after = ::mallinfo2().uordblks;
    // Warm-up answers are not part of the figures.
    latencies_us.clear();
    answered = 0;

    // The server's CPU is taken as the process's CPU minus this client thread's.
    const double client0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID), process0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto& s : all) send_one(s);
    std::size_t target = 0;
    for (auto _ : state) {
        target += kPerIteration;
        // target grows by 2000 per iteration; a batch of events can take answered a little past
        // it, and the surplus counts toward the next target.
        pump(target, true);
    }
    const double client_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - client0;
    const double process_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    const std::size_t measured = answered;
    // Every session still has one request out, so waiting for `sessions` more answers drains them
    // before the sockets close; measured was fixed before this.
    pump(measured + sessions, false);  // the ones still in flight

    for (auto& s : all) ::close(s.fd);
    ::close(ep);
    std::sort(latencies_us.begin(), latencies_us.end());
    // Quantile by index into the sorted latencies, clamped to the last element: with 2000 samples,
    // 0.99 picks index 1980.
    const auto at = [&](double q) { return latencies_us[std::min(latencies_us.size() - 1, static_cast<std::size_t>(q * static_cast<double>(latencies_us.size())))]; };
    state.SetItemsProcessed(static_cast<int64_t>(measured));
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(measured), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    // Clamped to zero if the heap shrank.
    state.counters["server_heap_bytes_per_session"] =
        static_cast<double>(heap_after > heap_before ? heap_after - heap_before : 0) / static_cast<double>(sessions);
    state.counters["client_cpu_us_per_req"] = 1e6 * client_cpu / static_cast<double>(measured);
    state.counters["server_cpu_us_per_req"] = 1e6 * (process_cpu - client_cpu) / static_cast<double>(measured);
}

BENCHMARK(BM_HartIpSessions)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
