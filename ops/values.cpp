#include "ops/values.h"

#include <algorithm>
#include <cmath>

#include "host/items.h"
#include "host/text.h"

namespace ddc::ops {

namespace {

std::u16string without_trailing_blanks(std::u16string s) {
    while (!s.empty() && s.back() == u' ') s.pop_back();
    return s;
}

// Class flag index of the measured values.
constexpr std::int32_t kDynamicClass = 9;

}  // namespace

bool same_value(const host::Variant& a, const host::Variant& b) {
    if (a.is_string() && b.is_string()) return without_trailing_blanks(a.as_string()) == without_trailing_blanks(b.as_string());
    if (!a.is_numeric() || !b.is_numeric()) return a == b;
    const double x = a.as_double(), y = b.as_double();
    if (x == y) return true;
    if (a.vt() != host::VarEnum::R4 && b.vt() != host::VarEnum::R4) return false;
    constexpr double kFloatTolerance = 4e-7;  // a few units in the last place of a float
    return std::fabs(x - y) <= kFloatTolerance * std::max(std::fabs(x), std::fabs(y));
}

bool is_reading(runtime::ReferenceHost& host, const std::string& name) {
    if (!host.is_registered(name, host::ItemKind::Variable)) return false;
    host::Ref<host::ClassFlags> flags = host.variable(name)->Class();
    return flags && flags->GetBit(kDynamicClass) != host::kFalse;
}

HeldValues::~HeldValues() {
    // Last held first, so a name held twice ends with the host's own value.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) host_.set_value(it->first, it->second);
}

void HeldValues::hold(const std::string& name, const host::Variant& value) {
    if (!host_.is_registered(name, host::ItemKind::Variable)) return;
    kept_.emplace_back(name, host_.value(name));
    host_.set_value(name, value);
}

void HeldValues::hold(const runtime::DataSet& data) {
    for (const runtime::NamedValues* list : {&data.context, &data.values})
        for (const auto& [name, value] : *list) hold(name, value);
}

}  // namespace ddc::ops
