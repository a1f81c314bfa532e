// The configurator keeps answering a page while others hold event streams, churn idle
// connections or send deeply nested bodies. Through the binary, on loopback; abusers connect from
// 127.0.0.2, the page from 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "tools/run_tool.h"

namespace {

using namespace std::chrono_literals;
using ddc::test::BackgroundTool;
using Clock = std::chrono::steady_clock;

int connect_from(const char* source, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& s) {
    for (std::size_t at = 0; at < s.size();) {
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
        // the test; a partial send resumes from `at`.
        const auto n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until `enough` says so, the peer closes, or `timeout` passes.
std::string read_until(int fd, std::chrono::milliseconds timeout, const std::function<bool(const std::string&)>& enough) {
    std::string got;
    const auto end = Clock::now() + timeout;
    while (!enough(got)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // The time left is recomputed on each turn, so the whole read lasts at most `timeout`.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) break;
        char buf[4096];
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

int status_of(const std::string& response) {
    std::smatch m;
    // Only a status line at the very start counts; an empty reply gives -1.
    return std::regex_search(response, m, std::regex(R"(^HTTP/1\.[01] (\d{3}))")) ? std::stoi(m[1]) : -1;
}

std::string request(uint16_t port, const std::string& method, const std::string& path, const std::string& body = {}) {
    const std::string authority = "127.0.0.1:" + std::to_string(port);
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: " + authority + "\r\nOrigin: http://" + authority + "\r\n";
    // A POST sends a Content-Length even when the body is empty.
    if (!body.empty() || method == "POST") r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    // Connection: close makes the server end the connection after answering, so the read below
    // ends on close rather than on the 5 s timeout.
    return r + "Connection: close\r\n\r\n" + body;
}

// One whole exchange; the answer's status, -1 when none came within 5 s.
int exchange(const char* source, uint16_t port, const std::string& req, std::string* body = nullptr) {
    const int fd = connect_from(source, port);
    if (fd < 0) return -1;
    std::string got;
    // `enough` never holds, so this reads until the server closes the connection or 5 s pass.
    if (send_all(fd, req)) got = read_until(fd, 5s, [](const std::string&) { return false; });
    ::close(fd);
    if (body) *body = got;
    return status_of(got);
}

// VmHWM is the peak resident memory in kB, a high-water mark that never shrinks; 0 when the line
// is not found.
std::size_t peak_rss_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}

struct PageFigures {
    int tries = 0, served = 0;
    double p99_ms = 0;
};

// A page asking for /api/info again and again for `span`.
PageFigures page_client(uint16_t port, std::chrono::milliseconds span) {
    PageFigures f;
    std::vector<double> took;
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        ++f.tries;
        const auto t0 = Clock::now();
        // A failed or non-200 exchange counts as a try but not as served; the tests demand served
        // == tries.
        if (exchange("127.0.0.1", port, request(port, "GET", "/api/info")) != 200) continue;
        ++f.served;
        took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    if (!took.empty()) {
        std::sort(took.begin(), took.end());
        // With 200 samples the index is 198; with one sample it is 0.
        f.p99_ms = took[std::min(took.size() - 1, took.size() * 99 / 100)];
    }
    return f;
}

void report(const char* what, const PageFigures& f) {
    std::printf("[ figures  ] %-40s served %d of %d (%.1f %%), p99 %.2f ms\n", what, f.served, f.tries,
                f.tries ? 100.0 * f.served / f.tries : 0.0, f.p99_ms);
}

class ServeUnderAbuse : public ::testing::Test {
protected:
    void SetUp() override {
        std::smatch m;
        // Up to 20 s for the startup line; the port in it is the one the kernel picked for port 0.
        const std::string announced = server.read_line(20000);
        ASSERT_TRUE(std::regex_search(announced, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) << announced;
        port = static_cast<uint16_t>(std::stoi(m[1]));
    }
    // The member is built before SetUp runs, so each test starts its own server.
    BackgroundTool server{{"serve", "--listen", "127.0.0.1:0"}};
    uint16_t port = 0;
};

TEST_F(ServeUnderAbuse, OpenEventStreamsAreBoundedAndThePageIsServed) {
    std::vector<int> streams;
    int open = 0, refused = 0;
    for (int i = 0; i < 24; ++i) {
        const int fd = connect_from("127.0.0.2", port);
        ASSERT_GE(fd, 0);
        streams.push_back(fd);
        const std::string authority = "127.0.0.1:" + std::to_string(port);
        // The head only: the connection is kept open as a held event stream.
        send_all(fd, "GET /api/events HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        const std::string head = read_until(fd, 5s, [](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; });
        const int status = status_of(head);
        if (status == 200) ++open;
        else if (status == 503) ++refused;
        else ADD_FAILURE() << "stream " << i << ": " << head;
    }
    // 16 of the 24 streams are expected to be admitted and the remaining 8 refused with 503.
    EXPECT_EQ(open, 16);
    EXPECT_EQ(refused, 8);
    const auto f = page_client(port, 1s);
    report("24 open event streams", f);
    EXPECT_GT(f.tries, 0);
    EXPECT_EQ(f.served, f.tries);
    // The streams close only after the page has been measured, so they are held throughout.
    for (int fd : streams) ::close(fd);
}

TEST_F(ServeUnderAbuse, IdleConnectionsReopenedInALoopDoNotStarveThePage) {
    std::atomic<bool> stop{false};
    std::thread abuser([&] {
        std::deque<int> idle;
        while (!stop) {
            const int fd = connect_from("127.0.0.2", port);
            if (fd >= 0) idle.push_back(fd);
            // Holds about 100 idle connections, closing the oldest when over the limit or when a
            // connect fails, so that a slot frees up.
            if (idle.size() > 100 || (fd < 0 && !idle.empty())) {
                ::close(idle.front());
                idle.pop_front();
            }
            std::this_thread::sleep_for(1ms);
        }
        for (int fd : idle) ::close(fd);
    });
    // Gives the abuser time to fill its idle set before the page is measured.
    std::this_thread::sleep_for(300ms);
    const auto f = page_client(port, 2s);
    stop = true;
    abuser.join();
    report("100 idle connections reopened in a loop", f);
    EXPECT_GT(f.tries, 0);
    EXPECT_EQ(f.served, f.tries);
}

TEST_F(ServeUnderAbuse, DeeplyNestedBodiesAreRefusedUnparsed) {
    const std::size_t before_kib = peak_rss_kib(server.pid());
    std::vector<std::thread> senders;
    std::atomic<int> refused{0};
    std::string said;
    std::mutex said_mutex;
    for (int i = 0; i < 24; ++i) {
        senders.emplace_back([&, i] {
            // One million identical opening brackets, objects on even threads and arrays on odd
            // ones.
            const std::string nested(1'000'000, i % 2 ? '[' : '{');
            std::string body;
            const int status = exchange("127.0.0.2", port, request(port, "POST", "/api/compare", nested), &body);
            if (status == 400) ++refused;
            std::lock_guard lock(said_mutex);
            // The first reply body is kept for the message check below.
            if (said.empty()) said = body;
        });
    }
    const auto f = page_client(port, 1s);
    for (auto& t : senders) t.join();
    report("24 parallel 1 MB nested bodies", f);
    EXPECT_EQ(refused, 24);
    EXPECT_NE(said.find("nests deeper than 32 levels"), std::string::npos) << said;
    EXPECT_EQ(f.served, f.tries);
    // The bodies themselves are read (24 MB); parsing them would have cost hundreds of MB.
    const std::size_t grew_mib = (peak_rss_kib(server.pid()) - before_kib) / 1024;
    std::printf("[ figures  ] peak memory grew by %zu MiB\n", grew_mib);
    EXPECT_LT(grew_mib, 100u);
}

}  // namespace
