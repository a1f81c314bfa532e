/*
 * Builds one host Menu from a MenuRow: it sets the label, attaches a new item list, and adds one
 * menu item for each entry that is not left out and whose condition holds. The reference depends
 * on the target kind: a named variable, a submenu (with _OFFLINE appended inside an offline twin),
 * a member of the TEMPERATURE_ELEMENTS element picked by parCalibrationSelect, or a DTMData
 * member. Conditions read device values through current_value, each base test at most once per
 * build_menu call. Problems with element entries go to the host's error log, while Nothing answers
 * and missing DTMData members throw HostError.
 */
#include "menus/menu_builder.h"

#include <array>
#include <optional>
#include <string>

#include "catalogue_base/access_codes.h"
#include "catalogue_base/table_helpers.h"
#include "host/text.h"

namespace ddc::menus {

using namespace ddc::host;

namespace {

using module::current_value;

// A host may answer Nothing instead of failing the call: using that answer fails the build,
// it must not take the host down with it.
template <class T>
T& need(const Ref<T>& object, std::string_view what) {
    // A null answer becomes a HostError naming what was missing, so the build stops by exception
    // rather than dereferencing null.
    if (!object) throw HostError(kErrPointer, "DDC11_B8_0501", std::string(what) + " is Nothing");
    return *object;
}

// Equality of a variable's current value with an integer constant, read afresh.
bool equals(const module::CallContext& host, std::string_view variable, std::int32_t constant) {
    // Both sides are compared as doubles: 1 in any numeric kind matches 1, and a string or empty
    // value reads as 0, so it matches a constant of 0.
    return current_value(host, variable).as_double() == static_cast<double>(constant);
}

// The user's protect code is `which` access code (never, while the setting is unusable).
bool protect_code_is(const module::CallContext& host, module::AccessCode which) {
    return module::is_access_code(current_value(host, "parProtectCode").as_double(), which);
}

// The conditions of one build. Each base condition is read once, when first needed; its negation
// (the else branch) reuses the result. Every operand of a condition is read, as written.
class Conditions {
public:
    explicit Conditions(const module::CallContext& host) : host_(host) {}

    // Maps each display condition onto one of three cached tests; the paired conditions are the
    // negations of tests 1 and 2.
    bool holds(Cond c) {
        switch (c) {
            case Cond::Always: return true;
            case Cond::ServiceAccess: return base(0);
            case Cond::PositionEditable: return base(1);
            case Cond::PositionLocked: return !base(1);
            case Cond::Unlocked: return base(2);
            case Cond::Locked: return !base(2);
        }
        return false;
    }

private:
    bool base(std::size_t which) {
        // The first call per test evaluates and stores it, so later entries of the same build see
        // the same answer.
        if (!memo_[which]) memo_[which] = evaluate(which);
        return *memo_[which];
    }
    bool evaluate(std::size_t which) const {
        using module::AccessCode;
        switch (which) {
            case 0: return protect_code_is(host_, AccessCode::SecondUnlock);
            // PositionEditable needs parKindOfInterval equal to 1 and the second unlock code.
            case 1: {
                bool interval = equals(host_, "parKindOfInterval", 1);
                bool code = protect_code_is(host_, AccessCode::SecondUnlock);
                return interval && code;
            }
            // Unlocked needs either unlock code and parCustodyMode at 0; Locked is every other
            // case.
            default: {
                bool first = protect_code_is(host_, AccessCode::FirstUnlock);
                bool second = protect_code_is(host_, AccessCode::SecondUnlock);
                bool custody = equals(host_, "parCustodyMode", 0);
                return (first || second) && custody;
            }
        }
    }

