/*
 * Takes transport stream buffers on one input pin, runs them through the demultiplexer core and
 * queues the resulting PES on the output pins mapped to their PID. Receive passes a buffer to
 * ReceiveBuffer, which notes its arrival time and pushes it into the core; the core calls back
 * into OnPcr for clock references and OnPes for packets. OnPcr keeps the offsets between stream,
 * steady and PCR time, and OnPes turns PTS and DTS into sample times and delivery deadlines with
 * them. The receive lock guards the PID map and the timing state. Code that needs both locks takes
 * the filter lock first, then the receive lock; the reverse order could deadlock.
 */
#include "filters/ZqDsDemux/Source/ZqDsDemux.h"

#include "filters/ZqDsDemux/Source/DemuxLogger.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

// ---- TsPin ---------------------------------------------------------------------------------------

TsPin::TsPin(ZqDsDemux* filter, CCritSec* lock, CCritSec* receiveLock, HRESULT* result)
    : CBaseInputPin("TsPin", filter, lock, result, u"Ts"), m_demux(filter), m_receiveLock(receiveLock)
{
}

HRESULT TsPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers a single type, at position 0. Position 1 gives VFW_S_NO_MORE_ITEMS, which is a success
// code, so a caller has to compare the value instead of testing for failure.
HRESULT TsPin::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    return S_OK;
}

HRESULT TsPin::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    // Held for the whole push, so mapping, unmapping, Stop and Run cannot change the PID map or
    // the clock offsets halfway through a buffer.
    CAutoLock lock(*m_receiveLock);
    const long length = sample->GetActualDataLength();
    if (length <= 0)
        return S_OK;
    BYTE* data = nullptr;
    const HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr) || !data) {
        DEMUX_LOG(1, "Failed to get input data pointer (hr=0x%08X)", unsigned(hr));
        // The sample is dropped but success is reported, because upstream filters commonly stop
        // streaming when Receive returns a failure.
        return S_OK;
    }
    return m_demux->ReceiveBuffer(data, std::int32_t(length));
}

HRESULT TsPin::BeginFlush()
{
    {
        CAutoLock pinLock(*m_pLock);
        CAutoLock receiveLock(*m_receiveLock);
        // This is the critical section already held as pinLock; it is recursive, so entering it
        // again on the same thread does not block.
        CAutoLock filterLock(*m_pLock);
        HRESULT hr = S_OK;
        for (EsPin* pin : m_demux->OutputPins()) {
            hr = pin->DeliverBeginFlush();
            if (FAILED(hr))
                DEMUX_LOG(1, "DeliverBeginFlush failed (hr0x%08X)", unsigned(hr));
        }
        if (FAILED(hr))
            DEMUX_LOG(1, "Deliver begin flush to downstream pins failed (hr=0x%08X)", unsigned(hr));
    }
    CAutoLock pinLock(*m_pLock);
    m_bFlushing = true;
    return S_OK;
}

HRESULT TsPin::EndFlush()
{
    CAutoLock pinLock(*m_pLock);
    m_bFlushing = false;
    m_bRunTimeError = false;
    CAutoLock receiveLock(*m_receiveLock);
    CAutoLock filterLock(*m_pLock);
    // Downstream pins leave the flush while the receive lock is held, so no new buffer is
    // demultiplexed until every output pin has been told.
    for (EsPin* pin : m_demux->OutputPins()) {
        const HRESULT hr = pin->DeliverEndFlush();
        if (FAILED(hr))
            DEMUX_LOG(1, "DeliverEndFlush failed (hr0x%08X)", unsigned(hr));
    }
    return S_OK;
}

// ---- ZqDsDemux -----------------------------------------------------------------------------------

CUnknown* ZqDsDemux::CreateInstance(IUnknown* outer, HRESULT* result)
{
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) ZqDsDemux(outer, &hr);
    if (!filter) {
        if (result)
            *result = E_OUTOFMEMORY;
        return nullptr;
    }
    // Init runs only if construction succeeded. When either fails the object is still returned,
    // with the error in result, so the caller must check result and not just the pointer.
    if (SUCCEEDED(hr))
        hr = filter->Init();
    if (result)
        *result = hr;
    return filter;
}

