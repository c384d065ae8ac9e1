#pragma once
// The SDI blocks of a port of a second-generation device without frame memory, driven through
// the access layer: the receive block of function "SdiRx" ("CHSDIRX" with the DMA stream
// "SdiRxData") and the transmit chain of function "SdiTx" (the stream "SdiTxData" as the CDMAC
// channel, "BURSTFIFO", "SDITXF", "SDITXP", "SDITXPHY"). Each block's mode is its
// "Control.OperationalMode"; the ring word's width is "Config.WordWidth"; a frame event is a new
// value of the block's "Status.FrameCount" (looked at every 2 ms up to the time-out); the PHY's
// underflow is "SDITXPHY"'s "Status.Underflow", its output delay "Control.OutputDelay" (ns). Blocks a port does not have (switches, the 12G
// demultiplexer) are accepted and left alone; slave ports are the transmit blocks of the other
// links of a quad-link output. The transmit stream's read-offset
// request carries the host's write offset, its status the device's read offset.

#include <cstdint>
#include <vector>

#include "Zqapi/bb2/Bb2BlockProxy.h"
#include "Zqapi/matrix/channel/ZqPalSdi.h"

namespace Zqapi {

class ZqBb2Device;

class Bb2SdiRxDevice : public IZqChsdirxDevice {
public:
    // The receive function of the 1-based port; ZQAPI_E_NO_SUCH_PORT for a port the device does
    // not have, ZQAPI_E_NOT_FOUND for one without the function.
    ZQAPI_RESULT Bind(ZqBb2Device& device, std::int32_t port);

    ZQAPI_RESULT Configure(const ZqChsdirxConfig& config, std::uint8_t* ring, std::int64_t size) override;
    void ReleaseRing() override;
    ZQAPI_RESULT GetWordWidth(std::int32_t& bits) override;
    ZQAPI_RESULT SetRxState(std::int32_t state) override;
    std::int64_t GetWriteOffset() override;
    void SetReadOffset(std::int64_t offset) override;
    // The block counts whole frames only: the events of ZqRxFrameEvents, as the block's
    // quarter-period events would come, on the device's own frame clock, the flag 1 while
    // "Status.Locked" is set. ZQAPI_E_TIMEOUT when nothing came in `timeoutMs` (stretched with the
    // device's frame period).
    ZQAPI_RESULT WaitFrameEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second,
                                std::uint8_t& flags) override;
    // "Status.Locked", "Status.VideoStandard" and "Status.LinkStandard" of the block.
    ZQAPI_RESULT GetRxStatus(ZqChsdirxStatus& status) override;

private:
    ZqBb2Device* m_Device = nullptr;
    std::int32_t m_Function = -1;
    std::int32_t m_Stream = -1;
    Bb2BlockProxy m_Block;
    std::int64_t m_RingRate = 0;
    ZqRxFrameEvents m_Events;
};

// The receive blocks of the slave ports of a quad-link receive on a second-generation device: the
// other three ports' CHSDIRX blocks, whose operational mode follows the main port's channel (a
// card driven through function blocks has AsiSdiRxSlavePorts_Bb2 for them).
class Bb2SdiRxSlavePorts final : public IZqSdiRxSlavePorts {
public:
    explicit Bb2SdiRxSlavePorts(ZqBb2Device& device) noexcept : m_Device(&device) {}
    Bb2SdiRxSlavePorts(const Bb2SdiRxSlavePorts&) = delete;
    Bb2SdiRxSlavePorts& operator=(const Bb2SdiRxSlavePorts&) = delete;

