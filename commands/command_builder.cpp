/*
 * Fills a host Command from one CommandRow: it sets the number and operation, then adds one
 * Transaction per transaction row, then attaches a new response-code list built from the code
 * rows. Request and reply lists are built by turning each DataItemRow into a DataItem according to
 * its Form. Constants and plain variables need only the factory. Array elements and
 * dynamic_variables members are looked up through host.kernel while the command is being built.
 * When a look-up fails, the row's prepared diagnostic goes to host.cm's error log and the item is
 * left without a reference, so the build itself continues.
 */
#include "commands/command_builder.h"

#include "catalogue_base/table_helpers.h"
#include "host/services.h"
#include "host/text.h"

namespace ddc::commands {

using module::CallContext;
using module::item_ref;
using namespace ddc::host;

namespace {

// ItemKind as the int32 that ItemRef::Kind() reports, so the two can be compared in
// resolve_member.
constexpr std::int32_t kind_of(ItemKind k) { return static_cast<std::int32_t>(k); }

// Sends a prepared diagnostic to the ComponentModel's error log as UTF-16 text, so host.cm must be
// set for any row that can fail a look-up.
void report(const CallContext& host, const DiagText& text) { host.cm->GetErrorLog()->ReportError(u16(text.view())); }

// The named array as an ItemArray: a fresh ItemRef is resolved through the kernel, and the result
// is re-read through its handle's AsArray view, which is what GetArrayElement is given.
Ref<ItemArray> array_view(const CallContext& host, std::string_view array) {
    Ref<ItemRef> ref = item_ref(*host.factory, array, ItemKind::ItemArray);
    Ref<ItemArray> found = host.kernel->GetArray(ref.get());
    Ref<ItemHandle> handle = found->Handle();
    return handle->AsArray();
}

// arrVarParams[varIdx]: the element is bound now, with the index variable's current value.
Ref<ItemRef> resolve_element(const CallContext& host, const DataItemRow& item) {
    // The index is read when the command is built, so the element that gets bound follows the
    // index variable's value at that call, not at registration.
    Ref<ItemArray> array = array_view(host, item.array);
    const Variant index = module::current_value(host, item.variable);
    Ref<ItemHandle> element = host.kernel->GetArrayElement(array.get(), index);
    // A missing element is reported with the row's Nothing text and yields a null reference, which
    // make_item turns into an item without a reference.
    if (!element) {
        report(host, item.nothing);
        return nullptr;
    }
    return element->GetRef();
}

// dynamic_variables[n].MEMBER. A missing element is reported, and then once more as the missing
// member it leaves behind.
Ref<ItemRef> resolve_member(const CallContext& host, const DataItemRow& item) {
    // The array is always dynamic_variables, and the row's constant element number is passed as a
    // 16-bit integer variant.
    Ref<ItemArray> array = array_view(host, "dynamic_variables");
    Ref<ItemHandle> element = host.kernel->GetArrayElement(array.get(), Variant::i2(item.element));
    Ref<ItemHandle> member;
    if (!element) {
        report(host, item.nothing);
    } else if (Ref<ItemCollection> coll = element->AsCollection()) {
        member = host.kernel->GetCollectionMember(coll.get(), Variant::str(u16(item.member)));
    }
    if (!member) {
        report(host, item.nothing);
        return nullptr;
    }
    Ref<ItemRef> ref = member->GetRef();
    // A member that resolves to no reference, or to a reference of some other kind, is reported
    // with the row's not_variable text instead.
    if (!ref || ref->Kind() != kind_of(ItemKind::Variable)) {
        report(host, item.not_variable);
        return nullptr;
    }
    return ref;
}

Ref<DataItem> make_item(const CallContext& host, const DataItemRow& item) {
    HostFactory& f = *host.factory;
    Ref<DataItem> d = f.NewDataItem();
    switch (item.form) {
        case Form::Constant:
            // Constants are written as kind 0 carrying their 16-bit value; every referencing form
            // below uses kind 1.
            d->SetKind(0);
            d->SetValue(Variant::i2(item.value));
            return d;
        case Form::Variable:
        case Form::IndexItem:
            // A plain variable: the kind first, then the reference it names, its mask and qualifiers.
            d->SetKind(1);
            d->SetRef(item_ref(f, item.variable, ItemKind::Variable).get());
            d->SetMask(item.mask);
            // An IndexItem differs from a Variable only in these two flags. Since index_item sets
            // no mask, its mask stays 0.
            if (item.form == Form::IndexItem) {
                d->SetIndex(kTrue);
                d->SetInfo(kTrue);
            }
            return d;
        // Both looked-up forms leave the switch and share the resolution path after it.
        case Form::ArrayElement:
        case Form::DynamicMember:
            break;
    }
    // A looked-up reference is resolved before the item is filled; an unresolved item stays in
    // place without a reference.
    Ref<ItemRef> ref = item.form == Form::ArrayElement ? resolve_element(host, item) : resolve_member(host, item);
    d->SetKind(1);
    // The mask is set whether or not the reference resolved, so a failed look-up still yields a
    // placed item of kind 1.
    if (ref) d->SetRef(ref.get());
    d->SetMask(item.mask);
    return d;
}

// Items go in last to first, each in front of the others, so the list ends up in wire order.
void fill(const CallContext& host, DataItemList& list, std::span<const DataItemRow> items) {
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        Ref<DataItem> d = make_item(host, *item);
        list.Add(d.get(), 1, 0);
    }
}

}  // namespace

// Transactions are appended to the list the command already holds, in row order. The response-code
// list, by contrast, is replaced.
void build_command(const CommandRow& row, const CallContext& host, Command& command) {
    HostFactory& f = *host.factory;
    command.SetNumber(row.number);
    command.SetOperation(static_cast<std::int32_t>(row.operation));

    Ref<TransactionList> transactions = command.Transactions();
    for (const TransactionRow& t : row.transactions) {
        Ref<Transaction> transaction = f.NewTransaction();
        transaction->SetNumber(t.number);
        Ref<DataItemList> request = f.NewDataItemList();
        transaction->SetRequest(request.get());
        // The items are filled through the transaction's Request() accessor, so they land in
        // whichever list the transaction holds after SetRequest.
        fill(host, *transaction->Request(), t.request);
        Ref<DataItemList> reply = f.NewDataItemList();
        transaction->SetReply(reply.get());
        fill(host, *transaction->Reply(), t.reply);
        transactions->Add(transaction.get());
    }

    // A new list is set on the command first and then read back through ResponseCodes(), so the
    // codes go into the list the command reports.
    Ref<ResponseCodeList> fresh = f.NewResponseCodeList();
    command.SetResponseCodes(fresh.get());
    Ref<ResponseCodeList> codes = command.ResponseCodes();
    for (const ResponseCodeRow& c : row.codes) {
        Ref<ResponseCode> code = f.NewResponseCode();
        code->SetValue(c.value);
        code->SetType(c.type);
        code->SetDescription(Str(c.description));
        // Every code gets an empty help text; only the description comes from the row.
        code->SetHelp(Str());
        codes->Add(code.get());
    }
}

}  // namespace ddc::commands