// The pins share the filter's two locks, and the PCR callback captures this, so the filter must
// outlive its demuxer's use of the callback. An empty steady clock in clocks leaves the demuxer's
// own one in place.
ZqDsDemux::ZqDsDemux(IUnknown* outer, HRESULT* result, DemuxClocks clocks)
    : CBaseFilter("ZqDsDemux", outer, &m_filterLock, CLSID_ZqDsDemux, result),
      m_clock(static_cast<IUnknown*>(static_cast<IBaseFilter*>(this)), result, clocks.milliseconds)
{
    if (clocks.steady)
        m_demuxer.m_steadyClock = clocks.steady;
    m_tsPin = std::make_unique<TsPin>(this, &m_filterLock, &m_receiveLock, result);
    m_demuxer.m_onPcr = [this](std::int64_t time, bool& changed) { OnPcr(time, changed); };
}

ZqDsDemux::~ZqDsDemux()
{
    // Pins are deleted here, before the members go, because they hold pointers to this filter and
    // to m_filterLock. Deleting a pin also ends its delivery thread.
    for (EsPin* pin : m_outputPins)
        delete pin;
    m_outputPins.clear();
    m_inputStamps = AvTimeStampChain{};
    m_offsetWindows.clear();
    m_pinMap.clear();
}

HRESULT ZqDsDemux::Init()
{
    return m_demuxer.Init();
}

HRESULT ZqDsDemux::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IMpeg2Demultiplexer::kIid)
        return GetInterface(static_cast<IMpeg2Demultiplexer*>(this), object);
    // The clock is a member object built with this filter as its outer unknown, so the query goes
    // to the clock itself and not to the filter's base class.
    if (iid == IReferenceClock::kIid)
        return m_clock.NonDelegatingQueryInterface(iid, object);
    if (iid == IZqDsDemux::kIid)
        return GetInterface(static_cast<IZqDsDemux*>(this), object);
    if (iid == IZqDsAvTimeStamp::kIid)
        return GetInterface(static_cast<IZqDsAvTimeStamp*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

int ZqDsDemux::GetPinCount()
{
    return int(m_outputPins.size()) + 1;
}

// Index 0 is the input pin and 1 to n are the output pins in creation order. With two output pins
// GetPinCount gives 3 and GetPin(2) returns the second one; deleting the first moves it to index
// 1.
CBasePin* ZqDsDemux::GetPin(int n)
{
    if (n == 0)
        return m_tsPin.get();
    if (n >= 1 && n <= int(m_outputPins.size()))
        return m_outputPins[std::size_t(n - 1)];
    return nullptr;
}

HRESULT ZqDsDemux::Stop()
{
    CAutoLock filterLock(m_filterLock);
    CAutoLock receiveLock(m_receiveLock);
    m_demuxer.Reset();
    // Only the validity is cleared: m_pcrOffset and m_pcrOffsetSet survive, so the first PCR after
    // a restart is compared with the old offset.
    m_pcrOffsetValid = false;
    return CBaseFilter::Stop();
}

HRESULT ZqDsDemux::Pause()
{
    CAutoLock filterLock(m_filterLock);
    CAutoLock receiveLock(m_receiveLock);
    m_pcrOffsetValid = false;
    return CBaseFilter::Pause();
}

HRESULT ZqDsDemux::Run(REFERENCE_TIME start)
{
    CAutoLock filterLock(m_filterLock);
    CAutoLock receiveLock(m_receiveLock);
    DEMUX_LOG(2, "Run: Old->New (%lld->%lld => %.1fms)", static_cast<long long>(m_tStart),
             static_cast<long long>(start), double(start - m_tStart) / 10000.0);
    const HRESULT hr = CBaseFilter::Run(start);
    // Has to follow CBaseFilter::Run, since StreamTime is measured against the start time that
    // call sets.
    MeasureRunOffset();
    return hr;
}

// Compares names exactly, including case. The name must not be null, and the caller holds
// m_filterLock so that the list cannot change during the search.
EsPin* ZqDsDemux::FindOutputPin(LPCWSTR name) const
{
    const std::u16string wanted(name);
    for (EsPin* pin : m_outputPins)
        if (pin->Name() == wanted)
            return pin;
    return nullptr;
}

HRESULT ZqDsDemux::CreateOutputPin(const AM_MEDIA_TYPE* type, LPCWSTR name, IPin** pin)
{
    if (!type || !name || !pin)
        return E_INVALIDARG;
    CAutoLock lock(m_filterLock);
    // Names are the key by which pins are found and deleted, so a second pin of the same name is
    // refused.
    if (FindOutputPin(name))
        return VFW_E_DUPLICATE_NAME;
    HRESULT hr = S_OK;
    auto* es = new (std::nothrow) EsPin(this, &m_filterLock, &hr, name, *type);
    if (!es)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete es;
        return hr;
    }
    m_outputPins.push_back(es);
    *pin = es;
    // This reference belongs to the caller, as usual for a COM out parameter. The filter's own
    // list holds a bare pointer and owns the pin through delete.
    es->AddRef();
    return S_OK;
}

