// The host's values of DD variables, by name. A variable that was never given a value holds the
// host default of its kind: 0 for numbers, the empty string for strings.
#pragma once

#include <string>
#include <unordered_map>

#include "host/items.h"

namespace ddc::runtime {

class ValueStore {
public:
    // The current value; `type` (may be null) decides the default of a variable never set.
    host::Variant get(const std::string& name, const host::VarType* type) const;
    void set(const std::string& name, const host::Variant& v) { values_[name] = v; }
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    void erase(const std::string& name) { values_.erase(name); }

    static host::Variant default_for(const host::VarType* type);

private:
    std::unordered_map<std::string, host::Variant> values_;
};

}  // namespace ddc::runtime
