/*
 * Serves a Slave over HART-IP from one asio io_context. Each TCP connection and each UDP peer
 * endpoint owns a SessionState. Every parsed request passes through Impl::handle, which opens,
 * closes and keeps alive sessions and forwards pass-throughs to the slave. Each link checks
 * headers and refuses foreign versions before calling handle, then acts on the returned Answer's
 * bytes, close flag and delay. Session bookkeeping is changed from the thread running the
 * io_context, while the stats counters have their own mutex for stats() on other threads. run()
 * starts accepting and receiving, runs the context until stop() or a signal, then close_all() ends
 * what is left.
 */
#include "hart/hartip_server.h"

#include "hart/frame.h"

#include <algorithm>
#include <array>
#include <functional>
#include <asio.hpp>
#include <fstream>
#include <sys/resource.h>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace ddc::hart {

using asio::ip::tcp;
using asio::ip::udp;
using Ms = std::chrono::milliseconds;

namespace {

using Clock = std::chrono::steady_clock;

// Per-session state shared by both links; a TCP Connection and a UDP Peer each embed one, and
// Impl::sessions holds its address while it is initiated, so it must stay in place until
// end_session removes it.
struct SessionState {
    bool initiated = false;
    // The granted timeout, set on initiate; the links re-arm their inactivity timers with it.
    uint32_t inactivity_ms = 0;
    asio::ip::address peer;
    // Refreshed only for requests in an initiated session; make_room evicts the session with the
    // oldest value.
    Clock::time_point last_heard{};
    std::function<void()> evict;  // ends the session from outside (its connection or UDP peer)
};

// What to do with one message.
struct Answer {
    std::vector<uint8_t> bytes;  // empty: drop
    // Set for a successful SessionClose and for a refused initiate; TCP then closes the connection
    // after writing, and UDP forgets the peer.
    bool close_after = false;
    Clock::duration delay{};     // the device's answer takes this long (a slow loop behind us)
};

// Echoes whatever id and sequence number the raw bytes hold, using 0 for each field the message is
// too short to carry; e.g. a 3-byte message gives id raw[2] and sequence 0.
std::vector<uint8_t> error_for(std::span<const uint8_t> raw, uint8_t status) {
    const uint16_t sequence = raw.size() >= 6 ? static_cast<uint16_t>(raw[4] << 8 | raw[5]) : 0;
    return encode_hip(HipType::Error, static_cast<HipId>(raw.size() > 2 ? raw[2] : 0), status, sequence);
}

// Which part of a header was wrong, told the client in the Error message's status.
uint8_t header_error_status(std::span<const uint8_t> raw) {
    // Checked in this order, so a wrong version wins over a bad type byte; anything else, such as
    // a bad byte count, is reported as too few data bytes.
    if (raw.size() > 0 && raw[0] != kHipVersion) return hip_status::kVersionNotSupported;
    if (raw.size() > 1 && raw[1] > 3 && raw[1] != 15) return hip_status::kInvalidSelection;
    return hip_status::kTooFewDataBytes;
}

// A header that would be sound but for its version: a client of a later version, which can fall
// back to ours when told so.
std::optional<HipHeader> foreign_version_header(std::span<const uint8_t> raw) {
    // Version 0 and our own version are excluded, so a header that failed in our version stays a
    // plain header error.
    if (raw.size() < kHipHeaderSize || raw[0] == kHipVersion || raw[0] == 0) return std::nullopt;
    std::array<uint8_t, kHipHeaderSize> as_ours{};
    std::copy_n(raw.begin(), kHipHeaderSize, as_ours.begin());
    // Parsing a copy with our version in byte 0 checks the rest of the header by our rules without
    // touching the caller's bytes.
    as_ours[0] = kHipVersion;
    const auto h = parse_hip_header(as_ours);
    if (!h.ok()) return std::nullopt;
    return h.header;
}

// The answer to a request in a version we do not speak; other messages get none.
std::vector<uint8_t> version_refusal(const HipHeader& h) {
    // An empty result means no answer; callers count it as dropped.
    if (h.type != HipType::Request) return {};
    return encode_hip(HipType::Nak, static_cast<HipId>(h.id), hip_status::kVersionNotSupported, h.sequence);
}

}  // namespace

