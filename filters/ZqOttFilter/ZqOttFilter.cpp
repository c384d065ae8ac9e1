/*
 * Takes batches of media units, converts their 100 ns stream times to steady-clock nanoseconds and
 * holds them in one queue per pin. Push stamps a batch, lets UpdateTimeBase adjust the shared
 * offset and queues each unit through Enqueue; the pin threads collect them with TakeEnd,
 * IsUnitDue and PopUnit. m_queueMutex guards the queues and the time base, m_fillLock is held
 * around changes of state, and Run takes them in that order. Run also measures the offset that
 * turns steady time into stream time. The seeking methods only store and report values.
 */
#include "filters/ZqOttFilter/ZqOttFilter.h"

#include "platform/os/DebugOutput.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <new>

// ---- Clocks ------------------------------------------------------------------------------------

namespace {

class SystemOttClock final : public OttClock {
public:
    std::int64_t SteadyNanoseconds() const override { return AvSteadyNanoseconds(); }
};

}  // namespace

const OttClock& OttClock::System()
{
    // The local static is built on first use and lives until the program exits, so a filter can
    // keep its address as a bare pointer.
    static const SystemOttClock clock;
    return clock;
}

// The filter's reference clock: the millisecond timer, started 50 ms below zero when the filter
// is made.
class CZqOttFilter::ReferenceClock final : public CBaseReferenceClock {
public:
    ReferenceClock(IUnknown* owner, const OttClock* steady) : CBaseReferenceClock("Ref Clock", owner), m_steady(steady)
    {
        // Times here are in 100 ns, so 500000 is 50 ms: if the base class reads T now, the clock
        // reads T - (T + 500000) = -500000.
        m_clockBase = CBaseReferenceClock::GetPrivateTime() + 500000;
    }
    // Stopped here, while the overrides and members of this class still exist; in the base
    // destructor they would already be gone.
    ~ReferenceClock() override { StopAdviseThread(); }

    REFERENCE_TIME GetPrivateTime() override
    {
        std::lock_guard lock(m_lock);
        return CBaseReferenceClock::GetPrivateTime() - m_clockBase;
    }

protected:
    // Cut to 32 bits, the count starts again from 0 after 2^32 ms, about 49.7 days.
    std::uint32_t MillisecondTimer() override { return std::uint32_t(m_steady->SteadyNanoseconds() / 1000000); }

private:
    const OttClock* m_steady;
    REFERENCE_TIME m_clockBase = 0;
};

// ---- Creation and interfaces -------------------------------------------------------------------

CUnknown* CZqOttFilter::CreateInstance(IUnknown* outer, HRESULT* result)
{
    // With nothrow a failed allocation gives null and E_OUTOFMEMORY. Errors inside the
    // constructors travel through result instead, so a non-null filter alone does not mean
    // success.
    auto* filter = new (std::nothrow) CZqOttFilter(outer, result);
    if (!filter && result)
        *result = E_OUTOFMEMORY;
    return filter;
}

CZqOttFilter::CZqOttFilter(IUnknown* outer, HRESULT* result, const OttClock* clock)
    : CSource("MORVIK Ott Fifo Filter", outer, CLSID_ZqOttFilter, result),
      m_steady(clock ? clock : &OttClock::System())
{
    // The clock shares the filter's owner and so its lifetime: it is not released on its own but
    // deleted in the destructor.
    m_clock = new ReferenceClock(GetOwner(), m_steady);
    m_video.pin = new CEsPin(result, this, u"VideoOutput");
    m_audio.pin = new CEsPin(result, this, u"AudioOutput");
}

CZqOttFilter::~CZqOttFilter()
{
    // The pins' threads read the queues: they go before the queues do.
    delete m_audio.pin;
    delete m_video.pin;
    delete m_clock;
}

HRESULT CZqOttFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IMediaSeeking::kIid)
        return GetInterface(static_cast<IMediaSeeking*>(this), object);
    if (iid == IZqOttFilter::kIid)
        return GetInterface(static_cast<IZqOttFilter*>(this), object);
    // Asks the clock's non-delegating method on purpose. Its delegating QueryInterface would go to
    // the shared owner, come back here and never end.
    if (iid == IReferenceClock::kIid)
        return m_clock->NonDelegatingQueryInterface(iid, object);
    if (iid == IZqDsAvTimeStamp::kIid)
        return GetInterface(static_cast<IZqDsAvTimeStamp*>(this), object);
    return CSource::NonDelegatingQueryInterface(iid, object);
}

