#include "Zqapi/rpc/RtxpChannel.h"

#include "Zqapi/os/IXpSocket.h"
#include "Zqapi/os/IXpSync.h"
#include "Zqapi/os/IXpThread.h"
#include "Zqapi/os/Xp.h"
#include "Zqapi/os/XpHelpers.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Zqapi {

namespace {

void PutBe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

void PutLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t Be16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr int kRtxpWaitMs = 500;

}  // namespace

// ---- Wire form ----

ZQAPI_RESULT RtxpEncode(const RtxpPacket& packet, std::uint8_t* out, int& length)
{
    const bool extended = (packet.Flags & RTXP_FLAG_EXTENDED) != 0;
    const int header = extended ? RTXP_EXT_HEADER : RTXP_HEADER;
    const bool payload = (packet.Flags & RTXP_FLAG_PAYLOAD) != 0;
    if (payload && (packet.Payload == nullptr || packet.PayloadLength > RTXP_MAX_DATAGRAM - header))
        return ZQAPI_E_ATTACHED;
    out[0] = static_cast<std::uint8_t>(packet.Flags);
    out[1] = static_cast<std::uint8_t>(packet.Flags >> 8);
    PutBe16(out + 2, packet.PayloadLength & 0x7FF);
    PutBe16(out + 4, packet.SeqNum);
    out[6] = 0;
    out[7] = 0;
    if (extended) {
        PutBe32(out + 8, packet.DeviceTime);
        PutBe32(out + 12, packet.DeviceFifoLoad);
        PutLe16(out + 16, packet.StatusWord);
        PutLe16(out + 18, packet.ErrorWord);
        PutBe32(out + 20, packet.TsRate);
        PutBe32(out + 24, packet.DeviceCounter);
    }
    length = header;
    if (payload) {
        std::memcpy(out + header, packet.Payload, packet.PayloadLength);
        length += packet.PayloadLength;
    }
    return ZQAPI_OK;
}

bool RtxpDecode(const std::uint8_t* datagram, int length, RtxpPacket& packet)
{
    if (length < RTXP_HEADER) return false;
    packet = RtxpPacket{};
    packet.Flags = static_cast<std::uint16_t>(datagram[0] | ((datagram[1] & 1) << 8));
    packet.PayloadLength = Be16(datagram + 2) & 0x7FF;
    packet.SeqNum = Be16(datagram + 4);
    int header = RTXP_HEADER;
    if ((packet.Flags & RTXP_FLAG_EXTENDED) != 0) {
        if (length < RTXP_EXT_HEADER) return false;
        packet.DeviceTime = Be32(datagram + 8);
        packet.DeviceFifoLoad = Be32(datagram + 12);
        packet.StatusWord = Le16(datagram + 16);
        packet.ErrorWord = Le16(datagram + 18);
        packet.TsRate = Be32(datagram + 20);
        packet.DeviceCounter = Be32(datagram + 24);
        header = RTXP_EXT_HEADER;
    }
    if ((packet.Flags & RTXP_FLAG_PAYLOAD) != 0) packet.Payload = datagram + header;
    return packet.PayloadLength == length - header;
}

// ---- Channel ----

RtxpChannel::RtxpChannel()
{
    Xp& xp = Xp::Instance();
    m_socket = xp.CreateSocket();
    m_thread = xp.CreateThread();
    m_mutex = xp.CreateMutex();
    if (m_mutex != nullptr) m_mutex->Create();
}

RtxpChannel::~RtxpChannel()
{
    Stop();
    delete m_socket;
    delete m_thread;
    if (m_mutex != nullptr) m_mutex->Close();
    delete m_mutex;
}

