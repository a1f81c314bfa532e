#include "module/kernel_information.h"

#include <string>

#include "catalogue_base/module_file.h"
#include "host/text.h"
#include "module/icons.h"
#include "module/identity.h"

namespace ddc::module {

namespace {

template <std::size_t N>
Ref<Picture> new_picture(HostFactory* factory, std::int32_t size, const std::array<std::uint8_t, N>& bgr) {
    // Without the host's factory there is nothing to build the picture with: fail the call.
    if (factory == nullptr) throw HostError(kErrPointer, "DDC11_B8_0501", "no host factory for a picture");
    return factory->NewPicture(size, size, bgr.data(), bgr.size());
}

}  // namespace

// A new picture on every call: the host owns and may change what it gets.
Ref<Picture> KernelInformation::ManufacturerIcon() {
    return new_picture(factory_.get(), icons::kMakerSize, icons::kMaker);
}
Str KernelInformation::ManufacturerName() { return u16(identity::kManufacturer); }
Ref<Picture> KernelInformation::DeviceIcon() { return new_picture(factory_.get(), icons::kDeviceSize, icons::kDevice); }
Str KernelInformation::DeviceName() { return u16(identity::kDeviceName); }
Str KernelInformation::DeviceDescription() { return u16(identity::kDeviceDescription); }

Str KernelInformation::ExternalHelpFile() {
    if (identity::kHelpFileName.empty()) return {};
    return ServerPath() + u"\\" + u16(identity::kHelpFileName);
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

// This module offers no extended menus: the outputs stay as the caller passed them.
void KernelInformation::GetExtMenuDescription(std::int32_t, std::int32_t&, Str&, Str&) {}

Str KernelInformation::ServerPath() {
    // The folder of the file this code was loaded from, asked afresh on every call.
    std::string path = module_file_path();
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return u16(path.substr(0, slash == 0 ? 1 : slash));
}

Str KernelInformation::ServerName() { return u16(identity::kServerName); }
Str KernelInformation::GetLocalVersion() { return u" " + u16(identity::kFixedFileVersion); }

}  // namespace ddc::module
