#pragma once
// ZqBb2Dal: the driver connection of a second-generation device. It owns one driver handle and
// six request parts (register batches, device, events, I/O configuration, DMA streams, vital
// product data). Each part turns a typed call into one packed little-endian request, sends it
// with one device-control call on the shared handle and decodes the packed reply; nothing is
// cached. Replies are decoded only on success and never read outside the reply buffer; counts
// and sizes that a driver announces are checked before anything is allocated from them.
//
// Threads: no locks of its own. Parts share the handle; calls from several threads may overlap
// and the driver orders them (two-step operations are not atomic against other callers).

#include "Zqapi/os/IInterface.h"
#include "Zqapi/os/IXpDriver.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

// Device-control functions of the second-generation driver.
inline constexpr std::uint32_t BB2_FN_DEVICE = 3401;
inline constexpr std::uint32_t BB2_FN_DRIVER = 3402;
inline constexpr std::uint32_t BB2_FN_BRP = 3404;
inline constexpr std::uint32_t BB2_FN_STREAM = 3405;
inline constexpr std::uint32_t BB2_FN_VPD = 3406;
constexpr std::uint32_t Bb2Code(std::uint32_t function) { return XpCtlCode(XP_DEVTYPE_BB2, function); }

// Announced sizes beyond these are a driver fault, never an allocation.
inline constexpr std::int64_t BB2_MAX_DESCRIPTOR_BYTES = 16 * 1024 * 1024;
inline constexpr std::int64_t BB2_MAX_BLOB_BYTES = 16 * 1024 * 1024;

struct Bb2DalDriverVersion {
    std::int32_t major = 0, minor = 0, micro = 0, build = 0;
};

struct Bb2DalDeviceInfo {
    std::int32_t valid = -1;
    std::int32_t word19 = 0;
    std::string name;
    std::int32_t word15 = 0;
    std::int32_t word17 = 0;
    std::int32_t word12 = 0;  // the level the variant table is read for
    std::int64_t serial = 0;
    std::int32_t byte11 = 0;      // the device list's second key
    std::int32_t typeNumber = 0;  // the device list's first key
    std::int32_t word21 = 0;
    std::int32_t byte23 = 0;
    std::int32_t code24 = 0;
};

struct Bb2DalDeviceStatus {
    std::int32_t dword0 = 0, dword4 = 0, dword8 = 0;
    bool flag12 = false;
    std::int32_t dword13 = 0;
    std::int32_t code17 = 0;
    std::string text18;
};

struct Bb2DeviceListEntry {
    std::int32_t location1 = 0;
    std::int32_t location2 = 0;
    std::int32_t index = 0;
    std::int32_t extra1 = 0;
    std::int32_t extra2 = 0;
    std::int32_t extra3 = 0;
    std::int64_t size = 0;  // bytes of the device's blob
};

struct Bb2LedEntry {
    std::uint8_t level1 = 0, level2 = 0, level3 = 0, level4 = 0, level5 = 0;
};

struct Bb2BrpOp {
    std::int32_t kind = 0;  // 1 bus transfer, 2/3 read at a 64/32-bit address, 4/5 write
    std::int32_t busAddress = 0;
    std::int32_t transfer = 0;  // 1 read, 2 write, 3 write without status, 4 write then read
    std::int32_t readLength = 0;
    std::vector<std::uint8_t> writeData;
    std::int64_t address64 = 0;
    bool readFlag = false;
    struct {
        std::int32_t addressLow = 0, addressHigh = 0, value = 0;
        bool flag = false;
    } write64;
    std::int32_t address32 = 0;
    struct {
        std::int32_t address = 0, value = 0;
    } write32;
};

struct Bb2BrpResult {
    std::int32_t kind = 0;
    std::int32_t status = 0;  // 0 none; 1 to 5: the driver's status 0 to 4 plus one
    std::vector<std::uint8_t> data;
    std::int32_t wideReadValue = 0;
    std::int32_t readValue = 0;
};

// The common core of the parts: a non-owning driver pointer and the send.
class ZqBb2DalPart : public IInterface {
public:
    explicit ZqBb2DalPart(IXpDriver* driver) : m_driver(driver) {}

protected:
    // One request; `reply` (null when empty) receives at most `replyLength` bytes, and
    // `*returned` (when given) how many came.
    ZQAPI_RESULT Send(std::uint32_t function, const std::vector<std::uint8_t>& request, void* reply,
                      std::uint32_t replyLength, std::uint32_t* returned = nullptr);
    IXpDriver* m_driver;
};

