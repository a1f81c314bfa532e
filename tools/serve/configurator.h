// The configurator's view of one device session: menus, values, edits, element calibration,
// identity and status, the tank picture, and transfers, each answered as JSON in a chosen language.
// Every call takes the session's lock: HTTP handlers, event streams and the live poller share it.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/data_set.h"
#include "tools/cli.h"
#include "tools/device.h"
#include "tools/host_session.h"
#include "tools/present.h"
#include "tools/serve/event_hub.h"

namespace ddc::tool::serve {

// JSON text for the wire; bytes that are not UTF-8 (echoed names, device strings) are replaced.
inline std::string json_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A request the device or the host refused; the text names the rule (HTTP 422).
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A request that does not make sense (HTTP 400).
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The session is busy with a transfer (HTTP 409).
class Busy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Configurator {
public:
    Configurator(const GlobalOptions& g, EventHub& events);
    ~Configurator();

    std::string device_name() const { return device_name_; }

    // The tree of menus under `root` (menus only, for navigation).
    Json tree(const std::string& root, const std::string& lang);
    // One menu's own entries; online its variables (and their unit variables) are read first.
    Json menu(const std::string& name, bool offline, const std::string& lang);
    // Values as the host holds them now (no exchange), for pages told by an event that they changed.
    Json values(const std::vector<std::string>& names, const std::string& lang);
    // Reads from the device.
    Json read(const std::vector<std::string>& names, const std::string& lang);
    // A user edit typed as text; Refused with the host's or device's text.
    Json write(const std::string& name, const std::string& text, const std::string& lang);
    // Enters the protect code (never echoed, never kept outside the host's masked variable).
    Json unlock(const std::string& code);
    // One temperature element (1..16, or 20 for the reference resistor) and its values; they are
    // valid while the element is the one selected for calibration.
    Json element(int number, const std::string& lang);
    // Selects the element for calibration (a user edit: Refused with the host's text), then shows it.
    Json select_element(int number, const std::string& lang);
    Json identity(const std::string& lang);
    // The tank picture's data from the host's values; `read_first` reads them from the device.
    Json tank(const std::string& lang, bool read_first);

    // Transfers run on a thread of their own and report through events ("progress", "transfer").
    void start_upload();
    // Checks as `ddtool download` does; `verify` reads back every value written.
    void start_download(runtime::DataSet data, bool verify);
    void start_compare(runtime::DataSet data);
    bool busy() const { return busy_; }
    // The last upload's data set as a file; `incomplete`: the one of an upload that missed entries,
    // marked incomplete with what is missing (empty when the last upload was complete).
    std::string last_data_set(bool incomplete = false);

    // One round of the live poller: reads what pages show and the tank, publishes what changed.
    void poll();

private:
    Json entry_json(Presenter& p, const std::string& name, bool read_only);
    Json present(Presenter& p, const std::string& name);
    void read_with_unit(Presenter& p, const std::string& name);
    void require_variable(const std::string& name);
    std::vector<std::string> tank_variables();
    void publish_changes(const std::vector<std::string>& names);
    void run_job(const char* op, std::function<Json()> job);
    Json compare_with(const runtime::DataSet& file);

    EventHub& events_;
    std::string device_name_;
    std::mutex m_;
    std::shared_ptr<runtime::ReferenceHost> host_;
    std::unique_ptr<Device> device_;
    std::deque<std::pair<std::string, std::vector<std::string>>> watched_;  // menu -> its variables
    std::map<std::string, std::string> last_seen_;  // name -> value as last published
    std::string data_set_, incomplete_set_;
    std::atomic<bool> busy_{false};
    std::thread job_;
};

}  // namespace ddc::tool::serve
