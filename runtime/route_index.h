// Which command and transaction carry each variable, built once per session. Plain transactions
// are read straight from the commands; for the indexed parameter commands every candidate index is
// tried once (all index variables set to it, the command computed) to see which element it selects.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/device_session.h"
#include "runtime/reference_host.h"

namespace ddc::runtime {

class RouteIndex {
public:
    explicit RouteIndex(ReferenceHost& host);
    Route read(std::string_view variable) const { return find(reads_, variable); }
    Route write(std::string_view variable) const { return find(writes_, variable); }
    std::size_t size() const { return reads_.size() + writes_.size(); }

private:
    static Route find(const std::unordered_map<std::string, Route>& map, std::string_view name);
    std::unordered_map<std::string, Route> reads_, writes_;
};

}  // namespace ddc::runtime
