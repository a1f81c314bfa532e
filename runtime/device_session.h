// The device session: reads and writes DD variables on a connected device the way a DD host does.
// It finds the command and transaction that carry a variable (for the indexed parameter commands, the
// index value that selects it), runs the variable's pre/post actions around the exchange, checks user
// edits against handling, validity, range and enumeration, and counts what went over the wire.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/items.h"
#include "host/variant.h"
#include "runtime/device_profile.h"
#include "runtime/session_types.h"

namespace ddc::hart {
class Transport;
}

namespace ddc::runtime {

class ReferenceHost;
class HartSender;
class HartCommandSender;
class MethodRuntime;
class RouteIndex;
struct DataSet;
struct UploadReport;
struct DownloadReport;
struct TransferPlan;
struct DeviceProfile;
struct DownloadPlan;
class UploadPlanCache;
class ModuleCache;

// A command a method would send, seen in a dry run: number, transaction and what it would carry.
struct ObservedCommand {
    int command = -1;
    int transaction = 0;
    std::vector<std::pair<std::string, host::Variant>> written;  // request variables, index excluded
    std::vector<std::string> reply;  // reply items by position; empty for constants
    std::size_t request_frame_bytes = 0;
    std::size_t reply_frame_bytes = 0;
};

class DeviceSession {
public:
    // The session installs its method runtime in the host: method bodies run through it send their
    // commands over `link`. The session works with the host's device profile (secrets, the
    // download's unlocking, reply layouts), so sessions over hosts of different modules coexist.
    DeviceSession(ReferenceHost& host, std::unique_ptr<hart::Transport> link);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Polls `poll_address` with command 0 and addresses the device by its unique address from then on
    // (with as many request preambles as it asks for); then runs "set__DDC__DTM_is_online".
    void connect(int poll_address = 0);
    // The polling address the device answers at: the one polled, or the one a write moved it to.
    int poll_address() const { return poll_address_; }
    // Reads command 0 again at the polling address and compares manufacturer, device type and device
    // id with the device connected; another device ends the connection (SessionError).
    void check_same_device();
    bool connected() const;

    // Reads one variable from the device (pre-read actions, exchange, post-read actions) and returns
    // the value the host then holds. A variable no command carries is answered from the host.
    host::Variant read(std::string_view name);
    // A user edit: refused (SessionError) when handling, validity, range or enumeration forbid it;
    // otherwise the value is stored, the post-edit actions run and, when a command carries the
    // variable, it is written to the device between its pre- and post-write actions.
    void write(std::string_view name, const host::Variant& value);
    // The element a value that depends on the device's selection belongs to (device_profile.h):
    // the device's selection as the device holds it (read now when not known), as its text; empty
    // for a value that depends on no selection.
    std::string selected_for(std::string_view name);
    // The check of `write` alone; an empty string when the edit is allowed, else the reason.
    std::string check_edit(std::string_view name, const host::Variant& value);
    // The value checks of `check_edit` alone (type, enumeration, range), judged on the values the
    // host holds now; nothing is read from the device.
    std::string check_value(std::string_view name, const host::Variant& value);

    // Transfer of the host's up/download list (transfer.h has the reports). Upload reads each entry
    // once, takes values that an earlier reply already brought, selects each element once per
    // family and puts the selectors back as read. Download refuses a data set of another device
    // type or revision, clears __DDC__abort_process before "__DDC__init_download" and stops with its
    // text, skips what the device was seen to hold already, and runs "__DDC__post_download" once
    // the device was unlocked, whatever happened after.
    UploadReport upload(const Progress& progress = {});
    // The upload as it would run now (transfer_plan.h), computed without sending anything.
    TransferPlan plan_upload();
    // The same plan as the session keeps it: planned again only when something it was made from
    // changed. `originals`: the selection the device is known to hold, when it was read.
    std::shared_ptr<const TransferPlan> upload_plan(const std::vector<std::pair<std::string, host::Variant>>* originals = nullptr);
    DownloadPlan plan_download(const DataSet& data, const DownloadOptions& options = {});
    // The selectors an upload ran with and the selection the device had (and was left with).
    const std::vector<std::pair<std::string, host::Variant>>& selection_context() const { return selection_; }
    // Every value is checked as a write checks it before anything is sent: a data set with values
    // the device cannot take is refused whole, every problem listed, unless `options.partial`.
    DownloadReport download(const DataSet& data, const Progress& progress = {}, const DownloadOptions& options = {});
    // The list's values as the host holds them now, with the device's and the module's identity;
    // entries the last upload did not read are marked missing (they hold no device value).
    DataSet snapshot();

