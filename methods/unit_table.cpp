// The host's engineering-unit table: value in the row's unit = (value in the base unit + offset)
// x factor. Base units: degC (0-3), Pa (4-23), m2 (24-29), m3/s (30-64), kg/s (65-81), kg (82-87),
// kg/m3 (88-92), m (93-99). Rows are in call order; index 64 (the flow base unit) follows 33.
#include <array>
#include <cstdint>
#include <string_view>

#include "host/text.h"
#include "methods/bodies.h"
#include "methods/body_frame.h"

namespace ddc::methods::bodies {

namespace {

// One entry of the host's unit table: index is the host's unit number, which is not the row's
// position (the row at position 34 carries index 64), and factor and offset convert a value from
// the group's base unit by the file's formula.
struct UnitRow {
    std::int32_t index;
    std::string_view unit;  // English unit text, UTF-8
    // Applied after the offset is added; e.g. for bar (index 4), 250000 Pa becomes (250000 + 0) x
    // 0.00001 = 2.5 bar.
    double factor;
    // Added to the base-unit value before multiplying, and non-zero only in the temperature rows;
    // e.g. 20 °C becomes (20 + 17.7778) x 1.8 = 68.00004 in °F and (20 + 273.15) x 1 = 293.15 in
    // K.
    double offset;
};

// Rows reach the host in exactly this order; each group's base unit has factor 1 and offset 0, so
// its row maps a value to itself, e.g. kg/s at index 66 and m³/s at index 64.
constexpr UnitRow kUnitRows[] = {
    {.index = 0, .unit = "°C", .factor = 1, .offset = 0},
    {.index = 1, .unit = "°F", .factor = 1.8, .offset = 17.7778},
    {.index = 2, .unit = "K", .factor = 1, .offset = 273.15},
    {.index = 3, .unit = "R", .factor = 1.8, .offset = 273.15},
    {.index = 4, .unit = "bar", .factor = 0.00001, .offset = 0},
    {.index = 5, .unit = "mbar", .factor = 0.01, .offset = 0},
    {.index = 6, .unit = "mmH2O", .factor = 0.101973, .offset = 0},
    {.index = 7, .unit = "mH2O", .factor = 0.000101973, .offset = 0},
    {.index = 8, .unit = "ftH2O", .factor = 0.00033456, .offset = 0},
    {.index = 9, .unit = "inH2O", .factor = 0.00401477, .offset = 0},
    {.index = 10, .unit = "Pa", .factor = 1, .offset = 0},
    {.index = 11, .unit = "hPa", .factor = 0.01, .offset = 0},
    {.index = 12, .unit = "kPa", .factor = 0.001, .offset = 0},
    {.index = 13, .unit = "MPa", .factor = 0.000001, .offset = 0},
    {.index = 14, .unit = "psi", .factor = 0.000145033, .offset = 0},
    {.index = 15, .unit = "mmHg", .factor = 0.0075006, .offset = 0},
    {.index = 16, .unit = "inHg", .factor = 0.0002953, .offset = 0},
    {.index = 17, .unit = "Torr", .factor = 0.0075006, .offset = 0},
    {.index = 18, .unit = "g/cm²", .factor = 0.0101973, .offset = 0},
    {.index = 19, .unit = "kg/cm²", .factor = 0.0000101973, .offset = 0},
    {.index = 20, .unit = "lb/ft²", .factor = 0.0208854, .offset = 0},
    {.index = 21, .unit = "atm", .factor = 0.00000986927, .offset = 0},
    {.index = 22, .unit = "gf/cm²", .factor = 0.0101972, .offset = 0},
    {.index = 23, .unit = "kgf/cm²", .factor = 0.0000101972, .offset = 0},
    {.index = 24, .unit = "mm²", .factor = 1000000, .offset = 0},
    {.index = 25, .unit = "cm²", .factor = 10000, .offset = 0},
    {.index = 26, .unit = "dm²", .factor = 100, .offset = 0},
    {.index = 27, .unit = "m²", .factor = 1, .offset = 0},
    {.index = 28, .unit = "ft²", .factor = 10.7639, .offset = 0},
    {.index = 29, .unit = "in²", .factor = 1550, .offset = 0},
    {.index = 30, .unit = "dm³/s", .factor = 1000, .offset = 0},
    {.index = 31, .unit = "dm³/min", .factor = 60000, .offset = 0},
    {.index = 32, .unit = "dm³/h", .factor = 3600000, .offset = 0},
    {.index = 33, .unit = "m³/min", .factor = 60, .offset = 0},
    {.index = 64, .unit = "m³/s", .factor = 1, .offset = 0},
    {.index = 34, .unit = "m³/h", .factor = 3600, .offset = 0},
    {.index = 35, .unit = "m³/day", .factor = 86400, .offset = 0},
    {.index = 36, .unit = "l/s", .factor = 1000, .offset = 0},
    {.index = 37, .unit = "l/min", .factor = 60000, .offset = 0},
    {.index = 38, .unit = "l/h", .factor = 3600000, .offset = 0},
    {.index = 39, .unit = "hl/s", .factor = 10, .offset = 0},
    {.index = 40, .unit = "hl/min", .factor = 600, .offset = 0},
    {.index = 41, .unit = "hl/h", .factor = 36000, .offset = 0},
    {.index = 42, .unit = "hl/day", .factor = 864000, .offset = 0},
    {.index = 43, .unit = "ft³/s", .factor = 35.3147, .offset = 0},
    {.index = 44, .unit = "ft³/min", .factor = 2118.88, .offset = 0},
    {.index = 45, .unit = "ft³/h", .factor = 127133, .offset = 0},
    {.index = 46, .unit = "ft³/day", .factor = 3051190, .offset = 0},
    {.index = 47, .unit = "ACFS", .factor = 35.3147, .offset = 0},
    {.index = 48, .unit = "ACFM", .factor = 2118.88, .offset = 0},
    {.index = 49, .unit = "ACFH", .factor = 127133, .offset = 0},
    {.index = 50, .unit = "ACFD", .factor = 3051190, .offset = 0},
    {.index = 51, .unit = "ozf/s", .factor = 33814, .offset = 0},
    {.index = 52, .unit = "ozf/min", .factor = 2028840, .offset = 0},
    {.index = 53, .unit = "USgal/s", .factor = 264.172, .offset = 0},
    {.index = 54, .unit = "USgal/min", .factor = 15850.3, .offset = 0},
    {.index = 55, .unit = "USgal/h", .factor = 951019, .offset = 0},
    {.index = 56, .unit = "USgal/day", .factor = 22824500, .offset = 0},
    {.index = 57, .unit = "ImpGl/s", .factor = 219.969, .offset = 0},
    {.index = 58, .unit = "ImpGl/min", .factor = 13198.2, .offset = 0},
    {.index = 59, .unit = "ImpGl/h", .factor = 791889, .offset = 0},
    {.index = 60, .unit = "bbl/s", .factor = 6.28981, .offset = 0},
    {.index = 61, .unit = "bbl/min", .factor = 377.389, .offset = 0},
    {.index = 62, .unit = "bbl/h", .factor = 22643.3, .offset = 0},
    {.index = 63, .unit = "bbl/d", .factor = 543440, .offset = 0},
    {.index = 65, .unit = "g/s", .factor = 1000, .offset = 0},
    {.index = 66, .unit = "kg/s", .factor = 1, .offset = 0},
    {.index = 67, .unit = "kg/min", .factor = 60, .offset = 0},
    {.index = 68, .unit = "kg/h", .factor = 3600, .offset = 0},
    {.index = 69, .unit = "t/s", .factor = 0.001, .offset = 0},
    {.index = 70, .unit = "t/min", .factor = 0.06, .offset = 0},
    {.index = 71, .unit = "t/h", .factor = 3.6, .offset = 0},
    {.index = 72, .unit = "t/d", .factor = 86.4, .offset = 0},
    {.index = 73, .unit = "oz/s", .factor = 35.274, .offset = 0},
    {.index = 74, .unit = "oz/min", .factor = 2116.44, .offset = 0},
    {.index = 75, .unit = "lb/s", .factor = 2.20462, .offset = 0},
    {.index = 76, .unit = "lb/min", .factor = 132.277, .offset = 0},
    {.index = 77, .unit = "lb/h", .factor = 7936.64, .offset = 0},
    {.index = 78, .unit = "ton/s", .factor = 0.000984206, .offset = 0},
    {.index = 79, .unit = "ton/min", .factor = 0.0590524, .offset = 0},
    {.index = 80, .unit = "ton/h", .factor = 3.54314, .offset = 0},
    {.index = 81, .unit = "ton/d", .factor = 85.0354, .offset = 0},
    {.index = 82, .unit = "g", .factor = 1000, .offset = 0},
    {.index = 83, .unit = "kg", .factor = 1, .offset = 0},
    {.index = 84, .unit = "t", .factor = 0.001, .offset = 0},
    {.index = 85, .unit = "oz", .factor = 35.274, .offset = 0},
    {.index = 86, .unit = "lb", .factor = 2.20462, .offset = 0},
    {.index = 87, .unit = "ton", .factor = 0.000984206, .offset = 0},
    {.index = 88, .unit = "kg/m³", .factor = 1, .offset = 0},
    {.index = 89, .unit = "g/cm³", .factor = 0.001, .offset = 0},
    {.index = 90, .unit = "kg/dm³", .factor = 0.001, .offset = 0},
    {.index = 91, .unit = "US lb/in³", .factor = 0.0000361273, .offset = 0},
    {.index = 92, .unit = "US lb/ft³", .factor = 0.062428, .offset = 0},
    {.index = 93, .unit = "mm", .factor = 1000, .offset = 0},
    {.index = 94, .unit = "cm", .factor = 100, .offset = 0},
    {.index = 95, .unit = "dm", .factor = 10, .offset = 0},
    {.index = 96, .unit = "m", .factor = 1, .offset = 0},
    {.index = 97, .unit = "inch", .factor = 39.3701, .offset = 0},
    {.index = 98, .unit = "in", .factor = 39.3701, .offset = 0},
    {.index = 99, .unit = "ft", .factor = 3.28084, .offset = 0},
};

// Both the number of rows and the exclusive bound on indexes; adding or removing a unit means
// changing this count, and the checks below then require the indexes to be 0 through kUnitCount -
// 1 again.
constexpr std::size_t kUnitCount = 100;
// Fails the build when a row is added or dropped without changing kUnitCount.
static_assert(std::size(kUnitRows) == kUnitCount);

// Runs at compile time: with exactly kUnitCount rows, each index in range and none repeated, every
// index from 0 to 99 appears once, so the host gets no gaps and no duplicates.
constexpr bool every_index_once() {
    std::array<int, kUnitCount> seen{};
    for (const UnitRow& r : kUnitRows) {
        // An index outside 0-99 fails here, before it is used to subscript seen.
        if (r.index < 0 || r.index >= static_cast<std::int32_t>(kUnitCount)) return false;
        // The post-increment yields the earlier count, so a first sighting reads 0 and passes
        // while a repeat reads 1 and makes the check false.
        if (seen[static_cast<std::size_t>(r.index)]++ != 0) return false;
    }
    return true;
}
static_assert(every_index_once());
// Pins the flow base unit's place: moving index 64 away from position 34, right after index 33,
// breaks the build, which keeps the call order the header describes.
static_assert(kUnitRows[34].index == 64);

}  // namespace

// Sends no command and touches no variable: 100 rows into the context's unit table view. The
// module does not check what the host already holds; a second run adds the table again.
void init_unit_table(const CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    // The frame is built only to reach the context's unit table view; no command is sent and
    // nothing is assigned or committed.
    BodyFrame f(host, name, obj, in_abort);
    UnitTable& table = f.unit_table();
    for (const UnitRow& row : kUnitRows) {
        // Each field is copied into a named local, and those locals are what AddEntry receives.
        std::int32_t index = row.index;
        double factor = row.factor;
        double offset = row.offset;
        // Joins the "|en|" prefix with the unit converted by u16; e.g. row 4 gives "|en|bar".
        Str label = u"|en|" + u16(row.unit);
        // Left default-constructed, so every entry gets an empty second text.
        Str text;
        // Called once per row in array order, so the 100 entries arrive with index 64 between 33
        // and 34.
        table.AddEntry(index, factor, offset, label, text);
    }
}

}  // namespace ddc::methods::bodies
