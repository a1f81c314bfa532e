#include "methods/element_selection.h"

#include "methods/body_frame.h"

namespace ddc::methods {

// Selector before varIdx, one commit after both: command 145 binds the parameter that varIdx
// selects when the host computes it, with the values just assigned.
void select_element(const SelectionMethod& m, const CallContext& host, const Str& name, Ref<Unknown>& obj,
                    const Bool16& in_abort) {
    BodyFrame f(host, name, obj, in_abort);
    f.handling(kHandlingSetB);
    f.assign32(m.selector, m.value);
    f.assign32("varIdx", m.var_idx);
    f.commit();
    f.send(145);
}

}  // namespace ddc::methods
