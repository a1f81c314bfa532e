// libFuzzer target: a typed NAME=VALUE as `write` and `--set` take it: split, the name resolved,
// the value parsed for its variable's type and checked against the wire type. Whatever is typed,
// the answer is a value or one of the tool's or the session's errors, never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/module_api.h"
#include "runtime/reference_host.h"
#include "runtime/session_types.h"
#include "runtime/wire_values.h"
#include "tools/assignments.h"
#include "tools/cli.h"
#include "tools/present.h"
#include "fuzz/fuzz_targets.h"

extern "C" std::int32_t DllGetClassObject(const ddc::host::Guid*, const ddc::host::Guid*, ddc::host::HostFactory*,
                                          void**);

namespace {

ddc::runtime::ReferenceHost& linked_host() {
    static std::unique_ptr<ddc::runtime::ReferenceHost> h = [] {
        auto made = std::make_unique<ddc::runtime::ReferenceHost>(&DllGetClassObject, ddc::runtime::DeviceProfile{});
        made->init();
        return made;
    }();
    return *h;
}

}  // namespace

namespace ddc::fuzz {

int value_parse_fuzz(const std::uint8_t* data, std::size_t size) {
    const std::string typed(reinterpret_cast<const char*>(data), size);
    static ddc::tool::Presenter presenter(linked_host(), "en");
    try {
        const ddc::tool::Assignment a = ddc::tool::split_assignment(typed, "write");
        const std::string name = ddc::tool::resolve_variable(presenter, a.name);
        const ddc::host::Variant parsed = presenter.parse(name, a.text);
        const auto type = ddc::runtime::value_type_of(*linked_host().variable(name)->Type());
        const ddc::host::Variant v = ddc::runtime::coerce_value(type, parsed, name, linked_host().is_secret(name));
        // A value the check let through is one the wire can carry.
        (void)ddc::runtime::to_wire(type, v);
    } catch (const ddc::tool::UsageError&) {
    } catch (const ddc::tool::ToolError&) {
    } catch (const ddc::runtime::SessionError&) {
    }
    return 0;
}

}  // namespace ddc::fuzz