HRESULT ZqDsDemux::SetOutputPinMediaType(LPCWSTR name, const AM_MEDIA_TYPE*)
{
    if (!name)
        return E_FAIL;
    CAutoLock lock(m_filterLock);
    // A pin's type is fixed at creation, so an existing pin gives E_NOTIMPL and an unknown name
    // gives E_FAIL.
    return FindOutputPin(name) ? E_NOTIMPL : E_FAIL;
}

HRESULT ZqDsDemux::DeleteOutputPin(LPCWSTR name)
{
    if (!name)
        return E_FAIL;
    CAutoLock lock(m_filterLock);
    EsPin* pin = FindOutputPin(name);
    if (!pin)
        return E_FAIL;
    // PIDs are collected first and unmapped afterwards, because UnmapPid erases entries from
    // m_pinMap and would invalidate the iterator of this loop.
    std::vector<std::uint32_t> pids;
    {
        CAutoLock receiveLock(m_receiveLock);
        for (const auto& [pid, pins] : m_pinMap)
            if (std::find(pins.begin(), pins.end(), pin) != pins.end())
                pids.push_back(std::uint32_t(pid));
    }
    // Must come before the pin is deleted: OnPes follows the pointers in m_pinMap, and after this
    // no packet is routed to the pin.
    if (!pids.empty())
        UnmapPid(pids, pin);
    // The reference CreateOutputPin handed out is the caller's (a pin counts on its filter), so
    // it is not released here: releasing it as well would drop the filter under its last owner.
    // A connected pin is disconnected from its peer first, so the peer keeps no pointer to a
    // deleted pin.
    if (pin->IsConnected()) {
        if (IPin* other = pin->GetConnected())
            other->Disconnect();
        pin->Disconnect();
    }
    m_outputPins.erase(std::find(m_outputPins.begin(), m_outputPins.end(), pin));
    delete pin;
    return S_OK;
}

HRESULT ZqDsDemux::GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision, std::int32_t* build)
{
    if (!major || !minor || !revision || !build)
        return E_POINTER;
    *major = 1;
    *minor = 0;
    *revision = 7;
    *build = 18;
    return S_OK;
}

HRESULT ZqDsDemux::SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks)
{
    m_callbacks = callbacks;
    return S_OK;
}

// Plain function pointer for the demuxer core; context is the filter that MapPid passed to
// InstallPid.
void ZqDsDemux::PesThunk(std::int32_t pid, DsDemux::PesDataPtr& pes, void* context)
{
    static_cast<ZqDsDemux*>(context)->OnPes(pid, pes);
}

