// The upload's plan against the simulated probe: what it counts is what running it takes, it
// sends nothing itself, and the values it brings are a snapshot of the device under the selection
// the device keeps.
#include <gtest/gtest.h>

#include "e2e/probe_session.h"
#include "runtime/data_set.h"
#include "runtime/hart_sender.h"
#include "runtime/transfer.h"
#include "runtime/transfer_plan.h"
#include "simulator/parameters.h"

namespace ddc::test {
namespace {

using host::Variant;

using sim::code::kVolumeSelect;
using sim::code::kCalibrationSelect;

struct PlanSelection {
    int calibration, volume;
    std::size_t transactions;  // of the whole upload
};
// The device's own selection before the upload: the first element, elements within the families,
// and the calibration family's reference element (element 20, selector value 19), whose
// temperature and position are also the device-wide ones: two more replies serve twice.
constexpr PlanSelection kSelections[] = {{0, 0, 192}, {4, 7, 192}, {19, 15, 190}};

TEST(UploadPlan, CountsWhatTheUploadTakesAndSendsNothing) {
    for (const PlanSelection& sel : kSelections) {
        SCOPED_TRACE("calibration " + std::to_string(sel.calibration) + ", volume " + std::to_string(sel.volume));
        ProbeSession p({.seed = 5});
        p.probe->set_parameter(kCalibrationSelect, sel.calibration);
        p.probe->set_parameter(kVolumeSelect, sel.volume);
        // The plan takes the selection the session last saw the device hold.
        p.session->read("parCalibrationSelect_DEVICE");
        p.session->read("ElementPoint");
        const runtime::WireStats before = p.session->stats();
        const runtime::TransferPlan plan = p.session->plan_upload();
        EXPECT_EQ(p.session->stats().transactions, before.transactions);
        EXPECT_TRUE(plan.restore.empty());

        const runtime::UploadReport r = p.session->upload();
        EXPECT_TRUE(r.complete());
        EXPECT_EQ(plan.estimate.transactions, r.transactions);
        EXPECT_EQ(plan.estimate.request_bytes, r.wire.request_bytes);
        EXPECT_EQ(plan.estimate.reply_bytes, r.wire.reply_bytes);
        EXPECT_EQ(r.transactions, sel.transactions);
        // The selectors end as found.
        EXPECT_EQ(*p.probe->parameter(kCalibrationSelect), sel.calibration);
        EXPECT_EQ(*p.probe->parameter(kVolumeSelect), sel.volume);
    }
}

TEST(UploadPlan, StandardListEstimateOnTheLoop) {
    ProbeSession p;
    const runtime::TransferPlan plan = p.session->plan_upload();
    EXPECT_EQ(plan.estimate.transactions, 192u);
    // 11 bits a character at 1200 bit/s and a gap of 8 characters per transaction.
    EXPECT_DOUBLE_EQ(plan.estimate.wire_seconds(),
                     (static_cast<double>(plan.estimate.bytes()) + 8.0 * 192) * 11.0 / 1200.0);
    EXPECT_NE(runtime::describe_estimate(plan.estimate).find("192 transactions"), std::string::npos);
    EXPECT_NE(runtime::describe_estimate(plan.estimate).find("estimated on a 1200 bit/s loop"), std::string::npos);
}

// The fault this guards against: device-wide values that depend on the selection were stored
// while the upload's own selections were in force, so the file mixed elements.
TEST(UploadPlan, DataSetIsASnapshotUnderTheDevicesSelection) {
    for (const PlanSelection& sel : kSelections) {
        SCOPED_TRACE("calibration " + std::to_string(sel.calibration) + ", volume " + std::to_string(sel.volume));
        ProbeSession p({.seed = 23});
        p.probe->set_parameter(kCalibrationSelect, sel.calibration);
        p.probe->set_parameter(kVolumeSelect, sel.volume);  // not known to the session: found by the upload
        ASSERT_TRUE(p.session->upload().complete());
        const runtime::DataSet data = p.session->snapshot();

        ASSERT_NE(data.find("parCalibrationSelect_DEVICE"), nullptr);
        EXPECT_EQ(data.find("parCalibrationSelect_DEVICE")->as_double(), sel.calibration);
        EXPECT_EQ(data.find("ElementPoint")->as_double(), sel.volume);
        ASSERT_EQ(data.context.size(), 2u);
        for (const auto& [name, v] : data.context) {
            SCOPED_TRACE(name);
            EXPECT_EQ(v, *data.find(name));
        }
        // Every value read through the device-wide table is what a fresh read gives now.
        std::size_t compared = 0;
        for (const auto& [name, v] : data.values) {
            const runtime::Route route = p.session->read_route(name);
            if (route.command != 144 || route.transaction != 1) continue;
            SCOPED_TRACE(name);
            EXPECT_EQ(p.session->read(name), v);
            ++compared;
        }
        EXPECT_GT(compared, 50u);
    }
}

}  // namespace
}  // namespace ddc::test

namespace ddc::test {
namespace {

// A download's plan is the download run without the link: it writes what the download writes and
// counts what it sends, and leaves the session as it was.
TEST(DownloadPlan, CountsWhatTheDownloadTakes) {
    ProbeSession p({.seed = 9});
    ASSERT_TRUE(p.session->upload().complete());
    runtime::DataSet data = p.session->snapshot();
    data.set("descriptor", Variant::str(u"PLANNED"));
    data.set("parZeroAdjust_2", Variant::r4(0.25f));
    data.set("ElementVolume_3", Variant::r4(12.5f));

    const runtime::WireStats before = p.session->stats();
    const Variant descriptor = p.host->value("descriptor");
    const runtime::DownloadPlan plan = p.session->plan_download(data);
    EXPECT_EQ(p.session->stats().transactions, before.transactions);  // nothing sent
    EXPECT_EQ(p.host->value("descriptor"), descriptor);               // nothing kept

    const runtime::DownloadReport r = p.session->download(data);
    EXPECT_TRUE(r.completed) << r.stopped;
    EXPECT_EQ(plan.outcome.written, r.written);
    EXPECT_EQ(plan.estimate.transactions, r.transactions);
    EXPECT_EQ(plan.estimate.request_bytes, r.wire.request_bytes);
    EXPECT_EQ(plan.estimate.reply_bytes, r.wire.reply_bytes);
    EXPECT_FALSE(r.written.empty());
}

}  // namespace
}  // namespace ddc::test
