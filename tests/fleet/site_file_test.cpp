// The site file: what it holds once read, and every mistake named by file, line and key.
#include <gtest/gtest.h>

#include <string>

#include "fleet/site.h"

namespace ddc::fleet {
namespace {

TEST(SiteFile, ReadsStoreGatewaysAndRanges) {
    // The path given is the site file's location. A relative sqlite path is resolved against its
    // directory: "sqlite:records/site.db" with "/srv/site/site.toml" becomes
    // "sqlite:/srv/site/records/site.db".
    const Site site = parse_site(R"([store]
url = "sqlite:records/site.db"

[[gateway]]
name = "north"
address = "hartip://127.0.0.1:5094"
concurrency = 3
addresses = [2, "5-7"]

[[gateway]]
name = "south"
address = "hartip://[::1]:5095"
unique_ids = ["a2fe000010-a2fe00001f"]
)",
                                 "/srv/site/site.toml");
    EXPECT_EQ(site.store_url, "sqlite:/srv/site/records/site.db");
    ASSERT_EQ(site.gateways.size(), 2u);
    const Gateway& n = site.gateways[0];
    EXPECT_EQ(n.name, "north");
    EXPECT_EQ(n.concurrency, 3);
    EXPECT_EQ(n.line, 4);
    // A bare number becomes a one-address range, so [2, "5-7"] gives {2,2} and {5,7}.
    EXPECT_EQ(n.poll_addresses, (std::vector<Range>{{2, 2}, {5, 7}}));
    // A gateway without concurrency gets 1.
    EXPECT_EQ(site.gateways[1].concurrency, 1);
    // find returns a pointer into gateways, or nullptr for a name not in the file.
    EXPECT_EQ(site.find("south"), &site.gateways[1]);
    EXPECT_EQ(site.find("east"), nullptr);

