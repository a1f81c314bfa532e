// Write-enable, validity and range rules, evaluated from the values the host holds when the
// builders run; and the reset-before-set behaviour that lets builders run any number of times.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/text.h"
#include "support/linked_host.h"

namespace {

using namespace ddc::host;
using ddc::runtime::ReferenceHost;

// The fixture adds two helpers: set writes host values, and handling re-runs a variable's
// attributes and packs its two handling bits. Values set earlier in a test stay in force for its
// later steps.
class VariableRules : public ::testing::Test {
protected:
    std::unique_ptr<ReferenceHost> host = ddc::test::linked_host();

    struct Value {
        const char* name;
        Variant v;
    };
    void set(std::initializer_list<Value> values) {
        // Values are written in list order, so a later entry for the same name overwrites an
        // earlier one.
        for (const auto& [name, v] : values) host->set_value(name, v);
    }
    // Handling after a fresh attribute run: bit 1 read, bit 0 write.
    int handling(const char* name) {
        // Recomputes on each call, so values changed with set between two calls take effect in the
        // second.
        Ref<Variable> v = host->recompute_variable(name);
        // Read kTrue contributes 2 and write kTrue contributes 1. This gives R (2) or RW (3), 1
        // for write-only polling_address, and 0 when neither bit is kTrue.
        return (v->GetHandling(1) == kTrue ? 2 : 0) | (v->GetHandling(0) == kTrue ? 1 : 0);
    }
};

// Packed handling values as handling() returns them.
constexpr int R = 2, RW = 3;

// Values are given in several Variant kinds on purpose: the rules compare numbers.
struct RuleWriteCase {
    // Inputs of one row, written to the five host variables named in set below.
    double custody, protect, updownload, device_type, kind_of_interval;
    // Expected packed handling for each group of variables checked in the loop.
    int standard, element_temperature, position, custody_rule;
};

// Reading the table: custody 0 with protect 958, type 184 and interval 1 makes every group RW.
// Interval 0 drops only position to R, and type 185 drops only element temperature. The custody
// rule depends on custody alone: RW at 0 and R at 1. With custody 1, update mode 2 still grants
// the standard group write.
TEST_F(VariableRules, WriteEnableRules) {
    const RuleWriteCase cases[] = {
        // custody protect  updl  type  interval  std  elem-temp  position  custody
        {0, 0, 0, 184, 1, R, R, R, RW},
        {0, 862, 0, 184, 1, RW, RW, R, RW},
        {0, 958, 0, 184, 1, RW, RW, RW, RW},
        {0, 958, 0, 184, 0, RW, RW, R, RW},
        {0, 958, 0, 185, 1, RW, R, RW, RW},
        {0, 862, 2, 185, 1, RW, R, R, RW},
        {1, 958, 0, 184, 1, R, R, R, R},
        {1, 0, 2, 184, 1, RW, RW, R, R},
        {1, 958, 2, 185, 1, RW, R, R, R},
        {1, 862, 1, 184, 1, R, R, R, R},
    };
    for (const RuleWriteCase& c : cases) {
        // All inputs are traced because a failing row depends on their combination.
        SCOPED_TRACE(::testing::Message() << "custody " << c.custody << " protect " << c.protect << " updl "
                                          << c.updownload << " type " << c.device_type << " interval "
                                          << c.kind_of_interval);
        set({{"parCustodyMode", Variant::byte(static_cast<std::uint8_t>(c.custody))},
             {"parProtectCode", Variant::i4(static_cast<std::int32_t>(c.protect))},
             {"UpDownloadMode", Variant::r8(c.updownload)},
             {"device_type", Variant::i2(static_cast<std::int16_t>(c.device_type))},
             {"parKindOfInterval", Variant::i2(static_cast<std::int16_t>(c.kind_of_interval))}});
        // The standard rule group, expected to move together.
        for (const char* name : {"parGasOffset", "tag", "final_assembly_number", "parCalibrationSelect"})
            EXPECT_EQ(handling(name), c.standard) << name;
        // First and last of the element temperatures.
        for (const char* name : {"parTemperature1", "parTemperature16"})
            EXPECT_EQ(handling(name), c.element_temperature) << name;
        // Numbered, lettered and reference position variables share one rule.
        for (const char* name : {"parPosition7", "parPositionX", "parPositionRef100Ohm"})
            EXPECT_EQ(handling(name), c.position) << name;
        // The custody rule column, which follows custody alone.
        for (const char* name : {"parProtectCode", "parProtectCode_DEVICE"})
            EXPECT_EQ(handling(name), c.custody_rule) << name;
        // Fixed handling does not move.
        EXPECT_EQ(handling("parProtectCode_BACKUP"), RW);
        // Stays R in every row, including custody 0 with protect 958.
        EXPECT_EQ(handling("parCustodyMode"), R);
        // Stays 1, write without read, in every row.
        EXPECT_EQ(handling("polling_address"), 1);
    }
}

struct ValidityCase {
    // Written to parCalibrationSelect, UpDown and UpDownloadMode as byte, i2 and i4.
    double select, updown, updownload;
    // Names expected valid or invalid under those inputs; other variables are not checked.
    std::vector<const char*> valid, invalid;
};

// Select 2 with UpDown 0 and mode 0 makes only the element-3 variables valid among those listed.
// UpDown 1 adds others, select 19 selects the element-20 set and the Ref100Ohm variables, and mode
// 1 or 2 makes every listed name valid.
TEST_F(VariableRules, ElementAndZeroAdjustValidity) {
    const ValidityCase cases[] = {
        {2, 0, 0, {"parZeroAdjust_3", "parResistance_3", "ResistanceAdjust_3", "ElementVolume_3"},
         {"parZeroAdjust_1", "parResistance_4", "ResistanceAdjust_16", "ElementVolume_2", "parResistance_20",
          "parTemperatureRef100Ohm"}},
        {2, 1, 0, {"parResistance_1", "ResistanceAdjust_16", "ElementVolume_9", "parZeroAdjust_3", "parPositionRef100Ohm"},
         {"parZeroAdjust_1", "parZeroAdjust_20"}},
        {5, 0, 1, {"parZeroAdjust_1", "parZeroAdjust_20", "parResistance_2", "ElementVolume_16"}, {}},
        {19, 0, 0, {"parZeroAdjust_20", "parResistance_20", "ResistanceAdjust_20", "parTemperatureRef100Ohm",
                    "parPositionRef100Ohm"},
         {"parZeroAdjust_16", "ElementVolume_16", "parResistance_1"}},
        {0, 0, 2, {"parZeroAdjust_7", "parResistance_20"}, {}},
    };
    for (const ValidityCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "select " << c.select << " UpDown " << c.updown << " mode "
                                          << c.updownload);
        set({{"parCalibrationSelect", Variant::byte(static_cast<std::uint8_t>(c.select))},
             {"UpDown", Variant::i2(static_cast<std::int16_t>(c.updown))},
             {"UpDownloadMode", Variant::i4(static_cast<std::int32_t>(c.updownload))}});
        for (const char* name : c.valid) {
            // Two routes must agree: the host's validity query and Valid() after a fresh attribute
            // run.
            EXPECT_TRUE(host->variable_validity(name)) << name;
            EXPECT_EQ(host->recompute_variable(name)->Valid(), kTrue) << name;
        }
        for (const char* name : c.invalid) {
            // The invalid side uses the same pair of checks, expecting false and kFalse.
            EXPECT_FALSE(host->variable_validity(name)) << name;
            EXPECT_EQ(host->recompute_variable(name)->Valid(), kFalse) << name;
        }
    }
}

