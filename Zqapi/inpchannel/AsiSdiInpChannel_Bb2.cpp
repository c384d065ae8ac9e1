/*
 * Receives ASI streams on one port of a function-block card. The channel class checks calls and
 * forwards them to a receive implementation chosen by the port's standard; the ASI one is defined
 * here. Its data goes from the DMA ring through m_converter and Write into m_fifo, from which Read
 * serves the caller. TransferPass makes that move under m_lock, both on a background thread and
 * inside GetFifoLoad and GetFlags. Attach comes first, and SetRxControl starts and stops the
 * blocks and the thread together.
 */
#include "Zqapi/inpchannel/AsiSdiInpChannel_Bb2.h"
#include "Zqapi/inpchannel/ReadStall.h"
#include "Zqapi/inpchannel/SdiRxImpl_Bb2.h"

#include "Zqapi/hal/ZqBlockCommands.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>
#include <thread>

namespace Zqapi {

// ---- The ASI receive implementation: functions and attach ----------------------------------------

AsiRxImpl_Bb2::AsiRxImpl_Bb2(Device* device, std::int32_t portIndex, ZqPcieProxyCORE* core)
    : AsiSdiRxImpl_Bb2(device, portIndex, core)
{
}

// The order matters: reception stops and the thread is joined before the ring is freed, because a
// transfer pass reads from the ring. The functions go last, since m_dma belongs to one of them.
// When SetRxControl has already joined the thread, the second StopThread finds nothing to join.
AsiRxImpl_Bb2::~AsiRxImpl_Bb2()
{
    if (m_exclusive) {
        SetRxControl(0);
        StopThread();
        if (m_ringAllocated && m_dma != nullptr) m_dma->FreeDmaBuffer();
        m_ringAllocated = false;
    }
    ReleaseFunctions();
}

// Opens the ASI function, then the DMA function, and claims both when asked. m_exclusive becomes
// true only once both claims are held, and it is what ReleaseFunctions goes by when it gives them
// back.
ZQAPI_RESULT AsiRxImpl_Bb2::AcquireFunctions(bool exclusive)
{
    m_asiFunction = std::make_unique<ZqAf>();
    ZQAPI_RESULT r = m_asiFunction->InitNamed(ZQ_AF_ASISDIRX, std::string(), m_core, m_portIndex);
    if (ZqSuccess(r)) {
        m_dmaFunction = std::make_unique<ZqAf>();
        r = m_dmaFunction->InitNamed(ZQ_AF_DMA, std::string(), m_core, m_portIndex);
    }
    if (ZqFailed(r)) {
        m_asiFunction.reset();
        m_dmaFunction.reset();
        return r;
    }
    // Without exclusive access m_exclusive stays false: status and rate can still be read, but
    // Read, SetRxControl and the mode calls answer ZQAPI_E_EXCL_ACCESS_REQD.
    if (!exclusive) return ZQAPI_OK;
    r = m_asiFunction->ExclusiveAccess(1);
    if (ZqFailed(r)) return r;
    r = m_dmaFunction->ExclusiveAccess(1);
    if (ZqFailed(r)) {
        // The first claim is given back here because m_exclusive is still false, so
        // ReleaseFunctions would not do it.
        m_asiFunction->ExclusiveAccess(2);
        return r;
    }
    m_exclusive = true;
    return ZQAPI_OK;
}

void AsiRxImpl_Bb2::ReleaseFunctions()
{
    // The PALs belong to the functions' collections: forget them before the functions go.
    m_dma = nullptr;
    m_burst = nullptr;
    m_asiRx = nullptr;
    // The claims are returned while the function objects still exist, and m_exclusive is cleared
    // only afterwards because it decides this step. A second call finds null pointers and has no
    // effect.
    if (m_exclusive) {
        if (m_asiFunction) m_asiFunction->ExclusiveAccess(2);
        if (m_dmaFunction) m_dmaFunction->ExclusiveAccess(2);
    }
    m_asiFunction.reset();
    m_dmaFunction.reset();
    m_exclusive = false;
}

// Uses one local function object for both blocks in turn and asks with 3, not with the 1 by which
// AcquireFunctions claims. The first failure ends the check and is the result.
ZQAPI_RESULT AsiRxImpl_Bb2::ProbeExclusiveAccess(IZqDal* dal, std::int32_t portIndex)
{
    ZqAf probe;
    ZQAPI_RESULT r = probe.InitNamed(ZQ_AF_ASISDIRX, std::string(), dal, portIndex);
    if (ZqSuccess(r)) r = probe.ExclusiveAccess(3);
    if (ZqSuccess(r)) r = probe.InitNamed(ZQ_AF_DMA, std::string(), dal, portIndex);
    if (ZqSuccess(r)) r = probe.ExclusiveAccess(3);
    return r;
}

ZQAPI_RESULT AsiRxImpl_Bb2::Attach(bool exclusive)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ZQAPI_RESULT r = AcquireFunctions(exclusive);
    if (ZqFailed(r)) return r;
    r = m_dmaFunction->GetPalCdmacRx(&m_dma, std::string());
    if (ZqSuccess(r)) r = m_dmaFunction->GetPalBurstFifoRx(&m_burst, std::string());
    if (ZqSuccess(r)) r = m_asiFunction->GetPalTransparentAsiRx(&m_asiRx, std::string());
    if (ZqFailed(r)) return r;
    // A non-exclusive user stops here: everything below changes the state of the hardware, which
    // may be in use by the holder of the claim.
    if (!m_exclusive) return ZQAPI_OK;

