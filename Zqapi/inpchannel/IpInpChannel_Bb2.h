#pragma once
// The IP receive channel of an IP port on a card driven through function blocks. The port's
// network function delivers whole datagrams through its network pipe into a ring in host memory;
// the channel's pipe thread parses the packet records, recognises RTP, passes RTP packets through
// the reordering and FEC engine when FEC is on (a thread of its own takes them out in order),
// converts transport-stream payloads and ST 2022-6 SDI payloads into the receive mode, writes the
// result into its receive FIFO, counts packets and losses and measures the rate.
//
// Beyond the plain design: every offset taken from a record, an RTP header or a 2022-6 header is
// checked against the packet's end; a record that wraps is copied into a scratch buffer of the
// record limit (2,040 bytes), so no record can overflow it; counters, flags, the stop flag and the
// address the network-event handler rewrites are atomic or locked; a worker that cannot start
// fails SetIpPars; IP-pair parameters are refused (ZQAPI_E_INVALID_MODE), the pipe admitting one
// stream only; a Read waits at most kReadStallMs for bytes that do not come; starting reception
// (also after a reset) flushes the idle pipe and empties and resets the FEC engine before the
// threads start, so nothing received before is counted or passed on and the pipe's read position
// has one writer at a time.

#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/hal/ZqPcieProxyCore.h"
#include "Zqapi/inpchannel/IpInpChannelBase.h"
#include "Zqapi/inpchannel/RtpFecEngine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace Zqapi {

class IpInpChannel_Bb2 : public IpInpChannelBase {
public:
    explicit IpInpChannel_Bb2(std::int32_t portIndex);
    ~IpInpChannel_Bb2() override;

    ZQAPI_RESULT Attach(Device* device, bool exclusive) override;
    // Clears the given latched flags (2 overflow, 4 synchronisation).
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override;
    // (1) the last datagram's packet size as the other channels give it: 2 188 bytes, 3 204
    // bytes, 0 neither; (3) 1 while a rate is measured; the others -1.
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2) override;
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override;
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;
    ZQAPI_RESULT GetIpPars(ZqIpParsInt& pars) override;
    ZQAPI_RESULT GetIpStat(IpRxStatistics& stats) override;
    ZQAPI_RESULT SetIpPars(ZqIpParsInt& pars) override;
    ZQAPI_RESULT SetFifoSize(std::int32_t bytes) override;
    ZQAPI_RESULT GetSdiFrameSize(std::uint32_t* buffer, std::int32_t& count, bool& complete) override;
    ZQAPI_RESULT CheckSdiFrame(std::uint32_t* buffer, const std::uint32_t* dataStart, std::int32_t& count,
                               bool& complete) override;

    static constexpr int kReadStallMs = 2000;
    static constexpr std::int32_t kMaxRecord = 2040;

    // ---- The data path, public for its tests: each record or payload as the pipe thread sees it.
    // Handles one packet record (its RTP or plain UDP payload); false when it is malformed.
    bool HandleRecord(const std::uint8_t* record, std::int32_t length);
    // The video standard of an ST 2022-6 media header (8 bytes); -1 when not known.
    static std::int32_t VidStdOf2022_6(const std::uint8_t* header);
    // Four 10-bit samples, most significant bit first (5 bytes), as the FIFO holds them: least
    // significant bit first.
    static void RepackSamples(const std::uint8_t in[5], std::uint8_t out[5]);
    std::int32_t DetectedVidStd() const { return m_detectedVidStd.load(); }
    std::int32_t FifoSize() const { return m_fifoSize; }
    // Lets the data path run without a pipe (tests): a FIFO of `bytes` and receive control 1.
    ZQAPI_RESULT PrepareForRecords(std::int32_t bytes);

private:
    struct SdiFrame {
        std::int64_t m_Write = 0;   // where the next byte goes, from the ring's start
        std::int64_t m_Header = -1; // the frame header's position, -1 without one
        std::int64_t m_PrevTime = 0;
        std::int32_t m_Counter = 0;
        std::int64_t m_Bytes = -1;  // of the open frame; -1 when no frame is open
        std::int64_t m_Size = 0;
        std::uint8_t m_Pending[4] = {};
        std::int32_t m_PendingCount = 0;
        bool m_First = true;
    };

    void CleanUp();
    void StopReception();
    ZQAPI_RESULT StartReception();
    ZQAPI_RESULT AllocateFifo();
    void FreeFifo();
    void PipeThread();
    void FecThread();
    ZQAPI_RESULT ProcessPipe();
    void UpdateRate();
    void HandleRtp(const std::uint8_t* record, std::int32_t length, std::int64_t ticks);
    void OutputTs(const std::uint8_t* payload, std::int32_t length, std::int64_t ticks);
    void BuildSdiFrame(const std::uint8_t* rtp, const std::uint8_t* samples, std::int32_t length, std::int64_t ticks);
    void OpenSdiFrame(const std::uint8_t* rtp, std::int32_t counter, std::int64_t ticks);
    std::int64_t FreeSpace() const;
    void PutByte(std::int64_t& at, std::uint8_t b);
    void PutBytes(std::int64_t& at, const std::uint8_t* p, std::int32_t n);
    void SetFlag(std::uint32_t bit) { m_status |= bit; m_latched |= bit; }
    void ClearStatus(std::uint32_t bit) { m_status &= ~bit; }

    std::unique_ptr<ZqPcieProxyCORE> m_core;
    std::unique_ptr<ZqAf> m_nw;
    ZqPalPipe_Nw* m_pipe = nullptr;
    bool m_pipeAttached = false;
    std::atomic<std::int32_t> m_detectedVidStd{-1};
    std::atomic<std::uint32_t> m_status{0};
    std::atomic<std::uint32_t> m_latched{0};
    std::atomic<std::int32_t> m_tsPacketSize{0};
    std::atomic<std::int32_t> m_tsPackets{0};
    std::uint16_t m_trpCounter = 0;
    std::thread m_pipeThread, m_fecThread;
    std::atomic<bool> m_stop{false};
    RtpFecEngine m_fec;
    std::atomic<std::int64_t> m_packets{0};
    std::atomic<std::int64_t> m_lost{0};
    std::int32_t m_lastSeq = 0;
    bool m_seqKnown = false;
    std::int32_t m_fecCols = 0, m_fecRows = 0;
    // The receive FIFO: a ring of m_fifoSize bytes and 256 bytes of slack behind it.
    std::uint8_t* m_fifo = nullptr;
    std::int32_t m_fifoSize = 0;
    std::int32_t m_fifoOverride = 0;
    std::atomic<std::int32_t> m_read{0};
    std::atomic<std::int32_t> m_write{0};
    std::uint8_t m_scratch[kMaxRecord + 8] = {};
    SdiFrame m_frame;
    // The rate: bytes and the last datagram's time (54 MHz ticks), 50 samples.
    std::int64_t m_byteTotal = 0;
    std::int64_t m_lastTicks = 0;
    struct Sample {
        std::int64_t m_Bytes = 0, m_Ticks = 0;
    };
    Sample m_samples[50];
    std::int32_t m_sampleCount = 0, m_newest = 0;
    std::atomic<std::int64_t> m_rate{0};
    // With FEC two threads reach the output (the FEC thread's RTP packets, the pipe thread's
    // other datagrams and the rate): they take turns on this lock. Without FEC the pipe thread
    // is alone and takes none.
    std::mutex m_outputMutex;
};

}  // namespace Zqapi
