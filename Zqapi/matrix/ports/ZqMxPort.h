#pragma once
// The public port description of a matrix row: which physical SDI ports carry it (one for HD and
// 3G standards, one or four for 2160-line standards, by link standard) and in which video
// standard.

#include "Zqapi/matrix/ports/MxPortImpl.h"

#include <cstdint>

namespace Zqapi {

class ZqDevice;

class ZqMxPort {
public:
    ZqMxPort() = default;
    // No description when the standard or the link standard is invalid.
    ZqMxPort(const ZqVideoStandard& vs, std::int32_t linkStd);
    virtual ~ZqMxPort();
    ZqMxPort(const ZqMxPort&) = delete;
    ZqMxPort& operator=(const ZqMxPort&) = delete;

    // Appends a physical port (1-based) of an attached device, classic or second generation:
    // option1 is the clock-master selection weight, option2 the port's output delay in samples.
    // ZQAPI_E_NOT_ATTACHED for a null or detached device (nothing appended); a second-generation
    // device's access-layer error when its second handle cannot be opened.
    ZQAPI_RESULT AddPort(ZqDevice* device, std::int32_t port, std::int32_t option1 = 0, std::int32_t option2 = 0);

    // Null until a valid standard was given or a port added.
    const MxPortImpl* Impl() const noexcept { return m_Impl; }

private:
    MxPortImpl* m_Impl = nullptr;
};

}  // namespace Zqapi