class HartIpServer::Impl {
public:
    Impl(Slave& s, HartIpServerOptions o) : slave(s), opt(std::move(o)) {
        // Example: max_sessions 4 with per-peer 0 gives 3 per peer; max_sessions 1 gives 1,
        // because the max keeps the share from reaching 0.
        if (opt.max_sessions_per_peer == 0) opt.max_sessions_per_peer = std::max<std::size_t>(1, opt.max_sessions - 1);
        // At least 2, so that half of it, the per-peer pending bound in bound_pending, is at least
        // 1.
        opt.max_pending = std::max<std::size_t>(2, opt.max_pending);
    }

    Slave& slave;
    HartIpServerOptions opt;
    asio::io_context ctx;
    std::optional<tcp::acceptor> acceptor;
    std::optional<udp::socket> usock;
    std::unique_ptr<asio::signal_set> signals;
    std::thread thread;
    // Number of initiated sessions; active_sessions() reads it from other threads, hence the
    // atomic.
    std::atomic<std::size_t> active{0};
    std::atomic<bool> stopping{false};  // once set, no answer is started any more
    std::set<SessionState*> sessions;   // the initiated ones, TCP and UDP
    mutable std::mutex stats_mutex;
    HartIpServerStats counters;
    // Held around each slave call in handle.
    std::mutex slave_mutex;

    // Bumps one counter, chosen by pointer-to-member, under stats_mutex so that stats() on another
    // thread copies a consistent snapshot.
    void count(std::size_t HartIpServerStats::*field) {
        std::lock_guard lock(stats_mutex);
        ++(counters.*field);
    }

    // Makes room for a session from `peer`; false when every candidate is still in use.
    bool make_room(const asio::ip::address& peer) {
        // Counts this peer's initiated sessions to see whether it has reached its per-peer limit.
        std::size_t of_peer = 0;
        for (const SessionState* s : sessions) of_peer += s->peer == peer;
        const bool peer_full = of_peer >= opt.max_sessions_per_peer;
        // No eviction is needed only when both the peer's share and the global limit allow one
        // more.
        if (!peer_full && sessions.size() < opt.max_sessions) return true;
        const auto quiet_since = Clock::now() - opt.reclaim_idle_after;
        SessionState* victim = nullptr;
        // When the peer is full only its own sessions are candidates. Any session last heard at or
        // before quiet_since qualifies, and the longest-silent one wins; e.g. with
        // reclaim_idle_after at 2 s, a session heard 1 s ago is never chosen.
        for (SessionState* s : sessions) {
            if (peer_full && s->peer != peer) continue;
            if (s->last_heard > quiet_since) continue;
            if (!victim || s->last_heard < victim->last_heard) victim = s;
        }
        if (!victim) return false;
        count(&HartIpServerStats::sessions_reclaimed);
        auto evict = victim->evict;  // the session is gone once this ran
        // The call goes through the copy because ending the session can destroy the object that
        // holds victim->evict while the call is still running.
        evict();
        return true;
    }

