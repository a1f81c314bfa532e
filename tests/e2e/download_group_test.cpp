// Download of entries that one command carries together (command 18: tag, descriptor, date): the
// command goes out once, and only with every value it carries known.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/probe_session.h"
#include "hart/fault_link.h"
#include "runtime/hart_sender.h"
#include "runtime/data_set.h"
#include "runtime/transfer.h"
#include "runtime/transfer_plan.h"

namespace ddc::test {
namespace {

using host::Variant;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// An uploaded data set with a new tag and date and no descriptor at all.
runtime::DataSet without_descriptor(ProbeSession& p) {
    // Uploads first, so the snapshot holds every value read from the device before the edits are
    // applied.
    p.session->upload();
    runtime::DataSet ds = p.session->snapshot();
    ds.set("tag", Variant::str(u"NEWTAG"));
    ds.set("date", Variant::str(u"2024-03-05"));
    // The descriptor entry is removed, not blanked, so the data set does not carry it at all.
    std::erase_if(ds.values, [](const auto& e) { return e.first == "descriptor"; });
    return ds;
}

// A second session on the probe whose link injects `faults`; it knows nothing of the device but
// its identity.
struct FreshSession {
    // An empty fault text gives no rules instead of being parsed, so the link passes every
    // transaction through.
    FreshSession(sim::ProbeSimulator& probe, const std::string& faults)
        : host(linked_host()), link(new hart::FaultLink(probe, faults.empty() ? std::vector<hart::LinkFaultRule>{} : hart::parse_link_faults(faults))),
          session(*host, std::unique_ptr<hart::Transport>(link)) {
        // Allows up to three retries with no delay. The trace is attached only after connect, so
        // connect's own transactions never appear in it.
        session.sender().set_retry_policy({.max_retries = 3, .delay = std::chrono::milliseconds(0)});
        session.connect();
        session.set_trace([this](std::string_view line) { trace.emplace_back(line); });
    }
    // Counts trace lines that begin with the command number and "/", for example "13/"; rfind at
    // position 0 is a prefix test.
    std::size_t sent(const std::string& command) const {
        return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [&](const std::string& l) {
            return l.rfind(command + "/", 0) == 0;
        }));
    }
    // Returns a pointer into the report's not_written list, or null when the entry is absent; it
    // is valid only while that report lives.
    const runtime::Skipped* not_written(const runtime::DownloadReport& r, const std::string& name) const {
        auto it = std::find_if(r.not_written.begin(), r.not_written.end(),
                               [&](const runtime::Skipped& s) { return s.name == name; });
        return it == r.not_written.end() ? nullptr : &*it;
    }

    // The members are built in declaration order: host and link exist before session, which uses
    // *host and takes ownership of link.
    std::unique_ptr<runtime::ReferenceHost> host;
    hart::FaultLink* link;  // owned by the session
    runtime::DeviceSession session;
    std::vector<std::string> trace;
};

TEST(DownloadGroup, ADescriptorTheDataSetLacksIsReadFirstAndKept) {
    ProbeSession p;
    const runtime::DataSet ds = without_descriptor(p);
    FreshSession s(*p.probe, "");
    // The plan is made before the download, and the trace is cleared, so only the download's
    // transactions are counted.
    const runtime::DownloadPlan plan = s.session.plan_download(ds);
    s.trace.clear();

    const runtime::DownloadReport r = s.session.download(ds);

    EXPECT_THAT(r.written, Contains("tag"));
    EXPECT_THAT(r.written, Contains("date"));
    ASSERT_NE(s.not_written(r, "descriptor"), nullptr);
    EXPECT_EQ(s.not_written(r, "descriptor")->reason, "not in the data set");
    const sim::ProbeSnapshot device = p.probe->snapshot();
    EXPECT_EQ(device.tag, "NEWTAG");
    EXPECT_EQ(device.descriptor, "TANK 1 TEMP");
    // The data set's "2024-03-05" shows on the device as Date{5, 3, 2024}.
    EXPECT_EQ(device.date, (hart::Date{5, 3, 2024}));
    // One read of command 13 for the descriptor, before the one write of command 18.
    EXPECT_EQ(s.sent("13"), 1u);
    EXPECT_EQ(s.sent("18"), 1u);
    const auto read = std::find_if(s.trace.begin(), s.trace.end(), [](const std::string& l) { return l.rfind("13/", 0) == 0; });
    const auto write = std::find_if(s.trace.begin(), s.trace.end(), [](const std::string& l) { return l.rfind("18/", 0) == 0; });
    // Trace order shows that the descriptor read came before the group write that carries it.
    EXPECT_LT(read, write);
    EXPECT_THAT(*write, HasSubstr("descriptor=\"TANK 1 TEMP\""));
    // The plan counted the read: it takes what the download took.
    EXPECT_EQ(plan.estimate.transactions, r.transactions);
    EXPECT_EQ(plan.estimate.request_bytes, r.wire.request_bytes);
    EXPECT_EQ(plan.outcome.written, r.written);
}

