// The reference host's object base: shared state, item references, lists, the item base and the
// generic item handle.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/services.h"
#include "runtime/call_log.h"

namespace ddc::runtime {

using namespace ddc::host;

class ValueStore;

// What every object of one host shares: the call log and the value store.
struct HostState {
    CallLog log;
    ValueStore* values = nullptr;
};

class ItemRefImpl final : public ItemRef {
public:
    explicit ItemRefImpl(HostState* st) : st_(st) {}
    void Init(const Str& name, std::int32_t kind) override {
        st_->log.call("ItemRef.Init", name, kind);
        name_ = name;
        name_u8_.reset();
        kind_ = kind;
    }
    Str Name() const override { return name_; }
    std::int32_t Kind() const override { return kind_; }
    const Str& name16() const { return name_; }
    // The name as the value store keys it, converted on first use (most refs are never looked up).
    const std::string& name_u8() const {
        if (!name_u8_) name_u8_ = u8(name_);
        return *name_u8_;
    }

private:
    HostState* st_;
    Str name_;
    mutable std::optional<std::string> name_u8_;
    std::int32_t kind_ = -1;
};

// The UTF-8 name of any ItemRef: this host's own refs carry it ready, others are converted.
inline std::string_view ref_name(const ItemRef& ref, std::string& scratch) {
    if (auto* own = dynamic_cast<const ItemRefImpl*>(&ref)) return own->name_u8();
    scratch = u8(ref.Name());
    return scratch;
}

// The UTF-16 name of any ItemRef without copying when it is this host's own.
inline StrView ref_name16(const ItemRef& ref, Str& scratch) {
    if (auto* own = dynamic_cast<const ItemRefImpl*>(&ref)) return own->name16();
    scratch = ref.Name();
    return scratch;
}

// An ordered list of owned objects; `front` additions go before the others.
template <class Base, class T>
class ListImpl : public Base {
public:
    std::int32_t Count() const override { return static_cast<std::int32_t>(items_.size()); }
    Ref<T> Item(std::int32_t i) const override {
        if (i < 0 || i >= Count()) throw HostError(kErrInvalidArg, "List.Item", "list index out of range");
        return items_[static_cast<std::size_t>(i)];
    }
    const std::vector<Ref<T>>& items() const { return items_; }

protected:
    void add(T* item, bool front) {
        if (front) items_.insert(items_.begin(), Ref<T>(item));
        else items_.emplace_back(item);
    }

private:
    std::vector<Ref<T>> items_;
};

class ItemRefListImpl final : public ListImpl<ItemRefList, ItemRef> {
public:
    explicit ItemRefListImpl(HostState* st) : st_(st) {}
    void Add(ItemRef* r) override {
        st_->log.call("ItemRefList.Add", r);
        add(r, false);
    }

private:
    HostState* st_;
};

class HandleImpl;

// Common part of the registered item classes.
template <class Base>
class ItemImpl : public Base {
public:
    explicit ItemImpl(HostState* st) : st_(st) {}
    Ref<ItemHandle> Handle() override;
    Ref<ItemRef> GetRef() const override { return ref_; }

protected:
    void bind(ItemRef* r) { ref_ = Ref<ItemRef>(r); }
    HostState* st_;
    Ref<ItemRef> ref_;
};

class HandleImpl final : public ItemHandle {
public:
    explicit HandleImpl(Item* item) : item_(item) {}
    Ref<ItemRef> GetRef() const override { return item_->GetRef(); }
    Ref<Variable> AsVariable() override { return dynamic_cast<Variable*>(item_.get()); }
    Ref<Method> AsMethod() override { return dynamic_cast<Method*>(item_.get()); }
    Ref<ItemArray> AsArray() override { return dynamic_cast<ItemArray*>(item_.get()); }
    Ref<ItemCollection> AsCollection() override { return dynamic_cast<ItemCollection*>(item_.get()); }
    Ref<Command> AsCommand() override { return dynamic_cast<Command*>(item_.get()); }
    Ref<Menu> AsMenu() override { return dynamic_cast<Menu*>(item_.get()); }
    Ref<UnitRelation> AsUnitRelation() override { return dynamic_cast<UnitRelation*>(item_.get()); }
    Ref<RefreshRelation> AsRefreshRelation() override { return dynamic_cast<RefreshRelation*>(item_.get()); }
    Item* item() const { return item_.get(); }

private:
    Ref<Item> item_;
};

template <class Base>
Ref<ItemHandle> ItemImpl<Base>::Handle() {
    return Ref<ItemHandle>(new HandleImpl(this));
}

}  // namespace ddc::runtime
