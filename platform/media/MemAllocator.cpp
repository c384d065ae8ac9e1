#include "platform/media/MemAllocator.h"

#include <algorithm>
#include <cstring>

// ---- CMediaSample ------------------------------------------------------------------------------

CMediaSample::CMediaSample(CMemAllocator* allocator, BYTE* buffer, long size)
    : m_allocator(allocator), m_buffer(buffer), m_size(size)
{
}

CMediaSample::~CMediaSample()
{
    DeleteMediaType(m_type);
}

HRESULT CMediaSample::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IMediaSample::kIid)
        return GetInterface(static_cast<IMediaSample*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef()
{
    return ULONG(m_cRef.fetch_add(1) + 1);
}

ULONG CMediaSample::Release()
{
    const long left = m_cRef.fetch_sub(1) - 1;
    if (left == 0)
        m_allocator->ReleaseBuffer(this);
    return ULONG(left);
}

void CMediaSample::ResetProperties()
{
    m_actual = 0;
    m_timeValid = m_stopValid = m_mediaTimeValid = false;
    m_sync = m_preroll = m_discontinuity = false;
    m_start = m_stop = m_mediaStart = m_mediaStop = 0;
    DeleteMediaType(m_type);
    m_type = nullptr;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = m_buffer;
    return S_OK;
}

long CMediaSample::GetSize()
{
    return m_size;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    if (!start || !stop)
        return E_POINTER;
    if (!m_timeValid)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = m_start;
    if (!m_stopValid) {
        *stop = m_start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *stop = m_stop;
    return S_OK;
}

HRESULT CMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop)
{
    m_timeValid = start != nullptr;
    m_stopValid = start != nullptr && stop != nullptr;
    m_start = start ? *start : 0;
    m_stop = (start && stop) ? *stop : 0;
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return m_sync ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetSyncPoint(BOOL sync) { m_sync = sync != 0; return S_OK; }
HRESULT CMediaSample::IsPreroll() { return m_preroll ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetPreroll(BOOL preroll) { m_preroll = preroll != 0; return S_OK; }
HRESULT CMediaSample::IsDiscontinuity() { return m_discontinuity ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) { m_discontinuity = discontinuity != 0; return S_OK; }
long CMediaSample::GetActualDataLength() { return m_actual; }

HRESULT CMediaSample::SetActualDataLength(long length)
{
    if (length < 0 || length > m_size)
        return VFW_E_BUFFER_OVERFLOW;
    m_actual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type)
{
    if (!type)
        return E_POINTER;
    if (!m_type) {
        *type = nullptr;
        return S_FALSE;
    }
    *type = CreateMediaType(m_type);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(const AM_MEDIA_TYPE* type)
{
    DeleteMediaType(m_type);
    m_type = nullptr;
    if (type) {
        m_type = CreateMediaType(type);
        if (!m_type)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(std::int64_t* start, std::int64_t* stop)
{
    if (!start || !stop)
        return E_POINTER;
    if (!m_mediaTimeValid)
        return VFW_E_MEDIA_TIME_NOT_SET;
    *start = m_mediaStart;
    *stop = m_mediaStop;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(const std::int64_t* start, const std::int64_t* stop)
{
    if (!start) {
        m_mediaTimeValid = false;
        return S_OK;
    }
    if (!stop)
        return E_POINTER;
    m_mediaTimeValid = true;
    m_mediaStart = *start;
    m_mediaStop = *stop;
    return S_OK;
}

// ---- CMemAllocator -----------------------------------------------------------------------------

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer) : CUnknown(name, outer) {}

CMemAllocator::~CMemAllocator()
{
    std::lock_guard lock(m_mutex);
    FreeBuffersLocked();
}

ComPtr<IMemAllocator> CMemAllocator::Create()
{
    return ComPtr<IMemAllocator>(new CMemAllocator());
}

HRESULT CMemAllocator::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IMemAllocator::kIid)
        return GetInterface(static_cast<IMemAllocator*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual)
        return E_POINTER;
    std::lock_guard lock(m_mutex);
    if (m_committed)
        return VFW_E_ALREADY_COMMITTED;
    if (!m_samples.empty() && m_free.size() != m_samples.size())
        return VFW_E_BUFFERS_OUTSTANDING;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    long align = request->cbAlign <= 0 ? 1 : request->cbAlign;
    if ((align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    m_props.cBuffers = request->cBuffers;
    // Each buffer starts aligned: its size with the prefix is rounded up to the alignment.
    long total = request->cbBuffer + request->cbPrefix;
    total = (total + align - 1) / align * align;
    m_props.cbBuffer = total - request->cbPrefix;
    m_props.cbAlign = align;
    m_props.cbPrefix = request->cbPrefix;
    m_propsSet = true;
    *actual = m_props;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties)
{
    if (!properties)
        return E_POINTER;
    std::lock_guard lock(m_mutex);
    *properties = m_props;
    return S_OK;
}

HRESULT CMemAllocator::Commit()
{
    std::lock_guard lock(m_mutex);
    if (!m_propsSet || m_props.cBuffers <= 0 || m_props.cbBuffer <= 0)
        return VFW_E_SIZENOTSET;
    m_committed = true;
    if (m_decommitPending) {
        // Samples from before the last Decommit are still out: keep the buffers we have.
        m_decommitPending = false;
        return S_OK;
    }
    if (!m_samples.empty())
        return S_OK;
    const long stride = m_props.cbBuffer + m_props.cbPrefix;
    const std::size_t bytes = std::size_t(stride) * std::size_t(m_props.cBuffers) + std::size_t(m_props.cbAlign);
    m_memory.reset(new (std::nothrow) BYTE[bytes]);
    if (!m_memory) {
        m_committed = false;
        return E_OUTOFMEMORY;
    }
    std::uintptr_t base = reinterpret_cast<std::uintptr_t>(m_memory.get());
    base = (base + std::uintptr_t(m_props.cbAlign) - 1) / std::uintptr_t(m_props.cbAlign) * std::uintptr_t(m_props.cbAlign);
    for (long i = 0; i < m_props.cBuffers; ++i) {
        BYTE* buffer = reinterpret_cast<BYTE*>(base) + std::size_t(i) * std::size_t(stride) + std::size_t(m_props.cbPrefix);
        m_samples.push_back(std::make_unique<CMediaSample>(this, buffer, m_props.cbBuffer));
        m_free.push_back(m_samples.back().get());
    }
    return S_OK;
}

HRESULT CMemAllocator::Decommit()
{
    std::lock_guard lock(m_mutex);
    if (!m_committed)
        return S_OK;
    m_committed = false;
    if (m_free.size() == m_samples.size())
        FreeBuffersLocked();
    else
        m_decommitPending = true;
    m_freeCv.notify_all();
    return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                 std::uint32_t flags)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    CMediaSample* taken = nullptr;
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_committed)
                return VFW_E_NOT_COMMITTED;
            if (!m_free.empty())
                break;
            if (flags & AM_GBF_NOWAIT)
                return VFW_E_TIMEOUT;
            m_freeCv.wait(lock);
        }
        taken = m_free.back();
        m_free.pop_back();
        taken->ResetProperties();
        taken->m_cRef.store(1);
    }
    // The loan keeps the allocator alive until the sample comes back.
    AddRef();
    if (start)
        taken->SetTime(start, stop);
    *sample = taken;
    return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample)
{
    auto* s = static_cast<CMediaSample*>(sample);
    {
        std::lock_guard lock(m_mutex);
        s->ResetProperties();
        m_free.push_back(s);
        if (m_decommitPending && m_free.size() == m_samples.size()) {
            m_decommitPending = false;
            FreeBuffersLocked();
        }
        m_freeCv.notify_one();
    }
    Release();
    return S_OK;
}

long CMemAllocator::OutstandingCount() const
{
    std::lock_guard lock(m_mutex);
    return long(m_samples.size() - m_free.size());
}

void CMemAllocator::FreeBuffersLocked()
{
    m_free.clear();
    m_samples.clear();
    m_memory.reset();
}