HRESULT ZqDsDemux::MapPid(const std::vector<std::int32_t>& pids, MEDIA_SAMPLE_CONTENT content, EsPin* pin)
{
    if (!pin)
        return E_POINTER;
    if (content != MEDIA_ELEMENTARY_STREAM)
        return E_NOTIMPL;
    CAutoLock receiveLock(m_receiveLock);
    for (const std::int32_t pid : pids) {
        // A transport stream PID has 13 bits, so 8191 is the highest. The check is made PID by
        // PID, so those listed before an invalid one stay mapped.
        if (pid < 0 || pid > 8191)
            return E_INVALIDARG;
        std::vector<EsPin*>& list = m_pinMap[pid];
        // The core gets one handler per PID however many pins share it; further pins only join the
        // list, and a pin already listed is not added twice.
        if (list.empty()) {
            m_demuxer.InstallPid(pid, &ZqDsDemux::PesThunk, this);
            list.push_back(pin);
        } else if (std::find(list.begin(), list.end(), pin) == list.end()) {
            list.push_back(pin);
        }
    }
    return S_OK;
}

HRESULT ZqDsDemux::UnmapPid(const std::vector<std::uint32_t>& pids, EsPin* pin)
{
    if (!pin)
        return E_POINTER;
    CAutoLock receiveLock(m_receiveLock);
    for (const std::uint32_t pid : pids) {
        if (pid > 8191)
            return E_INVALIDARG;
        auto it = m_pinMap.find(std::int32_t(pid));
        if (it == m_pinMap.end())
            continue;
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), pin), list.end());
        // The last pin to leave removes the core's handler and the map entry together, so an entry
        // in the map always means an installed handler.
        if (list.empty()) {
            m_demuxer.RemovePid(std::int32_t(pid));
            m_pinMap.erase(it);
        }
    }
    return S_OK;
}

// The enumerator gets its own copy of the PIDs, so later mapping changes do not show in it.
// Returns null when memory runs out.
PidMapEnumerator* ZqDsDemux::PidsOfPin(EsPin* pin)
{
    std::vector<std::int32_t> pids;
    {
        CAutoLock receiveLock(m_receiveLock);
        for (const auto& [pid, pins] : m_pinMap)
            if (std::find(pins.begin(), pins.end(), pin) != pins.end())
                pids.push_back(pid);
    }
    return new (std::nothrow) PidMapEnumerator(std::move(pids));
}

HRESULT ZqDsDemux::ReceiveBuffer(const std::uint8_t* data, std::int32_t length)
{
    AvTimeStampPtr stamp = CreateAvTimeStamp(m_callbacks, AvTimeStamp::MediaNone);
    stamp->reason = AvTimeStamp::Ts;
    // Read once per buffer, so every PCR and PES found in the buffer is measured against the same
    // arrival time.
    m_arrivalSteadyTime = SteadyNow();
    if (m_runOffset != 0) {
        // Steady nanoseconds become 100 ns units, and m_runOffset moves them onto the stream
        // clock. Without a run offset StreamTime is asked instead, and if that fails the previous
        // arrival time stays.
        m_arrivalStreamTime = m_arrivalSteadyTime / 100 + m_runOffset;
    } else {
        REFERENCE_TIME now = 0;
        if (SUCCEEDED(StreamTime(&now)))
            m_arrivalStreamTime = now;
    }
    // Each buffer starts a new chain with its own record as the current one; OnPes draws the
    // records of the packets from it.
    m_inputStamps = AvTimeStampChain{};
    m_inputStamps.subId = stamp->unitLast + 1;
    m_inputStamps.current = std::move(stamp);
    return m_demuxer.PushData(data, length);
}

// ---- PES timing and routing ----------------------------------------------------------------------