    // Quiesce; the DMA FIFO is cleared only when the three blocks went idle.
    const ZQAPI_RESULT a = m_asiRx->Command(BlkCmd::kAsiRxOpMode, {0});
    const ZQAPI_RESULT b = m_burst->SetOperationalMode(0);
    const ZQAPI_RESULT c = m_dma->SetRxState(0);
    if (ZqSuccess(a) && ZqSuccess(b) && ZqSuccess(c)) m_dma->ClearFifo();

    // m_ringAllocated records that the ring exists, so that the failure path below and the
    // destructor free it only when there is one.
    r = m_dma->AllocDmaBuffer(kDmaRingBytes);
    if (ZqSuccess(r)) {
        m_ringAllocated = true;
        if (!m_fifo.Allocate(kFifoBytes)) r = ZQAPI_E_OUT_OF_MEM;
    }
    if (ZqSuccess(r)) r = m_asiRx->Command(BlkCmd::kAsiRxPolarity, {0});
    if (ZqSuccess(r)) r = m_asiRx->Command(BlkCmd::kAsiRxSetting, {0});
    if (ZqSuccess(r)) r = m_asiRx->Command(BlkCmd::kAsiRxRaw, {0});
    // The value -1 has every bit set, so this clears all flags of the burst FIFO and both flags of
    // the converter.
    if (ZqSuccess(r)) r = ClearFlagsLocked(-1);
    if (ZqSuccess(r)) {
        m_converter.ClearFlags(ZQAPI_RX_FLAG_OVERFLOW | ZQAPI_RX_FLAG_UNIT_ERROR);
        return ZQAPI_OK;
    }
    // The ring is freed before ReleaseFunctions, which sets m_dma to null.
    if (m_ringAllocated) m_dma->FreeDmaBuffer();
    m_ringAllocated = false;
    ReleaseFunctions();
    return r;
}

// Applies nothing: it only confirms that the record names the ASI standard. For the ASI side the
// channel writes the setting itself, in SetIoConfigItem.
ZQAPI_RESULT AsiRxImpl_Bb2::ApplyIoConfig(const ZqIoConfigItem& item)
{
    return item.m_Group == ZQIO_IOSTD && item.m_Value == ZQIO_ASI ? ZQAPI_OK : ZQAPI_E_INVALID_ARG;
}

// ---- Status ---------------------------------------------------------------------------------------

ZQAPI_RESULT AsiRxImpl_Bb2::GetStatus(std::int32_t& packetSize, std::int32_t& invalid, std::int32_t& clock,
                                      std::int32_t& lock, std::int32_t& rateOk, std::int32_t& inverted)
{
    // A non-null m_asiRx means attached, with or without exclusive access, so this check does not
    // ask for a claim.
    if (m_asiRx == nullptr) return ZQAPI_E_NOT_ATTACHED;
    std::int64_t s[4] = {};
    ZQAPI_RESULT r = m_asiRx->Command(BlkCmd::kAsiRxStatus, {}, s, 4);
    if (ZqFailed(r)) return r;
    std::int32_t rate = 0;
    // The rate is fetched before any output is assigned, so a failure in either request leaves all
    // the caller's values as they were.
    r = GetTsRateBps(rate);
    if (ZqFailed(r)) return r;
    packetSize = static_cast<std::int32_t>(s[0]);
    invalid = -1;
    clock = static_cast<std::int32_t>(s[1]);
    lock = static_cast<std::int32_t>(s[2]);
    inverted = static_cast<std::int32_t>(s[3]);
    // Both conditions must hold: with lock at 1, a rate of 900 gives 0 and 901 gives 1.
    rateOk = lock == 1 && rate > 900 ? 1 : 0;
    return ZQAPI_OK;
}

