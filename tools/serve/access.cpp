/*
 * Parses the --listen address, makes the session token and decides which requests the local server
 * accepts. parse_listen yields a host, an optional port and a loopback flag; AccessPolicy combines
 * that with the port actually bound into the exact Host authorities it accepts, and checks Origin
 * headers and the token against them. Wildcard listen addresses leave the list empty, and then any
 * non-empty Host, and an Origin naming that same Host, pass.
 */
#include "tools/serve/access.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdint>
#include <random>

#include "tools/cli.h"

namespace ddc::tool::serve {

namespace {

bool is_loopback_host(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// Names may hold only letters, digits, '-' and '.', up to 253 characters, so "my_host" is refused;
// labels are not checked further.
bool is_ip_or_name(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1) return true;
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
    return true;
}

}  // namespace

std::string ListenAddress::authority(int bound_port) const {
    // An IPv6 host is bracketed: "::1" with port 8080 gives "[::1]:8080".
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return h + ":" + std::to_string(bound_port);
}

ListenAddress parse_listen(std::string_view text) {
    const std::string given(text);
    ListenAddress out;
    std::string host, port;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) throw UsageError("--listen: missing ']' in '" + given + "'");
        host = std::string(text.substr(1, close - 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') throw UsageError("--listen: expected ':PORT' after ']' in '" + given + "'");
            port = std::string(rest.substr(1));
        }
    } else if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
        // More than one colon outside brackets can only be a bare IPv6 address, whose port part
        // would be ambiguous.
        if (text.find(':') != colon)
            throw UsageError("--listen: write an IPv6 address in brackets, as [::1]:8080, not '" + given + "'");
        host = std::string(text.substr(0, colon));
        port = std::string(text.substr(colon + 1));
    } else {
        host = given;
    }
    if (host.empty()) host = "127.0.0.1";
    if (!is_ip_or_name(host)) throw UsageError("--listen: '" + host + "' is not an address or host name");
    // A trailing colon with no digits, as in "host:", still demands a port and is refused; with no
    // colon the port keeps its default.
    if (!port.empty() || text.find(':') != std::string_view::npos) {
        int p = -1;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
        if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || p < 0 || p > 65535)
            throw UsageError("--listen: the port must be a number from 0 to 65535, not '" + port + "'");
        out.port = p;
    }
    out.host = host;
    out.loopback = is_loopback_host(host);
    return out;
}

// Four 32-bit draws, each written as eight hex digits lowest nibble first, give a 32-character
// token.
std::string make_token() {
    std::random_device rd;  // the system's entropy source on Linux
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t w = rd();
        for (int b = 0; b < 8; ++b) out += kHex[(w >> (b * 4)) & 0xF];
    }
    return out;
}

// Every byte of a is compared without stopping at the first difference; a length mismatch sets
// diff at once, and bytes past b's end are compared with 0.
bool same_secret(std::string_view a, std::string_view b) {
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(i < b.size() ? b[i] : 0);
    return diff == 0;
}

// Splits on ';', drops leading spaces and returns the first part whose name matches exactly: "a=1;
// b=2" with name b gives "2". Parts without '=' are skipped and values are not unquoted.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        auto semi = header.find(';');
        std::string_view part = header.substr(0, semi);
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        auto eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
    }
    return std::nullopt;
}

// Uses the bound port so that listening on port 0 still matches the real port; a loopback listen
// also accepts the usual loopback spellings, plus the given host when it differs, e.g. 127.0.0.2.
AccessPolicy::AccessPolicy(ListenAddress listen, int bound_port, std::string token)
    : listen_(std::move(listen)), port_(bound_port), token_(std::move(token)) {
    const std::string port = ":" + std::to_string(port_);
    if (listen_.loopback) {
        for (const char* h : {"127.0.0.1", "localhost", "[::1]"}) authorities_.push_back(h + port);
        if (listen_.host != "127.0.0.1" && listen_.host != "localhost" && listen_.host != "::1")
            authorities_.push_back(listen_.authority(port_));
    } else if (listen_.host != "0.0.0.0" && listen_.host != "::") {
        authorities_.push_back(listen_.authority(port_));
    }
}

bool AccessPolicy::host_allowed(std::string_view host_header) const {
    // The empty list only arises for wildcard listen addresses.
    if (authorities_.empty()) return !host_header.empty();
    for (const std::string& a : authorities_)
        if (host_header == a) return true;
    return false;
}

bool AccessPolicy::origin_allowed(std::string_view origin, std::string_view host_header) const {
    constexpr std::string_view kScheme = "http://";
    // Only an http origin passes; https or any other scheme is refused.
    if (origin.substr(0, kScheme.size()) != kScheme) return false;
    std::string_view authority = origin.substr(kScheme.size());
    if (authorities_.empty()) return authority == host_header && !authority.empty();
    return host_allowed(authority);
}

bool AccessPolicy::token_ok(std::string_view presented) const {
    // An empty token turns the check off and accepts any presented value.
    return token_.empty() || same_secret(presented, token_);
}

}  // namespace ddc::tool::serve