void ZqDsDemux::OnPcr(std::int64_t pcrTime, bool& changed)
{
    if (m_State == State_Paused) {
        m_pcrOffsetValid = false;
        return;
    }
    // Stream time minus PCR time, both in 100 ns units: adding it to a PTS or DTS in those units
    // gives a stream time.
    std::int64_t offset = m_arrivalStreamTime - pcrTime;
    m_rawPcrOffset = offset;
    const std::int64_t d = offset - m_pcrOffset;
    // A measurement within 250 ms of the offset in use would keep that offset, even the first
    // one against the initial 0. The first measurement is always taken: before it there is no
    // offset to hold, and the steady-clock relation the deadlines use is not known yet, so
    // keeping 0 would time every PES against a clock relation never measured.
    if (!changed && m_pcrOffsetSet) {
        if (std::llabs(d) <= 2500000) {
            m_pcrOffsetValid = true;
            return;
        }
        // Between 250 and 500 ms the change is damped by 225 ms. With d = 3000000 the offset in
        // use moves by only 750000, or 75 ms. From 500 ms up the new value is taken whole.
        if (std::llabs(d) <= 4999999)
            offset += d > 0 ? -2250000 : 2250000;
    }
    ++m_offsetVersion;
    m_pcrOffset = offset;
    m_pcrOffsetSet = true;
    // Nanoseconds, unlike m_pcrOffset. A PCR of 20000000 (2 s) arriving at steady time 7000000000
    // gives 5000000000, which OnPes adds to a DTS to get a deadline.
    m_steadyMinusPcr = m_arrivalSteadyTime - pcrTime * 100;
    DEMUX_LOG(4, "New PcrOffset: %.1f", double(offset) / 10000000.0);
    changed = true;
    m_newOffsetVideo = true;
    m_newOffsetAudio = true;
    m_pcrOffsetValid = true;
}

