// HART-IP server: serves one hart::Slave (e.g. the simulated probe) to HART-IP clients over TCP
// and/or UDP.
//
// Rules it keeps:
// - Listens where told, 127.0.0.1:5094 by default (port 0 picks a free port: see tcp_port()).
// - At most max_sessions sessions at once (TCP connections and UDP peers together), and at most
//   max_sessions_per_peer from one peer address, so that one host never takes every slot. When
//   a new session would not fit, the session that has been silent longest gives way to it if it
//   has been silent at least reclaim_idle_after (for a peer over its share, one of its own);
//   otherwise the initiate is answered "all sessions in use" (on TCP the connection is then
//   closed). Every refused initiate gets that answer.
// - TCP connections that have not initiated a session are bounded too (max_pending in all, half
//   of that per peer address; when full, the oldest such connection of that peer, else of all,
//   is closed) and closed handshake_timeout after they were accepted, whatever they send.
// - Keep-alive, session close and pass-through are answered only inside an initiated session;
//   outside one they get "access restricted". A second session initiate in a session gets the
//   same. An unknown message id gets a NAK ("not implemented"). Messages that are not requests
//   are dropped.
// - A request in a HART-IP version this server does not speak, with an otherwise sound header,
//   is read whole and answered with a version-1 NAK "version not supported" (same message id
//   and sequence number); the connection stays open so that the client can fall back to
//   version 1.
// - A malformed header (bad version, byte count out of range or not matching a datagram) is
//   answered with an Error message when enough of it arrived to address one; a TCP stream is then
//   closed, since it cannot be resynchronised. Nothing a peer sends stops the server.
// - The slave is called from the server's single I/O thread, one request at a time, with the
//   frame it was sent plus five preambles; its silence is answered with an empty pass-through
//   response (the client reports "no reply"). A slave whose answer takes time (Slave::handle_timed:
//   a device behind a slow loop) is answered when that time is over, on a timer: that session reads
//   nothing more meanwhile (its inactivity timer waits too), and the other sessions go on.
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
    std::size_t max_sessions_per_peer = 0;  // 0: max_sessions - 1 (at least 1)
    uint32_t min_inactivity_ms = 100;
    // A client may ask for any timer; it gets at most this one (reclaiming makes long ones
    // harmless when the server is full, this bounds the rest).
    uint32_t max_inactivity_ms = 300'000;
    std::chrono::milliseconds reclaim_idle_after{2'000};
    std::size_t max_pending = 64;
    std::chrono::milliseconds handshake_timeout{2'000};
};

struct HartIpServerStats {
    std::size_t sessions_opened = 0;
    std::size_t sessions_timed_out = 0;  // closed by their inactivity timer
    std::size_t sessions_reclaimed = 0;  // closed, silent, to make room for a new one
    std::size_t pending_closed = 0;      // connections without a session closed to make room
    std::size_t keepalives = 0;
    std::size_t pass_throughs = 0;
    std::size_t refused = 0;    // answered with an error status, Error or NAK
    std::size_t dropped = 0;    // not answered at all
};

// What one session costs at most: the server's own state (measured by bench/hartip_load, well
// under 2 KiB) plus the kernel's for an idle TCP socket, with room to spare.
inline constexpr std::size_t kHipSessionBytes = 16 * 1024;

// How many sessions this process can hold: bounded by its open-file limit (raised to the hard
// limit first, one descriptor per TCP session, a few kept for the rest) and by half the memory
// available at the moment, at kHipSessionBytes each.
std::size_t hip_session_capacity();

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
