// The variable catalogue as the host sees it, checked against extracts typed from the device's
// documentation (not against the module's own rows).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/text.h"
#include "support/linked_host.h"

namespace {

using namespace ddc::host;
using ddc::runtime::ReferenceHost;

// Packs the variable's class flags into a mask where bit i is set only when GetBit(i) reports
// kTrue, so any other result counts as clear; a DEVICE | DYNAMIC row therefore expects 0x100 |
// 0x200 = 0x300. Indices of 16 or more would be lost in the uint16_t cast.
std::uint16_t class_mask(Variable& v) {
    Ref<ClassFlags> c = v.Class();
    std::uint16_t mask = 0;
    for (int i = 0; i < ClassFlags::kCount; ++i)
        if (c->GetBit(i) == kTrue) mask |= static_cast<std::uint16_t>(1u << i);
    return mask;
}
// Builds the single-bit mask for one class index; bit(8) is 0x100.
constexpr std::uint16_t bit(int i) { return static_cast<std::uint16_t>(1u << i); }
// Class indices as the rows expect them from class_mask. A row's expectation ORs them together,
// e.g. HART | DYNAMIC | DIAGNOSTIC is 0x80 | 0x200 | 0x400 = 0x680.
constexpr std::uint16_t HART = bit(7), DEVICE = bit(8), DYNAMIC = bit(9), DIAGNOSTIC = bit(10), LOCAL = bit(12);

// Each test constructs its own fixture, and with it a host obtained from linked_host().
class VariableCatalogue : public ::testing::Test {
protected:
    std::unique_ptr<ReferenceHost> host = ddc::test::linked_host();
};

// Samples the registration list instead of checking all of it: the total of 235 and the names at
// the first and last index of each family or group. For example, parTemperature1 sits at 5 and
// parTemperature16 at 20, and SelectAverageMethod follows at 21.
TEST_F(VariableCatalogue, RegistrationOrderAtFamilyAndGroupBoundaries) {
    const auto& names = host->registered(ItemKind::Variable);
    // ASSERT rather than EXPECT, so a shorter list stops the test before names[234] is indexed.
    ASSERT_EQ(names.size(), 235u);
    const std::pair<std::size_t, const char*> samples[] = {
        {0, "parLiquidAverageTemperature"}, {4, "parTemperatureRef17"}, {5, "parTemperature1"},
        {20, "parTemperature16"}, {21, "SelectAverageMethod"}, {26, "parPosition1"}, {41, "parPosition16"},
        {42, "parHystereseWidth"}, {94, "__DDC__INVOKEFUNCTIONID"}, {106, "parPositionRef100Ohm"},
        {107, "parZeroAdjust_1"}, {108, "parResistance_1"}, {111, "parZeroAdjust_2"}, {170, "ElementVolume_16"},
        {171, "parZeroAdjust_20"}, {174, "UpDownloadMode"}, {177, "varIdx1"}, {195, "__DDC__StaticAvailTime"},
        {198, "unique_device_type_code"}, {213, "analog_output_numbers_code"}, {214, "response_code"},
        {234, "final_assembly_number"},
    };
    // The index is streamed on failure so a shifted block shows where it starts.
    for (auto [i, name] : samples) EXPECT_EQ(names[i], name) << "position " << i;
}

// With every value at its default (custody off, protect code 0) no write rule grants writing.
struct RowCase {
    // Looked up through host->variable.
    const char* name;
    // An empty optional means HasLabel must be false. Otherwise the label must match exactly after
    // u8 conversion, with all language segments.
    std::optional<std::string> label;
    std::optional<std::string> help;  // "*": present, wording not checked
    // Expected mask as class_mask builds it.
    std::uint16_t classes;
    // By that packing, 2 is read only, 3 is read and write, and 1 is write only.
    int handling;  // -1 untouched; else bit 1 read, bit 0 write
    // 1 expects kTrue and 0 expects kFalse, through to_bool16(valid == 1).
    int valid;     // -1 never set
    // Compared raw against VarType::Kind(); the enumeration test expects 4 for every enumerated
    // type.
    int kind;
    // -1 means HasSize must be false and Size is not read.
    int size;  // -1 not set
    // Any non-null text must equal DisplayFormat exactly, e.g. "6.3f".
    const char* display;  // nullptr: not set
    // Same convention as display, checked against EditFormat.
    const char* edit;
    // Compared with Variant equality against MinValue(0), MaxValue(0) and ScalingFactor(); `{}`
    // expects a default-constructed Variant.
    Variant min, max, scaling;
    // A non-null unit must equal ConstantUnit exactly; nullptr means HasConstantUnit must be
    // false.
    const char* unit;  // nullptr: none
};

// Values in the host are at their defaults here, so the handling column shows what the rules give
// without any write grant. parMeasuredDistance expects 2 (read only), while parProtectCode_BACKUP
// expects 3 and polling_address 1.
TEST_F(VariableCatalogue, RowsMatchTypedExtract) {
    const RowCase cases[] = {
        {"parMeasuredDistance", "|en|measured dist.", {}, DEVICE | DYNAMIC, 2, 1, 0, -1, "6.3f", "%G",
         Variant::i2(0), Variant::r8(99999.9), Variant::i2(1), nullptr},
        {"CommonVolt", "|en|common voltage", {}, DEVICE | DYNAMIC, 2, 1, 3, 2, "5.1f", "%G", {}, {},
         Variant::r8(0.0117647), "V"},
        {"parOutputCurrent", "|en|fixed current", {}, DEVICE, 2, 1, 3, 2, ".3f", "%G", Variant::i2(0),
         Variant::i4(65535), Variant::r8(0.000375), "mA"},
        {"WaterSpan", "|en|water span", {}, DEVICE, 2, 1, 0, -1, "1.5f", "%G", Variant::r8(0.1), Variant::r8(99.9),
         Variant::i2(1), nullptr},
        {"parProtectCode_BACKUP", "|en|protect code", {}, LOCAL, 3, 1, 3, 2, "3.0f", "%G", Variant::i2(0),
         Variant::i2(999), Variant::i2(1), nullptr},
        {"parDisplayHidden", "LOCAL", {}, LOCAL, 3, 0, 2, 1, "%G", "%G", {}, {}, Variant::i2(1), nullptr},
        {"varIdx20", "|en|Index", {}, LOCAL, -1, -1, 2, 1, "%G", "%G", Variant::i2(116), {}, Variant::i2(1), nullptr},
        {"varIdx", "|en|Index", {}, LOCAL, -1, -1, 2, 1, "%G", "%G", {}, {}, Variant::i2(1), nullptr},
        {"ElementVolume_7", "|en|element volume", {}, DEVICE, 2, 0, 0, -1, "6.3f", "%G", Variant::i2(1),
         Variant::i4(100000), Variant::i2(1), nullptr},
        {"ResistanceAdjust_20", "|en|resistance adj.", {}, DEVICE, 2, 0, 0, -1, "3.2f", "%G", Variant::i2(-1000),
         Variant::i2(1000), Variant::i2(1), "Ohm"},
        {"parResistance_1", "|en|resistance", {}, DEVICE | DYNAMIC, 2, 1, 0, -1, "3.2f", "%G", {}, {},
         Variant::i2(1), "Ohm"},
        {"transmitter_revision", "Fld dev rev|fr|Indice instrument|de|Feldgeräte Rev.|kt|fwi-rudodebaisu rebizyonn",
         "*", HART, 2, -1, 3, 1, "%G", "%G", Variant::i2(5), Variant::i2(5), Variant::i2(1), nullptr},
        {"polling_address", "Poll addr|fr|Adresse|de|Aufrufadresse|kt|po-ru adoresu", "*", HART, 1, -1, 3, 1, "%G",
         "%G", {}, Variant::i2(15), Variant::i2(1), nullptr},
        {"final_assembly_number", "Final asmbly num|fr|Numéro ens final|de|Werknummer|kt|seizoubanngou", "*", DEVICE,
         2, -1, 3, 3, "%G", "8u", {}, Variant::i4(16777215), Variant::i2(1), nullptr},
        {"tag", "Tag|fr|Référence|de|Instr.kennzeichen|kt|tagu", "*", DEVICE, 2, -1, 8, 8, nullptr, nullptr, {}, {},
         {}, nullptr},
        {"date", "Date|fr|Date|de|Datum|kt|hiduke", "*", DEVICE, 2, -1, 11, 3, nullptr, nullptr, {}, {}, {}, nullptr},
        {"comm_status", {}, "*", HART | DYNAMIC | DIAGNOSTIC, -1, -1, 5, 1, nullptr, nullptr, {}, {}, {}, nullptr},
        {"response_code", {}, "*", LOCAL | DIAGNOSTIC, -1, -1, 4, 1, nullptr, nullptr, {}, {}, {}, nullptr},
        {"units_code", {}, {}, LOCAL, -1, -1, 4, 1, nullptr, nullptr, {}, {}, {}, nullptr},
        {"__DDC__DynAvailTime", "Dynamic Parameter Refresh|de|Aktualisierung dynamischer Parameter",
         "timer interval for refresh of dynamic parameters|de|Zeitintervall für die Aktualisierung dynamischer "
         "Parameter",
         LOCAL, -1, -1, 4, 1, nullptr, nullptr, {}, {}, {}, nullptr},
        {"__DDC__RefreshOnConnect", "Refresh on Connect|de|Aktualisierung beim Verbindungsaufbau",
         "Sets the behavior for the connect.\r\nIf refresh is switched off, data that was loaded from the device in "
         "a previous session is not loaded from the device again. Update of the data is then dependend only from "
         "the refresh intervalls.\r\nIf refresh is switched on, all data will be loaded from the device.|de|Legt "
         "das Verhalten während eines Verbindungsaufbaus fest.\r\nWird die Aktualisierung ausgeschaltet, werden "
         "die zuletzt gelesenen Daten weiter verwendet. Die Aktualiserung der Daten ist dann abhängig von der "
         "Einstellung der Aktualisierungsintervalle.\r\nWird die Aktualisierung eingeschaltet, werden alle "
         "benötigten Daten direkt vom Gerät neu geladen.",
         LOCAL, -1, -1, 4, 1, nullptr, nullptr, {}, {}, {}, nullptr},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same variable is read for every column, so a row fails on each mismatching attribute
        // at once.
        Ref<Variable> v = host->variable(c.name);
        // Presence is checked apart from content, so a missing label fails even where no text is
        // compared.
        EXPECT_EQ(v->HasLabel(), c.label.has_value());
        if (c.label) { EXPECT_EQ(u8(v->Label()), *c.label); }
        EXPECT_EQ(v->HasHelp(), c.help.has_value());
        // "*" rows check presence only.
        if (c.help && *c.help != "*") { EXPECT_EQ(u8(v->Help()), *c.help); }
        EXPECT_EQ(class_mask(*v), c.classes);
        // -1 rows such as varIdx20 must report HandlingTouched false, and their per-bit checks are
        // skipped.
        EXPECT_EQ(v->HandlingTouched(), c.handling >= 0);
        if (c.handling >= 0) {
            // The & 2 and & 1 pick the read and write bits: handling 3 expects both, handling 2
            // expects read only.
            EXPECT_EQ(v->GetHandling(1), to_bool16(c.handling & 2));
            EXPECT_EQ(v->GetHandling(0), to_bool16(c.handling & 1));
        }
        EXPECT_EQ(v->HasValid(), c.valid >= 0);
        // Valid() is only consulted when HasValid is expected, since -1 rows must not have it.
        if (c.valid >= 0) { EXPECT_EQ(v->Valid(), to_bool16(c.valid == 1)); }
        Ref<VarType> t = v->Type();
        // Kinds are raw numbers: the tag row expects 8 and the date row 11.
        EXPECT_EQ(t->Kind(), c.kind);
        EXPECT_EQ(t->HasSize(), c.size >= 0);
        // Size is read only when HasSize is expected.
        if (c.size >= 0) { EXPECT_EQ(t->Size(), c.size); }
        EXPECT_EQ(t->HasDisplayFormat(), c.display != nullptr);
        if (c.display) { EXPECT_EQ(u8(t->DisplayFormat()), c.display); }
        EXPECT_EQ(t->HasEditFormat(), c.edit != nullptr);
        if (c.edit) { EXPECT_EQ(u8(t->EditFormat()), c.edit); }
        // Only index 0 of the range is checked.
        EXPECT_EQ(t->MinValue(0), c.min);
        EXPECT_EQ(t->MaxValue(0), c.max);
        EXPECT_EQ(t->ScalingFactor(), c.scaling);
        // A unit is checked for presence first, then for its exact text.
        EXPECT_EQ(v->HasConstantUnit(), c.unit != nullptr);
        if (c.unit) { EXPECT_EQ(u8(v->ConstantUnit()), c.unit); }
    }
}

struct EnumCase {
    const char* name;
    // The expected EnumUpperBound, which is the largest declared value rather than the count.
    // units_code has 174 entries but an upper bound of 253.
    int upper;
    std::vector<int> first_values;  // declared order, from the start
    // Total number of entries; first_values checks only a prefix of them.
    std::size_t count;
};

// Entries must keep declaration order, not sorted order. __DDC__InterfaceVersion lists 252 before
// 0 and 1, and units_code lists 32 to 35 before 1.
TEST_F(VariableCatalogue, EnumerationsDeclareTheirOrderAndLargestValue) {
    const EnumCase cases[] = {
        {"__DDC__InterfaceVersion", 252, {252, 0, 1}, 3},
        {"__DDC__DynAvailTime", 60, {0, 5, 10, 20, 30, 60}, 6},
        {"__DDC__StaticAvailTime", 3600, {0, 120, 300}, 7},
        {"__DDC__RefreshOnConnect", 1, {1, 0}, 2},
        {"parTemperatureUnit", 35, {32, 33, 35}, 3},
        {"parDistanceUnit", 49, {44, 45, 47, 49}, 4},
        {"parCalibrationSelect", 19, {0, 1, 2}, 17},
        {"parActualError", 44, {0, 1, 2}, 45},
        {"units_code", 253, {32, 33, 34, 35, 1, 2, 3}, 174},
        {"transfer_function_code", 253, {0, 1, 2}, 14},
        {"material_code", 253, {0, 1}, 47},
        {"alarm_selection_code", 253, {0, 1, 239, 250}, 7},
        {"company_identification_code", 253, {1, 2}, 144},
        {"operating_mode_code", 253, {0, 250}, 5},
        {"analog_output_numbers_code", 4, {1, 2, 3, 4}, 4},
        {"unique_device_type_code", 254, {0, 253, 254}, 3},
        {"rosemount_model_code", 45, {1, 2, 3, 4, 5, 6, 11}, 39},
        {"rosemount_analytical_model_code", 81, {6, 7, 10, 11, 20, 21, 80, 81}, 8},
        {"kayray_model_code", 15, {8, 9, 15}, 3},
        {"micro_motion_model_code", 30, {7, 20, 21, 30}, 4},
        {"physical_signaling_codes", 6, {0, 1, 2, 3, 6}, 5},
        {"private_label_distributor", 253, {1, 2, 3}, 79},
        {"write_protect", 253, {0, 1, 250, 251, 252, 253}, 6},
    };
    for (const EnumCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every listed variable must have an enumerated type, kind 4.
        Ref<VarType> t = host->variable(c.name)->Type();
        EXPECT_EQ(t->Kind(), 4);
        // Size is 1 for every listed type except __DDC__StaticAvailTime, whose upper bound is
        // 3600.
        EXPECT_EQ(t->Size(), std::string(c.name) == "__DDC__StaticAvailTime" ? 2 : 1);
        EXPECT_EQ(t->EnumUpperBound(), c.upper);
        auto entries = t->EnumValues();
        // ASSERT so the prefix loop never indexes past a shorter list.
        ASSERT_EQ(entries.size(), c.count);
        // Position i in EnumValues must hold the i-th declared value.
        for (std::size_t i = 0; i < c.first_values.size(); ++i) EXPECT_EQ(entries[i]->Value(), c.first_values[i]);
    }
}

// Descriptions are compared byte for byte after u8 conversion, so a trailing space ("keine
// Aktualisierung ") or a lone-space segment ("|en| ") must be reproduced exactly.
TEST_F(VariableCatalogue, EntryTextsAreExact) {
    const std::tuple<const char*, int, const char*> cases[] = {
        {"parActualError", 0, "|en| "},
        {"parLastError", 44, "|en|A44 WB: line short"},
        {"parTemperatureUnit", 32, "|en|°C"},
        {"parCalibrationSelect", 19, "|en|reference 100 Ohm resistor"},
        {"ElementPoint", 15, "|en|element #16"},
        {"parManufactureID", 17, "Tarvex"},
        {"__DDC__RefreshOnConnect", 0, "No Refresh|de|keine Aktualisierung "},
        {"__DDC__abort_process", 2,
         "|en|Download aborted, device is in W&M Mode.|de|Download abgebrochen: das Gerät ist in W&M Mode"},
        {"response_code", 0, "Success|fr|Succès|de|Erfolg|kt|seikou"},
        {"units_code", 32, "degC"},
        {"units_code", 35, "Kelvin|de|Kelvin|kt|.b.Kelvin.e."},
        {"company_identification_code", 17, "Tarvex"},
        {"unique_device_type_code", 254, "Expansion"},
        {"transfer_function_code", 1, "Sq root"},
        {"rosemount_model_code", 11, "Model code 11"},
    };
    for (auto [name, value, text] : cases) {
        SCOPED_TRACE(std::string(name) + " " + std::to_string(value));
        // GetEnumValue yields a falsy Ref for a code the table lacks.
        Ref<EnumValue> e = host->variable(name)->Type()->GetEnumValue(value);
        // ASSERT_TRUE stops the test before Description() is called on a missing entry.
        ASSERT_TRUE(e);
        EXPECT_EQ(u8(e->Description()), text);
    }
    // Codes a table does not carry have no entry.
    for (auto [name, value] : {std::pair{"material_code", 29}, {"units_code", 156}, {"units_code", 159},
                               {"private_label_distributor", 75}}) {
        // The trace names the table only; the value shows in the failure line.
        SCOPED_TRACE(name);
        // Gaps inside the bound count as absent: units_code 156 and 159 lie below its upper bound
        // of 253 but have no entry.
        EXPECT_FALSE(host->variable(name)->Type()->GetEnumValue(value));
    }
}

// Tables built from another table's texts may carry fewer entries than their source, e.g. 79 for
// private_label_distributor against 144 for company_identification_code. Every entry they carry
// must exist in the source with the same non-empty description and no help.
TEST_F(VariableCatalogue, CopiedTextsComeFromTheirSourceTable) {
    const std::tuple<const char*, const char*, std::size_t> cases[] = {
        {"write_protect", "write_protect_code", 6},
        {"physical_signaling_code", "physical_signaling_codes", 3},
        {"private_label_distributor", "company_identification_code", 79},
    };
    for (auto [name, source, count] : cases) {
        SCOPED_TRACE(name);
        Ref<VarType> own = host->variable(name)->Type();
        Ref<VarType> src = host->variable(source)->Type();
        // The expected count is asserted before the loop so a missing entry is reported as a count
        // mismatch.
        auto entries = own->EnumValues();
        ASSERT_EQ(entries.size(), count);
        for (const auto& e : entries) {
            // Matched by value, so each entry is compared with the source entry of the same code.
            Ref<EnumValue> s = src->GetEnumValue(e->Value());
            ASSERT_TRUE(s) << e->Value();
            EXPECT_EQ(e->Description(), s->Description());
            EXPECT_FALSE(e->Description().empty());
            // Help is not copied: an empty UTF-16 string is expected even where the source entry
            // has help.
            EXPECT_EQ(e->Help(), u"");
        }
    }
    // Spot check that code 17 gives the same text as code 17 of company_identification_code in
    // EntryTextsAreExact.
    EXPECT_EQ(u8(host->variable("private_label_distributor")->Type()->GetEnumValue(17)->Description()), "Tarvex");
}

struct BitCase {
    // The single-bit value, used as the lookup key in GetBitEnumValue.
    int mask;
    std::vector<int> status;  // status-class indices set
    // -1 expects an empty output class list.
    int out_kind;             // -1: no output class
    // Expected output class flags 0 and 1, compared through to_bool16.
    bool manual, bad;
};

// In this table, each of the eight device_status bits has a status class. The four low bits, 0x01
// to 0x08, carry one output class each and the four high bits none. Only 0x08 expects manual set
// and bad clear.
TEST_F(VariableCatalogue, DeviceStatusBitsCarryStatusAndOutputClasses) {
    const BitCase cases[] = {
        {0x01, {}, 0, false, true},  {0x02, {}, 0, false, true},   {0x04, {}, 2, false, true},
        {0x08, {}, 2, true, false},  {0x10, {13}, -1, false, false}, {0x20, {5}, -1, false, false},
        {0x40, {5, 15}, -1, false, false}, {0x80, {13}, -1, false, false},
    };
    Ref<VarType> t = host->variable("device_status")->Type();
    // 128 is the highest mask, 0x80.
    EXPECT_EQ(t->BitEnumUpperBound(), 128);
    ASSERT_EQ(t->BitEnumValues().size(), 8u);
    for (const BitCase& c : cases) {
        SCOPED_TRACE(c.mask);
        Ref<BitEnumValue> b = t->GetBitEnumValue(c.mask);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Help(), u"");
        // No bit carries a functional class or actions.
        EXPECT_FALSE(b->FunctionalClass());
        EXPECT_FALSE(b->Actions());
        Ref<StatusClass> sc = b->GetStatusClass();
        ASSERT_TRUE(sc);
        // All 32 status bits are checked, so an extra bit fails as surely as a missing one. 0x40
        // expects exactly bits 5 and 15.
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(sc->GetBit(i) == kTrue, std::find(c.status.begin(), c.status.end(), i) != c.status.end()) << i;
        Ref<OutputClassList> outs = sc->OutputClasses();
        ASSERT_TRUE(outs);
        // ASSERT keeps Item(0) from being read when the count is 0.
        ASSERT_EQ(outs->Count(), c.out_kind < 0 ? 0 : 1);
        if (c.out_kind >= 0) {
            Ref<OutputClass> oc = outs->Item(0);
            // Kind is 0 for masks 0x01 and 0x02 and 2 for 0x04 and 0x08.
            EXPECT_EQ(oc->GetKind(), c.out_kind);
            EXPECT_EQ(oc->GetFlag(0), to_bool16(c.manual));
            EXPECT_EQ(oc->GetFlag(1), to_bool16(c.bad));
        }
    }
    EXPECT_EQ(u8(t->GetBitEnumValue(0x80)->Description()),
              "Field device has malfunctioned due to a hardware error or failure");
}

