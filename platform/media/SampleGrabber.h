#pragma once
// A sink filter for tests: one input pin "In" that accepts the types matching a given (partial)
// type, keeps a copy of every sample it receives (data, times, flags), counts flushes and ends
// of stream, and raises EC_COMPLETE at the end of the stream.

#include "platform/media/BaseFilter.h"
#include "platform/media/BasePin.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct GrabbedSample {
    std::vector<BYTE> data;
    long bufferSize = 0;
    bool hasTime = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool hasMediaTime = false;
    std::int64_t mediaStart = 0;
    std::int64_t mediaStop = 0;
    bool discontinuity = false;
    bool syncPoint = false;
    bool preroll = false;
};

class CSampleGrabber : public CBaseFilter {
public:
    // Accepts any type that matches `accepted` (GUID_NULL fields match anything). `requirements`
    // (when given) is what the pin asks of the upstream allocator.
    explicit CSampleGrabber(const CMediaType& accepted = CMediaType(GUID_NULL, GUID_NULL),
                            const ALLOCATOR_PROPERTIES* requirements = nullptr);
    ~CSampleGrabber() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    CBaseInputPin* InputPin();

    // Called on the streaming thread for each sample before it is kept; its result is what
    // Receive returns (S_OK keeps the sample).
    void SetReceiveHook(std::function<HRESULT(IMediaSample*)> hook);
    // Keeps only the count and the bytes' total, not the samples (for long runs).
    void SetKeepSamples(bool keep);

    std::vector<GrabbedSample> Samples() const;
    std::vector<BYTE> AllBytes() const;
    long SampleCount() const;
    long EndOfStreamCount() const;
    long BeginFlushCount() const;
    long EndFlushCount() const;
    // Waits up to timeoutMs for at least `count` samples; true when they came.
    bool WaitForSamples(long count, std::uint32_t timeoutMs);
    // Waits up to timeoutMs for the given total of payload bytes.
    bool WaitForBytes(std::size_t bytes, std::uint32_t timeoutMs);
    bool WaitForEndOfStream(std::uint32_t timeoutMs);
    void Clear();

private:
    class Pin;
    friend class Pin;
    CCritSec m_lock;
    Pin* m_pin;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<GrabbedSample> m_samples;
    std::vector<BYTE> m_bytes;
    long m_count = 0;
    long m_endOfStream = 0;
    long m_beginFlush = 0;
    long m_endFlush = 0;
    bool m_keep = true;
    std::function<HRESULT(IMediaSample*)> m_hook;
};
