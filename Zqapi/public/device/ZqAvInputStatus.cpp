/*
 * Reports what arrives at one input port of a classic device. AttachToPort checks the port, builds
 * an implementation that works through either a HAL or a function block, and opens the object for
 * queries by raising the use count from -1 to 0. A query raises the count, calls the
 * implementation and lowers the count again; the destructor takes the count back to -1 before it
 * deletes the implementation. Both implementations share a base that opens a device instance of
 * its own and reads I/O configuration from it. Ports count from 1 in AttachToPort and from 0 below
 * it.
 */
#include "Zqapi/public/device/ZqAvInputStatus.h"

#include <cstring>
#include <thread>
#include <vector>

#include "Zqapi/device/Device.h"
#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/public/device/AvInputStatus.h"
#include "Zqapi/public/device/ZqDevice.h"

namespace Zqapi {

// ---- The public object ----

ZqAvInputStatus::~ZqAvInputStatus()
{
    // Without an implementation the count is still -1, and the loop below, which waits for 0,
    // would not end.
    if (m_Impl == nullptr) return;
    // Queries in progress hold the count above 0: the destructor waits until the last one has left
    // instead of giving up after a few tries, since giving up would free the object under a query
    // that still runs on it.
    for (std::int32_t idle = 0; !m_UseCount.compare_exchange_weak(idle, -1); idle = 0)
        std::this_thread::yield();
    // The count is now -1, so Enter refuses and no new query can start on the implementation being
    // deleted.
    delete m_Impl;
    m_Impl = nullptr;
}

ZQAPI_RESULT ZqAvInputStatus::AttachToPort(ZqDevice* device, std::int32_t port)
{
    if (m_Impl != nullptr) return ZQAPI_E_ATTACHED;
    if (device == nullptr || !device->IsAttached()) return ZQAPI_E_DEVICE;
    if (device->IsBb2Device() || device->GetDevice() == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    Device& d = *device->GetDevice();
    ZQAPI_RESULT r = d.CheckFirmwareState();
    if (ZqFailed(r)) return r;
    // With 8 ports, 1 to 8 pass, and the index handed down as port - 1 runs from 0 to 7.
    if (port < 1 || port > d.NumPorts()) return ZQAPI_E_NO_SUCH_PORT;
    const ZqCapSet caps = d.GetPortCaps(port - 1);
    if (!caps.Has(kAvCapInput) && !caps.Has(kAvCapIntInput)) return ZQAPI_E_NOT_SUPPORTED;
    if (!caps.Has(kAvCapMatrix2) && !caps.Has(kAvCapSdiRx) && !caps.Has(kAvCapHdmi)) return ZQAPI_E_NOT_SUPPORTED;

    // A device with a DAL is driven through function blocks, any other through a HAL. The choice
    // holds for the object's lifetime, since a second attach is refused above.
    AvInputStatus* impl = d.HasDal() ? static_cast<AvInputStatus*>(new AvInputStatusProxy(port - 1))
                                     : static_cast<AvInputStatus*>(new AvInputStatusHal(port - 1));
    r = impl->Attach(d);
    if (ZqFailed(r)) {
        // Attach can fail after the base has opened its private device; the base destructor
        // releases that instance.
        delete impl;
        return r;
    }
    std::int32_t count = 0;
    std::vector<ZqPortDesc> descs(std::size_t(d.NumPorts()));
    // Records are written in port order, so count >= port shows that entry port - 1 was filled.
    // Otherwise a minimal record is built, which still carries the capabilities GetVidStd looks
    // at.
    if (ZqSuccess(device->GetPortDescs(d.NumPorts(), &count, descs.data())) && count >= port)
        m_PortDesc = descs[std::size_t(port - 1)];
    else {
        m_PortDesc = ZqPortDesc{};
        m_PortDesc.m_Port = port;
        m_PortDesc.m_Caps = caps;
    }
    m_Impl = impl;
    // Raising the count comes last because it admits queries: one that gets in must find m_Impl
    // and m_PortDesc already set.
    m_UseCount.exchange(0);
    return r;
}

ZQAPI_RESULT ZqAvInputStatus::GetVidStd(ZqVidStdInfo& info)
{
    if (!AvInputStatusUse::Enter(*this)) return ZQAPI_E_NOT_ATTACHED;
    info = ZqVidStdInfo{};
    bool downscaled = false;
    ZQAPI_RESULT r = ZQAPI_OK;
    if (m_PortDesc.m_Caps.Has(kAvCapScale12GTo3G)) {
        std::int32_t value = -1, subValue = -1;
        // A port that can scale 12G to 3G is asked for its present setting first, because the
        // implementation needs to know whether the signal it sees was scaled down. If this read
        // fails, detection is skipped and info keeps its reset values.
        r = m_Impl->GetIoConfig(kAvIoDownscale, value, subValue);
        downscaled = value == kAvScale12GTo3G;
    }
    if (ZqSuccess(r)) r = m_Impl->GetVidStd(info, downscaled);
    // Reached on success and failure alike. A count that is not given back would keep the
    // destructor waiting forever.
    AvInputStatusUse::Leave(*this);
    return r;
}

// ---- Use counts ----

bool AvInputStatusUse::Enter(ZqAvInputStatus& status) noexcept
{
    std::int32_t n = status.m_UseCount.load();
    do {
        // A failed exchange reloads n, so the test for a detached object is repeated on each
        // round. Two queries entering together take the count from 0 to 1 and then to 2.
        if (n < 0) return false;
    } while (!status.m_UseCount.compare_exchange_weak(n, n + 1));
    return true;
}

// Call this only after an Enter that returned true: from 0, one extra call would give -1, which
// reads as detached.
void AvInputStatusUse::Leave(ZqAvInputStatus& status) noexcept { status.m_UseCount.fetch_sub(1); }

// Takes no use count itself, so the caller must hold one from Enter for as long as it uses the
// pointer.
AvInputStatus* AvInputStatusUse::Impl(ZqAvInputStatus& status) noexcept { return status.m_Impl; }

// On a detached object the result is ZQAPI_E_NOT_ATTACHED and out is not touched.
ZQAPI_RESULT AvInputStatusUse::GetAudioStatus(ZqAvInputStatus& status, std::vector<ZqAudioStatus>& out)
{
    if (!Enter(status)) return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = status.m_Impl->GetAudioStatus(out);
    Leave(status);
    return r;
}

ZQAPI_RESULT AvInputStatusUse::GetAudioMetadata(ZqAvInputStatus& status, std::vector<ZqAudioMetadata>& out)
{
    if (!Enter(status)) return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = status.m_Impl->GetAudioMetadata(out);
    Leave(status);
    return r;
}

// ---- The implementation's base ----

AvInputStatus::~AvInputStatus()
{
    if (m_PrivateDevice != nullptr) m_PrivateDevice->Release();
}

ZQAPI_RESULT AvInputStatus::Attach(Device& device)
{
    m_PortCaps = device.GetPortCaps(m_Port);
    if (device.Family() != ZqFamily::Pci && device.Family() != ZqFamily::Pcie && device.Family() != ZqFamily::Usb)
        return ZQAPI_E_NOT_SUPPORTED;
    Device* instance = nullptr;
    // Opens a separate instance by the device's family and path. The old instance is released only
    // after this has succeeded, so a failure leaves the earlier one in place.
    const ZQAPI_RESULT r = Device::OpenClassic(device.Family(), device.Path(), &instance);
    if (ZqFailed(r)) return r;
    if (m_PrivateDevice != nullptr) m_PrivateDevice->Release();
    m_PrivateDevice = instance;
    return r;
}

ZQAPI_RESULT AvInputStatus::GetIoConfig(std::int32_t group, std::int32_t& value, std::int32_t& subValue,
                                        std::int64_t& parXtra0, std::int64_t& parXtra1)
{
    if (m_PrivateDevice == nullptr) return ZQAPI_E_NOT_ATTACHED;
    // m_Port is already the index from 0, which is what the device's GetIoConfig takes; ZqDevice
    // passes an index there too.
    return m_PrivateDevice->GetIoConfig(m_Port, group, value, subValue, parXtra0, parXtra1);
}

ZQAPI_RESULT AvInputStatus::GetIoConfig(std::int32_t group, std::int32_t& value, std::int32_t& subValue,
                                        std::int64_t& parXtra0)
{
    std::int64_t discarded = -1;
    return GetIoConfig(group, value, subValue, parXtra0, discarded);
}

ZQAPI_RESULT AvInputStatus::GetIoConfig(std::int32_t group, std::int32_t& value, std::int32_t& subValue)
{
    std::int64_t discarded0 = -1, discarded1 = -1;
    return GetIoConfig(group, value, subValue, discarded0, discarded1);
}

// ---- Through the HAL ----

void CompleteLinkStandard(ZqVidStdInfo& info) noexcept
{
    // Works out the link fields from the detected code and the ST 352 identifier. Codes 50, 52 and
    // 54, and 62 to 66, name their link directly and count as link 1; the rest are matched against
    // the identifier's first byte.
    const std::int32_t code = info.m_VidStd.m_VidStd;
    const std::uint32_t byte1 = info.m_Vpid & 0xFF;
    // The top two bits hold the link number less one: an identifier of 0x80000097 gives 2 + 1 =
    // link 3.
    const std::int32_t linkNumber = std::int32_t(info.m_Vpid >> 30) + 1;
    std::int32_t linked = -1;  // the 2160-line code a 3G link carries
    if (code == 50 || code == 52 || code == 54) {
        info.m_LinkStd = 3;
        info.m_LinkNumber = 1;
        return;
    }
    if (code >= 62 && code <= 66) {
        info.m_LinkStd = 2;
        info.m_LinkNumber = 1;
        return;
    }
    // From 56 to 61, even codes need 0x97 and odd ones 0x98. Code 59 with 0x98 becomes 53; code 72
    // with 0x97 becomes 64 in the branch below.
    if (code >= 56 && code <= 61 && byte1 == ((code - 56) % 2 == 0 ? 0x97u : 0x98u))
        linked = code - 6;
    else if (code >= 70 && code <= 74 && byte1 == 0x97)
        linked = code - 8;
    // No match: the detected code stays as it is and only the link fields are marked as unknown.
    if (linked == -1) {
        info.m_LinkStd = -1;
        info.m_LinkNumber = -1;
        return;
    }
    info.m_VidStd = ZqVideoStandard{linked, 0};
    info.m_LinkStd = 0;
    info.m_LinkNumber = linkNumber;
}

AvInputStatusHal::AvInputStatusHal(std::int32_t portIndex) : AvInputStatus(portIndex) {}

AvInputStatusHal::~AvInputStatusHal() { m_Hal.reset(); }

ZQAPI_RESULT AvInputStatusHal::Attach(Device& device)
{
    ZQAPI_RESULT r = AvInputStatus::Attach(device);
    if (ZqFailed(r)) return r;
    std::unique_ptr<ZqHal> hal;
    r = device.CreateHal(m_Port, 0, hal);
    if (ZqFailed(r)) return r;
    // The HAL is stored only once it has been created, so the queries can take a null m_Hal to
    // mean that attaching did not finish.
    m_Hal = std::move(hal);
    m_Kind = device.Family() == ZqFamily::Usb ? Kind::Usb : Kind::Pcie;
    return r;
}

ZQAPI_RESULT AvInputStatusHal::GetVidStd(ZqVidStdInfo& info, bool)
{
    if (!m_PortCaps.Has(kAvCapMatrix2) && !m_PortCaps.Has(kAvCapSdiRx) && !m_PortCaps.Has(kAvCapHdmi))
        return ZQAPI_E_NOT_SUPPORTED;
    info = ZqVidStdInfo{};
    ZQAPI_RESULT r = ZQAPI_E_NOT_SUPPORTED;
    std::int32_t code = -1, aspect = 0;
    std::uint32_t vpid = 0, vpid2 = 0;
    if (m_Hal && m_Kind == Kind::Pcie) {
        r = m_Hal->AvGetVidStd(code, vpid, vpid2, aspect);
        if (ZqSuccess(r)) {
            info.m_VidStd = ZqVideoStandard{code, 0};
            info.m_Vpid = vpid;
            info.m_Vpid2 = vpid2;
            info.m_AspectRatio = aspect;
            CompleteLinkStandard(info);
        }
    } else if (m_Hal && m_Kind == Kind::Usb) {
        r = m_Hal->AvGetVidStd(code, vpid, vpid2, aspect);
        // For USB only the code is passed on; identifiers, aspect ratio and link fields keep their
        // reset values.
        if (ZqSuccess(r)) info.m_VidStd = ZqVideoStandard{code, 0};
    }
    // Nothing is scaled on this path, so the native fields repeat the detected ones. After a
    // failure both hold the reset values.
    info.m_NativeVidStd = info.m_VidStd;
    info.m_NativeLinkStd = info.m_LinkStd;
    return r;
}

ZQAPI_RESULT AvInputStatusHal::GetAudioStatus(std::vector<ZqAudioStatus>& out)
{
    out.clear();
    if (!m_PortCaps.Has(kAvCapSdiRx) && !m_PortCaps.Has(kAvCapHdmi)) return ZQAPI_E_NOT_SUPPORTED;
    if (!m_Hal || m_Kind != Kind::Pcie) return ZQAPI_E_NOT_SUPPORTED;
    return m_Hal->AvGetAudioStatus(out);
}

ZQAPI_RESULT AvInputStatusHal::GetAudioMetadata(std::vector<ZqAudioMetadata>& out)
{
    // Metadata needs an SDI receiver, while the audio status above also accepts HDMI.
    if (!m_PortCaps.Has(kAvCapSdiRx)) return ZQAPI_E_NOT_SUPPORTED;
    out.clear();
    if (!m_Hal || m_Kind != Kind::Pcie) return ZQAPI_E_NOT_SUPPORTED;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kAudioMetadataBufferBytes));
    // Goes in as the size of the buffer. The collector gets count and the full capacity as
    // separate arguments, and sorts the packets into nine lists for the parser.
    std::int32_t count = kAudioMetadataBufferBytes;
    const ZQAPI_RESULT r = m_Hal->AvReadAncAudioMetadata(buffer.data(), count);
    if (ZqFailed(r)) return r;
    std::array<std::vector<std::uint8_t>, 9> lists;
    CollectAudioMetadataPackets(buffer.data(), count, kAudioMetadataBufferBytes, lists);
    return ParseAudioMetadata(lists, out);
}

