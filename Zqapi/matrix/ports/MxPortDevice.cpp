#include "Zqapi/matrix/ports/MxPortDevice.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/public/device/ZqDevice.h"

#include <memory>
#include <new>

namespace Zqapi {

void MxPortDevice::Release() noexcept
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

std::vector<std::int32_t> MxPortDevice::GetPortGroup(std::int32_t) const
{
    return {};
}

namespace {

class ClassicPortDevice final : public MxPortDevice {
public:
    explicit ClassicPortDevice(Device* device) : m_Device(device) { m_Device->AddRef(); }
    ~ClassicPortDevice() override { m_Device->Release(); }

    std::int64_t GetIdentity() const override { return m_Device->Serial(); }
    ZqCapSet GetPortCaps(std::int32_t portIndex) const override { return m_Device->GetPortCaps(portIndex); }
    bool HasBb2Dal() const override { return m_Device->HasDal(); }
    std::int32_t GetNumPorts() const override { return m_Device->NumPorts(); }
    ZQAPI_RESULT CheckFirmware() const override { return m_Device->CheckFirmwareState(); }
    Device* GetClassicDevice() const override { return m_Device; }
    ZQAPI_RESULT GetIoConfig(std::int32_t portIndex, std::int32_t group, std::int32_t& value,
                             std::int32_t& subValue) override
    {
        std::int64_t par1 = -1, par2 = -1;
        return m_Device->GetIoConfig(portIndex, group, value, subValue, par1, par2);
    }
    ZQAPI_RESULT SetIoConfig(std::int32_t portIndex, std::int32_t group, std::int32_t value,
                             std::int32_t subValue) override
    {
        const ZqIoConfigItem item{portIndex + 1, group, value, subValue, -1, -1};
        return m_Device->SetIoConfig(&item, 1);
    }
    bool IsMemless() const override { return m_Device->IsMemless(); }

private:
    Device* m_Device;
};

class Bb2PortDevice final : public MxPortDevice {
public:
    explicit Bb2PortDevice(std::unique_ptr<ZqBb2Device> device) : m_Device(std::move(device)) {}

    std::int64_t GetIdentity() const override { return m_Device->GetSerialNumber(); }
    ZqCapSet GetPortCaps(std::int32_t portIndex) const override { return m_Device->GetPortCaps(portIndex); }
    bool HasBb2Dal() const override { return true; }
    std::int32_t GetNumPorts() const override { return m_Device->NumPorts(); }
    // Their descriptor version was checked when they were attached.
    ZQAPI_RESULT CheckFirmware() const override { return ZQAPI_OK; }
    ZqBb2Device* GetBb2Device() override { return m_Device.get(); }
    ZQAPI_RESULT GetIoConfig(std::int32_t portIndex, std::int32_t group, std::int32_t& value,
                             std::int32_t& subValue) override
    {
        ZqIoConfigItem item{portIndex + 1, group, -1, -1, -1, -1};
        const ZQAPI_RESULT result = m_Device->GetIoConfig(item);
        value = item.m_Value;
        subValue = item.m_SubValue;
        return result;
    }
    // The device object keeps its configuration but for the I/O standard of an SDI port.
    ZQAPI_RESULT SetIoConfig(std::int32_t portIndex, std::int32_t group, std::int32_t value,
                             std::int32_t subValue) override
    {
        return m_Device->SetIoConfig({ZqIoConfigItem{portIndex + 1, group, value, subValue, -1, -1}});
    }
    bool IsMemless() const override { return m_Device->IsMemless(); }

private:
    std::unique_ptr<ZqBb2Device> m_Device;
};

}  // namespace

ZQAPI_RESULT MxPortDevice::FromDevice(const ZqDevice& device, MxPortDevice*& out)
{
    out = nullptr;
    if (!device.IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    if (Device* classic = device.GetDevice()) {
        out = new (std::nothrow) ClassicPortDevice(classic);
        return out != nullptr ? ZQAPI_OK : ZQAPI_E_OUT_OF_MEM;
    }
    ZqBb2Device* bb2 = device.GetBb2Device();
    if (bb2 == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    ZqBb2Device* second = nullptr;
    const ZQAPI_RESULT result = bb2->Clone(second);
    if (ZqFailed(result))
        return result;
    std::unique_ptr<ZqBb2Device> owned(second);
    out = new (std::nothrow) Bb2PortDevice(std::move(owned));
    return out != nullptr ? ZQAPI_OK : ZQAPI_E_OUT_OF_MEM;
}

}  // namespace Zqapi
