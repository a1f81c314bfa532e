// The host's item store: the objects the module registered, by kind and name, each computed by the
// module's builder for its kind on first use (one table of kinds says which builder that is).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/module_api.h"
#include "runtime/call_log.h"
#include "runtime/object_base.h"
#include "support/name_hash.h"

namespace ddc::runtime {

// How messages name an item kind ("variable", "unit relation"); "item" for a number of no kind.
std::string_view item_kind_name(ItemKind kind);

class ItemStore {
public:
    // `log` is paused while a builder's look-up computes another item.
    explicit ItemStore(CallLog& log);
    ItemStore(const ItemStore&) = delete;
    ItemStore& operator=(const ItemStore&) = delete;

    // The module whose builders compute the items, and the services they are handed.
    void bind(IDDDataModel* model, Kernel* kernel, ComponentModel* cm);
    // Lets go of every object (the module may own their code).
    void clear();

    // Registers `item` under its reference's kind and name; a second registration of a name keeps
    // its place and takes the fresh object.
    void add(Item* item);
    const std::vector<std::string>& registered(ItemKind kind) const;
    Item* find(std::string_view name, ItemKind kind) const;
    Item* find(StrView name, ItemKind kind) const;

    // The item, computed unless it was already; HostError when none of that kind and name is
    // registered, or when its object is not of its kind's type (so a computed item always is).
    Item* get(std::string_view name, ItemKind kind) {
        Entry& e = entry(name, kind);
        if (!e.computed) compute(e);
        return e.item.get();
    }
    // Whether the item has been computed (and not forgotten since).
    bool computed(std::string_view name, ItemKind kind) { return entry(name, kind).computed; }
    // The item computed again on the same object.
    Item* recompute(std::string_view name, ItemKind kind) {
        Entry& e = entry(name, kind);
        compute(e);
        return e.item.get();
    }
    // The item's object replaced by `make()` (a fresh one of the same kind and name) and computed.
    template <class Make>
    Item* rebuild(std::string_view name, ItemKind kind, Make&& make) {
        Entry& e = entry(name, kind);
        replace(e, std::forward<Make>(make)());
        compute(e);
        return e.item.get();
    }
    // Computes `item` if it is a registered object of `kind` not computed yet (a builder's look-up);
    // a registered object of a kind that has a builder is then of its kind's type.
    void ensure_computed(Item* item, ItemKind kind);
    // The items of `kind` computed so far are computed again on their next look-up.
    void forget_computed(ItemKind kind);

private:
    static constexpr std::size_t kKinds = 10;  // ItemKind's values are 0 to 9

    struct Entry {
        Ref<Item> item;
        ItemKind kind;
        const Str* name;  // the map's key
        bool computed = false;
        bool computing = false;
    };
    Entry& entry(std::string_view name, ItemKind kind);
    void compute(Entry& e);
    void replace(Entry& e, Ref<Item> fresh);

    CallLog& log_;
    IDDDataModel* model_ = nullptr;
    Kernel* kernel_ = nullptr;
    ComponentModel* cm_ = nullptr;

    // Keyed by the UTF-16 name, as the module's references carry it: look-ups convert nothing.
    using ItemMap = std::unordered_map<Str, Entry, support::NameHash, std::equal_to<>>;
    // One map per item kind (node-based, so Entry references stay valid while items are added).
    std::array<ItemMap, kKinds> items_;
    // The same entries by their UTF-8 name: the host's own look-ups (every value read or set)
    // convert nothing either.
    std::array<support::NameMap<Entry*>, kKinds> by_name8_;
    std::array<std::vector<std::string>, kKinds> registered_;
    std::unordered_map<const Item*, Entry*> by_object_;  // registered objects, for ensure_computed
};

}  // namespace ddc::runtime