HRESULT CZqOttFilter::SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks)
{
    m_callbacks = callbacks;
    return S_OK;
}

HRESULT CZqOttFilter::SetBufferSize(std::uint32_t size)
{
    std::lock_guard lock(m_queueMutex);
    // Nothing is trimmed here: a smaller limit takes effect at the next Enqueue. Even a size of 0
    // leaves one unit in the queue.
    m_bufferSize = size;
    return S_OK;
}

HRESULT CZqOttFilter::SetPinType(CEsPin* pin, const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    const CMediaType copy(*type);
    return pin->SetMediaType(&copy);
}

HRESULT CZqOttFilter::SetAudioMediaType(const AM_MEDIA_TYPE* type)
{
    return SetPinType(m_audio.pin, type);
}

HRESULT CZqOttFilter::SetVideoMediaType(const AM_MEDIA_TYPE* type)
{
    return SetPinType(m_video.pin, type);
}

void CZqOttFilter::Marker(const char16_t* name)
{
    AvTimeStampPtr marker = CreateAvTimeStamp(m_callbacks, AvTimeStamp::MediaVideo);
    marker->note = name;
}

// ---- Queues and time base ----------------------------------------------------------------------

CZqOttFilter::UnitQueue& CZqOttFilter::QueueOf(const CEsPin* pin)
{
    // Any pointer other than the video pin selects the audio queue. The caller holds m_queueMutex
    // for as long as it uses the reference.
    return pin == m_video.pin ? m_video : m_audio;
}

HRESULT CZqOttFilter::PushVideoUnits(std::vector<MediaSample>* units)
{
    return Push(units, m_video, true);
}

HRESULT CZqOttFilter::PushAudioUnits(std::vector<MediaSample>* units)
{
    return Push(units, m_audio, false);
}

// A null vector is ignored, an empty one marks an end, and a filled one is moved into the queue
// and handed back empty.
HRESULT CZqOttFilter::Push(std::vector<MediaSample>* units, UnitQueue& queue, bool video)
{
    if (!units)
        return S_OK;
    if (units->empty()) {
        // The end of the stream for now: without it the decoder would keep the last pictures of
        // a capture's pass until units that may never come (or come a pass later, too late).
        std::lock_guard lock(m_queueMutex);
        // The mark is the running count of queued units. With 5 queued and 3 gone it stores 5, and
        // TakeEnd reports the end once 5 have left. Nothing is stored when the queue is empty, and
        // a repeated empty push adds no second mark.
        if (queue.queued > queue.left && (queue.ends.empty() || queue.ends.back() != queue.queued))
            queue.ends.push_back(queue.queued);
        return S_OK;
    }
    {
        std::lock_guard lock(m_queueMutex);
        // A unit without a record gets one: every step below reads and writes it.
        for (MediaSample& u : *units)
            if (!u.m_timeStamp)
                u.m_timeStamp = CreateAvTimeStamp(m_callbacks, video ? AvTimeStamp::MediaVideo : AvTimeStamp::MediaAudio);
        // Must come before the loops below: the first copies the version it may raise, and Enqueue
        // computes times from the base it may change.
        UpdateTimeBase(*units, video);
        const std::int64_t now = m_steady->SteadyNanoseconds();
        for (MediaSample& u : *units) {
            AvTimeStamp& s = *u.m_timeStamp;
            s.runOffset = m_runOffset;
            // Only the first unit queued after a Run carries this flag; Run sets runFlag for each
            // queue separately.
            if (queue.runFlag) {
                s.flags |= AvTimeStamp::DsOffsetChange;
                queue.runFlag = false;
            }
            // The record keeps just the low 8 bits, so version 256 is written as 0. Audio records
            // are left without a version.
            if (video)
                s.offsetVersion = std::uint8_t(m_timeBaseVersion);
            s.ottFilterTime = now;
        }
        for (MediaSample& u : *units)
            Enqueue(queue, std::move(u));
    }
    units->clear();
    return S_OK;
}