TEST(DownloadGroup, NothingOfTheCommandIsSentWhenADescriptorItCarriesCannotBeRead) {
    ProbeSession p;
    const runtime::DataSet ds = without_descriptor(p);
    // Every command 13 goes unanswered, so the missing descriptor cannot be read back.
    FreshSession s(*p.probe, "cmd=13:no-reply");
    // The write count is taken so the test can show that other entries were still written after
    // command 18 was skipped.
    const std::size_t writes = p.probe->write_count();

    const runtime::DownloadReport r = s.session.download(ds);

    EXPECT_FALSE(r.completed);
    EXPECT_EQ(s.sent("18"), 0u);
    for (const char* name : {"tag", "date"}) {
        SCOPED_TRACE(name);
        const runtime::Skipped* n = s.not_written(r, name);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->reason, "descriptor is not known (not in the data set and could not be read from the device)");
        EXPECT_THAT(r.written, Not(Contains(name)));
    }
    const sim::ProbeSnapshot device = p.probe->snapshot();
    // Tag and date keep the device's earlier values because command 18 was never sent.
    EXPECT_EQ(device.tag, "TT640");
    EXPECT_EQ(device.descriptor, "TANK 1 TEMP");
    EXPECT_EQ(device.date, (hart::Date{1, 6, 2020}));
    EXPECT_GT(p.probe->write_count(), writes);  // the rest of the download went on
}

TEST(DownloadGroup, ALostReplyToTheGroupWriteNeverBlanksTheOthers) {
    struct Case {
        const char* what;
        const char* faults;
        bool read_back;  // whether the read-back answers
    } cases[] = {
        {"reply lost, read back", "cmd=18:no-reply", true},
        {"reply lost, read back lost too", "cmd=18:no-reply,cmd=13:no-reply", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeSession p;
        p.session->upload();
        runtime::DataSet ds = p.session->snapshot();
        ds.set("tag", Variant::str(u"NEWTAG"));
        FreshSession s(*p.probe, c.faults);

        const runtime::DownloadReport r = s.session.download(ds);

        EXPECT_FALSE(r.completed);
        EXPECT_EQ(s.sent("18"), 1u);  // never sent again with what the host guessed
        const sim::ProbeSnapshot device = p.probe->snapshot();
        EXPECT_EQ(device.tag, "NEWTAG");
        EXPECT_EQ(device.descriptor, "TANK 1 TEMP");
        EXPECT_EQ(device.date, (hart::Date{1, 6, 2020}));
        // If the read-back answers, the tag counts as written and nothing is uncertain. If it is
        // lost too, all three entries that command 18 carries are reported as uncertain.
        if (c.read_back) {
            EXPECT_THAT(r.written, Contains("tag"));
            EXPECT_THAT(r.uncertain, IsEmpty());
        } else {
            std::vector<std::string> uncertain;
            for (const runtime::Skipped& u : r.uncertain) uncertain.push_back(u.name);
            EXPECT_THAT(uncertain, Contains("tag"));
            EXPECT_THAT(uncertain, Contains("descriptor"));
            EXPECT_THAT(uncertain, Contains("date"));
        }
    }
}

}  // namespace
}  // namespace ddc::test
