/*
 * Fills one host Variable from one catalogue VariableRow through the Variable's setters.
 * build_attributes runs the validity, text, class, handling, type, unit and action steps, in an
 * order chosen by row.order, and build_validity runs the validity step alone. The type step
 * dispatches on row.kind to an arithmetic, enumerated, bit-enumerated or size-only handler. Float
 * and Integer rows get a fresh VarType from host.factory, while the other kinds edit the type the
 * variable already holds. Enumeration texts come from the row or, when copy_texts_from is set,
 * from the same value in another variable found by name.
 */
#include "variables/builder.h"

#include <algorithm>

#include "host/services.h"
#include "host/text.h"
#include "variables/rules.h"

namespace ddc::variables {

namespace {

// HelpFirst rows set help before label, and every other order sets label before help. An empty
// text skips its setter, so the variable keeps whatever text it had.
void set_texts(Variable& var, const VariableRow& row) {
    const bool help_first = row.order == Order::HelpFirst;
    if (help_first && !row.help.empty()) var.SetHelp(u16(row.help));
    if (!row.label.empty()) var.SetLabel(u16(row.label));
    if (!help_first && !row.help.empty()) var.SetHelp(u16(row.help));
}

// Every flag is reset first so that the result reflects this run only.
void set_class(Variable& var, const VariableRow& row) {
    Ref<ClassFlags> flags = var.Class();
    for (std::int32_t i = 0; i < ClassFlags::kCount; ++i) flags->Bit(i, kFalse);
    // Bit i of row.classes turns on flag i. For example, classes 0b101 sets flags 0 and 2, and
    // every other flag stays false from the clearing loop.
    for (std::int32_t i = 0; i < ClassFlags::kCount; ++i)
        if (row.classes & (1u << i)) flags->Bit(i, kTrue);
}

// The enumerators are cast once here because Handling takes its kind as a plain int index.
constexpr std::int32_t kWrite = static_cast<std::int32_t>(HandlingKind::Write);
constexpr std::int32_t kRead = static_cast<std::int32_t>(HandlingKind::Read);

void set_handling(const CallContext& host, Variable& var, const VariableRow& row) {
    // Untouched rows leave both handling bits as the host had them. Any other access clears both
    // first, so only the outcome below is set.
    if (row.access == Access::Untouched) return;
    var.Handling(kWrite, kFalse);
    var.Handling(kRead, kFalse);
    bool read = true;
    bool write = false;
    switch (row.access) {
        case Access::R: break;
        case Access::RW: write = true; break;
        case Access::W: read = false; write = true; break;
        // For the remaining access kinds (Standard, Position, Custody, ElementTemperature in the
        // catalogue), reading stays on and write_granted decides writing from the host context. R
        // gives read only, RW gives both, and W gives write only.
        default: write = write_granted(host, row.access); break;
    }
    if (read) var.Handling(kRead, kTrue);
    if (write) var.Handling(kWrite, kTrue);
}

// Float and Integer install a new VarType on the variable; Unsigned edits the existing one.
// Defaults are written first (integer scaling 1, "%G" for display and edit, option 0), so a row
// that omits a value still overwrites any earlier setting.
void set_arithmetic(const CallContext& host, Variable& var, const VariableRow& row) {
    Ref<VarType> type;
    if (row.kind == Kind::Float || row.kind == Kind::Integer) {
        type = host.factory->NewVarType();
        var.SetType(type.get());
    } else {
        type = var.Type();
    }
    type->SetKind(static_cast<std::int32_t>(row.kind));
    // Only non-Float kinds take row.size, so a Float's size is left to the type.
    if (row.kind != Kind::Float) type->SetSize(row.size);
    type->SetScalingFactor(Variant::i2(1));
    type->SetDisplayFormat(u"%G");
    type->SetEditFormat(u"%G");
    type->SetOption(0);
    if (!row.display.empty()) type->SetDisplayFormat(u16(row.display));
    // A scaling of 0 means none is given, which keeps the integer 1. CommonVolt's 0.0117647, for
    // example, replaces it with an r8 variant.
    if (row.scaling != 0) type->SetScalingFactor(Variant::r8(row.scaling));
    // Limits are written, at index 0, only when lower_limit or upper_limit return a value;
    // otherwise the type keeps its current bounds.
    if (auto lo = lower_limit(host, row)) type->SetMinValue(0, *lo);
    if (auto hi = upper_limit(host, row)) type->SetMaxValue(0, *hi);
    if (!row.edit.empty()) type->SetEditFormat(u16(row.edit));
}

// Entry description taken from the same value of another enumeration variable.
Str copied_description(const CallContext& host, std::string_view source, std::int32_t value) {
    // Finds the source variable by name, then reaches its type through the handle's variable and
    // reads the entry for the same value.
    Ref<Variable> found = module::lookup_variable(host, source);
    Ref<ItemHandle> handle = found->Handle();
    Ref<Variable> var = handle->AsVariable();
    Ref<VarType> type = var->Type();
    Ref<EnumValue> entry = type->GetEnumValue(value);
    // Every copied value exists in its source table; an absent one yields an empty text.
    return entry ? entry->Description() : Str{};
}

// The upper bound is the largest entry value, starting from 0, so an empty list gives 0.
// kCalibrationSelectEntries, for example, gives 19 even though it has only 17 entries. Each entry
// gets a new EnumValue registered under its own value.
void set_enumerated(const CallContext& host, Variable& var, const VariableRow& row) {
    Ref<VarType> type = var.Type();
    type->SetKind(static_cast<std::int32_t>(Kind::Enumerated));
    type->SetSize(row.size);
    std::int32_t upper = 0;
    for (const EnumEntry& e : row.entries) upper = std::max(upper, e.value);
    type->SetEnumUpperBound(upper);
    for (const EnumEntry& e : row.entries) {
        Str text = row.copy_texts_from.empty() ? u16(e.text) : copied_description(host, row.copy_texts_from, e.value);
        Ref<EnumValue> entry = host.factory->NewEnumValue();
        entry->SetValue(e.value);
        entry->SetDescription(text);
        entry->SetHelp(u16(e.help));
        type->SetEnumValue(e.value, entry.get());
    }
}

// The upper bound is the largest mask, found as in set_enumerated. Help, actions and functional
// class are always cleared on every entry.
void set_bit_enumerated(const CallContext& host, Variable& var, const VariableRow& row) {
    Ref<VarType> type = var.Type();
    type->SetKind(static_cast<std::int32_t>(Kind::BitEnumerated));
    type->SetSize(row.size);
    std::int32_t upper = 0;
    for (const BitEntry& b : row.bits) upper = std::max(upper, b.mask);
    type->SetBitEnumUpperBound(upper);
    for (const BitEntry& b : row.bits) {
        Str text = row.copy_texts_from.empty() ? u16(b.text) : copied_description(host, row.copy_texts_from, b.mask);
        Ref<BitEnumValue> entry = host.factory->NewBitEnumValue();
        entry->SetValue(b.mask);
        entry->SetDescription(text);
        entry->SetHelp(Str{});
        entry->SetActions(nullptr);
        entry->SetFunctionalClass(nullptr);
        // An entry with status_class gets a new StatusClass with an empty output list attached.
        // Bits 0 to 31 of status_bits set the matching status bits. One OutputClass is added only
        // when output.set holds, with flag 0 from manual and flag 1 from bad.
        if (b.status_class) {
            Ref<StatusClass> status = host.factory->NewStatusClass();
            Ref<OutputClassList> outputs = host.factory->NewOutputClassList();
            status->SetOutputClasses(outputs.get());
            entry->SetStatusClass(status.get());
            for (std::int32_t i = 0; i < 32; ++i)
                if (b.status_bits & (1u << i)) status->Bit(i, kTrue);
            if (b.output.set) {
                Ref<OutputClass> output = host.factory->NewOutputClass();
                output->SetKind(b.output.kind);
                output->Flag(0, to_bool16(b.output.manual));
                output->Flag(1, to_bool16(b.output.bad));
                outputs->Add(output.get());
            }
        } else {
            entry->SetStatusClass(nullptr);
        }
        type->SetBitEnumValue(b.mask, entry.get());
    }
}

// A kind with no case here leaves the variable's type untouched. PackedAscii and Date set only
// kind and size.
void set_type(const CallContext& host, Variable& var, const VariableRow& row) {
    switch (row.kind) {
        case Kind::Float:
        case Kind::Integer:
        case Kind::Unsigned:
            set_arithmetic(host, var, row);
            break;
        case Kind::Enumerated:
            set_enumerated(host, var, row);
            break;
        case Kind::BitEnumerated:
            set_bit_enumerated(host, var, row);
            break;
        case Kind::PackedAscii:
        case Kind::Date: {
            Ref<VarType> type = var.Type();
            type->SetKind(static_cast<std::int32_t>(row.kind));
            type->SetSize(row.size);
            break;
        }
    }
}

// An empty unit leaves the constant unit unchanged.
void set_unit(Variable& var, const VariableRow& row) {
    if (!row.unit.empty()) var.SetConstantUnit(u16(row.unit));
}

// One new list holding one method reference.
Ref<ItemRefList> method_list(const CallContext& host, std::string_view method) {
    Ref<ItemRef> ref = module::item_ref(*host.factory, method, ItemKind::Method);
    Ref<ItemRefList> list = host.factory->NewItemRefList();
    list->Add(ref.get());
    return list;
}

// Each non-empty action name becomes a new one-item method list. An empty name leaves that action
// list as the variable had it.
void set_actions(const CallContext& host, Variable& var, const VariableRow& row) {
    const Actions& a = row.actions;
    if (!a.post_edit.empty()) var.SetPostEditActions(method_list(host, a.post_edit).get(), 1, 0);
    if (!a.pre_read.empty()) var.SetPreReadActions(method_list(host, a.pre_read).get(), 1, 0);
    if (!a.post_read.empty()) var.SetPostReadActions(method_list(host, a.post_read).get(), 1, 0);
    if (!a.pre_write.empty()) var.SetPreWriteActions(method_list(host, a.pre_write).get(), 1, 0);
    if (!a.post_write.empty()) var.SetPostWriteActions(method_list(host, a.post_write).get(), 1, 0);
}

}  // namespace

// Untouched leaves validity alone. The three conditional kinds first set valid to true and then to
// conditional_validity's result for row.validity and row.element, so the computed value is the one
// that remains.
void build_validity(const VariableRow& row, const CallContext& host, Variable& var) {
    switch (row.validity) {
        case Validity::Untouched:
            return;
        case Validity::True:
            var.SetValid(kTrue);
            return;
        case Validity::False:
            var.SetValid(kFalse);
            return;
        case Validity::Element:
        case Validity::ZeroAdjust:
        case Validity::Interval:
            var.SetValid(kTrue);
            var.SetValid(to_bool16(conditional_validity(host, row.validity, row.element)));
            return;
    }
}

// TypeFirst rows run only the type and class steps, in that order, and skip validity, texts,
// handling, unit and actions. Every other order runs validity, texts and class, then either unit,
// handling and type (UnitBeforeHandling) or handling, type and unit, and finishes with actions.
void build_attributes(const VariableRow& row, const CallContext& host, Variable& var) {
    if (row.order == Order::TypeFirst) {
        set_type(host, var, row);
        set_class(var, row);
        return;
    }
    build_validity(row, host, var);
    set_texts(var, row);
    set_class(var, row);
    if (row.order == Order::UnitBeforeHandling) {
        set_unit(var, row);
        set_handling(host, var, row);
        set_type(host, var, row);
    } else {
        set_handling(host, var, row);
        set_type(host, var, row);
        set_unit(var, row);
    }
    set_actions(host, var, row);
}

}  // namespace ddc::variables