// Moves the time base when a batch's first unit shows that stream time and arrival time have
// drifted apart. Called with m_queueMutex held, after each unit has been given a record.
void CZqOttFilter::UpdateTimeBase(std::vector<MediaSample>& units, bool video)
{
    if (units.empty())
        return;
    AvTimeStamp& first = *units.front().m_timeStamp;
    m_firstDecodingTime = first.dts;
    // A media time of 0 counts as absent, and the record's creation time takes its place.
    m_firstReferenceTime = first.mediaTime != 0 ? first.mediaTime : first.creationTime;
    // Audio may move the base only before the first video push or once video has been silent for
    // kVideoMasterMs (5 s). A video push at 10000 ms shuts out audio until 15000 ms.
    const std::uint64_t nowMs = std::uint64_t(m_steady->SteadyNanoseconds() / 1000000);
    if (video)
        m_lastVideoPush = nowMs;
    else if (m_lastVideoPush != 0 && nowMs - m_lastVideoPush < kVideoMasterMs)
        return;  // video leads the time base while it flows

    // The base is what must be added to a decoding time to reach the reference time. The dts is in
    // 100 ns and the base in ns, hence the factor 100.
    std::int64_t candidate = m_firstReferenceTime - 100 * m_firstDecodingTime;
    // Three ranges follow: up to 300 ms of drift changes nothing, below 600 ms the step is
    // shortened by 270 ms, and from 600 ms the candidate is taken whole. A drift of 400 ms thus
    // moves the base by 130 ms, and one of 700 ms by 700 ms.
    const std::int64_t diff = candidate - m_timeBase;
    if (std::llabs(diff) <= kKeepTimeBase)
        return;
    if (std::llabs(diff) <= kDampedTimeBase)
        candidate += diff > 0 ? -kTimeBaseDamping : kTimeBaseDamping;
    ++m_timeBaseVersion;
    m_timeBase = candidate;
    first.flags |= AvTimeStamp::NewSegmentDeltaTime;
    Platform::OutputDebugString(fmt::format("Diff: {:f} Dts {:f} T {:f}\n", double(diff) / 1e7,
                                            double(m_firstDecodingTime) / 1e7,
                                            double(m_firstReferenceTime / 1000000) / 1e3));
}

// Computes the unit's times, appends it and keeps the queue's bounds. The caller holds
// m_queueMutex, and the unit must have a record. Throughout, queued - left equals the number of
// units in the queue, which TakeEnd relies on.
void CZqOttFilter::Enqueue(UnitQueue& queue, MediaSample unit)
{
    AvTimeStamp& s = *unit.m_timeStamp;
    const std::int64_t override = s.offsetOverride;
    std::int64_t due = 0;
    std::int64_t presentation = 0;
    // A positive override replaces the shared time base for this unit alone, and the 50 ms lead is
    // then subtracted instead of added.
    if (override > 0) {
        due = 100 * s.dts - kDueLead + override;
        presentation = 100 * (kPresentationDelay + s.pts) + override;
    } else {
        // With dts 1 s, pts 1.04 s and a base of 5 s, the unit is due at 6.05 s and presented at 5
        // + 1.04 + 0.8 = 6.84 s.
        due = 100 * s.dts + m_timeBase + kDueLead;
        presentation = 100 * s.pts + 100 * kPresentationDelay + m_timeBase;
    }
    // The unit holds its times in 100 ns, while the record's presentTime stays in ns; FillBuffer
    // divides it by 100 again.
    unit.m_decodeTime = due / 100;
    unit.m_presentationTime = presentation / 100;
    s.presentTime = presentation;

    // A step back of more than 0.5 s means a new time line. With latestDue at 10.0 s, a unit due
    // at 9.6 s joins the queue, but one due at 9.4 s empties it first.
    if (due < queue.latestDue - kBackInTime) {
        for (MediaSample& dropped : queue.units)
            if (dropped.m_timeStamp)
                dropped.m_timeStamp->reason = AvTimeStamp::BackInTime;
        // Dropped units count as gone; otherwise an end mark behind them would never be reached.
        queue.left += queue.units.size();
        queue.units.clear();
        queue.bytes = 0;
        // Set back as well, or each following unit of the new time line would empty the queue
        // again.
        queue.latestDue = due;
        unit.m_discontinuity = true;
    }
    // Keeps the highest due time, so small steps back add up against the peak instead of passing
    // one by one.
    queue.latestDue = std::max(queue.latestDue, due);
    queue.bytes += unit.m_data.size();
    ++queue.queued;
    queue.units.push_back(std::move(unit));

    // The queue holds at most the buffer size the caller set: the oldest units make room, and
    // the unit after the gap is marked discontinuous. The producers pace themselves by the wall
    // clock, not by this queue, so while the graph is paused or a decoder stalls a queue without
    // a bound would grow for as long as that lasts.
    while (queue.bytes > m_bufferSize && queue.units.size() > 1) {
        MediaSample& oldest = queue.units.front();
        if (oldest.m_timeStamp)
            oldest.m_timeStamp->reason = AvTimeStamp::PesQueueOverflow;
        // The size is read before pop_front, which destroys the unit that oldest refers to.
        queue.bytes -= oldest.m_data.size();
        queue.units.pop_front();
        ++queue.left;
        // A front unit exists because the loop runs only with two or more units. This also means a
        // single unit larger than the limit is kept.
        queue.units.front().m_discontinuity = true;
    }
}

