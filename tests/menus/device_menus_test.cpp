/*
 * Checks the device's menus as the host builds them through the MenuTest fixture. It covers how
 * many menus are registered and in what order, which entries each menu shows for the protect code,
 * custody mode and interval kind set beforehand, their labels, and how each offline twin differs
 * from its online menu. Further tests check that a rebuild gives the menu a new item list, that a
 * kernel returning null for every look-up makes some builds throw HostError, and the order in
 * which the builder calls the object model for one menu.
 */
#include <algorithm>

#include "menu_fixture.h"

namespace ddc::test {
namespace {

using DeviceMenus = MenuTest;

TEST_F(DeviceMenus, FiftyOneMenusInRegistrationOrder) {
    const auto& reg = host_->registered(ItemKind::Menu);
    ASSERT_EQ(reg.size(), 51u);
    // Standard menus at positions 1, 23 and 44 to 51; the online tree between the print menus.
    const std::vector<std::pair<std::size_t, std::string>> at = {
        {1, "DTM_PrintOnline_Menu"},     {2, "Main_MENU"},
        {22, "Device_Data_MENU"},        {23, "DTM_PrintOffline_Menu"},
        {24, "Main_MENU_OFFLINE"},       {35, "Basic_Setup_MENU_OFFLINE"},
        {43, "Element_Position_MENU_OFFLINE"}, {44, "DTM_Lock_Menu"},
        {50, "DTM_UpDownload_Menu"},     {51, "__DDC__connection_menu"}};
    // Positions in the table count from 1, hence reg[pos - 1].
    for (const auto& [pos, name] : at) EXPECT_EQ(reg[pos - 1], name) << "position " << pos;
    // The status display must not be registered as a menu at all.
    EXPECT_EQ(std::count(reg.begin(), reg.end(), "__DDC__status_display"), 0);
}

TEST_F(DeviceMenus, MainMenuOffersServiceOnlyWithTheServiceCode) {
    struct Case {
        int protect;
        bool service;
    };
    // Among these values, only exactly the second code adds the service entry; the value just
    // below it leaves it out, as do no code and the first code.
    const Case cases[] = {{0, false}, {first_code(), false}, {second_code() - 1, false}, {second_code(), true}};
    for (const Case& c : cases) {
        // Online and offline main menus are checked alike, with the suffix added to every expected
        // entry name.
        for (std::string suffix : {"", "_OFFLINE"}) {
            SCOPED_TRACE("protect " + std::to_string(c.protect) + " Main_MENU" + suffix);
            set(c.protect, 0, 1, 2);
            std::vector<std::string> want;
            for (const char* m : {"Basic_Setup_MENU", "Extended_Calibration_MENU", "WaterBottom_MENU", "Output_MENU",
                                  "Diagnostics_MENU", "System_Parameters_MENU"})
                want.push_back(m + suffix);
            if (c.service) want.push_back("Service_MENU" + suffix);
            EXPECT_EQ(names(entries("Main_MENU" + suffix)), want);
        }
    }
}

TEST_F(DeviceMenus, MenuEntriesAreNamedReferencesOfKindMenuOrVariable) {
    set(second_code(), 0, 1, 2);
    Ref<MenuItemList> items = host_->recompute_menu("Service_MENU_OFFLINE")->Items();
    ASSERT_EQ(items->Count(), 2);
    Ref<ItemRef> r = items->Item(0)->GetRef();
    EXPECT_EQ(u8(r->Name()), "Element_Temperature_MENU_OFFLINE");
    // Kind 2 marks a reference to a menu and 0 a reference to a variable: the offline service
    // menu's first entry is a menu, while the output menu's first entry is the variable
    // parPollingAddress.
    EXPECT_EQ(r->Kind(), 2);
    r = host_->recompute_menu("Output_MENU")->Items()->Item(0)->GetRef();
    EXPECT_EQ(u8(r->Name()), "parPollingAddress");
    EXPECT_EQ(r->Kind(), 0);
}

// Names prefix+first through prefix+last, both ends included; series("parTemperature", 1, 3) gives
// parTemperature1, parTemperature2 and parTemperature3.
std::vector<std::string> series(const std::string& prefix, int first, int last) {
    std::vector<std::string> out;
    for (int n = first; n <= last; ++n) out.push_back(prefix + std::to_string(n));
    return out;
}

// Appends b to a copy of a, so that series results can be joined with literal lists in the cases
// below.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The online menus of named entries, label and entries as catalogued (the offline twins are held
// against these below, the calibration menu in its own tests).
TEST_F(DeviceMenus, OnlineMenusAsCatalogued) {
    struct Case {
        // The label is the stored text, including any |en| tag, so tagged and plain labels are
        // both compared as written.
        std::string menu, label;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"Basic_Setup_MENU", "basic setup",
         {"parLiquidAverageTemperature", "parGasAverageTemperature", "parMeasuredDistance", "SelectAverageMethod",
          "MultiSpotType", "parHystereseWidth", "parGasOffset", "parLiquidOffset", "parPVLowerSensorLimit",
          "parPVUpperSensorLimit"}},
        {"WaterBottom_MENU", "water bottom meas.",
         {"WaterLevel", "Capacitance", "Frequency", "SelectWaterSpan", "OffsetWater", "WaterSpan", "EmptyFrequency",
          "FullFrequency", "parProbeLength", "WaterFactor"}},
        {"Output_MENU", "output",
         {"parPollingAddress", "parPreambles", "parOutputCurrent", "CommonVolt", "ReferenceVolt"}},
        {"Diagnostics_MENU", "diagnostics",
         {"parActualError", "parLastError", "BelowBottom", "parShortErrorValue", "parOpenErrorValue",
          "parErrorDisplaySelect", "ClearMemory", "parCustodyMode", "parProtectCode", "parTemperatureRef0",
          "parTemperatureRef17"}},
        {"System_Parameters_MENU", "system parameters",
         {"parManufactureID", "parSoftwareRevision", "parHardwareRevision", "parDeviceTypeCode", "parDeviceIDNumber",
          "parTemperatureUnit", "parDistanceUnit", "parBottomPoint", "parElementNumber", "parKindOfInterval",
          "parElementInterval", "parAverageNumber"}},
        {"Service_MENU", "|en|service", {"Element_Temperature_MENU", "Element_Position_MENU"}},
        {"Element_Temperature_MENU", "element temperature", series("parTemperature", 1, 16)},
        {"Element_Position_MENU", "element position", series("parPosition", 1, 16)},
        {"Primary_Values_MENU", "|en|Primary Values",
         {"parLiquidAverageTemperature", "parGasAverageTemperature", "parMeasuredDistance", "parTemperatureRef0",
          "parTemperatureRef17"}},
        {"Element_Temperature1_MENU", "|en|Element Temperature 1", series("parTemperature", 1, 10)},
        {"Element_Temperature2_MENU", "|en|Element Temperature 2",
         series("parTemperature", 11, 16) +
             std::vector<std::string>{"SelectAverageMethod", "MultiSpotType", "parPVLowerSensorLimit",
                                      "parPVUpperSensorLimit"}},
        {"Element_Position1_MENU", "|en|Element Position 1", series("parPosition", 1, 10)},
        {"Element_Position2_MENU", "|en|Element Position 2",
         series("parPosition", 11, 16) +
             std::vector<std::string>{"parHystereseWidth", "ClearMemory", "parGasOffset", "parLiquidOffset"}},
        {"WB_Primary_Advanced_temp_MENU", "|en|WB Primary Advanced temp",
         {"WaterLevel", "Capacitance", "Frequency", "ElementPoint", "ElementPosition", "ElementVolume",
          "SelectWaterSpan", "OffsetWater", "WaterSpan"}},
        {"WB_Adjustment_Operation_Power_MENU", "|en|WB Adjustment Operation Power",
         {"EmptyFrequency", "FullFrequency", "parProbeLength", "WaterFactor", "CommonVolt", "parOutputCurrent",
          "ReferenceVolt"}},
        {"Temperature_Adjustment_MENU", "|en|Temperature Adjustment",
         {"parCalibrationSelect", "parZeroAdjust", "parAdjustSpan", "parTemperatureX", "parPositionX",
          "parResistanceX", "ResistanceAdjust", "parElementType", "parAverageNumber", "parProtectCode"}},
        {"Device_Settings1_MENU", "|en|Device Settings 1",
         {"parActualError", "parTemperatureUnit", "parElementNumber", "parPreambles", "parDistanceUnit",
          "parKindOfInterval", "parBottomPoint", "parElementInterval", "parShortErrorValue", "parOpenErrorValue"}},
        {"Device_Settings2_MENU", "|en|Device Settings 2",
         {"parDeviceIDNumber", "parLastError", "parErrorDisplaySelect", "parCustodyMode", "parPollingAddress",
          "parManufactureID", "parSoftwareRevision", "parHardwareRevision", "BelowBottom", "parDeviceTypeCode"}},
        {"Device_Data_MENU", "|en|Device Data", {"tag", "descriptor", "message", "date", "final_assembly_number"}},
    };
    set(second_code(), 0, 1, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        const std::vector<Shown> got = entries(c.menu);
        EXPECT_EQ(names(got), c.entries);
        // With the second code, interval 1 and no custody, no entry of these online menus is
        // read-only.
        EXPECT_TRUE(std::none_of(got.begin(), got.end(), [](const Shown& s) { return s.read_only; }));
        EXPECT_EQ(u8(host_->menu(c.menu)->Label()), c.label);
    }
}

// Offline twins: same label and entries as online, except for the listed differences.
TEST_F(DeviceMenus, OfflineTwinsDifferOnlyWhereListed) {
    struct Case {
        std::string menu;
        std::vector<std::string> read_only;  // "*" = every entry
        // The one entry the offline twin drops; empty when nothing is dropped.
        std::string left_out;
    };
    const Case cases[] = {
        {"Primary_Values_MENU", {}, ""},
        {"Element_Temperature_MENU", {"*"}, ""},
        {"Element_Position_MENU", {"*"}, ""},
        {"Element_Temperature1_MENU", {"*"}, ""},
        {"Element_Position1_MENU", {}, ""},
        {"Element_Position2_MENU", {}, "ClearMemory"},
        {"Diagnostics_MENU", {}, "ClearMemory"},
        {"Output_MENU", {"parPreambles"}, ""},
        {"Device_Settings1_MENU", {"parPreambles"}, ""},
        {"Device_Settings2_MENU", {}, ""},
        {"Basic_Setup_MENU", {}, ""},
        {"WaterBottom_MENU", {}, ""},
        {"System_Parameters_MENU", {}, ""},
        {"Temperature_Adjustment_MENU", {}, ""},
        {"WB_Primary_Advanced_temp_MENU", {}, ""},
        {"WB_Adjustment_Operation_Power_MENU", {}, ""},
    };
    set(second_code(), 0, 1, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        std::vector<Shown> want;
        // The expected offline list is derived from the online one: each online entry must be
        // editable, the left-out entry is skipped, and the rest take the listed read-only marks.
        // Output_MENU's five entries, for instance, come back offline with only parPreambles
        // marked read-only.
        for (Shown s : entries(c.menu)) {
            EXPECT_FALSE(s.read_only);
            if (s.name == c.left_out) continue;
            s.read_only = std::count(c.read_only.begin(), c.read_only.end(), "*") ||
                          std::count(c.read_only.begin(), c.read_only.end(), s.name);
            want.push_back(s);
        }
        EXPECT_EQ(entries(c.menu + "_OFFLINE"), want);
        // The twin's label must equal the online label exactly.
        EXPECT_EQ(host_->menu(c.menu + "_OFFLINE")->Label(), host_->menu(c.menu)->Label());
    }
    // Dropping ClearMemory takes Element_Position2_MENU from ten online entries to nine offline,
    // and Diagnostics_MENU from eleven to ten.
    EXPECT_EQ(entries("Element_Position2_MENU_OFFLINE").size(), 9u);
    EXPECT_EQ(entries("Diagnostics_MENU_OFFLINE").size(), 10u);
}

TEST_F(DeviceMenus, OfflineElementTemperatures11To16OnlyWithTheServiceCode) {
    // The four entries that end the offline menu whatever the code.
    const std::vector<Shown> always = {{"SelectAverageMethod"}, {"MultiSpotType"}, {"parPVLowerSensorLimit"},
                                       {"parPVUpperSensorLimit"}};
    for (int protect : {0, first_code(), second_code()}) {
        SCOPED_TRACE(protect);
        set(protect, 0, 1, 2);
        std::vector<Shown> want;
        // Only the second code adds parTemperature11 to parTemperature16, all read-only, ahead of
        // those four; with no code or the first code the menu shows just the four.
        if (protect == second_code())
            for (int n = 11; n <= 16; ++n) want.push_back({"parTemperature" + std::to_string(n), true});
        want.insert(want.end(), always.begin(), always.end());
        EXPECT_EQ(entries("Element_Temperature2_MENU_OFFLINE"), want);
        EXPECT_EQ(entries("Element_Temperature2_MENU").size(), 10u);  // online: always all ten
    }
}

TEST_F(DeviceMenus, LabelsAsCatalogued) {
    // Labels of a few menus, an offline one among them, compared with their stored text.
    const std::pair<const char*, const char*> cases[] = {
        {"Main_MENU", "|en|Main Menu"},
        {"Basic_Setup_MENU", "basic setup"},
        {"Extended_Calibration_MENU_OFFLINE", "extended calibr."},
        {"Service_MENU", "|en|service"},
        {"WB_Adjustment_Operation_Power_MENU", "|en|WB Adjustment Operation Power"},
        {"Device_Data_MENU", "|en|Device Data"},
    };
    for (const auto& [menu, label] : cases) {
        SCOPED_TRACE(menu);
        EXPECT_EQ(u8(host_->menu(menu)->Label()), label);
    }
}

// The first build, with the service code, has seven entries; the second, without it, has six. The
// first list still holds seven afterwards, so a rebuild sets a new list on the menu rather than
// refilling the old one.
TEST_F(DeviceMenus, RebuildingReplacesTheItemList) {
    set(second_code(), 0, 1, 2);
    Ref<MenuItemList> first = host_->recompute_menu("Main_MENU")->Items();
    set(0, 0, 1, 2);
    Ref<MenuItemList> second = host_->recompute_menu("Main_MENU")->Items();
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->Count(), 7);
    EXPECT_EQ(second->Count(), 6);
}

