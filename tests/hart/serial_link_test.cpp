// The serial link over a pseudo-terminal pair: our transport on one side, our slave server or a
// scripted line on the other.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>

#include <future>

#include "hart/frame_stream.h"
#include "hart/serial_link.h"
#include "hart/serial_slave.h"
#include "link_fixtures.h"
#include "pty.h"

namespace ddc::hart {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

using ddc::testing::Pty;
using ddc::testing::open_pty;

// Both ends share one SerialOptions with seven preambles. The server starts before the first
// exchange, so it is already reading the master side when the transport writes. Four exchanges
// follow: three are answered, and one goes to an address the slave ignores.
TEST(SerialLink, EndToEndOverAPtyPair) {
    auto pty = open_pty();
    ASSERT_GE(pty.master, 0);
    SerialOptions o;
    o.preambles = 7;
    SerialTransport link(pty.slave_path, o);
    testing::TinySlave slave;
    SerialSlaveServer server(slave, SerialPort(pty.master, "pty master", false), o);
    server.start();

    // The reply comes back as raw line bytes and is decoded here, so both the framing and the
    // three-byte payload of the slave's answer are checked.
    const auto r0 = link.exchange(encode(make_request(Address::short_form(0), 0)));
    ASSERT_TRUE(r0.ok()) << r0.error;
    const auto d0 = decode(r0.reply);
    ASSERT_TRUE(d0.ok()) << d0.error;
    EXPECT_EQ(d0.frame.command, 0);
    EXPECT_EQ(d0.frame.payload().size(), 3u);

    // The 99 sent with command 6 to the long address comes back as the first payload byte of
    // command 1, so the slave keeps what it was given from one exchange to the next.
    ASSERT_TRUE(link.exchange(encode(make_request(testing::tiny_long_address(), 6, {99}))).ok());
    const auto r1 = link.exchange(encode(make_request(testing::tiny_long_address(), 1)));
    ASSERT_TRUE(r1.ok()) << r1.error;
    EXPECT_EQ(decode(r1.reply).frame.payload()[0], 99);

    // Poll address 4 gets no answer, and the error is the bare text. The server's answered count
    // stays at three, while the transport's transaction count still reaches four.
    EXPECT_EQ(link.exchange(encode(make_request(Address::short_form(4), 0))).error, "no reply");
    EXPECT_EQ(server.answered(), 3u);
    EXPECT_EQ(link.stats().transactions, 4u);
    server.stop();
}

// /dev/null opens but is no terminal, and the second path cannot be opened at all; the constructor
// throws SerialError for both.
TEST(SerialLink, RefusesSomethingThatIsNotATerminal) {
    EXPECT_THROW(SerialTransport("/dev/null"), SerialError);
    EXPECT_THROW(SerialTransport("/nonexistent/tty"), SerialError);
}

// Reads the request the transport sent from the master side, then plays `answer` (pieces with a
// pause between them) onto the line.
struct Line {
    const char* what;
    // Each piece goes out in one write, with a 300 ms pause before every piece after the first; an
    // empty list leaves the line silent once the request is read.
    std::vector<Bytes> pieces;
    const char* error;  // nullptr: a good reply is expected
};

TEST(SerialLink, PicksItsAnswerOutOfWhatTheLineCarries) {
    const Address a = Address::short_form(0);
    const Bytes request_frame = encode(make_request(a, 1));
    // Skipping the encoder's first five bytes, its preambles, leaves the frame from the delimiter
    // on, so each scripted line can put its own preamble run in front.
    const Bytes request_pdu(request_frame.begin() + 5, request_frame.end());
    const Bytes reply_pdu = [] {
        auto r = encode(make_reply(Address::short_form(0), 1, 0, 0, Bytes{0x42}));
        return Bytes(r.begin() + 5, r.end());
    }();
    // Flipping bits of the last byte, the check byte, keeps the length right but makes the check
    // fail.
    Bytes bad_check = reply_pdu;
    bad_check.back() ^= 0x55;
    // A well-formed reply from poll address 2, which the transport must pass over because it asked
    // address 0.
    const Bytes other_device = [] {
        auto r = encode(make_reply(Address::short_form(2), 1, 0, 0));
        return Bytes(r.begin() + 5, r.end());
    }();
    const Bytes burst = {0xFF, 0xFF, 0x01, 0xC0, 0x01, 0x02, 0x00, 0x00, 0xC2};  // burst frame, poll 0, cmd 1
    // Three preambles, fewer than the encoder writes, to show that a shorter run is still
    // accepted.
    const Bytes pre3 = {0xFF, 0xFF, 0xFF};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The first line replays our own request as an echo, then frames the transport must skip
    // before its answer. The split line stops after three bytes of the answer and sends the rest
    // 300 ms later.
    const Line lines[] = {
        {"echo, burst frame, other device, then ours with 3 preambles",
         {cat({pre3, request_pdu, burst, pre3, other_device, pre3, reply_pdu})}, nullptr},
        {"bad check byte", {cat({pre3, bad_check})}, "no reply: the answer failed its check byte"},
        {"answer broken off by silence",
         {cat({pre3, Bytes(reply_pdu.begin(), reply_pdu.begin() + 3)}), Bytes(reply_pdu.begin() + 3, reply_pdu.end())},
         "no reply: an answer broke off (silence inside the frame)"},
        {"silence", {}, "no reply"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.what);
        auto pty = open_pty();
        ASSERT_GE(pty.master, 0);
        SerialOptions o;
        o.preambles = 6;
        o.link_gap = 0ms;
        SerialTransport link(pty.slave_path, o);
        // The peer reads the master side one byte at a time, giving up after five seconds without
        // data, and feeds FrameStream until a whole frame is seen. Only then does it play the
        // pieces, so the answer follows the request, and it returns every byte it read.
        auto peer = std::async(std::launch::async, [&] {
            FrameStream stream;
            std::optional<StreamFrame> got;
            uint8_t b;
            Bytes seen;
            while (!got && testing::wait_readable(pty.master, 5s) && ::read(pty.master, &b, 1) == 1) {
                seen.push_back(b);
                got = stream.push(b);
            }
            for (std::size_t i = 0; i < line.pieces.size(); ++i) {
                if (i > 0) std::this_thread::sleep_for(300ms);  // far longer than a character may pause
                [[maybe_unused]] auto n = ::write(pty.master, line.pieces[i].data(), line.pieces[i].size());
            }
            return seen;
        });
        // The exchange runs on this thread while the peer answers; peer.get() then waits for the
        // peer and returns the captured request.
        const auto r = link.exchange(encode(make_request(a, 1)));
        const Bytes seen = peer.get();
        EXPECT_EQ(seen, cat({Bytes(6, 0xFF), request_pdu}));  // six preambles as configured
        if (line.error) {
            EXPECT_EQ(r.error, line.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error;
            EXPECT_EQ(r.reply, cat({Bytes(5, 0xFF), reply_pdu}));  // handed on with five preambles
        }
        ::close(pty.master);
    }
}

}  // namespace
}  // namespace ddc::hart
