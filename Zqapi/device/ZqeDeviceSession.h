#pragma once
// A network device's attachment to its device service: the DeviceId of ZqDev:Attach, taken on
// first use and given back with ZqDev:Detach when the device object goes; and its manufacturing
// session, attached on first use of a manufacturing function (an attach that fails gives its
// result; one the device refuses leaves the function ZQAPI_E_NOT_ATTACHED) and detached when the
// device object goes. VPD calls go by their section flags: the read-write section alone (section
// code 4) through the device service, reads through it unless flag bit 3 is set, the rest through
// the manufacturing session; a read with flag bit 0 and no keyword asks for "VPDID". One exchange
// at a time (the proxies' contexts serve one).

#include "Zqapi/os/services/ZqeDeviceInfo.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/rpc/ZqDeviceRpc.h"
#include "Zqapi/rpc/ZqManufRpc.h"

#include <cstdint>
#include <mutex>

namespace Zqapi {

class ZqeDeviceSession {
public:
    explicit ZqeDeviceSession(const ZqeDeviceInfo& record);
    ~ZqeDeviceSession();
    ZqeDeviceSession(const ZqeDeviceSession&) = delete;
    ZqeDeviceSession& operator=(const ZqeDeviceSession&) = delete;

    // The I/O-direction group of a port (0-based index): the device's code both ways.
    ZQAPI_RESULT GetIoDirection(std::int32_t portIndex, std::int32_t& value, std::int32_t& subValue,
                                std::int64_t& par1, std::int64_t& par2);
    ZQAPI_RESULT SetIoDirection(std::int32_t portIndex, std::int32_t subValue, std::int64_t par1);
    // A VPD item: length is the buffer's capacity on entry and the item's length on return; a
    // length of 0 asks for the item's length alone (the buffer may then be null). An item longer
    // than the buffer: ZQAPI_E_BUF_TOO_SMALL, nothing copied, its length returned.
    ZQAPI_RESULT VpdRead(const char* keyword, std::uint8_t* buffer, std::int32_t* length);
    // The name the device shows on its display, kept by its device service: at most 15
    // characters and the terminator (a longer one: ZQAPI_E_BUF_TOO_SMALL and the empty text).
    ZQAPI_RESULT GetDisplayName(char name[16]);
    ZQAPI_RESULT SetDisplayName(const char* name);
    // Flashes the display: the number of flashes, then the on and off times as the device counts them.
    ZQAPI_RESULT FlashDisplay(std::int32_t numFlashes, std::int32_t onTime, std::int32_t offTime);

    // ---- VPD by section flags, and the manufacturing functions ----
    ZQAPI_RESULT VpdRead(std::uint32_t sectionFlags, const char* keyword, std::uint8_t* buffer, std::int32_t* length);
    ZQAPI_RESULT VpdWrite(std::uint32_t sectionFlags, const char* keyword, const std::uint8_t* data, std::int32_t length);
    ZQAPI_RESULT VpdDelete(std::uint32_t sectionFlags, const char* keyword);
    // length: the buffer's size on entry (the bytes asked for), the bytes read on return.
    ZQAPI_RESULT VpdReadRaw(std::uint32_t sectionFlags, std::uint32_t offset, std::uint8_t* buffer, std::int32_t* length);
    ZQAPI_RESULT VpdWriteRaw(std::uint32_t sectionFlags, std::uint32_t offset, const std::uint8_t* data,
                             std::int32_t length);
    ZQAPI_RESULT ExecuteTest(std::uint32_t cmd, std::uint32_t arg, std::uint32_t flags, std::uint32_t& code);
    ZQAPI_RESULT GetApplication(std::uint32_t& application);
    ZQAPI_RESULT SetApplication(std::uint32_t application, std::uint32_t flags);
    // An image of no bytes asks for the progress only (a null image is left out of the request,
    // an empty one goes as an empty element).
    ZQAPI_RESULT UploadFirmware(const std::uint8_t* data, std::int32_t length, std::uint32_t& progress);

private:
    // Attaches unless attached; the library code of the attach otherwise.
    ZQAPI_RESULT AttachLocked();

    // The manufacturing session, attached first where it is not.
    template <class F>
    ZQAPI_RESULT Manuf(F&& call);

    std::mutex m_mutex;
    std::uint8_t m_ip[4] = {0, 0, 0, 0};
    ZqeManufSession m_manuf;
    ZqDeviceRpc m_rpc;
    bool m_attached = false;
    std::uint32_t m_deviceId = 0;
};

}  // namespace Zqapi