// A kernel that answers Nothing instead of failing: every item it is asked for is missing.
class NothingKernel final : public Kernel {
public:
    Ref<Variable> GetVariable(ItemRef*) override { return nullptr; }
    Ref<ItemArray> GetArray(ItemRef*) override { return nullptr; }
    Ref<ItemCollection> GetCollection(ItemRef*) override { return nullptr; }
    Ref<Method> GetMethod(ItemRef*) override { return nullptr; }
    Ref<ItemHandle> GetArrayElement(ItemArray*, const Variant&) override { return nullptr; }
    Ref<ItemHandle> GetCollectionMember(ItemCollection*, const Variant&) override { return nullptr; }
};

// A missing condition variable, element array or DTMData fails the build instead of crashing it;
// menus of named entries only need no look-up at all.
TEST_F(DeviceMenus, BuildFailsWhenTheKernelAnswersNothing) {
    // Each menu name, paired with whether building it must throw HostError; DTM_UpDownload_Menu
    // needs no look-up and must build without error.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"Main_MENU", true},                     // parProtectCode, for the service menu
        {u"Element_Temperature2_MENU_OFFLINE", true},
        {u"Extended_Calibration_MENU", true},     // TEMPERATURE_ELEMENTS
        {u"__DDC__connection_menu", true},        // DTMData
        {u"DTM_UpDownload_Menu", false},
    };
    // One kernel serves all the cases, since it holds no state.
    Ref<NothingKernel> kernel = make<NothingKernel>();
    for (const auto& c : cases) {
        const auto& menu = c.first;
        SCOPED_TRACE(u8(menu));
        // A fresh menu object for each case, filled by calling ComputeMenuAttrs directly with the
        // NothingKernel in place of the host's own kernel.
        Ref<Menu> obj = host_->factory()->NewMenu();
        auto build = [&] { host_->model().ComputeMenuAttrs(kernel.get(), host_->component_model(), menu, obj); };
        if (c.second)
            EXPECT_THROW(build(), HostError);
        else
            EXPECT_NO_THROW(build());
    }
}

