/*
 * Checks the entries that __DDC__init_unit_table adds: spot rows copied by hand, unique indices,
 * the running pattern of indices, the label prefix and empty text, and where offsets are non-zero.
 * It also checks that a second run appends another 100 entries without sending commands or
 * assigning variables.
 */
#include <gtest/gtest.h>

#include <set>

#include "method_test_support.h"

namespace ddc::test {
namespace {

// A hand-typed extract of the unit table: call position (0-based), index, label, factor, offset.
struct Row {
    // Position and index match up to 33. Position 34 holds index 64, positions 35 to 64 hold index
    // minus one, and from 65 on they match again.
    std::size_t position;
    std::int32_t index;
    const char* label;
    double factor;
    double offset;
};
constexpr Row kExtract[] = {
    {0, 0, "|en|°C", 1, 0},
    {1, 1, "|en|°F", 1.8, 17.7778},
    {2, 2, "|en|K", 1, 273.15},
    {9, 9, "|en|inH2O", 0.00401477, 0},
    {14, 14, "|en|psi", 0.000145033, 0},
    {17, 17, "|en|Torr", 0.0075006, 0},
    {24, 24, "|en|mm²", 1000000, 0},
    {33, 33, "|en|m³/min", 60, 0},
    {34, 64, "|en|m³/s", 1, 0},
    {35, 34, "|en|m³/h", 3600, 0},
    {64, 63, "|en|bbl/d", 543440, 0},
    {65, 65, "|en|g/s", 1000, 0},
    {91, 91, "|en|US lb/in³", 0.0000361273, 0},
    {97, 97, "|en|inch", 39.3701, 0},
    {99, 99, "|en|ft", 3.28084, 0},
};

TEST_F(MethodTest, UnitTableRows) {
    run("__DDC__init_unit_table");
    const auto& table = rt.unit_table();
    ASSERT_EQ(table.size(), 100u);
    for (const Row& r : kExtract) {
        SCOPED_TRACE(r.label);
        const auto& e = table[r.position];
        EXPECT_EQ(e.index, r.index);
        EXPECT_EQ(e.label, r.label);
        EXPECT_EQ(e.factor, r.factor);
        EXPECT_EQ(e.offset, r.offset);
    }
    std::set<std::int32_t> indices;
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        indices.insert(table[i].index);
        EXPECT_EQ(table[i].text, "");
        EXPECT_EQ(table[i].label.rfind("|en|", 0), 0u);
        // Offsets are non-zero exactly for indices 1 to 3, the temperature units other than °C.
        EXPECT_EQ(table[i].offset != 0, table[i].index >= 1 && table[i].index <= 3);
        if (i != 34) {
            // For example, i = 35 gives 34, i = 64 gives 63, and i = 65 gives 65 - 1 + 1 = 65.
            EXPECT_EQ(table[i].index, static_cast<std::int32_t>(i < 34 ? i : i - 1 + (i > 64)));
        }
    }
    EXPECT_EQ(indices.size(), 100u);
    EXPECT_EQ(*indices.rbegin(), 99);
    // Adding the offset first and then scaling turns 0 into (0 + 17.7778) × 1.8 = 32.00004.
    EXPECT_NEAR((0 + table[1].offset) * table[1].factor, 32.00004, 1e-9);
}

TEST_F(MethodTest, UnitTableOnlyAddsEntriesAndAddsThemAgain) {
    device();
    run("__DDC__init_unit_table");
    run("__DDC__init_unit_table");
    // The table is never cleared between runs, so a second run doubles it to 200.
    EXPECT_EQ(rt.unit_table().size(), 200u);
    // 134 is 100 + 34, the position of index 64 in the second copy.
    EXPECT_EQ(rt.unit_table()[134].index, 64);
    EXPECT_TRUE(sender->commands().empty());
    EXPECT_TRUE(rt.assigned_values().empty());
    for (const auto& c : calls())
        EXPECT_TRUE(c.rfind("AddEntry(", 0) == 0 || c.rfind("GetMethodContext(", 0) == 0) << c;
}

}  // namespace
}  // namespace ddc::test