    // ---- protocol, shared by both links
    Answer handle(const HipMessage& m, SessionState& st) {
        const auto& h = m.header;
        // Only requests are served; anything else from a client is counted as dropped and gets no
        // answer.
        if (h.type != HipType::Request) {
            count(&HartIpServerStats::dropped);
            return {};
        }
        // Any request, even a refused one, counts as activity for an initiated session.
        if (st.initiated) st.last_heard = Clock::now();
        // Keeps the request's id and sequence number; a non-success status also counts as refused.
        auto respond = [&](uint8_t status, std::span<const uint8_t> body = {}) {
            if (!hip_status::is_success(status)) count(&HartIpServerStats::refused);
            return encode_hip(HipType::Response, static_cast<HipId>(h.id), status, h.sequence, body);
        };
        switch (h.id) {
            case static_cast<uint8_t>(HipId::SessionInitiate): {
                // A second initiate on the same session is refused, and the session stays open.
                if (st.initiated) return {respond(hip_status::kAccessRestricted)};
                const auto req = parse_session_initiate_body(m.body);
                if (!req) return {respond(hip_status::kTooFewDataBytes)};
                if (req->master_type != kPrimaryMaster && req->master_type != kSecondaryMaster)
                    return {respond(hip_status::kInvalidSelection)};
                // The refusal sets close_after, so the TCP connection closes after writing; a UDP
                // endpoint is not kept.
                if (!make_room(st.peer)) return {respond(hip_status::kAllSessionsInUse), true};
                // Example: with the default bounds of 100 to 300000, a request for 50 ms is
                // granted 100 and answered set-to-nearest; a request for 5000 is granted as asked
                // and answered with success.
                const uint32_t granted = std::clamp(req->inactivity_ms, opt.min_inactivity_ms, opt.max_inactivity_ms);
                st.initiated = true;
                st.inactivity_ms = granted;
                st.last_heard = Clock::now();
                // From here the session counts against the limits that make_room enforces.
                sessions.insert(&st);
                ++active;
                count(&HartIpServerStats::sessions_opened);
                const auto body = encode_session_initiate_body({req->master_type, granted});
                return {respond(granted == req->inactivity_ms ? hip_status::kSuccess : hip_status::kSetToNearest, body)};
            }
            case static_cast<uint8_t>(HipId::SessionClose):
                if (!st.initiated) return {respond(hip_status::kAccessRestricted)};
                // The session itself ends when the link acts on close_after and calls end_session.
                return {respond(hip_status::kSuccess), true};
            case static_cast<uint8_t>(HipId::KeepAlive):
                if (!st.initiated) return {respond(hip_status::kAccessRestricted)};
                count(&HartIpServerStats::keepalives);
                return {respond(hip_status::kSuccess)};
            case static_cast<uint8_t>(HipId::PassThrough): {
                if (!st.initiated) return {respond(hip_status::kAccessRestricted)};
                // Delimiter, one address byte, command, count and check byte at the least.
                if (m.body.size() < 5) return {respond(hip_status::kTooFewDataBytes)};
                count(&HartIpServerStats::pass_throughs);
                TimedReply timed;
                try {
                    std::lock_guard lock(slave_mutex);
                    // The slave gets the frame with kMinPreambles preambles added, called under
                    // slave_mutex.
                    timed = slave.handle_timed(add_preambles(m.body, kMinPreambles));
                } catch (const std::exception&) {
                    // A device that fails on a request stays silent; the server goes on serving.
                    timed = {};
                }
                // A negative delay from the slave is treated as none.
                const auto delay = std::max(Clock::duration::zero(), timed.delay);
                // A silent slave still gets a successful response, with an empty body.
                if (!timed.reply) return {respond(hip_status::kSuccess), false, delay};
                return {respond(hip_status::kSuccess, strip_preambles(*timed.reply)), false, delay};
            }
            default:
                count(&HartIpServerStats::refused);
                // Unknown ids get a NAK rather than a Response and count as refused.
                return {encode_hip(HipType::Nak, static_cast<HipId>(h.id), hip_status::kNotImplemented, h.sequence)};
        }
    }

    void end_session(SessionState& st, bool by_timer) {
        // A session that is not initiated, because it never was or has already ended, changes
        // nothing, so repeated calls are harmless.
        if (!st.initiated) return;
        st.initiated = false;
        sessions.erase(&st);
        --active;
        if (by_timer) count(&HartIpServerStats::sessions_timed_out);
    }

