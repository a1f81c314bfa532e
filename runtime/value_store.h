// The host's values of DD variables, by name. A variable that was never given a value holds the
// host default of its kind: 0 for numbers, the empty string for strings.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/items.h"
#include "support/name_hash.h"

namespace ddc::runtime {

class ValueStore {
public:
    // The current value; `type` (may be null) decides the default of a variable never set.
    host::Variant get(std::string_view name, const host::VarType* type) const;
    void set(std::string_view name, const host::Variant& v);
    bool has(std::string_view name) const { return find(name) != nullptr; }
    // The value set for `name`; null when it was never set.
    const host::Variant* find(std::string_view name) const {
        auto it = values_.find(name);
        return it == values_.end() || !it->second ? nullptr : &*it->second;
    }
    // Where `name`'s value is held, for as long as the store lives, set or not: a caller that
    // looks at the same names again and again finds them without a look-up.
    using Slot = std::optional<host::Variant>;
    const Slot* slot(std::string_view name) {
        auto it = values_.find(name);
        if (it == values_.end()) it = values_.emplace(std::string(name), std::nullopt).first;
        return &it->second;
    }
    // While a recorder is installed every get() notes the name it read (a host learning which
    // values a computation of the module depends on). Returns the previous recorder.
    std::vector<std::string>* record_reads(std::vector<std::string>* into) { return std::exchange(reads_, into); }
    // The recorder installed now (null when none): a cache that answers without reading passes on
    // the names its answer depends on.
    std::vector<std::string>* reads_recorder() const { return reads_; }
    // The names read while `work` ran, sorted, each once; the recorder installed before is put
    // back however `work` ends.
    template <class Work>
    std::vector<std::string> names_read_by(Work&& work) {
        std::vector<std::string> names;
        struct Restore {
            ValueStore& store;
            std::vector<std::string>* outer;
            ~Restore() { store.record_reads(outer); }
        } restore{*this, record_reads(&names)};
        work();
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }

    // While a journal is installed every set() notes what it replaced, so a caller that tried
    // something out (a dry run of a method) can put the values back with undo().
    using Journal = std::vector<std::pair<std::string, std::optional<host::Variant>>>;
    Journal* record_writes(Journal* into) { return std::exchange(writes_, into); }
    // Puts back every value the journal noted after its first `mark` entries, newest first.
    void undo(Journal& journal, std::size_t mark = 0);
    void erase(std::string_view name);

    static host::Variant default_for(const host::VarType* type);

private:
    // A name once held keeps its node (erased values are emptied in place), so slots stay good.
    support::NameMap<Slot> values_;
    std::vector<std::string>* reads_ = nullptr;
    Journal* writes_ = nullptr;
};

}  // namespace ddc::runtime
