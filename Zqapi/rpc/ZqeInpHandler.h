#pragma once
// The receive data path of a network device's input port: the RTXP channel to UDP port 6999 + n
// of the device, the receive FIFO, the device's status from the extended headers, arrival times
// smoothed with the device's clock, resend requests for gaps, keep-alives after the keep-alive
// interval and flag 0x40 after the no-data time-out.
//
// Threads: the reader's (Read, loads, control), the channel's receive thread (OnPacket) and the
// keep-alive thread. The flags, counters and status words they share are atomic; the FIFO has its
// own lock.

#include "Zqapi/rpc/RtxpPckRcvFifo.h"
#include "Zqapi/rpc/ZqeDataPath.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Zqapi {

// The library's result for a read with time-out 0 (the library's "invalid time-out").
inline constexpr ZQAPI_RESULT ZQE_E_INVALID_TIMEOUT = 4158;

// Handler flags.
inline constexpr std::uint32_t ZQE_FLAG_OVERFLOW = 2;

struct ZqeInpStatus {
    int m_PacketSize = 0;
    int m_NumInv = -1;
    int m_ClkDet = 0;
    int m_AsiLock = 0;
    int m_RateOk = 0;
    int m_AsiInv = 0;
};

// The device's data ports are 6999 plus the 1-based port number (port 1 is 7000) unless
// SetDataPortBase says otherwise; no data for noDataMs sets flag 0x40.
class ZqeInpHandler : public ZqeDataPath {
public:
    explicit ZqeInpHandler(ZqeClock& clock = ZqeClock::System());
    ~ZqeInpHandler() override;

    // ZQAPI_E_ATTACHED when open; else the channel's result. The local end goes to the device
    // with the channel's SetIpPars.
    ZQAPI_RESULT Open(const std::uint8_t deviceIp[4], int port, int fifoSize, int keepAliveMs, int noDataMs,
                      int maxGap, int holdTimeMs, std::uint8_t localIp[4], int& localPort);

    // Waits (timeoutMs -1: without limit) until n bytes are readable and copies them. With a
    // finite time-out that runs out, ZQAPI_E_TIMEOUT and nothing is copied.
    ZQAPI_RESULT Read(std::uint8_t* destination, int n, int timeoutMs);
    ZQAPI_RESULT GetFifoLoad(int& load);
    ZQAPI_RESULT ClearFifo();
    ZQAPI_RESULT ClearFlags(std::uint32_t mask);
    ZQAPI_RESULT SetRxControl(int control);
    ZQAPI_RESULT SetRxMode(std::int32_t mode);
    ZQAPI_RESULT GetRxMode(std::int32_t& mode);
    ZQAPI_RESULT GetStatus(ZqeInpStatus& status);
    ZQAPI_RESULT GetTsRate(int& rate);
    ZQAPI_RESULT GetFlags(std::uint32_t& flags, std::uint32_t& latched);
    ZQAPI_RESULT GetValueB(std::uint32_t& value);
    ZQAPI_RESULT GetFifoSize(int& size);
    bool RxEnabled() const { return m_rxEnabled.load(); }

    void OnPacket(RtxpPacket& packet) override;

private:
    void ReleaseFifo() override;
    void SendResend(std::uint16_t seq);

    std::atomic<bool> m_rxEnabled{false};
    int m_fifoSize = 0;
    std::unique_ptr<RtxpPckRcvFifo> m_fifo;
    int m_maxGap = 16;
    int m_holdTimeMs = 100;
    std::atomic<std::uint32_t> m_valueA{0};
    std::atomic<std::uint32_t> m_valueB{0};
    std::atomic<int> m_packetSizeStatus{0};
    std::atomic<int> m_statusBits{0};
};

}  // namespace Zqapi
