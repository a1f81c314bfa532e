// Collections, arrays and relations as the host sees them, spot-checked against hand-typed
// expectations from the device's tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/text.h"
#include "support/linked_host.h"

namespace {

using namespace ddc::host;
using Strings = std::vector<std::string>;

// An empty reference prints as "-" rather than as empty text, so a missing target stays visible in
// a joined "NAME=target" string and is not confused with the "" that target_at returns for an
// absent element.
std::string ref_name(const Ref<ItemRef>& r) { return r ? u8(r->Name()) : "-"; }

// ---------------------------------------------------------------- collections

TEST(Collections, RegisteredInOrder) {
    auto host = ddc::test::linked_host();
    // The expected order is the four dynamic-variable collections, then ELEMENT_1 to ELEMENT_16,
    // then REFERENCE_20 and DTMData, which makes 4 + 16 + 2 = 22 names.
    Strings want = {"pv", "sv", "tv", "qv"};
    // std::to_string does not zero-pad, so ELEMENT_10 comes after ELEMENT_9 here in numeric order,
    // not before ELEMENT_2 as it would in lexical order.
    for (int n = 1; n <= 16; ++n) want.push_back("ELEMENT_" + std::to_string(n));
    want.insert(want.end(), {"REFERENCE_20", "DTMData"});
    // Comparing the two vectors checks the registration order as well as the set of names.
    EXPECT_EQ(host->registered(ItemKind::Collection), want);
}

TEST(Collections, MembersAndTitles) {
    struct Case {
        const char* name;
        const char* label;  // nullptr: no label and no help set
        Strings members;    // "MEMBER=variable"
    };
    // Each member string pairs the member name with the name of the variable it points at, for
    // example "TEMPERATURE=parTemperature7" in ELEMENT_7.
    const Case cases[] = {
        {"qv", "4V|fr|Var 4|kt|4.b.V.e.",
         {"DIGITAL_UNITS=Dummy", "DIGITAL_VALUE=Dummy", "SENSOR_UNITS=Dummy", "UPPER_SENSOR_LIMIT=Dummy",
          "LOWER_SENSOR_LIMIT=Dummy", "MINIMUM_SPAN=Dummy", "DAMPING_VALUE=Dummy", "ANALOG_VALUE=Dummy",
          "ALARM_CODE=Dummy", "PERCENT_RANGE=Dummy", "TRANSFER_FUNCTION=Dummy", "RANGE_UNITS=Dummy",
          "UPPER_RANGE_VALUE=Dummy", "LOWER_RANGE_VALUE=Dummy", "SENSOR_SERIAL_NUMBER=Dummy"}},
        {"ELEMENT_7", nullptr,
         {"TEMPERATURE=parTemperature7", "POSITION=parPosition7", "VOLUME=ElementVolume_7",
          "ZEROADJUST=parZeroAdjust_7", "RESISTANCE=parResistance_7", "RESISTANCEADJUST=ResistanceAdjust_7"}},
        {"ELEMENT_16", nullptr,
         {"TEMPERATURE=parTemperature16", "POSITION=parPosition16", "VOLUME=ElementVolume_16",
          "ZEROADJUST=parZeroAdjust_16", "RESISTANCE=parResistance_16", "RESISTANCEADJUST=ResistanceAdjust_16"}},
        {"REFERENCE_20", nullptr,
         {"TEMPERATURE=parTemperatureRef100Ohm", "POSITION=parPositionRef100Ohm", "VOLUME=Invalid_Selection",
          "ZEROADJUST=parZeroAdjust_20", "RESISTANCE=parResistance_20", "RESISTANCEADJUST=ResistanceAdjust_20"}},
        {"DTMData", nullptr, {"TAG=tag", "ADDRESSNr=polling_address"}},
    };
    auto host = ddc::test::linked_host();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<ItemCollection> coll = host->collection(c.name);
        // Label and help are expected together: a case with a label also expects help, and a
        // nullptr label expects neither.
        EXPECT_EQ(coll->HasLabel(), c.label != nullptr);
        EXPECT_EQ(coll->HasHelp(), c.label != nullptr);
        if (c.label) {
            // The label is compared verbatim, with its "|xx|" language tags included.
            EXPECT_EQ(u8(coll->Label()), c.label);
        }
        Strings members;
        Ref<MemberList> list = coll->Members();
        for (std::int32_t i = 0; i < list->Count(); ++i) {
            Ref<Member> m = list->Item(i);
            // Every member target, DTMData's included, must report Kind 0.
            EXPECT_EQ(m->GetRef()->Kind(), 0);
            members.push_back(u8(m->Name()) + "=" + ref_name(m->GetRef()));
        }
        // The vectors are compared element by element, so a member list in a different order fails
        // even when it holds the same pairs.
        EXPECT_EQ(members, c.members);
    }
}