bool CZqOttFilter::IsUnitDue(const CEsPin* pin)
{
    std::lock_guard lock(m_queueMutex);
    const UnitQueue& q = QueueOf(pin);
    // Only the front unit is looked at, so units leave in the order they were pushed, even if a
    // later one has an earlier due time. The factor 100 turns m_decodeTime into ns.
    return !q.units.empty() && m_steady->SteadyNanoseconds() >= 100 * q.units.front().m_decodeTime;
}

std::optional<MediaSample> CZqOttFilter::PopUnit(const CEsPin* pin)
{
    std::lock_guard lock(m_queueMutex);
    UnitQueue& q = QueueOf(pin);
    if (q.units.empty())
        return std::nullopt;
    MediaSample unit = std::move(q.units.front());
    q.units.pop_front();
    q.bytes -= unit.m_data.size();
    ++q.left;
    if (unit.m_timeStamp) {
        unit.m_timeStamp->reason = AvTimeStamp::OttQueueGet;
        // The depth is counted after the removal: 0 means that this was the last unit waiting.
        unit.m_timeStamp->ottQueueDepth = std::int32_t(q.units.size());
    }
    return unit;
}

bool CZqOttFilter::TakeEnd(const CEsPin* pin)
{
    std::lock_guard lock(m_queueMutex);
    UnitQueue& q = QueueOf(pin);
    bool end = false;
    // Marks passed together give one end: with marks 5 and 8 and 8 units gone, both are removed
    // and true is returned once.
    while (!q.ends.empty() && q.ends.front() <= q.left) {
        q.ends.pop_front();
        end = true;
    }
    return end;
}

// Touches only what is still queued; a unit already taken by PopUnit stays with its pin. Takes
// m_queueMutex itself, so the caller must not hold it.
HRESULT CZqOttFilter::Flush()
{
    std::lock_guard lock(m_queueMutex);
    for (UnitQueue* q : {&m_audio, &m_video}) {
        q->units.clear();
        q->bytes = 0;
        // Keeps the running counts in step with the empty queue instead of restarting them.
        q->left = q->queued;
        q->ends.clear();
        q->pin->SetDiscontinuityPending();
    }
    // The next candidate is measured against 0, so one of 600 ms or more is taken whole, without
    // damping.
    m_timeBase = 0;
    return S_OK;
}

std::int64_t CZqOttFilter::TimeBase()
{
    std::lock_guard lock(m_queueMutex);
    return m_timeBase;
}

int CZqOttFilter::TimeBaseVersion()
{
    std::lock_guard lock(m_queueMutex);
    return m_timeBaseVersion;
}

std::size_t CZqOttFilter::QueuedUnits(const CEsPin* pin)
{
    std::lock_guard lock(m_queueMutex);
    return QueueOf(pin).units.size();
}

// ---- State changes -----------------------------------------------------------------------------

