#include "hart/hartip_server.h"

#include "hart/frame.h"

#include <algorithm>
#include <asio.hpp>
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

struct SessionState {
    bool initiated = false;
    uint32_t inactivity_ms = 0;
};

// What to do with one message.
struct Answer {
    std::vector<uint8_t> bytes;  // empty: drop
    bool close_after = false;
};

std::vector<uint8_t> error_for(std::span<const uint8_t> raw, uint8_t status) {
    const uint16_t sequence = raw.size() >= 6 ? static_cast<uint16_t>(raw[4] << 8 | raw[5]) : 0;
    return encode_hip(HipType::Error, static_cast<HipId>(raw.size() > 2 ? raw[2] : 0), status, sequence);
}

// Which part of a header was wrong, told the client in the Error message's status.
uint8_t header_error_status(std::span<const uint8_t> raw) {
    if (raw.size() > 0 && raw[0] != kHipVersion) return hip_status::kVersionNotSupported;
    if (raw.size() > 1 && raw[1] > 3 && raw[1] != 15) return hip_status::kInvalidSelection;
    return hip_status::kTooFewDataBytes;
}

}  // namespace

class HartIpServer::Impl {
public:
    Impl(Slave& s, HartIpServerOptions o) : slave(s), opt(std::move(o)) {}

    Slave& slave;
    HartIpServerOptions opt;
    asio::io_context ctx;
    std::optional<tcp::acceptor> acceptor;
    std::optional<udp::socket> usock;
    std::unique_ptr<asio::signal_set> signals;
    std::thread thread;
    std::atomic<std::size_t> active{0};
    std::atomic<bool> stopping{false};  // once set, no answer is started any more
    std::size_t pending_connections = 0;
    mutable std::mutex stats_mutex;
    HartIpServerStats counters;
    std::mutex slave_mutex;

    void count(std::size_t HartIpServerStats::*field) {
        std::lock_guard lock(stats_mutex);
        ++(counters.*field);
    }

