/*
 * Implements the event ring and the writer lease. publish numbers each event under the hub's lock,
 * keeps the newest kKept and wakes every waiter; wait_after returns those numbered above the
 * caller's last, so a stream more than kKept behind loses the oldest. WriterLease keeps one
 * holder, cleared by release, by idle expiry checked lazily, or when the holder's last stream
 * closes.
 */
#include "tools/serve/event_hub.h"

#include <algorithm>

namespace ddc::tool::serve {

void EventHub::publish(Event e) {
    {
        std::lock_guard lock(m_);
        e.seq = ++seq_;
        events_.push_back(std::move(e));
        // seq_ keeps counting when old events are dropped, so numbers stay unique; the 513th event
        // evicts the first.
        if (events_.size() > kKept) events_.pop_front();
    }
    // Notified after the lock is released, so woken waiters do not block on it at once.
    cv_.notify_all();
}

std::vector<Event> EventHub::wait_after(std::uint64_t after, std::chrono::milliseconds timeout, bool& closed) {
    std::unique_lock lock(m_);
    // On timeout no event is numbered above after, so the result is empty.
    cv_.wait_for(lock, timeout, [&] { return closed_ || seq_ > after; });
    closed = closed_;
    std::vector<Event> out;
    for (const Event& e : events_)
        if (e.seq > after) out.push_back(e);
    return out;
}

std::uint64_t EventHub::last_seq() const {
    std::lock_guard lock(m_);
    return seq_;
}

void EventHub::close() {
    {
        std::lock_guard lock(m_);
        closed_ = true;
    }
    cv_.notify_all();
}

// Runs with m_ held; frees the lease once more than idle_ has passed since the last acquire, e.g.
// 61 s with the default 60.
void WriterLease::expire() {
    if (!holder_.empty() && std::chrono::steady_clock::now() - last_ > idle_) holder_.clear();
}

std::optional<std::string> WriterLease::acquire(const std::string& client) {
    std::lock_guard lock(m_);
    if (client.empty()) return "This page has no session cookie; reload it before editing.";
    expire();
    if (!holder_.empty() && holder_ != client)
        return "Another browser is editing this device. Writes open again when it closes its page or after " +
               std::to_string(idle_.count()) + " s without an edit.";
    // Taking and renewing both reset the idle clock.
    holder_ = client;
    last_ = std::chrono::steady_clock::now();
    return std::nullopt;
}

void WriterLease::release(const std::string& client) {
    std::lock_guard lock(m_);
    if (holder_ == client) holder_.clear();
}

// Counts open streams per client, since one browser can have several pages open.
void WriterLease::stream_opened(const std::string& client) {
    std::lock_guard lock(m_);
    auto it = std::find_if(streams_.begin(), streams_.end(), [&](const auto& s) { return s.first == client; });
    if (it == streams_.end()) streams_.emplace_back(client, 1);
    else ++it->second;
}

void WriterLease::stream_closed(const std::string& client) {
    std::lock_guard lock(m_);
    auto it = std::find_if(streams_.begin(), streams_.end(), [&](const auto& s) { return s.first == client; });
    if (it == streams_.end()) return;
    // Only the client's last stream closing frees a lease it holds; an unknown client changes
    // nothing.
    if (--it->second == 0) {
        streams_.erase(it);
        if (holder_ == client) holder_.clear();
    }
}

bool WriterLease::held_by(const std::string& client) {
    std::lock_guard lock(m_);
    expire();
    return !client.empty() && holder_ == client;
}

bool WriterLease::held() {
    std::lock_guard lock(m_);
    expire();
    return !holder_.empty();
}

}  // namespace ddc::tool::serve
