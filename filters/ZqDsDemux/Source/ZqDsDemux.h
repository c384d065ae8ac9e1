#pragma once
// The transport-stream demultiplexer filter: one input pin "Ts" that takes the transport stream,
// output pins created by name with their media types, PIDs mapped to them, PES delivered from a
// thread per pin when they fall due, timed by the stream's PCR relative to the filter's own
// reference clock.

#include "filters/ZqDsDemux/Source/DemuxClock.h"
#include "filters/ZqDsDemux/Source/DemuxInterfaces.h"
#include "filters/ZqDsDemux/Source/Demuxer.h"
#include "filters/ZqDsDemux/Source/EsPin.h"
#include "filters/common/IZqDsAvTimeStamp.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/ClassFactory.h"
#include "platform/media/FilterRegistration.h"

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <vector>

class ZqDsDemux;

class TsPin : public CBaseInputPin {
public:
    TsPin(ZqDsDemux* filter, CCritSec* lock, CCritSec* receiveLock, HRESULT* result);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    ZqDsDemux* m_demux;
    CCritSec* m_receiveLock;
};

// Per-PID statistics of arrival minus DTS, used when the stream has no usable PCR.
struct PesOffsetWindow {
    std::int64_t m_values[5] = {0, 0, 0, 0, 0};
    std::int32_t m_pos = 0;
    bool m_full = false;
    std::int64_t m_sum = 0;
    std::int64_t m_lastUpdate = 0;
};

// Where a demultiplexer reads the steady clock and its reference clock's millisecond timer
// (tests drive them); null: the system's.
struct DemuxClocks {
    DsDemux::Demuxer::SteadyClock steady = nullptr;
    DsDemux::ReferenceClock::MillisecondSource milliseconds = nullptr;
};

class ZqDsDemux : public CBaseFilter, public IMpeg2Demultiplexer, public IZqDsDemux, public IZqDsAvTimeStamp {
public:
    static constexpr const char16_t* kFilterName = u"Morvik TS Demultiplexer";
    // Added to every PTS: the presentation delay, 100 ns.
    static constexpr std::int64_t kPresentationDelay = 4000000;

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    ZqDsDemux(IUnknown* outer, HRESULT* result, DemuxClocks clocks = DemuxClocks());
    ~ZqDsDemux() override;
    HRESULT Init();

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IBaseFilter
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // IMpeg2Demultiplexer
    HRESULT CreateOutputPin(const AM_MEDIA_TYPE* type, LPCWSTR name, IPin** pin) override;
    HRESULT SetOutputPinMediaType(LPCWSTR name, const AM_MEDIA_TYPE* type) override;
    HRESULT DeleteOutputPin(LPCWSTR name) override;
    // IZqDsDemux
    HRESULT GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision, std::int32_t* build) override;
    // IZqDsAvTimeStamp
    HRESULT SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks) override;

    // PID mapping, reached from the output pins.
    HRESULT MapPid(const std::vector<std::int32_t>& pids, MEDIA_SAMPLE_CONTENT content, EsPin* pin);
    HRESULT UnmapPid(const std::vector<std::uint32_t>& pids, EsPin* pin);
    PidMapEnumerator* PidsOfPin(EsPin* pin);

    // PES timing and routing, on the streaming thread.
    void OnPcr(std::int64_t pcrTime, bool& changed);
    void OnPes(std::int32_t pid, DsDemux::PesDataPtr& pes);
    std::int64_t FallbackOffset();
    void MeasureRunOffset();

    // Input of one buffer (the input pin's Receive).
    HRESULT ReceiveBuffer(const std::uint8_t* data, std::int32_t length);

    std::int64_t SteadyNow() const { return m_demuxer.m_steadyClock(); }
    AvTimeStampManagerCallbacks* Callbacks() const { return m_callbacks; }
    DsDemux::Demuxer& Demux() { return m_demuxer; }
    DsDemux::ReferenceClock& OwnClock() { return m_clock; }
    CCritSec& ReceiveLock() { return m_receiveLock; }
    const std::deque<EsPin*>& OutputPins() const { return m_outputPins; }
    bool PcrOffsetValid() const { return m_pcrOffsetValid; }
    std::int64_t PcrOffset() const { return m_pcrOffset; }
    std::int64_t RawPcrOffset() const { return m_rawPcrOffset; }
    std::int64_t SteadyMinusPcr() const { return m_steadyMinusPcr; }
    std::int32_t OffsetVersion() const { return m_offsetVersion; }
    std::int64_t RunOffset() const { return m_runOffset; }
    // Sets the arrival of the current input buffer (what Receive does), for callers that drive
    // the timing directly.
    void SetArrival(std::int64_t streamTime, std::int64_t steadyTime)
    {
        m_arrivalStreamTime = streamTime;
        m_arrivalSteadyTime = steadyTime;
    }

private:
    static void PesThunk(std::int32_t pid, DsDemux::PesDataPtr& pes, void* context);
    EsPin* FindOutputPin(LPCWSTR name) const;

    CCritSec m_filterLock;
    CCritSec m_receiveLock;
    DsDemux::ReferenceClock m_clock;
    DsDemux::Demuxer m_demuxer;
    std::unique_ptr<TsPin> m_tsPin;
    std::deque<EsPin*> m_outputPins;
    std::map<std::int32_t, std::vector<EsPin*>> m_pinMap;
    std::map<std::int32_t, PesOffsetWindow> m_offsetWindows;
    std::int64_t m_arrivalStreamTime = 0;
    std::int64_t m_arrivalSteadyTime = 0;
    bool m_pcrOffsetValid = false;
    std::int64_t m_rawPcrOffset = 0;
    std::int64_t m_pcrOffset = 0;
    bool m_pcrOffsetSet = false;  // an offset was ever measured
    std::int64_t m_steadyMinusPcr = 0;
    std::int32_t m_offsetVersion = 1;
    bool m_newOffsetVideo = false;
    bool m_newOffsetAudio = false;
    AvTimeStampManagerCallbacks* m_callbacks = nullptr;
    AvTimeStampChain m_inputStamps;
    std::int64_t m_runOffset = 0;
};

// The class object of this library's filter (what DllGetClassObject hands out).
HRESULT ZqDsDemuxGetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT ZqDsDemuxCanUnloadNow();
// Writes (true) or removes (false) the filter's registration data (what DllRegisterServer and
// DllUnregisterServer do).
HRESULT ZqDsDemuxRegister(bool doRegister);
