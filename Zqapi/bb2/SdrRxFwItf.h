#pragma once
// The IQ receive chain of a second-generation USB SDR receiver. Each SDR port offers the function
// "IqDemodRxUsb": FPGA blocks that take the ADC's samples, decimate and pack them, buffer them in
// a burst FIFO and send them over the USB bridge as the DMA stream "RxData". SdrRxFwItf claims the
// function, drives its ten blocks through batched register requests (one batch per set-up, start
// or stop, the blocks switched in a fixed order), runs the DMA stream into a ring of the host and
// hands 16-bit IQ samples to its reader through the packet unpacker.
//
// Threads: no lock of its own. The unpacker's mutex lets GetLoad and Read run on different
// threads (one reader); the control operations are serialised by the caller.

#include "Zqapi/bb2/Bb2BlockProxy.h"
#include "Zqapi/bb2/IqUnpacker.h"
#include "Zqapi/inpchannel/RxRingBuffer.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/swdemod/SoftDemodulation.h"

#include <array>
#include <cstdint>

namespace Zqapi {

class ZqBb2Device;

// A DMA receive stream of a function: the device writes into a 4096-aligned ring of the host.
class ZqBb2RxStream : public IIqPacketStream {
public:
    ZqBb2RxStream() = default;
    ~ZqBb2RxStream() override { Free(); }
    ZqBb2RxStream(const ZqBb2RxStream&) = delete;
    ZqBb2RxStream& operator=(const ZqBb2RxStream&) = delete;

    // The stream `role` of the function's port; ZQAPI_E_CONFIG when there is none, it is no
    // member of the function or not a receive stream (kind 0 or 1).
    ZQAPI_RESULT Bind(ZqBb2Device& device, const std::string& role, std::int32_t function);
    ZQAPI_RESULT AllocBuffer(std::int32_t size);
    // The rate the stream is started with (bit/s); only while stopped.
    ZQAPI_RESULT SetRate(std::int64_t rate);
    // 1 starts from an empty ring, 0 stops.
    ZQAPI_RESULT SetState(std::int32_t state);
    const std::uint8_t* GetReadPointer(std::int32_t& available, std::int32_t& contiguous) override;
    ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n) override;
    ZQAPI_RESULT Advance(std::int32_t n) override;
    // Stops the stream and gives its buffer back.
    void Free();

    bool IsBound() const { return m_bound; }
    std::int32_t StreamNumber() const { return m_stream; }
    std::int64_t Rate() const { return m_rate; }
    std::int32_t BufferSize() const { return m_size; }

private:
    bool m_bound = false;
    std::uint8_t* m_buffer = nullptr;
    std::int32_t m_size = 0;
    std::int32_t m_readOffset = 0;
    std::int32_t m_running = 0;
    std::int64_t m_rate = -1;
    ZqBb2Dal_Stream* m_streamPart = nullptr;
    std::int32_t m_stream = -1;
};

// Whether the SDR function of a 1-based port could be claimed now (the function that
// SdrRxFwItf::Init claims); ZQAPI_E_NOT_FOUND without one. Nothing is held afterwards.
ZQAPI_RESULT ProbeSdrRxAccess(ZqBb2Device& device, std::int32_t port);

class SdrRxFwItf : public ISwDemodIqChain {
public:
    // The blocks of the chain in their set-up order.
    enum Role { Fx3DataBridgeIn, IqBurstFifo, IqPacker, RawAdcSelect, RawAdcCoupler, IqDownsampler, IqInvert,
                IqCoupler, TestModeSelect, ConstRateSource, kRoles };
    static constexpr std::int32_t kSamplesPerPacket = 8192;

    SdrRxFwItf() = default;
    ~SdrRxFwItf() override { Release(); }
    SdrRxFwItf(const SdrRxFwItf&) = delete;
    SdrRxFwItf& operator=(const SdrRxFwItf&) = delete;