    // ---- protocol, shared by both links
    Answer handle(const HipMessage& m, SessionState& st) {
        const auto& h = m.header;
        if (h.type != HipType::Request) {
            count(&HartIpServerStats::dropped);
            return {};
        }
        auto respond = [&](uint8_t status, std::span<const uint8_t> body = {}) {
            if (!hip_status::is_success(status)) count(&HartIpServerStats::refused);
            return encode_hip(HipType::Response, static_cast<HipId>(h.id), status, h.sequence, body);
        };
        switch (h.id) {
            case static_cast<uint8_t>(HipId::SessionInitiate): {
                if (st.initiated) return {respond(hip_status::kAccessRestricted)};
                const auto req = parse_session_initiate_body(m.body);
                if (!req) return {respond(hip_status::kTooFewDataBytes)};
                if (req->master_type != kPrimaryMaster && req->master_type != kSecondaryMaster)
                    return {respond(hip_status::kInvalidSelection)};
                if (active >= opt.max_sessions) return {respond(hip_status::kAllSessionsInUse), true};
                const uint32_t granted = std::clamp(req->inactivity_ms, opt.min_inactivity_ms, opt.max_inactivity_ms);
                st.initiated = true;
                st.inactivity_ms = granted;
                ++active;
                count(&HartIpServerStats::sessions_opened);
                const auto body = encode_session_initiate_body({req->master_type, granted});
                return {respond(granted == req->inactivity_ms ? hip_status::kSuccess : hip_status::kSetToNearest, body)};
            }
            case static_cast<uint8_t>(HipId::SessionClose):
                if (!st.initiated) return {respond(hip_status::kAccessRestricted)};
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
                std::optional<std::vector<uint8_t>> reply;
                try {
                    std::lock_guard lock(slave_mutex);
                    reply = slave.handle(add_preambles(m.body, kMinPreambles));
                } catch (const std::exception&) {
                    // A device that fails on a request stays silent; the server goes on serving.
                    reply.reset();
                }
                if (!reply) return {respond(hip_status::kSuccess)};
                return {respond(hip_status::kSuccess, strip_preambles(*reply))};
            }
            default:
                count(&HartIpServerStats::refused);
                return {encode_hip(HipType::Nak, static_cast<HipId>(h.id), hip_status::kNotImplemented, h.sequence)};
        }
    }

    void end_session(SessionState& st, bool by_timer) {
        if (!st.initiated) return;
        st.initiated = false;
        --active;
        if (by_timer) count(&HartIpServerStats::sessions_timed_out);
    }

    // ---- TCP
    struct Connection : std::enable_shared_from_this<Connection> {
        Connection(Impl& s, tcp::socket sock) : srv(s), socket(std::move(sock)), timer(s.ctx) {}
        Impl& srv;
        tcp::socket socket;
        asio::steady_timer timer;
        unsigned generation = 0;
        std::vector<uint8_t> buf;
        SessionState st;
        bool closed = false;

        void arm() {
            const auto wait = st.initiated ? Ms(st.inactivity_ms) : srv.opt.handshake_timeout;
            timer.expires_after(wait);
            timer.async_wait([self = shared_from_this(), g = ++generation](std::error_code ec) {
                if (!ec && g == self->generation) self->close(true);
            });
        }

        void read_header() {
            buf.assign(kHipHeaderSize, 0);
            asio::async_read(socket, asio::buffer(buf), [self = shared_from_this()](std::error_code ec, std::size_t) {
                if (ec) return self->close(false);
                const auto h = parse_hip_header(self->buf);
                if (!h.ok()) {
                    self->srv.count(&HartIpServerStats::refused);
                    return self->write(error_for(self->buf, header_error_status(self->buf)), true);
                }
                self->buf.resize(h.header.byte_count);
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
            auto parsed = parse_hip(buf);  // the header was checked and the count read in full
            const bool was_pending = !st.initiated;
            Answer a = srv.handle(parsed.message, st);
            if (was_pending && st.initiated) --srv.pending_connections;
            if (st.initiated || !a.close_after) arm();
            if (a.bytes.empty()) return read_header();
            write(std::move(a.bytes), a.close_after);
        }

        void write(std::vector<uint8_t> bytes, bool close_after) {
            if (srv.stopping) return close(false);
            auto out = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
            asio::async_write(socket, asio::buffer(*out),
                              [self = shared_from_this(), out, close_after](std::error_code ec, std::size_t) {
                                  if (ec || close_after) return self->close(false);
                                  self->read_header();
                              });
        }

        void close(bool by_timer) {
            if (closed) return;
            closed = true;
            if (!st.initiated) --srv.pending_connections;
            srv.end_session(st, by_timer);
            ++generation;
            timer.cancel();
            std::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
            srv.connections.erase(shared_from_this());
        }
    };
    std::set<std::shared_ptr<Connection>> connections;

    void accept() {
        acceptor->async_accept([self = this](std::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !self->acceptor->is_open()) return;
            if (!ec) {
                if (self->pending_connections >= 2 * self->opt.max_sessions) {
                    self->count(&HartIpServerStats::dropped);
                    std::error_code ignored;
                    socket.close(ignored);
                } else {
                    std::error_code ignored;
                    socket.set_option(tcp::no_delay(true), ignored);  // one small answer per request
                    auto c = std::make_shared<Connection>(*self, std::move(socket));
                    ++self->pending_connections;
                    self->connections.insert(c);
                    c->arm();
                    c->read_header();
                }
            }
            self->accept();
        });
    }

    // ---- UDP: a session per peer endpoint
    struct Peer {
        explicit Peer(asio::io_context& ctx) : timer(ctx) {}
        SessionState st;
        asio::steady_timer timer;
        unsigned generation = 0;
    };
    std::map<udp::endpoint, std::shared_ptr<Peer>> peers;
    udp::endpoint from;
    std::vector<uint8_t> dgram = std::vector<uint8_t>(65536);

    void receive() {
        usock->async_receive_from(asio::buffer(dgram), from, [self = this](std::error_code ec, std::size_t n) {
            if (ec == asio::error::operation_aborted || !self->usock->is_open()) return;
            if (!ec) self->datagram(std::span<const uint8_t>(self->dgram.data(), n));
            self->receive();
        });
    }

    void send_to(std::vector<uint8_t> bytes, const udp::endpoint& to) {
        if (stopping) return;
        auto out = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
        usock->async_send_to(asio::buffer(*out), to, [out](std::error_code, std::size_t) {});
    }

    void datagram(std::span<const uint8_t> raw) {
        const auto parsed = parse_hip(raw);
        if (!parsed.ok()) {
            if (raw.size() < kHipHeaderSize) {
                count(&HartIpServerStats::dropped);
                return;
            }
            count(&HartIpServerStats::refused);
            return send_to(error_for(raw, header_error_status(raw)), from);
        }
        auto it = peers.find(from);
        std::shared_ptr<Peer> peer = it != peers.end() ? it->second : std::make_shared<Peer>(ctx);
        Answer a = handle(parsed.message, peer->st);
        if (a.close_after) {
            ++peer->generation;  // its timer must not end a later session from the same peer
            peer->timer.cancel();
            end_session(peer->st, false);
            peers.erase(from);
        } else if (peer->st.initiated) {
            peers[from] = peer;
            peer->timer.expires_after(Ms(peer->st.inactivity_ms));
            peer->timer.async_wait([self = this, peer, who = from, g = ++peer->generation](std::error_code e) {
                if (e || g != peer->generation) return;
                self->end_session(peer->st, true);
                self->peers.erase(who);
            });
        }
        if (!a.bytes.empty()) send_to(std::move(a.bytes), from);
    }

    void close_all() {
        std::error_code ignored;
        if (acceptor) acceptor->close(ignored);
        if (usock) usock->close(ignored);
        if (signals) signals->cancel(ignored);
        auto open = connections;
        for (auto& c : open) c->close(false);
        for (auto& [who, peer] : peers) {
            ++peer->generation;
            peer->timer.cancel();
            end_session(peer->st, false);
        }
        peers.clear();
    }
};

