/*
 * Implements the HART-IP client transport. An Impl owns one asio io_context and one TCP or UDP
 * socket, and turns each asynchronous operation into a blocking call bounded by a deadline. The
 * constructor connects and initiates a session under the mutex, then may start a keep-alive
 * thread. exchange() and the keep-alive loop both go through transact(), which sends a request
 * with the next sequence number and reads until the matching reply. Once `broken` holds text,
 * transact() fails at once; shut() stops the thread before it closes the session and the socket.
 * parse_hartip_url turns an address string into options.
 */
#include "hart/hartip_client.h"

#include "hart/io_system.h"

#include <asio.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace ddc::hart {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;
using asio::ip::udp;

namespace {

// Gives the address as a host-order integer when it is IPv4, otherwise the fallback, so a wire
// event always carries a 32-bit address.
uint32_t v4_or(const asio::ip::address& a, uint32_t fallback) {
    return a.is_v4() ? a.to_v4().to_uint() : fallback;
}

}  // namespace

// Per-link state behind the pimpl. Fields are changed under `mutex`, except `keepalives` (atomic)
// and `granted_ms`, which is written only during construction.
class HartIpTransport::Impl {
public:
    explicit Impl(HartIpClientOptions o) : opt(std::move(o)) {}

    HartIpClientOptions opt;
    // Driven only by the calling thread through run_one_until in wait(); no thread runs it in the
    // background.
    asio::io_context ctx;
    tcp::socket tcp_socket{ctx};
    udp::socket udp_socket{ctx};
    // Template for every wire event: connect() fills in the mode and addresses, and observe()
    // copies it and adds the direction and bytes.
    HipWireEvent endpoints;  // addresses filled in once connected

    mutable std::mutex mutex;  // the link: one exchange or keep-alive at a time
    // Wakes the keep-alive thread early when shut() sets `closing`.
    std::condition_variable wake;
    bool closing = false;
    // Makes shut() run once, so the destructor after close() does nothing.
    bool closed = false;
    // Non-empty once the link is unusable; transact() then returns this text without touching the
    // socket.
    std::string broken;
    // Taken once per request; as a uint16_t it wraps from 65535 to 0.
    uint16_t next_sequence = 1;
    uint32_t granted_ms = 0;
    std::atomic<std::size_t> keepalives{0};
    // Moved on each send and each matched reply; the keep-alive loop sleeps until last_activity +
    // keepalive_every.
    Clock::time_point last_activity = Clock::now();
    std::chrono::milliseconds keepalive_every{0};
    std::thread keepalive_thread;

    struct Received {
        std::optional<HipMessage> message;
        std::string error;
    };

    bool is_udp() const { return opt.mode == HipMode::Udp; }

    // Cancels the pending operation on the socket this mode uses, so its handler completes with an
    // aborted error; errors from cancel are ignored.
    void cancel() {
        std::error_code ignored;
        if (is_udp())
            udp_socket.cancel(ignored);
        else
            tcp_socket.cancel(ignored);
    }

    // Runs the asynchronous operation `start` until it completes or `deadline` passes; a late
    // operation is cancelled and reported as timed out.
    template <class Start>
    std::error_code wait(Start&& start, Clock::time_point deadline, std::size_t& transferred) {
        // Stays empty until the completion handler runs, which tells completion apart from a
        // timeout.
        std::optional<std::error_code> result;
        transferred = 0;
        // The handler captures locals by reference; wait() does not return before that handler has
        // run, either normally or after cancellation.
        start([&](std::error_code ec, std::size_t n) {
            result = ec;
            transferred = n;
        });
        // Needed because run_one_until leaves the context stopped once it runs out of work, and a
        // stopped context would return at once.
        ctx.restart();
        // Runs handlers one at a time until ours has fired, the deadline passes (run_one_until
        // returns 0) or no work is left.
        while (!result && ctx.run_one_until(deadline) != 0) {
        }
        if (result) return *result;
        cancel();
        ctx.restart();
        // Drains the cancelled operation so its handler runs now, while `result` and `transferred`
        // are still alive.
        ctx.run();  // lets the cancelled handler run
        return asio::error::timed_out;
    }

    // The span in the event points into the caller's buffer, so an observer must copy the bytes to
    // keep them.
    void observe(bool outgoing, std::span<const uint8_t> bytes) {
        if (!opt.observer) return;
        HipWireEvent e = endpoints;
        e.outgoing = outgoing;
        e.message = bytes;
        opt.observer(e);
    }