// Takes no lock itself: it reads m_pinMap and the offsets relying on the receive lock held by
// Receive. On the delivery path it empties the caller's pointer, since the queues then share the
// packet.
void ZqDsDemux::OnPes(std::int32_t pid, DsDemux::PesDataPtr& pes)
{
    if (!pes) {
        DEMUX_LOG(1, "Failed to deliver PES to pin (hr=0x%08X)", unsigned(E_POINTER));
        return;
    }
    AvTimeStampPtr stamp = m_inputStamps.NextStamp(m_callbacks);
    pes->m_timeStamp = stamp;
    AvTimeStamp& s = *stamp;
    s.reason = AvTimeStamp::PES;
    s.pesTime = SteadyNow();
    s.pesFlag = 1;
    s.dts = pes->m_dts;
    s.pts = pes->m_pts;
    s.pcrTime = pes->m_pcrTime;
    s.rawPcrOffset = m_rawPcrOffset;
    if (!pes->m_pcrLocked)
        s.flags |= AvTimeStamp::NoPcr;
    if (pes->m_bad)
        s.flags |= AvTimeStamp::BadPes;

    // A PES without PTS or DTS has no time: its sample time and deadline stay 0.
    const bool hasPts = pes->m_pts != NoTime;
    const bool hasDts = pes->m_dts != NoTime;
    // 90 kHz ticks divided by 0.009 give 100 ns units: 90000 ticks become 10000000, one second.
    const std::int64_t pts100 = hasPts ? std::int64_t(double(pes->m_pts) / 0.009) : 0;
    const std::int64_t dts100 = hasDts ? std::int64_t(double(pes->m_dts) / 0.009) : 0;

    // Keeps the last five offsets between arrival and DTS for each PID, for use when no PCR offset
    // is valid. Adding the new value and subtracting the one it replaces keeps the sum current.
    // Arrival 30000000, DTS 12000000 and buffer offset 500000 store 18500000.
    if (hasDts) {
        PesOffsetWindow& w = m_offsetWindows[pid];
        const std::int64_t x = m_arrivalStreamTime - (dts100 - pes->m_bufferOffset);
        w.m_sum += x - w.m_values[w.m_pos];
        w.m_values[w.m_pos] = x;
        if (++w.m_pos == 5) {
            w.m_pos = 0;
            w.m_full = true;
        }
        w.m_lastUpdate = m_arrivalStreamTime;
    }

    auto mapped = m_pinMap.find(pid);
    if (mapped == m_pinMap.end() || mapped->second.empty()) {
        s.reason = AvTimeStamp::TransferFault;
        pes->m_timeStamp.reset();
        return;
    }
    const std::vector<EsPin*>& pins = mapped->second;

    // The first pin mapped to the PID decides the media kind for the records of all its pins.
    const GUID& major = pins.front()->PinMediaType().majortype;
    s.mediaType = major == MEDIATYPE_Video ? AvTimeStamp::MediaVideo
                : major == MEDIATYPE_Audio ? AvTimeStamp::MediaAudio
                                           : AvTimeStamp::MediaOther;
    // Each new PCR offset is flagged once on the next video packet and once on the next audio
    // packet, hence two separate switches.
    if (s.mediaType == AvTimeStamp::MediaVideo && m_newOffsetVideo) {
        m_newOffsetVideo = false;
        s.flags |= AvTimeStamp::NewSegmentDeltaTime;
    } else if (s.mediaType == AvTimeStamp::MediaAudio && m_newOffsetAudio) {
        m_newOffsetAudio = false;
        s.flags |= AvTimeStamp::NewSegmentDeltaTime;
    }
    s.runOffset = m_runOffset;

    std::int64_t sampleTime = 0;
    std::int64_t presentTime = 0;
    pes->m_deadline = 0;
    if (m_pcrOffsetValid) {
        // The deadline is the steady time at which the PCR clock reaches the DTS. With
        // m_steadyMinusPcr at 5000000000, a DTS of 25000000 (2.5 s) is due at 7500000000 ns. The
        // presentation delay goes into the PTS times only, not into this deadline.
        if (hasDts)
            pes->m_deadline = dts100 * 100 + m_steadyMinusPcr;
        if (hasPts) {
            sampleTime = m_pcrOffset + pts100 + kPresentationDelay;
            presentTime = (pts100 + kPresentationDelay) * 100 + m_steadyMinusPcr;
        }
    } else if (const std::int64_t t = FallbackOffset(); t != 0) {
        if (hasPts)
            sampleTime = t + pts100 + kPresentationDelay;
        if (m_runOffset != 0) {
            if (hasDts)
                pes->m_deadline = (t + dts100) * 100;
            if (hasPts)
                presentTime = (t + pts100 - m_runOffset + kPresentationDelay) * 100;
        }
    }
    if (m_State == State_Paused) {
        s.flags |= AvTimeStamp::FilterPaused;
        sampleTime = 0;
    } else if (sampleTime != 0) {
        REFERENCE_TIME now = 0;
        // A sample time more than 12.4 s ahead of the stream clock is discarded, leaving 0 for no
        // time. The deadline is kept.
        if (SUCCEEDED(StreamTime(&now)) && sampleTime - now > 124000000) {
            sampleTime = 0;
            presentTime = 0;
        }
    }
    s.sampleTime = sampleTime;
    s.presentTime = presentTime;
    // Only the low eight bits fit, so version 256 is recorded as 0; compare these values for
    // equality, not order.
    s.offsetVersion = std::uint8_t(m_offsetVersion & 0xFF);

    std::int32_t payloadLength = 0;
    // Called for the length it writes to payloadLength, which the delivery queue counts towards
    // its byte limit.
    pes->Payload(payloadLength);
    for (std::size_t i = 0; i < pins.size(); ++i) {
        QueuedPes item;
        item.pes = pes;
        item.bytes = payloadLength;
        if (i == 0) {
            item.stamp = stamp;
        } else {
            // Each further pin gets a record of its own, with the same times, so that no two
            // delivery threads write the same record.
            item.stamp = m_inputStamps.NextStamp(m_callbacks);
            AvTimeStamp own = s;
            own.sequence = item.stamp->sequence;
            own.parentSequence = item.stamp->parentSequence;
            own.unitFirst = item.stamp->unitFirst;
            own.unitLast = item.stamp->unitLast;
            own.creationTime = item.stamp->creationTime;
            *item.stamp = own;
        }
        // A pin whose thread does not run refuses the PES; it is dropped.
        pins[i]->DeliverThread().Enqueue(std::move(item));
    }
    // Each queue item carries its own record, so the shared packet gives up its reference.
    pes->m_timeStamp.reset();
    pes.reset();
}

