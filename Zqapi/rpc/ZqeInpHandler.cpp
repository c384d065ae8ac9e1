#include "Zqapi/rpc/ZqeInpHandler.h"


namespace Zqapi {

ZqeInpHandler::ZqeInpHandler(ZqeClock& clock) : ZqeDataPath(clock, 6999) {}

ZqeInpHandler::~ZqeInpHandler() { Close(); }

ZQAPI_RESULT ZqeInpHandler::Open(const std::uint8_t deviceIp[4], int port, int fifoSize, int keepAliveMs, int noDataMs,
                                 int maxGap, int holdTimeMs, std::uint8_t localIp[4], int& localPort)
{
    if (m_opened.load()) return ZQAPI_E_ATTACHED;
    ResetTimers(keepAliveMs, static_cast<std::uint32_t>(noDataMs));
    m_valueA = 0;
    m_valueB = 0;
    m_packetSizeStatus = 0;
    m_statusBits = 0;
    m_fifoSize = fifoSize;
    m_maxGap = maxGap;
    m_holdTimeMs = holdTimeMs;
    m_rxEnabled = false;
    m_fifo = std::make_unique<RtxpPckRcvFifo>();
    ZQAPI_RESULT r = m_fifo->Init(fifoSize, maxGap, holdTimeMs, 17);
    if (r == ZQAPI_OK) r = m_fifo->SetRxMode(17);
    if (r != ZQAPI_OK) {
        m_fifo.reset();
        return r;
    }
    r = OpenChannel(deviceIp, port, localIp, localPort);
    if (r != ZQAPI_OK) {
        m_fifo.reset();
        return r;
    }
    m_opened = true;
    return ZQAPI_OK;
}

void ZqeInpHandler::ReleaseFifo()
{
    m_fifo->Free();
    m_fifo.reset();
}

void ZqeInpHandler::OnPacket(RtxpPacket& r)
{
    m_msSinceReceived = 0;
    if ((r.Flags & RTXP_FLAG_EXTENDED) != 0) {
        m_packetSizeStatus = r.StatusWord & 3;
        m_statusBits = (r.StatusWord >> 2) & 0xF;
        std::uint32_t current = 0;
        if ((r.StatusWord & 0x200) != 0) current |= ZQE_FLAG_OVERFLOW;
        if ((r.StatusWord & 0x400) != 0) current |= ZQE_FLAG_DEVICE;
        if (r.ErrorWord != 0) current |= ZQE_FLAG_ERROR;
        m_flags = current;
        m_latched |= current;
        m_valueA = r.TsRate;
        m_valueB = r.DeviceCounter;
        SmoothArrival(r);
    }
    // Every packet with a payload could be pushed; the FIFO copies a whole block of 1024 bytes,
    // so a shorter payload would be read past its end: only whole blocks enter the FIFO.
    if (!m_rxEnabled.load() || r.Payload == nullptr || r.PayloadLength != RTXP_BLOCK) return;
    std::uint16_t first = 0;
    int missing = 0;
    m_fifo->Push(r.SeqNum, static_cast<std::int32_t>(r.RxTime), r.Payload, first, missing);
    for (int i = 0; i < missing; i++) SendResend(static_cast<std::uint16_t>(first + i));
}

void ZqeInpHandler::SendResend(std::uint16_t seq)
{
    m_msSinceSent = 0;
    RtxpPacket request;
    request.Flags = RTXP_FLAG_RESEND_REQUEST;
    request.SeqNum = seq;
    m_channel->Send(request);
}

ZQAPI_RESULT ZqeInpHandler::Read(std::uint8_t* destination, int n, int timeoutMs)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    if (!m_fifo->IsInitialised()) return ZQAPI_E_INTERNAL;
    if (timeoutMs == 0) return ZQE_E_INVALID_TIMEOUT;
    if (n < 0 || (n > 0 && destination == nullptr)) return ZQAPI_E_INVALID_ARG;
    m_fifo->Release(static_cast<std::int32_t>(m_clock.Now()));
    int remaining = timeoutMs;
    while (m_fifo->Available() < n) {
        if (timeoutMs != -1 && remaining <= 0) return ZQAPI_E_TIMEOUT;
        if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
        m_clock.Sleep(10);
        remaining -= 10;
        m_fifo->Release(static_cast<std::int32_t>(m_clock.Now()));
    }
    return m_fifo->Copy(destination, n);
}

ZQAPI_RESULT ZqeInpHandler::GetFifoLoad(int& load)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    if (!m_fifo->IsInitialised()) return ZQAPI_E_INTERNAL;
    m_fifo->Release(static_cast<std::int32_t>(m_clock.Now()));
    load = m_fifo->Available();
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpHandler::ClearFifo()
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    return m_fifo->Clear();
}

ZQAPI_RESULT ZqeInpHandler::ClearFlags(std::uint32_t mask)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    m_latched &= ~mask;
    m_fifo->ClearFlags(mask);
    m_flags = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpHandler::SetRxControl(int control)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    if (control != 0 && control != 1) return ZQAPI_E_INVALID_ARG;
    m_rxEnabled = control == 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpHandler::SetRxMode(std::int32_t mode)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT r = m_fifo->Clear();
    return r != ZQAPI_OK ? r : m_fifo->SetRxMode(mode);
}

ZQAPI_RESULT ZqeInpHandler::GetRxMode(std::int32_t& mode)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    mode = m_fifo->RxMode();
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpHandler::GetStatus(ZqeInpStatus& status)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    const int bits = m_statusBits.load();
    status.m_PacketSize = m_packetSizeStatus.load();
    status.m_NumInv = -1;
    status.m_ClkDet = bits & 1;
    status.m_AsiLock = (bits >> 1) & 1;
    status.m_RateOk = (bits >> 2) & 1;
    status.m_AsiInv = (bits >> 3) & 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpHandler::GetTsRate(int& rate)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    const std::uint32_t a = m_valueA.load();
    if (m_packetSizeStatus.load() == 3 && (m_fifo->RxMode() & 0x1F) != 20)
        rate = static_cast<int>(static_cast<std::uint64_t>(a) * 188 / 204);
    else
        rate = static_cast<int>(a);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpHandler::GetFlags(std::uint32_t& flags, std::uint32_t& latched)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    flags = m_flags.load();
    latched = m_latched.load() | m_fifo->Flags();
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpHandler::GetValueB(std::uint32_t& value)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    value = m_valueB.load();
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpHandler::GetFifoSize(int& size)
{
    if (!m_opened.load()) return ZQAPI_E_NOT_ATTACHED;
    size = m_fifoSize;
    return ZQAPI_OK;
}

}  // namespace Zqapi
