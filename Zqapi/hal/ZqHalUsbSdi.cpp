// The requests of a USB device's SDI port: the shared receive area the device streams its frames
// into, the frame mode it streams in, its status and the standard it detects.

#include "Zqapi/hal/ZqHal.h"

#include "platform/devices/include/ZqSimRequests.h"

#include <cstring>

namespace Zqapi {

namespace Usb = Platform::Devices;

// The caller's value is written only for a positive size; an answer of 0 or less counts as a
// driver error and leaves bytes as it was.
ZQAPI_RESULT ZqHal::UsbSubBufferSize(std::int32_t& bytes)
{
    std::int32_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Usb::kSimReqUsbSubBufSize, &m_portIndex, sizeof m_portIndex, &out, sizeof out);
    if (ZqFailed(r)) return r;
    if (out <= 0) return ZQAPI_E_DEV_DRIVER;
    bytes = out;
    return ZQAPI_OK;
}

// The port asked about is the argument, not m_portIndex as in the other requests here.
ZQAPI_RESULT ZqHal::UsbStatus(std::int32_t portIndex, std::uint32_t& status)
{
    std::uint32_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Usb::kSimReqUsbStatus, &portIndex, sizeof portIndex, &out, sizeof out);
    if (ZqSuccess(r)) status = out;
    return r;
}

ZQAPI_RESULT ZqHal::UsbDetectVidStd(std::int64_t& standard)
{
    std::int64_t out = -1;
    const ZQAPI_RESULT r = RequestSized(Usb::kSimReqUsbDetect, &m_portIndex, sizeof m_portIndex, &out, sizeof out);
    if (ZqSuccess(r)) standard = out;
    return r;
}

ZQAPI_RESULT ZqHal::UsbSetFrameMode(std::int32_t frameMode, std::int32_t& sequence)
{
    const std::int32_t in[2] = {m_portIndex, frameMode};
    std::int32_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Usb::kSimReqUsbFrameMode, in, sizeof in, &out, sizeof out);
    // Only the low eight bits are kept, so an answer of 0x105 gives 5 and the number wraps from
    // 255 to 0.
    if (ZqSuccess(r)) sequence = out & 0xFF;
    return r;
}

ZQAPI_RESULT ZqHal::UsbSharedArea(std::int32_t command, void* area, std::int32_t size)
{
    // Packed by hand: port at 0, command at 4, size at 8, address at 12. A struct with a 64-bit
    // member would usually be padded to 24 bytes, and the address does not sit on an 8-byte
    // boundary, hence the copies.
    std::uint8_t in[20];
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(area);
    std::memcpy(in, &m_portIndex, 4);
    std::memcpy(in + 4, &command, 4);
    std::memcpy(in + 8, &size, 4);
    std::memcpy(in + 12, &address, 8);
    return Request(Usb::kSimReqUsbArea, in, sizeof in, nullptr, nullptr);
}

// A failed request and an answer below 1 both give 1, so the result is at least 1.
std::int32_t ZqHal::UsbClockSlowdown()
{
    std::int32_t out = 1;
    if (ZqFailed(RequestSized(Usb::kSimReqUsbClockSlowdown, &m_portIndex, sizeof m_portIndex, &out, sizeof out)) ||
        out < 1)
        return 1;
    return out;
}

}  // namespace Zqapi
