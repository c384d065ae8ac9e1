#pragma once
// The UDP packet channel that carries one port's transport stream between the host and a network
// device: one socket connected to the device's port and one receive thread that decodes each
// datagram's header and hands the packet to its owner's callback.
//
// Wire form (numbers most significant byte first unless noted): bytes 0-1 flags (byte 0 the low
// eight bits, bit 0 of byte 1 the flag 0x100), 2-3 the payload length (11 bits), 4-5 the sequence
// number, 6-7 zero; with flag 0x80 an extended header: 8-11 device time, 12-15 device FIFO load,
// 16-17 status word and 18-19 error word (both least significant byte first), 20-23 TS rate,
// 24-27 device counter; then the payload when flag 0x10 is set. A datagram is at most 1500 bytes.

#include "Zqapi/public/ZqResult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Zqapi {

class IXpMutex;
class IXpSocket;
class IXpThread;

inline constexpr std::uint16_t RTXP_FLAG_PAYLOAD = 0x10;
inline constexpr std::uint16_t RTXP_FLAG_RESEND_REQUEST = 0x20;
inline constexpr std::uint16_t RTXP_FLAG_KEEP_ALIVE = 0x40;
inline constexpr std::uint16_t RTXP_FLAG_EXTENDED = 0x80;
inline constexpr std::uint16_t RTXP_FLAG_RESENT = 0x100;
inline constexpr int RTXP_MAX_DATAGRAM = 1500;
inline constexpr int RTXP_HEADER = 8;
inline constexpr int RTXP_EXT_HEADER = 28;

struct RtxpPacket {
    std::uint16_t PayloadLength = 0;
    std::uint16_t Flags = 0;
    std::uint16_t SeqNum = 0;
    std::uint16_t ErrorWord = 0;
    std::uint16_t StatusWord = 0;
    std::uint32_t DeviceTime = 0;
    std::uint32_t DeviceFifoLoad = 0;
    std::uint32_t TsRate = 0;
    std::uint32_t DeviceCounter = 0;
    const std::uint8_t* Payload = nullptr;
    std::uint32_t RxTime = 0;  // the host's millisecond tick at arrival; not sent
};

// Encodes a packet into out (RTXP_MAX_DATAGRAM bytes): the datagram's length, or
// ZQAPI_E_ATTACHED for a payload that is missing or longer than the datagram holds.
ZQAPI_RESULT RtxpEncode(const RtxpPacket& packet, std::uint8_t* out, int& length);
// Decodes a datagram; false for one too short for its header or whose length field does not
// equal the bytes after the header. Payload points into the datagram.
bool RtxpDecode(const std::uint8_t* datagram, int length, RtxpPacket& packet);

using RtxpReceiveCallback = void (*)(void* context, RtxpPacket* packet);
using RtxpTickSource = std::uint32_t (*)();

class RtxpChannel {
public:
    RtxpChannel();
    virtual ~RtxpChannel();
    RtxpChannel(const RtxpChannel&) = delete;
    RtxpChannel& operator=(const RtxpChannel&) = delete;

    // Connects a UDP socket to the device's port (address bytes in order, port in host order) and
    // reports the local end the system chose. ZQAPI_E_INTERNAL when started or without a callback;
    // else the failing socket step's code (the socket then closed).
    ZQAPI_RESULT Open(const std::uint8_t deviceAddress[4], int devicePort, std::uint8_t localAddress[4],
                      int& localPort, RtxpReceiveCallback callback, void* context);
    // Starts the receive thread (above normal priority).
    ZQAPI_RESULT Start();
    // Sends one packet. ZQAPI_E_INTERNAL before Start; ZQAPI_E_ATTACHED for a bad payload;
    // ZQAPI_E_COMMUNICATION when never connected; ZQAPI_E_TIMEOUT when the socket does not
    // become writable in 500 ms. Every eighth accepted send is made in blocking mode.
    ZQAPI_RESULT Send(const RtxpPacket& packet);
    // Ends reception: once it returns the callback is never called again. Always ZQAPI_OK.
    ZQAPI_RESULT Stop();

    // The clock that stamps arrivals (the system's millisecond tick by default).
    void SetTickSource(RtxpTickSource source) { m_tick = source; }
    // Sends made in blocking mode so far (for the tests of the eighth-send rule).
    int BlockingSends() const { return m_blockingSends.load(); }

private:
    static void ReceiveThread(void* argument);
    void ReceiveLoop();

    IXpSocket* m_socket = nullptr;
    IXpThread* m_thread = nullptr;
    IXpMutex* m_mutex = nullptr;
    int m_sendCounter = 0;  // under m_mutex
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_blockingSends{0};
    RtxpReceiveCallback m_callback = nullptr;
    void* m_context = nullptr;
    RtxpTickSource m_tick = nullptr;
};

}  // namespace Zqapi
