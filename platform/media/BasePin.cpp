/*
 * Connects pins, agrees on a media type and an allocator, and moves samples from an output pin to
 * an input pin. Connect runs on one pin and calls ReceiveConnection on the other; each side goes
 * through CheckConnect, CheckMediaType, SetMediaType and CompleteConnect, and calls BreakConnect
 * when an attempt fails. An output pin settles the allocator in CompleteConnect, commits it in
 * Active and decommits it in Inactive; in between, Deliver calls the other pin's Receive. The
 * dynamic output pin can also change the type while connected and marks the next delivered sample
 * with it.
 */
#include "platform/media/BasePin.h"

#include "platform/media/BaseFilter.h"
#include "platform/os/Event.h"

#include <utility>

// ---- CBasePin ----------------------------------------------------------------------------------

CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT*, LPCWSTR pinName,
                   PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr), m_dir(direction), m_pLock(lock), m_filter(filter)
{
    if (pinName)
        m_name.assign(pinName, WideLength(pinName));
}

CBasePin::~CBasePin()
{
    if (m_connected)
        m_connected->Release();
}

HRESULT CBasePin::QueryInterface(REFIID iid, void** object)
{
    // Pins answer their own interfaces but share the filter's reference count.
    return NonDelegatingQueryInterface(iid, object);
}

// The count lives in the filter: a reference on a pin is a reference on its filter. Two connected
// pins of this class therefore keep each other's filters alive until they are disconnected.
ULONG CBasePin::AddRef()
{
    return m_filter->AddRef();
}

ULONG CBasePin::Release()
{
    return m_filter->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IPin::kIid || iid == IID_IUnknown)
        return GetInterface(static_cast<IPin*>(this), object);
    if (iid == IQualityControl::kIid)
        return GetInterface(static_cast<IQualityControl*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

bool CBasePin::IsStopped() const
{
    return m_filter->IsStopped();
}

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    if (!receivePin)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    if (m_connected)
        return VFW_E_ALREADY_CONNECTED;
    // Refused while the filter is paused or running, unless the pin is marked as able to connect
    // then.
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    CMediaType partial;
    partial.majortype = GUID_NULL;
    if (type)
        partial = *type;
    const HRESULT hr = AgreeMediaType(receivePin, type ? &partial : nullptr);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* partial)
{
    // A fully specified type is tried as it stands.
    if (partial && !(partial->majortype == GUID_NULL) && !(partial->subtype == GUID_NULL) &&
        !(partial->formattype == GUID_NULL))
        return AttemptConnection(receivePin, partial);

    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    // Two passes, one over each pin's list. With m_bTryMyTypesFirst set, pass 0 gives true ==
    // true, this pin's types, and pass 1 gives false == true, the other pin's; with it clear the
    // order is reversed.
    for (int pass = 0; pass < 2; ++pass) {
        const bool mine = (pass == 0) == m_bTryMyTypesFirst;
        IEnumMediaTypes* types = nullptr;
        const HRESULT hr = mine ? EnumMediaTypes(&types) : receivePin->EnumMediaTypes(&types);
        if (FAILED(hr) || !types)
            continue;
        const HRESULT tried = TryMediaTypes(receivePin, partial, types);
        types->Release();
        if (SUCCEEDED(tried))
            return S_OK;
        // Keeps the more telling error: a list without a match does not hide why a real attempt
        // failed.
        if (tried != VFW_E_NO_ACCEPTABLE_TYPES)
            last = tried;
    }
    return last;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types)
{
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* raw = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &raw, &fetched) != S_OK || fetched != 1)
            return last;
        // The copy lets the enumerator's block be freed at once, so no path below has to do it.
        CMediaType candidate(*raw);
        DeleteMediaType(raw);
        if (partial && !candidate.MatchesPartial(*partial))
            continue;
        const HRESULT hr = AttemptConnection(receivePin, &candidate);
        if (SUCCEEDED(hr))
            return S_OK;
        last = hr;
    }
}