    // North filters by polling address, with inclusive range ends: 2 and 7 are in, 3 and 8 are
    // out. South filters by unique id: both ends of the range are in, letters match in either
    // case, and a text that is not an id is out.
    struct Case {
        const Gateway* g;
        int poll;
        const char* id;
        bool included;
    } cases[] = {
        {&n, 2, "a2fe000001", true},   {&n, 3, "a2fe000001", false}, {&n, 7, "a2fe000001", true},
        {&n, 8, "a2fe000001", false},  {&site.gateways[1], 0, "a2fe000010", true},
        {&site.gateways[1], 0, "A2FE00001F", true}, {&site.gateways[1], 0, "a2fe000020", false},
        {&site.gateways[1], 0, "a2fe00000f", false}, {&site.gateways[1], 0, "not-an-id", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.g->includes(c.poll, c.id), c.included) << c.poll << " " << c.id;
}

TEST(SiteFile, PostgresAddressIsKeptAsWritten) {
    const Site site = parse_site("[store]\nurl = \"postgresql://fleet@localhost/site\"\n[[gateway]]\nname = \"a\"\n"
                                 "address = \"hartip://127.0.0.1\"\n",
                                 "site.toml");
    // Unlike a relative sqlite path, a postgresql URL is not resolved against the file's
    // directory; an address without a port is accepted as well.
    EXPECT_EQ(site.store_url, "postgresql://fleet@localhost/site");
}

TEST(SiteFile, MistakesNameFileLineAndKey) {
    const std::string store = "[store]\nurl = \"sqlite:s.db\"\n";
    const std::string gw = "[[gateway]]\nname = \"a\"\naddress = \"hartip://127.0.0.1:5094\"\n";
    struct Case {
        std::string text;
        std::string expected;  // in the message
    } cases[] = {
        {gw, "site.toml: store: missing"},
        {store, "site.toml: gateway: missing"},
        {"[store]\nurl = 5\n" + gw, "site.toml:2: store.url: must be a text"},
        {"[store]\nurl = \"\"\n" + gw, "site.toml:2: store.url: must not be empty"},
        {"[store]\nurl = \"mysql://x\"\n" + gw, "site.toml:2: store.url: 'mysql://x' is neither"},
        {"[store]\nurl = \"sqlite:s.db\"\npath = \"x\"\n" + gw, "site.toml:3: store.path: unknown key"},
        {"colour = 1\n" + store + gw, "site.toml:1: colour: unknown key"},
        {store + "colour = 1\n" + gw, "site.toml:3: store.colour: unknown key"},
        {store + "[[gateway]]\naddress = \"hartip://127.0.0.1\"\n", "site.toml:3: gateway.name: missing"},
        {store + "[[gateway]]\nname = \"a\"\n", "site.toml:3: gateway.address: missing"},
        {store + "[[gateway]]\nname = \"a b\"\naddress = \"hartip://h\"\n", "site.toml:4: gateway.name: 'a b' may hold"},
        {store + "[[gateway]]\nname = \"a\"\naddress = \"http://h\"\n", "site.toml:5: gateway.address: 'http://h' is not hartip"},
        {store + "[[gateway]]\nname = \"a\"\naddress = \"hartip://h?unique=a2fe000001\"\n", "site.toml:5: gateway.address"},
        {store + gw + "concurrency = 0\n", "site.toml:6: gateway.concurrency: 0 is out of range"},
        {store + gw + "concurrency = 65\n", "site.toml:6: gateway.concurrency: 65 is out of range"},
        {store + gw + "concurrency = \"2\"\n", "site.toml:6: gateway.concurrency: must be a whole number"},
        {store + gw + "speed = 2\n", "site.toml:6: gateway.speed: unknown key"},
        {store + gw + "addresses = \"1-15\"\n", "site.toml:6: gateway.addresses: must be a list"},
        {store + gw + "addresses = []\n", "site.toml:6: gateway.addresses: must not be an empty list"},
        {store + gw + "addresses = [64]\n", "gateway.addresses: 64 is out of range"},
        {store + gw + "addresses = [\"9-3\"]\n", "gateway.addresses: '9-3' runs backwards"},
        {store + gw + "addresses = [\"x\"]\n", "gateway.addresses: 'x' is not a number"},
        {store + gw + "unique_ids = [\"a2fe0001\"]\n", "gateway.unique_ids: 'a2fe0001' is not ten hex digits"},
        {store + gw + "unique_ids = [5]\n", "gateway.unique_ids: entries are texts"},
        {store + gw + gw, "site.toml:7: gateway.name: 'a' is named twice"},
        {store + gw + "[[gateway]]\nname = \"b\"\naddress = \"hartip://127.0.0.1:5094\"\n",
         "site.toml:8: gateway.address: 'hartip://127.0.0.1:5094' is the address of another gateway too"},
        {"gateway = 3\n" + store, "site.toml:1: gateway: must be tables"},
        {store + "[[gateway]\n", "site.toml:3: "},
        {"[store\n", "site.toml:1: "},
    };
    // Each text must throw SiteError; text that is accepted counts as a failure, and any other
    // exception ends the test.
    for (const Case& c : cases) {
        try {
            parse_site(c.text, "site.toml");
            ADD_FAILURE() << "accepted:\n" << c.text;
        } catch (const SiteError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what() << "\nexpected: " << c.expected;
        }
    }
}

TEST(SiteFile, MissingFileIsNamed) {
    try {
        // load_site must name the missing path in its SiteError.
        load_site("/nonexistent/site.toml");
        ADD_FAILURE() << "a missing file was read";
    } catch (const SiteError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/site.toml"), std::string::npos) << e.what();
    }
}

TEST(SiteFile, UniqueIdParsing) {
    // Ten hex digits of either case are accepted. Wrong lengths, a non-hex digit, a leading space
    // or an empty text give no value.
    EXPECT_EQ(parse_unique_id("a2fe000001"), 0xa2fe000001ull);
    EXPECT_EQ(parse_unique_id("A2FE000001"), 0xa2fe000001ull);
    for (const char* bad : {"", "a2fe00000", "a2fe0000011", "a2fe00000g", " a2fe00001"}) EXPECT_FALSE(parse_unique_id(bad)) << bad;
}

}  // namespace
}  // namespace ddc::fleet