    // ---- TCP
    struct Connection : std::enable_shared_from_this<Connection> {
        // The peer address is read once, here; errors from remote_endpoint are ignored.
        Connection(Impl& s, tcp::socket sock) : srv(s), socket(std::move(sock)), timer(s.ctx), reply_timer(s.ctx) {
            std::error_code ec;
            st.peer = socket.remote_endpoint(ec).address();
        }
        Impl& srv;
        tcp::socket socket;
        // Before a session this is the handshake deadline; after it, the granted inactivity
        // period.
        asio::steady_timer timer;
        asio::steady_timer reply_timer;  // a late device's answer; nothing more is read meanwhile
        // Bumped whenever the timer is re-armed, cancelled or superseded; a wait completion
        // carrying an older value does nothing, so a stale expiry cannot close the connection.
        unsigned generation = 0;
        std::vector<uint8_t> buf;
        SessionState st;
        // bound_pending uses this to find the oldest connection without a session.
        Clock::time_point accepted = Clock::now();
        std::optional<HipHeader> foreign;  // the message being read is of a version we do not speak
        // Keeps close from running twice, and keeps late reply timers from acting on a closed
        // connection.
        bool closed = false;

        void start() {
            // A weak reference: eviction must not keep a closed connection alive.
            st.evict = [w = weak_from_this()] {
                if (auto self = w.lock()) self->close(false);
            };
            // arm and read_header use shared_from_this, so start must run after a shared_ptr owns
            // the connection.
            arm();
            read_header();
        }

        // Before a session: one deadline from acceptance, which nothing the peer sends extends.
        void arm() {
            // dispatch re-arms only once a session exists, so before a session the deadline set at
            // start is never pushed back.
            const auto wait = st.initiated ? Ms(st.inactivity_ms) : srv.opt.handshake_timeout;
            timer.expires_after(wait);
            // The fresh generation value invalidates earlier waits whose completion may already be
            // queued when cancel is called.
            timer.async_wait([self = shared_from_this(), g = ++generation](std::error_code ec) {
                if (!ec && g == self->generation) self->close(true);
            });
        }

        void read_header() {
            // Reads exactly the fixed header first; its byte count then says how much more to
            // read.
            buf.assign(kHipHeaderSize, 0);
            asio::async_read(socket, asio::buffer(buf), [self = shared_from_this()](std::error_code ec, std::size_t) {
                if (ec) return self->close(false);
                const auto h = parse_hip_header(self->buf);
                self->foreign.reset();
                // byte_count covers the whole message, header included, so the buffer is resized
                // to it and only the remainder is read next.
                std::size_t count = h.header.byte_count;
                if (!h.ok()) {
                    // A header that is bad only in its version is still trusted for its length, so
                    // the whole foreign message is consumed and the stream stays in step.
                    self->foreign = foreign_version_header(self->buf);
                    if (!self->foreign) {
                        self->srv.count(&HartIpServerStats::refused);
                        // Any other bad header closes the connection after the Error, since the
                        // next message boundary is unknown.
                        return self->write(error_for(self->buf, header_error_status(self->buf)), true);
                    }
                    count = self->foreign->byte_count;
                }
                self->buf.resize(count);
                // A header-only message needs no second read.
                if (self->buf.size() == kHipHeaderSize) return self->dispatch();
                asio::async_read(self->socket,
                                 asio::buffer(self->buf.data() + kHipHeaderSize, self->buf.size() - kHipHeaderSize),
                                 [self](std::error_code e, std::size_t) {
                                     if (e) return self->close(false);
                                     self->dispatch();
                                 });
            });
        }

