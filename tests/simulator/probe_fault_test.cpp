/*
 * Injects faults into the simulated probe with set_fault and checks where they show. They show in
 * the present and previous error parameters read by command 144, in the PV response code, in the
 * malfunction status bit and in the element readings. Fault lists are comma separated and add to
 * what is already set, and clear mends them. Response and status faults apply to the next reply
 * only. A bad list throws std::invalid_argument and changes nothing. Two helpers read a parameter
 * over the wire and take its value out of the reply.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "probe_fixture.h"

namespace ddc::sim::test {
namespace {

// Command 144 reading a one-byte parameter (present error 0x80, previous error 0x91, custody 0x93).
uint8_t read_u8(LinkedProbe& p, uint8_t bcd) {
    const auto reply = p.send(144, {bcd});
    EXPECT_TRUE(reply && reply->response_code() == rc::kSuccess);
    // A one-byte read is index, zero byte, value, so the value sits at byte 2. A missing reply or
    // one of any other size yields 0xFF, which fails the comparisons that follow.
    return reply && reply->payload().size() == 3 ? reply->payload()[2] : 0xFF;
}

float read_float(LinkedProbe& p, uint8_t bcd) {
    const auto reply = p.send(144, {bcd});
    EXPECT_TRUE(reply && reply->payload().size() == 6);
    // Skips the echoed index and the zero byte, and the remaining four bytes are read as the
    // float.
    hart::Reader r(reply->payload().subspan(2));
    return r.f32();
}

// Each fault has its own present-error number, and the previous error stays 0 because nothing came
// before it. PV is still delivered, but with update failure and malfunction.
TEST(SimFaults, ShowInErrorMemoryAndStatus) {
    struct Case {
        const char* fault_list;
        uint8_t present;
    };
    const Case cases[] = {
        {"open:1", 3},   {"short:1", 4},   {"open:3", 7},   {"short:10", 22}, {"open:11", 25},
        {"short:12", 28}, {"open:13", 33}, {"short:16", 40}, {"water-sensor", 43}, {"water-sensor:short", 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault_list);
        LinkedProbe p;
        p.send(0);  // past the cold start
        // Shows malfunction is clear beforehand, so the bit seen later comes from the fault.
        ASSERT_EQ(p.send(0)->device_status() & kStatusMalfunction, 0);
        p.probe.set_fault(c.fault_list);
        EXPECT_EQ(read_u8(p, 0x80), c.present);
        EXPECT_EQ(read_u8(p, 0x91), 0);
        const auto reply = p.send(1);  // PV: delivered, but flagged as not updated
        EXPECT_EQ(reply->response_code(), rc::kUpdateFailure);
        EXPECT_NE(reply->device_status() & kStatusMalfunction, 0);
    }
}

TEST(SimFaults, BrokenElementsReadTheirErrorValues) {
    LinkedProbe p;
    p.probe.set_fault("open:3,short:5");
    EXPECT_FLOAT_EQ(read_float(p, 0x12), 359.5f);  // code 12: element 3, the open error value
    EXPECT_FLOAT_EQ(read_float(p, 0x14), -49.5f);  // code 14: element 5, the short error value
    const float liquid = read_float(p, 0x00);
    EXPECT_GT(liquid, 0.0f);  // the averages leave broken elements out
    EXPECT_LT(liquid, 60.0f);

    p.probe.set_fault("water-sensor");
    EXPECT_FLOAT_EQ(read_float(p, 0x50), 0.0f);  // water level
    EXPECT_FLOAT_EQ(read_float(p, 0x51), 0.0f);  // capacitance
}

// The second set_fault adds to the first. Element 5's short (12) becomes the present error and
// element 3's open (7, as in the table above) the previous one. clear mends every fault and ends
// custody, and the last present error, 12, becomes the previous one.
TEST(SimFaults, ClearMendsAndRemembersTheLastError) {
    LinkedProbe p;
    p.probe.set_fault("open:3");
    p.probe.set_fault("short:5,custody");
    EXPECT_EQ(read_u8(p, 0x80), 12);  // the latest fault is the present error: element 5 short
    EXPECT_EQ(read_u8(p, 0x91), 7);   // the one before it the previous error: element 3 open
    EXPECT_EQ(read_u8(p, 0x93), 1);
    p.probe.set_fault("clear");
    EXPECT_EQ(read_u8(p, 0x80), 0);
    EXPECT_EQ(read_u8(p, 0x91), 12);
    EXPECT_EQ(read_u8(p, 0x93), 0);
    EXPECT_EQ(p.send(1)->response_code(), rc::kSuccess);
    EXPECT_TRUE(p.probe.faults().describe().empty());
}

TEST(SimFaults, CustodyRefusesConfiguration) {
    LinkedProbe p({.initial_protect_code = 862});
    p.probe.set_fault("custody");
    EXPECT_EQ(p.write(code::kTemperatureUnit, {33}), rc::kWriteProtected);
    // Command 18's data: an 8-character and a 16-character packed text, then a date.
    const auto data = hart::Writer().packed("X", 8).packed("Y", 16).date({1, 1, 2024}).take();
    // Command 18 is refused with access-restricted, not with the write-protected code command 145
    // gives.
    EXPECT_EQ(p.send(18, data)->response_code(), rc::kAccessRestricted);
    EXPECT_EQ(p.write(code::kCalibrationSelect, {3}), rc::kSuccess);  // selectors stay free
}

TEST(SimFaults, ResponseCodeOnTheNextReplyOnly) {
    LinkedProbe p({.initial_protect_code = 862});
    // An error code: the command is not carried out and carries no data.
    p.probe.set_fault("response:32");
    const auto busy = p.send(145, {bcd_index(code::kTemperatureUnit), kWriteMarker, 33});
    EXPECT_EQ(busy->response_code(), 32);
    EXPECT_TRUE(busy->payload().empty());
    EXPECT_EQ(*p.probe.parameter(code::kTemperatureUnit), 32);
    EXPECT_EQ(p.write(code::kTemperatureUnit, {33}), rc::kSuccess);  // once only

    // A warning: the command runs and its data comes with the code.
    p.probe.set_fault("response:8");
    const auto warned = p.send(144, {0x81});
    EXPECT_EQ(warned->response_code(), 8);
    // The warned read still carries the value 33 that was written above.
    EXPECT_EQ(payload(*warned), (Bytes{0x81, 0x00, 33}));
    EXPECT_EQ(p.send(144, {0x81})->response_code(), rc::kSuccess);
}

// The first send(0) takes the cold-start reply, so the next status is exactly the injected 0x10.
TEST(SimFaults, StatusBitsOnTheNextReplyOnly) {
    LinkedProbe p;
    p.send(0);
    p.probe.set_fault("status:0x10");
    EXPECT_EQ(p.send(0)->device_status(), 0x10);
    EXPECT_EQ(p.send(0)->device_status(), 0x00);
}

// Lists that are partly valid, such as open:3,bogus, leave no fault and no error, so the whole
// list is checked before any of it applies.
TEST(SimFaults, BadSpecsChangeNothing) {
    const char* bad[] = {"", "open", "open:0", "open:17", "short:x", "response:256", "status:0x1FF",
                         "status:", "bogus", "custody:1", "clear:now", "water-sensor:wet", "open:3,,clear",
                         "open:3,bogus"};
    for (const char* fault_list : bad) {
        SCOPED_TRACE(fault_list);
        LinkedProbe p;
        try {
            p.probe.set_fault(fault_list);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("fault"), std::string::npos);
        }
        EXPECT_TRUE(p.probe.faults().describe().empty());
        EXPECT_EQ(*p.probe.parameter(code::kActualError), 0);
    }
}

TEST(SimFaults, DescribedCanonically) {
    LinkedProbe p;
    // describe trims spaces, reorders faults (open:2 before short:12), and shows response codes in
    // decimal and status bits as two hex digits: 0x20 becomes 32 and 3 becomes 0x03.
    p.probe.set_fault(" short:12 , open:2,water-sensor,response:0x20,status:3 ");
    EXPECT_EQ(p.probe.faults().describe(),
              (std::vector<std::string>{"open:2", "short:12", "water-sensor", "response:32", "status:0x03"}));
    // Custody joins the five faults already set, heads active_faults and brings it to 6 entries.
    p.probe.set_fault("custody");
    EXPECT_EQ(p.probe.active_faults().front(), "custody");
    EXPECT_EQ(p.probe.active_faults().size(), 6u);
}

}  // namespace
}  // namespace ddc::sim::test