TEST(Collections, MemberTexts) {
    struct Case {
        const char* collection;
        // This is a zero-based position in Members(), not a member name.
        int member;
        const char* description;
        const char* help_starts;  // the English segment and the tag that must follow it
    };
    const Case cases[] = {
        {"pv", 0, "Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni",
         "Field Device Variable Unit- Engineering unit to be displayed with the Digital Value representation, "
         "Minimum Span, Upper Range Value, Lower Range Value, Lower Sensor Limit, and Upper Sensor Limit.|fr|"},
        {"sv", 1, "", "Field Device Variable Value- Digital value that changes magnitude with respect to time with "
                      "no user intervention.|fr|"},
        {"tv", 13, "LRV|fr|VBE|de|Meßanfang|kt|.b.LRV.e.",
         "Lower Range Value- Defines the operational endpoint from which the Analog Value, and the 0% point of the "
         "Percent Range are derived. In addition, the Lower Range Value defines an operational endpoint which the "
         "alarms associated with the Analog Value, and the alarms associated with the Digital Value "
         "representation are derived.|fr|"},
        {"qv", 14, "Snsr s/n|fr|N° série capt|de|Sensor Seriennr.|kt|sennsa- .b.S/N.e.",
         "Sensor Serial Number- Uniquely identifies the sensor from which the Digital Value representation or "
         "Field Device variable is primarily derived.|fr|"},
        {"ELEMENT_3", 0, "|en|temperature", ""},
        {"ELEMENT_3", 1, "|en|position", ""},
        {"ELEMENT_3", 2, "", ""},
    };
    auto host = ddc::test::linked_host();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.collection) + " member " + std::to_string(c.member));
        Ref<Member> m = host->collection(c.collection)->Members()->Item(c.member);
        EXPECT_EQ(u8(m->Description()), c.description);
        const std::string help = u8(m->Help());
        // The check compares only a prefix. If the help is shorter than the expected prefix,
        // substr returns all of it and the comparison fails. Because each English prefix ends with
        // "|fr|", the check also pins where the French segment begins.
        EXPECT_EQ(help.substr(0, std::string(c.help_starts).size()), c.help_starts);
        // An empty prefix matches any string, so this extra check is needed to require that the
        // help is exactly empty.
        if (*c.help_starts == '\0') {
            EXPECT_EQ(help, "");
        }
    }
}

// Dynamic-variable helps carry every language in order; the serial number has no Japanese segment.
TEST(Collections, DynamicHelpSegmentOrder) {
    auto host = ddc::test::linked_host();
    // The lambda collects the four characters starting at each '|' and resumes the search at p +
    // 4, which skips the tag's closing bar. For "A|fr|B|de|C", it finds bars at 1 and then 6,
    // giving "|fr|" and "|de|". Tags are assumed to be two letters long.
    auto tags_of = [](const std::string& s) {
        Strings tags;
        for (std::size_t p = s.find('|'); p != std::string::npos; p = s.find('|', p + 4)) tags.push_back(s.substr(p, 4));
        return tags;
    };
    // The English segment carries no tag, so only the three tags that follow it are expected.
    const Strings all = {"|fr|", "|de|", "|kt|"};
    for (const char* name : {"pv", "sv", "tv", "qv"}) {
        SCOPED_TRACE(name);
        Ref<ItemCollection> coll = host->collection(name);
        EXPECT_EQ(tags_of(u8(coll->Help())), all);
        Ref<MemberList> members = coll->Members();
        for (std::int32_t i = 0; i < members->Count(); ++i) {
            // The member name is compared as UTF-16 against a u"" literal, so no conversion to
            // UTF-8 is needed for this test.
            const bool serial = members->Item(i)->Name() == u"SENSOR_SERIAL_NUMBER";
            const Strings want = serial ? Strings{"|fr|", "|de|"} : all;
            // Streaming i adds the member's position to the failure message.
            EXPECT_EQ(tags_of(u8(members->Item(i)->Help())), want) << i;
        }
    }
    // 17 is the length of "Primary Variable-", so this checks that the help opens with that
    // English heading.
    EXPECT_EQ(u8(host->collection("pv")->Help()).substr(0, 17), "Primary Variable-");
}

