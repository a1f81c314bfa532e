/*
 * Checks the menus the module builds on the MenuTest host, which installs the condition variables,
 * TEMPERATURE_ELEMENTS and DTMData before each test. Each test sets the four condition variables
 * and rebuilds a menu with entries(). It then compares the names and read-only marks read back,
 * and finally checks that the host recorded no errors. The connection-menu tests look at the host
 * call log to see how DTMData members are resolved, and check that a removed member makes the
 * build throw.
 */
#include <set>

#include "menu_fixture.h"

namespace ddc::test {
namespace {

using StandardMenus = MenuTest;

// Hand-typed oracle of the up/download list's read-only entries.
std::set<std::string> up_download_read_only() {
    // Eleven names are listed singly, and the loop below adds three prefixes times sixteen
    // elements, which gives the 59 asserted in the test.
    std::set<std::string> ro = {"ClearMemory",           "parProtectCode_DEVICE", "parPreambles",
                                "parMeasuredDistance",   "MultiSpotType",         "parPVLowerSensorLimit",
                                "parPVUpperSensorLimit", "parPositionX",          "parElementNumber",
                                "parKindOfInterval",     "parDeviceIDNumber"};
    // Only elements 1 to 16 are added, so the entries for element 20, such as parZeroAdjust_20,
    // are expected to be writable.
    for (int n = 1; n <= 16; ++n)
        for (const char* p : {"parTemperature", "ElementVolume_", "parPosition"}) ro.insert(p + std::to_string(n));
    return ro;
}

TEST_F(StandardMenus, UpDownloadListHas177EntriesWith59ReadOnly) {
    // Runs once unprotected and once with the second unlock code. The size, read-only marks and
    // order must be the same under both protection states, with custody 1, interval 1 and select
    // 16 held fixed.
    for (int protect : {0, second_code()}) {
        SCOPED_TRACE(protect);
        set(protect, 1, 1, 16);
        std::vector<Shown> got = entries("DTM_UpDownload_Menu");
        ASSERT_EQ(got.size(), 177u);
        const std::set<std::string> ro = up_download_read_only();
        // Checks the hand-typed oracle itself, so a misspelt or merged name fails here and not as
        // scattered mismatches below.
        ASSERT_EQ(ro.size(), 59u);
        std::set<std::string> seen;
        for (const Shown& s : got) {
            EXPECT_EQ(s.read_only, ro.count(s.name) == 1) << s.name;
            // set::insert returns false in .second for a name already seen, which catches any
            // entry that appears twice.
            EXPECT_TRUE(seen.insert(s.name).second) << "twice: " << s.name;
        }
        // Boundaries of the list's segments (1-based positions).
        const std::pair<int, const char*> at[] = {
            {1, "parTemperatureUnit"}, {26, "parTemperatureRef100Ohm"}, {27, "parResistance_1"},
            {42, "parResistance_16"},  {43, "parResistance_20"},        {44, "manufacturer_id"},
            {57, "final_assembly_number"}, {58, "parTemperature1"},     {73, "parTemperature16"},
            {74, "SelectAverageMethod"},   {103, "parPositionRef100Ohm"}, {104, "parZeroAdjust_1"},
            {105, "ResistanceAdjust_1"},   {106, "ElementVolume_1"},    {151, "ElementVolume_16"},
            {152, "parZeroAdjust_20"},     {153, "ResistanceAdjust_20"}, {154, "parMeasuredDistance"},
            {158, "parPosition1"},         {173, "parPosition16"},      {174, "parPositionX"},
            {177, "parDeviceIDNumber"}};
        // Positions are 1-based. For example, position 177 reads got[176], the last entry, which
        // the size assertion above guarantees exists.
        for (const auto& [pos, name] : at) EXPECT_EQ(got[static_cast<std::size_t>(pos - 1)].name, name) << pos;
    }
    // Errors are checked only after both protection passes, so an error from either run fails the
    // test.
    EXPECT_TRUE(host_->errors().empty());
}

TEST_F(StandardMenus, MenusAsCatalogued) {
    struct Case {
        std::string menu, label;
        std::vector<Shown> entries;
    };
    // Observe and Trend share one expected list, and none of its entries is read-only, since Shown
    // defaults read_only to false.
    const std::vector<Shown> observed = {{"parLiquidAverageTemperature"}, {"parGasAverageTemperature"},
                                         {"parMeasuredDistance"}, {"parTemperatureRef0"}, {"parTemperatureRef17"}};
    // Labels are compared as the raw strings the host returns, language markers included.
    // polling_address on the connection menu is the only entry marked read-only.
    const Case cases[] = {
        {"DTM_PrintOnline_Menu", "|en|Online", {{"Main_MENU"}, {"Device_Data_MENU"}}},
        {"DTM_PrintOffline_Menu", "|en|Offline", {{"Main_MENU_OFFLINE"}, {"Device_Data_MENU"}}},
        {"DTM_Lock_Menu", "|en|Un-/Locking", {{"parProtectCode"}, {"parCustodyMode"}}},
        {"DTM_Reset_Menu", "Reset", {{"ClearMemory"}}},
        {"DTM_Diagnosis_Menu", "|en|Diagnosis", {{"parActualError"}, {"parLastError"}, {"device_status"}}},
        {"DTM_Observe_Menu", "|en|observe", observed},
        {"DTM_Trend_Menu", "Trend", observed},
        {"DTM_HeaderDummy", "Dummy menu for header variables",
         {{"DeviceNameLocal"}, {"DeviceTypeLocal"}, {"software_revision"}, {"tag"}}},
        {"__DDC__connection_menu", "Communication|de|Kommunikation",
         {{"tag"}, {"polling_address", true}, {"__DDC__DynAvailTime"}, {"__DDC__StaticAvailTime"},
          {"__DDC__RefreshOnConnect"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        EXPECT_EQ(entries(c.menu), c.entries);
        EXPECT_EQ(u8(host_->menu(c.menu)->Label()), c.label);
    }
    EXPECT_TRUE(host_->errors().empty());
}

TEST_F(StandardMenus, ConnectionMenuResolvesDtmDataMembers) {
    host_->log().enable(true);
    host_->recompute_menu("__DDC__connection_menu");
    // in_order allows other log lines in between. The sequence shows DTMData fetched afresh for
    // each member, each member's target handed to MenuItem.Ref, and the qualifier call coming
    // after polling_address's reference.
    EXPECT_TRUE(in_order(host_->log().entries(),
                         {R"(ItemRef.Init("DTMData", 9))", R"(Kernel.GetCollection(ref("DTMData",9)))",
                          R"(Kernel.GetCollectionMember(obj, bstr:"TAG"))", R"(MenuItem.Ref(ref("tag",0)))",
                          R"(Kernel.GetCollection(ref("DTMData",9)))",
                          R"(Kernel.GetCollectionMember(obj, bstr:"ADDRESSNr"))",
                          R"(MenuItem.Ref(ref("polling_address",0)))", "MenuItem.Qualifier(1, -1)"}));
}

// A missing member fails the build (as a host call on a missing item would); nothing is reported.
TEST_F(StandardMenus, ConnectionMenuFailsWithoutItsMember) {
    // Replaces DTMData with a collection that lacks ADDRESSNr, the second member the connection
    // menu resolves.
    install_collection("DTMData", {{"TAG", "tag"}});
    Ref<Menu> obj(host_->factory()->NewMenu().get());
    // Builds into a fresh Menu through the model directly. The missing member must surface as a
    // thrown HostError while host_->errors() stays empty.
    EXPECT_THROW(host_->model().ComputeMenuAttrs(host_->kernel(), host_->component_model(), u"__DDC__connection_menu",
                                                 obj),
                 HostError);
    EXPECT_TRUE(host_->errors().empty());
}

}  // namespace
}  // namespace ddc::test
