// The session keeps its upload plan while what it was made from holds. Whatever it keeps must be
// what a fresh planning gives now: after uploads, after the device's selection moved, after a
// value the planning reads changed, with and without a selection read during the upload.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "e2e/probe_session.h"
#include "runtime/hart_sender.h"
#include "runtime/transfer.h"
#include "runtime/transfer_plan.h"
#include "runtime/transfer_planner.h"
#include "simulator/parameters.h"

namespace ddc::test {
namespace {

using host::Variant;

using sim::code::kVolumeSelect;
using sim::code::kCalibrationSelect;

std::string value_text(const Variant& v) {
    std::ostringstream os;
    if (v.is_string()) os << '"' << host::u8(v.as_string()) << '"';
    else os << v.as_double();
    return os.str();
}

// Everything a plan says, as text.
std::string plan_text(const runtime::TransferPlan& p) {
    std::ostringstream os;
    for (const auto& e : p.list) os << e.name << (e.read_only ? "*" : "") << ' ';
    os << "\nhooks";
    for (const auto& h : p.hooks_before) os << ' ' << h;
    os << " /";
    for (const auto& h : p.hooks_after) os << ' ' << h;
    os << ' ' << p.hook_transactions << '\n';
    for (const runtime::PlanGroup& g : p.groups.decoded()) {
        os << "group " << g.actions_of << ' ' << g.action_transactions << " runs";
        for (const std::string& m : g.actions) os << ' ' << m;
        os << " selects";
        for (const auto& [n, v] : g.selects) os << ' ' << n << '=' << value_text(v);
        os << '\n';
        for (const runtime::PlannedEntry& e : g.entries) {
            os << "  " << e.entry << ' ' << e.name << ' ' << static_cast<int>(e.how) << ' ' << e.route.command << '/'
               << e.route.transaction << ' ' << e.route.index_variable << '=' << e.route.index << ' ' << e.source << ' '
               << e.after_transactions << (e.pre_read_actions ? " actions" : "") << " then";
            for (const std::string& m : e.post_read) os << ' ' << m;
            os << '\n';
        }
    }
    os << "selection";
    for (const auto& [n, v] : p.selection) os << ' ' << n << '=' << value_text(v);
    os << "\nrestore";
    for (const auto& [n, v] : p.restore) os << ' ' << n << '=' << value_text(v);
    os << "\n" << p.estimate.transactions << ' ' << p.estimate.request_bytes << ' ' << p.estimate.reply_bytes << '\n';
    return os.str();
}

std::string fresh_plan(runtime::DeviceSession& s, const runtime::Selection* originals = nullptr) {
    return plan_text(runtime::UploadPlanner(s).plan(originals));
}

TEST(UploadPlanCache, KeptPlanIsTheFreshOneAsTheSessionChanges) {
    ProbeSession p({.seed = 5});
    runtime::DeviceSession& s = *p.session;
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"before any upload", [] {}},
        {"after an upload", [&] { s.upload(); }},
        {"after a second upload", [&] { s.upload(); }},
        {"the device's calibration selection moved and was read",
         [&] {
             p.probe->set_parameter(kCalibrationSelect, 4);
             s.read("parCalibrationSelect_DEVICE");
         }},
        {"the volume selection moved too", [&] {
             p.probe->set_parameter(kVolumeSelect, 7);
             s.read("ElementPoint");
         }},
        {"an upload under that selection", [&] { s.upload(); }},
        {"the transfer's mode changed in the host", [&] { s.host().set_value("UpDownloadMode", Variant::i2(2)); }},
        {"and back", [&] { s.host().set_value("UpDownloadMode", Variant::i2(0)); }},
        {"more request preambles", [&] { s.sender().set_request_preambles(8); }},
        {"the selection back at the first element", [&] {
             p.probe->set_parameter(kCalibrationSelect, 0);
             p.probe->set_parameter(kVolumeSelect, 0);
             s.read("parCalibrationSelect_DEVICE");
             s.read("ElementPoint");
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const std::string kept = plan_text(*s.upload_plan());
        EXPECT_EQ(kept, fresh_plan(s));
        // Asked again with nothing changed: the same plan object serves.
        EXPECT_EQ(s.upload_plan(), s.upload_plan());
        // A selection read during an upload plans from it.
        const runtime::Selection read = {{"parCalibrationSelect_DEVICE", Variant::i4(3)}};
        EXPECT_EQ(plan_text(*s.upload_plan(&read)), fresh_plan(s, &read));
    }
}

// A plan served from the session's keeping takes what it counted, like the first.
TEST(UploadPlanCache, KeptPlanTakesWhatItCounts) {
    ProbeSession p;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("upload " + std::to_string(i + 1));
        const runtime::TransferPlan plan = p.session->plan_upload();
        const runtime::UploadReport r = p.session->upload();
        EXPECT_TRUE(r.complete());
        EXPECT_EQ(r.transactions, 192u);
        EXPECT_EQ(plan.estimate.transactions, r.transactions);
        EXPECT_EQ(plan.estimate.bytes(), r.wire.bytes());
    }
}

}  // namespace
}  // namespace ddc::test