HartIpServer::HartIpServer(Slave& slave, HartIpServerOptions options)
    : impl_(std::make_shared<Impl>(slave, std::move(options))) {
    auto& s = *impl_;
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
        if (!ec) s.acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) s.acceptor->bind(ep, ec);
        if (!ec) s.acceptor->listen(asio::socket_base::max_listen_connections, ec);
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
    stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

uint16_t HartIpServer::tcp_port() const { return impl_->acceptor ? impl_->acceptor->local_endpoint().port() : 0; }
uint16_t HartIpServer::udp_port() const { return impl_->usock ? impl_->usock->local_endpoint().port() : 0; }

void HartIpServer::run() {
    auto& s = *impl_;
    if (s.acceptor) s.accept();
    if (s.usock) s.receive();
    s.ctx.run();
    s.close_all();
}

void HartIpServer::start() {
    if (impl_->thread.joinable()) throw std::logic_error("HART-IP server already started");
    impl_->thread = std::thread([this] { run(); });
}

void HartIpServer::stop() {
    impl_->stopping = true;
    impl_->ctx.stop();
}

void HartIpServer::stop_on_signals(std::initializer_list<int> signals) {
    auto& s = *impl_;
    s.signals = std::make_unique<asio::signal_set>(s.ctx);
    for (int sig : signals) s.signals->add(sig);
    s.signals->async_wait([&s](std::error_code ec, int) {
        if (ec) return;
        s.stopping = true;
        s.ctx.stop();
    });
}

std::size_t HartIpServer::active_sessions() const { return impl_->active; }

HartIpServerStats HartIpServer::stats() const {
    std::lock_guard lock(impl_->stats_mutex);
    return impl_->counters;
}

}  // namespace ddc::hart