    // One deadline covers both name resolution and connecting. Each failure throws HartIpError
    // naming the step and the host:port.
    void connect() {
        const auto deadline = Clock::now() + opt.connect_timeout;
        std::size_t n = 0;
        asio::ip::address address;
        std::error_code ec;
        // A literal IPv4 or IPv6 address skips resolution; an error here only means the host is a
        // name.
        address = asio::ip::make_address(opt.host, ec);
        if (ec) {
            tcp::resolver resolver(ctx);
            tcp::resolver::results_type results;
            // Resolution goes through wait() to share the deadline. The inner handler copies
            // `done` because it outlives the lambda that started the resolve.
            ec = wait(
                [&](auto done) {
                    resolver.async_resolve(opt.host, std::to_string(opt.port),
                                           [&, done](std::error_code e, tcp::resolver::results_type r) {
                                               results = std::move(r);
                                               done(e, 0);
                                           });
                },
                deadline, n);
            if (ec || results.empty())
                throw HartIpError("cannot resolve HART-IP host '" + opt.host + "': " +
                                  (ec ? ec.message() : std::string("no address")));
            // Only the first resolved endpoint is tried.
            address = results.begin()->endpoint().address();
        }
        if (is_udp()) {
            // Connecting a UDP socket only fixes the peer and sends nothing, so it runs
            // synchronously without a deadline.
            udp_socket.open(address.is_v4() ? udp::v4() : udp::v6());
            udp_socket.connect(udp::endpoint(address, opt.port), ec);
            if (ec) throw HartIpError("cannot reach HART-IP server " + where() + " over UDP: " + ec.message());
            endpoints.local_address = v4_or(udp_socket.local_endpoint().address(), 0x7F000001);
            endpoints.local_port = udp_socket.local_endpoint().port();
        } else {
            ec = wait([&](auto done) {
                tcp_socket.async_connect(tcp::endpoint(address, opt.port), [done](std::error_code e) { done(e, 0); });
            }, deadline, n);
            if (ec == asio::error::timed_out)
                throw HartIpError("HART-IP server " + where() + " did not accept the connection within " +
                                  std::to_string(opt.connect_timeout.count()) + " ms");
            if (ec) throw HartIpError("cannot connect to HART-IP server " + where() + ": " + ec.message());
            // Turns off Nagle batching so small requests leave at once; a failure here is ignored.
            tcp_socket.set_option(tcp::no_delay(true), ec);
            endpoints.local_address = v4_or(tcp_socket.local_endpoint().address(), 0x7F000001);
            endpoints.local_port = tcp_socket.local_endpoint().port();
        }
        endpoints.mode = opt.mode;
        endpoints.remote_address = v4_or(address, 0x7F000002);
        endpoints.remote_port = opt.port;
    }

    std::string where() const { return opt.host + ":" + std::to_string(opt.port); }

    // Returns an empty string on success, or an error text. async_write keeps writing until every
    // byte has gone out, and only a fully sent message reaches the observer.
    std::string send(const std::vector<uint8_t>& bytes, Clock::time_point deadline) {
        std::size_t n = 0;
        std::error_code ec;
        if (is_udp())
            ec = wait([&](auto done) { udp_socket.async_send(asio::buffer(bytes), done); }, deadline, n);
        else
            ec = wait([&](auto done) { asio::async_write(tcp_socket, asio::buffer(bytes), done); }, deadline, n);
        if (!ec) {
            observe(true, bytes);
            return {};
        }
        if (ec == asio::error::timed_out) return "HART-IP server " + where() + " did not take the request in time";
        return "sending to HART-IP server " + where() + " failed: " + ec.message();
    }

