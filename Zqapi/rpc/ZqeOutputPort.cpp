/*
 * Keeps the device's output channel, driven through m_proxy, and the host's transmit path in
 * m_handler in step. Results below 0x1000 let a sequence of steps go on, and higher ones stop it.
 * The order of the two sides matters: it decides whether a status packet arriving in between is
 * read as an underflow. A reported underflow is held in m_underflow until ClearFifo succeeds, and
 * Write and SetTxControl consult it to clear both FIFOs before data flows again.
 */
#include "Zqapi/rpc/ZqeOutputPort.h"

#include "Zqapi/rpc/ZqeChannelAttach.h"
#include "Zqapi/rpc/ZqeSoap.h"

namespace Zqapi {

std::uint32_t ZqeOutputPort::Attach(const std::uint8_t ip[4], int port, int servicePort, int dataPortBase)
{
    if (m_attached) return ZQAPI_E_ATTACHED;
    const std::uint32_t r = ZqeAttachChannel(m_proxy, m_handler, ip, port, servicePort, dataPortBase, 250, m_channel,
                                             [](std::uint32_t) -> std::uint32_t { return ZQAPI_OK; });
    if (r != ZQAPI_OK) return r;
    m_attached = true;
    // An underflow noted during an earlier attachment must not make the first write clear the
    // FIFO.
    m_underflow = false;
    return ZQAPI_OK;
}

std::uint32_t ZqeOutputPort::Detach()
{
    if (!m_attached) return ZQAPI_OK;
    // Dropped first, so a second call, such as the destructor's after an explicit Detach, does
    // nothing. The handler is closed even when the device cannot be reached.
    m_attached = false;
    std::uint32_t result = 0;
    m_proxy.SetTxControl(m_channel, 0, result);  // idle
    const int status = m_proxy.Detach(m_channel, result);
    m_handler.Close();
    return ZqeOutcome(status, result);
}

std::uint32_t ZqeOutputPort::SetTsRate(int bitsPerSecond)
{
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t result = 0;
    const std::uint32_t r = ZqeOutcome(m_proxy.SetTsRateBps(m_channel, bitsPerSecond, result), result);
    // The host keeps its old rate if the device refuses the new one, so the load estimate still
    // drains at the rate in force.
    if (r >= 0x1000) return r;
    return m_handler.SetTsRate(bitsPerSecond);
}

std::uint32_t ZqeOutputPort::SetTxControl(int control)
{
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    std::int32_t wire = 0;
    // Converted before anything changes, so an unknown control leaves both sides alone. Idle, hold
    // and send (1, 2, 3) travel as 0, 1 and 3.
    if (const std::uint32_t r = ZqeTxControlToDevice(control, wire); r != ZQAPI_OK) return r;
    int current = ZQE_TX_IDLE;
    m_handler.GetTxControl(current);
    if (current == ZQE_TX_IDLE && control != ZQE_TX_IDLE && Underflow()) {
        if (const std::uint32_t r = ClearAfterUnderflow(); r >= 0x1000) return r;
    }
    std::uint32_t result = 0;
    // In the send state the handler reads an empty device FIFO as an underflow. Were the host to
    // enter it first, or leave it last, a device that is not sending could be reported as
    // underflowing. A refused send also leaves the host's control as it was.
    if (control == ZQE_TX_SEND) {
        const std::uint32_t r = ZqeOutcome(m_proxy.SetTxControl(m_channel, wire, result), result);
        if (r >= 0x1000) return r;
        return m_handler.SetTxControl(control);
    }
    m_handler.SetTxControl(control);
    return ZqeOutcome(m_proxy.SetTxControl(m_channel, wire, result), result);
}

bool ZqeOutputPort::Underflow()
{
    // TakeUnderflow clears the handler's mark as it reads it, so the answer is kept here and
    // repeated calls agree.
    if (m_handler.TakeUnderflow()) m_underflow = true;
    return m_underflow;
}

std::uint32_t ZqeOutputPort::ClearFifo()
{
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    std::int32_t idle = 0;
    ZqeTxControlToDevice(ZQE_TX_IDLE, idle);
    m_handler.SetTxControl(ZQE_TX_IDLE);
    std::uint32_t result = 0;
    std::uint32_t r = ZqeOutcome(m_proxy.SetTxControl(m_channel, idle, result), result);
    if (r < 0x1000) r = ZqeOutcome(m_proxy.ClearFifo(m_channel, result), result);
    // On failure the host is already idle and the underflow stays noted, so the next control that
    // leaves idle tries the clear again.
    if (r >= 0x1000) return r;
    r = m_handler.ClearFifo();
    m_handler.ClearFlags(0x86);
    // What the device reported before its FIFO was cleared is over.
    m_handler.TakeUnderflow();
    m_underflow = false;
    return r;
}

std::uint32_t ZqeOutputPort::ClearAfterUnderflow()
{
    // The bytes the writer handed over and that wait for a whole block are its stream, not the
    // FIFO's: they stay staged.
    std::uint8_t carry[RTXP_BLOCK];
    // Taken out first because the handler's ClearFifo discards staged bytes. They go back even if
    // the clear fails: 300 staged bytes are still 300 afterwards, and the next 724 complete their
    // block.
    const int carried = m_handler.TakeStaged(carry);
    const std::uint32_t r = ClearFifo();
    m_handler.Restage(carry, carried);
    return r;
}

std::uint32_t ZqeOutputPort::GetFifoLoad(int& load)
{
    load = 0;
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    if (Underflow()) return ZQAPI_OK;
    return m_handler.GetFifoLoad(load);
}

std::uint32_t ZqeOutputPort::Write(const std::uint8_t* data, int n, int* taken)
{
    if (taken != nullptr) *taken = 0;
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    int control = ZQE_TX_IDLE;
    m_handler.GetTxControl(control);
    // While idle the handler itself refuses the write, and a noted underflow waits for
    // SetTxControl.
    if (control == ZQE_TX_IDLE || !Underflow()) return m_handler.Write(data, n, taken);
    // After an underflow: a clear FIFO, the data written in the hold state, the control restored.
    std::uint32_t r = ClearAfterUnderflow();
    // The clear left the control idle and the underflow forgotten, so this does not normally clear
    // again. Entering hold also arms the handler's pause, which lets the FIFO fill before the
    // control is restored.
    if (r < 0x1000) r = SetTxControl(ZQE_TX_HOLD);
    if (r >= 0x1000) return r;
    const std::uint32_t written = m_handler.Write(data, n, taken);
    r = SetTxControl(control);
    // The control is restored even after a failed write, but the write's own error is the one
    // returned.
    return written >= 0x1000 ? written : r;
}

std::uint32_t ZqeOutputPort::SetFifoSize(int size)
{
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    int control = ZQE_TX_IDLE;
    m_handler.GetTxControl(control);
    if (control != ZQE_TX_IDLE) return ZQAPI_E_IN_USE;
    // The host's rules first (a multiple of 1024, within the size given at the attach); a size the
    // device refuses puts the host's back.
    int before = 0;
    m_handler.GetFifoSize(before);
    std::uint32_t r = m_handler.SetFifoSize(size);
    if (r >= 0x1000) return r;
    std::uint32_t result = 0;
    r = ZqeOutcome(m_proxy.SetFifoSize(m_channel, size, result), result);
    // This brings back the size, not the contents: the ring has restarted at sequence 1 for each
    // change.
    if (r >= 0x1000) m_handler.SetFifoSize(before);
    return r;
}

std::uint32_t ZqeOutputPort::SetTxMode(int mode, int stuffing)
{
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    std::int32_t wireMode = 0, wireStuffing = 0;
    // Checked before going idle, so a bad mode does not interrupt a running transmission. Mode 50
    // is 18 plus 0x20: 18 has code 4 and the flag becomes 0x10, giving 0x14.
    if (const std::uint32_t r = ZqeTxModeToDevice(mode, stuffing, wireMode, wireStuffing); r != ZQAPI_OK) return r;
    std::uint32_t r = SetTxControl(ZQE_TX_IDLE);
    std::uint32_t result = 0;
    if (r < 0x1000) r = ZqeOutcome(m_proxy.ClearFifo(m_channel, result), result);
    // Unlike the clear after an underflow, this drops the staged bytes too.
    if (r < 0x1000) r = m_handler.ClearFifo();
    if (r < 0x1000) r = ZqeOutcome(m_proxy.SetTxMode(m_channel, wireMode, wireStuffing, result), result);
    return r;
}

std::uint32_t ZqeOutputPort::Reset(int mode)
{
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    // Refused before the control is touched, so a wrong mode leaves a transmission running.
    if (mode != 0 && mode != 1) return ZQAPI_E_DEV_DRIVER;
    const std::uint32_t r = SetTxControl(ZQE_TX_IDLE);
    if (r >= 0x1000) return r;
    std::uint32_t result = 0;
    return ZqeOutcome(m_proxy.Reset(m_channel, mode, result), result);
}

// The control is left as it is; the transmission is not made idle first.
std::uint32_t ZqeOutputPort::SetTxPolarity(int polarity)
{
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    if (polarity != 0 && polarity != 1) return ZQAPI_E_DEV_DRIVER;
    std::uint32_t result = 0;
    return ZqeOutcome(m_proxy.SetTxPolarity(m_channel, polarity, result), result);
}

std::uint32_t ZqeOutputPort::GetTxMode(int& mode, int& stuffing)
{
    if (!m_attached) return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t result = 0;
    int wireMode = 0, wireStuffing = 0;
    const std::uint32_t r = ZqeOutcome(m_proxy.GetTxMode(m_channel, result, wireMode, wireStuffing), result);
    if (r >= 0x1000) return r;
    // The outputs are written only if the conversion succeeds: 0x14 comes back as mode 50, while
    // packet code 5 matches no mode and gives ZQAPI_E_DEV_DRIVER.
    return ZqeTxModeFromDevice(wireMode, wireStuffing, mode, stuffing);
}

}  // namespace Zqapi
