#pragma once
// One output port of a network device reached by address: the output-channel proxy's attach and
// the port's transmit path set up in the services' order (open the RTXP channel to UDP port
// 7099 + n; connection parameters 100, 250, 16; the host's RTXP end with SetIpPars; start), the
// rate and the transmit control on both sides (the device enters the send state before the host,
// and leaves it after), the transmit mode, writes, and the detach. Controls and modes travel as the
// device's codes (ZqeSoap.h). Results are library codes: a failed exchange is
// ZQAPI_E_COMMUNICATION, else the device's result.
//
// An underflow the device reported stays noted until the FIFO is cleared: meanwhile the FIFO
// load reads 0, and the next write, or the next control that leaves the idle state, clears the
// FIFO first (idle on both sides, the device's FIFO, the host's FIFO and flags 0x86). A write
// after an underflow goes out in the hold state, after which the control it had is restored (the
// device enters the send state before the host). Bytes staged short of a whole block stay staged
// across such a clear: the writer was told they were taken. One caller at a time.

#include "Zqapi/rpc/ZqChannelRpc.h"
#include "Zqapi/rpc/ZqeOutpHandler.h"

#include <cstdint>

namespace Zqapi {

class ZqeOutputPort {
public:
    explicit ZqeOutputPort(ZqeClock& clock = ZqeClock::System()) : m_handler(clock) {}
    ~ZqeOutputPort() { Detach(); }
    ZqeOutputPort(const ZqeOutputPort&) = delete;
    ZqeOutputPort& operator=(const ZqeOutputPort&) = delete;

    // port: 1-based.
    std::uint32_t Attach(const std::uint8_t ip[4], int port, int servicePort = 8000, int dataPortBase = 7099);
    std::uint32_t Detach();
    bool IsAttached() const { return m_attached; }
    std::uint32_t SetTsRate(int bitsPerSecond);
    // The ZQAPI control (1 idle, 2 hold, 3 send), sent as its wire code; any other value is
    // ZQAPI_E_DEV_DRIVER and nothing is sent.
    std::uint32_t SetTxControl(int control);
    // Idle and a cleared FIFO on both sides first, then the mode; the control is left idle.
    std::uint32_t SetTxMode(int mode, int stuffing);
    std::uint32_t GetTxMode(int& mode, int& stuffing);
    // Idle on both sides first, then the device's reset (mode 0 or 1, else ZQAPI_E_DEV_DRIVER and
    // nothing is sent); the control is left idle.
    std::uint32_t Reset(int mode);
    // The output polarity, 0 or 1 (else ZQAPI_E_DEV_DRIVER and nothing is sent).
    std::uint32_t SetTxPolarity(int polarity);
    std::uint32_t GetTxControl(int& control)
    {
        return m_attached ? m_handler.GetTxControl(control) : ZQAPI_E_NOT_ATTACHED;
    }
    // The data path's write, after an underflow as said above.
    std::uint32_t Write(const std::uint8_t* data, int n, int* taken);
    std::uint32_t GetFifoLoad(int& load);
    // Idle on both sides, the device's FIFO, then the host's FIFO and flags 0x86; the underflow
    // forgotten.
    std::uint32_t ClearFifo();
    // Only while idle (ZQAPI_E_IN_USE otherwise): the host's, then the device's.
    std::uint32_t SetFifoSize(int size);
    // The underflow reported since the last clear of the FIFO.
    bool Underflow();
    ZqeOutpHandler& Handler() { return m_handler; }
    std::uint32_t ChannelId() const { return m_channel; }

private:
    // ClearFifo with the staged bytes kept.
    std::uint32_t ClearAfterUnderflow();

    ZqOutpChannelRpc m_proxy;
    ZqeOutpHandler m_handler;
    bool m_attached = false;
    bool m_underflow = false;
    std::uint32_t m_channel = 0;
};

}  // namespace Zqapi