// parElementInterval is valid only for interval 0. parDisplayHidden and Invalid_Selection always
// come out kFalse. Variables without a rule must report HasValid false.
TEST_F(VariableRules, IntervalAndFixedValidity) {
    for (auto [interval, valid] : {std::pair{0, true}, {1, false}}) {
        SCOPED_TRACE(interval);
        set({{"parKindOfInterval", Variant::i2(static_cast<std::int16_t>(interval))}});
        // Only the host query is checked here, with no recompute.
        EXPECT_EQ(host->variable_validity("parElementInterval"), valid);
    }
    for (const char* name : {"parDisplayHidden", "Invalid_Selection"}) {
        SCOPED_TRACE(name);
        // Valid is set to kFalse outright, not left unset.
        EXPECT_EQ(host->recompute_variable(name)->Valid(), kFalse);
        EXPECT_FALSE(host->variable_validity(name));
    }
    // Variables without a validity rule never set it.
    for (const char* name : {"tag", "units_code", "varIdx3", "UpDownloadMode", "__DDC__abort_process"}) {
        SCOPED_TRACE(name);
        // host->variable is enough here, since the check is that no validity value exists at all.
        EXPECT_FALSE(host->variable(name)->HasValid());
    }
}

struct RangeCase {
    // Variable whose range is recomputed.
    const char* name;
    // Host variable the range depends on; it is written as i2 whatever its own type.
    const char* unit_var;
    int unit;
    Variant min, max;
};

