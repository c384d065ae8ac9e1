#include "filters/ZqOttFilter/ZqOttFilter.h"

#include "platform/os/Thread.h"

#include <cstring>

CZqOttFilter::CEsPin::CEsPin(HRESULT* result, CZqOttFilter* filter, LPCWSTR pinName)
    : CSourceStream(nullptr, result, filter, pinName), m_owner(filter)
{
}

CZqOttFilter::CEsPin::~CEsPin()
{
    // The thread goes first (the base class's destructor would stop it after these members).
    if (ThreadExists()) {
        Stop();
        Exit();
    }
    Close();
    m_chain.current.reset();
    m_unit.reset();
}

HRESULT CZqOttFilter::CEsPin::GetMediaType(CMediaType* type)
{
    *type = CurrentMediaType();
    return S_OK;
}

HRESULT CZqOttFilter::CEsPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    request->cBuffers = 1;
    request->cbBuffer = kSampleBytes;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cBuffers < 1 || actual.cbBuffer < kSampleBytes || actual.cbAlign < 0)
        return E_FAIL;
    return S_OK;
}

HRESULT CZqOttFilter::CEsPin::DeliverBeginFlush()
{
    const HRESULT hr = CSourceStream::DeliverBeginFlush();
    m_discontinuityPending = true;
    return hr;
}

HRESULT CZqOttFilter::CEsPin::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    for (;;) {
        std::uint32_t command = 0;
        if (CheckRequest(&command)) {
            if (command == CMD_STOP)
                return 1;  // answered by the thread procedure
            Reply(command == CMD_RUN || command == CMD_PAUSE ? std::uint32_t(S_OK) : std::uint32_t(E_UNEXPECTED));
            continue;
        }
        if (!m_unit && m_owner->TakeEnd(this)) {
            DeliverEndOfStream();
            continue;
        }
        if (!m_unit && m_owner->IsUnitDue(this)) {
            m_unit = m_owner->PopUnit(this);
            if (m_unit && m_unit->m_data.empty()) {
                if (m_unit->m_timeStamp)
                    m_unit->m_timeStamp->reason = AvTimeStamp::TransferFault;
                m_unit.reset();
            }
        }
        if (!m_unit) {
            Platform::Sleep(1);
            continue;
        }
        IMediaSample* sample = nullptr;
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) {
            Platform::Sleep(1);
            continue;
        }
        HRESULT hr = FillBuffer(sample);
        if (hr == S_OK) {
            hr = Deliver(sample);
            sample->Release();
            if (hr != S_OK)
                return S_OK;  // the downstream pin stopped the stream
            continue;
        }
        sample->Release();
        DeliverEndOfStream();
        if (hr == S_FALSE)
            return S_OK;
        m_owner->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
}

namespace {

// A copy of a local record that the manager numbers and keeps; its times, flags and note stay.
AvTimeStampPtr OttNumberedStamp(AvTimeStampManagerCallbacks* callbacks, const AvTimeStampPtr& local)
{
    AvTimeStampPtr numbered = CreateAvTimeStampWithParent(callbacks, local, 0, local->unitLast, local->mediaType);
    numbered->flags = local->flags;
    numbered->note = local->note;
    numbered->unitFirst = local->unitFirst;
    return numbered;
}

}  // namespace

HRESULT CZqOttFilter::CEsPin::FillBuffer(IMediaSample* sample)
{
    if (!m_unit)
        return S_FALSE;
    MediaSample& unit = *m_unit;
    AvTimeStampManagerCallbacks* callbacks = m_owner->TimeStampCallbacks();
    // Every sample cut from a stamped unit carries that unit's record.
    if (unit.m_timeStamp) {
        // The decoder finds the record again by its number: a record made without the manager
        // has none (0), and a 0 key could be matched by any other unnumbered record left in the
        // store (a previous graph's, or a store nobody reads). Such a record travels on as a
        // numbered copy.
        if (callbacks && unit.m_timeStamp->sequence == 0)
            unit.m_timeStamp = OttNumberedStamp(callbacks, unit.m_timeStamp);
        m_chain.current = unit.m_timeStamp;
        m_chain.useCount = 0;
        m_chain.subId = unit.m_timeStamp->unitLast + 1;
    }
    AvTimeStampPtr stamp = m_chain.NextStamp(callbacks);
    stamp->exitOttFilterTime = m_owner->SteadyClock().SteadyNanoseconds();
    if (m_owner->FilterState() == 1) {
        stamp->flags |= AvTimeStamp::FilterPaused;
        stamp->sampleTime = 0;
    } else {
        stamp->sampleTime = stamp->presentTime / 100 + m_owner->RunOffset();
    }
    const REFERENCE_TIME start = stamp->sampleTime;
    const REFERENCE_TIME end = start + 1;
    const std::int64_t media = stamp->sequence;

    std::size_t taken = 0;
    {
        std::lock_guard lock(m_owner->FillLock());
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        taken = std::min<std::size_t>(std::size_t(std::max(0L, sample->GetSize())), unit.m_data.size());
        if (data && taken)
            std::memcpy(data, unit.m_data.data(), taken);
        sample->SetActualDataLength(long(taken));
        sample->SetTime(&start, &end);
        sample->SetMediaTime(&media, &media);
        sample->SetDiscontinuity(m_discontinuityPending || unit.m_discontinuity ? TRUE : FALSE);
        m_discontinuityPending = false;
    }
    if (unit.m_data.size() > taken) {
        unit.m_data.erase(unit.m_data.begin(), unit.m_data.begin() + std::ptrdiff_t(taken));
        // The rest continues the unit: it is not a discontinuity of its own.
        unit.m_discontinuity = false;
        stamp->flags |= AvTimeStamp::LargePes;
    } else {
        m_unit.reset();
        m_chain.current.reset();
    }
    if (callbacks) {
        const AvTimeStamp::TStore store =
            stamp->mediaType == AvTimeStamp::MediaVideo ? AvTimeStamp::kVideoStore : AvTimeStamp::kOtherStore;
        callbacks->Store(store, stamp);
    }
    return S_OK;
}