class ZqBb2Dal_Brp : public ZqBb2DalPart {
public:
    using ZqBb2DalPart::ZqBb2DalPart;
    virtual ZQAPI_RESULT Execute(const std::vector<Bb2BrpOp>& ops, std::vector<Bb2BrpResult>& results);
    virtual ZQAPI_RESULT Execute(const std::vector<Bb2BrpOp>& ops);
    virtual ZQAPI_RESULT Init(std::int32_t maxReplyBytes, std::int32_t maxRequestBytes);

    static ZQAPI_RESULT SerializeOp(const Bb2BrpOp& op, std::vector<std::uint8_t>& out, std::int32_t& requestCost,
                                    std::int32_t& replyBytes);
    static ZQAPI_RESULT ParseResults(const std::vector<Bb2BrpOp>& ops, const std::vector<std::uint8_t>& reply,
                                     std::vector<Bb2BrpResult>& results);

private:
    std::int32_t m_maxReplyBytes = -1;
    std::int32_t m_maxRequestBytes = -1;
};

class ZqBb2Dal_Device : public ZqBb2DalPart {
public:
    using ZqBb2DalPart::ZqBb2DalPart;
    virtual ZQAPI_RESULT GetDeviceList(std::vector<Bb2DeviceListEntry>& list);
    virtual ZQAPI_RESULT GetDeviceInfo(Bb2DalDeviceInfo& info);
    virtual ZQAPI_RESULT GetDeviceStatus(Bb2DalDeviceStatus& status);
    virtual ZQAPI_RESULT ReleaseExclusiveAccess(std::int32_t index);
    // 1 claims function `index`, 2 asks whether it could be claimed, 0 with -1 claims the device.
    virtual ZQAPI_RESULT ExclusiveAccess(std::uint8_t command, std::int32_t index);
    virtual ZQAPI_RESULT GetDescriptor(std::int32_t id, std::vector<std::uint8_t>& out);
    virtual ZQAPI_RESULT GetDeviceBlob(const Bb2DeviceListEntry& entry, std::vector<std::uint8_t>& out);
    // At most 16 entries (ZQAPI_E_INVALID_ARG); an empty list hands the LED to the hardware.
    virtual ZQAPI_RESULT LedControl(const std::vector<Bb2LedEntry>& entries);
    virtual ZQAPI_RESULT Restart(std::int32_t value);
    ZQAPI_RESULT GetDescriptorSize(std::int32_t id, std::int32_t& size);
};

class ZqBb2Dal_Event : public ZqBb2DalPart {
public:
    using ZqBb2DalPart::ZqBb2DalPart;
    virtual ZQAPI_RESULT DecodeEvent(IXpAsyncIoCtl* done, std::int32_t& type, std::int32_t& value1,
                                     std::int32_t& value2);
    virtual ZQAPI_RESULT PrepareEventRequest(IXpAsyncIoCtl* request);
    virtual ZQAPI_RESULT EnableEvents();
    virtual ZQAPI_RESULT DisableEvents();
};

class ZqBb2Dal_IoConfig : public ZqBb2DalPart {
public:
    using ZqBb2DalPart::ZqBb2DalPart;
    virtual ZQAPI_RESULT GetIoConfig() { return ZQAPI_E_NOT_IMPLEMENTED; }
    virtual ZQAPI_RESULT SetIoConfig() { return ZQAPI_E_NOT_IMPLEMENTED; }
};

class ZqBb2Dal_Stream : public ZqBb2DalPart {
public:
    using ZqBb2DalPart::ZqBb2DalPart;
    // The buffer goes to the driver as the reply buffer, which maps it for DMA.
    virtual ZQAPI_RESULT SetBuffer(std::int32_t stream, void* buffer, std::int32_t size);
    virtual ZQAPI_RESULT ReleaseBuffer(std::int32_t stream);
    virtual ZQAPI_RESULT GetStatus(std::int32_t stream, std::int32_t& writeOffset, std::int32_t& status);
    virtual ZQAPI_RESULT SetReadOffset(std::int32_t stream, std::int32_t offset);
    virtual ZQAPI_RESULT Start(std::int32_t stream, std::int64_t rate);
    virtual ZQAPI_RESULT Stop(std::int32_t stream);
};