// The range follows the unit value. For parProbeLength, 45 gives 0.001 to 9.999 and 49 gives i2(1)
// to i2(9999). Values outside the listed ones fall back: parGasOffset at 12 matches 49,
// OffsetWater at 0 gives -200 to 200, and parShortErrorValue at 34 collapses to 1 to 1. Unit 35 is
// unit 32 shifted by 273.15, so -49.5 becomes 223.65.
TEST_F(VariableRules, RangesFollowTheUnitVariables) {
    const RangeCase cases[] = {
        {"parPosition3", "parDistanceUnit", 44, Variant::i2(0), Variant::r8(328.081)},
        {"parHystereseWidth", "parDistanceUnit", 45, Variant::i2(0), Variant::r8(99.999)},
        {"parElementInterval", "parDistanceUnit", 47, Variant::i2(0), Variant::r8(3936.97)},
        {"parBottomPoint", "parDistanceUnit", 49, Variant::i2(0), Variant::i4(99999)},
        {"parGasOffset", "parDistanceUnit", 12, Variant::i2(0), Variant::i4(99999)},
        {"parProbeLength", "parDistanceUnit", 44, Variant::r8(0.0033), Variant::r8(32.805)},
        {"parProbeLength", "parDistanceUnit", 45, Variant::r8(0.001), Variant::r8(9.999)},
        {"parProbeLength", "parDistanceUnit", 47, Variant::r8(0.039), Variant::r8(393.661)},
        {"parProbeLength", "parDistanceUnit", 49, Variant::i2(1), Variant::i2(9999)},
        {"OffsetWater", "parDistanceUnit", 44, Variant::r8(-0.656), Variant::r8(0.656)},
        {"OffsetWater", "parDistanceUnit", 45, Variant::r8(-0.2), Variant::r8(0.2)},
        {"OffsetWater", "parDistanceUnit", 47, Variant::r8(-7.874), Variant::r8(7.874)},
        {"OffsetWater", "parDistanceUnit", 0, Variant::i2(-200), Variant::i2(200)},
        {"parShortErrorValue", "parTemperatureUnit", 32, Variant::r8(-49.5), Variant::r8(359.5)},
        {"parOpenErrorValue", "parTemperatureUnit", 33, Variant::r8(-57.1), Variant::r8(679.1)},
        {"parOpenErrorValue", "parTemperatureUnit", 35, Variant::r8(-49.5 + 273.15), Variant::r8(359.5 + 273.15)},
        {"parShortErrorValue", "parTemperatureUnit", 34, Variant::i2(1), Variant::i2(1)},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " unit " << c.unit);
        set({{c.unit_var, Variant::i2(static_cast<std::int16_t>(c.unit))}});
        // Recomputed after each set so the range reflects the current unit.
        Ref<VarType> t = host->recompute_variable(c.name)->Type();
        EXPECT_EQ(t->MinValue(0), c.min);
        EXPECT_EQ(t->MaxValue(0), c.max);
    }
}

// Each limit is bounded by the other's current value, 0.1 away: the lower limit's maximum is 100 -
// 0.1 and the upper limit's minimum is 20 + 0.1. The upper value is set through
// parPVUpperSensorLimit_DIAGNOSTIC. The outer bounds follow the unit: 32 gives -210 and 359.5, 35
// shifts both by 273.15, and 34 collapses them to 1.
TEST_F(VariableRules, SensorLimitsBoundEachOther) {
    set({{"parPVUpperSensorLimit_DIAGNOSTIC", Variant::r4(100)}, {"parPVLowerSensorLimit", Variant::r4(20)}});
    const std::tuple<int, Variant, Variant> cases[] = {
        // unit, lower limit's MinValue, upper limit's MaxValue
        {32, Variant::i2(-210), Variant::r8(359.5)},
        {33, Variant::i2(-346), Variant::r8(679.1)},
        {35, Variant::r8(-210 + 273.15), Variant::r8(359.5 + 273.15)},
        {34, Variant::i2(1), Variant::i2(1)},
    };
    for (const auto& [unit, lower_min, upper_max] : cases) {
        SCOPED_TRACE(unit);
        set({{"parTemperatureUnit", Variant::byte(static_cast<std::uint8_t>(unit))}});
        // Both limits are recomputed after every unit change, lower first.
        Ref<VarType> lower = host->recompute_variable("parPVLowerSensorLimit")->Type();
        Ref<VarType> upper = host->recompute_variable("parPVUpperSensorLimit")->Type();
        EXPECT_EQ(lower->MinValue(0), lower_min);
        EXPECT_EQ(lower->MaxValue(0), Variant::r8(100.0 - 0.1));
        EXPECT_EQ(upper->MinValue(0), Variant::r8(20.0 + 0.1));
        EXPECT_EQ(upper->MaxValue(0), upper_max);
    }
}