HRESULT CZqOttFilter::Run(REFERENCE_TIME start)
{
    Marker(u"OTT.Run");
    // Held through the base class's Run, which may call Pause; Pause must therefore never take
    // this mutex, as std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(m_queueMutex);
    // The base class pauses a stopped filter first, through Pause: the state is set after it.
    const HRESULT hr = CSource::Run(start);
    {
        // Queue lock first, fill lock second. A pin that asked for the queue lock while holding
        // the fill lock could deadlock with this.
        std::lock_guard fill(m_fillLock);
        m_state = 2;
    }
    // The stream time against the steady clock, from the tightest of ten readings.
    std::int64_t best = 10000000000;
    for (int i = 0; i < 10; ++i) {
        const std::int64_t t0 = m_steady->SteadyNanoseconds();
        REFERENCE_TIME stream = 0;
        // When no stream time can be had, 0 is used and the offset becomes -t0 / 100.
        if (FAILED(StreamTime(&stream)))
            stream = 0;
        const std::int64_t t1 = m_steady->SteadyNanoseconds();
        if (t1 - t0 < best) {
            // Offset in 100 ns: at steady time 5 s and stream time 2 s it is -30000000. FillBuffer
            // adds it to a presentation time of 6 s (60000000) and gets 30000000, stream time 3 s.
            m_runOffset = stream - t0 / 100;
            best = t1 - t0;
        }
    }
    // The offset is new even if the time base is not, so video records made from now on show
    // another version.
    ++m_timeBaseVersion;
    m_video.runFlag = true;
    m_audio.runFlag = true;
    return hr;
}

HRESULT CZqOttFilter::Pause()
{
    Marker(u"OTT.Pause");
    {
        std::lock_guard fill(m_fillLock);
        // Set before the base class pauses, so that samples filled from then on see state 1 and
        // get sample time 0 with the FilterPaused flag.
        m_state = 1;
    }
    return CSource::Pause();
}

HRESULT CZqOttFilter::Stop()
{
    Marker(u"OTT.Stop");
    // Called with neither mutex held: it waits for the pins' threads, and these need both to
    // finish a pass. The state and the queues are reset only afterwards.
    const HRESULT hr = CSource::Stop();
    {
        std::lock_guard fill(m_fillLock);
        m_state = 0;
    }
    Flush();
    return hr;
}

// ---- IMediaSeeking -----------------------------------------------------------------------------

HRESULT CZqOttFilter::GetCapabilities(std::uint32_t* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = m_capabilities;
    return S_OK;
}

HRESULT CZqOttFilter::CheckCapabilities(std::uint32_t* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    // S_FALSE as soon as one requested bit is not offered; the caller's value is not changed.
    return (*capabilities & ~m_capabilities) != 0 ? S_FALSE : S_OK;
}

