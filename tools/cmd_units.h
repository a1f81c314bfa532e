// ddtool units: the module's unit table, and conversions between its units.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/cli.h"

namespace ddc::tool {

Runner define_units(CLI::App& app, const GlobalOptions& g);

// One row of the table, label already in the chosen language.
struct UnitRow {
    int index;
    double factor;
    double offset;
    std::string label;
};

// The table reads: value in a unit = (value in the base unit of its quantity + offset) * factor.
// So a value v in unit A is v / A.factor - A.offset in the base unit, and in unit B
// (base + B.offset) * B.factor. Only units of one quantity convert into each other.
double convert_unit(double v, const UnitRow& from, const UnitRow& to);
// The quantity of a table index (its base unit's rows form one block of indices); "" if none.
std::string quantity_of(int index);

}  // namespace ddc::tool
