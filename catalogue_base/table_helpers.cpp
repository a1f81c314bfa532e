/*
 * Builds host item references from names and resolves variables through the host kernel; both
 * lookup_variable and current_value go through item_ref, and a name the kernel cannot resolve
 * throws.
 */
#include "catalogue_base/table_helpers.h"

#include <string>

#include "host/services.h"
#include "host/text.h"

namespace ddc::module {

Ref<ItemRef> item_ref(HostFactory& factory, std::string_view name, ItemKind kind) {
    Ref<ItemRef> ref = factory.NewItemRef();
    ref->Init(u16(name), static_cast<std::int32_t>(kind));
    return ref;
}

Ref<Variable> lookup_variable(const CallContext& host, std::string_view name) {
    Ref<ItemRef> ref = item_ref(*host.factory, name, ItemKind::Variable);
    Ref<Variable> var = host.kernel->GetVariable(ref.get());
    // A null variable becomes a HostError naming it, so current_value never dereferences null.
    if (!var) throw HostError(kErrPointer, "DDC11_B8_0501", "variable " + std::string(name) + " is not available");
    return var;
}

Variant current_value(const CallContext& host, std::string_view name) { return lookup_variable(host, name)->Value(); }

}  // namespace ddc::module
