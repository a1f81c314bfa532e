// The generic variable builders: one row of the catalogue in, the host calls that fill one Variable
// out.
#pragma once

#include "module/tables.h"
#include "variables/var_spec.h"

namespace ddc::variables {

// Attribute builder (ComputeVarAttrs / ComputeVarType): validity, texts, class, handling, type,
// constant unit and action lists.
void build_attributes(const module::Host& host, host::Variable& var, const VarSpec& row);

// Validity builder (ComputeVarValidity): the validity step alone.
void build_validity(const module::Host& host, host::Variable& var, const VarSpec& row);

}  // namespace ddc::variables
