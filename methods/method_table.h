// The method catalogue's table for the module front, and the body dispatch.
#pragma once

#include <span>

#include "catalogue_base/tables.h"

namespace ddc::module {

Table<MethodEntry> method_table();

// Runs the body of the method `name` (nothing for a name the table lacks); the front's
// ExecuteMethodBody, and method bodies running abort methods.
void execute_method_body(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort);

}  // namespace ddc::module