    // Where the session reads and writes a variable; an invalid route when no command carries it.
    Route read_route(std::string_view name);
    Route write_route(std::string_view name);

    WireStats stats() const;
    void reset_stats();
    // One line per exchange (command, transaction, items with values); protect codes are masked.
    void set_trace(std::function<void(std::string_view line)> sink);

    // The building blocks of reads, writes and transfers.
    // One exchange of a route: sets the route's index variable, sends the transaction and takes the
    // outcomes; the exchange's outcome, for the caller to judge. Needs a connection.
    Exchange exchange(const Route& route);
    // Runs a method (a hook of the host, or a variable's action); the outcomes of the commands it
    // sent, in order, for the caller to judge. A method the module does not have runs as nothing.
    std::vector<Exchange> run_hook(const std::string& method);
    // Runs the variable's actions of one list; a command they send that fails ends the operation
    // with a SessionError naming the action and the variable.
    void run_actions(const std::string& variable, host::ActionList which);
    // Runs `methods`, the actions of one list of `variable` (known already: a plan holds them).
    void run_methods(const std::vector<std::string>& methods, const std::string& variable, host::ActionList which);
    // Runs a method without a device: the commands it would send are recorded, not sent. The values
    // it assigns stay in the host (the caller restores them when it needs to).
    std::vector<ObservedCommand> observe(const std::string& method);
    std::vector<ObservedCommand> observe_actions(const std::string& variable, host::ActionList which);
    // The values the identity read at connect brought, as the device gave them.
    const std::vector<std::pair<std::string, host::Variant>>& connect_values() const { return connect_values_; }
    // Throws SessionError unless connect() succeeded.
    void require_connected() const;

    ReferenceHost& host() { return host_; }
    const DeviceProfile& profile() const;
    HartSender& sender() { return *sender_; }
    // The method runtime the session installed (its trace shows what the bodies did).
    MethodRuntime& methods() { return *runtime_; }
    hart::Transport& link() { return *link_; }
    // The cache of the module's computations the session takes from (module_cache.h); null when
    // there is none to use.
    const ModuleCache* module_cache() const { return module_cache_.get(); }
    // Writes what the session has learnt of the module so far (routes, commands, computations,
    // upload plans) as the module's cache at `path`.
    void save_module_cache(const std::string& path);

private:
    RouteIndex& routes();
    void run_method(const std::string& method, const std::string& purpose);
    void exchange_or_throw(const std::string& name, const Route& route, bool write);
    // The device's selection as the device holds it (seen, or read now); null when unknown.
    const host::Variant* device_selection(const DeviceProfile::Selection& sel);
    std::string element_text(const std::string& selector, const host::Variant& code);
    // Why a write of a value that goes to the device's selected element is refused: the host chose
    // another element. Empty when it is not.
    std::string selection_conflict(const std::string& name);
    // Handling, validity and range are judged on what the device holds: the device-held values the
    // variable's rules read are put in the host as the session saw the device hold them, or read now.
    void take_rule_inputs_from_device(const std::string& name);
    // The values, besides `name`, that the write request of `route` carries, as the device holds
    // them (seen before, or read now); SessionError naming those that stay unknown.
    std::vector<std::pair<std::string, host::Variant>> carried_values(const std::string& name, const Route& route);

    ReferenceHost& host_;
    std::unique_ptr<hart::Transport> link_;
    std::unique_ptr<HartSender> sender_;
    std::shared_ptr<HartCommandSender> method_sender_;
    std::unique_ptr<MethodRuntime> runtime_;
    std::unique_ptr<RouteIndex> routes_;
    std::array<std::uint32_t, 3> polled_identity() const;  // manufacturer, device type, device id as the host holds them

    bool connected_ = false;
    int poll_address_ = 0;
    std::array<std::uint32_t, 3> identity_{};  // of the device connected
    std::vector<std::pair<std::string, host::Variant>> connect_values_;
    std::vector<std::pair<std::string, host::Variant>> selection_;
    std::vector<std::string> not_uploaded_;  // entries the last upload did not read
    std::unique_ptr<UploadPlanCache> plans_;
    std::shared_ptr<const ModuleCache> module_cache_;
};

}  // namespace ddc::runtime
