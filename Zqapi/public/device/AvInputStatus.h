#pragma once
// The implementations behind ZqAvInputStatus: AvInputStatusHal answers through a private HAL of
// the port (PCI/PCIe cards and USB devices), AvInputStatusProxy through a function object on
// cards that carry a second-generation access layer. Both hold a private device instance opened
// on the same device, through which the port's I/O configuration is read.

#include <cstdint>
#include <memory>
#include <vector>

#include "Zqapi/os/AudioMetadata.h"
#include "Zqapi/public/ZqAvStatus.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqResult.h"

namespace Zqapi {

class Device;
class ZqAf;
class ZqHal;
class ZqAvInputStatus;

// Capability numbers the status reads.
inline constexpr std::int32_t kAvCapInput = 52, kAvCapIntInput = 53, kAvCapMatrix2 = 69, kAvCapHdmi = 91,
                              kAvCapSdiRx = 98, kAvCapScale12GTo3G = 144;
// The down-scaling group and its 12G-to-3G value.
inline constexpr std::int32_t kAvIoDownscale = 2, kAvScale12GTo3G = 92;

class AvInputStatus {
public:
    // portIndex from 0.
    explicit AvInputStatus(std::int32_t portIndex) : m_Port(portIndex) {}
    virtual ~AvInputStatus();
    AvInputStatus(const AvInputStatus&) = delete;
    AvInputStatus& operator=(const AvInputStatus&) = delete;

    // The port's capabilities and a private device instance (non-exclusive).
    virtual ZQAPI_RESULT Attach(Device& device);
    virtual ZQAPI_RESULT GetVidStd(ZqVidStdInfo& info, bool downscaled12GTo3G) = 0;
    virtual ZQAPI_RESULT GetAudioStatus(std::vector<ZqAudioStatus>& out) = 0;
    virtual ZQAPI_RESULT GetAudioMetadata(std::vector<ZqAudioMetadata>& out) = 0;
    // The port's I/O configuration through the private device; ZQAPI_E_NOT_ATTACHED without one.
    virtual ZQAPI_RESULT GetIoConfig(std::int32_t group, std::int32_t& value, std::int32_t& subValue,
                                     std::int64_t& parXtra0, std::int64_t& parXtra1);
    ZQAPI_RESULT GetIoConfig(std::int32_t group, std::int32_t& value, std::int32_t& subValue, std::int64_t& parXtra0);
    ZQAPI_RESULT GetIoConfig(std::int32_t group, std::int32_t& value, std::int32_t& subValue);

    const ZqCapSet& PortCaps() const noexcept { return m_PortCaps; }
    std::int32_t PortIndex() const noexcept { return m_Port; }

protected:
    ZqCapSet m_PortCaps;
    std::int32_t m_Port;
    Device* m_PrivateDevice = nullptr;  // one reference held
};

class AvInputStatusHal : public AvInputStatus {
public:
    explicit AvInputStatusHal(std::int32_t portIndex);
    ~AvInputStatusHal() override;

    ZQAPI_RESULT Attach(Device& device) override;
    ZQAPI_RESULT GetVidStd(ZqVidStdInfo& info, bool downscaled12GTo3G) override;
    ZQAPI_RESULT GetAudioStatus(std::vector<ZqAudioStatus>& out) override;
    ZQAPI_RESULT GetAudioMetadata(std::vector<ZqAudioMetadata>& out) override;

private:
    enum class Kind { None, Pcie, Usb };
    std::unique_ptr<ZqHal> m_Hal;
    Kind m_Kind = Kind::None;
};

class AvInputStatusProxy : public AvInputStatus {
public:
    explicit AvInputStatusProxy(std::int32_t portIndex);
    ~AvInputStatusProxy() override;

    ZQAPI_RESULT Attach(Device& device) override;
    // Through the port's SDI receive block (ZQAPI_E_NOT_FOUND when the function has none): the
    // standard, link standard, identifier, link number and aspect ratio it reports, down-scaled
    // as ZqPalSDIRX::GetRxStatus says.
    ZQAPI_RESULT GetVidStd(ZqVidStdInfo& info, bool downscaled12GTo3G) override;
    ZQAPI_RESULT GetAudioStatus(std::vector<ZqAudioStatus>& out) override;
    ZQAPI_RESULT GetAudioMetadata(std::vector<ZqAudioMetadata>& out) override;

private:
    std::unique_ptr<ZqAf> m_Function;
};

// Completes a standard the classic driver reports with the link standard and link number: a
// 2160-line code on one link, or a 1080-line code whose identifier names one of four 3G links
// of a 2160-line picture (byte 1 0x97 level A, 0x98 level B), which then becomes that picture's
// code.
void CompleteLinkStandard(ZqVidStdInfo& info) noexcept;

// The implementation's queries on an attached public object, each under its use count:
// ZQAPI_E_NOT_ATTACHED when it is detached.
class AvInputStatusUse {
public:
    static ZQAPI_RESULT GetAudioStatus(ZqAvInputStatus& status, std::vector<ZqAudioStatus>& out);
    static ZQAPI_RESULT GetAudioMetadata(ZqAvInputStatus& status, std::vector<ZqAudioMetadata>& out);
    // Enters a query: false when detached.
    static bool Enter(ZqAvInputStatus& status) noexcept;
    static void Leave(ZqAvInputStatus& status) noexcept;
    static AvInputStatus* Impl(ZqAvInputStatus& status) noexcept;
};

}  // namespace Zqapi