    // Reads one message. On a stream, a message cut by the deadline leaves the stream unusable:
    // the caller marks the link broken when `fatal` is set.
    Received receive(Clock::time_point deadline, bool& fatal) {
        Received r;
        std::size_t n = 0;
        std::error_code ec;
        // A UDP datagram arrives whole in one read, so its buffer is the largest allowed message.
        // TCP reads the 8-byte header first to learn the length.
        std::vector<uint8_t> buf(is_udp() ? kHipMaxMessage : kHipHeaderSize);
        if (is_udp()) {
            ec = wait([&](auto done) { udp_socket.async_receive(asio::buffer(buf), done); }, deadline, n);
            if (!ec) {
                buf.resize(n);
                observe(false, buf);
                // A datagram that does not parse is reported but is not fatal: the next datagram
                // starts fresh.
                auto parsed = parse_hip(buf);
                if (!parsed.ok())
                    r.error = "malformed HART-IP message from " + where() + ": " + parsed.error;
                else
                    r.message = std::move(parsed.message);
                return r;
            }
        } else {
            ec = wait([&](auto done) { asio::async_read(tcp_socket, asio::buffer(buf), done); }, deadline, n);
            if (!ec) {
                auto header = parse_hip_header(buf);
                if (!header.ok()) {
                    // After a bad header on TCP, the next message boundary cannot be found, so the
                    // link is given up.
                    fatal = true;
                    r.error = "malformed HART-IP message from " + where() + ": " + header.error;
                    return r;
                }
                // parse_hip_header keeps byte_count between 8 and kHipMaxMessage, so this keeps
                // the header and makes room for the body. For example, byte_count 20 leads to 12
                // more bytes being read.
                buf.resize(header.header.byte_count);
                if (buf.size() > kHipHeaderSize) {
                    ec = wait([&](auto done) {
                        asio::async_read(tcp_socket, asio::buffer(buf.data() + kHipHeaderSize, buf.size() - kHipHeaderSize),
                                         done);
                    }, deadline, n);
                    // A timeout here must be fatal even if the body read returned n == 0. Forcing
                    // n to 1 makes the timeout branch below mark the stream.
                    if (ec) n = 1;  // the header was read: whatever happened, the stream is out of step
                }
                if (!ec) {
                    observe(false, buf);
                    auto parsed = parse_hip(buf);
                    // The header already parsed and byte_count equals buf.size() after the resize,
                    // so parse_hip has no check left to fail.
                    r.message = std::move(parsed.message);
                    return r;
                }
            }
        }
        if (ec == asio::error::timed_out) {
            // With n > 0, part of a TCP message sits unread in the stream. With n == 0, nothing
            // was consumed, so a late reply can still be read whole and skipped by its sequence
            // number.
            if (!is_udp() && n > 0) fatal = true;
            r.error = "no answer from HART-IP server " + where() + " within " +
                      std::to_string(opt.reply_timeout.count()) + " ms";
        } else {
            // Any other socket error (peer closed, reset, aborted) ends the link in both modes.
            fatal = true;
            r.error = (ec == asio::error::eof || ec == asio::error::connection_reset)
                          ? "HART-IP server " + where() + " closed the connection"
                          : "HART-IP link to " + where() + " failed: " + ec.message();
        }
        return r;
    }

    // Sends one request and waits for the message with the same sequence number. Published
    // messages and stale replies are discarded. Caller holds the lock.
    Received transact(HipId id, std::span<const uint8_t> body, std::chrono::milliseconds timeout) {
        Received r;
        // A broken link fails at once, without sending.
        if (!broken.empty()) {
            r.error = broken;
            return r;
        }
        // The number is used up even if this call times out, so a late reply to it mismatches and
        // is skipped by a later call.
        const uint16_t sequence = next_sequence++;
        // One deadline covers the send and every read, so discarded messages do not extend the
        // wait.
        const auto deadline = Clock::now() + timeout;
        r.error = send(encode_hip(HipType::Request, id, 0, sequence, body), deadline);
        if (!r.error.empty()) {
            // Any send failure, in either mode, marks the link broken.
            broken = r.error;
            return r;
        }
        // Counts as activity, which pushes the next keep-alive back.
        last_activity = Clock::now();
        std::string discarded;
        for (;;) {
            bool fatal = false;
            Received got = receive(deadline, fatal);
            // A fatal read sets `broken` but still hands this caller the message-less result.
            if (fatal) broken = got.error;
            if (!got.message) {
                // Keeps only the last thing thrown away. For example, a timeout after a stale
                // reply reads "... (discarded: a reply to sequence number 4)".
                if (!fatal && !discarded.empty()) got.error += " (discarded: " + discarded + ")";
                return got;
            }
            const auto& h = got.message->header;
            // Publish and request messages from the server are never answers; they are skipped,
            // and reading goes on until the deadline.
            if (h.type == HipType::Publish || h.type == HipType::Request) {
                discarded = "an unsolicited " + to_string(h.type);
                continue;
            }
            // Any type with the right sequence number (response, error, NAK) is returned;
            // refusal() judges it.
            if (h.sequence != sequence) {
                discarded = "a reply to sequence number " + std::to_string(h.sequence);
                continue;
            }
            last_activity = Clock::now();
            return got;
        }
    }

