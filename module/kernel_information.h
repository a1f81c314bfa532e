// KernelInformation: the module's identity as the host reads it.
#pragma once

#include "host/module_api.h"
#include "module/object_count.h"

namespace ddc::module {

using namespace ddc::host;

// Counted makes each live instance hold off unloading and forbids copying.
class KernelInformation final : public IKernelInformation, private Counted {
public:
    // A null factory is stored as given; the picture methods then throw HostError instead of
    // building.
    explicit KernelInformation(HostFactory* factory) : factory_(factory) {}

    Ref<Picture> ManufacturerIcon() override;
    Str ManufacturerName() override;
    Ref<Picture> DeviceIcon() override;
    Str DeviceName() override;
    Str DeviceDescription() override;
    Str ExternalHelpFile() override;
    Str StdMenuEntry(std::int32_t menu_id) override;
    Str ExtMenuEntry(std::int32_t index) override;
    void GetExtMenuDescription(std::int32_t index, std::int32_t& application_id, Str& name,
                               Str& description) override;
    Str ServerPath() override;
    Str ServerName() override;
    Str GetLocalVersion() override;

private:
    // Used only to build pictures; a new picture is made on each icon request.
    Ref<HostFactory> factory_;
};

}  // namespace ddc::module