// Tries one type from start to end and leaves m_connected null if a step fails, ready for the next
// type. Connect has already checked that the pin is free and holds the lock.
HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type)
{
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        // CheckConnect may have taken something already, as the output pin does with the
        // IMemInputPin, so even its failure is followed by BreakConnect.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(type);
    // Only S_OK accepts. S_FALSE counts as a success for SUCCEEDED, so it is turned into an error
    // below; otherwise TryMediaTypes would take the refusal for a connection.
    if (hr != S_OK) {
        BreakConnect();
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Set before ReceiveConnection, so that m_connected is already valid if the other side calls
    // back during the handshake.
    m_connected = receivePin;
    m_connected->AddRef();
    hr = SetMediaType(type);
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(this, type);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receivePin);
            if (SUCCEEDED(hr))
                return S_OK;
            // The other side has accepted and is connected by now, so it has to be told to let go.
            receivePin->Disconnect();
        }
    }
    BreakConnect();
    m_connected->Release();
    m_connected = nullptr;
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// The receiving half of Connect, run on the pin that is being connected to. The type is fixed by
// now, so it is accepted or refused without a search; the connecting pin does the searching.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    if (m_connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType mt(*type);
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_connected = connector;
    m_connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(connector);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    BreakConnect();
    m_connected->Release();
    m_connected = nullptr;
    return hr;
}

HRESULT CBasePin::Disconnect()
{
    CAutoLock lock(*m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!m_connected)
        return S_FALSE;
    // On failure m_connected stays, so the pin is still connected and Disconnect can be called
    // again.
    const HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    m_connected->Release();
    m_connected = nullptr;
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = m_connected;
    if (!m_connected)
        return VFW_E_NOT_CONNECTED;
    m_connected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    if (!m_connected) {
        *type = CMediaType();
        type->pbFormat = nullptr;
        type->cbFormat = 0;
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = m_filter;
    // The caller must release pFilter.
    m_filter->AddRef();
    info->dir = m_dir;
    CopyWideName(info->achName, 128, m_name);
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction)
{
    if (!direction)
        return E_POINTER;
    *direction = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id)
{
    if (!id)
        return E_POINTER;
    *id = CoTaskMemDup(m_name);
    return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    const CMediaType mt(*type);
    const HRESULT hr = CheckMediaType(&mt);
    // Any answer but S_OK, errors included, becomes S_FALSE, a plain no.
    return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types)
{
    if (!types)
        return E_POINTER;
    *types = new CEnumMediaTypes(this);
    return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    m_tStart = start;
    m_tStop = stop;
    m_rate = rate;
    return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter* self, Quality q)
{
    if (m_qualitySink)
        return m_qualitySink->Notify(self, q);
    return E_NOTIMPL;
}

HRESULT CBasePin::SetSink(IQualityControl* sink)
{
    // Kept without a reference, so the sink must stay alive until it is replaced or the pin is
    // gone.
    m_qualitySink = sink;
    return S_OK;
}

// The default for a pin that lists no types. VFW_S_NO_MORE_ITEMS is a success code, so callers
// compare with S_OK instead of using SUCCEEDED.
HRESULT CBasePin::GetMediaType(int position, CMediaType*)
{
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type)
{
    m_mt = *type;
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pin)
{
    PIN_DIRECTION other;
    const HRESULT hr = pin->QueryDirection(&other);
    if (FAILED(hr))
        return hr;
    return other == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*)
{
    return S_OK;
}

HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}

HRESULT CBasePin::Inactive()
{
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME)
{
    return S_OK;
}

// ---- CEnumMediaTypes ---------------------------------------------------------------------------

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, int position) : m_pin(pin), m_position(position)
{
    m_pin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes()
{
    m_pin->Release();
}

HRESULT CEnumMediaTypes::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IEnumMediaTypes::kIid)
        return GetInterface(static_cast<IEnumMediaTypes*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CEnumMediaTypes::AddRef()
{
    return ULONG(++m_cRef);
}

ULONG CEnumMediaTypes::Release()
{
    const long left = --m_cRef;
    if (left == 0)
        delete this;
    return ULONG(left);
}

HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched)
{
    if (!types)
        return E_POINTER;
    ULONG n = 0;
    while (n < count) {
        CMediaType mt;
        // The list is not stored: each item is asked from the pin by position, so a pin whose
        // types have changed since the last call answers with its present ones.
        if (m_pin->GetMediaType(m_position, &mt) != S_OK)
            break;
        ++m_position;
        types[n] = CreateMediaType(&mt);
        if (!types[n])
            break;
        ++n;
    }
    if (fetched)
        *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG count)
{
    m_position += int(count);
    CMediaType mt;
    return m_pin->GetMediaType(m_position, &mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Reset()
{
    m_position = 0;
    return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** clone)
{
    if (!clone)
        return E_POINTER;
    *clone = new CEnumMediaTypes(m_pin, m_position);
    return S_OK;
}

// ---- CBaseInputPin -----------------------------------------------------------------------------

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                             LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, result, pinName, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator)
        m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IMemInputPin::kIid)
        return GetInterface(static_cast<IMemInputPin*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    // Made on the first request. Detach hands its reference to m_pAllocator, and the caller gets a
    // second one below.
    if (!m_pAllocator)
        m_pAllocator = CMemAllocator::Create().Detach();
    *allocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    // Referenced before the old one is released, because both can be the same object:
    // DecideAllocator passes back the allocator it got from GetAllocator.
    allocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = allocator;
    m_bReadOnly = readOnly != 0;
    return S_OK;
}