        void dispatch() {
            // A foreign-version request gets the NAK and the connection keeps reading; other
            // foreign messages are dropped silently.
            if (foreign) {
                auto refusal = version_refusal(*foreign);
                if (refusal.empty()) {
                    srv.count(&HartIpServerStats::dropped);
                    return read_header();
                }
                srv.count(&HartIpServerStats::refused);
                return write(std::move(refusal), false);
            }
            auto parsed = parse_hip(buf);  // the header was checked and the count read in full
            Answer a = srv.handle(parsed.message, st);
            // A delayed answer that also closes is not held back; it takes the immediate path
            // below.
            if (a.delay > Clock::duration::zero() && !a.close_after) {
                // The session's inactivity timer waits while its device is still answering.
                ++generation;
                // With the generation bumped and the timer cancelled, neither the handshake nor
                // the inactivity deadline runs until the reply is sent, and no read is posted
                // meanwhile.
                timer.cancel();
                reply_timer.expires_after(a.delay);
                auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(a.bytes));
                reply_timer.async_wait([self = shared_from_this(), bytes](std::error_code ec) {
                    // close cancels reply_timer, but a completion may already be queued, so closed
                    // is checked as well.
                    if (ec || self->closed) return;
                    // The inactivity period restarts once the delayed answer is due, not from the
                    // request.
                    if (self->st.initiated) self->arm();
                    if (bytes->empty()) return self->read_header();
                    self->write(std::move(*bytes), false);
                });
                return;
            }
            // Re-arming after handle counts the inactivity period from the last request; before a
            // session the handshake deadline stays as it is.
            if (st.initiated && !a.close_after) arm();
            if (a.bytes.empty()) return read_header();
            write(std::move(a.bytes), a.close_after);
        }

        void write(std::vector<uint8_t> bytes, bool close_after) {
            // Once stopping is set, nothing more is sent and the connection is closed instead.
            if (srv.stopping) return close(false);
            // The handler holds out, so the bytes stay alive until async_write completes.
            auto out = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
            asio::async_write(socket, asio::buffer(*out),
                              [self = shared_from_this(), out, close_after](std::error_code ec, std::size_t) {
                                  // With close_after, the close happens only after the whole
                                  // message has been written.
                                  if (ec || close_after) return self->close(false);
                                  self->read_header();
                              });
        }

