#include "runtime/item_store.h"

#include <iterator>

namespace ddc::runtime {

namespace {

using Build = bool (*)(IDDDataModel& model, Kernel* k, ComponentModel* cm, const Str& name, Item* item);

// Runs the module's builder `Compute` on `item` when it is an object of type T; false when it is not.
template <class T, Ref<T> (IDDDataModel::*Compute)(Kernel*, ComponentModel*, const Str&, Ref<T>&)>
bool build(IDDDataModel& model, Kernel* k, ComponentModel* cm, const Str& name, Item* item) {
    Ref<T> obj(dynamic_cast<T*>(item));
    if (!obj) return false;
    (model.*Compute)(k, cm, name, obj);
    return true;
}

// What the store knows of each item kind, in ItemKind's order.
struct KindRow {
    ItemKind kind;
    std::string_view name;  // in messages
    Build build;            // null: registered only, nothing to compute
};

constexpr KindRow kKindRows[] = {
    {ItemKind::Variable, "variable", &build<Variable, &IDDDataModel::ComputeVarAttrs>},
    {ItemKind::Command, "command", &build<Command, &IDDDataModel::ComputeCmdAttrs>},
    {ItemKind::Menu, "menu", &build<Menu, &IDDDataModel::ComputeMenuAttrs>},
    {ItemKind::EditDisplay, "edit display", nullptr},
    {ItemKind::Method, "method", &build<Method, &IDDDataModel::ComputeMethodAttrs>},
    {ItemKind::RefreshRelation, "refresh relation", &build<RefreshRelation, &IDDDataModel::ComputeRefreshSpecifier>},
    {ItemKind::UnitRelation, "unit relation", &build<UnitRelation, &IDDDataModel::ComputeUnitSpecifier>},
    {ItemKind::WriteAsOneRelation, "write-as-one relation", nullptr},
    {ItemKind::ItemArray, "array", &build<ItemArray, &IDDDataModel::ComputeArrayAttrs>},
    {ItemKind::Collection, "collection", &build<ItemCollection, &IDDDataModel::ComputeCollectionAttrs>},
};

constexpr bool rows_in_kind_order() {
    for (std::size_t i = 0; i < std::size(kKindRows); ++i)
        if (static_cast<std::size_t>(kKindRows[i].kind) != i) return false;
    return true;
}
static_assert(rows_in_kind_order(), "kKindRows is indexed by ItemKind");

// The row of `kind`, or null for a number that is no kind.
const KindRow* row_of(ItemKind kind) {
    const auto k = static_cast<std::size_t>(kind);
    return k < std::size(kKindRows) ? &kKindRows[k] : nullptr;
}

}  // namespace

std::string_view item_kind_name(ItemKind kind) {
    const KindRow* row = row_of(kind);
    return row != nullptr ? row->name : "item";
}

ItemStore::ItemStore(CallLog& log) : log_(log) {
    static_assert(std::size(kKindRows) == kKinds);
    // Room for a device description of a few hundred items without rehashing during start-up.
    for (ItemMap& m : items_) m.reserve(64);
    items_[static_cast<std::size_t>(ItemKind::Variable)].reserve(512);
    by_object_.reserve(1024);
}

void ItemStore::bind(IDDDataModel* model, Kernel* kernel, ComponentModel* cm) {
    model_ = model;
    kernel_ = kernel;
    cm_ = cm;
}

void ItemStore::clear() {
    by_object_.clear();
    for (ItemMap& m : items_) m.clear();
}

const std::vector<std::string>& ItemStore::registered(ItemKind kind) const {
    static const std::vector<std::string> kNone;
    const auto k = static_cast<std::size_t>(kind);
    return k < kKinds ? registered_[k] : kNone;
}

void ItemStore::add(Item* item) {
    Ref<ItemRef> ref = item->GetRef();
    const auto kind = static_cast<ItemKind>(ref->Kind());
    const auto k = static_cast<std::size_t>(kind);
    if (k >= kKinds) throw HostError(kErrInvalidArg, "ItemRegistry.Register", "unknown item kind");
    ItemMap& items = items_[k];
    Str name = ref->Name();
    auto it = items.find(StrView(name));
    if (it == items.end()) {
        registered_[k].push_back(u8(name));
        it = items.emplace(std::move(name), Entry{Ref<Item>(item), kind, nullptr}).first;
        it->second.name = &it->first;
        by_name8_[k].emplace(registered_[k].back(), &it->second);
    } else {
        by_object_.erase(it->second.item.get());
        it->second = Entry{Ref<Item>(item), kind, &it->first};  // a second Init registers a fresh object
    }
    by_object_[item] = &it->second;
}

Item* ItemStore::find(std::string_view name, ItemKind kind) const {
    const auto k = static_cast<std::size_t>(kind);
    if (k >= kKinds) return nullptr;
    auto it = by_name8_[k].find(name);
    return it == by_name8_[k].end() ? nullptr : it->second->item.get();
}

Item* ItemStore::find(StrView name, ItemKind kind) const {
    const auto k = static_cast<std::size_t>(kind);
    if (k >= kKinds) return nullptr;
    auto it = items_[k].find(name);
    return it == items_[k].end() ? nullptr : it->second.item.get();
}

ItemStore::Entry& ItemStore::entry(std::string_view name, ItemKind kind) {
    const auto k = static_cast<std::size_t>(kind);
    if (k < kKinds) {
        auto it = by_name8_[k].find(name);
        if (it != by_name8_[k].end()) return *it->second;
    }
    throw HostError(kErrInvalidArg, "ReferenceHost",
                    "no " + std::string(item_kind_name(kind)) + " named " + std::string(name));
}

void ItemStore::compute(Entry& e) {
    if (e.computing) return;  // a builder reaching back to the item it is building
    e.computing = true;
    struct Done {
        Entry& e;
        ~Done() { e.computing = false; }
    } done{e};
    // An object registered under a kind it is not of is refused before its first computation, so
    // the host's accessors take every computed object as its kind's type.
    if (Build build = kKindRows[static_cast<std::size_t>(e.kind)].build)
        if (!build(*model_, kernel_, cm_, *e.name, e.item.get()))
            throw HostError(kErrInvalidArg, "ItemRegistry.Register",
                            u8(*e.name) + " is registered as a " + std::string(item_kind_name(e.kind)) +
                                " but its object is not one");
    e.computed = true;
}

void ItemStore::replace(Entry& e, Ref<Item> fresh) {
    by_object_.erase(e.item.get());
    by_object_[fresh.get()] = &e;
    e.item = std::move(fresh);
    e.computed = false;
}

void ItemStore::ensure_computed(Item* item, ItemKind kind) {
    auto it = by_object_.find(item);
    if (it == by_object_.end() || it->second->kind != kind) return;  // not a registered object
    Entry& e = *it->second;
    if (e.computed) return;
    // A look-up made by a builder computes the item it reaches; that nested work is the host's
    // doing, not part of the calls the observed builder makes, so it stays out of the log.
    CallLog::Pause pause(log_);
    compute(e);
}

void ItemStore::forget_computed(ItemKind kind) {
    const auto k = static_cast<std::size_t>(kind);
    if (k >= kKinds) return;
    for (auto& [name, e] : items_[k]) e.computed = false;
}

}  // namespace ddc::runtime