// Reads the rate from the receiver and, except in format 20, scales it to 188-byte packets when
// the status reports packet size 3: 20,400,000 becomes 18,800,000. The sum is done in 64 bits and
// then limited to 0 to 2,147,483,647, so the final cast cannot wrap.
ZQAPI_RESULT AsiRxImpl_Bb2::GetTsRateBps(std::int32_t& rate)
{
    if (m_asiRx == nullptr) return ZQAPI_E_NOT_ATTACHED;
    std::int64_t value = 0;
    ZQAPI_RESULT r = m_asiRx->Command(BlkCmd::kAsiRxRate, {}, &value, 1);
    if (ZqFailed(r)) return r;
    if ((m_rxMode & 0x1F) != 20) {
        std::int64_t s[4] = {};
        r = m_asiRx->Command(BlkCmd::kAsiRxStatus, {}, s, 4);
        if (ZqFailed(r)) return r;
        if (s[0] == 3) value = value * 188 / 204;
    }
    rate = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::int32_t>::max()));
    return ZQAPI_OK;
}

ZQAPI_RESULT AsiRxImpl_Bb2::GetAsiRxValue(std::int32_t& value)
{
    if (m_asiRx == nullptr) return ZQAPI_E_NOT_ATTACHED;
    std::int64_t v = 0;
    const ZQAPI_RESULT r = m_asiRx->Command(BlkCmd::kAsiRxValue, {}, &v, 1);
    if (ZqSuccess(r)) value = static_cast<std::int32_t>(v);
    return r;
}

ZQAPI_RESULT AsiRxImpl_Bb2::PolarityControl(std::int32_t polarity)
{
    // The value is checked before the attachment, so 1 is refused as invalid even on a detached
    // object.
    if (polarity != 0 && polarity != 2 && polarity != 3) return ZQAPI_E_INVALID_ARG;
    if (m_asiRx == nullptr) return ZQAPI_E_NOT_ATTACHED;
    return m_asiRx->Command(BlkCmd::kAsiRxPolarity, {polarity});
}

ZQAPI_RESULT AsiRxImpl_Bb2::GetMaxFifoSize(std::int32_t& bytes)
{
    bytes = kFifoBytes;
    return ZQAPI_OK;
}

ZQAPI_RESULT AsiRxImpl_Bb2::GetRxControl(std::int32_t& value)
{
    if (!m_exclusive) return ZQAPI_E_EXCL_ACCESS_REQD;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    value = m_rxControl;
    return ZQAPI_OK;
}

ZQAPI_RESULT AsiRxImpl_Bb2::GetRxMode(std::int32_t& mode)
{
    if (!m_exclusive) return ZQAPI_E_EXCL_ACCESS_REQD;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    mode = m_rxMode;
    return ZQAPI_OK;
}

// The low five bits select the format and the rest are options, so 0x1014 has format 20. The mode
// is stored only after the receiver has taken the raw setting, which keeps m_rxMode in step with
// the hardware.
ZQAPI_RESULT AsiRxImpl_Bb2::SetRxMode(std::int32_t mode)
{
    if (!m_exclusive) return ZQAPI_E_EXCL_ACCESS_REQD;
    const std::int32_t format = mode & 0x1F;
    if ((format != 17 && format != 18 && format != 19 && format != 20 && format != 25) || (mode & 0x2000000) != 0)
        return ZQAPI_E_INVALID_MODE;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The converter is given the mode only when SetRxControl starts reception, so a change while
    // running would reach the receiver but not the converter.
    if (m_rxControl != 0) return ZQAPI_E_NOT_IDLE;
    const ZQAPI_RESULT r = m_asiRx->Command(BlkCmd::kAsiRxRaw, {format == 20 ? 1 : 0});
    if (ZqFailed(r)) return r;
    m_rxMode = mode;
    return ZQAPI_OK;
}

// ---- Flags ----------------------------------------------------------------------------------------

ZQAPI_RESULT AsiRxImpl_Bb2::ClearFlagsLocked(std::int32_t flags)
{
    // The flags live in two places, the burst FIFO block and the converter, and the converter is
    // given only the two it keeps. The caller holds m_lock. If the block refuses, the converter's
    // flags stay as they are.
    const ZQAPI_RESULT r = m_burst->ClearFlags(flags);
    if (ZqFailed(r)) return r;
    m_converter.ClearFlags(flags & (ZQAPI_RX_FLAG_OVERFLOW | ZQAPI_RX_FLAG_UNIT_ERROR));
    return ZQAPI_OK;
}