// ---------------------------------------------------------------- arrays

Strings indices_and_targets(const Ref<ItemArray>& array) {
    // The strings are built in list order rather than sorted by index, which is what lets
    // ListOrder detect an unsorted list.
    Strings out;
    Ref<ArrayElementList> list = array->Elements();
    for (std::int32_t i = 0; i < list->Count(); ++i) {
        Ref<ArrayElement> e = list->Item(i);
        out.push_back(std::to_string(e->Index()) + "=" + ref_name(e->GetRef()));
    }
    return out;
}

// This searches by the element's Index, not by its position in the list, and the first match wins.
// It returns "" when no element has that index and "-" when the matching element has a null
// target.
std::string target_at(const Ref<ItemArray>& array, int index) {
    Ref<ArrayElementList> list = array->Elements();
    for (std::int32_t i = 0; i < list->Count(); ++i)
        if (list->Item(i)->Index() == index) return ref_name(list->Item(i)->GetRef());
    return "";
}

TEST(Arrays, RegisteredInOrderWithSizes) {
    auto host = ddc::test::linked_host();
    // The expected names are four arrays followed by arrVarParams1 to arrVarParams16 in numeric
    // order, 20 names in all.
    Strings want = {"TEMPERATURE_ELEMENTS", "dynamic_variables", "arrVarParams", "arrVarParams20"};
    for (int k = 1; k <= 16; ++k) want.push_back("arrVarParams" + std::to_string(k));
    EXPECT_EQ(host->registered(ItemKind::ItemArray), want);

    struct Size {
        const char* name;
        int count;
        int kind;
    };
    // TEMPERATURE_ELEMENTS has 17 elements: ELEMENT_1 to ELEMENT_16 plus REFERENCE_20. The two
    // arrays whose elements point at collections expect Kind 9, and the others expect Kind 0.
    for (const Size& s : {Size{"TEMPERATURE_ELEMENTS", 17, 9}, Size{"dynamic_variables", 4, 9},
                          Size{"arrVarParams", 91, 0}, Size{"arrVarParams20", 5, 0}, Size{"arrVarParams9", 4, 0}}) {
        SCOPED_TRACE(s.name);
        Ref<ArrayElementList> list = host->array(s.name)->Elements();
        // ASSERT leaves the test on a wrong count, so the loop never indexes past a list of
        // unexpected size.
        ASSERT_EQ(list->Count(), s.count);
        for (std::int32_t i = 0; i < list->Count(); ++i) {
            EXPECT_EQ(list->Item(i)->GetRef()->Kind(), s.kind);
            EXPECT_EQ(list->Item(i)->Help(), Str());
            if (s.kind == 0) {
                EXPECT_EQ(list->Item(i)->Description(), Str());
            }
        }
    }
}

TEST(Arrays, ListOrder) {
    auto host = ddc::test::linked_host();
    // 116 comes before 115 and 113 here, so this array's list is not sorted by index, unlike the
    // device-wide table checked below.
    EXPECT_EQ(indices_and_targets(host->array("arrVarParams20")),
              (Strings{"116=parPositionRef100Ohm", "115=parTemperatureRef100Ohm", "113=parZeroAdjust_20",
                       "117=parResistance_20", "118=ResistanceAdjust_20"}));
    EXPECT_EQ(indices_and_targets(host->array("arrVarParams5")),
              (Strings{"85=ElementVolume_5", "113=parZeroAdjust_5", "117=parResistance_5", "118=ResistanceAdjust_5"}));
    EXPECT_EQ(indices_and_targets(host->array("dynamic_variables")), (Strings{"1=pv", "2=sv", "3=tv", "4=qv"}));
    // Item(3) is the fourth element, with index 4, which points at qv. Its description matches
    // qv's collection label.
    EXPECT_EQ(u8(host->array("dynamic_variables")->Elements()->Item(3)->Description()), "4V|fr|Var 4|kt|4.b.V.e.");

    // The device-wide table lists its codes in ascending order.
    Ref<ArrayElementList> list = host->array("arrVarParams")->Elements();
    // Starting at 1 compares each adjacent pair. Strict less-than also rules out duplicate
    // indices.
    for (std::int32_t i = 1; i < list->Count(); ++i)
        EXPECT_LT(list->Item(i - 1)->Index(), list->Item(i)->Index()) << i;
}

