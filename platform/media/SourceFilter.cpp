/*
 * Keeps a filter's list of output pins and drives one streaming thread per pin through a command
 * handshake. Active and Inactive run on the caller's thread under the filter's state lock and send
 * the commands. ThreadProc answers them on the worker and hands over to DoBufferProcessingLoop,
 * which looks for a new command between samples. The order is Init, Pause, then Stop before Exit.
 * The pin list is guarded by the same state lock.
 */
#include "platform/media/SourceFilter.h"

#include "platform/os/Thread.h"

#include <algorithm>

// ---- CSource -----------------------------------------------------------------------------------

CSource::CSource(const char* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* result)
    : CBaseFilter(objectName, outer, &m_cStateLock, clsid, result)
{
}

// Takes the last pin afresh in each round, since the erase in RemovePin would invalidate an
// iterator held across the delete.
CSource::~CSource()
{
    // Deleting a pin removes it from the list.
    while (!m_paStreams.empty())
        delete m_paStreams.back();
}

int CSource::GetPinCount()
{
    CAutoLock lock(m_cStateLock);
    return int(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n)
{
    CAutoLock lock(m_cStateLock);
    if (n < 0 || std::size_t(n) >= m_paStreams.size())
        return nullptr;
    return m_paStreams[std::size_t(n)];
}

HRESULT CSource::AddPin(CSourceStream* pin)
{
    CAutoLock lock(m_cStateLock);
    m_paStreams.push_back(pin);
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin)
{
    CAutoLock lock(m_cStateLock);
    auto it = std::find(m_paStreams.begin(), m_paStreams.end(), pin);
    if (it == m_paStreams.end())
        return S_FALSE;
    // Later pins move down one place, so the index a caller passes to GetPin can mean another pin
    // afterwards.
    m_paStreams.erase(it);
    return S_OK;
}

// ---- CSourceStream -----------------------------------------------------------------------------

CSourceStream::CSourceStream(const char* objectName, HRESULT* result, CSource* filter, LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, filter->pStateLock(), result, pinName), m_pFilter(filter)
{
    filter->AddPin(this);
}

CSourceStream::~CSourceStream()
{
    // Stop has to precede Exit: while samples flow, the processing loop answers CMD_EXIT with
    // E_UNEXPECTED and carries on, so the thread would not end.
    if (ThreadExists()) {
        Stop();
        Exit();
    }
    Close();
    m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::QueryId(LPWSTR* id)
{
    return CBasePin::QueryId(id);
}

// Accepts just the one type the derived pin reports. With the default GetMediaType, which returns
// E_UNEXPECTED, every type is refused.
HRESULT CSourceStream::CheckMediaType(const CMediaType* type)
{
    CAutoLock lock(m_cSharedState);
    CMediaType mine;
    if (FAILED(GetMediaType(&mine)))
        return E_FAIL;
    return mine == *type ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    // This is a success code, so a caller that tests only FAILED would take the untouched type for
    // a real one.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(type);
}

HRESULT CSourceStream::Active()
{
    CAutoLock lock(*m_pFilter->pStateLock());
    if (m_pFilter->IsActive())
        return S_FALSE;
    // An unconnected pin gets no thread but reports success, so it does not keep the filter from
    // starting.
    if (!IsConnected())
        return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    if (!Create("SourceStream"))
        return E_FAIL;
    // Blocks until the worker has run OnThreadCreate and returns its result, so a failed setup
    // surfaces here, before any sample is made.
    hr = Init();
    if (FAILED(hr))
        return hr;
    return Pause();
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock lock(*m_pFilter->pStateLock());
    if (!IsConnected())
        return S_OK;
    // Decommit first: a thread waiting for a buffer then wakes and sees the stop command.
    const HRESULT hr = CBaseOutputPin::Inactive();
    if (ThreadExists()) {
        Stop();
        Exit();
    }
    Close();
    return hr;
}

std::uint32_t CSourceStream::ThreadProc()
{
    std::uint32_t command;
    do {
        command = GetRequest();
        if (command != CMD_INIT)
            Reply(std::uint32_t(E_UNEXPECTED));
    } while (command != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        // Runs after a failed OnThreadCreate too, so an override must cope with a half-finished
        // setup.
        OnThreadDestroy();
        Reply(std::uint32_t(hr));
        return 1;
    }
    Reply(S_OK);

    do {
        command = GetRequest();
        switch (command) {
        case CMD_EXIT:
            Reply(S_OK);
            break;
        case CMD_RUN:
        case CMD_PAUSE:
            // The reply goes out before the loop starts; otherwise the caller of Pause or Run
            // would stay blocked for as long as the stream plays.
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case CMD_STOP:
            Reply(S_OK);
            break;
        default:
            Reply(std::uint32_t(E_NOTIMPL));
            break;
        }
    } while (command != CMD_EXIT);

    OnThreadDestroy();
    return 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    std::uint32_t command;
    do {
        while (!CheckRequest(&command)) {
            if (!ReadyToDeliver()) {
                Platform::Sleep(1);
                continue;
            }
            IMediaSample* sample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                // A failed request is retried, not treated as the end: after Inactive decommits
                // the allocator, this keeps the thread polling until the stop command arrives.
                Platform::Sleep(1);
                continue;
            }
            hr = FillBuffer(sample);
            if (hr == S_OK) {
                hr = Deliver(sample);
                sample->Release();
                if (hr != S_OK)
                    return S_OK;
            } else if (hr == S_FALSE) {
                sample->Release();
                DeliverEndOfStream();
                return S_OK;
            } else {
                sample->Release();
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        // Run or Pause is acknowledged and streaming goes on. CMD_STOP gets no reply here:
        // ThreadProc's next GetRequest picks it up and answers it.
        if (command == CMD_RUN || command == CMD_PAUSE)
            Reply(S_OK);
        else if (command != CMD_STOP)
            Reply(std::uint32_t(E_UNEXPECTED));
    } while (command != CMD_STOP);
    return S_FALSE;
}