// ---- Through the function blocks ----

AvInputStatusProxy::AvInputStatusProxy(std::int32_t portIndex) : AvInputStatus(portIndex) {}

AvInputStatusProxy::~AvInputStatusProxy() { m_Function.reset(); }

ZQAPI_RESULT AvInputStatusProxy::Attach(Device& device)
{
    ZQAPI_RESULT r = AvInputStatus::Attach(device);
    if (ZqFailed(r)) return r;
    // AttachToPort also lets SDIRX and HDMI ports through, but the function block serves MATRIX2
    // ports only. Such an attach ends here, and AttachToPort deletes this object.
    if (!m_PortCaps.Has(kAvCapMatrix2)) return ZQAPI_E_NOT_SUPPORTED;
    auto function = std::make_unique<ZqAf>();
    r = function->Init(ZQ_AF_ASISDIRX, device.GetDal(), m_Port);
    if (ZqFailed(r)) return r;
    m_Function = std::move(function);
    return ZQAPI_OK;
}

ZQAPI_RESULT AvInputStatusProxy::GetVidStd(ZqVidStdInfo& info, bool downscaled12GTo3G)
{
    if (!m_PortCaps.Has(kAvCapMatrix2)) return ZQAPI_E_NOT_SUPPORTED;
    if (!m_Function) return ZQAPI_E_NOT_ATTACHED;
    // The port's SDI receive block, made once and kept by the function object.
    ZqPalSDIRX* receiver = nullptr;
    const ZQAPI_RESULT r = m_Function->GetPalSdiRx(&receiver, "");
    if (ZqFailed(r)) return r;
    return receiver->GetRxStatus(info, downscaled12GTo3G);
}

ZQAPI_RESULT AvInputStatusProxy::GetAudioStatus(std::vector<ZqAudioStatus>& out)
{
    // Audio queries are not available through the function blocks; the list is emptied so that no
    // earlier result is taken for a new one.
    out.clear();
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT AvInputStatusProxy::GetAudioMetadata(std::vector<ZqAudioMetadata>& out)
{
    out.clear();
    return ZQAPI_E_NOT_SUPPORTED;
}

}  // namespace Zqapi