    // Turns a server's answer into an error text, or empty when it is a usable response.
    static std::string refusal(const HipMessage& m, HipId asked) {
        const auto& h = m.header;
        if (h.type == HipType::Error || h.type == HipType::Nak)
            return "HART-IP server answered " + hip_id_name(static_cast<uint8_t>(asked)) + " with " +
                   to_string(h.type) + " (" + hip_status::describe(h.status) + ")";
        if (h.id != static_cast<uint8_t>(asked))
            return "HART-IP server answered " + hip_id_name(static_cast<uint8_t>(asked)) + " with a " +
                   hip_id_name(h.id) + " response";
        if (!hip_status::is_success(h.status))
            return "HART-IP server refused " + hip_id_name(static_cast<uint8_t>(asked)) + ": " +
                   hip_status::describe(h.status);
        return {};
    }

    // Runs under the constructor's lock, before any keep-alive thread exists.
    void initiate() {
        const auto body = encode_session_initiate_body({kPrimaryMaster, opt.inactivity_ms});
        auto r = transact(HipId::SessionInitiate, body, opt.reply_timeout);
        if (!r.message) throw HartIpError("session initiate failed: " + r.error);
        if (auto why = refusal(*r.message, HipId::SessionInitiate); !why.empty()) throw HartIpError(why);
        const auto granted = parse_session_initiate_body(r.message->body);
        // A body shorter than 5 bytes, or a granted timer of 0, falls back to the timer that was
        // asked for.
        granted_ms = granted ? granted->inactivity_ms : opt.inactivity_ms;
        if (granted_ms == 0) granted_ms = opt.inactivity_ms;
        // An explicit interval wins; otherwise a third of the granted timer, at least 1 ms. For
        // example, 60000 granted gives a keep-alive every 20000 ms.
        keepalive_every = opt.keepalive_interval.count() > 0 ? opt.keepalive_interval
                                                             : std::chrono::milliseconds(std::max<uint32_t>(granted_ms / 3, 1));
    }

    // Holds the mutex except while waiting, so a keep-alive never interleaves with an exchange on
    // the wire.
    void keepalive_loop() {
        std::unique_lock lock(mutex);
        while (!closing) {
            const auto due = last_activity + keepalive_every;
            // wait_until releases the lock while sleeping and returns true only when `closing` was
            // set.
            if (wake.wait_until(lock, due, [&] { return closing; })) break;
            // An exchange may have moved last_activity forward during the sleep, so the due time
            // is checked again. A broken link ends the loop.
            if (Clock::now() < last_activity + keepalive_every || !broken.empty()) {
                if (!broken.empty()) break;
                continue;
            }
            auto r = transact(HipId::KeepAlive, {}, opt.reply_timeout);
            // Counted whether or not the keep-alive succeeded.
            ++keepalives;
            if (!r.message)
                broken = "HART-IP session lost: keep-alive failed: " + r.error;
            else if (auto why = refusal(*r.message, HipId::KeepAlive); !why.empty())
                broken = "HART-IP session lost: " + why;
            // Even after a failure the loop goes on; the next pass sees `broken` and exits.
            last_activity = Clock::now();
        }
    }

    // Sets `closing` under the lock, then wakes and joins the thread without the lock, because the
    // thread needs the lock to leave its loop. Only after that does it take the lock again to
    // close the session and the socket.
    void shut() {
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            closing = true;
        }
        wake.notify_all();
        if (keepalive_thread.joinable()) keepalive_thread.join();
        std::lock_guard lock(mutex);
        closed = true;
        // Waits at most close_timeout, and the answer is ignored; it is sent only while the link
        // is still usable.
        if (broken.empty()) transact(HipId::SessionClose, {}, opt.close_timeout);
        // Later exchanges fail with this text.
        if (broken.empty()) broken = "HART-IP session closed";
        std::error_code ignored;
        if (is_udp()) {
            udp_socket.close(ignored);
        } else {
            // Shuts down both directions before closing; errors are ignored.
            tcp_socket.shutdown(tcp::socket::shutdown_both, ignored);
            tcp_socket.close(ignored);
        }
    }
};

// Connect and initiate run under the lock. If either throws, no thread has been started yet.
HartIpTransport::HartIpTransport(HartIpClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    std::lock_guard lock(impl_->mutex);
    impl_->connect();
    impl_->initiate();
    // The thread captures `this`; shut() joins it before impl_ is destroyed.
    if (impl_->opt.keepalive) impl_->keepalive_thread = std::thread([this] { impl_->keepalive_loop(); });
}

HartIpTransport::~HartIpTransport() { impl_->shut(); }

