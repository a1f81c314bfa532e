// Server-sent events: what changed on the device session, fanned out to every open page. Events are
// kept in a short ring so a stream that wakes late still sees them in order; each stream formats
// value events in its own page's language when it sends them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ddc::tool::serve {

struct Event {
    std::uint64_t seq = 0;
    std::string type{};              // "values", "tank", "progress", "transfer", "refresh"
    std::vector<std::string> names{};  // "values": the variables whose value changed
    std::string data{};              // other events: the JSON payload, language-free
};

class EventHub {
public:
    void publish(Event e);
    // Waits until an event after `after` exists, the hub closes or `timeout` passes. Returns the
    // events after `after` (empty on timeout) and sets `closed` when the hub is closing.
    std::vector<Event> wait_after(std::uint64_t after, std::chrono::milliseconds timeout, bool& closed);
    std::uint64_t last_seq() const;
    void close();

private:
    static constexpr std::size_t kKept = 512;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Event> events_;
    std::uint64_t seq_ = 0;
    bool closed_ = false;
};

// One writer at a time: the browser that edits first holds the device until it closes its page or
// stays idle for a while; another browser's write is refused with a message saying so.
class WriterLease {
public:
    explicit WriterLease(std::chrono::seconds idle = std::chrono::seconds(60)) : idle_(idle) {}
    // Takes or renews the lease for `client`; the refusal text when another browser holds it.
    std::optional<std::string> acquire(const std::string& client);
    void release(const std::string& client);
    // Page streams: a writer whose last page closed gives the device up.
    void stream_opened(const std::string& client);
    void stream_closed(const std::string& client);
    bool held_by(const std::string& client);
    bool held();

private:
    void expire();
    std::mutex m_;
    std::chrono::seconds idle_;
    std::string holder_;
    std::chrono::steady_clock::time_point last_{};
    std::vector<std::pair<std::string, int>> streams_;
};

}  // namespace ddc::tool::serve