        void close(bool by_timer) {
            if (closed) return;
            closed = true;
            // The session's slot is freed at once, before any pending handler runs.
            srv.end_session(st, by_timer);
            // Invalidates any pending inactivity wait, as in arm.
            ++generation;
            timer.cancel();
            reply_timer.cancel();
            std::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
            // Drops the server's reference; handlers still holding shared_from_this keep the
            // object alive until they finish.
            srv.connections.erase(shared_from_this());
        }
    };
    // Owns every open connection; each connection removes itself in close.
    std::set<std::shared_ptr<Connection>> connections;

    // Keeps room for one more connection without a session: a peer over its share loses its own
    // oldest, else the oldest of all goes.
    void bound_pending(const asio::ip::address& peer) {
        std::shared_ptr<Connection> oldest, oldest_of_peer;
        std::size_t pending = 0, of_peer = 0;
        for (const auto& c : connections) {
            // Only connections without a session count as pending.
            if (c->st.initiated) continue;
            ++pending;
            if (!oldest || c->accepted < oldest->accepted) oldest = c;
            if (c->st.peer == peer) {
                ++of_peer;
                if (!oldest_of_peer || c->accepted < oldest_of_peer->accepted) oldest_of_peer = c;
            }
        }
        std::shared_ptr<Connection> victim;
        // Example: max_pending 64 gives a per-peer share of 32, so a peer with 32 pending loses
        // its oldest before the new one joins and never holds more than 32. Otherwise the oldest
        // overall goes once 64 are pending.
        if (of_peer >= opt.max_pending / 2) victim = oldest_of_peer;
        else if (pending >= opt.max_pending) victim = oldest;
        if (!victim) return;
        count(&HartIpServerStats::pending_closed);
        victim->close(false);
    }

    asio::steady_timer accept_pause{ctx};

    void accept() {
        acceptor->async_accept([self = this](std::error_code ec, tcp::socket socket) {
            // Cancellation or a closed acceptor ends the accept loop.
            if (ec == asio::error::operation_aborted || !self->acceptor->is_open()) return;
            if (ec) {
                // Out of descriptors or memory: the connection waits in the backlog, and accepting
                // again at once would only spin until something is freed.
                self->accept_pause.expires_after(Ms(50));
                return self->accept_pause.async_wait([self](std::error_code e) {
                    if (!e && self->acceptor->is_open()) self->accept();
                });
            }
            std::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);  // one small answer per request
            auto c = std::make_shared<Connection>(*self, std::move(socket));
            // Room is made before the new connection joins connections, so it can never be its own
            // victim.
            self->bound_pending(c->st.peer);
            self->connections.insert(c);
            c->start();
            // Only one accept is outstanding at a time; the next is posted here.
            self->accept();
        });
    }

    // ---- UDP: a session per peer endpoint
    struct Peer {
        explicit Peer(asio::io_context& ctx) : timer(ctx) {}
        SessionState st;
        // The inactivity timer only; UDP has no handshake deadline, because a Peer is kept only
        // once it is initiated.
        asio::steady_timer timer;
        // Same role as Connection::generation: stale timer completions are ignored.
        unsigned generation = 0;
    };
    // Holds initiated peers only; a datagram from an unknown endpoint gets a fresh Peer that is
    // dropped unless its request initiates a session.
    std::map<udp::endpoint, std::shared_ptr<Peer>> peers;
    // Filled by each receive and consumed by datagram before the next receive is posted, so one
    // endpoint and one buffer serve every datagram.
    udp::endpoint from;
    std::vector<uint8_t> dgram = std::vector<uint8_t>(65536);

    void receive() {
        usock->async_receive_from(asio::buffer(dgram), from, [self = this](std::error_code ec, std::size_t n) {
            if (ec == asio::error::operation_aborted || !self->usock->is_open()) return;
            // Errors other than cancellation are skipped and receiving continues, so one bad
            // datagram never stops UDP service.
            if (!ec) self->datagram(std::span<const uint8_t>(self->dgram.data(), n));
            self->receive();
        });
    }

    void send_to(std::vector<uint8_t> bytes, const udp::endpoint& to) {
        if (stopping) return;
        auto out = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
        // Send results are ignored; the shared buffer lives until the send completes.
        usock->async_send_to(asio::buffer(*out), to, [out](std::error_code, std::size_t) {});
    }

    void forget(const udp::endpoint& who, bool by_timer) {
        const auto it = peers.find(who);
        if (it == peers.end()) return;
        // This copy keeps the Peer alive through end_session and the erase.
        const auto peer = it->second;
        ++peer->generation;  // its timer must not end a later session from the same peer
        peer->timer.cancel();
        end_session(peer->st, by_timer);
        peers.erase(it);
    }

    void datagram(std::span<const uint8_t> raw) {
        const auto parsed = parse_hip(raw);
        if (!parsed.ok()) {
            // Too short to address an Error message, so it is dropped silently.
            if (raw.size() < kHipHeaderSize) {
                count(&HartIpServerStats::dropped);
                return;
            }
            // Unlike on TCP, a foreign-version datagram must be exactly the length its header
            // claims; any mismatch falls through to the Error below.
            if (const auto foreign = foreign_version_header(raw); foreign && foreign->byte_count == raw.size()) {
                auto refusal = version_refusal(*foreign);
                count(refusal.empty() ? &HartIpServerStats::dropped : &HartIpServerStats::refused);
                if (!refusal.empty()) send_to(std::move(refusal), from);
                return;
            }
            count(&HartIpServerStats::refused);
            // Nothing is closed here: the sender's session, if any, is left as it is.
            return send_to(error_for(raw, header_error_status(raw)), from);
        }
        auto it = peers.find(from);
        // A request from an unknown endpoint gets a temporary Peer, which joins peers only if
        // handle initiates a session.
        std::shared_ptr<Peer> peer = it != peers.end() ? it->second : std::make_shared<Peer>(ctx);
        if (it == peers.end()) {
            peer->st.peer = from.address();
            // Eviction captures the endpoint, not the Peer, and goes through forget.
            peer->st.evict = [self = this, who = from] { self->forget(who, false); };
        }
        Answer a = handle(parsed.message, peer->st);
        const udp::endpoint to = from;
        // forget does nothing for an endpoint that was never stored, such as one whose initiate
        // was refused.
        if (a.close_after) {
            forget(to, false);
        } else if (peer->st.initiated) {
            // Storing and re-arming on every request restarts the peer's inactivity period; the
            // new generation turns earlier waits into no-ops.
            peers[to] = peer;
            peer->timer.expires_after(Ms(peer->st.inactivity_ms));
            // The handler holds peer, so its generation can still be compared after forget has
            // erased it.
            peer->timer.async_wait([self = this, peer, who = to, g = ++peer->generation](std::error_code e) {
                if (e || g != peer->generation) return;
                self->forget(who, true);
            });
        }
        if (a.bytes.empty()) return;
        // Without a delay the answer goes out now; otherwise a one-shot timer kept alive by its
        // own handler sends it later. The peer's inactivity timer keeps running meanwhile, unlike
        // on TCP.
        if (a.delay <= Clock::duration::zero()) return send_to(std::move(a.bytes), to);
        auto late = std::make_shared<asio::steady_timer>(ctx, a.delay);
        auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(a.bytes));
        late->async_wait([self = this, late, bytes, to](std::error_code e) {
            if (!e) self->send_to(std::move(*bytes), to);
        });
    }

    void close_all() {
        std::error_code ignored;
        // Closing the acceptor and the socket makes their pending handlers see operation_aborted
        // or a closed socket and return.
        if (acceptor) acceptor->close(ignored);
        if (usock) usock->close(ignored);
        if (signals) signals->cancel(ignored);
        accept_pause.cancel();
        // Iterates over a copy because each close erases itself from connections.
        auto open = connections;
        for (auto& c : open) c->close(false);
        // UDP peers are ended directly rather than through forget, and the map is cleared once at
        // the end.
        for (auto& [who, peer] : peers) {
            ++peer->generation;
            peer->timer.cancel();
            end_session(peer->st, false);
        }
        peers.clear();
    }
};