void HartIpTransport::close() { impl_->shut(); }

// Strips the preambles for the wire. With a sub-device, the request is first rewritten by
// retarget_request and the reply mapped back by restore_reply. The lock is released before
// record().
ExchangeResult HartIpTransport::exchange(std::span<const uint8_t> request) {
    ExchangeResult result;
    const auto pdu = strip_preambles(request);
    {
        std::lock_guard lock(impl_->mutex);
        const auto& sub = impl_->opt.sub_device;
        std::vector<uint8_t> retargeted;
        // retarget_request gets the full frame with its preambles, so its output has them stripped
        // again below.
        if (sub && !pdu.empty()) retargeted = retarget_request(request, *sub);
        const std::span<const uint8_t> sent = sub && !pdu.empty() ? strip_preambles(retargeted) : pdu;
        if (pdu.empty()) {
            result.error = "empty request frame";
        } else {
            auto r = impl_->transact(HipId::PassThrough, sent, impl_->opt.reply_timeout);
            if (!r.message)
                result.error = r.error;
            else if (auto why = Impl::refusal(*r.message, HipId::PassThrough); !why.empty())
                result.error = why;
            else if (r.message->body.empty())
                result.error = "no reply";
            else
                result.reply = add_preambles(r.message->body, impl_->opt.reply_preambles);
            if (sub && result.ok()) result.reply = restore_reply(request, result.reply, *sub);
        }
    }
    // Records every exchange, failures included, outside the lock, using the size of the original
    // request.
    record(request.size(), result);
    return result;
}

// Read without the lock; it is written only during construction.
uint32_t HartIpTransport::granted_inactivity_ms() const { return impl_->granted_ms; }
std::size_t HartIpTransport::keepalives_sent() const { return impl_->keepalives; }
std::string HartIpTransport::broken_reason() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->broken;
}

// The prefix selects the mode, and a query option is removed before host and port are split.
HartIpClientOptions parse_hartip_url(const std::string& url, HartIpClientOptions base) {
    std::string rest;
    // rfind(prefix, 0) matches only at position 0, which makes it a prefix test.
    if (url.rfind("hartip://", 0) == 0) {
        base.mode = HipMode::Tcp;
        rest = url.substr(9);
    } else if (url.rfind("hartip+udp://", 0) == 0) {
        base.mode = HipMode::Udp;
        rest = url.substr(13);
    } else {
        throw HartIpError("not a HART-IP address (hartip://HOST[:PORT] or hartip+udp://HOST[:PORT]): '" + url + "'");
    }
    // Everything after the first '?' is taken as a single option.
    if (const auto query = rest.find('?'); query != std::string::npos) {
        const std::string option = rest.substr(query + 1);
        rest.erase(query);
        static const std::string kUnique = "unique=";
        if (option.rfind(kUnique, 0) != 0)
            throw HartIpError("unknown option '" + option + "' in HART-IP address '" + url +
                              "' (the one option is ?unique=XXXXXXXXXX)");
        const auto parsed = parse_unique_address(option.substr(kUnique.size()));
        if (!parsed.ok()) throw HartIpError(parsed.error + " in '" + url + "'");
        base.sub_device = parsed.value;
    }
    // One trailing slash is tolerated.
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::string host = rest, port;
    // Brackets let an IPv6 host contain colons. For example, "[::1]:6000" gives host "::1" and
    // port "6000".
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) throw HartIpError("unclosed '[' in HART-IP address '" + url + "'");
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') throw HartIpError("unexpected text after ']' in '" + url + "'");
            port = rest.substr(close + 2);
        }
    } else if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty()) throw HartIpError("missing port after ':' in HART-IP address '" + url + "'");
    }
    if (host.empty()) throw HartIpError("missing host in HART-IP address '" + url + "'");
    if (!port.empty()) {
        unsigned long value = 0;
        for (char c : port) {
            // Testing value > 65535 before multiplying stops a long digit string from overflowing
            // `value`.
            if (c < '0' || c > '9' || value > 65535) throw HartIpError("bad port '" + port + "' in '" + url + "'");
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        // Port 0 is refused; so is a five-digit value above 65535, which the loop lets through,
        // such as "70000".
        if (value == 0 || value > 65535) throw HartIpError("bad port '" + port + "' in '" + url + "'");
        base.port = static_cast<uint16_t>(value);
    } else {
        // No port given means the HART-IP default port.
        base.port = kHipDefaultPort;
    }
    base.host = host;
    return base;
}

}  // namespace ddc::hart