    const module::CallContext& host_;
    // One slot per test number 0 to 2, empty until that test is first needed.
    std::array<std::optional<bool>, 3> memo_{};
};

void report(const module::CallContext& host, std::string_view text) {
    Ref<ErrorLog> log = host.cm->GetErrorLog();
    log->ReportError(u16(text));
}

// TEMPERATURE_ELEMENTS[parCalibrationSelect].member, or null with the entry's reports.
Ref<ItemRef> element_reference(const module::CallContext& host, std::string_view member, const ReportTexts& texts) {
    Ref<ItemRef> array_ref = module::item_ref(*host.factory, "TEMPERATURE_ELEMENTS", ItemKind::ItemArray);
    Ref<ItemHandle> array_handle = need(host.kernel->GetArray(array_ref.get()), "TEMPERATURE_ELEMENTS").Handle();
    Ref<ItemArray> array = need(array_handle, "TEMPERATURE_ELEMENTS").AsArray();

    // The element is chosen by the selector's value as read now, passed to the host unchanged as
    // the index.
    Variant select = current_value(host, "parCalibrationSelect");
    Ref<ItemHandle> handle = host.kernel->GetArrayElement(array.get(), select);
    if (!handle) {
        report(host, texts.nothing.view());
    } else {
        Ref<ItemCollection> element = handle->AsCollection();
        handle = host.kernel->GetCollectionMember(element.get(), Variant::str(u16(member)));
    }
    if (!handle) {
        report(host, texts.nothing.view());
        return nullptr;
    }
    Ref<ItemRef> ref = handle->GetRef();
    // Only variables, menus, edit displays and methods are accepted as menu targets; any other
    // kind logs the kind report and yields null.
    switch (static_cast<ItemKind>(need(ref, member).Kind())) {
        case ItemKind::Variable:
        case ItemKind::Menu:
        case ItemKind::EditDisplay:
        case ItemKind::Method: return ref;
        default: report(host, texts.kind.view()); return nullptr;
    }
}

// DTMData.member. The member must exist: a missing one fails the build, as any missing item would.
Ref<ItemRef> dtm_data_reference(const module::CallContext& host, std::string_view member) {
    Ref<ItemRef> coll_ref = module::item_ref(*host.factory, "DTMData", ItemKind::Collection);
    Ref<ItemHandle> coll_handle = need(host.kernel->GetCollection(coll_ref.get()), "DTMData").Handle();
    Ref<ItemCollection> collection = need(coll_handle, "DTMData").AsCollection();
    Ref<ItemHandle> handle = host.kernel->GetCollectionMember(collection.get(), Variant::str(u16(member)));
    if (!handle) throw HostError(kErrPointer, "DDC11_B8_0501", "DTMData has no member " + std::string(member));
    return handle->GetRef();
}

Ref<ItemRef> reference(const module::CallContext& host, const MenuRow& menu, const EntryRow& e) {
    switch (e.target) {
        case Target::Variable: return module::item_ref(*host.factory, e.name, ItemKind::Variable);
        case Target::Menu:
            // Submenus of an offline menu are looked up under the name with _OFFLINE appended.
            return module::item_ref(*host.factory,
                                    menu.offline_twin ? std::string(e.name) + "_OFFLINE" : std::string(e.name),
                                    ItemKind::Menu);
        case Target::Element: return element_reference(host, e.name, *e.reports);
        case Target::DtmData: return dtm_data_reference(host, e.name);
    }
    return nullptr;
}

}  // namespace

void build_menu(const MenuRow& row, const module::CallContext& host, Menu& menu) {
    menu.SetLabel(u16(row.label));
    Ref<MenuItemList> items = host.factory->NewMenuItemList();
    menu.SetItems(items.get());

    // A fresh Conditions per call, so each menu build reads the device values again.
    Conditions conditions(host);
    for (const EntryRow& e : row.entries) {
        // Left-out entries are dropped before their condition is evaluated, so they trigger no
        // reads of their own.
        if (!row.left_out.empty() && e.name == row.left_out) continue;
        if (!conditions.holds(e.shown)) continue;
        Ref<MenuItem> item = host.factory->NewMenuItem();
        Ref<ItemRef> ref = reference(host, row, e);
        item->SetRef(ref.get());
        // Read-only comes from the entry, the whole menu, or the menu's one named entry; any of
        // the three sets the qualifier.
        if (e.read_only || row.all_read_only || (!row.read_only.empty() && e.name == row.read_only))
            item->Qualifier(1, kTrue);
        items->Add(item.get(), 0, 0);
    }
}

}  // namespace ddc::menus
