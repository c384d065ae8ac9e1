#pragma once
// ZqAvInputStatus: what arrives at an audio/video input port of a classic device: the detected
// video standard with its link standard and ST 352 identifier. Attached to a port of an attached
// ZqDevice, it keeps an implementation of its own (a private device instance with a private HAL,
// or a function object on cards driven through function blocks). The audio status and the audio
// metadata are answered by the implementation only (AvInputStatus.h).
//
// Every query takes a use count of the object; destruction waits until no query runs.

#include <atomic>
#include <cstdint>

#include "Zqapi/public/ZqAvStatus.h"
#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqResult.h"

namespace Zqapi {

class AvInputStatus;
class ZqDevice;

class ZqAvInputStatus {
public:
    ZqAvInputStatus() = default;
    virtual ~ZqAvInputStatus();
    ZqAvInputStatus(const ZqAvInputStatus&) = delete;
    ZqAvInputStatus& operator=(const ZqAvInputStatus&) = delete;

    // port from 1. ZQAPI_E_ATTACHED, ZQAPI_E_DEVICE (no attached device), ZQAPI_E_NOT_SUPPORTED (a
    // second-generation device, an output port, a port with none of MATRIX2, SDIRX and HDMI),
    // the firmware state's error, ZQAPI_E_NO_SUCH_PORT.
    ZQAPI_RESULT AttachToPort(ZqDevice* device, std::int32_t port);
    // Detached: ZQAPI_E_NOT_ATTACHED with `info` untouched; otherwise `info` holds the detected
    // values or those of nothing detected, whatever the result.
    ZQAPI_RESULT GetVidStd(ZqVidStdInfo& info);

private:
    friend class AvInputStatusUse;

    ZqPortDesc m_PortDesc{};
    std::atomic<std::int32_t> m_UseCount{-1};  // -1 detached, 0 attached and idle, n queries running
    AvInputStatus* m_Impl = nullptr;
};

}  // namespace Zqapi
