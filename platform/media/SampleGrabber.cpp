#include "platform/media/SampleGrabber.h"

#include <chrono>

inline constexpr CLSID CLSID_TestSampleGrabber = MakeGuid("{9A2C6E10-5B3F-4C8D-8E27-1F4D6A9B0C22}");

class CSampleGrabber::Pin final : public CBaseInputPin {
public:
    Pin(CSampleGrabber* filter, const CMediaType& accepted, const ALLOCATOR_PROPERTIES* requirements, HRESULT* hr)
        : CBaseInputPin("CSampleGrabber::Pin", filter, &filter->m_lock, hr, u"In"), m_owner(filter),
          m_accepted(accepted), m_hasRequirements(requirements != nullptr)
    {
        if (requirements)
            m_requirements = *requirements;
    }

    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return type->MatchesPartial(m_accepted) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override
    {
        if (!m_hasRequirements)
            return E_NOTIMPL;
        *properties = m_requirements;
        return S_OK;
    }

    HRESULT Receive(IMediaSample* sample) override
    {
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK)
            return hr;
        std::function<HRESULT(IMediaSample*)> hook;
        {
            std::lock_guard lock(m_owner->m_mutex);
            hook = m_owner->m_hook;
        }
        if (hook) {
            hr = hook(sample);
            if (hr != S_OK)
                return hr;
        }
        GrabbedSample g;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const long length = sample->GetActualDataLength();
        g.bufferSize = sample->GetSize();
        REFERENCE_TIME start = 0, stop = 0;
        if (SUCCEEDED(sample->GetTime(&start, &stop))) {
            g.hasTime = true;
            g.start = start;
            g.stop = stop;
        }
        std::int64_t ms = 0, me = 0;
        if (SUCCEEDED(sample->GetMediaTime(&ms, &me))) {
            g.hasMediaTime = true;
            g.mediaStart = ms;
            g.mediaStop = me;
        }
        g.discontinuity = sample->IsDiscontinuity() == S_OK;
        g.syncPoint = sample->IsSyncPoint() == S_OK;
        g.preroll = sample->IsPreroll() == S_OK;
        {
            std::lock_guard lock(m_owner->m_mutex);
            if (data && length > 0)
                m_owner->m_bytes.insert(m_owner->m_bytes.end(), data, data + length);
            if (m_owner->m_keep) {
                if (data && length > 0)
                    g.data.assign(data, data + length);
                m_owner->m_samples.push_back(std::move(g));
            }
            ++m_owner->m_count;
        }
        m_owner->m_cv.notify_all();
        return S_OK;
    }

    HRESULT EndOfStream() override
    {
        const HRESULT hr = CheckStreaming();
        if (hr != S_OK)
            return hr;
        {
            std::lock_guard lock(m_owner->m_mutex);
            ++m_owner->m_endOfStream;
        }
        m_owner->m_cv.notify_all();
        m_owner->NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }

    HRESULT BeginFlush() override
    {
        {
            std::lock_guard lock(m_owner->m_mutex);
            ++m_owner->m_beginFlush;
        }
        return CBaseInputPin::BeginFlush();
    }

    HRESULT EndFlush() override
    {
        {
            std::lock_guard lock(m_owner->m_mutex);
            ++m_owner->m_endFlush;
        }
        return CBaseInputPin::EndFlush();
    }

private:
    CSampleGrabber* m_owner;
    CMediaType m_accepted;
    bool m_hasRequirements;
    ALLOCATOR_PROPERTIES m_requirements{};
};

CSampleGrabber::CSampleGrabber(const CMediaType& accepted, const ALLOCATOR_PROPERTIES* requirements)
    : CBaseFilter("CSampleGrabber", nullptr, &m_lock, CLSID_TestSampleGrabber)
{
    HRESULT hr = S_OK;
    m_pin = new Pin(this, accepted, requirements, &hr);
}

CSampleGrabber::~CSampleGrabber()
{
    delete m_pin;
}

CBasePin* CSampleGrabber::GetPin(int n)
{
    return n == 0 ? m_pin : nullptr;
}

CBaseInputPin* CSampleGrabber::InputPin()
{
    return m_pin;
}

void CSampleGrabber::SetReceiveHook(std::function<HRESULT(IMediaSample*)> hook)
{
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

void CSampleGrabber::SetKeepSamples(bool keep)
{
    std::lock_guard lock(m_mutex);
    m_keep = keep;
}

std::vector<GrabbedSample> CSampleGrabber::Samples() const
{
    std::lock_guard lock(m_mutex);
    return m_samples;
}

std::vector<BYTE> CSampleGrabber::AllBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

long CSampleGrabber::SampleCount() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

long CSampleGrabber::EndOfStreamCount() const
{
    std::lock_guard lock(m_mutex);
    return m_endOfStream;
}

long CSampleGrabber::BeginFlushCount() const
{
    std::lock_guard lock(m_mutex);
    return m_beginFlush;
}

long CSampleGrabber::EndFlushCount() const
{
    std::lock_guard lock(m_mutex);
    return m_endFlush;
}

bool CSampleGrabber::WaitForSamples(long count, std::uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_count >= count; });
}

bool CSampleGrabber::WaitForBytes(std::size_t bytes, std::uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_bytes.size() >= bytes; });
}

bool CSampleGrabber::WaitForEndOfStream(std::uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_endOfStream > 0; });
}

void CSampleGrabber::Clear()
{
    std::lock_guard lock(m_mutex);
    m_samples.clear();
    m_bytes.clear();
    m_count = 0;
    m_endOfStream = 0;
}
