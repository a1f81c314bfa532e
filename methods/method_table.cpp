// The method builders (attributes, validity) and the front's method table.
#include "catalogue_base/name_index.h"
#include "host/text.h"
#include "methods/method_catalogue.h"
#include "methods/method_table.h"

namespace ddc::methods {

using namespace ddc::host;

namespace {

void write_label(Method& m, const MethodRow& row) {
    if (!row.label.empty()) m.SetLabel(u16(row.label));
}

// Clears all eleven flags before setting the method's own, so a rerun gives the same flags.
void write_class(Method& m, const MethodRow& row) {
    if (row.class_flag == kNoFlag) return;
    Ref<MethodClassFlags> flags = m.Class();
    for (std::int32_t i = 0; i < MethodClassFlags::kCount; ++i) {
        std::int32_t index = i;
        flags->Set(index, kFalse);
    }
    std::int32_t index = row.class_flag;
    flags->Set(index, kTrue);
}

void method_attrs(const MethodRow& row, const module::CallContext&, Method& m) {
    if (row.label_first) write_label(m, row);
    write_class(m, row);
    if (!row.label_first) write_label(m, row);
}

// No method of this device description is ever made invalid: the host's flag stands.
void leave_validity(const MethodRow&, const module::CallContext&, Method&) {}

void run_body(const MethodRow& row, const module::CallContext& host, const Str& name, Ref<Unknown>& obj, Bool16& in_abort) {
    row.body(host, name, obj, in_abort);
}

}  // namespace

}  // namespace ddc::methods

namespace ddc::module {

namespace {

constexpr auto kTable = builder_table<MethodEntry, methods::kMethodRows, &methods::method_attrs,
                                      &methods::leave_validity, &methods::run_body>();

}  // namespace

Table<MethodEntry> method_table() { return table_of<kTable>(); }

void execute_method_body(const CallContext& host, const Str& name_in, Ref<Unknown>& obj, Bool16& in_abort) {
    const Str name = name_in;
    if (const auto* e = find_entry<method_table>(name)) e->body(host, name_in, obj, in_abort);
}

}  // namespace ddc::module
