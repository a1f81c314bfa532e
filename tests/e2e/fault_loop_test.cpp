// Every transaction of a full download and of a full upload, with every fault the link can inject:
// nothing the user did not ask for changes on the device, and the report says exactly what was
// done. Each case runs against a fresh simulated probe in this process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "e2e/probe_session.h"
#include "hart/fault_link.h"
#include "runtime/data_set.h"
#include "runtime/hart_sender.h"
#include "runtime/transfer.h"

namespace ddc::test {
namespace {

using host::Variant;

constexpr hart::LinkFault kModes[] = {
    hart::LinkFault::LostRequest,      hart::LinkFault::LostReply,      hart::LinkFault::Corrupt,
    hart::LinkFault::Truncate,         hart::LinkFault::StatusOnly,     hart::LinkFault::Busy,
    hart::LinkFault::DelayedInitiated, hart::LinkFault::DelayedRunning, hart::LinkFault::DelayedDead,
    hart::LinkFault::WrongAddress,     hart::LinkFault::Disconnect,     hart::LinkFault::Slow,
};

// Under the sanitizers (a Debug build, several times slower) every mode still runs, at every
// 13th transaction of the download and every 23rd of the upload: every k there would take over
// half an hour. The strides are prime so that they meet every phase of the element families
// (four transactions each). The normal build runs every transaction.
#if defined(__SANITIZE_ADDRESS__)
#define DDC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DDC_SANITIZED 1
#endif
#endif
#ifdef DDC_SANITIZED
constexpr std::size_t kDownloadStride = 13, kUploadStride = 23;
#else
constexpr std::size_t kDownloadStride = 1, kUploadStride = 1;
#endif

// The probe's whole state as named fields, for comparing two states field by field.
std::map<std::string, std::string> fields(const sim::ProbeSnapshot& s) {
    std::map<std::string, std::string> out;
    auto array = [&](const char* name, const auto& a) {
        for (std::size_t i = 0; i < a.size(); ++i) out[std::string(name) + "[" + std::to_string(i) + "]"] = std::to_string(a[i]);
    };
    array("stored", s.stored);
    array("zero_adjust", s.zero_adjust);
    array("resistance_adjust", s.resistance_adjust);
    array("trim", s.trim);
    array("volume", s.volume);
    array("free_position", s.free_position);
    out["reference_position"] = std::to_string(s.reference_position);
    out["protect_code"] = std::to_string(s.protect_code);
    out["polling_address"] = std::to_string(s.polling_address);
    out["write_protect"] = std::to_string(s.write_protect);
    out["custody"] = std::to_string(s.custody);
    out["tag"] = s.tag;
    out["descriptor"] = s.descriptor;
    out["message"] = s.message;
    out["date"] = std::to_string(s.date.day) + "." + std::to_string(s.date.month) + "." + std::to_string(s.date.year);
    out["final_assembly"] = std::to_string(s.final_assembly);
    return out;
}

// A session on `probe` through a link that injects `rules`; reads are retried without pauses.
struct FaultySession {
    FaultySession(sim::ProbeSimulator& probe, std::vector<hart::LinkFaultRule> rules = {})
        : host(linked_host()), link(new hart::FaultLink(probe)), session(*host, std::unique_ptr<hart::Transport>(link)) {
        session.sender().set_retry_policy({.max_retries = 3, .delay = std::chrono::milliseconds(0)});
        session.connect();
        connect_transactions = link->transactions();
        for (auto& r : rules) link->add(std::move(r));
    }
    std::unique_ptr<runtime::ReferenceHost> host;
    hart::FaultLink* link;  // owned by the session
    runtime::DeviceSession session;
    std::size_t connect_transactions = 0;
};

std::set<std::string> skipped_names(const std::vector<runtime::Skipped>& list) {
    std::set<std::string> out;
    for (const runtime::Skipped& s : list) out.insert(s.name);
    return out;
}

// Where the probe keeps the edited entries (the other entries hold the same value either way; the
// device's every field is checked on its own).
const std::map<std::string, std::string> kEditedFields = {
    {"parHystereseWidth", "stored[46]"}, {"parElementType", "stored[77]"}, {"parZeroAdjust_5", "zero_adjust[4]"},
    {"tag", "tag"},                   {"descriptor", "descriptor"},
    {"message", "message"},
};

// An uploaded data set with edits of every kind: plain parameters, an enumeration, per-element
// values under a selection, and the three texts one command carries.
runtime::DataSet edited_data_set() {
    sim::ProbeSimulator probe;
    FaultySession s(probe);
    s.session.upload();
    runtime::DataSet ds = s.session.snapshot();
    ds.set("parHystereseWidth", Variant::r4(static_cast<float>(s.host->value("parHystereseWidth").as_double() + 0.25)));
    ds.set("parElementType", Variant::i4(s.host->value("parElementType").as_double() == 2 ? 3 : 2));
    ds.set("parZeroAdjust_5", Variant::r4(2.25f));
    ds.set("tag", Variant::str(u"NEWTAG"));
    ds.set("descriptor", Variant::str(u"FAULT LOOP"));
    ds.set("message", Variant::str(u"EVERY TRANSACTION"));
    return ds;
}

TEST(FaultLoop, DownloadAtEveryTransactionWithEveryFault) {
    const runtime::DataSet ds = edited_data_set();
    // The clean run: what the device holds before and after, and how many transactions it takes.
    sim::ProbeSimulator fresh;
    const sim::ProbeSnapshot before = fresh.snapshot();
    std::size_t total = 0;
    std::vector<runtime::TransferEntry> list;
    {
        FaultySession clean(fresh);
        list = runtime::transfer_list(*clean.host);
        const runtime::DownloadReport r = clean.session.download(ds);
        ASSERT_TRUE(r.completed) << r.stopped;
        total = clean.link->transactions() - clean.connect_transactions;
    }
    const sim::ProbeSnapshot done = fresh.snapshot();
    ASSERT_GT(total, 10u);
    const auto before_fields = fields(before), done_fields = fields(done);
    // The edited entries' fields: the clean download changed each of them.
    for (const auto& [name, field] : kEditedFields) EXPECT_NE(before_fields.at(field), done_fields.at(field)) << name;
    // The protection is compared on its own: it ends as the hook leaves it, or the report says not.

    for (std::size_t k = 1; k <= total; k += kDownloadStride)
        for (hart::LinkFault mode : kModes) {
            SCOPED_TRACE("transaction " + std::to_string(k) + ", " + std::string(hart::link_fault_name(mode)));
            sim::ProbeSimulator probe;
            runtime::DownloadReport r;
            {
                FaultySession s(probe);
                s.link->add(hart::fault_at(s.connect_transactions + k, mode));
                try {
                    r = s.session.download(ds);
                } catch (const runtime::SessionError&) {
                    // The device's identity could not be confirmed: nothing may have been sent.
                    EXPECT_EQ(fields(probe.snapshot()), before_fields);
                    continue;
                }
                ASSERT_EQ(s.link->injected().size(), 1u);
            }
            // Every field holds what it held, or what the clean download left in it.
            for (const auto& [field, value] : fields(probe.snapshot()))
                if (field != "protect_code" && value != before_fields.at(field) && value != done_fields.at(field))
                    ADD_FAILURE() << field << " is " << value << ", neither " << before_fields.at(field) << " nor "
                                  << done_fields.at(field);
            // The protection ends as the hook leaves it, or the report says it was not restored.
            if (probe.snapshot().protect_code != done.protect_code) {
                EXPECT_NE(r.stopped.find("protection was not restored"), std::string::npos) << r.stopped;
            }
            EXPECT_FALSE(r.completed && !r.uncertain.empty());

            // Each entry in exactly one list, and each list true of the device.
            const auto now = fields(probe.snapshot());
            std::map<std::string, int> seen;
            auto check = [&](const std::string& n, const char* list, bool old_ok, bool new_ok) {
                ++seen[n];
                auto it = kEditedFields.find(n);
                if (it == kEditedFields.end()) return;
                const std::string& v = now.at(it->second);
                EXPECT_TRUE((old_ok && v == before_fields.at(it->second)) || (new_ok && v == done_fields.at(it->second)))
                    << n << " reported " << list << ", the device holds " << v;
            };
            for (const std::string& n : r.written) check(n, "written", false, true);
            for (const std::string& n : r.unchanged) check(n, "unchanged", false, false);
            for (const std::string& n : skipped_names(r.not_written)) check(n, "not written", true, false);
            for (const std::string& n : skipped_names(r.uncertain)) check(n, "uncertain", true, true);
            for (const std::string& n : skipped_names(r.read_only)) ++seen[n];
            for (const runtime::TransferEntry& e : list) {
                const std::string& name = e.name;
                std::string where;
                for (const std::string& n : r.written) where += n == name ? " written" : "";
                for (const std::string& n : r.unchanged) where += n == name ? " unchanged" : "";
                for (const runtime::Skipped& n : r.not_written) where += n.name == name ? " not written (" + n.reason + ")" : "";
                for (const runtime::Skipped& n : r.uncertain) where += n.name == name ? " uncertain (" + n.reason + ")" : "";
                for (const runtime::Skipped& n : r.read_only) where += n.name == name ? " read-only (" + n.reason + ")" : "";
                EXPECT_EQ(seen[name], 1) << name << " in " << seen[name] << " lists:" << where;
            }
            const bool all_done = r.not_written.empty() && r.uncertain.empty() && r.stopped.empty();
            EXPECT_EQ(r.completed, all_done);
        }
}

TEST(FaultLoop, UploadAtEveryTransactionWithEveryFault) {
    sim::ProbeSimulator fresh;
    const auto before_fields = fields(fresh.snapshot());
    std::size_t total = 0;
    std::map<std::string, Variant> truth;
    {
        FaultySession clean(fresh);
        ASSERT_TRUE(clean.session.upload().complete());
        total = clean.link->transactions() - clean.connect_transactions;
        for (const auto& [name, v] : clean.session.snapshot().values) truth[name] = v;
    }
    ASSERT_GT(total, 100u);

    for (std::size_t k = 1; k <= total; k += kUploadStride)
        for (hart::LinkFault mode : kModes) {
            SCOPED_TRACE("transaction " + std::to_string(k) + ", " + std::string(hart::link_fault_name(mode)));
            sim::ProbeSimulator probe;
            FaultySession s(probe);
            s.link->add(hart::fault_at(s.connect_transactions + k, mode));
            const runtime::UploadReport r = s.session.upload();
            ASSERT_EQ(s.link->injected().size(), 1u);

            // An upload changes nothing on the device.
            for (const auto& [field, value] : fields(probe.snapshot()))
                EXPECT_EQ(value, before_fields.at(field)) << field;
            // What it read is the device's value; what it did not read is marked missing, and such a
            // data set is saved only when asked for.
            const runtime::DataSet ds = s.session.snapshot();
            const std::set<std::string> failed = skipped_names(r.failed);
            EXPECT_EQ(std::set<std::string>(ds.missing.begin(), ds.missing.end()), failed);
            for (const std::string& n : r.read) EXPECT_EQ(*ds.find(n), truth.at(n)) << n << " read";
            EXPECT_EQ(ds.complete(), r.complete());
            if (!r.complete()) {
                EXPECT_THROW(runtime::format_data_set(ds), runtime::SessionError);
            }
        }
}


}  // namespace
}  // namespace ddc::test