// The comm_status bits each carry status bits 0 and 9 and no output class. device_flags has no
// status classes, and its texts equal the flag_assignment enumeration entries with the same value.
TEST_F(VariableCatalogue, CommStatusAndDeviceFlagBits) {
    Ref<VarType> comm = host->variable("comm_status")->Type();
    EXPECT_EQ(comm->BitEnumUpperBound(), 64);
    std::vector<int> masks;
    // Collected in the order BitEnumValues returns them, which the later comparison fixes.
    for (const auto& b : comm->BitEnumValues()) {
        masks.push_back(b->Value());
        Ref<StatusClass> sc = b->GetStatusClass();
        ASSERT_TRUE(sc);
        EXPECT_EQ(sc->GetBit(0), kTrue);   // hardware
        EXPECT_EQ(sc->GetBit(9), kTrue);   // correctable
        // No comm_status bit carries an output class.
        EXPECT_EQ(sc->OutputClasses()->Count(), 0);
    }
    // Vector equality checks order as well as membership; masks 0x01, 0x04 and 0x80 must not
    // appear.
    EXPECT_EQ(masks, (std::vector<int>{0x02, 0x08, 0x10, 0x20, 0x40}));
    EXPECT_EQ(u8(comm->GetBitEnumValue(0x08)->Description()), "Longitudinal parity error");

    Ref<VarType> flags = host->variable("device_flags")->Type();
    Ref<VarType> source = host->variable("flag_assignment")->Type();
    // 4 is the highest of the three masks 1, 2 and 4.
    EXPECT_EQ(flags->BitEnumUpperBound(), 4);
    ASSERT_EQ(flags->BitEnumValues().size(), 3u);
    for (int mask : {1, 2, 4}) {
        SCOPED_TRACE(mask);
        Ref<BitEnumValue> b = flags->GetBitEnumValue(mask);
        ASSERT_TRUE(b);
        // device_flags bits carry no status class, unlike comm_status.
        EXPECT_FALSE(b->GetStatusClass());
        // The bit whose mask is m takes the description of flag_assignment's enumeration value m.
        EXPECT_EQ(b->Description(), source->GetEnumValue(mask)->Description());
    }
}

