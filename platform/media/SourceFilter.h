#pragma once
// A source filter whose output pins push samples from a worker thread each.
//
// CSourceStream runs its thread from Active (the filter leaves stopped) to Inactive (it stops):
// the thread loops GetDeliveryBuffer, FillBuffer, Deliver until a stop command arrives, the
// downstream pin refuses a sample, or FillBuffer ends the stream (S_FALSE) or fails (the graph
// gets EC_ERRORABORT). Inactive decommits the allocator first, so a thread waiting for a buffer
// wakes, and then stops the thread.

#include "platform/media/AMThread.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/BasePin.h"

#include <vector>

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(const char* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* result = nullptr);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // The pins register themselves on construction and leave on destruction.
    HRESULT AddPin(CSourceStream* pin);
    HRESULT RemovePin(CSourceStream* pin);
    CCritSec* pStateLock() { return &m_cStateLock; }

protected:
    CCritSec m_cStateLock;
    std::vector<CSourceStream*> m_paStreams;  // owned: deleted with the filter
};

class CSourceStream : public CBaseOutputPin, public CAMThread {
public:
    enum Command : std::uint32_t { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };

    CSourceStream(const char* objectName, HRESULT* result, CSource* filter, LPCWSTR pinName);
    ~CSourceStream() override;

    // Fills one sample; S_OK delivers it, S_FALSE ends the stream, an error aborts it.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    // The thread's work loop while paused or running.
    virtual HRESULT DoBufferProcessingLoop();
    // Asked before each buffer is taken from the allocator; while false the loop waits a
    // millisecond and asks again (commands are still answered).
    virtual bool ReadyToDeliver() { return true; }
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // One media type only: position 0.
    virtual HRESULT GetMediaType(CMediaType*) { return E_UNEXPECTED; }
    HRESULT QueryId(LPWSTR* id) override;

protected:
    std::uint32_t ThreadProc() override;
    HRESULT Init() { return HRESULT(CallWorker(CMD_INIT)); }
    HRESULT Exit() { return HRESULT(CallWorker(CMD_EXIT)); }
    HRESULT Run() { return HRESULT(CallWorker(CMD_RUN)); }
    HRESULT Pause() { return HRESULT(CallWorker(CMD_PAUSE)); }
    HRESULT Stop() { return HRESULT(CallWorker(CMD_STOP)); }
    using CBasePin::Run;

    CSource* m_pFilter;
    CCritSec m_cSharedState;
};
