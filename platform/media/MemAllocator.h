#pragma once
// Media samples and the allocator that lends them.
//
// CMemAllocator owns a fixed set of buffers of one size. GetBuffer lends a free one as a
// CMediaSample (waiting for one to come back unless told not to); releasing the last reference of
// a sample returns it. Decommit wakes every waiting GetBuffer with VFW_E_NOT_COMMITTED and frees
// the buffers once all samples are back. Each lent sample holds a reference to its allocator.

#include "platform/media/Interfaces.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CMemAllocator;

class CMediaSample final : public IMediaSample {
public:
    CMediaSample(CMemAllocator* allocator, BYTE* buffer, long size);
    ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    // The last release hands the sample back to its allocator.
    ULONG Release() override;

    HRESULT GetPointer(BYTE** buffer) override;
    long GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL sync) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL preroll) override;
    long GetActualDataLength() override;
    HRESULT SetActualDataLength(long length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL discontinuity) override;
    HRESULT GetMediaTime(std::int64_t* start, std::int64_t* stop) override;
    HRESULT SetMediaTime(const std::int64_t* start, const std::int64_t* stop) override;

private:
    friend class CMemAllocator;
    // Clears times, flags, length and type for the next loan.
    void ResetProperties();

    CMemAllocator* m_allocator;
    BYTE* m_buffer;
    long m_size;
    std::atomic<long> m_cRef{0};
    long m_actual = 0;
    bool m_timeValid = false;
    bool m_stopValid = false;
    bool m_mediaTimeValid = false;
    bool m_sync = false;
    bool m_preroll = false;
    bool m_discontinuity = false;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    std::int64_t m_mediaStart = 0;
    std::int64_t m_mediaStop = 0;
    AM_MEDIA_TYPE* m_type = nullptr;
};

class CMemAllocator : public CUnknown, public IMemAllocator {
public:
    explicit CMemAllocator(const char* name = "CMemAllocator", IUnknown* outer = nullptr);
    ~CMemAllocator() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // Creates an allocator with one reference held by the caller.
    static ComPtr<IMemAllocator> Create();

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                      std::uint32_t flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    // Samples lent and not yet returned (for tests and diagnostics).
    long OutstandingCount() const;

private:
    void FreeBuffersLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_freeCv;
    ALLOCATOR_PROPERTIES m_props{0, 0, 1, 0};
    bool m_propsSet = false;
    bool m_committed = false;
    bool m_decommitPending = false;
    std::unique_ptr<BYTE[]> m_memory;
    std::vector<std::unique_ptr<CMediaSample>> m_samples;
    std::vector<CMediaSample*> m_free;
};
