// Who the configurator answers: listen addresses, the token rule, Host and Origin checks, cookies.
#include <gtest/gtest.h>

#include "tools/cli.h"
#include "tools/serve/access.h"

namespace {

using ddc::tool::UsageError;
using namespace ddc::tool::serve;

TEST(ServeAccess, ListenAddressesAndWhetherTheyAreLoopback) {
    struct Case {
        const char* text;
        const char* host;
        int port;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1:8080", "127.0.0.1", 8080, true},
        {"127.1.2.3:0", "127.1.2.3", 0, true},  // the whole 127/8 block is loopback
        {"localhost:9000", "localhost", 9000, true},
        {"[::1]:8081", "::1", 8081, true},
        {":8090", "127.0.0.1", 8090, true},       // no host: loopback
        {"127.0.0.1", "127.0.0.1", 8080, true},   // no port: the default
        {"0.0.0.0:8080", "0.0.0.0", 8080, false},
        {"192.168.1.20:80", "192.168.1.20", 80, false},
        {"[::]:8080", "::", 8080, false},
        {"plant-laptop:8080", "plant-laptop", 8080, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Malformed text throws UsageError instead, as the next test shows.
        ListenAddress a = parse_listen(c.text);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.loopback, c.loopback);
        // Anything but loopback always asks for the token; loopback only when asked.
        EXPECT_EQ(token_needed(a, false), !c.loopback);
        // With true as the second argument the token is required even on loopback.
        EXPECT_TRUE(token_needed(a, true));
    }
}

TEST(ServeAccess, MalformedListenAddressesAreUsageErrorsNamingTheFault) {
    struct Case {
        const char* text;
        const char* says;
    };
    // Each case pairs the text with a part of the UsageError message: a port above 65535 reads the
    // same as one that is not a number, and a bare IPv6 address must be written in brackets.
    const Case cases[] = {
        {"127.0.0.1:", "port must be a number"},
        {"127.0.0.1:65536", "port must be a number"},
        {"127.0.0.1:80x", "port must be a number"},
        {"::1:8080", "IPv6 address in brackets"},
        {"[::1:8080", "missing ']'"},
        {"[::1]8080", "expected ':PORT'"},
        {"host name:80", "not an address or host name"},
        {"a/b:80", "not an address or host name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_listen(c.text);
            // ADD_FAILURE rather than FAIL, so the other cases still run when one is accepted.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(ServeAccess, LoopbackAnswersItsOwnNamesOnly) {
    // The listen port 0 stands for a port the kernel picks, and 41000 is the port actually bound;
    // the Host and Origin checks go by 41000, so 41001 is refused below.
    AccessPolicy p(parse_listen("127.0.0.1:0"), 41000, "");
    EXPECT_FALSE(p.token_required());
    EXPECT_TRUE(p.token_ok(""));
    // Each of the three loopback names is accepted as host, and as origin when it comes with the
    // matching Host.
    for (const char* host : {"127.0.0.1:41000", "localhost:41000", "[::1]:41000"}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(p.host_allowed(host));
        EXPECT_TRUE(p.origin_allowed(std::string("http://") + host, host));
    }
    // DNS rebinding: a foreign name pointing at 127.0.0.1 is neither a host nor an origin of ours.
    EXPECT_FALSE(p.host_allowed("attacker.example:41000"));
    EXPECT_FALSE(p.origin_allowed("http://attacker.example:41000", "attacker.example:41000"));
    EXPECT_FALSE(p.host_allowed("127.0.0.1:41001"));
    EXPECT_FALSE(p.origin_allowed("http://127.0.0.1:41001", "127.0.0.1:41000"));
    // The scheme counts too: an https origin is refused for a plain-http server.
    EXPECT_FALSE(p.origin_allowed("https://127.0.0.1:41000", "127.0.0.1:41000"));
    // A missing Origin and the literal "null" are both refused.
    EXPECT_FALSE(p.origin_allowed("", "127.0.0.1:41000"));
    EXPECT_FALSE(p.origin_allowed("null", "127.0.0.1:41000"));
}

TEST(ServeAccess, WildcardAddressLeansOnTheTokenAndASameOrigin) {
    AccessPolicy p(parse_listen("0.0.0.0:8080"), 8080, "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(p.token_required());
    // On the wildcard address any host with the right port passes, and the origin has to match the
    // Host it came with.
    EXPECT_TRUE(p.host_allowed("10.0.0.5:8080"));
    EXPECT_TRUE(p.origin_allowed("http://10.0.0.5:8080", "10.0.0.5:8080"));
    EXPECT_FALSE(p.origin_allowed("http://evil.example", "10.0.0.5:8080"));
    EXPECT_TRUE(p.token_ok("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(p.token_ok(""));
    // The token must match whole: one different last character or one extra character is rejected.
    EXPECT_FALSE(p.token_ok("0123456789abcdef0123456789abcdeX"));
    EXPECT_FALSE(p.token_ok("0123456789abcdef0123456789abcdef0"));
}

TEST(ServeAccess, TokensAreFreshAndCookiesAreFoundByName) {
    const std::string a = make_token(), b = make_token();
    EXPECT_EQ(a.size(), 32u);
    // 32 lowercase hexadecimal characters.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_EQ(cookie_value("ddc_client=abc; ddc_token=t0k", "ddc_token"), "t0k");
    // Names are matched exactly, so x_ddc_token is not taken for ddc_token, and a pair with no
    // space after ';' is still found.
    EXPECT_EQ(cookie_value("x_ddc_token=no;ddc_token=yes", "ddc_token"), "yes");
    // A cookie that is absent gives nullopt, not an empty string.
    EXPECT_EQ(cookie_value("ddc_client=abc", "ddc_token"), std::nullopt);
    EXPECT_EQ(cookie_value("", "ddc_token"), std::nullopt);
}

}  // namespace