ZQAPI_RESULT AsiRxImpl_Bb2::ClearFlags(std::int32_t flags)
{
    if (m_burst == nullptr) return ZQAPI_E_NOT_ATTACHED;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return ClearFlagsLocked(flags);
}

ZQAPI_RESULT AsiRxImpl_Bb2::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    if (!m_exclusive) return ZQAPI_E_EXCL_ACCESS_REQD;
    status = latched = 0;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Data already waiting in the ring is converted first, so that an error it causes shows in
    // this answer and not in a later one.
    ZQAPI_RESULT r = TransferPass();
    if (ZqFailed(r)) return r;
    r = m_burst->GetFlags(status, latched);
    if (ZqFailed(r)) return r;
    int cs = 0, cl = 0;
    m_converter.GetFlags(cs, cl);
    status |= cs;
    latched |= cl;
    return ZQAPI_OK;
}

// ---- The transfer from the DMA ring into the receive FIFO ------------------------------------------

int AsiRxImpl_Bb2::GetFreeSpace() { return m_fifo.GetFreeSpace(); }

// Time and the second argument are not used; just the bytes go into the FIFO.
void AsiRxImpl_Bb2::Write(const ZqTimeOfDay*, std::uint32_t, const std::uint8_t* data, int length)
{
    m_fifo.Write(data, length);
}

// Moves what is waiting in the DMA ring through the converter, one round per contiguous stretch.
// The caller holds m_lock, since the thread and the calls of the user share the ring position, the
// converter and the FIFO's write side. It does nothing while reception is stopped.
ZQAPI_RESULT AsiRxImpl_Bb2::TransferPass()
{
    if (m_rxControl != 1) return ZQAPI_OK;
    std::int32_t waiting = 0, contiguous = 0;
    ZQAPI_RESULT r = ZQAPI_OK;
    const std::uint8_t* p = m_dma->GetReadPointer(waiting, contiguous, &r);
    if (ZqFailed(r)) return r;
    // While searching, the converter needs four units at once; after that, one is enough. Less
    // than a chunk stays in the ring for a later pass.
    int chunk = m_converter.IsSearching() ? 4 * TRP_UNIT_SIZE : TRP_UNIT_SIZE;
    while (waiting >= chunk) {
        int consumed = 0;
        // Example while searching: five units wait, but only three lie before the ring's end.
        // Three is less than the four needed, so four units are copied to the bounce buffer and
        // converted there. With four or more contiguous, the whole stretch is offered in place.
        if (contiguous >= chunk) {
            m_converter.Convert(p, contiguous, consumed);
        } else {
            // The chunk wraps around the ring's end: present it whole from the bounce buffer.
            m_dma->Peek(m_converter.BounceBuffer(), chunk);
            m_converter.Convert(m_converter.BounceBuffer(), chunk, consumed);
        }
        // When the converter takes nothing, the data stays in the ring for the next pass; without
        // this exit the loop would offer the same bytes for ever.
        if (consumed <= 0) break;
        // The read position moves only after the conversion, and only by what was consumed, so the
        // bytes stay valid while they are read and none are skipped.
        r = m_dma->AdvanceReadPointer(consumed);
        if (ZqFailed(r)) return r;
        waiting -= consumed;
        if (waiting < chunk) break;
        p = m_dma->GetReadPointer(waiting, contiguous, &r);
        if (ZqFailed(r)) return r;
        // The conversion may have changed the search state, so the amount needed is worked out
        // again for each round.
        chunk = m_converter.IsSearching() ? 4 * TRP_UNIT_SIZE : TRP_UNIT_SIZE;
    }
    return m_burst->UpdateFlags();
}

// Makes a transfer pass of its own before it counts, so a caller that polls sees new data without
// waiting for the thread. While stopped, the load is 0.
ZQAPI_RESULT AsiRxImpl_Bb2::GetFifoLoad(std::int32_t& bytes)
{
    if (!m_exclusive) return ZQAPI_E_EXCL_ACCESS_REQD;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_rxControl == 0) {
        bytes = 0;
        return ZQAPI_OK;
    }
    const ZQAPI_RESULT r = TransferPass();
    if (ZqFailed(r)) return r;
    bytes = m_fifo.GetLoad();
    return ZQAPI_OK;
}

