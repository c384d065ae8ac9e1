#include "platform/media/PushSource.h"

#include <atomic>

inline constexpr CLSID CLSID_TestPushSource = MakeGuid("{4F1B8A3C-2D74-4E55-9C61-7A0B3E2D9F11}");

class CPushSource::Pin final : public CSourceStream {
public:
    Pin(CPushSource* filter, const CMediaType& type, long size, long count, Generator generator, HRESULT* hr)
        : CSourceStream("CPushSource::Pin", hr, filter, u"Out"), m_type(type), m_size(size), m_count(count),
          m_generator(std::move(generator))
    {
    }

    HRESULT GetMediaType(CMediaType* type) override
    {
        *type = m_type;
        return S_OK;
    }
    using CSourceStream::GetMediaType;

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        request->cBuffers = m_count;
        request->cbBuffer = m_size;
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(request, &actual);
        if (FAILED(hr))
            return hr;
        return actual.cBuffers < m_count || actual.cbBuffer < m_size ? E_FAIL : S_OK;
    }

    HRESULT FillBuffer(IMediaSample* sample) override
    {
        const long index = m_filled.load();
        const HRESULT hr = m_generator(sample, index);
        if (hr == S_OK)
            m_filled.store(index + 1);
        return hr;
    }

    CMediaType m_type;
    long m_size;
    long m_count;
    Generator m_generator;
    std::atomic<long> m_filled{0};
};

CPushSource::CPushSource(const CMediaType& type, long bufferSize, long bufferCount, Generator generator)
    : CSource("CPushSource", nullptr, CLSID_TestPushSource)
{
    HRESULT hr = S_OK;
    m_pin = new Pin(this, type, bufferSize, bufferCount, std::move(generator), &hr);
}

CPushSource::~CPushSource()
{
    delete m_pin;
}

CBaseOutputPin* CPushSource::OutputPin()
{
    return m_pin;
}

long CPushSource::FilledCount() const
{
    return m_pin->m_filled.load();
}
