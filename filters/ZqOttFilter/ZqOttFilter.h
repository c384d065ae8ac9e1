#pragma once
// The OTT source filter: the entry of the decoding graph for access units the program extracts
// itself (OTT and ATSC 3.0 inputs). Units are pushed per stream into one queue each; the filter
// maps their decoding and presentation times onto the steady clock with a time base that follows
// the units' arrival, and its two output pins ("VideoOutput", "AudioOutput") deliver each unit
// when it is due, stamped with its presentation time on the graph's stream time. The filter is
// also the graph's reference clock: a free-running clock on the system timer.

#include "filters/common/IZqDsAvTimeStamp.h"
#include "filters/common/IZqOttFilter.h"
#include "platform/media/ClassFactory.h"
#include "platform/media/FilterRegistration.h"
#include "platform/media/MediaSeeking.h"
#include "platform/media/ReferenceClock.h"
#include "platform/media/SourceFilter.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

// The steady clock the filter times units with (tests drive their own).
class OttClock {
public:
    virtual ~OttClock() = default;
    // Nanoseconds on a clock that never goes back.
    virtual std::int64_t SteadyNanoseconds() const = 0;
    // The machine's steady clock.
    static const OttClock& System();
};

class CZqOttFilter : public CSource, public IZqOttFilter, public IZqDsAvTimeStamp, public IMediaSeeking {
public:
    static constexpr const char16_t* kFilterName = u"MORVIK Ott Fifo Filter";
    static constexpr std::int64_t kPresentationDelay = 8000000;      // 100 ns: 0.8 s
    static constexpr std::int64_t kDueLead = 50000000;                // ns
    static constexpr std::int64_t kKeepTimeBase = 300000000;          // ns
    static constexpr std::int64_t kDampedTimeBase = 599999999;        // ns
    static constexpr std::int64_t kTimeBaseDamping = 270000000;       // ns
    static constexpr std::int64_t kBackInTime = 500000000;            // ns
    static constexpr std::uint64_t kVideoMasterMs = 5000;
    static constexpr std::uint32_t kDefaultBufferSize = 0x3000000;
    static constexpr long kSampleBytes = 0x200000;

    class CEsPin;

