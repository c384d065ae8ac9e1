#pragma once
// The receive data path of a network device's input port: the RTXP channel to UDP port 6999 + n
// of the device, the receive FIFO, the device's status from the extended headers, arrival times
// smoothed with the device's clock, resend requests for gaps, keep-alives after the keep-alive
// interval and flag 0x40 after the no-data time-out.
//
// Threads: the reader's (Read, loads, control), the channel's receive thread (OnPacket) and the
// keep-alive thread. The flags, counters and status words they share are atomic; the FIFO has its
// own lock.

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/rpc/RtxpChannel.h"
#include "Zqapi/rpc/RtxpPckRcvFifo.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Zqapi {

class IXpThread;

// The millisecond clock of the data path, so that tests can drive it.
class ZqeClock {
public:
    virtual ~ZqeClock() = default;
    virtual std::uint32_t Now() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
    // The system's tick and sleep.
    static ZqeClock& System();
};

// The library's result for a read with time-out 0 (the library's "invalid time-out").
inline constexpr ZQAPI_RESULT ZQE_E_INVALID_TIMEOUT = 4158;

// Handler flags.
inline constexpr std::uint32_t ZQE_FLAG_OVERFLOW = 2;
inline constexpr std::uint32_t ZQE_FLAG_DEVICE = 4;
inline constexpr std::uint32_t ZQE_FLAG_NO_DATA = 0x40;
inline constexpr std::uint32_t ZQE_FLAG_ERROR = 0x80;

struct ZqeInpStatus {
    int m_PacketSize = 0;
    int m_NumInv = -1;
    int m_ClkDet = 0;
    int m_AsiLock = 0;
    int m_RateOk = 0;
    int m_AsiInv = 0;
};

class ZqeInpHandler {
public:
    explicit ZqeInpHandler(ZqeClock& clock = ZqeClock::System());
    virtual ~ZqeInpHandler();
    ZqeInpHandler(const ZqeInpHandler&) = delete;
    ZqeInpHandler& operator=(const ZqeInpHandler&) = delete;

    // The device's data ports are this base plus the 1-based port number (6999: port 1 is 7000).
    void SetDataPortBase(int base) { m_portBase = base; }

    // ZQAPI_E_ATTACHED when open; else the channel's result. The local end goes to the device
    // with the channel's SetIpPars.
    ZQAPI_RESULT Open(const std::uint8_t deviceIp[4], int port, int fifoSize, int keepAliveMs, int noDataMs,
                      int maxGap, int holdTimeMs, std::uint8_t localIp[4], int& localPort);
    // Starts the keep-alive thread (unless told not to: the tests step it themselves) and the
    // channel's receive thread.
    ZQAPI_RESULT Start(bool keepAliveThread = true);
    ZQAPI_RESULT Close();
    bool IsOpen() const { return m_opened.load(); }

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

    // One received packet (the channel's callback; public for the tests).
    void OnPacket(RtxpPacket& packet);
    // One step of the keep-alive thread: elapsed milliseconds since the last step.
    void KeepAliveStep(std::uint32_t elapsed);

private:
    static void OnPacketThunk(void* context, RtxpPacket* packet);
    static void KeepAliveThread(void* argument);
    void SendResend(std::uint16_t seq);

    ZqeClock& m_clock;
    int m_portBase = 6999;
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_rxEnabled{false};
    IXpThread* m_thread = nullptr;
    bool m_threadStarted = false;
    int m_fifoSize = 0;
    std::unique_ptr<RtxpPckRcvFifo> m_fifo;
    std::unique_ptr<RtxpChannel> m_channel;
    std::atomic<std::uint32_t> m_msSinceSent{0};
    std::atomic<std::uint32_t> m_msSinceReceived{0};
    int m_noDataMs = 200;
    int m_keepAliveMs = 100;
    int m_maxGap = 16;
    int m_holdTimeMs = 100;
    std::atomic<std::uint32_t> m_valueA{0};
    std::atomic<std::uint32_t> m_valueB{0};
    std::atomic<std::uint32_t> m_flags{0};
    std::atomic<std::uint32_t> m_latched{0};
    std::atomic<int> m_packetSizeStatus{0};
    std::atomic<int> m_statusBits{0};
    // The arrival correction runs on the receive thread only.
    bool m_resync = true;
    std::uint32_t m_lastDeviceTime = 0;
    std::uint32_t m_lastArrival = 0;
};

}  // namespace Zqapi
