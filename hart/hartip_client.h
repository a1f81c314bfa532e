// HART-IP client: a Transport that carries each request frame as a pass-through message to a
// HART-IP server (a gateway, a multiplexer or `ddtool sim serve`) over TCP or UDP.
//
// Life cycle: the constructor connects and initiates a session as primary master with the
// configured inactivity timer, and throws HartIpError when either fails (the message says which
// and why). The destructor closes the session (bounded wait) and the connection.
//
// Every wait is bounded: connect by connect_timeout, each reply by reply_timeout. A reply is
// matched to its request by sequence number; replies to earlier, timed-out requests and published
// (burst) messages are read and discarded. After a dropped connection, a TCP stream left in the
// middle of a message, or an unanswered keep-alive, the transport is broken: every later exchange
// fails at once with the reason. It never reconnects on its own (a new session is a decision for
// the caller: the device may have been changed meanwhile by someone else).
//
// Keep-alive: a background thread sends a keep-alive request whenever the link has been idle for
// keepalive_interval (default: a third of the inactivity timer the server granted), so a session
// kept open while a person thinks is not closed by the server. The thread shares the link's lock
// with exchange(), so the two never interleave on the wire.
//
// The request frame handed to exchange() is an encoded frame (preambles included); preambles are
// stripped for the wire and reply_preambles are put back on the reply so it decodes like a frame
// from any other link. A pass-through the server answered with an empty body (the device stayed
// silent) is reported as "no reply", like the in-memory link.
//
// exchange() never repeats a request. Retrying Busy or delayed responses of reads is the caller's
// choice: see read_retry.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "hart/hartip_message.h"
#include "hart/frame.h"
#include "hart/transport.h"

namespace ddc::hart {

class HartIpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class HipMode : uint8_t { Tcp, Udp };

// One message as it crossed the socket, for captures. Addresses are IPv4 in host byte order
// (a link over IPv6 is reported as 127.0.0.1 -> 127.0.0.2).
struct HipWireEvent {
    bool outgoing = true;
    HipMode mode = HipMode::Tcp;
    uint32_t local_address = 0;
    uint16_t local_port = 0;
    uint32_t remote_address = 0;
    uint16_t remote_port = 0;
    std::span<const uint8_t> message;
};
using HipObserver = std::function<void(const HipWireEvent&)>;

struct HartIpClientOptions {
    std::string host = "127.0.0.1";
    uint16_t port = kHipDefaultPort;
    HipMode mode = HipMode::Tcp;
    uint32_t inactivity_ms = 60'000;                      // asked of the server
    bool keepalive = true;
    std::chrono::milliseconds keepalive_interval{0};      // 0: a third of the granted timer
    std::chrono::milliseconds connect_timeout{5'000};
    std::chrono::milliseconds reply_timeout{3'000};
    std::chrono::milliseconds close_timeout{1'000};
    std::size_t reply_preambles = kMinPreambles;
    HipObserver observer;                                 // called under the link's lock
    // A sub-device behind the server (a gateway), reached by its unique address: requests to a
    // polling address go to it in long form, and its replies come back as from that polling
    // address (see io_system.h). Absent: frames go as they are.
    std::optional<Address> sub_device;
};

class HartIpTransport final : public Transport {
public:
    explicit HartIpTransport(HartIpClientOptions options);
    ~HartIpTransport() override;
    HartIpTransport(const HartIpTransport&) = delete;
    HartIpTransport& operator=(const HartIpTransport&) = delete;

    ExchangeResult exchange(std::span<const uint8_t> request) override;

    // Closes the session now (the destructor does it otherwise); later exchanges fail.
    void close();

    // The inactivity timer the server granted (it may clamp the one asked for).
    uint32_t granted_inactivity_ms() const;
    std::size_t keepalives_sent() const;
    // Empty while the link is usable; otherwise why it is not.
    std::string broken_reason() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// Parses "hartip://HOST[:PORT]" and "hartip+udp://HOST[:PORT]" (IPv6 hosts in brackets) into the
// host, port and mode of `base`, with an optional "?unique=XXXXXXXXXX" (ten hex digits: the unique
// address of one sub-device behind a gateway) into its sub_device; throws HartIpError naming what
// is wrong.
HartIpClientOptions parse_hartip_url(const std::string& url, HartIpClientOptions base = {});

}  // namespace ddc::hart