// ---------------------------------------------------------------- repeated runs and step order

TEST_F(VariableRules, RepeatedRunsReflectOnlyTheCurrentValues) {
    set({{"parCustodyMode", Variant::i2(0)}, {"parProtectCode", Variant::i2(958)}, {"parKindOfInterval", Variant::i2(1)},
         {"device_type", Variant::i2(184)}});
    // Four variables, one from each write rule group, checked through three value changes.
    const char* governed[] = {"parGasOffset", "parTemperature5", "parPosition5", "parProtectCode"};
    // The first run with custody 0 and protect 958 grants write to all four.
    for (const char* name : governed) EXPECT_EQ(handling(name), RW) << name;
    for (const char* name : governed) EXPECT_EQ(handling(name), RW) << name;  // second run, same flags

    set({{"parCustodyMode", Variant::i2(1)}});
    // Custody 1 takes write away from all four, so a grant from an earlier run is not kept.
    for (const char* name : governed) EXPECT_EQ(handling(name), R) << name;

    set({{"UpDownloadMode", Variant::i2(2)}});
    // Update mode 2 brings write back to the standard and element-temperature variables under
    // custody 1 (type 184). Position and the custody rule stay read-only, as in the
    // WriteEnableRules row with custody 1, protect 0, mode 2 and type 184.
    EXPECT_EQ(handling("parGasOffset"), RW);
    EXPECT_EQ(handling("parTemperature5"), RW);
    EXPECT_EQ(handling("parPosition5"), R);
    EXPECT_EQ(handling("parProtectCode"), R);
}

// Inspects the host's call log of one attribute run. The helpers filter it by prefix and find the
// first or last index of a prefix.
class VariableStepOrder : public VariableRules {
protected:
    // Host calls of one attribute run of `name`, its inputs already computed.
    std::vector<std::string> calls(const char* name) {
        // Warm-up run; the log is cleared after it, so entries hold only the second run's calls.
        host->recompute_variable(name);
        host->log().clear();
        host->log().enable(true);
        host->recompute_variable(name);
        host->log().enable(false);
        // Logging is already disabled, so reading the entries adds nothing to them.
        return host->log().entries();
    }
    // Keeps log order; rfind(prefix, 0) == 0 is a starts-with test.
    static std::vector<std::string> only(const std::vector<std::string>& all, std::string_view prefix) {
        std::vector<std::string> out;
        for (const auto& e : all)
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }
    // An absent prefix yields size(), which sorts after every real index. EXPECT_EQ(first(...),
    // log.size()) therefore asserts absence, and EXPECT_LT only fails on a missing right-hand
    // prefix if the left one is also missing.
    static std::size_t first(const std::vector<std::string>& all, std::string_view prefix) {
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].rfind(prefix, 0) == 0) return i;
        return all.size();
    }
    static std::size_t last(const std::vector<std::string>& all, std::string_view prefix) {
        // Counts down from size() - 1 to 0 without unsigned wrap-around, returning size() when
        // nothing matches.
        for (std::size_t i = all.size(); i-- > 0;)
            if (all[i].rfind(prefix, 0) == 0) return i;
        return all.size();
    }
};

// The new type first gets its defaults: kind 0, scaling i2:1, "%G" for display and edit, and
// option 0. Only then come the variable's own values, so DisplayFormat appears twice and the later
// "1.1f" is the one in force.
TEST_F(VariableStepOrder, FloatGetsNewTypeDefaultsThenOwnValues) {
    auto log = calls("parAdjustSpan");
    const std::vector<std::string> expected = {
        "Variable.SetType(obj)",        "VarType.Kind(0)",           "VarType.ScalingFactor(i2:1)",
        "VarType.DisplayFormat(\"%G\")", "VarType.EditFormat(\"%G\")", "VarType.Option(0)",
        "VarType.DisplayFormat(\"1.1f\")", "VarType.MinValue(0, r8:0.8)", "VarType.MaxValue(0, r8:1.2)",
    };
    std::vector<std::string> type_calls;
    // Keeps type calls and SetType only; all other calls are ignored.
    for (const auto& e : log)
        if (e.rfind("VarType.", 0) == 0 || e.rfind("Variable.SetType", 0) == 0) type_calls.push_back(e);
    EXPECT_EQ(type_calls, expected);
}