    // The factory's creation function.
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    // `clock` (null: the machine's) times the units and drives the filter's reference clock.
    CZqOttFilter(IUnknown* outer, HRESULT* result, const OttClock* clock = nullptr);
    ~CZqOttFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IZqOttFilter
    HRESULT SetBufferSize(std::uint32_t size) override;
    HRESULT PushVideoUnits(std::vector<MediaSample>* units) override;
    HRESULT PushAudioUnits(std::vector<MediaSample>* units) override;
    HRESULT SetAudioMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetVideoMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT Flush() override;
    // IZqDsAvTimeStamp
    HRESULT SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks) override;
    // IMediaSeeking: storage only.
    HRESULT GetCapabilities(std::uint32_t* capabilities) override;
    HRESULT CheckCapabilities(std::uint32_t* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(std::int64_t* duration) override;
    HRESULT GetStopPosition(std::int64_t* stop) override;
    HRESULT GetCurrentPosition(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT ConvertTimeFormat(std::int64_t* target, const GUID* targetFormat, std::int64_t source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(std::int64_t* current, std::uint32_t currentFlags, std::int64_t* stop,
                         std::uint32_t stopFlags) override;
    HRESULT GetPositions(std::int64_t* current, std::int64_t* stop) override;
    HRESULT GetAvailable(std::int64_t* earliest, std::int64_t* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(std::int64_t* preroll) override;

    // State changes leave a marker in the time-stamp log; Run measures the run offset and Stop
    // empties the queues.
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT SetSyncSource(IReferenceClock* clock) override { return CSource::SetSyncSource(clock); }

    // For the pins: whether the first unit of the pin's queue is due, and taking it.
    bool IsUnitDue(const CEsPin* pin);
    std::optional<MediaSample> PopUnit(const CEsPin* pin);
    // True (once) when every unit pushed before an empty push has left the pin's queue: the pin
    // then delivers the end of the stream downstream, so that the decoder gives out what it
    // holds back. Units pushed afterwards start the stream again.
    bool TakeEnd(const CEsPin* pin);

    CEsPin* VideoPin() const { return m_video.pin; }
    CEsPin* AudioPin() const { return m_audio.pin; }
    const OttClock& SteadyClock() const { return *m_steady; }
    AvTimeStampManagerCallbacks* TimeStampCallbacks() const { return m_callbacks; }
    // 0 stopped, 1 paused, 2 running.
    int FilterState() const { return m_state; }
    std::int64_t RunOffset() const { return m_runOffset; }
    std::int64_t TimeBase();
    int TimeBaseVersion();
    std::size_t QueuedUnits(const CEsPin* pin);
    // Held while a pin fills a sample and while the state changes (not the filter lock, which a
    // stopping filter holds while it waits for the pins' threads).
    std::mutex& FillLock() { return m_fillLock; }

private:
    struct UnitQueue {
        std::deque<MediaSample> units;
        CEsPin* pin = nullptr;
        std::int64_t latestDue = 0;  // ns
        bool runFlag = false;
        std::size_t bytes = 0;
        std::uint64_t queued = 0;        // units ever queued
        std::uint64_t left = 0;          // of them, units taken by the pin or dropped
        std::deque<std::uint64_t> ends;  // an end after the unit of each count queued
    };
    class ReferenceClock;

    HRESULT Push(std::vector<MediaSample>* units, UnitQueue& queue, bool video);
    void UpdateTimeBase(std::vector<MediaSample>& units, bool video);
    void Enqueue(UnitQueue& queue, MediaSample unit);
    UnitQueue& QueueOf(const CEsPin* pin);
    void Marker(const char16_t* name);
    HRESULT SetPinType(CEsPin* pin, const AM_MEDIA_TYPE* type);

    const OttClock* m_steady;
    std::int64_t m_duration = 0x3FFFFFFFFFFFFFFF;
    std::int64_t m_current = 0;
    std::int64_t m_stop = 0x3FFFFFFFFFFFFFFF;
    double m_rate = 1.0;
    std::uint32_t m_capabilities = AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    std::atomic<int> m_state{0};
    UnitQueue m_video;
    UnitQueue m_audio;
    AvTimeStampManagerCallbacks* m_callbacks = nullptr;
    std::mutex m_queueMutex;
    std::mutex m_fillLock;
    std::int64_t m_firstDecodingTime = 0;
    std::int64_t m_firstReferenceTime = 0;
    std::int64_t m_timeBase = 0;
    int m_timeBaseVersion = 1;
    std::uint64_t m_lastVideoPush = 0;  // ms; 0: no video push yet
    std::atomic<std::int64_t> m_runOffset{0};
    std::size_t m_bufferSize = kDefaultBufferSize;
    ReferenceClock* m_clock;
};

// One output pin of the OTT filter: waits until its queue's first unit is due and delivers it as
// one sample (several when the unit is larger than a sample buffer).
class CZqOttFilter::CEsPin final : public CSourceStream {
public:
    CEsPin(HRESULT* result, CZqOttFilter* filter, LPCWSTR pinName);
    ~CEsPin() override;

    HRESULT DoBufferProcessingLoop() override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadCreate() override { return S_OK; }
    using CSourceStream::GetMediaType;
    HRESULT GetMediaType(CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT DeliverBeginFlush() override;
    // The next sample is marked discontinuous.
    void SetDiscontinuityPending() { m_discontinuityPending = true; }

private:
    CZqOttFilter* m_owner;
    std::optional<MediaSample> m_unit;
    AvTimeStampChain m_chain;
    std::atomic<bool> m_discontinuityPending{true};
};

// The class object of this library's filter (what DllGetClassObject hands out).
HRESULT ZqOttFilterGetClassObject(REFCLSID clsid, REFIID iid, void** object);
// S_OK when no object of the library is alive.
HRESULT ZqOttFilterCanUnloadNow();
// Writes the filter's registration data into the filter registry, or removes it (what
// DllRegisterServer and DllUnregisterServer do).
HRESULT ZqOttFilterRegister(bool doRegister);
