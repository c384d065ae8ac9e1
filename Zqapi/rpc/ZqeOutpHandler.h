#pragma once
// The transmit data path of a network device's output port: the written stream cut into numbered
// 1024-byte blocks and sent over the RTXP channel to UDP port 7099 + n of the device, the last
// blocks kept to answer the device's resend requests, the device's acknowledged sequence and FIFO
// load taken from its status packets, and the end-to-end FIFO load the writer paces itself by.
//
// A block the device has not acknowledged is never overwritten: a write that finds the resend
// ring full of unacknowledged blocks stops there (ZQAPI_E_BUF_TOO_SMALL) and says how many bytes
// it took, as does a write whose send fails (the failed block is in the ring and goes out again
// when the device asks for it).
//
// Threads: the writer's (writes, loads, control), the channel's receive thread (OnPacket) and the
// keep-alive thread. Flags, counters and the control are atomic; the device status is guarded by
// the status mutex, the ring by its own.

#include "Zqapi/rpc/RtxpPckSndFifo.h"
#include "Zqapi/rpc/ZqeDataPath.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Zqapi {

inline constexpr int ZQE_TX_IDLE = 1;
inline constexpr int ZQE_TX_HOLD = 2;
inline constexpr int ZQE_TX_SEND = 3;

// Transmit flags (current and latched).
inline constexpr std::uint32_t ZQE_FLAG_UNDERFLOW = 2;

// The device's output data ports are 7099 plus the 1-based port number (port 1 is 7100) unless
// SetDataPortBase says otherwise; no packet from the device for ten link time-outs sets flag 0x40.
class ZqeOutpHandler : public ZqeDataPath {
public:
    explicit ZqeOutpHandler(ZqeClock& clock = ZqeClock::System());
    ~ZqeOutpHandler() override;

    ZQAPI_RESULT Open(const std::uint8_t deviceIp[4], int port, int fifoSize, int keepAliveMs, int linkTimeoutMs,
                      int maxGap, int holdPauseMs, std::uint8_t localIp[4], int& localPort);

    // Sends whole blocks and stages the rest; *taken (when given) the bytes sent or staged.
    ZQAPI_RESULT Write(const std::uint8_t* data, int n, int* taken = nullptr);
    ZQAPI_RESULT GetFifoLoad(int& load);
    ZQAPI_RESULT ClearFifo();
    ZQAPI_RESULT ClearFlags(std::uint32_t mask);
    ZQAPI_RESULT SetFifoSize(int size);
    ZQAPI_RESULT SetTsRate(int bitsPerSecond);
    ZQAPI_RESULT SetTxControl(int control);
    ZQAPI_RESULT GetTxControl(int& control);
    ZQAPI_RESULT GetFifoSize(int& size);
    ZQAPI_RESULT GetMaxFifoSize(int& size);
    ZQAPI_RESULT GetFlags(std::uint32_t& flags, std::uint32_t& latched);
    // The underflow the device reported since the last call; cleared by reading.
    bool TakeUnderflow() { return m_underflow.exchange(false); }
    int Staged() const { return m_staged.load(); }
    // The staged bytes taken out (copied into `out`, RTXP_BLOCK bytes of room; the count
    // returned), and put back after a cleared FIFO (fewer than RTXP_BLOCK, nothing staged then):
    // the writer's thread only.
    int TakeStaged(std::uint8_t* out);
    void Restage(const std::uint8_t* data, int n);
    // Blocks sent that the device has not acknowledged yet.
    int Unacknowledged();

    void OnPacket(RtxpPacket& packet) override;

private:
    void ReleaseFifo() override;
    ZQAPI_RESULT SendBlock(const std::uint8_t* block);
    // Whether one more block fits without overwriting an unacknowledged one.
    bool RoomForBlock();

    std::atomic<int> m_txControl{ZQE_TX_IDLE};
    std::uint8_t m_staging[RTXP_BLOCK] = {};
    std::atomic<int> m_staged{0};
    std::atomic<int> m_rate{0};
    std::unique_ptr<RtxpPckSndFifo> m_fifo;
    std::atomic<bool> m_holdPausePending{false};
    int m_maxGap = 16;
    int m_holdPauseMs = 100;
    std::mutex m_statusMutex;
    std::uint16_t m_ackedSequence = 0;
    std::uint32_t m_deviceLoad = 0;
    std::uint32_t m_statusTime = 0;
    int m_capacity = 0;
    int m_maxFifoSize = 0;
    std::atomic<bool> m_underflow{false};
};

}  // namespace Zqapi
