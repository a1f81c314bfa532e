// Download of an edited data set into the simulated probe, and the ways a download stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "e2e/probe_session.h"
#include "hart/fault_link.h"
#include "runtime/data_set.h"
#include "runtime/transfer.h"
#include "simulator/parameters.h"

namespace ddc::test {
namespace {

using host::Variant;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using sim::code::kVolumeSelect;
using sim::code::kCalibrationSelect;

// The probe's configuration, read with its test access: the configuration parameters, the
// per-element calibration values and volumes of every element, and the universal texts. Measured
// values (the element temperatures among them) follow from these and are left out.
std::map<std::string, double> device_state(ProbeSession& p) {
    std::map<std::string, double> out;
    for (const sim::ParamDef& def : sim::parameter_table())
        if (def.access == sim::Access::Config && (def.code < 10 || def.code > 25))  // temperatures are measured
            out["code " + std::to_string(def.code)] = *p.probe->parameter(def.code);
    for (int e : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19}) {
        for (std::uint8_t code : {71, 76}) out["element " + std::to_string(e) + " code " + std::to_string(code)] =
            p.element_value(kCalibrationSelect, static_cast<std::uint8_t>(e), code);
        if (e < 16) out["element " + std::to_string(e) + " code 55"] = p.element_value(kVolumeSelect, static_cast<std::uint8_t>(e), 55);
    }
    out["tag " + p.probe->tag()] = 0;
    out["message " + p.probe->message()] = 0;
    return out;
}

std::set<std::string> changed(const std::map<std::string, double>& a, const std::map<std::string, double>& b) {
    std::set<std::string> out;
    for (const auto& [k, v] : a)
        if (!b.count(k) || b.at(k) != v) out.insert(k);
    for (const auto& [k, v] : b)
        if (!a.count(k)) out.insert(k);
    return out;
}

// An uploaded data set with four edits: a plain parameter, an enumeration, a per-element value
// and a universal text.
runtime::DataSet edited(ProbeSession& p) {
    p.session->upload();
    runtime::DataSet ds = p.session->snapshot();
    ds.set("parHystereseWidth", Variant::r4(static_cast<float>(p.host->value("parHystereseWidth").as_double() + 0.25)));
    ds.set("parElementType", Variant::i4(p.host->value("parElementType").as_double() == 2 ? 3 : 2));
    ds.set("parZeroAdjust_5", Variant::r4(2.25f));
    ds.set("tag", Variant::str(u"NEWTAG"));
    return ds;
}

TEST(SessionDownload, EditedDataSetChangesExactlyTheEditedValues) {
    ProbeSession p;
    const runtime::DataSet ds = edited(p);
    const auto before = device_state(p);
    const std::size_t entries = runtime::transfer_list(*p.host).size();

    const runtime::DownloadReport r = p.session->download(ds);

    EXPECT_TRUE(r.completed) << r.stopped;
    EXPECT_THAT(r.not_written, IsEmpty()) << r.not_written.front().name << ": " << r.not_written.front().reason;
    EXPECT_EQ(r.written.size() + r.unchanged.size() + r.read_only.size(), entries);
    EXPECT_THAT(r.written, UnorderedElementsAre("parHystereseWidth", "parElementType", "parZeroAdjust_5", "tag"));
    EXPECT_THAT(changed(before, device_state(p)),
                UnorderedElementsAre("code 46", "code 77", "element 4 code 71", "tag NEWTAG", "tag TT640"));
    EXPECT_FALSE(p.probe->unlocked());  // the post-download hook locked it again
    EXPECT_EQ(p.host->value("UpDownloadMode").as_double(), 0);
    EXPECT_TRUE(p.host->errors().empty()) << p.host->errors().front();
}

TEST(SessionDownload, ProtectedDeviceStopsBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        bool write_protect, custody;
        const char* text;
    } cases[] = {
        {"write protect", true, false, "Download aborted, device is in write protect mode."},
        {"custody", false, true, "Download aborted, device is in W&M Mode."},
        {"both: custody wins", true, true, "Download aborted, device is in W&M Mode."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeSession p;
        const runtime::DataSet ds = edited(p);
        p.probe->set_write_protect(c.write_protect);
        p.probe->set_custody(c.custody);
        const auto before = device_state(p);
        const std::size_t writes = p.probe->write_count();
        p.trace.clear();

        const runtime::DownloadReport r = p.session->download(ds);

        EXPECT_FALSE(r.completed);
        EXPECT_EQ(r.stopped, c.text);
        EXPECT_THAT(r.written, IsEmpty());
        EXPECT_EQ(r.not_written.size() + r.read_only.size(), runtime::transfer_list(*p.host).size());
        EXPECT_EQ(p.probe->write_count(), writes);
        EXPECT_THAT(changed(before, device_state(p)), IsEmpty());
        // Command 0 (still the same device?), 15, then 144 for the custody mode: nothing else.
        ASSERT_EQ(p.trace.size(), 3u);
        EXPECT_EQ(p.trace[0].substr(0, 4), "0/0 ");
        EXPECT_EQ(p.trace[1].substr(0, 5), "15/0 ");
        EXPECT_EQ(p.trace[2].substr(0, 20), "144/1 > varIdx=147 <");
    }
}

// Every value the host holds for a registered variable (the host's own ones among them).
std::map<std::string, Variant> host_state(runtime::ReferenceHost& h) {
    std::map<std::string, Variant> out;
    for (const std::string& name : h.registered(host::ItemKind::Variable))
        if (const Variant* v = h.values().find(name)) out[name] = *v;
    return out;
}

std::set<std::string> changed_values(const std::map<std::string, Variant>& a, const std::map<std::string, Variant>& b) {
    std::set<std::string> out;
    for (const auto& [k, v] : a)
        if (!b.count(k) || !(b.at(k) == v)) out.insert(k);
    for (const auto& [k, v] : b)
        if (!a.count(k)) out.insert(k);
    return out;
}

// However a download is refused, the host and the device are left exactly as they were: no value
// of the host changed (a transfer mode left at "download" would open writes through the standard
// rule, custody mode or not), nothing written to the device, the device locked.
TEST(SessionDownload, ARefusedDownloadLeavesTheHostAndTheDeviceAsBefore) {
    struct Case {
        const char* what;
        bool write_protect, custody;
        void (*edit)(runtime::DataSet&);
    } cases[] = {
        {"write protect", true, false, nullptr},
        {"custody", false, true, nullptr},
        {"another device type", false, false, [](runtime::DataSet& ds) { ds.device.device_type = 0xB9; }},
        {"another revision, in custody", false, true, [](runtime::DataSet& ds) { ds.device.device_revision = 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeSession p;
        // Protected before the upload, so that the host already knows what the download will find.
        p.probe->set_write_protect(c.write_protect);
        p.probe->set_custody(c.custody);
        runtime::DataSet ds = edited(p);
        if (c.edit) c.edit(ds);
        const auto device_before = device_state(p);
        const auto host_before = host_state(*p.host);
        const std::size_t writes = p.probe->write_count();

        try {
            const runtime::DownloadReport r = p.session->download(ds);
            EXPECT_FALSE(r.completed);
            EXPECT_THAT(r.written, IsEmpty());
        } catch (const runtime::SessionError&) {
            EXPECT_NE(c.edit, nullptr);  // only a data set of another device is refused by throwing
        }

        // Only the refusal's own record (its reason) and the index the custody check sent differ.
        std::set<std::string> moved = changed_values(host_before, host_state(*p.host));
        moved.erase("__DDC__abort_process");
        moved.erase("varIdx");
        EXPECT_THAT(moved, IsEmpty());
        EXPECT_EQ(p.host->value("UpDownloadMode").as_double(), 0);
        EXPECT_EQ(p.probe->write_count(), writes);
        EXPECT_THAT(changed(device_before, device_state(p)), IsEmpty());
        EXPECT_FALSE(p.probe->unlocked());
        // The host still refuses what it refused before: the standard rule is not opened.
        if (c.custody) {
            EXPECT_NE(p.session->check_edit("parHystereseWidth", Variant::r4(1.0f)), "");
            EXPECT_THROW(p.session->write("parHystereseWidth", Variant::r4(1.0f)), runtime::SessionError);
            EXPECT_EQ(p.probe->write_count(), writes);
        }
    }
}

TEST(SessionDownload, RefusesADataSetOfAnotherDeviceTypeOrRevision) {
    ProbeSession p;
    runtime::DataSet ds = p.session->snapshot();
    struct Case {
        const char* what;
        void (*edit)(runtime::DeviceIdentity&);
    } cases[] = {
        {"revision", [](runtime::DeviceIdentity& d) { d.device_revision = 4; }},
        {"device type", [](runtime::DeviceIdentity& d) { d.device_type = 0xB9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runtime::DataSet other = ds;
        c.edit(other.device);
        const auto transactions = p.session->stats().transactions;
        EXPECT_THROW(p.session->download(other), runtime::SessionError);
        EXPECT_EQ(p.session->stats().transactions, transactions);
    }
}

TEST(SessionDownload, LostReplyStopsTheDownloadRestoresProtectionAndReportsWhatWasWritten) {
    ProbeSession p;
    const runtime::DataSet ds = edited(p);
    // A second session on the same probe whose link loses the reply to the 12th write.
    auto host = linked_host();
    auto link = std::make_unique<hart::FaultLink>(*p.probe);
    hart::FaultLink& faults = *link;
    runtime::DeviceSession s(*host, std::move(link));
    s.connect();  // nothing read: every writable entry goes to the device
    std::vector<std::string> trace;
    s.set_trace([&](std::string_view line) { trace.emplace_back(line); });
    // identity (0), init (15, 144, 145), then the twelfth write
    faults.add(hart::fault_at(faults.transactions() + 1 + 3 + 12, hart::LinkFault::LostReply));

    const runtime::DownloadReport r = s.download(ds);

    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.stopped.rfind("download stopped after command 145: no reply", 0), 0u) << r.stopped;
    // The twelfth write reached the device; only its reply was lost, and one read back shows it.
    // One of the twelve (command 18) carries three entries: tag, descriptor and date.
    EXPECT_EQ(r.written.size(), 12u + 2u);
    EXPECT_THAT(r.uncertain, IsEmpty());
    EXPECT_EQ(r.written.size() + r.not_written.size() + r.read_only.size(), runtime::transfer_list(*host).size());
    EXPECT_THAT(r.unchanged, IsEmpty());
    EXPECT_FALSE(p.probe->unlocked());
    EXPECT_EQ(host->value("UpDownloadMode").as_double(), 0);
    EXPECT_EQ(trace.back().rfind("145/1 > varIdx=121 251 parProtectCode_DEVICE=*** <", 0), 0u) << trace.back();
}

TEST(SessionDownload, WriteWhoseReplyAndReadBackAreLostIsReportedAsMaybeWritten) {
    ProbeSession p;
    const runtime::DataSet ds = edited(p);
    auto host = linked_host();
    auto link = std::make_unique<hart::FaultLink>(*p.probe);
    hart::FaultLink& faults = *link;
    runtime::DeviceSession s(*host, std::move(link));
    s.connect();
    // Every reply lost from the fifth write on: the identity read (0), init (15, 144, 145), then the writes.
    faults.add(hart::fault_from(faults.transactions() + 1 + 3 + 5, hart::LinkFault::LostReply));

    const runtime::DownloadReport r = s.download(ds);

    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.written.size(), 4u + 2u);  // one of the four writes (command 18) carries three entries
    ASSERT_EQ(r.uncertain.size(), 1u);
    EXPECT_NE(r.uncertain[0].reason.find("may have been written"), std::string::npos) << r.uncertain[0].reason;
    for (const runtime::Skipped& n : r.not_written) EXPECT_NE(n.name, r.uncertain[0].name);
    EXPECT_EQ(r.written.size() + r.not_written.size() + r.read_only.size() + r.uncertain.size(),
              runtime::transfer_list(*host).size());
}

}  // namespace
}  // namespace ddc::test