    // Claims the port's (1-based) function, binds the blocks and sets them up enabled and idle:
    // ZQAPI_E_INIT_ERROR when done already, ZQAPI_E_EXCL_MANDATORY without exclusive access,
    // ZQAPI_E_NOT_FOUND without the function; any later failure gives everything back.
    ZQAPI_RESULT Init(ZqBb2Device* device, std::int32_t port, bool exclusive, std::int32_t bufferSize);
    // Stops, disables the blocks, frees the DMA ring and gives the function back.
    ZQAPI_RESULT Release();

    // 1 starts (ZQAPI_E_INVALID_PARS without both rates, or with an output rate above the input
    // rate), 0 stops.
    ZQAPI_RESULT SetStreaming(std::int32_t state) override;
    // The chain's output rate and the front end's rate, Hz; a new value only while stopped.
    ZQAPI_RESULT SetIqSampleRate(std::int32_t rate) override;
    ZQAPI_RESULT SetFrontEndRate(std::int32_t rate) override;
    ZQAPI_RESULT SetSpectralInversion(std::int32_t invert) override;
    ZQAPI_RESULT GetSpectralInversion(bool& invert) const;
    ZQAPI_RESULT GetBufferSize(std::int32_t& size) const;
    // The host ring GetLoad measures: the buffer size.
    ZQAPI_RESULT GetFifoSize(std::int32_t& bytes) override { return GetBufferSize(bytes); }
    // Runs the pump, then the bytes waiting in the host ring; a pump failure is returned.
    ZQAPI_RESULT GetLoad(std::int32_t& load) override;
    // Exactly n bytes (ZQAPI_E_IDLE while stopped, ZQAPI_E_INVALID_BUF when fewer wait).
    ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n) override;
    // Bit 1 (2): DMA overflow, from the burst FIFO's overflow counter.
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;

    // The sample width the chain packs at for an output rate: 16 below 50 MHz, 12 below 66 MHz,
    // else 10 bits.
    static std::int32_t SampleWidthFor(std::int32_t iqRate);
    // The down-sampler's ratio word (an unsigned fraction with 32 fractional bits) and bypass.
    static void DecimationFor(std::int32_t iqRate, std::int32_t feRate, std::int32_t& bypass, std::int32_t& ratio);

    bool IsInitialised() const { return m_initialised; }
    std::int32_t IqSampleRate() const { return m_iqRate; }
    std::int32_t FrontEndRate() const { return m_feRate; }
    std::int32_t Streaming() const { return m_streaming; }
    const ZqBb2RxStream& Stream() const { return m_rxStream; }

private:
    ZQAPI_RESULT Abort(ZQAPI_RESULT error);
    ZQAPI_RESULT Start();
    ZQAPI_RESULT Stop();
    ZQAPI_RESULT DisableAll();
    void QueueMode(std::vector<Bb2BrpOp>& ops, Role role, std::int32_t valueIndex) const;
    void QueueEnable(std::vector<Bb2BrpOp>& ops, Role role, std::int32_t valueIndex) const;
    ZQAPI_RESULT Send(const std::vector<Bb2BrpOp>& ops);

    bool m_initialised = false;
    bool m_claimed = false;
    bool m_overflowLatched = false;
    std::int32_t m_streaming = 0;
    std::int32_t m_overflowBase = 0;
    std::int32_t m_bufferSize = 0;
    std::int32_t m_iqRate = 1;
    std::int32_t m_feRate = 1;
    bool m_invert = false;
    ZqBb2Device* m_device = nullptr;
    std::int32_t m_function = -1;
    std::int32_t m_rxTxCapability = 0;
    std::int32_t m_dataWidth = 0;
    std::int32_t m_fifoSize = 0;
    std::array<Bb2BlockProxy, kRoles> m_blocks{};
    ZqBb2RxStream m_rxStream;
    IqUnpacker m_unpacker;
    RxRingBuffer m_ring;
};

}  // namespace Zqapi
