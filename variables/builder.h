// The generic variable builders: one row of the catalogue in, the host calls that fill one Variable
// out.
#pragma once

#include "catalogue_base/tables.h"
#include "variables/variable_row.h"

namespace ddc::variables {

// Attribute builder (ComputeVarAttrs / ComputeVarType): validity, texts, class, handling, type,
// constant unit and action lists.
void build_attributes(const VariableRow& row, const module::CallContext& host, host::Variable& var);

// Validity builder (ComputeVarValidity): the validity step alone.
void build_validity(const VariableRow& row, const module::CallContext& host, host::Variable& var);

}  // namespace ddc::variables
