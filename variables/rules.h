// Conditional attributes: write-enable, validity and range rules. Every rule reads the values it
// needs afresh through the Kernel each time it runs; nothing is cached.
#pragma once

#include <optional>
#include <string_view>

#include "catalogue_base/table_helpers.h"
#include "variables/variable_row.h"

namespace ddc::variables {

using module::CallContext;
using namespace ddc::host;

// Current value of `name` as a number, whatever the Variant kind. A missing variable fails the
// operation (HostError), as module::current_value does.
double read_value(const CallContext& host, std::string_view name);

// Write permission under one of the write-enable rules (Standard, ElementTemperature, Position,
// Custody).
bool write_granted(const CallContext& host, Access rule);

// Result of a conditional validity rule (Element, ZeroAdjust, Interval) for element n.
bool conditional_validity(const CallContext& host, Validity rule, int element);

// Limits of a row: its constant, or the number its range rule chooses now. nullopt: no limit.
std::optional<Variant> lower_limit(const CallContext& host, const VariableRow& row);
std::optional<Variant> upper_limit(const CallContext& host, const VariableRow& row);

// A number as a Variant of the narrowest fitting kind: 16-bit or 32-bit integer, else double.
Variant narrowest(double value);

}  // namespace ddc::variables