std::size_t hip_session_capacity() {
    constexpr std::size_t kReservedFiles = 64;  // the listening sockets, state files, the terminal
    rlimit files{};
    std::size_t by_files = 0;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // The soft limit is raised to the hard one when possible and then read back, so by_files
        // reflects what was actually granted.
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
            ::getrlimit(RLIMIT_NOFILE, &files);
        }
        // Example: a limit of 1024 allows 960 sessions by files; a limit of 64 or less allows
        // none.
        by_files = files.rlim_cur > kReservedFiles ? static_cast<std::size_t>(files.rlim_cur) - kReservedFiles : 0;
    }
    // Without a readable MemAvailable line, memory does not bound the result.
    std::size_t by_memory = by_files;
    std::ifstream meminfo("/proc/meminfo");
    // Each line is read as a key and a number; the rest of the line, such as the unit, is skipped.
    for (std::string key; meminfo >> key;) {
        std::size_t kib = 0;
        meminfo >> kib;
        if (key == "MemAvailable:") {
            // Example: 4194304 KiB available gives 4294967296 bytes, half is 2147483648, and
            // dividing by 16384 gives 131072 sessions.
            by_memory = kib * 1024 / 2 / kHipSessionBytes;
            break;
        }
        meminfo.ignore(64, '\n');
    }
    return std::min(by_files, by_memory);
}

