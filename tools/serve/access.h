// Who may talk to the configurator: the listen address, the start-up token and the checks every
// request passes (Host, Origin, token). Kept free of the HTTP library so it can be reasoned about
// (and tested) as plain functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ddc::tool::serve {

struct ListenAddress {
    std::string host;  // as given: "127.0.0.1", "::1", "0.0.0.0", "localhost", ...
    int port = 8080;   // 0: any free port
    bool loopback = true;
    // "HOST:PORT", with brackets around an IPv6 host.
    std::string authority(int bound_port) const;
};

// Parses "HOST:PORT", "[V6]:PORT", "HOST" or ":PORT". Throws UsageError naming what was wrong.
ListenAddress parse_listen(std::string_view text);

// Loopback serves this machine's own user; any other address is reachable by others, so it always
// asks for the token, as does loopback when `asked`.
inline bool token_needed(const ListenAddress& listen, bool asked) { return asked || !listen.loopback; }

// A fresh random token (128 bits, hex) from the system's entropy source.
std::string make_token();

// Equal strings, compared in time independent of where they differ.
bool same_secret(std::string_view a, std::string_view b);

// The value of one cookie in a Cookie header, if present.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

class AccessPolicy {
public:
    // `token` empty: no token asked (loopback without --require-token).
    AccessPolicy(ListenAddress listen, int bound_port, std::string token);

    bool token_required() const { return !token_.empty(); }
    const std::string& token() const { return token_; }
    const ListenAddress& listen() const { return listen_; }

    // The Host header names this server (a page served under another name is a rebinding attempt).
    // On a wildcard address any name is accepted: the token guards it.
    bool host_allowed(std::string_view host_header) const;
    // A state-changing request came from a page of this server: its Origin is one of ours.
    bool origin_allowed(std::string_view origin, std::string_view host_header) const;
    // The token presented (cookie or header) is the right one; always true when none is required.
    bool token_ok(std::string_view presented) const;

    static constexpr std::string_view kTokenCookie = "ddc_token";
    static constexpr std::string_view kTokenHeader = "X-DDC-Token";

private:
    ListenAddress listen_;
    int port_;
    std::string token_;
    std::vector<std::string> authorities_;  // the Host values we answer to; empty: any
};

}  // namespace ddc::tool::serve
