// The recording side of the reference host: every host call the module makes, in order.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/items.h"
#include "host/text.h"

namespace ddc::runtime {

// Formats one call argument the way the log shows it.
inline void log_arg(std::ostringstream& os, const host::Str& s) { os << '"' << host::u8(s) << '"'; }
inline void log_arg(std::ostringstream& os, std::string_view s) { os << '"' << s << '"'; }
inline void log_arg(std::ostringstream& os, const char* s) { os << '"' << s << '"'; }
inline void log_arg(std::ostringstream& os, const host::Variant& v) {
    switch (v.vt()) {
        case host::VarEnum::Empty: os << "empty"; break;
        case host::VarEnum::UI1: os << "ui1:" << v.as_double(); break;
        case host::VarEnum::I2: os << "i2:" << v.as_double(); break;
        case host::VarEnum::I4: os << "i4:" << v.as_double(); break;
        case host::VarEnum::R4: os << "r4:" << v.as_double(); break;
        case host::VarEnum::R8: os << "r8:" << v.as_double(); break;
        case host::VarEnum::Bool: os << "bool:" << v.as_double(); break;
        case host::VarEnum::Bstr: os << "bstr:\"" << host::u8(v.as_string()) << '"'; break;
    }
}
inline void log_arg(std::ostringstream& os, const host::ItemRef* r) {
    if (r == nullptr) os << "null";
    else os << "ref(\"" << host::u8(r->Name()) << "\"," << r->Kind() << ')';
}
inline void log_arg(std::ostringstream& os, host::ItemRef* r) { log_arg(os, static_cast<const host::ItemRef*>(r)); }
template <class T>
    requires std::is_arithmetic_v<T>
void log_arg(std::ostringstream& os, T v) {
    os << +v;
}
template <class T>
    requires(std::is_pointer_v<T> && !std::is_convertible_v<T, const host::ItemRef*> &&
             !std::is_convertible_v<T, const char*>)
void log_arg(std::ostringstream& os, T p) {
    os << (p ? "obj" : "null");
}

class CallLog {
public:
    // Keeps the host's own work (binding fresh objects, reading values, probing routes) out of the
    // log for the life of the guard; the log's earlier state comes back afterwards.
    class Pause {
    public:
        explicit Pause(CallLog& log) : log_(log), was_(log.enabled()) { log_.enable(false); }
        ~Pause() { log_.enable(was_); }
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        CallLog& log_;
        bool was_;
    };

    void enable(bool on) { on_ = on; }
    bool enabled() const { return on_; }
    const std::vector<std::string>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

    template <class... Args>
    void call(std::string_view what, const Args&... args) {
        if (!on_) return;
        std::ostringstream os;
        os << what << '(';
        bool first = true;
        ((os << (first ? "" : ", "), log_arg(os, args), first = false), ...);
        os << ')';
        entries_.push_back(os.str());
    }

private:
    bool on_ = false;
    std::vector<std::string> entries_;
};

}  // namespace ddc::runtime