// Estimates the stream-minus-DTS offset from the arrival windows. A result of 0 means no estimate,
// and OnPes then leaves the times at 0.
std::int64_t ZqDsDemux::FallbackOffset()
{
    for (auto it = m_offsetWindows.begin(); it != m_offsetWindows.end();) {
        const std::int64_t age = m_arrivalStreamTime - it->second.m_lastUpdate;
        // Drops PIDs silent for more than 2.1 s, and those whose last update lies in the future
        // because stream time jumped back. Otherwise a stale window would distort the result.
        if (age > 21000000 || age < 0)
            it = m_offsetWindows.erase(it);
        else
            ++it;
    }
    if (m_offsetWindows.empty())
        return 0;
    std::int64_t best = 0;
    bool first = true;
    for (const auto& [pid, w] : m_offsetWindows) {
        // One window with fewer than five values blocks the estimate for all PIDs, as the division
        // by 5 needs a full window.
        if (!w.m_full)
            return 0;
        const std::int64_t mean = w.m_sum / 5;
        // The smallest mean wins: 18500000 and 18200000 give 18200000. The first flag is needed
        // because means can be negative or above the initial 0.
        if (first || mean < best)
            best = mean;
        first = false;
    }
    return best;
}

// Finds the value that turns steady time into stream time. StreamTime is read between two steady
// readings, and of ten tries the one with the shortest gap is kept, as an interruption spoils it
// least. A stream time of 1000000 at steady 5000000000 ns gives -49000000; at steady 6000000000
// that yields 11000000, one second later.
void ZqDsDemux::MeasureRunOffset()
{
    std::int64_t bestSpan = 10000000000LL;
    for (int i = 0; i < 10; ++i) {
        const std::int64_t t0 = SteadyNow();
        REFERENCE_TIME s = 0;
        if (FAILED(StreamTime(&s)))
            s = 0;
        const std::int64_t t1 = SteadyNow();
        if (t1 - t0 < bestSpan) {
            bestSpan = t1 - t0;
            m_runOffset = s - t0 / 100;
        }
    }
    ++m_offsetVersion;
}

// ---- Class object --------------------------------------------------------------------------------

namespace {
// Links the class id to CreateInstance; ZqDsDemuxGetClassObject searches this table for the
// requested class.
const CFactoryTemplate g_templates[] = {
    {ZqDsDemux::kFilterName, &CLSID_ZqDsDemux, &ZqDsDemux::CreateInstance},
};

// One unnamed output pin that takes the transport stream; merit 0x200000.
const RegPinType g_pinTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT}};
// Counts come from std::size, so a type or pin added to an array is registered without changing a
// number.
const RegPin g_pins[] = {
    {nullptr, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, std::uint32_t(std::size(g_pinTypes)), g_pinTypes},
};
const RegFilter g_setup[] = {
    {&CLSID_ZqDsDemux, ZqDsDemux::kFilterName, 0x200000, std::uint32_t(std::size(g_pins)), g_pins},
};
}  // namespace

// Registration and removal use the same g_setup table, so both act on the same entries.
HRESULT ZqDsDemuxRegister(bool doRegister)
{
    return RegisterFiltersInRegistry(g_setup, int(std::size(g_setup)), doRegister);
}

HRESULT ZqDsDemuxGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return GetClassObjectFromTemplates(g_templates, int(std::size(g_templates)), clsid, iid, object);
}

HRESULT ZqDsDemuxCanUnloadNow()
{
    return CanUnloadModuleNow();
}
