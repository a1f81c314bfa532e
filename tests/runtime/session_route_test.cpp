// Where the session reads and writes variables: a hand-typed extract of the command layouts and
// parameter codes, held against the routes it found by itself.
#include <gtest/gtest.h>

#include "e2e/probe_session.h"

namespace ddc::test {
namespace {

TEST(SessionRoute, FindsTheCommandTransactionAndIndexOfEachVariable) {
    ProbeSession p;
    struct Case {
        const char* name;
        bool write;
        runtime::Route route;
    } cases[] = {
        {"device_type", false, {.command = 0, .transaction = 0, .index_variable = "", .index = 0}},
        {"tag", false, {.command = 13, .transaction = 0, .index_variable = "", .index = 0}},
        {"write_protect", false, {.command = 15, .transaction = 0, .index_variable = "", .index = 0}},
        {"message", true, {.command = 17, .transaction = 0, .index_variable = "", .index = 0}},
        {"polling_address", true, {.command = 6, .transaction = 0, .index_variable = "", .index = 0}},
        {"parPVUpperSensorLimit_DIAGNOSTIC", false, {.command = 144, .transaction = 2, .index_variable = "", .index = 0}},
        // Code 81 is index 0x81; code 71 of element 3 is 0x71 in table 3, served by transaction 13.
        {"parTemperatureUnit", false, {.command = 144, .transaction = 1, .index_variable = "varIdx", .index = 0x81}},
        {"parTemperatureUnit", true, {.command = 145, .transaction = 1, .index_variable = "varIdx", .index = 0x81}},
        {"parZeroAdjust_3", false, {.command = 144, .transaction = 13, .index_variable = "varIdx3", .index = 0x71}},
        {"ElementVolume_7", false, {.command = 144, .transaction = 17, .index_variable = "varIdx7", .index = 0x55}},
        {"parZeroAdjust_20", true, {.command = 145, .transaction = 30, .index_variable = "varIdx20", .index = 0x71}},
        {"parPositionRef100Ohm", false, {.command = 144, .transaction = 30, .index_variable = "varIdx20", .index = 0x74}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.write ? " write" : " read"));
        const runtime::Route r = c.write ? p.session->write_route(c.name) : p.session->read_route(c.name);
        EXPECT_EQ(r.command, c.route.command);
        EXPECT_EQ(r.transaction, c.route.transaction);
        EXPECT_EQ(r.index_variable, c.route.index_variable);
        EXPECT_EQ(r.index, c.route.index);
    }
    for (const char* local : {"DeviceNameLocal", "parProtectCode", "parCalibrationSelect", "UpDownloadMode"}) {
        SCOPED_TRACE(local);
        EXPECT_FALSE(p.session->read_route(local).valid());
        EXPECT_FALSE(p.session->write_route(local).valid());
    }
    EXPECT_FALSE(p.session->write_route("device_type").valid());  // no command writes it
    EXPECT_TRUE(p.host->errors().empty()) << p.host->errors().front();  // probing left no reports
}

}  // namespace
}  // namespace ddc::test