// Makes a transfer pass about every 10 ms so that the ring is emptied even when nobody reads. The
// result of a pass is dropped here; GetFifoLoad and GetFlags make their own passes and return the
// error.
void AsiRxImpl_Bb2::ThreadMain()
{
    std::unique_lock<std::mutex> wait(m_stopMutex);
    while (!m_stopRequested) {
        m_stopCv.wait_for(wait, std::chrono::milliseconds(10));
        if (m_stopRequested) break;
        // m_stopMutex is let go before m_lock is taken. SetRxControl takes the two in the opposite
        // order, so holding both here could deadlock, and StopThread could not set its flag during
        // a pass.
        wait.unlock();
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (m_rxControl == 1) TransferPass();
        }
        wait.lock();
    }
}

// The flag is set under the mutex so that the thread cannot miss it between its test and its wait.
// Call this without m_lock, because a thread waiting for that lock could never be joined. A
// repeated call finds nothing to join.
void AsiRxImpl_Bb2::StopThread()
{
    {
        std::lock_guard<std::mutex> stop(m_stopMutex);
        m_stopRequested = true;
    }
    m_stopCv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// ---- Receive control, reset and read -------------------------------------------------------------

ZQAPI_RESULT AsiRxImpl_Bb2::StopLocked(std::unique_lock<std::recursive_mutex>& lock)
{
    // All four steps are made even when one fails, so as much as possible is stopped; the first
    // error is the one reported. The function returns with the caller's lock released.
    ZQAPI_RESULT first = m_asiRx->Command(BlkCmd::kAsiRxOpMode, {0});
    const ZQAPI_RESULT b = m_burst->SetOperationalMode(0);
    const ZQAPI_RESULT c = m_dma->SetRxState(0);
    const ZQAPI_RESULT d = m_dma->ClearFifo();
    for (ZQAPI_RESULT x : {b, c, d})
        if (ZqSuccess(first)) first = x;
    // Set before the lock is released: a thread that gets the lock after this finds reception off
    // and makes no pass.
    m_rxControl = 0;
    m_fifo.Clear();
    const ZQAPI_RESULT cleared = ClearFlagsLocked(ZQAPI_RX_FLAG_OVERFLOW);
    // The thread takes the lock in its loop: it is waited for without it.
    lock.unlock();
    StopThread();
    return ZqFailed(first) ? first : cleared;
}

ZQAPI_RESULT AsiRxImpl_Bb2::SetRxControl(std::int32_t state)
{
    if (!m_exclusive) return ZQAPI_E_EXCL_ACCESS_REQD;
    if (state != 0 && state != 1) return ZQAPI_E_INVALID_ARG;
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    // Asking for the present state changes nothing. This also keeps a second start from assigning
    // over a running thread, which would end the program.
    if (state == m_rxControl) return ZQAPI_OK;
    if (state == 0) return StopLocked(lock);

    m_fifo.Clear();
    ZQAPI_RESULT r = ClearFlagsLocked(ZQAPI_RX_FLAG_OVERFLOW);
    if (ZqFailed(r)) return r;
    m_converter.SetRxMode(static_cast<std::uint32_t>(m_rxMode));
    {
        std::lock_guard<std::mutex> stop(m_stopMutex);
        m_stopRequested = false;
    }
    // The thread is started before the blocks, so when it cannot be created there is no hardware
    // to stop. Until this call releases m_lock the thread can make no pass.
    try {
        m_thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error&) {
        return ZQAPI_E_OUT_OF_RESOURCES;
    }
    // The DMA channel's start decides the outcome too: the receiver's own description lets a
    // refused start pass, which would report reception running with no data ever moving.
    r = m_dma->SetRxState(1);
    // The blocks start from the memory end towards the input: DMA, burst FIFO, then the receiver.
    // Each stage is thus ready before the one that feeds it, and the failure path below stops them
    // in the reverse order.
    if (ZqSuccess(r)) m_dma->ResetChannel();
    if (ZqSuccess(r)) r = m_burst->SetOperationalMode(2);
    if (ZqSuccess(r)) r = m_burst->Configure(1, 1);
    if (ZqSuccess(r)) r = m_asiRx->Command(BlkCmd::kAsiRxOpMode, {2});
    if (ZqSuccess(r)) {
        m_rxControl = 1;
        return ZQAPI_OK;
    }
    m_asiRx->Command(BlkCmd::kAsiRxOpMode, {0});
    m_burst->SetOperationalMode(0);
    m_dma->SetRxState(0);
    // m_rxControl was never set to 1, so the channel still reads as stopped. The lock is dropped
    // because StopThread joins a thread that may be waiting for it.
    lock.unlock();
    StopThread();
    return r;
}

// Stops reception, which also empties the FIFO, then clears flags: mode 0 clears the overflow
// flag, mode 1 the unit error as well. When reception was already stopped, only the flags are
// cleared.
ZQAPI_RESULT AsiRxImpl_Bb2::Reset(std::int32_t mode)
{
    if (!m_exclusive) return ZQAPI_E_EXCL_ACCESS_REQD;
    if (mode < 0 || mode > 1) return ZQAPI_E_INVALID_MODE;
    const ZQAPI_RESULT r = SetRxControl(0);
    if (ZqFailed(r)) return r;
    return ClearFlags(mode == 1 ? ZQAPI_RX_FLAG_OVERFLOW | ZQAPI_RX_FLAG_UNIT_ERROR : ZQAPI_RX_FLAG_OVERFLOW);
}

ZQAPI_RESULT AsiRxImpl_Bb2::Read(std::uint8_t* buffer, std::int32_t count)
{
    if (!m_exclusive) return ZQAPI_E_EXCL_ACCESS_REQD;
    constexpr std::int32_t kPiece = 1048576;
    // Nothing arrives while reception is stopped, nor from a silent input: neither may hold the
    // caller for ever.
    ReadStall stall(kReadStallMs);
    // The three callbacks give the load, copy a piece and tell whether reception runs. The first
    // also moves data from the ring, so the wait for more bytes does not depend on the thread
    // alone.
    return stall.ReadInPieces(
        buffer, count, kPiece, [&](std::int32_t& load) { return GetFifoLoad(load); },
        [&](std::uint8_t* to, std::int32_t n) {
            m_fifo.Read(to, n);
            return ZQAPI_OK;
        },
        [&] {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            return m_rxControl != 0;
        });
}

// ---- The channel ----------------------------------------------------------------------------------

AsiSdiInpChannel_Bb2::~AsiSdiInpChannel_Bb2()
{
    // The implementation holds a plain pointer to the access object, so it must go first.
    m_impl.reset();
    m_core.reset();
}

// Every standard other than ASI gets the SDI implementation.
std::unique_ptr<AsiSdiRxImpl_Bb2> AsiSdiInpChannel_Bb2::MakeImpl(std::int32_t ioStd)
{
    if (ioStd == ZQIO_ASI) return std::make_unique<AsiRxImpl_Bb2>(m_device, m_portIndex, m_core.get());
    return std::make_unique<SdiRxImpl_Bb2>(m_device, m_portIndex, m_core.get());
}

// Sets up the channel in order: the base, an access object, the port's settings, then the
// implementation that fits the standard read. An input that has one already is refused, and a port
// not configured as input gets none.
ZQAPI_RESULT AsiSdiInpChannel_Bb2::Attach(Device* device, bool exclusive)
{
    if (m_impl) return ZQAPI_E_ATTACHED;
    if (device == nullptr || !device->HasDal()) return ZQAPI_E_INVALID_ARG;
    ZQAPI_RESULT r = InpChannel::Attach(device, exclusive);
    if (ZqFailed(r)) return r;
    // The channel's own access object: its block claims belong to its own handle.
    r = device->GetDal()->CreateProxyCore(m_core);
    if (ZqFailed(r)) return r;
    if (m_caps.Has(ZQCAP_DMATESTMODE)) {
        r = InpChannel::SetIoConfigItem(ZQIO_DMATESTMODE, ZQIO_FALSE, -1, -1, -1);
        if (ZqFailed(r)) return r;
    }
    // These items count ports from one, while GetPortCaps and the device's GetIoConfig below take
    // the index from zero.
    m_dirItem = {m_portIndex + 1, ZQIO_IODIR, -1, -1, -1, -1};
    m_stdItem = {m_portIndex + 1, ZQIO_IOSTD, -1, -1, -1, -1};
    m_genRef = {m_portIndex + 1, ZQIO_GENREF, -1, -1, -1, -1};
    for (ZqIoConfigItem* item : {&m_dirItem, &m_stdItem, &m_genRef}) {
        r = GetIoConfig(item, 1);
        if (ZqFailed(r)) return r;
    }
    if (m_dirItem.m_Value != ZQIO_INPUT) return ZQAPI_E_NO_ZQ_INPUT;
    m_impl = MakeImpl(m_stdItem.m_Value);
    if (!m_impl) return ZQAPI_E_NOT_SUPPORTED;
    m_exclusive = exclusive;
    r = m_impl->Attach(exclusive);
    if (ZqSuccess(r)) r = m_impl->ApplyIoConfig(m_stdItem);
    ZQAPI_RESULT result = ZQAPI_OK;
    for (std::int32_t i = 0; ZqSuccess(r) && i < m_device->NumPorts(); ++i) {
        if (!m_device->GetPortCaps(i).Has(ZQCAP_FAILSAFE)) continue;
        std::int32_t value = -1, sub = -1;
        std::int64_t x0 = -1, x1 = -1;
        r = m_device->GetIoConfig(i, ZQIO_FAILSAFE, value, sub, x0, x1);
        if (ZqSuccess(r) && value == ZQIO_TRUE) {
            result = ZQAPI_OK_FAILSAFE;
            break;
        }
    }
    // Dropping the implementation makes later calls answer ZQAPI_E_NOT_ATTACHED and lets Attach be
    // tried again.
    if (ZqFailed(r)) {
        m_impl.reset();
        m_exclusive = false;
        return r;
    }
    return result;
}

// Changes a port setting while reception is stopped. The receive mode is read first because the
// implementation may be replaced or bound again, and it is set once more at the end.
ZQAPI_RESULT AsiSdiInpChannel_Bb2::SetIoConfigItem(std::int32_t group, std::int32_t value, std::int32_t subValue,
                                                   std::int64_t extra0, std::int64_t extra1)
{
    if (!m_impl) return ZQAPI_E_NOT_ATTACHED;
    std::int32_t control = 0;
    ZQAPI_RESULT r = m_impl->GetRxControl(control);
    if (ZqFailed(r)) return r;
    if (control != 0) return ZQAPI_E_NOT_IDLE;
    std::int32_t mode = 0;
    r = m_impl->GetRxMode(mode);
    if (ZqFailed(r)) return r;
    const ZqIoConfigItem item{m_portIndex + 1, group, value, subValue, extra0, extra1};
    const bool wasAsi = m_stdItem.m_Value == ZQIO_ASI;
    // True only when the change crosses between the two sides: ASI to an SDI standard or back.
    // From one SDI standard to another both tests are false, and the implementation stays.
    if (group == ZQIO_IOSTD && (value == ZQIO_ASI) != wasAsi) {
        // Between ASI and SDI: the receive side of the new standard replaces the old one, with
        // its own default receive mode. A failed attach leaves the channel without one.
        m_impl.reset();
        r = InpChannel::SetIoConfig(&item, 1);
        if (ZqFailed(r)) {
            // Refused: the port keeps its standard, and the channel takes that receive side again
            // as its attach did, in the mode it had.
            m_impl = MakeImpl(m_stdItem.m_Value);
            // The steps depend on each other, so the first failure skips the rest and the channel
            // is left without a receive side.
            if (ZqFailed(m_impl->Attach(m_exclusive)) || ZqFailed(m_impl->ApplyIoConfig(m_stdItem)) ||
                ZqFailed(m_impl->SetRxMode(mode)))
                m_impl.reset();
            return r;
        }
        m_impl = MakeImpl(value);
        r = m_impl->Attach(m_exclusive);
        if (ZqFailed(r)) {
            m_impl.reset();
            return r;
        }
        // This overwrites the mode saved from the old side, so the last call below hands the new
        // side its own default.
        r = m_impl->GetRxMode(mode);
        if (ZqFailed(r)) return r;
        r = m_impl->ApplyIoConfig(item);
        if (ZqFailed(r)) return r;
        // The stored standard changes only after the new side has accepted it, as later calls
        // compare against it.
        m_stdItem = item;
        return m_impl->SetRxMode(mode);
    }
    // The ASI side applies the record itself; the SDI side applies it and binds the port again.
    r = wasAsi ? InpChannel::SetIoConfig(&item, 1) : m_impl->ApplyIoConfig(item);
    if (ZqFailed(r)) return r;
    if (group == ZQIO_IODIR) m_dirItem = item;
    if (group == ZQIO_IOSTD) {
        // The standard is handed to the receive side once more (for the ASI side, the check
        // that it is ASI), as after a switch.
        r = m_impl->ApplyIoConfig(item);
        if (ZqFailed(r)) return r;
        m_stdItem = item;
    }
    return m_impl->SetRxMode(mode);
}

// Forwards to the implementation, or answers ZQAPI_E_NOT_ATTACHED when there is none.
#define ZQ_BB2_FORWARD(call) return m_impl ? m_impl->call : ZQAPI_E_NOT_ATTACHED

ZQAPI_RESULT AsiSdiInpChannel_Bb2::DetectIoStd(std::int32_t& value, std::int32_t& subValue)
{
    ZQ_BB2_FORWARD(DetectIoStd(value, subValue));
}
ZQAPI_RESULT AsiSdiInpChannel_Bb2::GetAsiRxValue(std::int32_t& value) { ZQ_BB2_FORWARD(GetAsiRxValue(value)); }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::RefreshConfig() { ZQ_BB2_FORWARD(RefreshConfig()); }
// Switching loop-back off succeeds because it is never on; this needs no attachment.
ZQAPI_RESULT AsiSdiInpChannel_Bb2::SetLoopBackMode(std::int32_t on) { return on != 0 ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_OK; }
// The tests run in a fixed order, so a bad count is reported ahead of a null buffer.
ZQAPI_RESULT AsiSdiInpChannel_Bb2::CheckReadArgs(const std::uint8_t* buffer, std::int32_t count)
{
    if (!m_impl) return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = CheckWordReadArgs(buffer, count);
    if (ZqFailed(r)) return r;
    return buffer == nullptr ? ZQAPI_E_INVALID_BUF : ZQAPI_OK;
}
ZQAPI_RESULT AsiSdiInpChannel_Bb2::ClearFlags(std::int32_t flags) { ZQ_BB2_FORWARD(ClearFlags(flags)); }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::GetFifoLoad(std::int32_t& bytes) { ZQ_BB2_FORWARD(GetFifoLoad(bytes)); }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    ZQ_BB2_FORWARD(GetFlags(status, latched));
}
ZQAPI_RESULT AsiSdiInpChannel_Bb2::GetMaxFifoSize(std::int32_t& bytes) { ZQ_BB2_FORWARD(GetMaxFifoSize(bytes)); }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::GetRxControl(std::int32_t& value) { ZQ_BB2_FORWARD(GetRxControl(value)); }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::GetRxMode(std::int32_t& mode) { ZQ_BB2_FORWARD(GetRxMode(mode)); }
// The arguments go by position: on the ASI side, lock receives the clock value, bit0 the lock,
// bit1 the rate check and bit2 the inversion, while second is -1.
ZQAPI_RESULT AsiSdiInpChannel_Bb2::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                             std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    ZQ_BB2_FORWARD(GetStatus(packetSize, second, lock, bit0, bit1, bit2));
}
ZQAPI_RESULT AsiSdiInpChannel_Bb2::GetTsRateBps(std::int32_t& rate) { ZQ_BB2_FORWARD(GetTsRateBps(rate)); }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::LedControl(std::int32_t) { return ZQAPI_E_NOT_IMPLEMENTED; }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::PolarityControl(std::int32_t value) { ZQ_BB2_FORWARD(PolarityControl(value)); }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::SetEqualiser(std::int32_t on) { ZQ_BB2_FORWARD(SetEqualiser(on)); }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::Read(std::uint8_t* buffer, std::int32_t count) { ZQ_BB2_FORWARD(Read(buffer, count)); }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::Reset(std::int32_t mode) { ZQ_BB2_FORWARD(Reset(mode)); }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::SetRxControl(std::int32_t value) { ZQ_BB2_FORWARD(SetRxControl(value)); }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::SetRxMode(std::int32_t mode) { ZQ_BB2_FORWARD(SetRxMode(mode)); }
ZQAPI_RESULT AsiSdiInpChannel_Bb2::CheckSdiFrame(std::uint32_t* buffer, const std::uint32_t* dataStart,
                                                 std::int32_t& count, bool& complete)
{
    ZQ_BB2_FORWARD(CheckSdiFrame(buffer, dataStart, count, complete));
}
ZQAPI_RESULT AsiSdiInpChannel_Bb2::GetSdiFrameSize(std::uint32_t* buffer, std::int32_t& count, bool& complete)
{
    ZQ_BB2_FORWARD(GetSdiFrameSize(buffer, count, complete));
}
ZQAPI_RESULT AsiSdiInpChannel_Bb2::GetSdiFrameFormat(bool& valid, std::int32_t& code)
{
    ZQ_BB2_FORWARD(GetSdiFrameFormat(valid, code));
}
ZQAPI_RESULT AsiSdiInpChannel_Bb2::GetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    ZQ_BB2_FORWARD(GetStatistics(count, statistics));
}

#undef ZQ_BB2_FORWARD

}  // namespace Zqapi