class ZqBb2Dal_Vpd : public ZqBb2DalPart {
public:
    using ZqBb2DalPart::ZqBb2DalPart;
    // flags bit 0 or 1: the read-only section (2); bit 2: the read-write section (4).
    static std::uint8_t SectionOf(std::int32_t flags);
    virtual ZQAPI_RESULT DeleteItem(std::int32_t flags, const std::string& keyword, std::int32_t unused = 0);
    // Copies at most maxLength bytes (none for -1, which offers no reply buffer).
    virtual ZQAPI_RESULT ReadItem(std::int32_t flags, const std::string& keyword, std::vector<std::uint8_t>& out,
                                  std::int32_t maxLength);
    virtual ZQAPI_RESULT WriteItem(std::int32_t flags, const std::string& keyword,
                                   const std::vector<std::uint8_t>& data, std::int32_t unused = 0);
    virtual ZQAPI_RESULT ReadRaw(std::vector<std::uint8_t>& out, std::int32_t start, std::int32_t length);
    virtual ZQAPI_RESULT WriteRaw(const std::vector<std::uint8_t>& data, std::int32_t start);
};

class ZqBb2Dal : public IInterface {
public:
    ZqBb2Dal() = default;
    ~ZqBb2Dal() override;
    ZqBb2Dal(const ZqBb2Dal&) = delete;
    ZqBb2Dal& operator=(const ZqBb2Dal&) = delete;

    // A new DAL on a second handle of the same device path into `out` (what `out` held is
    // deleted). ZQAPI_E_DEV_DRIVER when this DAL is closed or the second handle did not open
    // (tested with a driver-version request on it); `out` is then left as it was.
    virtual ZQAPI_RESULT Clone(ZqBb2Dal*& out, bool overlapped);
    virtual void Close();
    virtual ZQAPI_RESULT Open(const std::string& devicePath, bool overlapped);
    virtual ZQAPI_RESULT OpenByIndex(int index, bool overlapped);
    virtual ZQAPI_RESULT GetDriverVersion(Bb2DalDriverVersion& version);
    virtual ZQAPI_RESULT AbortAsyncIoCtl(IXpAsyncIoCtl* request);
    virtual ZQAPI_RESULT StartAsyncIoCtl(IXpAsyncIoCtl* request);
    virtual ZQAPI_RESULT WaitAsyncIoCtls(const std::vector<IXpAsyncIoCtl*>& requests, int& index);
    virtual ZQAPI_RESULT WaitAsyncIoCtl(IXpAsyncIoCtl* request);
    virtual IXpDriver* GetDriver() { return m_driver; }
    virtual ZQAPI_RESULT GetDevicePath(std::string& path);
    virtual ZqBb2Dal_Device* GetDevicePart() { return m_device; }
    virtual ZqBb2Dal_Brp* GetBrpPart() { return m_brp; }
    virtual ZqBb2Dal_Event* GetEventPart() { return m_event; }
    virtual ZqBb2Dal_IoConfig* GetIoConfigPart() { return m_ioConfig; }
    virtual ZqBb2Dal_Stream* GetStreamPart() { return m_stream; }
    virtual ZqBb2Dal_Vpd* GetVpdPart() { return m_vpd; }

    // The driver version of the index-th device of the class, through a DAL of its own.
    static ZQAPI_RESULT GetDriverVersionOf(int index, Bb2DalDriverVersion& version);

private:
    // Takes a handle (opened or not) and builds the six parts on it.
    void Adopt(IXpDriver* driver);

    ZqBb2Dal_Brp* m_brp = nullptr;
    ZqBb2Dal_Device* m_device = nullptr;
    ZqBb2Dal_Event* m_event = nullptr;
    ZqBb2Dal_IoConfig* m_ioConfig = nullptr;
    ZqBb2Dal_Stream* m_stream = nullptr;
    ZqBb2Dal_Vpd* m_vpd = nullptr;
    IXpDriver* m_driver = nullptr;
};

}  // namespace Zqapi