// The builder's calls for one menu: label, a fresh list set on the menu, then per entry a new item,
// its reference, its qualifier and the append.
TEST_F(DeviceMenus, BuilderCallOrder) {
    host_->log().enable(true);
    host_->recompute_menu("Output_MENU_OFFLINE");
    const auto& log = host_->log().entries();
    ASSERT_GE(log.size(), 2u);
    // The label is set first, and the list is handed to the menu before any entry is added.
    EXPECT_EQ(log[0], R"(Menu.Label("output"))");
    EXPECT_EQ(log[1], "Menu.Items(obj)");
    // parPreambles is the one read-only entry of this offline menu, so its item is the one that
    // gets Qualifier(1, -1).
    const std::vector<std::string> preambles = {R"(ItemRef.Init("parPreambles", 0))",
                                                R"(MenuItem.Ref(ref("parPreambles",0)))",
                                                "MenuItem.Qualifier(1, -1)", "MenuItemList.Add(obj, 0, 0)"};
    auto it = std::search(log.begin(), log.end(), preambles.begin(), preambles.end());
    EXPECT_NE(it, log.end());
    // One append for each of the menu's five entries, and one qualifier call, for its single
    // read-only entry.
    EXPECT_EQ(std::count(log.begin(), log.end(), "MenuItemList.Add(obj, 0, 0)"), 5);
    EXPECT_EQ(std::count(log.begin(), log.end(), "MenuItem.Qualifier(1, -1)"), 1);
}

}  // namespace
}  // namespace ddc::test