ZQAPI_RESULT RtxpChannel::Open(const std::uint8_t deviceAddress[4], int devicePort, std::uint8_t localAddress[4],
                               int& localPort, RtxpReceiveCallback callback, void* context)
{
    if (m_started.load() || callback == nullptr) return ZQAPI_E_INTERNAL;
    if (m_socket == nullptr || m_thread == nullptr || m_mutex == nullptr) return ZQAPI_E_OUT_OF_MEM;
    ZQAPI_RESULT r = m_socket->CreateIpv4(SOCK_DGRAM, IPPROTO_UDP);
    if (r != ZQAPI_OK) return r;
    const int receiveBuffer = 1 << 20, sendBuffer = 32768;
    const timeval receiveTimeout{0, kRtxpWaitMs * 1000};
    sockaddr_in device{};
    device.sin_family = AF_INET;
    device.sin_port = htons(static_cast<std::uint16_t>(devicePort));
    std::memcpy(&device.sin_addr, deviceAddress, 4);
    sockaddr_in local{};
    int localLength = sizeof local;
    if ((r = m_socket->SetSockOpt(SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer)) != ZQAPI_OK ||
        (r = m_socket->SetSockOpt(SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer)) != ZQAPI_OK ||
        (r = m_socket->SetSockOpt(SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout)) != ZQAPI_OK ||
        (r = m_socket->Connect(reinterpret_cast<const sockaddr*>(&device), sizeof device)) != ZQAPI_OK ||
        (r = m_socket->GetSockName(reinterpret_cast<sockaddr*>(&local), &localLength)) != ZQAPI_OK ||
        (r = m_socket->SetBlocking(false)) != ZQAPI_OK) {
        m_socket->Close();
        return r;
    }
    std::memcpy(localAddress, &local.sin_addr, 4);
    localPort = ntohs(local.sin_port);
    m_callback = callback;
    m_context = context;
    m_connected = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT RtxpChannel::Start()
{
    if (m_thread == nullptr) return ZQAPI_E_INTERNAL;
    m_stopRequest = false;
    if (m_thread->Start(&RtxpChannel::ReceiveThread, this) >= 0x1000) {
        m_socket->Close();
        return ZQAPI_E_INTERNAL;
    }
    m_started = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT RtxpChannel::Send(const RtxpPacket& packet)
{
    std::uint8_t datagram[RTXP_MAX_DATAGRAM];
    int length = 0;
    if (!m_started.load()) return ZQAPI_E_INTERNAL;
    if (ZQAPI_RESULT r = RtxpEncode(packet, datagram, length); r != ZQAPI_OK) return r;
    if (m_mutex->Lock() != ZQAPI_OK) return ZQAPI_E_INTERNAL;
    // Checked again under the lock, so that a send never races Stop's shutdown of the socket.
    if (!m_started.load()) {
        m_mutex->Unlock();
        return ZQAPI_E_INTERNAL;
    }
    const bool blocking = ++m_sendCounter >= 8;
    ZQAPI_RESULT result = ZQAPI_OK;
    if (blocking) result = m_socket->SetBlocking(true);
    if (result == ZQAPI_OK) {
        if (blocking) m_blockingSends++;
        result = m_connected.load() ? m_socket->SendTimeout(datagram, length, 0, kRtxpWaitMs) : ZQAPI_E_COMMUNICATION;
    }
    if (blocking) {
        m_sendCounter = 0;
        if (m_socket->SetBlocking(false) != ZQAPI_OK) result = ZQAPI_E_COMMUNICATION;
    }
    m_mutex->Unlock();
    return result;
}

ZQAPI_RESULT RtxpChannel::Stop()
{
    if (!m_started.load()) return ZQAPI_OK;
    m_stopRequest = true;
    // Wake a receive in progress without freeing the descriptor under it; the socket is closed
    // only once the thread is gone, and no send runs meanwhile.
    m_mutex->Lock();
    m_started = false;
    if (m_socket->NativeHandle() >= 0) ::shutdown(m_socket->NativeHandle(), SHUT_RDWR);
    m_mutex->Unlock();
    m_thread->WaitForExit();
    m_thread->Close();
    m_socket->Close();
    return ZQAPI_OK;
}

void RtxpChannel::ReceiveThread(void* argument)
{
    static_cast<RtxpChannel*>(argument)->ReceiveLoop();
}

void RtxpChannel::ReceiveLoop()
{
    m_thread->SetPriority(3);
    std::uint8_t datagram[RTXP_MAX_DATAGRAM];
    while (!m_stopRequest.load()) {
        int length = RTXP_MAX_DATAGRAM;
        const ZQAPI_RESULT r = m_socket->RecvTimeout(datagram, &length, MSG_TRUNC, kRtxpWaitMs);
        if (m_stopRequest.load()) break;
        if (r != ZQAPI_OK) {
            XpSleep(1);
            continue;
        }
        if (length <= 0 || m_callback == nullptr) continue;
        RtxpPacket packet;
        const std::uint32_t now = m_tick != nullptr ? m_tick() : XpGetTickCount();
        if (length > RTXP_MAX_DATAGRAM || !RtxpDecode(datagram, length, packet)) continue;
        packet.RxTime = now;
        m_callback(m_context, &packet);
    }
}

}  // namespace Zqapi
