/*
 * Tests how ProbeStateFile keeps a ProbeSimulator in a JSON file across sessions. Each test opens
 * a Session or a bare ProbeStateFile on a path in a temporary folder, drives the probe through
 * HART requests or direct calls, saves, and then opens the same path again to compare what came
 * back. StateFileOptions carries an injected clock, so the tank time caught up on load is exact,
 * and a lock wait that decides whether a second opener fails at once or waits for the holder.
 * Other tests check that malformed files are refused with their JSON location and left untouched,
 * that the lock is released, and that reset and the default path work.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "probe_fixture.h"
#include "simulator/probe_state_file.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace ddc::sim::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using WallClock = std::chrono::system_clock;

using ddc::test::TempDir;

using ddc::test::read_file;

// Writes in binary mode so the bytes on disk equal the string exactly, which the refused-file
// checks compare against; the temporary stream closes at the end of the statement, so the file is
// complete before anything reads it.
void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A fixed instant that every session's clock is built from; tests add offsets such as 30s or a
// week to it, so the time away between save and load is exact rather than taken from the real
// clock.
const WallClock::time_point kT0 = WallClock::time_point(std::chrono::seconds(1'765'000'000));

// The clock always returns t. With the default wait of 0ms a second opener is refused at once, as
// ASecondOpenerIsToldTheProbeIsInUse expects, while 10000ms lets ASecondProcessWaitsForTheLock
// wait for the other process.
StateFileOptions at(WallClock::time_point t, std::chrono::milliseconds wait = 0ms) {
    StateFileOptions o;
    o.clock = [t] { return t; };
    o.lock_wait = wait;
    return o;
}

// One session: the probe in the file, on an in-memory link.
struct Session {
    // file is declared before link, so it is built first and link binds to a probe that already
    // exists; on destruction the link goes first.
    Session(const fs::path& path, StateFileOptions options) : file(path, std::move(options)), link(file.probe()) {}
    // Addresses the file's probe by its own current address; an exchange that fails because the
    // probe stayed silent gives nothing.
    std::optional<hart::Frame> send(uint8_t command, Bytes data = {}) {
        const auto r = link.exchange(hart::encode(hart::make_request(file.probe().address(), command, std::move(data))));
        if (!r.ok()) return std::nullopt;
        return hart::decode(r.reply).frame;
    }
    // Command 145 with the BCD parameter index, the write marker and the value bytes; 0xFF stands
    // for no reply, and since it differs from rc::kSuccess the ASSERT_EQ checks in the tests fail
    // on it.
    uint8_t write(uint8_t code, Bytes value) {
        Bytes data{bcd_index(code), kWriteMarker};
        data.insert(data.end(), value.begin(), value.end());
        const auto reply = send(145, data);
        return reply ? reply->response_code() : 0xFF;
    }
    ProbeStateFile file;
    hart::InMemoryLink link;
};

// Sets every kind of state the file holds (access, units, element layout, calibration, volumes,
// identity via commands 17, 18, 19 and 6, write protect, tank time and faults) and checks that the
// whole snapshot survives one save and load.
TEST(SimState, EveryPartSurvivesSaveAndLoad) {
    TempDir t;
    const auto path = t.dir / "probe.json";
    ProbeSnapshot before;
    {
        Session s(path, at(kT0));
        // The path does not exist yet, so the session starts from a fresh probe.
        EXPECT_FALSE(s.file.loaded());
        auto& p = s.file.probe();
        // Unlocking comes first so that the writes after it are accepted.
        ASSERT_EQ(s.write(code::kProtectCode, {0x03, 0x5E}), rc::kSuccess);  // 862 unlocks
        ASSERT_EQ(s.write(code::kTemperatureUnit, {33}), rc::kSuccess);
        ASSERT_EQ(s.write(code::kDistanceUnit, {49}), rc::kSuccess);          // mm from here on
        ASSERT_EQ(s.write(code::kElementCount, {12}), rc::kSuccess);
        ASSERT_EQ(s.write(code::kIntervalKind, {1}), rc::kSuccess);
        ASSERT_EQ(s.write(31, float_bytes(2000.0f)), rc::kSuccess);           // element 2 at 2 m
        ASSERT_EQ(s.write(code::kCalibrationSelect, {19}), rc::kSuccess);     // reference element
        ASSERT_EQ(s.write(code::kSelectedPosition, float_bytes(150.0f)), rc::kSuccess);
        ASSERT_EQ(s.write(code::kCalibrationSelect, {3}), rc::kSuccess);
        ASSERT_EQ(s.write(code::kZeroAdjust, float_bytes(0.9f)), rc::kSuccess);
        ASSERT_EQ(s.write(code::kResistanceAdjust, float_bytes(-1.5f)), rc::kSuccess);
        ASSERT_EQ(s.write(code::kVolumeSelect, {4}), rc::kSuccess);
        ASSERT_EQ(s.write(code::kElementVolume, float_bytes(777.0f)), rc::kSuccess);
        ASSERT_EQ(s.write(13, float_bytes(60.0f)), rc::kSuccess);             // trim element 4 to 60 degF
        ASSERT_EQ(s.write(code::kMeasuredDistance, float_bytes(4321.0f)), rc::kSuccess);
        ASSERT_EQ(s.send(18, hart::Writer().packed("TT-77", 8).packed("NORTH TANK", 16).date({9, 8, 2025}).take())
                      ->response_code(), rc::kSuccess);
        ASSERT_EQ(s.send(17, hart::Writer().packed("KEPT ACROSS SESSIONS", 32).take())->response_code(), rc::kSuccess);
        ASSERT_EQ(s.send(19, hart::Writer().uint(123456, 3).take())->response_code(), rc::kSuccess);
        ASSERT_EQ(s.send(6, {7})->response_code(), rc::kSuccess);
        p.set_write_protect(false);
        // A nonzero tank time, so a loss of the time on save or load would show in the snapshot.
        p.advance(5000.0);
        p.set_fault("open:3,short:5,status:0x04,response:8");
        before = p.snapshot();
        s.file.save();
    }
    // The first session's block has ended, releasing its lock. Reopening at the same kT0 means
    // zero time away, so nothing is caught up and any difference from before is a part lost or
    // changed on the way.
    Session s(path, at(kT0));
    EXPECT_TRUE(s.file.loaded());
    EXPECT_EQ(s.file.probe().snapshot(), before);
}

TEST(SimState, AWriteInOneSessionReadsBackInTheNext) {
    TempDir t;
    const auto path = t.dir / "probe.json";
    {
        Session s(path, at(kT0));
        ASSERT_EQ(s.write(code::kProtectCode, {0x03, 0x5E}), rc::kSuccess);
        ASSERT_EQ(s.write(code::kCalibrationSelect, {2}), rc::kSuccess);  // element #3
        ASSERT_EQ(s.write(code::kZeroAdjust, float_bytes(0.5f)), rc::kSuccess);
        s.file.save();
    }
    // Opened 30 seconds later, which advances only the tank time, not the parameters read here.
    Session s(path, at(kT0 + 30s));
    // Command 144 takes one BCD index; the reply echoes the index, then a zero byte, then the
    // value, so the 2 written above comes back as its last byte.
    EXPECT_EQ(payload(*s.send(144, {0x70})), (Bytes{0x70, 0x00, 0x02}));
    EXPECT_EQ(payload(*s.send(144, {0x71})), (Bytes{0x71, 0x00, 0x3F, 0x00, 0x00, 0x00}));  // 0.5
    // Index 0x79 returns the two protect-code bytes written in the first session, so the access
    // state also survived.
    EXPECT_EQ(payload(*s.send(144, {0x79})), (Bytes{0x79, 0x00, 0x03, 0x5E}));  // still unlocked
}

TEST(SimState, TheUnlockCodeIsNeverWritten) {
    TempDir t;
    const auto path = t.dir / "probe.json";
    {
        Session s(path, at(kT0));
        ASSERT_EQ(s.write(code::kProtectCode, {0x03, 0x5E}), rc::kSuccess);
        s.file.save();
    }
    auto doc = nlohmann::json::parse(read_file(path));
    EXPECT_EQ(doc["access"], "unlocked");
    EXPECT_FALSE(doc.contains("locking_code"));
    // The digits must be bounded by characters that are neither digits nor a dot, so 862 is caught
    // as a key, value or quoted text, but not as part of a longer number such as 1862 or 0.862.
    EXPECT_FALSE(std::regex_search(read_file(path), std::regex("[^0-9.]862[^0-9]")));  // not as any value
    {
        Session s(path, at(kT0));
        // Writing a code other than the unlocking one locks the probe under that code, and the
        // file then records it as locking_code.
        ASSERT_EQ(s.write(code::kProtectCode, {0x03, 0x3B}), rc::kSuccess);  // 827 locks again
        s.file.save();
    }
    doc = nlohmann::json::parse(read_file(path));
    EXPECT_EQ(doc["access"], "locked");
    EXPECT_EQ(doc["locking_code"], 827);
    Session s(path, at(kT0));
    // The stored locking code comes back as the protect parameter, and the probe stays locked.
    EXPECT_EQ(*s.file.probe().parameter(code::kProtectCode), 827);
    EXPECT_FALSE(s.file.probe().unlocked());
}

TEST(SimState, TheTankCatchesUpWithTheTimeAway) {
    struct Case {
        const char* name;
        std::chrono::seconds away;
        double advanced;
    };
    // Time away is added to the tank time, capped at 86400 seconds: a week gives 86400, and a
    // negative gap from a clock set back gives 0, not a rewind.
    const Case cases[] = {
        {"ten minutes", 600s, 600.0},
        {"a week, bounded to a day", std::chrono::hours(24 * 7), 86400.0},
        {"a clock that went back", -3600s, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const auto path = t.dir / "probe.json";
        double saved_time = 0;
        {
            Session s(path, at(kT0));
            // Advancing first makes the saved time nonzero; it is read back from the probe rather
            // than assumed to be 100.
            s.file.probe().advance(100.0);
            saved_time = s.file.probe().time();
            s.file.save();
        }
        // For ten minutes the expected time is saved_time + 600.0.
        Session s(path, at(kT0 + c.away));
        EXPECT_DOUBLE_EQ(s.file.probe().time(), saved_time + c.advanced);
    }
}

TEST(SimState, ASecondOpenerIsToldTheProbeIsInUse) {
    TempDir t;
    const auto path = t.dir / "probe.json";
    // Held through a unique_ptr so the lock can be released partway through the test by reset().
    auto first = std::make_unique<ProbeStateFile>(path, at(kT0));
    try {
        // With a wait of 0ms this must throw at once. The message names the path and the holder's
        // pid, which here is this process, since first lives in it.
        ProbeStateFile second(path, at(kT0, 0ms));
        ADD_FAILURE() << "two sessions on one probe";
    } catch (const StateError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(path.string()), std::string::npos) << what;
        EXPECT_NE(what.find("in use by another process (pid " + std::to_string(::getpid()) + ")"), std::string::npos)
            << what;
    }
    first.reset();
    // Once first is gone, a new opener gets the lock.
    EXPECT_NO_THROW(ProbeStateFile(path, at(kT0, 0ms)));
}

TEST(SimState, ASecondProcessWaitsForTheLock) {
    TempDir t;
    const auto path = t.dir / "probe.json";
    // The child writes one byte to this pipe once it holds the lock, so the parent only opens
    // after the file is taken.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: writes a tag, keeps the lock a moment, saves and ends.
        int code = 1;
        try {
            Session s(path, at(kT0));
            // A marker the parent can see only if it read the state after the child's save.
            s.file.probe().set_fault("custody");
            (void)!::write(ready[1], "x", 1);
            ::usleep(200'000);
            // The save comes after a 200ms pause, so the parent's open is still pending and must
            // wait.
            s.file.save();
            code = 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "other process: %s\n", e.what());
        }
        ::_exit(code);
    }
    ::close(ready[1]);  // so that a failed child ends the read below
    char x;
    // Blocks until the child holds the lock; if the child fails before writing, read returns 0 and
    // the assertion fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    {
        // Waits for the other process rather than failing, and sees what it saved.
        ProbeStateFile f(path, at(kT0, 10000ms));
        // custody() being true shows the open waited for the child's save instead of reading the
        // state from before it.
        EXPECT_TRUE(f.probe().custody());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child exits with 0 only when its session and save both succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
}

TEST(SimState, BadFilesAreRefusedByFileAndPlace) {
    // A valid start ending in a comma, so each case adds one member and the closing brace, and
    // only that member is wrong.
    const std::string head = R"({"format": "ddc-sim-probe", "version": 1, )";
    struct Case {
        const char* name;
        std::string text;
        std::string place;  // expected in the message
    };
    const Case cases[] = {
        {"empty", "", "not valid JSON"},
        {"cut short", "{\n  \"format\": ", "line 2, column"},
        {"not an object", "[1, 2]", "not a simulated probe state file"},
        {"another format", R"({"format": "other", "version": 1})", "/format"},
        {"newer version", R"({"format": "ddc-sim-probe", "version": 2})", "version 2 is not supported"},
        {"version as text", R"({"format": "ddc-sim-probe", "version": "1"})", "/version: expected a whole number"},
        {"no version", R"({"format": "ddc-sim-probe"})", "/version: missing"},
        {"unknown member", head + R"("colour": "red"})", "/colour: unknown member"},
        {"element count 17", head + R"("parameters": {"82": 17}})", "/parameters/82"},
        {"unit not offered", head + R"("parameters": {"81": 34}})", "/parameters/81"},
        {"protect code as parameter", head + R"("parameters": {"79": 1}})", "/parameters/79"},
        {"parameter key", head + R"("parameters": {"8x": 1}})", "/parameters/8x"},
        {"half an element", head + R"("parameters": {"82": 12.5}})", "/parameters/82: expected a whole number"},
        {"parameter as text", head + R"("parameters": {"26": "0"}})", "/parameters/26: expected a number"},
        {"limits crossed", head + R"("parameters": {"28": 100, "29": 50}})", "/parameters/28"},
        {"tag too long", head + R"("universal": {"tag": "MUCH TOO LONG"}})", "/universal/tag"},
        {"control character", head + R"("universal": {"message": "A\u0007B"}})", "/universal/message"},
        {"month 13", head + R"("universal": {"date": "2020-13-01"}})", "/universal/date"},
        {"polling address 16", head + R"("universal": {"polling_address": 16}})", "/universal/polling_address"},
        {"short array", head + R"("elements": {"zero_adjust": [0, 0]}})", "/elements/zero_adjust"},
        {"position too far", head + R"("elements": {"position": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,500]}})",
         "/elements/position/15"},
        {"negative time", head + R"("tank": {"time": -1}})", "/tank/time"},
        {"bad fault", head + R"("faults": ["open:3", "open:99"]})", "/faults/1"},
        {"custody as fault", head + R"("faults": ["custody"]})", "/faults/0"},
        {"access", head + R"("access": "ajar"})", "/access"},
        {"unlocked with code", head + R"("access": "unlocked", "locking_code": 5})", "/locking_code"},
        {"locking code that unlocks", head + R"("access": "locked", "locking_code": 862})", "/locking_code"},
        {"error beyond a byte", head + R"("errors": {"present": 300}})", "/errors/present"},
        {"number beyond any type", head + R"("saved_at": 55E5556655555555500000})", "number overflow"},
        {"deep nesting", std::string(5000, '[') + std::string(5000, ']'), "nested deeper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const auto path = t.dir / "probe.json";
        spit(path, c.text);
        try {
            ProbeStateFile f(path, at(kT0));
            ADD_FAILURE() << "loaded";
        } catch (const StateError& e) {
            const std::string what = e.what();
            // rfind with position 0 is a starts-with check: each message begins with the path and
            // ": ".
            EXPECT_EQ(what.rfind(path.string() + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.place), std::string::npos) << what;
        }
        EXPECT_EQ(read_file(path), c.text);                   // refused, not repaired
        // Removing the file and opening the path again shows that the failed open let go of its
        // lock.
        fs::remove(path);
        EXPECT_NO_THROW(ProbeStateFile(path, at(kT0)));  // and the lock was let go
    }
}

TEST(SimState, AMinimalFileIsAFreshProbeWithoutCatchingUp) {
    TempDir t;
    const auto path = t.dir / "probe.json";
    spit(path, R"({"format": "ddc-sim-probe", "version": 1})");
    ProbeStateFile f(path, at(kT0));
    EXPECT_TRUE(f.loaded());
    // The minimal file gives the same snapshot as a new simulator, so no time was added even
    // though the clock reads kT0.
    EXPECT_EQ(f.probe().snapshot(), ProbeSimulator().snapshot());
}

TEST(SimState, AFolderOrMissingPlaceIsAClearError) {
    TempDir t;
    // A folder where the file should be.
    fs::create_directory(t.dir / "probe.json");
    EXPECT_THROW(ProbeStateFile(t.dir / "probe.json", at(kT0)), StateError);
    spit(t.dir / "file", "x");
    // A path below a regular file, which cannot be created.
    EXPECT_THROW(ProbeStateFile(t.dir / "file" / "probe.json", at(kT0)), StateError);
}

TEST(SimState, ResetGivesAFreshProbe) {
    TempDir t;
    const auto path = t.dir / "probe.json";
    {
        Session s(path, at(kT0));
        ASSERT_EQ(s.write(code::kProtectCode, {0x03, 0x5E}), rc::kSuccess);
        ASSERT_EQ(s.write(code::kTemperatureUnit, {35}), rc::kSuccess);
        s.file.probe().set_fault("open:2");
        s.file.save();
    }
    {
        Session s(path, at(kT0));
        // reset() replaces the loaded state with the defaults in memory; the file changes only on
        // the save below.
        s.file.reset();
        EXPECT_EQ(s.file.probe().snapshot(), ProbeSimulator().snapshot());
        // The link was bound to file.probe() before reset() and still gets answers, and index 0x81
        // now reads 32 rather than the 35 saved earlier.
        EXPECT_EQ(payload(*s.send(144, {0x81})), (Bytes{0x81, 0x00, 32}));  // the link still reaches it
        s.file.save();
    }
    Session again(path, at(kT0));
    // The reset state is what was saved, so the next session loads 32 too.
    EXPECT_EQ(*again.file.probe().parameter(code::kTemperatureUnit), 32);
}

TEST(SimState, DefaultPathFollowsTheStateFolderConvention) {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    const std::string saved_xdg = xdg ? xdg : "", saved_home = home ? home : "";

    ::setenv("XDG_STATE_HOME", "/var/tmp/state", 1);
    // An absolute XDG_STATE_HOME is used as the base, with ddtool/sim-probe.json below it.
    EXPECT_EQ(default_state_path(), fs::path("/var/tmp/state/ddtool/sim-probe.json"));
    ::setenv("XDG_STATE_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/tech", 1);
    // A relative XDG_STATE_HOME is ignored, and the path falls back to HOME/.local/state.
    EXPECT_EQ(default_state_path(), fs::path("/home/tech/.local/state/ddtool/sim-probe.json"));
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    // With neither variable set there is no base, so the call throws.
    EXPECT_THROW(default_state_path(), StateError);

    // Variables that were absent at the start were already removed by the unsetenv calls above, so
    // only those that existed are restored.
    if (xdg) ::setenv("XDG_STATE_HOME", saved_xdg.c_str(), 1);
    if (home) ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace ddc::sim::test
