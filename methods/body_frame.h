// The frame every method body shares: the method context for this run, status handling settings,
// the value built-ins by ASCII name, and the abort test after each command.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "catalogue_base/tables.h"

namespace ddc::methods {

using module::CallContext;
using namespace ddc::host;

// One status handling call with fixed arguments.
struct HandlingCall {
    enum Op : std::uint8_t { Mask1, Mask2, Mask3, Handling1, Handling2, Handling3 };
    Op op;
    std::int32_t mask;  // unused by the Handling ops
    std::int32_t action;
};

// The settings sets that bodies make first, in call order.
inline constexpr HandlingCall kHandlingSetA[] = {
    {.op = HandlingCall::Mask2, .mask = 255, .action = 0},
    {.op = HandlingCall::Handling3, .mask = 0, .action = 0},
    {.op = HandlingCall::Handling3, .mask = 0, .action = 0},
    {.op = HandlingCall::Mask3, .mask = 255, .action = 0},
};
inline constexpr HandlingCall kHandlingSetB[] = {
    {.op = HandlingCall::Handling1, .mask = 0, .action = 0},
    {.op = HandlingCall::Handling3, .mask = 0, .action = 0},
    {.op = HandlingCall::Mask2, .mask = 255, .action = 0},
    {.op = HandlingCall::Mask3, .mask = 255, .action = 0},
};
inline constexpr HandlingCall kHandlingSetC[] = {
    {.op = HandlingCall::Mask1, .mask = 127, .action = 1},
    {.op = HandlingCall::Handling2, .mask = 0, .action = 1},
    {.op = HandlingCall::Handling1, .mask = 0, .action = 0},
    {.op = HandlingCall::Mask2, .mask = 255, .action = 0},
};

// Holds the method context for one body run. Constructing it is step one of every body: the
// context is obtained with the body's own Name and Obj, and both views are taken (a context
// without the unit table view fails the body).
class BodyFrame {
public:
    BodyFrame(const CallContext& host, const Str& name, Ref<Unknown>& obj, const Bool16& in_abort);
    BodyFrame(const BodyFrame&) = delete;
    BodyFrame& operator=(const BodyFrame&) = delete;

    void handling(std::span<const HandlingCall> set);

    void assign16(std::string_view variable, std::int16_t value);  // AssignInteger
    void assign32(std::string_view variable, std::int32_t value);  // AssignLong
    std::int16_t read(std::string_view variable);                  // IntegerValue
    void copy(std::string_view from, std::string_view to);         // AssignVariable(to, from)
    void commit();                                                 // CommitValues

    // Sends the command, then the abort test. False when the invocation was aborted (and this body
    // is not itself an abort method): the abort methods have run and the body must end now.
    bool send(std::int16_t command);

    UnitTable& unit_table() { return *units_; }

private:
    void run_abort_methods();

    const CallContext& host_;
    Ref<Unknown>& obj_;
    const Bool16& in_abort_;
    Ref<MethodContext> ctx_;
    Ref<UnitTable> units_;
};

// Puts the device-side value for the user's protect code c into the device (command 145, index
// 121): the first and second unlock codes both give the first, the third code passes as it is,
// anything else gives 1.
void write_back_protect_code(BodyFrame& frame, std::int32_t c);

}  // namespace ddc::methods
