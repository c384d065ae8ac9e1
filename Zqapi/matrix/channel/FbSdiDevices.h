#pragma once
// The SDI blocks of a port of a card driven through function blocks, whose SDI ports stream
// through DMA rings in host memory: the receive block CHSDIRX of the port's ASI/SDI receive
// function, with the PHY-only receivers of the other links of a quad-link input as slave ports,
// and the transmit chain of its ASI/SDI transmit function (SDITXF, the optional quad-link master
// switch, SDITXP, SDITXPHY, on QUADLINK ports the 12G demultiplexer between its two switches)
// fed by the CDMAC channel and burst FIFO of its DMA function; the other links of a quad-link
// output, and the outputs bound to the main port by their I/O configuration, are slave ports of
// the chain. Every function is held exclusively from Bind to destruction; the requests are the
// blocks' commands through the card's access object.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Zqapi/device/AsiSdiRxSlavePorts_Bb2.h"
#include "Zqapi/device/AsiSdiTxSlavePorts_Bb2.h"
#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/matrix/channel/ZqPalSdi.h"

namespace Zqapi {

class Device;

class FbSdiRxDevice final : public IZqChsdirxDevice {
public:
    ~FbSdiRxDevice() override;
    // The receive block of the 1-based port: ZQAPI_E_NO_SUCH_PORT for a port the card does not
    // have, ZQAPI_E_NOT_SUPPORTED for a card without an access object, ZQAPI_E_NOT_FOUND for a port
    // without the block, the block's driver check; ZQAPI_E_IN_USE when another holds it.
    ZQAPI_RESULT Bind(Device& device, std::int32_t port);

    ZQAPI_RESULT Configure(const ZqChsdirxConfig& config, std::uint8_t* ring, std::int64_t size) override;
    void ReleaseRing() override;
    ZQAPI_RESULT GetWordWidth(std::int32_t& bits) override;
    ZQAPI_RESULT SetRxState(std::int32_t state) override;
    std::int64_t GetWriteOffset() override;
    void SetReadOffset(std::int64_t offset) override;
    // A frame event is a new last frame in the block's status (looked at every 2 ms), given as
    // ZqRxFrameEvents gives it, with flag 1 while the input is locked.
    ZQAPI_RESULT WaitFrameEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second,
                                std::uint8_t& flags) override;
    ZQAPI_RESULT GetRxStatus(ZqChsdirxStatus& status) override;

private:
    ZqAf m_Af;
    ZqProxy* m_Block = nullptr;
    bool m_Held = false;
    ZqRxFrameEvents m_Events;
};

// The PHY-only receivers of the slave ports of a quad-link input: the ports' receivers of
// AsiSdiRxSlavePorts_Bb2, whose `mode` is the links' SDI rate code.
class FbSdiRxSlavePorts final : public IZqSdiRxSlavePorts {
public:
    explicit FbSdiRxSlavePorts(Device& device) : m_Slaves(&device) {}
    ZQAPI_RESULT AttachPorts(const std::vector<std::int32_t>& ports, std::int32_t mode, bool exclusive) override
    {
        return m_Slaves.Init(ports, mode, exclusive);
    }
    ZQAPI_RESULT SetOperationalMode(std::int32_t mode) override { return m_Slaves.SetOperationalMode(mode); }
    const std::vector<std::int32_t>& GetPorts() const noexcept override { return m_Slaves.Ports(); }

private:
    AsiSdiRxSlavePorts_Bb2 m_Slaves;
};

class FbSdiTxDevice final : public IZqSdiTxDevice {
public:
    ~FbSdiTxDevice() override;
    // The transmit chain of the 1-based port (with the demultiplexer when `quadLink`); errors as
    // FbSdiRxDevice::Bind.
    ZQAPI_RESULT Bind(Device& device, std::int32_t port, bool quadLink);
    // The chain's slave ports (1-based), held until destruction: ZQAPI_E_IN_USE when it has some.
    ZQAPI_RESULT AttachSlavePorts(const std::vector<std::int32_t>& ports);
    // The outputs whose I/O configuration binds them to the main port.
    ZQAPI_RESULT FindSlavePorts(std::vector<std::int32_t>& ports);
    bool HasQuadSwitch() const noexcept { return m_QuadSwitch != nullptr; }

    ZQAPI_RESULT AttachRing(std::uint8_t* ring, std::int64_t size) override;
    void ReleaseRing() override;
    ZQAPI_RESULT ClearRing() override;
    std::int64_t GetReadOffset() override;
    void SetWriteOffset(std::int64_t offset) override;
    ZQAPI_RESULT SetDmaState(std::int32_t state) override;
    ZQAPI_RESULT ResetDma() override;
    ZQAPI_RESULT SetMode(ZqSdiTxBlock block, std::int32_t mode) override;
    ZQAPI_RESULT SetSwitch(ZqSdiTxBlock block, std::int32_t in, std::int32_t out) override;
    ZQAPI_RESULT SetTxfThreshold(std::int32_t a, std::int32_t b) override;
    ZQAPI_RESULT GetTxfWordWidth(std::int32_t& bits) override;
    ZQAPI_RESULT SetTxpOptions(std::uint8_t, std::uint8_t, std::uint8_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT SetPhyDelay(std::int32_t ns) override;
    std::vector<std::int32_t> GetSlavePorts() const override;
    ZQAPI_RESULT SetSlaveDelays(const std::vector<std::pair<std::int32_t, std::int32_t>>& delays) override;
    ZQAPI_RESULT SetSlaveMasterDelay(std::int32_t ns) override;
    ZQAPI_RESULT GetPhyStatus(std::int32_t& status) override;
    ZQAPI_RESULT GetFifo(std::int64_t& size, std::int64_t& level) override;
    ZQAPI_RESULT ConfigureFifo(std::uint8_t a, std::uint8_t b) override;
    ZQAPI_RESULT ClearFifoFlags(std::int32_t mask) override;
    ZQAPI_RESULT WaitTxfEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second, std::uint8_t& flags,
                              ZqTimeOfDay& time, std::uint8_t& flags2) override;

private:
    ZqProxy* BlockOf(ZqSdiTxBlock block) const;

    Device* m_Device = nullptr;
    std::int32_t m_Port = 0;
    ZqAf m_Tx, m_Dma;
    bool m_Held = false;
    ZqProxy* m_Cdmac = nullptr;
    ZqProxy* m_Fifo = nullptr;
    ZqProxy* m_Txf = nullptr;
    ZqProxySWITCH* m_QuadSwitch = nullptr;
    ZqProxySDITXP* m_Txp = nullptr;
    ZqProxySDITXPHY* m_Phy = nullptr;
    ZqProxySWITCH* m_DemuxIn = nullptr;
    ZqProxySDIDMX12G* m_Demux = nullptr;
    ZqProxySWITCH* m_DemuxOut = nullptr;
    std::unique_ptr<AsiSdiTxSlavePorts_Bb2> m_Slaves;
    std::int64_t m_LastCount = -1;
    ZqFramePeriod m_Period;  // the count's period, for how often it is read
};

}  // namespace Zqapi
