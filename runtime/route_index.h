// Which command and transaction carry each variable, built once per session. Plain transactions
// are read straight from the commands; for the indexed parameter commands every candidate index is
// tried once (all index variables set to it, the command computed) to see which element it selects.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/device_session.h"
#include "runtime/module_cache.h"
#include "runtime/reference_host.h"

namespace ddc::runtime {

class RouteIndex {
public:
    explicit RouteIndex(ReferenceHost& host);
    Route read(std::string_view variable) const { return find(reads_, variable); }
    Route write(std::string_view variable) const { return find(writes_, variable); }
    std::size_t size() const { return reads_.size() + writes_.size(); }

    // As a section of the module cache: the routes, and the values their building read besides
    // the index variables it set itself, as the host held them.
    std::string save() const;
    // The routes of a saved section, when the host holds the values they were built under now;
    // null when it does not or the bytes do not parse.
    static std::unique_ptr<RouteIndex> load(std::string_view section, ReferenceHost& host);

private:
    RouteIndex() = default;
    void build(ReferenceHost& host);
    static Route find(const std::unordered_map<std::string, Route>& map, std::string_view name);
    std::unordered_map<std::string, Route> reads_, writes_;
    std::vector<std::pair<std::string, std::optional<Variant>>> built_under_;
    std::vector<std::string> index_variables_;  // sorted
};

}  // namespace ddc::runtime
