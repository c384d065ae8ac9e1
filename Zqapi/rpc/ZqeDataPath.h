#pragma once
// What the receive and transmit data paths of a network device's ports share: the RTXP channel to
// the device's data port (a base plus the 1-based port number), the keep-alive thread that steps
// the keep-alive and no-data timers every 10 ms, the current and latched flags, and the arrival
// smoothing of the device's extended headers by the device's clock.
//
// Threads: the owner's (open, start, close), the channel's receive thread (OnPacket) and the
// keep-alive thread (KeepAliveStep). The timers and flags are atomic; the smoothing runs on the
// receive thread only.

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/rpc/RtxpChannel.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Zqapi {

class IXpThread;

// The millisecond clock of the data paths, so that tests can drive it.
class ZqeClock {
public:
    virtual ~ZqeClock() = default;
    virtual std::uint32_t Now() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
    // The system's tick and sleep.
    static ZqeClock& System();
};

// Flags of both paths (current and latched).
inline constexpr std::uint32_t ZQE_FLAG_DEVICE = 4;
inline constexpr std::uint32_t ZQE_FLAG_NO_DATA = 0x40;
inline constexpr std::uint32_t ZQE_FLAG_ERROR = 0x80;

class ZqeDataPath {
public:
    ZqeDataPath(const ZqeDataPath&) = delete;
    ZqeDataPath& operator=(const ZqeDataPath&) = delete;

    // The device's data ports are this base plus the 1-based port number.
    void SetDataPortBase(int base) { m_portBase = base; }
    // Starts the keep-alive thread (unless told not to: the tests step it themselves) and the
    // channel's receive thread.
    ZQAPI_RESULT Start(bool keepAliveThread = true);
    // Stops both threads, then drops the path's FIFO and the channel.
    ZQAPI_RESULT Close();
    bool IsOpen() const { return m_opened.load(); }

    // One received packet (the channel's callback; public for the tests).
    virtual void OnPacket(RtxpPacket& packet) = 0;
    // One step of the keep-alive thread: elapsed milliseconds since the last step. Past the
    // no-data limit without a packet, flag 0x40 (current and latched); past the keep-alive
    // interval without a packet sent, a keep-alive.
    void KeepAliveStep(std::uint32_t elapsed);

protected:
    ZqeDataPath(ZqeClock& clock, int portBase);
    // Derived destructors close the path first (Close calls ReleaseFifo).
    virtual ~ZqeDataPath();

    // Opening: the timers and flags start again, the keep-alive interval and no-data limit as
    // given; then the channel to the device's port, whose local end comes back. A channel that
    // cannot open is dropped and its result returned.
    void ResetTimers(int keepAliveMs, std::uint32_t noDataLimitMs);
    ZQAPI_RESULT OpenChannel(const std::uint8_t deviceIp[4], int port, std::uint8_t localIp[4], int& localPort);
    virtual void ReleaseFifo() = 0;
    // Corrects the arrival time of a packet with extended headers by the device's time stamps:
    // within 99 ms of what the device's clock says, an arrival later than that is moved back to it.
    void SmoothArrival(RtxpPacket& packet);

    ZqeClock& m_clock;
    std::atomic<bool> m_opened{false};
    std::unique_ptr<RtxpChannel> m_channel;
    std::atomic<std::uint32_t> m_msSinceSent{0};
    std::atomic<std::uint32_t> m_msSinceReceived{0};
    std::atomic<std::uint32_t> m_flags{0};
    std::atomic<std::uint32_t> m_latched{0};

private:
    static void OnPacketThunk(void* context, RtxpPacket* packet);
    static void KeepAliveThread(void* argument);

    int m_portBase;
    std::atomic<bool> m_stopRequest{false};
    IXpThread* m_thread = nullptr;
    bool m_threadStarted = false;
    int m_keepAliveMs = 100;
    std::uint32_t m_noDataLimitMs = 200;
    bool m_resync = true;
    std::uint32_t m_lastDeviceTime = 0;
    std::uint32_t m_lastArrival = 0;
};

}  // namespace Zqapi
