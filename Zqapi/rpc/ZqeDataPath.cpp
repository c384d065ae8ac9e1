#include "Zqapi/rpc/ZqeDataPath.h"

#include "Zqapi/os/IXpThread.h"
#include "Zqapi/os/Xp.h"
#include "Zqapi/os/XpHelpers.h"

namespace Zqapi {

namespace {

class SystemClock : public ZqeClock {
public:
    std::uint32_t Now() override { return XpGetTickCount(); }
    void Sleep(std::uint32_t milliseconds) override { XpSleep(milliseconds); }
};

}  // namespace

ZqeClock& ZqeClock::System()
{
    static SystemClock clock;
    return clock;
}

ZqeDataPath::ZqeDataPath(ZqeClock& clock, int portBase) : m_clock(clock), m_portBase(portBase)
{
    m_thread = Xp::Instance().CreateThread();
}

ZqeDataPath::~ZqeDataPath() { delete m_thread; }

void ZqeDataPath::ResetTimers(int keepAliveMs, std::uint32_t noDataLimitMs)
{
    m_resync = true;
    m_flags = 0;
    m_latched = 0;
    m_msSinceSent = 0;
    m_msSinceReceived = 0;
    m_keepAliveMs = keepAliveMs;
    m_noDataLimitMs = noDataLimitMs;
}

ZQAPI_RESULT ZqeDataPath::OpenChannel(const std::uint8_t deviceIp[4], int port, std::uint8_t localIp[4],
                                      int& localPort)
{
    m_channel = std::make_unique<RtxpChannel>();
    m_channel->SetTickSource(nullptr);
    const ZQAPI_RESULT r =
        m_channel->Open(deviceIp, m_portBase + port, localIp, localPort, &ZqeDataPath::OnPacketThunk, this);
    if (r != ZQAPI_OK) m_channel.reset();
    return r;
}

ZQAPI_RESULT ZqeDataPath::Start(bool keepAliveThread)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    m_stopRequest = false;
    if (keepAliveThread) {
        if (m_thread == nullptr || m_thread->Start(&ZqeDataPath::KeepAliveThread, this) >= 0x1000)
            return ZQAPI_E_INTERNAL;
        m_threadStarted = true;
    }
    return m_channel->Start();
}

ZQAPI_RESULT ZqeDataPath::Close()
{
    if (!m_opened.load()) return ZQAPI_OK;
    m_opened = false;
    m_stopRequest = true;
    if (m_threadStarted) {
        m_thread->WaitForExit();
        m_thread->Close();
        m_threadStarted = false;
    }
    m_channel->Stop();
    ReleaseFifo();
    m_channel.reset();
    return ZQAPI_OK;
}

void ZqeDataPath::OnPacketThunk(void* context, RtxpPacket* packet)
{
    static_cast<ZqeDataPath*>(context)->OnPacket(*packet);
}

void ZqeDataPath::SmoothArrival(RtxpPacket& r)
{
    // The device's time span since the anchor, in milliseconds (54,000 ticks each), in 64 bits so
    // that no span overflows.
    const std::int64_t delta = static_cast<std::int32_t>(r.DeviceTime - m_lastDeviceTime);
    const std::int64_t d = (delta + delta / 2048 + 27000) / 54000;
    const std::int64_t e = static_cast<std::int64_t>(static_cast<std::int32_t>(r.RxTime - m_lastArrival)) - d;
    if (m_resync || e < -99 || e > 99) {
        m_lastArrival = r.RxTime;
        m_lastDeviceTime = r.DeviceTime;
        m_resync = false;
    } else if (static_cast<std::int32_t>(r.RxTime - (m_lastArrival + static_cast<std::uint32_t>(d))) > 0) {
        r.RxTime = m_lastArrival + static_cast<std::uint32_t>(d);
    } else {
        m_lastArrival = r.RxTime;
        m_lastDeviceTime = r.DeviceTime;
    }
}

void ZqeDataPath::KeepAliveStep(std::uint32_t elapsed)
{
    const std::uint32_t received = m_msSinceReceived += elapsed;
    if (received > m_noDataLimitMs) {
        m_flags |= ZQE_FLAG_NO_DATA;
        m_latched |= ZQE_FLAG_NO_DATA;
    } else {
        m_flags &= ~ZQE_FLAG_NO_DATA;
    }
    const std::uint32_t sent = m_msSinceSent += elapsed;
    if (sent > static_cast<std::uint32_t>(m_keepAliveMs)) {
        m_msSinceSent = 0;
        RtxpPacket keepAlive;
        keepAlive.Flags = RTXP_FLAG_KEEP_ALIVE;
        m_channel->Send(keepAlive);
    }
}

void ZqeDataPath::KeepAliveThread(void* argument)
{
    auto* self = static_cast<ZqeDataPath*>(argument);
    std::uint32_t last = self->m_clock.Now();
    while (!self->m_stopRequest.load()) {
        self->m_clock.Sleep(10);
        if (self->m_stopRequest.load()) break;
        const std::uint32_t now = self->m_clock.Now();
        self->KeepAliveStep(now - last);
        last = now;
    }
}

}  // namespace Zqapi
