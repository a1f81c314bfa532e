/*
 * Checks how the extended calibration menu and its offline twin are built: three fixed entries,
 * then six entries taken from one collection of the TEMPERATURE_ELEMENTS array, chosen by
 * parCalibrationSelect's value. The fixture's set() takes the protect code, custody mode, interval
 * kind and that selection before each build, and entries() returns what the menu shows along with
 * its read-only marks. The tests cover the read-only rules, the errors reported when the element
 * or a member is missing or of the wrong kind, and the order of kernel calls the host log records.
 */
#include <algorithm>

#include "menu_fixture.h"

namespace ddc::test {
namespace {

using CalibrationMenus = MenuTest;

// The three entries that lead both menus in every case, none of them marked read-only.
const std::vector<Shown> kFixed = {{"parAdjustSpan"}, {"parElementType"}, {"parCalibrationSelect"}};
// Targets of element 3's six members, in the order of the Case arrays below; the selection value 2
// used by these tests gives this element.
const std::vector<std::string> kElement3 = {"parTemperature3", "parPosition3",    "ElementVolume_3",
                                            "parZeroAdjust_3", "parResistance_3", "ResistanceAdjust_3"};

// Builds the nine entries a menu should show: the fixed three, then refs[i] with read-only mark
// ro[i]. refs must hold at least six names.
std::vector<Shown> expected(const std::vector<std::string>& refs, const std::array<bool, 6>& ro) {
    std::vector<Shown> out = kFixed;
    for (std::size_t i = 0; i < 6; ++i) out.push_back({refs[i], ro[i]});
    return out;
}

TEST_F(CalibrationMenus, ReadOnlyMarksFollowIntervalCodeAndCustody) {
    struct Case {
        int interval, protect, custody;
        std::array<bool, 6> online;  // TEMPERATURE, POSITION, VOLUME, ZEROADJUST, RESISTANCE, RESISTANCEADJUST
        std::array<bool, 6> offline;
    };
    const int first = first_code(), second = second_code();
    // Example: interval 1 with the second code and no custody marks only the temperature and
    // resistance entries read-only online; offline, the volume entry is read-only as well. No
    // code, or the first code plus one at interval 2, marks all six.
    const Case cases[] = {
        {1, second, 0, {1, 0, 0, 0, 1, 0}, {1, 0, 1, 0, 1, 0}},  // position editable, unlocked
        {1, first, 0, {1, 1, 0, 0, 1, 0}, {1, 1, 1, 0, 1, 0}},   // the first code unlocks, not positions
        {0, second, 0, {1, 1, 0, 0, 1, 0}, {1, 1, 1, 0, 1, 0}},  // fixed interval: positions read-only
        {1, second, 1, {1, 0, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1}},  // custody mode locks
        {1, 0, 0, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},       // no code
        {2, first + 1, 0, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << c.interval << " code " << c.protect << " custody "
                                        << c.custody);
        set(c.protect, c.custody, c.interval, 2);
        EXPECT_EQ(entries("Extended_Calibration_MENU"), expected(kElement3, c.online));
        EXPECT_EQ(entries("Extended_Calibration_MENU_OFFLINE"), expected(kElement3, c.offline));
    }
    // No case may leave an error, so every element member exists for selection 2.
    EXPECT_TRUE(host_->errors().empty());
}

// No element at the selected index: every element entry reports twice and stays null.
TEST_F(CalibrationMenus, MissingElementReportsTwicePerEntry) {
    struct Case {
        std::string menu;
        int interval, protect;
        // Source positions of the six element entries as the error texts carry them; they move
        // with the interval kind and the code.
        std::vector<std::string> positions;
    };
    const std::string on = "11/ba/0401/OnlineM:", off = "11/ba/0401/OfflineMNew:";
    const Case cases[] = {
        {"Extended_Calibration_MENU", 0, 0,
         {on + "  49, 60", on + "  54, 68", on + "  68, 60", on + "  69, 60", on + "  70, 60", on + "  71, 60"}},
        {"Extended_Calibration_MENU", 1, second_code(),
         {on + "  49, 60", on + "  52, 68", on + "  61, 60", on + "  62, 60", on + "  63, 60", on + "  64, 60"}},
        {"Extended_Calibration_MENU_OFFLINE", 1, second_code(),
         {off + "  25, 60", off + "  28, 68", off + "  37, 60", off + "  38, 53", off + "  39, 60", off + "  40, 60"}},
        {"Extended_Calibration_MENU_OFFLINE", 0, 0,
         {off + "  25, 60", off + "  30, 68", off + "  44, 60", off + "  45, 53", off + "  46, 60", off + "  47, 60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu + " " + c.positions[1]);
        // Errors pile up across builds, so they are cleared here and each case is compared on its
        // own.
        host_->clear_errors();
        set(c.protect, 0, c.interval, 16);
        // With selection 16 there is no element, yet the menu still has nine entries: the fixed
        // three, then six with no name.
        std::vector<Shown> got = entries(c.menu);
        ASSERT_EQ(got.size(), 9u);
        for (std::size_t i = 3; i < 9; ++i) EXPECT_EQ(got[i].name, "") << i;
        std::vector<std::string> want;
        // Each entry's position is expected twice in a row, in entry order.
        for (const std::string& p : c.positions)
            for (int twice = 0; twice < 2; ++twice) want.push_back(p + ": reference evaluates to Nothing");
        EXPECT_EQ(host_->errors(), want);
    }
}

// VOLUME is erased, the member then at index 2 is replaced by a ZEROADJUST that is a collection,
// and TEMPERATURE is pointed at a menu. The menu is accepted as an entry and keeps TEMPERATURE's
// read-only mark. The missing VOLUME and the collection each leave a blank entry and report one
// error at their own position.
TEST_F(CalibrationMenus, MissingMemberReportsOnceWrongKindReportsItsOwnText) {
    auto members = element_members(3);
    members.erase(members.begin() + 2);                               // no VOLUME
    members[2] = {"ZEROADJUST", "ELEMENT_3", ItemKind::Collection};  // a collection is no menu entry
    members[0] = {"TEMPERATURE", "Main_MENU", ItemKind::Menu};       // a menu is
    install_collection("ELEMENT_3", members);
    set(second_code(), 0, 1, 2);
    EXPECT_EQ(entries("Extended_Calibration_MENU"),
              expected({"Main_MENU", "parPosition3", "", "", "parResistance_3", "ResistanceAdjust_3"},
                       {1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(host_->errors(), (std::vector<std::string>{
                                   "11/ba/0401/OnlineM:  61, 60: reference evaluates to Nothing",
                                   "11/ba/0401/OnlineM:  62, 60: reference must evaluate to variables, menus, "
                                   "edit displays, or methods ",
                               }));
}

// The element is looked up with parCalibrationSelect's value as read, the member by name.
TEST_F(CalibrationMenus, ElementReferenceCallSequence) {
    set(0, 0, 0, 2);
    host_->log().enable(true);
    host_->recompute_menu("Extended_Calibration_MENU");
    const auto& log = host_->log().entries();
    // Expected trace: the array is fetched, parCalibrationSelect is read and its value 2 is passed
    // as the element index, the TEMPERATURE member is fetched by name, and its target becomes an
    // item that gets Qualifier(1, -1), the read-only mark TEMPERATURE carries in every case.
    const std::vector<std::string> want = {
        R"(ItemRef.Init("TEMPERATURE_ELEMENTS", 8))",     R"(Kernel.GetArray(ref("TEMPERATURE_ELEMENTS",8)))",
        R"(ItemRef.Init("parCalibrationSelect", 0))",     R"(Kernel.GetVariable(ref("parCalibrationSelect",0)))",
        "Variable.Value()",                               "Kernel.GetArrayElement(obj, ui1:2)",
        R"(Kernel.GetCollectionMember(obj, bstr:"TEMPERATURE"))", R"(MenuItem.Ref(ref("parTemperature3",0)))",
        "MenuItem.Qualifier(1, -1)",                      "MenuItemList.Add(obj, 0, 0)"};
    EXPECT_TRUE(in_order(log, want));
    // Each condition is evaluated once per build, reading every operand.
    EXPECT_EQ(std::count(log.begin(), log.end(), R"(Kernel.GetVariable(ref("parCustodyMode",0)))"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), R"(Kernel.GetVariable(ref("parKindOfInterval",0)))"), 1);
    // The protect code is read three times per build, so a change in how many reads the conditions
    // make breaks this count.
    EXPECT_EQ(std::count(log.begin(), log.end(), R"(Kernel.GetVariable(ref("parProtectCode",0)))"), 3);
}

}  // namespace
}  // namespace ddc::test