    // Binds the receive block of every listed (1-based) port: ZQAPI_E_IN_USE when ports are
    // attached already, nothing for an empty list, ZQAPI_E_NO_SUCH_PORT or ZQAPI_E_NOT_FOUND for
    // a port without one (nothing stays attached then). The mode and the exclusive flag are the
    // user's registration, which these blocks do not keep.
    ZQAPI_RESULT AttachPorts(const std::vector<std::int32_t>& ports, std::int32_t mode, bool exclusive) override;
    ZQAPI_RESULT SetOperationalMode(std::int32_t mode) override;
    const std::vector<std::int32_t>& GetPorts() const noexcept override { return m_Ports; }

private:
    ZqBb2Device* m_Device;
    std::vector<std::int32_t> m_Ports;
    std::vector<Bb2BlockProxy> m_Blocks;
};

class Bb2SdiTxDevice : public IZqSdiTxDevice {
public:
    ZQAPI_RESULT Bind(ZqBb2Device& device, std::int32_t port);
    // The slave ports of a quad-link output: the SDITXP and SDITXPHY blocks of each listed
    // (1-based) port's transmit function, whose modes then follow the chain's slave step
    // (SDITXP runs from standby on, the PHY takes the mode). ZQAPI_E_IN_USE when slave ports are
    // attached; ZQAPI_E_NO_SUCH_PORT or ZQAPI_E_NOT_FOUND for a port without a transmit function
    // (nothing is attached then).
    ZQAPI_RESULT AttachSlavePorts(const std::vector<std::int32_t>& ports);
    std::vector<std::int32_t> GetSlavePorts() const override { return m_SlavePorts; }

    ZQAPI_RESULT AttachRing(std::uint8_t* ring, std::int64_t size) override;
    void ReleaseRing() override;
    // The stream keeps its read offset across a stop and a start; handing it the ring again
    // sets both of its offsets to the start.
    ZQAPI_RESULT ClearRing() override;
    std::int64_t GetReadOffset() override;
    void SetWriteOffset(std::int64_t offset) override;
    ZQAPI_RESULT SetDmaState(std::int32_t state) override;
    ZQAPI_RESULT ResetDma() override { return ZQAPI_OK; }
    ZQAPI_RESULT SetMode(ZqSdiTxBlock block, std::int32_t mode) override;
    ZQAPI_RESULT SetSwitch(ZqSdiTxBlock, std::int32_t, std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT SetTxfThreshold(std::int32_t, std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetTxfWordWidth(std::int32_t& bits) override;
    ZQAPI_RESULT SetTxpOptions(std::uint8_t, std::uint8_t, std::uint8_t) override { return ZQAPI_OK; }
    // "Control.OutputDelay" of the SDITXPHY blocks, in ns.
    ZQAPI_RESULT SetPhyDelay(std::int32_t ns) override;
    ZQAPI_RESULT SetSlaveDelays(const std::vector<std::pair<std::int32_t, std::int32_t>>& delays) override;
    ZQAPI_RESULT SetSlaveMasterDelay(std::int32_t ns) override;
    ZQAPI_RESULT GetPhyStatus(std::int32_t& status) override;
    ZQAPI_RESULT GetFifo(std::int64_t& size, std::int64_t& level) override;
    ZQAPI_RESULT ConfigureFifo(std::uint8_t, std::uint8_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT ClearFifoFlags(std::int32_t) override;
    ZQAPI_RESULT WaitTxfEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second, std::uint8_t& flags,
                              ZqTimeOfDay& time, std::uint8_t& flags2) override;

private:
    enum { kFifo, kTxf, kTxp, kPhy, kNumBlocks };
    Bb2BlockProxy* BlockOf(ZqSdiTxBlock block);

    ZqBb2Device* m_Device = nullptr;
    std::int32_t m_Function = -1;
    std::int32_t m_Stream = -1;
    Bb2BlockProxy m_Blocks[kNumBlocks];
    std::int64_t m_LastCount = -1;
    ZqFramePeriod m_Period;  // the count's period, for how often it is read
    bool m_Started = false;
    std::uint8_t* m_Ring = nullptr;
    std::int64_t m_RingSize = 0;
    std::vector<std::int32_t> m_SlavePorts;
    std::vector<Bb2BlockProxy> m_SlaveTxp, m_SlavePhy;
};

}  // namespace Zqapi