TEST_F(VariableStepOrder, FlagsAreResetBeforeTheyAreSet) {
    set({{"parProtectCode", Variant::i2(862)}});
    // Protect 862 with the default custody gives parGasOffset write in WriteEnableRules, so both
    // handling bits are set after the reset.
    auto log = calls("parGasOffset");
    auto flags = only(log, "ClassFlags.");
    // 14 flag calls: 13 resets and one set.
    ASSERT_EQ(flags.size(), 14u);
    // Call i must reset index i, so the resets run in index order from 0 to 12.
    for (int i = 0; i < 13; ++i) EXPECT_NE(flags[static_cast<std::size_t>(i)].find("(" + std::to_string(i) + ", 0)"),
                                           std::string::npos) << flags[static_cast<std::size_t>(i)];
    // The one set is index 8, DEVICE, with value -1; resets write 0.
    EXPECT_NE(flags[13].find("(8, -1)"), std::string::npos);
    // Both handling bits are reset, write then read, before read and then write are set.
    EXPECT_EQ(only(log, "Variable.Handling"),
              (std::vector<std::string>{"Variable.Handling(0, 0)", "Variable.Handling(1, 0)", "Variable.Handling(1, -1)",
                                        "Variable.Handling(0, -1)"}));
    // Validity first, then label, class, handling, type.
    EXPECT_LT(first(log, "Variable.Valid"), first(log, "Variable.Label"));
    EXPECT_LT(first(log, "Variable.Label"), first(log, "ClassFlags."));
    EXPECT_LT(last(log, "ClassFlags."), first(log, "Variable.Handling"));
    EXPECT_LT(last(log, "Variable.Handling"), first(log, "VarType."));
}

TEST_F(VariableStepOrder, CommonTableFillsEntriesBeforeClass) {
    // A common-table variable: the upper bound is set once, to 4, before any entry. All entries
    // come before the class flags, and there are no label, handling or validity calls at all.
    auto log = calls("flag_assignment");
    EXPECT_EQ(only(log, "VarType.EnumUpperBound"), std::vector<std::string>{"VarType.EnumUpperBound(4)"});
    EXPECT_LT(first(log, "VarType.EnumUpperBound"), first(log, "EnumValue."));
    EXPECT_LT(last(log, "VarType.EnumValue"), first(log, "ClassFlags."));
    // Equal to log.size() means the prefix never appears.
    EXPECT_EQ(first(log, "Variable.Label"), log.size());
    EXPECT_EQ(first(log, "Variable.Handling"), log.size());
    EXPECT_EQ(first(log, "Variable.Valid"), log.size());
}

TEST_F(VariableStepOrder, OutputClassKindBeforeFlags) {
    // Four bits have an output class and each writes kind, then flag 0, then flag 1.
    auto log = calls("device_status");
    auto oc = only(log, "OutputClass.");
    // With size 12 asserted, the stride of 3 keeps i + 2 in range.
    ASSERT_EQ(oc.size(), 12u);  // four bits with one output class each
    for (std::size_t i = 0; i < oc.size(); i += 3) {
        EXPECT_EQ(oc[i].rfind("OutputClass.Kind(", 0), 0u);
        EXPECT_EQ(oc[i + 1].rfind("OutputClass.Flag(0,", 0), 0u);
        EXPECT_EQ(oc[i + 2].rfind("OutputClass.Flag(1,", 0), 0u);
    }
}

TEST_F(VariableStepOrder, ComputeVarTypeMakesTheSameCallsAsComputeVarAttrs) {
    // Covers an element variable, a table that copies another's texts, a range bound by another
    // variable, and a text variable.
    for (const char* name : {"parZeroAdjust_3", "write_protect", "parPVLowerSensorLimit", "tag"}) {
        SCOPED_TRACE(name);
        host->variable(name);  // inputs and sources computed
        // Each run clears the log, so it captures only the one compute call.
        auto run = [&](bool type_op) {
            Ref<Variable> v = host->variable(name);
            host->log().clear();
            host->log().enable(true);
            // Both operations get the same kernel, component model, name and variable.
            if (type_op) host->model().ComputeVarType(host->kernel(), host->component_model(), u16(name), v);
            else host->model().ComputeVarAttrs(host->kernel(), host->component_model(), u16(name), v);
            host->log().enable(false);
            return host->log().entries();
        };
        auto attrs = run(false);
        // Non-empty, so equal logs cannot come from both runs doing nothing.
        EXPECT_FALSE(attrs.empty());
        // ComputeVarType must make exactly the calls of ComputeVarAttrs, in the same order.
        EXPECT_EQ(run(true), attrs);
    }
}

}  // namespace