HRESULT CBaseInputPin::CheckStreaming()
{
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    // Tested before the filter state, so that a sample arriving during a flush gets S_FALSE rather
    // than an error, even when the filter is stopped.
    if (m_bFlushing)
        return S_FALSE;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Checks that the pin may stream and follows a type change carried by the sample; the data itself
// is not touched. An override that builds on this should go on only with S_OK, since S_FALSE means
// that a flush is under way.
HRESULT CBaseInputPin::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    AM_MEDIA_TYPE* changed = nullptr;
    if (sample->GetMediaType(&changed) == S_OK && changed) {
        const CMediaType mt(*changed);
        DeleteMediaType(changed);
        if (CheckMediaType(&mt) != S_OK) {
            // From here on CheckStreaming refuses samples until EndFlush or Inactive clears the
            // flag.
            m_bRunTimeError = true;
            m_filter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
        SetMediaType(&mt);
    }
    return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed)
{
    if (!samples || !processed)
        return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        // Only samples taken with S_OK are counted. If the second of 3 meets a flush, *processed
        // is 1 and the result is S_FALSE.
        if (hr != S_OK)
            break;
        ++*processed;
    }
    return hr;
}

HRESULT CBaseInputPin::BeginFlush()
{
    CAutoLock lock(*m_pLock);
    m_bFlushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush()
{
    CAutoLock lock(*m_pLock);
    m_bFlushing = false;
    // The stream starts afresh after a flush, so an earlier type error no longer blocks it.
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (m_pAllocator) {
        const HRESULT hr = m_pAllocator->Decommit();
        // The allocator stays in place when Decommit fails, and Disconnect then keeps the
        // connection as well.
        if (FAILED(hr))
            return hr;
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

// A connected pin without an allocator answers VFW_E_NO_ALLOCATOR, which CBaseFilter::Stop returns
// if it is the first failure; the filter still stops. The flags are cleared before that test, so
// the next start does not inherit them either way.
HRESULT CBaseInputPin::Inactive()
{
    m_bRunTimeError = false;
    m_bFlushing = false;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

// ---- CBaseOutputPin ----------------------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                               LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, result, pinName, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin()
{
    if (m_pAllocator)
        m_pAllocator->Release();
    if (m_pInputPin)
        m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    IMemInputPin* input = nullptr;
    hr = pin->QueryInterface(IMemInputPin::kIid, reinterpret_cast<void**>(&input));
    if (FAILED(hr) || !input)
        return E_NOINTERFACE;
    // A pointer can still be here if an earlier BreakConnect returned at a failed Decommit. The
    // new one already carries its reference from QueryInterface.
    if (m_pInputPin)
        m_pInputPin->Release();
    m_pInputPin = input;
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    // Relies on CheckConnect having stored m_pInputPin earlier in the same attempt.
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator)
{
    *allocator = CMemAllocator::Create().Detach();
    return S_OK;
}

// Settles on an allocator that both pins use. The input pin's own comes first; if there is none,
// or it cannot be sized or is refused, one from InitAllocator goes through the same steps.
// DecideBufferSize comes before NotifyAllocator, so the input pin hears only of an allocator whose
// buffers are settled. On success *allocator holds a reference; on failure it is null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator)
{
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    ALLOCATOR_PROPERTIES request{};
    pin->GetAllocatorRequirements(&request);
    // The request starts as zeros, and an input pin with no wishes may leave it so. An alignment
    // of 0 cannot be used for rounding; 1 means no special alignment.
    if (request.cbAlign == 0)
        request.cbAlign = 1;

    HRESULT hr = pin->GetAllocator(allocator);
    if (SUCCEEDED(hr) && *allocator) {
        hr = DecideBufferSize(*allocator, &request);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    // Dropped before the second try, or InitAllocator would overwrite the pointer and its
    // reference would be lost.
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    hr = InitAllocator(allocator);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*allocator, &request);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        const HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr))
            return hr;
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::Active()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    // An allocator gives out no buffers until it is committed, which is why CBaseFilter::Pause
    // calls Active before it stores the paused state.
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    m_bRunTimeError = false;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    // By the IMemAllocator contract, Decommit also releases a thread that is waiting in GetBuffer,
    // so a worker blocked there can go on and end.
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          std::uint32_t flags)
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample)
{
    // Samples go through IMemInputPin, while end of stream, flushes and segments go through IPin;
    // hence the two pointers to the same pin.
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    if (!m_connected)
        return VFW_E_NOT_CONNECTED;
    return m_connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    if (!m_connected)
        return VFW_E_NOT_CONNECTED;
    return m_connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    if (!m_connected)
        return VFW_E_NOT_CONNECTED;
    return m_connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    if (!m_connected)
        return VFW_E_NOT_CONNECTED;
    return m_connected->NewSegment(start, stop, rate);
}

// ---- CDynamicOutputPin -------------------------------------------------------------------------

CDynamicOutputPin::CDynamicOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                                     LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, lock, result, pinName)
{
}

