/*
 * Implements the per-run method frame: the constructor fetches the method context for the body's
 * name and object, then the context's unit table view, and throws if either is missing. The other
 * members forward to that context. send issues a command and, when the call was aborted outside an
 * abort method, runs each abort method through the module's body dispatcher before returning
 * false. write_back_protect_code uses the frame to assign, commit and send, in that order.
 */
#include "methods/body_frame.h"

#include "catalogue_base/access_codes.h"
#include "host/text.h"
#include "methods/method_table.h"

namespace ddc::methods {

BodyFrame::BodyFrame(const CallContext& host, const Str& name, Ref<Unknown>& obj, const Bool16& in_abort)
    : host_(host), obj_(obj), in_abort_(in_abort) {
    ctx_ = host.cm->GetMethodContext(obj.get(), name);
    if (!ctx_) throw HostError(kErrPointer, "ComponentModel.GetMethodContext", "no method context");
    units_ = ctx_->AsUnitTable();
    // No frame exists after either throw, so a body never runs its steps without both views.
    if (!units_) throw HostError(kNoInterface, "ComponentModel.GetMethodContext", "method context has no unit table");
}

// One host call per row in array order; repeated rows, such as the two Handling3 calls in
// kHandlingSetA, are made twice.
void BodyFrame::handling(std::span<const HandlingCall> set) {
    for (const HandlingCall& c : set) {
        switch (c.op) {
            case HandlingCall::Mask1: ctx_->SetHandlingMask1(c.mask, c.action); break;
            case HandlingCall::Mask2: ctx_->SetHandlingMask2(c.mask, c.action); break;
            case HandlingCall::Mask3: ctx_->SetHandlingMask3(c.mask, c.action); break;
            case HandlingCall::Handling1: ctx_->SetHandling1(c.action); break;
            case HandlingCall::Handling2: ctx_->SetHandling2(c.action); break;
            case HandlingCall::Handling3: ctx_->SetHandling3(c.action); break;
        }
    }
}

void BodyFrame::assign16(std::string_view variable, std::int16_t value) { ctx_->AssignInteger(u16(variable), value); }

void BodyFrame::assign32(std::string_view variable, std::int32_t value) { ctx_->AssignLong(u16(variable), value); }

std::int16_t BodyFrame::read(std::string_view variable) { return ctx_->IntegerValue(u16(variable)); }

// Argument order is reversed here: the host call takes the destination first.
void BodyFrame::copy(std::string_view from, std::string_view to) { ctx_->AssignVariable(u16(to), u16(from)); }

void BodyFrame::commit() { ctx_->CommitValues(); }

bool BodyFrame::send(std::int16_t command) {
    ctx_->SendCommand(command);
    // Bitwise on purpose: an abort method (InAbort all ones) never starts abort processing again.
    const Bool16 aborted = ctx_->Aborted();
    // With in_abort_ 0, ~0 is all ones, so any nonzero aborted value reaches the abort path.
    if ((aborted & ~in_abort_) == 0) return true;
    run_abort_methods();
    return false;
}

void BodyFrame::run_abort_methods() {
    {
        // The inner block releases this list and the per-item references before the list is
        // fetched again below.
        Ref<ItemRefList> methods = ctx_->AbortMethods();
        const std::int32_t n = methods->Count();
        for (std::int32_t i = 0; i < n; ++i) {
            Ref<ItemRef> ref = methods->Item(i);
            // Resolving fails for a reference that names no registered method; that ends the body.
            Ref<ItemHandle> handle = host_.cm->Registry()->Lookup(ref.get());
            Ref<Method> method = handle->AsMethod();
            // A fresh flag set to kTrue makes each abort method's own send calls skip abort
            // processing.
            Bool16 in_abort = kTrue;
            module::execute_method_body(host_, ref->Name(), obj_, in_abort);
        }
    }
    Ref<ItemRefList> methods = ctx_->AbortMethods();
    const std::int32_t n = methods->Count();
    for (std::int32_t i = 0; i < n; ++i) {
        Ref<ItemRef> ref = methods->Item(i);
        Ref<Method> method = host_.kernel->GetMethod(ref.get());
    }
}

void write_back_protect_code(BodyFrame& frame, std::int32_t c) {
    using module::AccessCode;
    // While the access-code setting is unusable no code matches, and the device gets 1 (locked).
    std::int32_t v = 1;
    if (module::is_access_code(c, AccessCode::FirstUnlock)) v = *module::access_code(AccessCode::FirstUnlock);
    else if (module::is_access_code(c, AccessCode::SecondUnlock)) v = *module::access_code(AccessCode::FirstUnlock);
    else if (module::is_access_code(c, AccessCode::Third)) v = *module::access_code(AccessCode::Third);
    // The value goes first, then varIdx, then one commit before command 145, the same order
    // select_element uses.
    frame.assign32("parProtectCode_DEVICE", v);
    frame.assign32("varIdx", 121);
    frame.commit();
    frame.send(145);
}

}  // namespace ddc::methods