// Index = BCD of the two-digit parameter code: code 71 is 0x71 = 113.
TEST(Arrays, ElementsByIndex) {
    struct Case {
        const char* array;
        int index;
        const char* target;  // "" where the array has no such element
    };
    // Hex and decimal literals are mixed on purpose. For example, 121 is 0x79 and 41 is 0x29, and
    // 0x10, 0x25 and 0x45 are 16, 37 and 69. TEMPERATURE_ELEMENTS indices start at 0 for
    // ELEMENT_1, while dynamic_variables starts at 1 for pv.
    const Case cases[] = {
        {"arrVarParams", 0x71, "parZeroAdjust"},
        {"arrVarParams", 121, "parProtectCode_DEVICE"},
        {"arrVarParams", 41, "parPVUpperSensorLimit"},
        {"arrVarParams", 0x10, "parTemperature1"},
        {"arrVarParams", 0x25, "parTemperature16"},
        {"arrVarParams", 0x45, "parPosition16"},
        {"arrVarParams", 85, "ElementVolume"},  // 85 = 0x55, code 55
        {"arrVarParams", 0x99, "parDeviceTypeCode"},
        {"arrVarParams", 3, ""},
        {"arrVarParams", 8, ""},
        {"arrVarParams", 86, ""},
        {"arrVarParams", 100, ""},
        {"arrVarParams", 102, ""},
        {"arrVarParams", 71, "ClearMemory_DEVICE"},  // 71 = 0x47, code 47
        {"arrVarParams7", 113, "parZeroAdjust_7"},
        {"arrVarParams12", 85, "ElementVolume_12"},
        {"arrVarParams20", 113, "parZeroAdjust_20"},
        {"TEMPERATURE_ELEMENTS", 0, "ELEMENT_1"},
        {"TEMPERATURE_ELEMENTS", 15, "ELEMENT_16"},
        {"TEMPERATURE_ELEMENTS", 16, ""},
        {"TEMPERATURE_ELEMENTS", 18, ""},
        {"TEMPERATURE_ELEMENTS", 19, "REFERENCE_20"},
        {"dynamic_variables", 0, ""},
        {"dynamic_variables", 1, "pv"},
    };
    auto host = ddc::test::linked_host();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.array) + "[" + std::to_string(c.index) + "]");
        // Absent elements yield "", so an entry expecting "" passes only when no element has that
        // index at all.
        EXPECT_EQ(target_at(host->array(c.array), c.index), c.target);
    }
}

// Each computation replaces the element list instead of adding to it.
TEST(Arrays, RecomputationReplacesElements) {
    auto host = ddc::test::linked_host();
    Ref<ItemArray> array = host->array("arrVarParams3");
    // The array has already been filled once by the host, so this is a second computation on the
    // same object.
    host->model().ComputeArrayAttrs(host->kernel(), host->component_model(), u"arrVarParams3", array);
    // Four elements remain, the same as a single run gives for the similar arrVarParams9.
    // Appending would have given 8.
    EXPECT_EQ(array->Elements()->Count(), 4);
}

// ---------------------------------------------------------------- relations

Strings names_of(const Ref<RelationRefList>& list) {
    Strings out;
    for (std::int32_t i = 0; i < list->Count(); ++i) {
        // This is an EXPECT, not an ASSERT, so a wrong kind is reported while the names are still
        // collected and compared.
        EXPECT_EQ(list->Item(i)->Kind(), 0);
        out.push_back(ref_name(list->Item(i)));
    }
    return out;
}

// The names are unpadded, from prefix1 to prefix16.
Strings family(const std::string& prefix) {
    Strings out;
    for (int n = 1; n <= 16; ++n) out.push_back(prefix + std::to_string(n));
    return out;
}