CDynamicOutputPin::~CDynamicOutputPin()
{
    if (m_graphConfig)
        m_graphConfig->Release();
}

void CDynamicOutputPin::SetConfigInfo(IGraphConfig* graphConfig, Platform::Event* stopEvent)
{
    // Referenced first, in case the same object is set again. stopEvent is only borrowed and must
    // outlive its use by this pin.
    if (graphConfig)
        graphConfig->AddRef();
    if (m_graphConfig)
        m_graphConfig->Release();
    m_graphConfig = graphConfig;
    m_stopEvent = stopEvent;
}

HRESULT CDynamicOutputPin::StartUsingOutputPin()
{
    // One lock covers the test and the count. Each S_OK has to be matched by one
    // StopUsingOutputPin; a failed call must not be, as it counted nothing.
    std::lock_guard lock(m_useMutex);
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    ++m_users;
    return S_OK;
}

void CDynamicOutputPin::StopUsingOutputPin()
{
    std::lock_guard lock(m_useMutex);
    if (m_users > 0)
        --m_users;
}

// Changes the type without disconnecting. The other pin is asked first, so its refusal leaves
// everything as it was. If SetMediaType or DecideBufferSize fails later, the previous type is set
// again and the allocator is committed again if the filter was active.
HRESULT CDynamicOutputPin::ChangeMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    IPin* connected = m_connected;
    if (!connected || !m_pAllocator || !m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    if (connected->QueryAccept(type) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;

    // Size the buffers for the new type: the allocator must have all its samples back.
    const bool wasCommitted = !IsStopped();
    HRESULT hr = m_pAllocator->Decommit();
    if (FAILED(hr))
        return hr;
    const CMediaType previous = m_mt;
    // Through SetMediaType, so that a derived pin learns the new format as it does on connection.
    hr = SetMediaType(type);
    if (FAILED(hr)) {
        SetMediaType(&previous);
        if (wasCommitted)
            m_pAllocator->Commit();
        return hr;
    }
    ALLOCATOR_PROPERTIES request{};
    m_pInputPin->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0)
        request.cbAlign = 1;
    hr = DecideBufferSize(m_pAllocator, &request);
    if (FAILED(hr)) {
        SetMediaType(&previous);
        if (wasCommitted)
            m_pAllocator->Commit();
        return hr;
    }
    m_pInputPin->NotifyAllocator(m_pAllocator, FALSE);
    if (wasCommitted) {
        hr = m_pAllocator->Commit();
        if (FAILED(hr))
            return hr;
    }
    // The mark is set last, once the buffers fit the new type. Deliver reads it under the same
    // mutex, possibly on another thread.
    std::lock_guard lock(m_useMutex);
    m_typeChanged = true;
    return S_OK;
}

HRESULT CDynamicOutputPin::Deliver(IMediaSample* sample)
{
    if (sample) {
        std::lock_guard lock(m_useMutex);
        if (m_typeChanged) {
            // The first sample delivered after a change tells the downstream pin. It is marked
            // here, not when it is taken from the allocator: a sample taken and released
            // undelivered must not carry the change away with it.
            sample->SetMediaType(&m_mt);
            m_typeChanged = false;
        }
    }
    // Called without the mutex, since the other pin's Receive may take long and
    // StartUsingOutputPin and StopUsingOutputPin need it meanwhile.
    return CBaseOutputPin::Deliver(sample);
}

HRESULT CDynamicOutputPin::Inactive()
{
    {
        // The braces release the mutex before the allocator is decommitted.
        std::lock_guard lock(m_useMutex);
        m_typeChanged = false;
    }
    return CBaseOutputPin::Inactive();
}
