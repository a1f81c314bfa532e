// The session keeps its upload plan while what it was made from holds. Whatever it keeps must be
// what a fresh planning gives now: after uploads, after the device's selection moved, after a
// value the planning reads changed, with and without a selection read during the upload.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "e2e/probe_session.h"
#include "runtime/hart_sender.h"
#include "runtime/module_cache.h"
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

// Everything the groups of a plan say, as text.
std::string groups_text(const std::vector<runtime::PlanGroup>& groups) {
    std::ostringstream os;
    for (const runtime::PlanGroup& g : groups) {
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
    os << groups_text(p.groups.decoded());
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

// A plan keeps its groups encoded; a fresh plan is encoded too, so comparing kept and fresh plans
// cannot see a field the encoding drops. These groups set every field to something of its own.
TEST(PlanGroups, EveryFieldSurvivesTheEncodingAndAViewIsChecked) {
    std::vector<runtime::PlanGroup> groups(2);
    groups[0].actions_of = "parSelectorWithALongName";
    groups[0].actions = {"select_element", "another_method"};
    groups[0].action_transactions = 3;
    groups[0].selects = {{"parCalibrationSelect", Variant::i4(2)}, {"tag", Variant::str(u"T-7")}};
    for (int how = 0; how <= static_cast<int>(runtime::PlannedEntry::How::NotValid); ++how) {
        runtime::PlannedEntry e;
        e.entry = static_cast<std::size_t>(10 + how);
        e.name = "entry_" + std::to_string(how) + "_with_a_name_past_the_short_string_room";
        e.how = static_cast<runtime::PlannedEntry::How>(how);
        e.route = {.command = 130 + how, .transaction = how % 2, .index_variable = "parIndex", .index = 5 + how};
        e.source = how == 2 ? "the_source" : "";
        e.after_transactions = static_cast<std::size_t>(how);
        e.pre_read_actions = how % 2 == 1;
        e.post_read = {"post_" + std::to_string(how)};
        groups[how % 2].entries.push_back(e);
    }
    const runtime::PlanGroups kept(groups);
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(groups_text(kept.decoded()), groups_text(groups));

    // As the module cache holds them: followed by other bytes, viewed and checked first.
    const std::string section = std::string(kept.bytes()) + "rest";
    std::size_t used = 0;
    const runtime::PlanGroups viewed = runtime::PlanGroups::view(section, 2, 16, nullptr, used);
    EXPECT_EQ(used, kept.bytes().size());
    EXPECT_EQ(groups_text(viewed.decoded()), groups_text(groups));
    // An entry beyond the plan's list, more groups than there are, a cut: refused when viewed.
    EXPECT_THROW(runtime::PlanGroups::view(section, 2, 15, nullptr, used), runtime::CacheFormatError);
    EXPECT_THROW(runtime::PlanGroups::view(section, 3, 16, nullptr, used), runtime::CacheFormatError);
    EXPECT_THROW(runtime::PlanGroups::view(section.substr(0, used - 1), 2, 16, nullptr, used), runtime::CacheFormatError);
}

}  // namespace
}  // namespace ddc::test
