// Upload and download of the up/download list against the simulated probe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "e2e/probe_session.h"
#include "hart/fault_link.h"
#include "host/text.h"
#include "runtime/data_set.h"
#include "runtime/hart_sender.h"
#include "runtime/transfer.h"
#include "simulator/parameters.h"

namespace ddc::test {
namespace {

using host::Variant;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using sim::code::kVolumeSelect;
using sim::code::kCalibrationSelect;
using sim::code::kElementVolume;

int code_of(int bcd) { return bcd / 16 * 10 + bcd % 16; }

// Which element each selector pointed at when a device-wide parameter was read, followed through
// the exchange trace: "145/1 > varIdx=112 251 parCalibrationSelect_DEVICE=K" moves the calibration
// selector, "145/1 > varIdx=83 251 ElementPoint=K" the volume selector.
struct TransferSelection {
    int calibration, volume;
};
std::map<int, TransferSelection> selections_at_reads(const std::vector<std::string>& trace, TransferSelection now) {
    std::map<int, TransferSelection> at;
    for (const std::string& line : trace) {
        int index = 0, value = 0;
        if (std::sscanf(line.c_str(), "145/1 > varIdx=112 251 parCalibrationSelect_DEVICE=%d", &value) == 1)
            now.calibration = value;
        else if (std::sscanf(line.c_str(), "145/1 > varIdx=83 251 ElementPoint=%d", &value) == 1)
            now.volume = value;
        else if (std::sscanf(line.c_str(), "144/1 > varIdx=%d", &index) == 1)
            at[index] = now;
    }
    return at;
}

// The device's own value of a list entry, found through the route the session took: the parameter
// code behind the index, with the selectors as they stood when it was read, and for the
// per-element transactions the element they serve.
double device_value(ProbeSession& p, const runtime::Route& r, const std::map<int, TransferSelection>& at) {
    const auto code = static_cast<std::uint8_t>(code_of(r.index));
    // The selection methods assign the selectors as they go: those end as the device ends.
    if (r.transaction == 1 && (code == kCalibrationSelect || code == kVolumeSelect)) return *p.probe->parameter(code);
    if (r.transaction == 1) {
        const TransferSelection now{static_cast<int>(*p.probe->parameter(kCalibrationSelect)),
                            static_cast<int>(*p.probe->parameter(kVolumeSelect))};
        const TransferSelection then = at.at(r.index);
        p.probe->set_parameter(kCalibrationSelect, then.calibration);
        p.probe->set_parameter(kVolumeSelect, then.volume);
        const double v = *p.probe->parameter(code);
        p.probe->set_parameter(kCalibrationSelect, now.calibration);
        p.probe->set_parameter(kVolumeSelect, now.volume);
        return v;
    }
    const int element = r.transaction == 30 ? 19 : r.transaction - 11;
    return p.element_value(code == kElementVolume ? kVolumeSelect : kCalibrationSelect,
                           static_cast<std::uint8_t>(element), code);
}

void expect_same(const Variant& host_value, double device, hart::ValueKind kind, const std::string& name) {
    SCOPED_TRACE(name);
    if (kind == hart::ValueKind::Float) EXPECT_EQ(host_value.as_double(), static_cast<double>(static_cast<float>(device)));
    else EXPECT_EQ(host_value.as_double(), device);
}

TEST(SessionUpload, FullUploadReturnsTheDevicesValues) {
    ProbeSession p({.seed = 11});
    const TransferSelection initial{static_cast<int>(*p.probe->parameter(kCalibrationSelect)),
                            static_cast<int>(*p.probe->parameter(kVolumeSelect))};
    std::vector<std::size_t> progress;
    const runtime::UploadReport r =
        p.session->upload([&](std::size_t done, std::size_t, std::string_view) { progress.push_back(done); });

    EXPECT_THAT(r.failed, IsEmpty()) << r.failed.front().name << ": " << r.failed.front().reason;
    EXPECT_THAT(r.local, ElementsAre("DeviceNameLocal", "DeviceTypeLocal", "Invalid_Selection", "ClearMemory"));
    EXPECT_EQ(r.read.size(), 173u);
    const std::map<int, TransferSelection> at = selections_at_reads(p.trace, initial);
    EXPECT_EQ(progress.back(), 177u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // Universal values, as the probe declares them (a hand-typed extract of its defaults).
    const std::map<std::string, Variant> universal = {
        {"manufacturer_id", Variant::i4(0x11)}, {"device_type", Variant::i4(0xB8)},
        {"universal_revision", Variant::i4(5)}, {"transmitter_revision", Variant::i4(5)},
        {"software_revision", Variant::i4(15)}, {"hardware_revision", Variant::i4(2)},
        {"physical_signaling_code", Variant::i4(0)}, {"device_id", Variant::i4(0x05A3C1)},
        {"write_protect", Variant::i4(0)}, {"message", Variant::str(u"MULTI-SPOT TANK PROBE")},
        {"descriptor", Variant::str(u"TANK 1 TEMP")}, {"date", Variant::str(u"2020-06-01")},
        {"tag", Variant::str(u"TT640")}, {"final_assembly_number", Variant::i4(640002)}};
    std::size_t compared = 0;
    for (const std::string& name : r.read) {
        if (auto it = universal.find(name); it != universal.end()) {
            SCOPED_TRACE(name);
            EXPECT_EQ(p.host->value(name), it->second);
            ++compared;
            continue;
        }
        const runtime::Route route = p.session->read_route(name);
        ASSERT_EQ(route.command, 144) << name;
        expect_same(p.host->value(name), device_value(p, route, at), p.session->sender().value_type(name).kind, name);
        ++compared;
    }
    EXPECT_EQ(compared, 173u);
    EXPECT_EQ(p.host->value("UpDownloadMode").as_double(), 0);  // the post-upload hook ran
    EXPECT_TRUE(p.host->errors().empty()) << p.host->errors().front();
}

TEST(SessionUpload, GroupsUniversalRepliesAndSelectsEachElementOncePerFamily) {
    ProbeSession grouped, naive;
    const runtime::UploadReport r = grouped.session->upload();
    // Baseline: every entry read on its own, its pre-read action run every time.
    naive.session->reset_stats();
    host::Bool16 in_abort = host::kFalse;
    naive.session->methods().run("__DDC__pre_upload", in_abort);
    for (const runtime::TransferEntry& e : runtime::transfer_list(*naive.host)) naive.session->read(e.name);

    std::size_t selections = 0;
    for (const std::string& line : grouped.trace) selections += line.rfind("145/1 ", 0) == 0;
    // Calibration 1-16 and 20, volume 1-16; the device's own element (1) comes last in each family,
    // so the selectors end as found and nothing is put back.
    EXPECT_EQ(selections, 17u + 16u);
    EXPECT_EQ(grouped.trace.back().rfind("145/1 > varIdx=83 251 ElementPoint=0 <", 0), 0u) << grouped.trace.back();
    // 173 entries come from the device. Naive: 173 reads, 69 selections and the protect-code read
    // after device_type. Planned: the universal entries in 4 commands instead of 14 (command 0's
    // reply at connect serves), 33 selections, the protect code that the post-read action of
    // device_type already brought is not read again, and the four element-1 values whose request is
    // the device-wide one's under the device's own selection come from that reply.
    EXPECT_EQ(naive.session->stats().transactions, 173u + 69u + 1u);
    EXPECT_EQ(r.transactions, 173u - 10u + 33u + 1u - 1u - 4u);
    EXPECT_EQ(r.transactions, 192u);
}

TEST(SessionUpload, LostReplyStopsTheUploadAndStillEndsIt) {
    ProbeSession p;
    auto host = linked_host();
    auto link = std::make_unique<hart::FaultLink>(*p.probe);
    hart::FaultLink& faults = *link;
    runtime::DeviceSession s(*host, std::move(link));
    s.connect();
    s.sender().set_retry_policy({.max_retries = 0});  // the reply stays lost: no second attempt
    faults.add(hart::fault_at(faults.transactions() + 21, hart::LinkFault::LostReply));

    const runtime::UploadReport r = s.upload();

    EXPECT_FALSE(r.complete());
    EXPECT_EQ(r.transactions, 21u);  // nothing is sent after the lost reply
    std::size_t lost = 0, after = 0;
    for (const runtime::Skipped& f : r.failed) {
        lost += f.reason.rfind("command ", 0) == 0 && f.reason.find("no reply") != std::string::npos;
        after += f.reason.rfind("upload stopped after command ", 0) == 0;
    }
    EXPECT_EQ(lost, 1u);
    EXPECT_EQ(lost + after, r.failed.size());
    EXPECT_EQ(r.read.size() + r.local.size() + r.failed.size(), runtime::transfer_list(*host).size());
    EXPECT_EQ(host->value("UpDownloadMode").as_double(), 0);  // the post-upload hook ran
}

}  // namespace
}  // namespace ddc::test
