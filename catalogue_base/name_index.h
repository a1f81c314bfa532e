// Exact, case-sensitive name look-up over one kind's table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/text.h"

namespace ddc::module {

// Maps ASCII table names to their positions. Built once per table (immutable afterwards).
class NameIndex {
public:
    template <class Entry>
    explicit NameIndex(std::span<const Entry> table) {
        map_.reserve(table.size());
        for (std::size_t i = 0; i < table.size(); ++i) map_.emplace(table[i].name, i);
    }
    // Position of `name`, or -1. A name with any code unit outside ASCII matches nothing.
    long find(host::StrView name) const {
        std::string narrow;
        narrow.reserve(name.size());
        for (char16_t c : name) {
            if (c > 0x7F) return -1;
            narrow.push_back(static_cast<char>(c));
        }
        auto it = map_.find(narrow);
        return it == map_.end() ? -1 : static_cast<long>(it->second);
    }

private:
    std::unordered_map<std::string_view, std::size_t> map_;
};

// The entry named `name` in the table that TableFn returns, or nullptr.
template <auto TableFn>
const auto* find_entry(host::StrView name) {
    static const NameIndex index(TableFn());
    long i = index.find(name);
    return i < 0 ? nullptr : &TableFn()[static_cast<std::size_t>(i)];
}

}  // namespace ddc::module
