#pragma once
// The handle on a device of one of the maker's drivers, with synchronous, overlapped and
// asynchronous device-control requests. The layer only carries bytes: request and reply layouts
// and function codes belong to the callers.

#include "Zqapi/os/IInterface.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

// A driver family: its device-interface class and how many devices it may have.
struct XpDriverClass {
    const char* m_InterfaceClass;
    std::int32_t m_MaxDevices;
};

extern const XpDriverClass XP_DRIVER_CLASS_ZQA;     // PCI and PCIe cards, device type 0xB02C
extern const XpDriverClass XP_DRIVER_CLASS_ZQPCIE;  // second-generation PCIe cards, 0xAFC8
extern const XpDriverClass XP_DRIVER_CLASS_ZQU;     // USB devices, 0xB1BC
extern const XpDriverClass XP_DRIVER_CLASS_BB2;     // 0xB091

inline constexpr std::uint32_t XP_DEVTYPE_ZQA = 0xB02C;
inline constexpr std::uint32_t XP_DEVTYPE_ZQPCIE = 0xAFC8;
inline constexpr std::uint32_t XP_DEVTYPE_ZQU = 0xB1BC;
inline constexpr std::uint32_t XP_DEVTYPE_BB2 = 0xB091;

inline constexpr std::uint32_t XP_METHOD_BUFFERED = 0;
inline constexpr std::uint32_t XP_METHOD_OUT_DIRECT = 2;
inline constexpr std::uint32_t XP_ACCESS_READ = 1;

// A control code: device type, access, function number and transfer method in their fields.
constexpr std::uint32_t XpCtlCode(std::uint32_t deviceType, std::uint32_t function,
                                  std::uint32_t method = XP_METHOD_OUT_DIRECT, std::uint32_t access = XP_ACCESS_READ)
{
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// A driver's own error code (bit 29 set) as a result code; unknown codes give
// ZQAPI_E_DEV_DRIVER.
ZQAPI_RESULT XpMapDriverError(std::uint32_t code) noexcept;

// An asynchronous request: one thread starts several on a handle and waits for the first to
// complete. The object is reused for many starts; its buffers must stay untouched while it is
// pending.
class IXpAsyncIoCtl : public IInterface {
public:
    // A tag of the caller's (the device event watchers keep the port number here); -1 at first.
    std::int32_t m_Index = -1;
    std::uint32_t m_IoCtlCode = 0;
    // The system error of the last start that failed at once.
    std::uint32_t m_LastError = 0;

    // The buffer's start (null when empty) and its length.
    std::uint8_t* GetInBuffer(std::uint32_t& length)
    {
        length = static_cast<std::uint32_t>(m_in.size());
        return m_in.empty() ? nullptr : m_in.data();
    }
    std::uint8_t* GetOutBuffer(std::uint32_t& length)
    {
        length = static_cast<std::uint32_t>(m_out.size());
        return m_out.empty() ? nullptr : m_out.data();
    }
    // Resizes a buffer; new bytes are zero.
    void SetInBufferSize(std::uint32_t n) { m_in.resize(n, 0); }
    void SetOutBufferSize(std::uint32_t n) { m_out.resize(n, 0); }

protected:
    std::vector<std::uint8_t> m_in;
    std::vector<std::uint8_t> m_out;
};

// At most this many requests go into one IoCtlWaitAny.
inline constexpr int XP_MAX_WAIT_REQUESTS = 32;

// Whether the calling thread is inside a driver request, in the driver's own side of it (what
// the system does for a real driver): a test that counts what a road of the library allocates
// leaves that part out.
bool XpInDriverRequest() noexcept;

class IXpDriver : public IInterface {
public:
    // Opens a serial port exclusively at 115200 baud, 8 data bits, no parity, one stop bit, no
    // flow control, reads returning at once with what has arrived. ZQAPI_E_BUF_TOO_SMALL for a
    // path of 256 characters or more, ZQAPI_E_NO_PERMISSION when it cannot be opened,
    // ZQAPI_E_INTERNAL when it is no serial line.
    virtual ZQAPI_RESULT OpenSerial(const char* path) = 0;
    // Opens a device path (sharing it with other handles). ZQAPI_E_BUF_TOO_SMALL for 256
    // characters or more, ZQAPI_E_NO_PERMISSION when there is no device to open.
    virtual ZQAPI_RESULT Open(const char* path, bool overlapped) = 0;
    // Opens the index-th present device of the driver class (ZQAPI_E_NOT_FOUND beyond them, or
    // when its friendly name does not begin with the prefix); not shared unless asked.
    virtual ZQAPI_RESULT OpenByIndex(int index, bool overlapped, bool shared, const char* friendlyNamePrefix,
                                     std::string* pathOut) = 0;
    virtual void Close() = 0;
    virtual ZQAPI_RESULT GetDevicePath(std::string& path) = 0;
    // A synchronous request. *replyLength is the reply capacity on entry (0 without a reply
    // buffer) and the bytes returned on success; *driverError is 0 or the driver's own code.
    virtual ZQAPI_RESULT IoCtl(std::uint32_t code, const void* request, std::uint32_t requestLength, void* reply,
                               std::uint32_t* replyLength, std::uint32_t* driverError) = 0;
    // Starts a request on a handle opened overlapped: ZQAPI_OK when it completed at once,
    // ZQAPI_OK_PENDING when it runs on, ZQAPI_E_INTERNAL without the overlapped flag,
    // ZQAPI_E_STARTED when it is pending already. A start clears an earlier abort.
    virtual ZQAPI_RESULT IoCtlStart(IXpAsyncIoCtl* request) = 0;
    // Releases a waiter: ZQAPI_E_STARTED when the request is not pending.
    virtual ZQAPI_RESULT IoCtlAbort(IXpAsyncIoCtl* request) = 0;
    // Waits for the first of 1..32 pending requests and stores its position in *index. An
    // aborted request cancels the handle's outstanding requests first. ZQAPI_OK also for a
    // failed or cancelled request, whose reply is then cut to what was transferred.
    virtual ZQAPI_RESULT IoCtlWaitAny(IXpAsyncIoCtl* const* requests, int count, int* index) = 0;
    virtual ZQAPI_RESULT IoCtlWait(IXpAsyncIoCtl* request) = 0;
    // A new handle on the same device path (null when it cannot be allocated); returned even
    // when the device is gone, closed then.
    virtual IXpDriver* Duplicate(bool overlapped) = 0;
    // Serial lines: one read of what has arrived; writes until all is written.
    virtual ZQAPI_RESULT Read(void* buffer, std::uint32_t length, std::uint32_t* bytesRead) = 0;
    virtual ZQAPI_RESULT Write(const void* buffer, std::uint32_t length) = 0;
    // The device path into a buffer of 256 bytes, padded with zeros.
    virtual void CopyDevicePath(char* buffer) = 0;
};

}  // namespace Zqapi
