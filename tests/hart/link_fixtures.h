// Small device and raw peers shared by the link tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "hart/frame.h"
#include "hart/hartip_message.h"
#include "hart/transport.h"

namespace ddc::hart::testing {

// Answers poll address 0 and the long address 0x26/0x5A/0x000102:
//   command 0 -> payload {0xFE, 0x26, 0x5A}; command 1 -> payload {counter}; command 6 -> sets
//   counter to data[0] and echoes it. The first `busy` requests get response code 32.
// Replies carry the burst-mode bit when `burst` is set. Other addresses stay silent.
class TinySlave : public Slave {
public:
    int busy = 0;
    bool burst = false;
    uint8_t counter = 7;
    std::atomic<int> requests{0};

    std::optional<std::vector<uint8_t>> handle(std::span<const uint8_t> request) override {
        ++requests;
        const auto d = decode(request);
        if (!d.ok() || d.frame.type != FrameType::Request) return std::nullopt;
        const auto& a = d.frame.address;
        const bool mine = a.is_long ? (a.manufacturer_id == 0x26 && a.device_type == 0x5A && a.device_id == 0x000102)
                                    : a.poll_address == 0;
        if (!mine) return std::nullopt;
        Address reply_address = a;
        reply_address.burst = burst;
        if (busy > 0) {
            --busy;
            return encode(make_reply(reply_address, d.frame.command, 32, 0));
        }
        std::vector<uint8_t> payload;
        switch (d.frame.command) {
            case 0: payload = {0xFE, 0x26, 0x5A}; break;
            case 1: payload = {counter}; break;
            case 6:
                if (d.frame.data.empty()) return encode(make_reply(reply_address, 6, 5, 0));
                counter = d.frame.data[0];
                payload = {counter};
                break;
            default: return encode(make_reply(reply_address, d.frame.command, 64, 0));
        }
        return encode(make_reply(reply_address, d.frame.command, 0, 0, payload));
    }
};

inline Address tiny_long_address() { return Address::long_form(0x26, 0x5A, 0x000102); }

// Bounded blocking I/O on a plain socket, for peers that behave in ways our own server never does.
inline bool wait_readable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

inline bool read_exact(int fd, uint8_t* out, std::size_t n, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t got = 0;
    while (got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !wait_readable(fd, left)) return false;
        const auto r = ::recv(fd, out + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Reads one HART-IP message from a stream socket, or nothing within `timeout`.
inline std::optional<std::vector<uint8_t>> read_hip(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::vector<uint8_t> m(kHipHeaderSize);
    if (!read_exact(fd, m.data(), m.size(), timeout)) return std::nullopt;
    const std::size_t count = static_cast<std::size_t>(m[6] << 8 | m[7]);
    if (count < kHipHeaderSize || count > kHipMaxMessage) return m;
    m.resize(count);
    if (count > kHipHeaderSize && !read_exact(fd, m.data() + kHipHeaderSize, count - kHipHeaderSize, timeout))
        return std::nullopt;
    return m;
}

inline void send_all(int fd, std::span<const uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto r = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (r <= 0) return;
        sent += static_cast<std::size_t>(r);
    }
}

inline int connect_tcp(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A one-connection TCP HART-IP peer on 127.0.0.1 run by a script: for each request it receives,
// the script returns the messages to send back (none: stay silent). It stops when the client
// leaves, after `lifetime`, or when destroyed.
class ScriptedServer {
public:
    using Script = std::function<std::vector<std::vector<uint8_t>>(const HipMessage&)>;

    explicit ScriptedServer(Script script, std::chrono::milliseconds lifetime = std::chrono::seconds(20))
        : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, lifetime] { serve(lifetime); });
    }
    ~ScriptedServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    // Waits until the client has left (or the lifetime has run out): everything the client sent
    // before it left has been through the script.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    void serve(std::chrono::milliseconds lifetime) {
        const auto deadline = std::chrono::steady_clock::now() + lifetime;
        const auto slice = std::chrono::milliseconds(50);
        int fd = -1;
        while (fd < 0 && !stop_ && std::chrono::steady_clock::now() < deadline)
            if (wait_readable(listener_, slice)) fd = ::accept(listener_, nullptr, nullptr);
        while (fd >= 0 && !stop_ && std::chrono::steady_clock::now() < deadline) {
            if (!wait_readable(fd, slice)) continue;
            auto raw = read_hip(fd);
            if (!raw) break;
            const auto parsed = parse_hip(*raw);
            if (!parsed.ok()) break;
            for (const auto& out : script_(parsed.message)) send_all(fd, out);
        }
        if (fd >= 0) ::close(fd);
    }

    Script script_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The answer a standard server gives to a session initiate it accepts.
inline std::vector<uint8_t> accept_initiate(const HipMessage& m) {
    return encode_hip(HipType::Response, HipId::SessionInitiate, 0, m.header.sequence, m.body);
}

}  // namespace ddc::hart::testing
