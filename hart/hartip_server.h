// HART-IP server: serves one hart::Slave (e.g. the simulated probe) to HART-IP clients over TCP
// and/or UDP.
//
// Rules it keeps:
// - Listens where told, 127.0.0.1:5094 by default (port 0 picks a free port: see tcp_port()).
// - At most max_sessions sessions at once (TCP connections and UDP peers together); a session
//   initiate beyond that is answered "all sessions in use" (and on TCP the connection is closed).
//   TCP connections that have not initiated a session are bounded too (twice max_sessions) and
//   closed after handshake_timeout.
// - A session lives until its client closes it or it stays silent for its inactivity timer (the
//   client's request, clamped to [min_inactivity, max_inactivity]; a clamped value is granted with
//   the "set to nearest" warning).
// - Keep-alive, session close and pass-through are answered only inside an initiated session;
//   outside one they get "access restricted". A second session initiate in a session gets the
//   same. An unknown message id gets a NAK ("not implemented"). Messages that are not requests
//   are dropped.
// - A malformed header (bad version, byte count out of range or not matching a datagram) is
//   answered with an Error message when enough of it arrived to address one; a TCP stream is then
//   closed, since it cannot be resynchronised. Nothing a peer sends stops the server.
// - The slave is called from the server's single I/O thread, one request at a time, with the
//   frame it was sent plus five preambles; its silence is answered with an empty pass-through
//   response (the client reports "no reply").
//
// Threads: run() serves on the calling thread until stop(); start() does the same on a thread of
// the server's own. stop() may be called from any thread (not from a raw signal handler: use
// stop_on_signals, which handles the signals on the server's thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "hart/hartip_message.h"
#include "hart/transport.h"

namespace ddc::hart {

struct HartIpServerOptions {
    std::string address = "127.0.0.1";
    uint16_t port = kHipDefaultPort;  // the same number for TCP and UDP; 0 picks free ports
    bool tcp = true;
    bool udp = false;
    std::size_t max_sessions = 4;
    uint32_t min_inactivity_ms = 100;
    uint32_t max_inactivity_ms = 3'600'000;
    std::chrono::milliseconds handshake_timeout{10'000};
};

struct HartIpServerStats {
    std::size_t sessions_opened = 0;
    std::size_t sessions_timed_out = 0;  // closed by their inactivity timer
    std::size_t keepalives = 0;
    std::size_t pass_throughs = 0;
    std::size_t refused = 0;    // answered with an error status, Error or NAK
    std::size_t dropped = 0;    // not answered at all
};

class HartIpServer {
public:
    // Binds the sockets; throws std::runtime_error naming the address when that fails (e.g. in
    // use). The slave must outlive the server.
    HartIpServer(Slave& slave, HartIpServerOptions options = {});
    ~HartIpServer();  // stops and joins
    HartIpServer(const HartIpServer&) = delete;
    HartIpServer& operator=(const HartIpServer&) = delete;

    uint16_t tcp_port() const;  // 0 when TCP is off
    uint16_t udp_port() const;  // 0 when UDP is off

    void run();
    void start();
    void stop();
    // Stops the server when one of these signals arrives (typically SIGINT and SIGTERM). Call
    // before run() or start().
    void stop_on_signals(std::initializer_list<int> signals);

    std::size_t active_sessions() const;
    HartIpServerStats stats() const;

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace ddc::hart
