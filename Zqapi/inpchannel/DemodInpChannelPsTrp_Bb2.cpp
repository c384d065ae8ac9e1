// The packet-stream and transparent variants of the demodulator channel: the DMA ring, the worker
// and the receive FIFO they share, then each one's functions, blocks and pump.

#include "Zqapi/inpchannel/DemodInpChannel_Bb2.h"

#include "Zqapi/os/Xp.h"
#include "Zqapi/os/services/DemodSvcClient.h"
#include "Zqapi/hal/ZqBlockCommands.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <new>
#include <system_error>

#include <pthread.h>

namespace Zqapi {

// ---- What both variants share ---------------------------------------------------------------------

std::int64_t DemodDmaChannel_Bb2::NowNs() const
{
    // The card stamps its data with the time of day; the rate meters are asked at the same clock.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Splits the nanosecond count: 1,500,000,000 becomes 1 second and 500,000,000 nanoseconds.
ZqTimeOfDay DemodDmaChannel_Bb2::NowTod() const
{
    const std::int64_t now = NowNs();
    return ZqTimeOfDay{static_cast<std::uint32_t>(now / 1000000000), static_cast<std::uint32_t>(now % 1000000000)};
}

// Converter() may give null, as before an exclusive attach; then there is nothing to clear. The L3
// variant keeps its flags itself and overrides this.
void DemodDmaChannel_Bb2::ClearConverterFlags(std::int32_t flags)
{
    if (IRxFmtConverter* c = Converter()) c->ClearFlags(flags);
}

void DemodDmaChannel_Bb2::ConverterSetRxMode(std::int32_t mode)
{
    if (IRxFmtConverter* c = Converter()) c->SetRxMode(static_cast<std::uint32_t>(mode));
}

// The converter's flags are cleared even when the burst FIFO reports a failure, and that failure
// is still returned. StartDmaLocked() and StopDmaLocked() call this with m_dataLock held, which
// works because the mutex is recursive.
ZQAPI_RESULT DemodDmaChannel_Bb2::DoClearFlags(std::int32_t flags)
{
    if (m_burst == nullptr) return ZQAPI_E_EXCL_ACCESS_REQD;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    const ZQAPI_RESULT r = m_burst->ClearFlags(flags);
    ClearConverterFlags(flags);
    return ZqFailed(r) ? r : ZQAPI_OK;
}

// Pumps first so that bytes waiting in the ring can still raise their flags, then joins the burst
// FIFO's flags with the converter's. Without a converter s and l stay zero and the block's flags
// stand alone.
ZQAPI_RESULT DemodDmaChannel_Bb2::DoGetFlags(std::int32_t& status, std::int32_t& latched)
{
    if (m_burst == nullptr) return ZQAPI_E_EXCL_ACCESS_REQD;
    ZQAPI_RESULT r = Pump();
    if (ZqFailed(r)) return r;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    r = m_burst->GetFlags(status, latched);
    if (ZqFailed(r)) return r;
    int s = 0, l = 0;
    if (const IRxFmtConverter* c = Converter()) c->GetFlags(s, l);
    status |= s;
    latched |= l;
    return ZQAPI_OK;
}

// Without a converter the rate is 0 and the call still succeeds.
ZQAPI_RESULT DemodDmaChannel_Bb2::DoGetTsRateBps(std::int32_t& rate)
{
    const ZqTimeOfDay now = NowTod();
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    int value = 0;
    if (const IRxFmtConverter* c = Converter()) c->GetTsRate(now, value);
    rate = value;
    return ZQAPI_OK;
}

// Creates the function, initialises it for this port and takes exclusive access. The slot is
// entered in m_functions only when all of that worked, so ReleaseFunctions() does not give up
// access that was not obtained. The list holds the address of the caller's unique_ptr: that member
// must stay in place until the release.
ZQAPI_RESULT DemodDmaChannel_Bb2::ClaimFunction(std::unique_ptr<ZqAf>& function, std::int32_t afType)
{
    function.reset(new (std::nothrow) ZqAf());
    if (!function) return ZQAPI_E_OUT_OF_MEM;
    ZQAPI_RESULT r = function->InitNamed(afType, std::string(), m_core.get(), m_portIndex);
    if (ZqSuccess(r)) r = function->ExclusiveAccess(1);
    if (ZqFailed(r)) {
        function.reset();
        return r;
    }
    m_functions.push_back(&function);
    return ZQAPI_OK;
}

// Expects the worker joined and the DMA stopped, since neither can go on without m_dma and
// m_burst. A slot listed twice does no harm: the first pass empties it and the second skips it.
void DemodDmaChannel_Bb2::ReleaseFunctions()
{
    // The PALs belong to the functions' collections: forgotten before the functions go.
    m_dma = nullptr;
    m_burst = nullptr;
    for (auto* f : m_functions)
        if (*f) {
            (*f)->ExclusiveAccess(2);
            f->reset();
        }
    m_functions.clear();
}

// An earlier StopWorker() must have joined the old thread, because assigning to a std::thread that
// is still joinable ends the process.
ZQAPI_RESULT DemodDmaChannel_Bb2::StartWorker()
{
    {
        std::lock_guard<std::mutex> stop(m_stopMutex);
        // Left over from an earlier stop, the flag would make the new thread leave at once.
        m_stopRequested = false;
    }
    try {
        m_worker = std::thread([this] { WorkerMain(); });
    } catch (const std::system_error&) {
        // The thread constructor reports failure by throwing; callers here expect a result code.
        return ZQAPI_E_OUT_OF_RESOURCES;
    }
    return ZQAPI_OK;
}

// Must be called without m_dataLock: the worker may be waiting for it in Pump(), and the join
// would then wait for the worker in turn. A worker that was not started, or was joined before, is
// passed over.
void DemodDmaChannel_Bb2::StopWorker()
{
    {
        std::lock_guard<std::mutex> stop(m_stopMutex);
        // Set under the mutex, so the worker cannot miss it between testing the flag and going to
        // sleep.
        m_stopRequested = true;
    }
    m_stopCv.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

// Pumps about every 10 ms, so the ring is emptied even when nobody asks for flags or load. An
// early wake-up only means an earlier pump.
void DemodDmaChannel_Bb2::WorkerMain()
{
    // As high as the system lets this process go; an unprivileged process keeps its priority.
    pthread_t self = pthread_self();
    XpSetThreadPriority(&self, 4);
    std::unique_lock<std::mutex> wait(m_stopMutex);
    while (!m_stopRequested) {
        m_stopCv.wait_for(wait, std::chrono::milliseconds(10));
        // The wait ends by timeout or by notification; this tells the two apart and avoids one
        // more pump while stopping.
        if (m_stopRequested) break;
        // m_stopMutex is free during the pump, so StopWorker() can set its flag without waiting
        // for the data work.
        wait.unlock();
        Pump();
        wait.lock();
    }
}

// The caller holds m_dataLock and has checked its blocks. The receiving side is made ready from
// the FIFO outwards and the source is switched on last, so no data arrives before there is a place
// for it.
ZQAPI_RESULT DemodDmaChannel_Bb2::StartDmaLocked()
{
    m_fifo.Clear();
    ZQAPI_RESULT r = DoClearFlags(ZQAPI_RX_FLAG_OVERFLOW);
    // Nothing has been started yet, so there is nothing to stop.
    if (ZqFailed(r)) return r;
    ConverterSetRxMode(m_rxMode);
    r = m_dma->SetRxState(1);
    // The steps go on only after exactly ZQAPI_OK: another success code ends the start as well and
    // comes back as ZQAPI_E_INTERNAL.
    if (r == ZQAPI_OK) r = m_dma->ResetChannel();
    if (r == ZQAPI_OK) r = m_burst->SetOperationalMode(2);
    if (r == ZQAPI_OK) r = m_burst->Configure(1, 1);
    if (r == ZQAPI_OK) r = SourceMode(true);
    if (r == ZQAPI_OK) {
        // From here on Pump() handles data; it returns at once while this is not 1.
        m_rxControl = 1;
        return ZQAPI_OK;
    }
    // Takes back the steps already done. Its own result is dropped so that the caller sees why the
    // start failed.
    StopDmaLocked();
    return ZqFailed(r) ? r : ZQAPI_E_INTERNAL;
}

// The caller holds m_dataLock, and the source's block must still be there for SourceMode().
ZQAPI_RESULT DemodDmaChannel_Bb2::StopDmaLocked()
{
    // Every step runs; the first failure is the result.
    ZQAPI_RESULT first = SourceMode(false);
    // The list's calls all run, left to right, before the loop looks at the first result. If
    // SetRxState() fails, ClearFifo() has still been called and the error of SetRxState() is
    // returned.
    for (ZQAPI_RESULT r : {m_burst->SetOperationalMode(0), m_dma->SetRxState(0), m_dma->ClearFifo()})
        if (ZqSuccess(first)) first = r;
    m_fifo.Clear();
    const ZQAPI_RESULT cleared = DoClearFlags(ZQAPI_RX_FLAG_OVERFLOW);
    if (ZqSuccess(first)) first = cleared;
    // Idle even after a failed step, so a mode can be set or a new start tried.
    m_rxControl = 0;
    return first;
}

// Pumps first, so bytes that were still in the ring are counted too. A channel without a FIFO
// reports 0.
ZQAPI_RESULT DemodDmaChannel_Bb2::DoGetFifoLoad(std::int32_t& bytes)
{
    const ZQAPI_RESULT r = Pump();
    if (ZqFailed(r)) return r;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    bytes = m_fifo.IsAllocated() ? m_fifo.GetLoad() : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodDmaChannel_Bb2::DoGetMaxFifoSize(std::int32_t& bytes)
{
    bytes = kFifoBytes;
    return ZQAPI_OK;
}

// Takes from the FIFO without pumping: data still in the ring gets there through the worker,
// DoGetFlags() or DoGetFifoLoad().
ZQAPI_RESULT DemodDmaChannel_Bb2::DoRead(std::uint8_t* buffer, std::int32_t count)
{
    m_fifo.Read(buffer, count);
    return ZQAPI_OK;
}

// Modes 0 and 1 do the same here. Reception is stopped first, otherwise the worker could refill
// the FIFO behind the clearing.
ZQAPI_RESULT DemodDmaChannel_Bb2::DoReset(std::int32_t mode)
{
    if (mode > 1) return ZQAPI_E_INVALID_MODE;
    const ZQAPI_RESULT r = SetRxControl(0);
    if (ZqFailed(r)) return r;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    m_fifo.Clear();
    // -1 has every bit set, so all flags are named.
    return DoClearFlags(-1);
}

// ---- Packet stream -------------------------------------------------------------------------------

DemodInpChannelPs_Bb2::~DemodInpChannelPs_Bb2() { ReleaseVariant(); }

// StopDmaLocked() reaches the demodulator through m_itf in SourceMode(), so the pointer is dropped
// only afterwards. The lock is taken after the worker is joined, not before.
void DemodInpChannelPs_Bb2::ReleaseVariant()
{
    StopWorker();
    {
        std::lock_guard<std::recursive_mutex> lock(m_dataLock);
        if (m_rxControl == 1 && m_itf != nullptr) StopDmaLocked();
        if (m_ringAllocated && m_dma != nullptr) m_dma->FreeDmaBuffer();
        m_ringAllocated = false;
        // The converter holds a plain pointer to the sink and therefore goes first.
        m_converter.reset();
        m_gseSink.reset();
        m_itf = nullptr;
    }
    ReleaseFunctions();
}

// Claims two functions, the demodulator channel for m_itf and the DMA for ring and burst FIFO.
// When a step fails, the rest is skipped and what was obtained stays until ReleaseVariant().
// Without exclusive access m_itf stays null, which the setters check.
ZQAPI_RESULT DemodInpChannelPs_Bb2::DoAttach(Device*, bool exclusive)
{
    if (!exclusive) return ZQAPI_OK;
    ZQAPI_RESULT r = ClaimFunction(m_demodFunction, ZQ_AF_DEMODCHANNEL);
    if (ZqSuccess(r)) r = ClaimFunction(m_dmaFunction, ZQ_AF_DMA);
    // The blocks.
    if (ZqSuccess(r)) r = m_demodFunction->GetPalTransparentSi2166Itf(&m_itf, std::string());
    if (ZqSuccess(r)) r = m_dmaFunction->GetPalCdmacRx(&m_dma, std::string());
    if (ZqSuccess(r)) r = m_dmaFunction->GetPalBurstFifoRx(&m_burst, std::string());
    if (ZqFailed(r)) return r;
    // The start.
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    r = PrepareDma(m_dma, m_burst, kDmaRingBytes);
    m_ringAllocated = ZqSuccess(r);
    if (ZqSuccess(r)) r = m_itf->Command(BlkCmd::kSi2166OpMode, {0});
    // The same pair OutputConfig() sends for the transport formats.
    if (ZqSuccess(r)) r = m_itf->Command(BlkCmd::kSi2166Output, {0, 2});
    if (ZqFailed(r)) return r;
    m_converter = std::make_unique<PsFmtConverter>(this);
    if (m_gseFactory != nullptr) {
        // Converter and sink refer to each other: the sink is built on the existing converter,
        // which then gets the pointer back.
        m_gseSink = m_gseFactory(*m_converter);
        m_converter->SetGseSink(m_gseSink.get());
    }
    // Holds the span that Pump() copies together when it wraps around the ring's end.
    m_scratch.reset(new (std::nothrow) std::uint8_t[kScratchBytes]);
    if (!m_scratch || !m_fifo.Allocate(kFifoBytes)) return ZQAPI_E_OUT_OF_MEM;
    m_converter->SetRxMode(static_cast<std::uint32_t>(m_rxMode));
    m_converter->ClearFlags(ZQAPI_RX_FLAG_OVERFLOW);
    return StartWorker();
}

// With advanced delivery the data bypasses the FIFO, so its fill level sets no limit.
int DemodInpChannelPs_Bb2::GetFreeSpace()
{
    if (Advanced()) return INT_MAX;
    return m_fifo.IsAllocated() ? m_fifo.GetFreeSpace() : 0;
}

// The converter's output ends here, during Pump() and thus under m_dataLock. A missing time is
// delivered as zero; the plain FIFO path drops time and tag.
void DemodInpChannelPs_Bb2::Write(const ZqTimeOfDay* time, std::uint32_t tag, const std::uint8_t* data, int length)
{
    if (Advanced()) {
        DeliverStreamData(time != nullptr ? *time : ZqTimeOfDay{}, static_cast<std::int32_t>(tag), data, length);
        return;
    }
    if (m_fifo.IsAllocated()) m_fifo.Write(data, length);
}

ZQAPI_RESULT DemodInpChannelPs_Bb2::SourceMode(bool run) { return m_itf->Command(BlkCmd::kSi2166OpMode, {run ? 2 : 0}); }

// Sorts the formats into two output settings by the low five bits, so a stamp does not change the
// choice: 25 with ZQAPI_RXMODE_TIMESTAMP32 still gives {0, 2}, while 27 gives {1, 3}.
ZQAPI_RESULT DemodInpChannelPs_Bb2::OutputConfig(std::int32_t mode)
{
    const std::int32_t format = mode & 0x1F;
    const bool transport = format == 17 || format == 18 || format == 19 || format == 20 || format == 25;
    return m_itf->Command(BlkCmd::kSi2166Output, {transport ? 0 : 1, transport ? 2 : 3});
}

ZQAPI_RESULT DemodInpChannelPs_Bb2::DoSetRxMode(std::int32_t mode)
{
    if (m_itf == nullptr) return ZQAPI_E_EXCL_ACCESS_REQD;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    if (m_rxControl != 0) return ZQAPI_E_NOT_IDLE;
    // Format 27 is accepted only bare; with a timestamp or another option bit it is refused before
    // the hardware is touched.
    if ((mode & 0x1F) == 27 && (static_cast<std::uint32_t>(mode) & ~0x1Fu) != 0) return ZQAPI_E_NOT_SUPPORTED;
    // The demodulator is put in mode 0 before its output changes. If a command fails, the FIFO and
    // the converter's mode stay as they were.
    ZQAPI_RESULT r = m_itf->Command(BlkCmd::kSi2166OpMode, {0});
    if (ZqSuccess(r)) r = OutputConfig(mode);
    if (ZqFailed(r)) return r;
    m_fifo.Clear();
    m_converter->SetRxMode(static_cast<std::uint32_t>(mode));
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannelPs_Bb2::DoSetRxControl(std::int32_t state)
{
    if (m_itf == nullptr) return ZQAPI_E_EXCL_ACCESS_REQD;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    // Any state other than 1 stops.
    return state == 1 ? StartDmaLocked() : StopDmaLocked();
}

// Feeds the converter straight from the ring and advances by what it consumed; the rest stays for
// the next round. Runs from the worker and from the flag and load queries, and returns ZQAPI_OK
// without work while reception is off.
ZQAPI_RESULT DemodInpChannelPs_Bb2::Pump()
{
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    if (m_rxControl != 1 || m_dma == nullptr || !m_converter) return ZQAPI_OK;
    std::int32_t waiting = 0, contiguous = 0;
    ZQAPI_RESULT r = ZQAPI_OK;
    const std::uint8_t* p = m_dma->GetReadPointer(waiting, contiguous, &r);
    if (ZqFailed(r)) return r;
    // The converter looks at nothing below 268 bytes and needs 281 to check a candidate while it
    // searches: the span it gets is never shorter, also where it wraps around the ring's end.
    auto threshold = [this] { return m_converter->IsSearching() ? kMinSpan : 3 * PsFmtConverter::kUnit; };
    int t = threshold();
    while (waiting >= t) {
        int consumed = 0;
        if (contiguous >= t) {
            consumed = m_converter->Process(p, contiguous);
        } else {
            // The span wraps around the ring's end. With a threshold of 300 and 120 bytes before
            // the end, 300 are copied together; if the converter then takes 200, the ring advances
            // by 200 and the next read begins past the wrap.
            m_dma->Peek(m_scratch.get(), t);
            consumed = m_converter->Process(m_scratch.get(), t);
        }
        // No progress on this span: trying again with the same bytes would loop for ever.
        if (consumed <= 0) break;
        r = m_dma->AdvanceReadPointer(consumed);
        if (ZqFailed(r)) return r;
        waiting -= consumed;
        // Process() may have found or lost the sync, which changes the span needed next.
        t = threshold();
        if (waiting < t) break;
        // Reads the load anew, so bytes that arrived meanwhile are handled in the same pump.
        p = m_dma->GetReadPointer(waiting, contiguous, &r);
        if (ZqFailed(r)) return r;
    }
    return m_burst->UpdateFlags();
}

// The selection is kept by the demodulator service, not in this channel, so a client is needed
// besides the attachment.
ZQAPI_RESULT DemodInpChannelPs_Bb2::GetIsiSelection(std::int32_t& isi)
{
    if (!IsAttached() || !m_client) return ZQAPI_E_NOT_INITIALIZED;
    return m_client->GetS2Selection(isi);
}

ZQAPI_RESULT DemodInpChannelPs_Bb2::SetIsiSelection(std::int32_t isi)
{
    if (!IsAttached() || !m_client) return ZQAPI_E_NOT_INITIALIZED;
    // 256 is refused here; 255 and negative values such as -1 and -2 are passed on to the service.
    if (isi != -2 && isi > 255) return ZQAPI_E_PLP_ID;
    return m_client->SetS2Selection(isi);
}

// ---- Transparent packets -------------------------------------------------------------------------

DemodInpChannelTrp_Bb2::DemodInpChannelTrp_Bb2(std::int32_t portIndex) : DemodDmaChannel_Bb2(portIndex) {}

DemodInpChannelTrp_Bb2::~DemodInpChannelTrp_Bb2() { ReleaseVariant(); }

// m_fmt has to outlast StopDmaLocked(), whose SourceMode() sends a command through it.
void DemodInpChannelTrp_Bb2::ReleaseVariant()
{
    StopWorker();
    {
        std::lock_guard<std::recursive_mutex> lock(m_dataLock);
        if (m_rxControl == 1 && m_fmt != nullptr) StopDmaLocked();
        if (m_ringAllocated && m_dma != nullptr) m_dma->FreeDmaBuffer();
        m_ringAllocated = false;
        m_converter.reset();
        m_fmt = nullptr;
    }
    ReleaseFunctions();
}

// One function supplies the DMA, the burst FIFO and the formatter. A null device is refused even
// without exclusive access.
ZQAPI_RESULT DemodInpChannelTrp_Bb2::DoAttach(Device* device, bool exclusive)
{
    if (device == nullptr) return ZQAPI_E_INVALID_ARG;
    if (!exclusive) return ZQAPI_OK;
    ZQAPI_RESULT r = ClaimFunction(m_function, ZQ_AF_TSTRPRX);
    if (ZqSuccess(r)) r = m_function->GetPalCdmacRx(&m_dma, std::string());
    if (ZqSuccess(r)) r = m_function->GetPalBurstFifoRx(&m_burst, std::string());
    if (ZqSuccess(r)) r = m_function->GetPalTransparentTsRxFmt(&m_fmt, std::string());
    if (ZqFailed(r)) return r;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    r = PrepareDma(m_dma, m_burst, kDmaRingBytes);
    m_ringAllocated = ZqSuccess(r);
    // The settings are made in operational mode 0, then the formatter goes to 1, the state
    // SourceMode(false) returns to.
    if (ZqSuccess(r)) r = m_fmt->Command(BlkCmd::kTsRxFmtOpMode, {0});
    if (ZqSuccess(r)) r = m_fmt->Command(BlkCmd::kTsRxFmtMode2, {0});
    if (ZqSuccess(r)) r = m_fmt->Command(BlkCmd::kTsRxFmtRaw, {0});
    if (ZqSuccess(r)) r = m_fmt->Command(BlkCmd::kTsRxFmtOpMode, {1});
    if (ZqFailed(r)) return r;
    m_converter = std::make_unique<TrpFmtConverter>(&m_trpHandler);
    if (!m_fifo.Allocate(kFifoBytes)) return ZQAPI_E_OUT_OF_MEM;
    m_converter->SetRxMode(static_cast<std::uint32_t>(m_rxMode));
    m_converter->ClearFlags(255);
    return StartWorker();
}

// With ATSC 3.0 the data passes through m_alp first, so what it has already collected is taken off
// the room behind it: 1000 free and 300 collected leave 700, while 1200 collected give 0 and not a
// negative size.
int DemodInpChannelTrp_Bb2::TrpHandler::GetFreeSpace()
{
    DemodInpChannelTrp_Bb2& c = m_channel;
    if (c.m_atsc3) return std::max(0, c.m_alpHandler.GetFreeSpace() - c.m_alp.Collected());
    if (c.Advanced()) return INT_MAX;
    return c.m_fifo.IsAllocated() ? c.m_fifo.GetFreeSpace() : 0;
}

// Receives the converter's output under the lock Pump() holds and sends it one of three ways: into
// m_alp, to advanced delivery or into the FIFO.
void DemodInpChannelTrp_Bb2::TrpHandler::Write(const ZqTimeOfDay* time, std::uint32_t tag, const std::uint8_t* data,
                                               int length)
{
    DemodInpChannelTrp_Bb2& c = m_channel;
    const ZqTimeOfDay t = time != nullptr ? *time : ZqTimeOfDay{};
    if (c.m_atsc3) {
        // The carrier packet follows the time prefix the receive mode puts before it.
        const auto mode = static_cast<std::uint32_t>(c.m_rxMode);
        const int prefix = (mode & ZQAPI_RXMODE_TIMESTAMP32) != 0 ? 4 : (mode & ZQAPI_RXMODE_TIMESTAMP64) != 0 ? 8 : 0;
        // With a 4-byte stamp a 192-byte block leaves 188 and is passed on; a shorter one holds no
        // whole packet and is dropped.
        if (length - prefix >= 188) c.m_alp.OnTsPacket(data + prefix, t, c.m_ainca);
        return;
    }
    if (c.Advanced()) {
        c.DeliverStreamData(t, static_cast<std::int32_t>(tag), data, length);
        return;
    }
    if (c.m_fifo.IsAllocated()) c.m_fifo.Write(data, length);
}

int DemodInpChannelTrp_Bb2::AlpHandler::GetFreeSpace()
{
    DemodInpChannelTrp_Bb2& c = m_channel;
    if (c.Advanced()) return INT_MAX;
    return c.m_fifo.IsAllocated() ? c.m_fifo.GetFreeSpace() : 0;
}

// Takes data with ATSC 3.0 reception, behind m_alp; the FIFO or advanced delivery is chosen as for
// plain packets.
void DemodInpChannelTrp_Bb2::AlpHandler::Write(const ZqTimeOfDay* time, std::uint32_t tag, const std::uint8_t* data,
                                               int length)
{
    DemodInpChannelTrp_Bb2& c = m_channel;
    if (c.Advanced()) {
        c.DeliverStreamData(time != nullptr ? *time : ZqTimeOfDay{}, static_cast<std::int32_t>(tag), data, length);
        return;
    }
    // A packet that does not fit is not cut: it is left out whole.
    if (c.m_fifo.IsAllocated() && c.m_fifo.GetFreeSpace() >= length) c.m_fifo.Write(data, length);
}

// Stopping goes back to 1 and not to 0, which is used here while settings change.
ZQAPI_RESULT DemodInpChannelTrp_Bb2::SourceMode(bool run) { return m_fmt->Command(BlkCmd::kTsRxFmtOpMode, {run ? 2 : 1}); }

ZQAPI_RESULT DemodInpChannelTrp_Bb2::DoSetRxMode(std::int32_t mode)
{
    if (m_fmt == nullptr) return ZQAPI_E_EXCL_ACCESS_REQD;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    if (m_rxControl != 0) return ZQAPI_E_NOT_IDLE;
    ZQAPI_RESULT r = m_fmt->Command(BlkCmd::kTsRxFmtOpMode, {0});
    // Compares the whole mode: raw is switched on for 20 without option bits.
    if (ZqSuccess(r)) r = m_fmt->Command(BlkCmd::kTsRxFmtRaw, {mode == 20 ? 1 : 0});
    if (ZqSuccess(r)) r = m_fmt->Command(BlkCmd::kTsRxFmtOpMode, {1});
    if (ZqFailed(r)) return r;
    m_fifo.Clear();
    m_converter->SetRxMode(static_cast<std::uint32_t>(mode));
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannelTrp_Bb2::DoSetRxControl(std::int32_t state)
{
    if (m_fmt == nullptr) return ZQAPI_E_EXCL_ACCESS_REQD;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    if (state == 1) {
        // The handlers read the parameters as they were when reception started.
        const ZqDemodParsAtsc3* atsc3 = m_pars.GetAtsc3Pars();
        // Set before the DMA starts, so the first packets already take the right path; without
        // ATSC 3.0 parameters both flags are false.
        m_atsc3 = atsc3 != nullptr;
        m_ainca = atsc3 != nullptr && atsc3->m_Ainca;
        return StartDmaLocked();
    }
    return StopDmaLocked();
}

// Works like the packet-stream pump but in units of TRP_UNIT_SIZE: four must be waiting while the
// converter searches, one once it is in step.
ZQAPI_RESULT DemodInpChannelTrp_Bb2::Pump()
{
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    if (m_rxControl != 1 || m_dma == nullptr || !m_converter) return ZQAPI_OK;
    std::int32_t waiting = 0, contiguous = 0;
    ZQAPI_RESULT r = ZQAPI_OK;
    const std::uint8_t* p = m_dma->GetReadPointer(waiting, contiguous, &r);
    if (ZqFailed(r)) return r;
    int unit = m_converter->IsSearching() ? 4 * TRP_UNIT_SIZE : TRP_UNIT_SIZE;
    while (waiting >= unit) {
        int consumed = 0;
        if (contiguous >= unit) {
            m_converter->Convert(p, contiguous, consumed);
        } else {
            // A span that wraps around the ring's end is gathered in the converter's own buffer,
            // which must hold the four units of a search.
            m_dma->Peek(m_converter->BounceBuffer(), unit);
            m_converter->Convert(m_converter->BounceBuffer(), unit, consumed);
        }
        if (consumed <= 0) break;
        r = m_dma->AdvanceReadPointer(consumed);
        if (ZqFailed(r)) return r;
        waiting -= consumed;
        // The conversion can change the search state, so the need is worked out again before the
        // next round.
        unit = m_converter->IsSearching() ? 4 * TRP_UNIT_SIZE : TRP_UNIT_SIZE;
        if (waiting < unit) break;
        p = m_dma->GetReadPointer(waiting, contiguous, &r);
        if (ZqFailed(r)) return r;
    }
    return m_burst->UpdateFlags();
}

}  // namespace Zqapi