HRESULT CZqOttFilter::IsFormatSupported(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CZqOttFilter::QueryPreferredFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CZqOttFilter::GetTimeFormat(GUID* format)
{
    return QueryPreferredFormat(format);
}

HRESULT CZqOttFilter::IsUsingTimeFormat(const GUID* format)
{
    return IsFormatSupported(format);
}

HRESULT CZqOttFilter::SetTimeFormat(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CZqOttFilter::GetDuration(std::int64_t* duration)
{
    if (!duration)
        return E_POINTER;
    CAutoLock lock(m_cStateLock);
    *duration = m_duration;
    return S_OK;
}

HRESULT CZqOttFilter::GetStopPosition(std::int64_t* stop)
{
    if (!stop)
        return E_POINTER;
    CAutoLock lock(m_cStateLock);
    *stop = m_stop;
    return S_OK;
}

HRESULT CZqOttFilter::ConvertTimeFormat(std::int64_t* target, const GUID* targetFormat, std::int64_t source,
                                        const GUID* sourceFormat)
{
    if (!target)
        return E_POINTER;
    // A null format stands for the current one, which is always media time, so the value passes
    // through unconverted.
    if ((targetFormat && !(*targetFormat == TIME_FORMAT_MEDIA_TIME)) ||
        (sourceFormat && !(*sourceFormat == TIME_FORMAT_MEDIA_TIME)))
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT CZqOttFilter::SetPositions(std::int64_t* current, std::uint32_t currentFlags, std::int64_t* stop,
                                   std::uint32_t stopFlags)
{
    const std::uint32_t currentPositioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    const std::uint32_t stopPositioning = stopFlags & AM_SEEKING_PositioningBitsMask;
    // All checks come before the first write, so a refused call changes neither position. A null
    // pointer is accepted when its flags are 0.
    if ((currentFlags && !current) || (stopFlags && !stop))
        return E_POINTER;
    // The incremental form is only for the stop position; the stop flags carry nothing else.
    if ((stopFlags & ~AM_SEEKING_PositioningBitsMask) != 0 || currentPositioning == AM_SEEKING_IncrementalPositioning)
        return E_INVALIDARG;
    CAutoLock lock(m_cStateLock);
    // The current position is settled first because an incremental stop counts from the new one:
    // current 100 absolute with stop 50 incremental gives a stop of 150.
    if (currentPositioning == AM_SEEKING_AbsolutePositioning)
        m_current = *current;
    else if (currentPositioning == AM_SEEKING_RelativePositioning)
        m_current += *current;
    if (stopPositioning == AM_SEEKING_AbsolutePositioning)
        m_stop = *stop;
    else if (stopPositioning == AM_SEEKING_RelativePositioning)
        m_stop += *stop;
    else if (stopPositioning == AM_SEEKING_IncrementalPositioning)
        m_stop = m_current + *stop;
    return S_OK;
}

HRESULT CZqOttFilter::GetPositions(std::int64_t* current, std::int64_t* stop)
{
    CAutoLock lock(m_cStateLock);
    if (current)
        *current = m_current;
    if (stop)
        *stop = m_stop;
    return S_OK;
}

HRESULT CZqOttFilter::GetAvailable(std::int64_t* earliest, std::int64_t* latest)
{
    if (earliest)
        *earliest = 0;
    if (latest) {
        CAutoLock lock(m_cStateLock);
        *latest = m_duration;
    }
    return S_OK;
}

HRESULT CZqOttFilter::SetRate(double rate)
{
    CAutoLock lock(m_cStateLock);
    // Stored for GetRate alone; the due and presentation times do not depend on it.
    m_rate = rate;
    return S_OK;
}

HRESULT CZqOttFilter::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    CAutoLock lock(m_cStateLock);
    *rate = m_rate;
    return S_OK;
}

HRESULT CZqOttFilter::GetPreroll(std::int64_t* preroll)
{
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}

// ---- Class object ------------------------------------------------------------------------------

namespace {
const CFactoryTemplate g_templates[] = {
    {CZqOttFilter::kFilterName, &CLSID_ZqOttFilter, &CZqOttFilter::CreateInstance},
};

// The registered types: H.264 by its FOURCC, and AAC by its wave format tag 0xA106.
constexpr GUID kRegVideoSubtype = MakeGuid("{34363248-0000-0010-8000-00AA00389B71}");
constexpr GUID kRegAudioSubtype = MakeGuid("{0000A106-0000-0010-8000-00AA00389B71}");
const RegPinType g_videoTypes[] = {{&MEDIATYPE_Video, &kRegVideoSubtype}};
const RegPinType g_audioTypes[] = {{&MEDIATYPE_Audio, &kRegAudioSubtype}};
// The 1 in each row is the length of its type array and must be raised by hand when a type is
// added.
const RegPin g_pins[] = {
    {u"VideoOutputPin", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"", 1, g_videoTypes},
    {u"AudioOutputPin", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"", 1, g_audioTypes},
};
const RegFilter g_setup[] = {
    {&CLSID_ZqOttFilter, CZqOttFilter::kFilterName, kMeritUnlikely, std::uint32_t(std::size(g_pins)), g_pins},
};
}  // namespace

HRESULT ZqOttFilterRegister(bool doRegister)
{
    return RegisterFiltersInRegistry(g_setup, int(std::size(g_setup)), doRegister);
}

HRESULT ZqOttFilterGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    // The count comes from the table itself, so a new template row needs no change here.
    return GetClassObjectFromTemplates(g_templates, int(std::size(g_templates)), clsid, iid, object);
}

HRESULT ZqOttFilterCanUnloadNow()
{
    return CanUnloadModuleNow();
}
