// Which engine a store's URL names, and how it is shown in messages.
#include "store/engines.h"

#include <string_view>

namespace ddc::store {

namespace {

// substr clamps to the string's length, so a string shorter than the prefix simply compares
// unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::unique_ptr<Store> Store::open(const std::string& url, const StoreOptions& options) {
    if (url.empty()) throw StoreError("no store given: expected sqlite:PATH, a file path or postgresql://…");
    if (starts_with(url, "postgresql://") || starts_with(url, "postgres://")) return detail::open_postgres(url, options);
    if (starts_with(url, "sqlite://")) return detail::open_sqlite(url.substr(9), options);
    if (starts_with(url, "sqlite:")) return detail::open_sqlite(url.substr(7), options);
    const auto scheme = url.find("://");
    if (scheme != std::string::npos)
        // Only the scheme is repeated: the rest may hold a password.
        throw StoreError("store '" + url.substr(0, scheme) +
                         "://…' is of no kind known: expected sqlite:PATH, a file path or postgresql://…");
    // Anything without "://" is taken as a SQLite file path.
    return detail::open_sqlite(url, options);
}

namespace detail {

std::string without_password(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t start = scheme + 3;
    std::size_t query = url.find('?', start);
    if (query == std::string::npos) query = url.size();
    std::string out = url.substr(0, start);
    // user:password@host…: the last '@' before the query ends the user part (a password may hold '@').
    const auto at = url.rfind('@', query);
    // With no '@' after the scheme there is no user part, and the host and path are copied whole.
    if (at != std::string::npos && at >= start) {
        const std::string user_part = url.substr(start, at - start);
        out += user_part.substr(0, user_part.find(':')) + url.substr(at, query - at);
    } else {
        out += url.substr(start, query - start);
    }
    if (query < url.size()) {
        std::string kept;
        std::size_t from = query + 1;
        // Walks the '&'-separated pairs up to the end of the URL; empty pairs, as in "a=1&&b=2" or
        // a trailing '&', are dropped.
        while (from <= url.size()) {
            std::size_t end = url.find('&', from);
            if (end == std::string::npos) end = url.size();
            const std::string pair = url.substr(from, end - from);
            const std::string key = pair.substr(0, pair.find('='));
            if (!pair.empty() && key != "password" && key != "sslpassword")
                kept += (kept.empty() ? "" : "&") + pair;
            from = end + 1;
        }
        if (!kept.empty()) out += "?" + kept;
    }
    return out;
}

}  // namespace detail

}  // namespace ddc::store