// Each listed action list must exist and name exactly one method. One method can serve several
// variables: parResistance_20 and parPositionRef100Ohm both use set_element_CS_20 before reading.
TEST_F(VariableCatalogue, ActionListsNameOneMethodEach) {
    const std::tuple<const char*, ActionList, const char*> cases[] = {
        {"parZeroAdjust_3", ActionList::PreRead, "set_element_CS_3"},
        {"parZeroAdjust_3", ActionList::PreWrite, "set_element_CS_3"},
        {"ElementVolume_16", ActionList::PreWrite, "set_element_EP_16"},
        {"parResistance_20", ActionList::PreRead, "set_element_CS_20"},
        {"parPositionRef100Ohm", ActionList::PreRead, "set_element_CS_20"},
        {"parTemperatureUnit", ActionList::PostWrite, "invokeRefresh"},
        {"parPVUpperSensorLimit", ActionList::PostEdit, "post_edit_parPVUpperSensorLimit"},
        {"parCalibrationSelect", ActionList::PostEdit, "post_edit_parCalibrationSelect"},
        {"parProtectCode", ActionList::PostEdit, "parProtectCode_post_edit"},
        {"ClearMemory", ActionList::PostEdit, "WriteTrigger_ClearMemory"},
        {"device_type", ActionList::PostRead, "post_read_device_type"},
    };
    for (auto [name, which, method] : cases) {
        SCOPED_TRACE(std::string(name) + " " + method);
        Ref<ItemRefList> list = host->variable(name)->Actions(which);
        ASSERT_TRUE(list);
        // ASSERT so Item(0) is only read when the list holds exactly one entry.
        ASSERT_EQ(list->Count(), 1);
        EXPECT_EQ(u8(list->Item(0)->Name()), method);
        // The item kind is compared as an int against ItemKind::Method.
        EXPECT_EQ(list->Item(0)->Kind(), static_cast<int>(ItemKind::Method));
    }
    // Lists that are not declared stay null: parZeroAdjust_3 has only PreRead and PreWrite.
    Ref<Variable> zero = host->variable("parZeroAdjust_3");
    for (ActionList none : {ActionList::PostEdit, ActionList::PostRead, ActionList::PostWrite})
        EXPECT_FALSE(zero->Actions(none));
    // The unnumbered parZeroAdjust has no PreRead list, unlike its numbered copies.
    EXPECT_FALSE(host->variable("parZeroAdjust")->Actions(ActionList::PreRead));
}

}  // namespace
