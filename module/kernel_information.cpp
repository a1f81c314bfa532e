#include "module/kernel_information.h"

#include <dlfcn.h>

#include <string>

#include "host/text.h"

namespace ddc::module {

namespace {
constexpr std::string_view kServerName = "DDC11_B8_0501.dll";
constexpr std::string_view kHelpFileName = "";  // this module ships no help file
}  // namespace

Ref<Picture> KernelInformation::ManufacturerIcon() { return nullptr; }
Str KernelInformation::ManufacturerName() { return u"Tarvex"; }
Ref<Picture> KernelInformation::DeviceIcon() { return nullptr; }
Str KernelInformation::DeviceName() { return u"Quorvane / RKD640(2) / HART / FW 1.5z / Dev.Rev. 5"; }
Str KernelInformation::DeviceDescription() { return u"Temperature"; }

Str KernelInformation::ExternalHelpFile() {
    if (kHelpFileName.empty()) return {};
    return ServerPath() + u"\\" + u16(kHelpFileName);
}

Str KernelInformation::StdMenuEntry(std::int32_t menu_id) {
    switch (menu_id) {
        case 1: return u"DTM_UpDownload_Menu";
        case 2: return u"DTM_PrintOffline_Menu";
        case 3: return u"DTM_PrintOnline_Menu";
        case 4: return u"DTM_Observe_Menu";
        case 5: return u"DTM_Trend_Menu";
        case 6: return u"__DDC__status_display";
        case 12: return u"__DDC__connection_menu";
        default: return {};
    }
}

Str KernelInformation::ExtMenuEntry(std::int32_t) { return {}; }

void KernelInformation::GetExtMenuDescription(std::int32_t, std::int32_t&, Str&, Str&) {}

Str KernelInformation::ServerPath() {
    // The folder of the file this code was loaded from, asked afresh on every call.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&live_objects), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    auto slash = path.find_last_of('/');
    path = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    return u16(path);
}

Str KernelInformation::ServerName() { return u16(kServerName); }
Str KernelInformation::GetLocalVersion() { return u" 1.4.188.39"; }

}  // namespace ddc::module
