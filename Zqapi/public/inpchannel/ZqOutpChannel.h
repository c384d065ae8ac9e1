#pragma once
// ZqOutpChannel: the public transmit channel. Attached to an output port of a network device, it
// sends the written transport stream over the device's RTXP data path (ZqeOutputPort): writes are
// staged into 1024-byte blocks, the device's resend requests answered, and the FIFO load estimated
// for the writer, who paces itself by it; a write never blocks on a full FIFO. The transmit
// control moves between idle (1), hold (2) and send (3); an underflow the device reports reads as a
// load of 0 until the FIFO is cleared, and the next write goes out in the hold state after a
// cleared FIFO, the control restored after it. Ports count from 1.
//
// Only the network devices' output ports are served: the card families have no transmit path in
// this library, and their output ports answer ZQAPI_E_NOT_SUPPORTED. Calls may come from several
// threads; they run one at a time under the channel's mutex.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace Zqapi {

class ZqDeviceInt;
class ZqeOutputPort;

class ZqOutpChannel {
public:
    ZqOutpChannel();
    ~ZqOutpChannel();
    ZqOutpChannel(const ZqOutpChannel&) = delete;
    ZqOutpChannel& operator=(const ZqOutpChannel&) = delete;

    // A port that is no output: ZQAPI_E_NO_ZQ_OUTPUT; out of range: ZQAPI_E_NO_SUCH_PORT; a
    // device not attached: ZQAPI_E_DEVICE. A probe checks the port and attaches nothing.
    ZQAPI_RESULT AttachToPort(ZqDeviceInt* device, std::int32_t port, bool probe = false);
    // The device is left idle and the port given back.
    ZQAPI_RESULT Detach();
    bool IsAttached() const;

    // 1 idle, 2 hold, 3 send.
    ZQAPI_RESULT SetTxControl(std::int32_t control);
    ZQAPI_RESULT GetTxControl(std::int32_t& control);
    // The packet mode and stuffing; the channel goes idle with a cleared FIFO first.
    ZQAPI_RESULT SetTxMode(std::int32_t mode, std::int32_t stuffing);
    ZQAPI_RESULT GetTxMode(std::int32_t& mode, std::int32_t& stuffing);
    ZQAPI_RESULT SetTsRateBps(std::int32_t bitsPerSecond);
    // 0 or 1; the channel goes idle first and stays so.
    ZQAPI_RESULT Reset(std::int32_t mode);
    // The output polarity, 0 or 1.
    ZQAPI_RESULT SetTxPolarity(std::int32_t polarity);
    // Whole bytes of the stream; while idle ZQAPI_E_IDLE. A ring of blocks the device has not
    // acknowledged takes no more: ZQAPI_E_BUF_TOO_SMALL with `taken` (when given) the bytes
    // taken.
    ZQAPI_RESULT Write(const std::uint8_t* data, std::int32_t count, std::int32_t* taken = nullptr);
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes);
    ZQAPI_RESULT GetFifoSize(std::int32_t& bytes);
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes);
    // Only while idle (ZQAPI_E_IN_USE otherwise); a multiple of 1024.
    ZQAPI_RESULT SetFifoSize(std::int32_t bytes);
    ZQAPI_RESULT ClearFifo();
    // Flags: 2 underflow, 4 device condition, 0x40 no link, 0x80 device error.
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched);
    ZQAPI_RESULT ClearFlags(std::int32_t latched);

private:
    template <class Call>
    ZQAPI_RESULT Forward(Call&& call);

    mutable std::mutex m_mutex;
    std::unique_ptr<ZqeOutputPort> m_port;
};

}  // namespace Zqapi
