/*
 * Lists the module's unit table and converts values between its units. load_table runs the
 * module's unit-table method in a MethodRuntime and copies out the entries with localized labels.
 * kQuantities groups table indexes into quantities, and only units of the same quantity convert
 * into each other. run_convert parses the value, finds both units by label, refuses temperatures
 * below absolute zero, and prints the result to six significant digits as text or JSON.
 */
#include "tools/cmd_units.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "runtime/method_context.h"
#include "tools/cli_docs.h"
#include "tools/host_session.h"
#include "tools/present.h"
#include "tools/texts.h"

namespace ddc::tool {

namespace {

// Running this module method fills the unit table; a module without it cannot be used by either
// subcommand.
constexpr const char* kUnitTableMethod = "__DDC__init_unit_table";

// The blocks of the unit table that share a base unit (the row with factor 1 and offset 0).
struct Quantity {
    const char* name;
    int first;
    int last;
};
// Inclusive index ranges.
constexpr Quantity kQuantities[] = {
    {.name = "temperature", .first = 0, .last = 3},   {.name = "pressure", .first = 4, .last = 23},
    {.name = "area", .first = 24, .last = 29},        {.name = "volume flow", .first = 30, .last = 64},
    {.name = "mass flow", .first = 65, .last = 81},   {.name = "mass", .first = 82, .last = 87},
    {.name = "density", .first = 88, .last = 92},     {.name = "length", .first = 93, .last = 99},
};

std::vector<UnitRow> load_table(const GlobalOptions& g) {
    auto host = open_host(g);
    if (!host->is_registered(kUnitTableMethod, host::ItemKind::Method))
        throw ToolError(std::string("the module has no method ") + kUnitTableMethod + " to fill the unit table");
    runtime::MethodRuntime rt(*host);
    // The abort flag handed to the method run, false.
    host::Bool16 in_abort = host::kFalse;
    rt.run(kUnitTableMethod, in_abort);
    std::vector<UnitRow> rows;
    for (const runtime::UnitTableEntry& e : rt.unit_table())
        rows.push_back({.index = e.index, .factor = e.factor, .offset = e.offset, .label = localized(e.label, g.lang)});
    return rows;
}

// An exact label match is tried first, then a match of the typable_unit forms of both. With
// neither, the error suggests close labels.
const UnitRow& find_unit(const std::vector<UnitRow>& rows, const std::string& wanted) {
    for (const UnitRow& r : rows)
        if (r.label == wanted) return r;
    for (const UnitRow& r : rows)
        if (typable_unit(r.label) == typable_unit(wanted)) return r;
    std::vector<std::string> labels;
    for (const UnitRow& r : rows) labels.push_back(r.label);
    throw UsageError("units: no unit '" + excerpt(wanted) + "' in the table" + did_you_mean(wanted, labels));
}

std::string number(double v) {
    char buf[64];
    // %.6G gives six significant digits, switches to exponent form for very large or very small
    // magnitudes and drops trailing zeros.
    std::snprintf(buf, sizeof buf, "%.6G", v);
    return buf;
}

}  // namespace

std::string quantity_of(int index) {
    for (const Quantity& q : kQuantities)
        if (index >= q.first && index <= q.last) return q.name;
    // Empty for an index outside every range.
    return "";
}

double convert_unit(double v, const UnitRow& from, const UnitRow& to) {
    // v / factor - offset takes v into its block's base unit, and the next line goes back out. For
    // a row of factor 1.8 and offset 17.7778 converting into a base row (factor 1, offset 0), 212
    // gives 212/1.8 - 17.7778 ≈ 100.
    const double base = v / from.factor - from.offset;
    const double result = (base + to.offset) * to.factor;
    // The table's constants carry about six digits (17.7778 for 160/9): a result that is zero
    // within that precision is zero, so 32 °F gives 0 °C rather than -2.2E-05.
    const double noise = 1e-6 * (std::fabs(v / from.factor) + std::fabs(from.offset) + std::fabs(to.offset)) * to.factor;
    return std::fabs(result) < noise ? 0.0 : result;
}

namespace {

int run_table(const GlobalOptions& g) {
    std::vector<UnitRow> rows = load_table(g);
    if (g.json) {
        Json out = Json::array();
        for (const UnitRow& r : rows)
            out.push_back({{"index", r.index}, {"label", r.label}, {"factor", r.factor}, {"offset", r.offset},
                           {"quantity", quantity_of(r.index)}});
        std::cout << out.dump(2) << '\n';
        return 0;
    }
    for (const UnitRow& r : rows) {
        char index[8];
        std::snprintf(index, sizeof index, "%3d", r.index);
        std::cout << index << "  " << pad_to(r.label, 12) << pad_to(number(r.factor), 14) << pad_to(number(r.offset), 10)
                  << quantity_of(r.index) << '\n';
    }
    return 0;
}

struct Conversion {
    std::string value, from, to;
};

int run_convert(const GlobalOptions& g, const Conversion& c) {
    double v = 0;
    const std::string& text = c.value;
    // from_chars must consume the whole text and give a finite number, so "12abc", "" and "inf"
    // are refused.
    if (auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        ec != std::errc{} || p != text.data() + text.size() || !std::isfinite(v))
        throw UsageError("units convert: '" + excerpt(text) + "' is not a number" +
                         (ec == std::errc::result_out_of_range ? " a double can hold" : ""));
    std::vector<UnitRow> rows = load_table(g);
    const UnitRow& from = find_unit(rows, c.from);
    const UnitRow& to = find_unit(rows, c.to);
    // Comparing quantity names stops, for example, a pressure from converting into a length.
    if (quantity_of(from.index) != quantity_of(to.index))
        throw UsageError("units convert: " + from.label + " (" + quantity_of(from.index) + ") does not convert to " + to.label +
                         " (" + quantity_of(to.index) + ")");
    // A temperature below absolute zero is no temperature. Every scale's zero lies at or above
    // absolute zero and the absolute scales (K, °R) start there, so in the base unit absolute zero
    // is the lowest of the scales' zeros (-offset).
    if (quantity_of(from.index) == "temperature") {
        double lowest = 0;
        bool known = false;
        for (const UnitRow& r : rows)
            if (quantity_of(r.index) == "temperature" && (!known || -r.offset < lowest)) {
                lowest = -r.offset;
                known = true;
            }
        const double base = v / from.factor - from.offset;
        // A relative tolerance of 1e-9 lets a value exactly at absolute zero pass despite
        // rounding.
        if (known && base < lowest - 1e-9 * std::fabs(lowest))
            throw UsageError("units convert: " + number(v) + " " + from.label + " is below absolute zero");
    }
    double result = convert_unit(v, from, to);
    // A result beyond the range of a double is reported instead of printed as inf.
    if (!std::isfinite(result))
        throw UsageError("units convert: " + number(v) + " " + from.label + " in " + to.label +
                         " is beyond what a double can hold");
    if (g.json) std::cout << Json{{"value", result}, {"unit", to.label}}.dump() << '\n';
    else std::cout << number(result) << ' ' << to.label << '\n';
    return 0;
}

}  // namespace

Runner define_units(CLI::App& app, const GlobalOptions& g) {
    CLI::App* convert = app.add_subcommand("convert", "convert VALUE from one unit of the table to another of its quantity");
    auto c = std::make_shared<Conversion>();
    require_operand(convert->add_option("VALUE", c->value, "the value"),
                    "units convert: expected VALUE FROM TO, e.g. 'units convert 100 °C °F'");
    require_operand(convert->add_option("FROM", c->from, "its unit"), "units convert: expected VALUE FROM TO, e.g. 'units convert 100 °C °F'");
    require_operand(convert->add_option("TO", c->to, "the unit wanted"), "units convert: expected VALUE FROM TO, e.g. 'units convert 100 °C °F'");
    // Without the convert subcommand, units prints the whole table.
    return [&g, c, convert] { return convert->parsed() ? run_convert(g, *c) : run_table(g); };
}

}  // namespace ddc::tool