HartIpServer::HartIpServer(Slave& slave, HartIpServerOptions options)
    : impl_(std::make_shared<Impl>(slave, std::move(options))) {
    auto& s = *impl_;
    // Configuration errors throw before any socket is opened.
    if (!s.opt.tcp && !s.opt.udp) throw std::runtime_error("HART-IP server needs TCP or UDP");
    if (s.opt.max_sessions == 0) throw std::runtime_error("HART-IP server needs room for at least one session");
    std::error_code ec;
    const auto address = asio::ip::make_address(s.opt.address, ec);
    if (ec) throw std::runtime_error("bad listen address '" + s.opt.address + "': " + ec.message());
    const auto where = s.opt.address + ":" + std::to_string(s.opt.port);
    if (s.opt.tcp) {
        s.acceptor.emplace(s.ctx);
        const tcp::endpoint ep(address, s.opt.port);
        s.acceptor->open(ep.protocol(), ec);
        // reuse_address lets a restarted server bind a port whose old connections are still in
        // TIME_WAIT.
        if (!ec) s.acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) s.acceptor->bind(ep, ec);
        if (!ec) s.acceptor->listen(asio::socket_base::max_listen_connections, ec);
        // Each step runs only if the previous one succeeded, so the first failure is the one
        // reported.
        if (ec) throw std::runtime_error("cannot listen for HART-IP on TCP " + where + ": " + ec.message());
    }
    if (s.opt.udp) {
        s.usock.emplace(s.ctx);
        // With port 0 and both links, UDP takes the port TCP was given so one number serves both.
        const uint16_t port = s.opt.port == 0 && s.acceptor ? s.acceptor->local_endpoint().port() : s.opt.port;
        const udp::endpoint ep(address, port);
        s.usock->open(ep.protocol(), ec);
        if (!ec) s.usock->bind(ep, ec);
        if (ec) throw std::runtime_error("cannot listen for HART-IP on UDP " + s.opt.address + ":" +
                                         std::to_string(port) + ": " + ec.message());
    }
}

HartIpServer::~HartIpServer() {
    // stop() makes ctx.run() return; the join then waits for run() to finish close_all on the
    // server's own thread, if one was started.
    stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

// local_endpoint reports the port actually bound, so with port 0 this returns the one that was
// picked.
uint16_t HartIpServer::tcp_port() const { return impl_->acceptor ? impl_->acceptor->local_endpoint().port() : 0; }
uint16_t HartIpServer::udp_port() const { return impl_->usock ? impl_->usock->local_endpoint().port() : 0; }

void HartIpServer::run() {
    auto& s = *impl_;
    // The loops are posted before ctx.run(), so the context has work and does not return at once.
    if (s.acceptor) s.accept();
    if (s.usock) s.receive();
    s.ctx.run();
    // Runs after the context has stopped and ends every remaining session and connection.
    s.close_all();
}

void HartIpServer::start() {
    // Only one thread is ever allowed; a finished one still counts as joinable until the
    // destructor joins it.
    if (impl_->thread.joinable()) throw std::logic_error("HART-IP server already started");
    // The thread captures this, so the server must stay where it is while the thread runs.
    impl_->thread = std::thread([this] { run(); });
}

void HartIpServer::stop() {
    // stopping is set first, so any handler that still runs starts no further answer.
    impl_->stopping = true;
    impl_->ctx.stop();
}

void HartIpServer::stop_on_signals(std::initializer_list<int> signals) {
    auto& s = *impl_;
    s.signals = std::make_unique<asio::signal_set>(s.ctx);
    for (int sig : signals) s.signals->add(sig);
    // Runs on the server's thread and does what stop() does; a cancelled wait, as from close_all,
    // returns without stopping.
    s.signals->async_wait([&s](std::error_code ec, int) {
        if (ec) return;
        s.stopping = true;
        s.ctx.stop();
    });
}

std::size_t HartIpServer::active_sessions() const { return impl_->active; }

HartIpServerStats HartIpServer::stats() const {
    std::lock_guard lock(impl_->stats_mutex);
    // Returns a copy taken under the lock.
    return impl_->counters;
}

}  // namespace ddc::hart
