/*
 * Compares two data sets in the host's transfer-list order, followed by any extra names either
 * side holds, each name once. Each side is formatted once up front by shown_side, so the loop only
 * looks up strings. Unregistered names go to unknown and secrets are skipped. Values that are
 * equal, or that show the same text, are not differences.
 */
#include "ops/compare.h"

#include <algorithm>
#include <map>
#include <set>

#include "ops/values.h"
#include "runtime/method_context.h"
#include "runtime/transfer.h"

namespace ddc::ops {

namespace {

// Only registered, non-secret variables that this side holds get a shown string. The HeldValues
// inside with_data_set give the host its own values back once the lambda returns.
std::map<std::string, std::string> shown_side(runtime::ReferenceHost& host, const runtime::DataSet& data,
                                              const std::function<std::string(const std::string&)>& shown) {
    return with_data_set(host, data, [&] {
        std::map<std::string, std::string> out;
        for (const auto& [name, value] : data.values)
            if (host.is_registered(name, host::ItemKind::Variable) && !host.is_secret(name))
                out[name] = shown(name);
        return out;
    });
}

}  // namespace

Comparison compare(runtime::ReferenceHost& host, const runtime::DataSet& first, const runtime::DataSet& second,
                   const CompareOptions& options, const std::function<std::string(const std::string&)>& shown) {
    Comparison out;
    out.same_device = first.device == second.device;
    // The list's order first, then what either side holds beyond it.
    std::vector<std::string> order;
    std::set<std::string> seen;
    for (const runtime::TransferEntry& e : runtime::transfer_list(host))
        if (seen.insert(e.name).second) order.push_back(e.name);
    for (const runtime::DataSet* side : {&first, &second})
        for (const auto& [name, value] : side->values)
            if (seen.insert(name).second) order.push_back(name);

    const std::map<std::string, std::string> a = shown_side(host, first, shown), b = shown_side(host, second, shown);
    for (const std::string& name : order) {
        const host::Variant* l = first.find(name);
        const host::Variant* r = second.find(name);
        if (l == nullptr && r == nullptr) continue;
        if (!host.is_registered(name, host::ItemKind::Variable)) {
            out.unknown.push_back(name);
            continue;
        }
        if (host.is_secret(name)) continue;  // an access code is nobody's to compare
        ++out.compared;
        // When both sides are present, a difference needs both same_value and the shown texts to
        // disagree; two floats that show identically at the host's precision are equal here. The
        // at() calls only run for names that passed the registered and non-secret checks and that
        // the side holds.
        if (l != nullptr && r != nullptr && (same_value(*l, *r) || a.at(name) == b.at(name))) continue;
        const bool reading = is_reading(host, name);
        if (reading && !options.with_readings) continue;
        Difference d{.name = name, .reading = reading, .first = {}, .second = {}};
        if (l != nullptr) d.first = {*l, a.at(name)};
        if (r != nullptr) d.second = {*r, b.at(name)};
        out.differences.push_back(std::move(d));
    }
    // Moves settings ahead of readings while keeping list order within each group, as
    // Comparison::differences promises.
    std::stable_partition(out.differences.begin(), out.differences.end(), [](const Difference& d) { return !d.reading; });
    return out;
}

}  // namespace ddc::ops