// The parts are concatenated in the order given, so the result keeps the relative order within and
// between parts.
Strings join(std::initializer_list<Strings> parts) {
    Strings out;
    for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Relations, RegistrationAndLists) {
    auto host = ddc::test::linked_host();
    // The two unit relations come before the refresh relation.
    EXPECT_EQ(host->relation_list(),
              (Strings{"parTemperatureUnit_UNIT", "parDistanceUnit_UNIT", "parBottomPoint_REFRESH"}));

    Ref<UnitRelation> temperature = host->unit_relation("parTemperatureUnit_UNIT");
    EXPECT_EQ(ref_name(temperature->UnitVariable()), "parTemperatureUnit");
    // The expected temperature list is 3 + 16 + 8 + 16 = 43 variables.
    EXPECT_EQ(names_of(temperature->Variables()),
              join({{"parLiquidAverageTemperature", "parGasAverageTemperature", "parTemperatureRef0"},
                    family("parTemperature"),
                    {"parTemperatureRef17", "parPVLowerSensorLimit", "parPVUpperSensorLimit", "parZeroAdjust",
                     "parTemperatureX", "parTemperatureRef100Ohm", "parShortErrorValue", "parOpenErrorValue"},
                    family("parZeroAdjust_")}));

    Ref<UnitRelation> distance = host->unit_relation("parDistanceUnit_UNIT");
    EXPECT_EQ(ref_name(distance->UnitVariable()), "parDistanceUnit");
    EXPECT_EQ(names_of(distance->Variables()),
              join({{"parMeasuredDistance"},
                    family("parPosition"),
                    {"parHystereseWidth", "parGasOffset", "parLiquidOffset", "WaterLevel", "parPositionX",
                     "parBottomPoint", "parElementInterval", "OffsetWater", "parProbeLength", "ElementPosition"}}));

    Ref<RefreshRelation> refresh = host->refresh_relation("parBottomPoint_REFRESH");
    EXPECT_EQ(names_of(refresh->UpdateList()), join({family("parPosition"), family("parTemperature")}));
    EXPECT_EQ(names_of(refresh->WatchList()), Strings{"parBottomPoint"});
}

// Each computation replaces the lists, so running a builder twice leaves what one run leaves.
TEST(Relations, RecomputingReplacesTheLists) {
    auto host = ddc::test::linked_host();
    Kernel* k = host->kernel();
    ComponentModel* cm = host->component_model();
    Ref<UnitRelation> unit = host->unit_relation("parDistanceUnit_UNIT");
    // The relation is already filled, so a count of 27 rather than 54 shows the list was replaced,
    // not appended to.
    host->model().ComputeUnitSpecifier(k, cm, u"parDistanceUnit_UNIT", unit);
    EXPECT_EQ(unit->Variables()->Count(), 27);
    Ref<RefreshRelation> refresh = host->refresh_relation("parBottomPoint_REFRESH");
    // The counts stay at 32 and 1 after this second run.
    host->model().ComputeRefreshSpecifier(k, cm, u"parBottomPoint_REFRESH", refresh);
    EXPECT_EQ(refresh->UpdateList()->Count(), 32);
    EXPECT_EQ(refresh->WatchList()->Count(), 1);
}

// Unit and refresh relations have separate dispatch tables: a name of the other kind does nothing.
TEST(Relations, DispatchIsPerKind) {
    auto host = ddc::test::linked_host();
    // The factory supplies an empty relation, so any entry that appeared would have come from the
    // call below.
    Ref<UnitRelation> unit = host->factory()->NewUnitRelation();
    // A refresh relation's name is passed to the unit builder.
    Ref<UnitRelation> out =
        host->model().ComputeUnitSpecifier(host->kernel(), host->component_model(), u"parBottomPoint_REFRESH", unit);
    // The builder returns the same object it was given, even when the name matches nothing.
    EXPECT_EQ(out.get(), unit.get());
    // EXPECT_FALSE relies on the Ref's boolean test: no unit variable was set.
    EXPECT_FALSE(unit->UnitVariable());
    EXPECT_EQ(unit->Variables()->Count(), 0);

    Ref<RefreshRelation> refresh = host->factory()->NewRefreshRelation();
    // This is the reverse case: a unit relation's name is passed to the refresh builder, and both
    // lists must stay empty.
    host->model().ComputeRefreshSpecifier(host->kernel(), host->component_model(), u"parTemperatureUnit_UNIT",
                                          refresh);
    EXPECT_EQ(refresh->UpdateList()->Count(), 0);
    EXPECT_EQ(refresh->WatchList()->Count(), 0);
}

}  // namespace
