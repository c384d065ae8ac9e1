/*
 * Connects the two pins to one filter object: the pins run their base class checks and forward
 * types, connections and stream calls to the filter, which passes results downstream. Two locks
 * divide the work. m_csReceive is held for the whole of a sample or end of stream, while state
 * changes take m_csFilter and flushes take the pin's own lock. Stop takes m_csFilter first and
 * m_csReceive second, so code already holding m_csReceive must not go on to take m_csFilter.
 */
#include "platform/media/TransformFilter.h"

// ---- Input pin ---------------------------------------------------------------------------------

CTransformInputPin::CTransformInputPin(const char* objectName, CTransformFilter* filter, HRESULT* result,
                                       LPCWSTR pinName)
    : CBaseInputPin(objectName, filter, filter->FilterLock(), result, pinName), m_transform(filter)
{
}

// While the output is unconnected, CheckInputType alone decides; the pairing is then tested when
// the output connects, in CTransformOutputPin::CheckMediaType.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type)
{
    HRESULT hr = m_transform->CheckInputType(type);
    if (hr != S_OK)
        return hr;
    // A type change while the output is connected must suit the output too.
    CTransformOutputPin* output = m_transform->OutputPin();
    if (output && output->IsConnected())
        return m_transform->CheckTransform(type, &output->CurrentMediaType());
    return S_OK;
}

// The filter's hook runs after the base class has accepted the type, so it is not told of a type
// the pin failed to take.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* type)
{
    const HRESULT hr = CBaseInputPin::SetMediaType(type);
    return FAILED(hr) ? hr : m_transform->SetMediaType(PINDIR_INPUT, type);
}

// The filter's hook comes first and can veto the connection with a failure code, in which case the
// base class check is skipped.
HRESULT CTransformInputPin::CheckConnect(IPin* pin)
{
    const HRESULT hr = m_transform->CheckConnect(PINDIR_INPUT, pin);
    return FAILED(hr) ? hr : CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receivePin)
{
    const HRESULT hr = m_transform->CompleteConnect(PINDIR_INPUT, receivePin);
    return FAILED(hr) ? hr : CBaseInputPin::CompleteConnect(receivePin);
}

// The hook's result is ignored, so a filter cannot hold up a disconnect.
HRESULT CTransformInputPin::BreakConnect()
{
    m_transform->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample)
{
    // Held through the transform and the downstream delivery, so samples are handled one at a time
    // and Stop can wait for the current one by taking the same lock.
    CAutoLock lock(m_transform->m_csReceive);
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // Tests for S_OK and not FAILED, because S_FALSE is a success code that also means the sample
    // is not to be processed.
    if (hr != S_OK)
        return hr;
    return m_transform->Receive(sample);
}

HRESULT CTransformInputPin::EndOfStream()
{
    // The same lock as in Receive keeps the end of stream from overtaking a sample still being
    // transformed.
    CAutoLock lock(m_transform->m_csReceive);
    const HRESULT hr = CheckStreaming();
    return hr == S_OK ? m_transform->EndOfStream() : hr;
}

// Does not take m_csReceive: a Receive blocked downstream holds that lock, and the flush is what
// has to release it. This pin starts refusing samples before the flush is passed on.
HRESULT CTransformInputPin::BeginFlush()
{
    CAutoLock lock(*m_pLock);
    const HRESULT hr = CBaseInputPin::BeginFlush();
    return FAILED(hr) ? hr : m_transform->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush()
{
    CAutoLock lock(*m_pLock);
    // The reverse order of BeginFlush: downstream leaves the flush first, so this pin does not
    // accept new samples while the next one would still reject them.
    const HRESULT hr = m_transform->EndFlush();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBasePin::NewSegment(start, stop, rate);
    return m_transform->NewSegment(start, stop, rate);
}

// ---- Output pin --------------------------------------------------------------------------------

CTransformOutputPin::CTransformOutputPin(const char* objectName, CTransformFilter* filter, HRESULT* result,
                                         LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, filter->FilterLock(), result, pinName), m_transform(filter)
{
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type)
{
    CTransformInputPin* input = m_transform->InputPin();
    if (!input || !input->IsConnected())
        return E_UNEXPECTED;
    return m_transform->CheckTransform(&input->CurrentMediaType(), type);
}

// The types offered may depend on the input's type, so there is nothing to list until the input is
// connected.
HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type)
{
    CTransformInputPin* input = m_transform->InputPin();
    if (!input || !input->IsConnected())
        return E_UNEXPECTED;
    return m_transform->GetMediaType(position, type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type)
{
    const HRESULT hr = CBaseOutputPin::SetMediaType(type);
    return FAILED(hr) ? hr : m_transform->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin)
{
    CTransformInputPin* input = m_transform->InputPin();
    // Enforces the connection order, input before output.
    if (!input || !input->IsConnected())
        return E_UNEXPECTED;
    const HRESULT hr = m_transform->CheckConnect(PINDIR_OUTPUT, pin);
    return FAILED(hr) ? hr : CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receivePin)
{
    const HRESULT hr = m_transform->CompleteConnect(PINDIR_OUTPUT, receivePin);
    return FAILED(hr) ? hr : CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    m_transform->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    return m_transform->DecideBufferSize(allocator, request);
}

// ---- Filter ------------------------------------------------------------------------------------

CTransformFilter::CTransformFilter(const char* objectName, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(objectName, outer, &m_csFilter, clsid)
{
}

CTransformFilter::~CTransformFilter()
{
    delete m_pInput;
    delete m_pOutput;
}

// Creates both pins together on the first call, whatever the index. Until then InputPin() and
// OutputPin() return null, which is why other methods test the pointers.
CBasePin* CTransformFilter::GetPin(int n)
{
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new CTransformInputPin("Transform input pin", this, &hr, u"XForm In");
        m_pOutput = new CTransformOutputPin("Transform output pin", this, &hr, u"XForm Out");
    }
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* in, IMediaSample** out)
{
    IMediaSample* sample = nullptr;
    // Can block until a buffer is free. On success the caller owns one reference and must release
    // it; on failure *out is left untouched.
    const HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timed = in->GetTime(&start, &stop);
    // VFW_S_NO_STOP_TIME is also a success code, so SUCCEEDED would not do here: it would copy a
    // stop time the input does not have. With any other result no time is set.
    if (timed == S_OK)
        sample->SetTime(&start, &stop);
    else if (timed == VFW_S_NO_STOP_TIME)
        sample->SetTime(&start, nullptr);
    std::int64_t mediaStart = 0, mediaStop = 0;
    if (SUCCEEDED(in->GetMediaTime(&mediaStart, &mediaStop)))
        sample->SetMediaTime(&mediaStart, &mediaStop);
    // These queries answer no with S_FALSE, which SUCCEEDED would count as yes.
    sample->SetSyncPoint(in->IsSyncPoint() == S_OK);
    sample->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    sample->SetPreroll(in->IsPreroll() == S_OK);
    *out = sample;
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample)
{
    if (!m_pOutput || !m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(sample, &out);
    if (FAILED(hr))
        return hr;
    hr = Transform(sample, out);
    // Deliver's result goes back upstream, so a refusal downstream reaches the source. A dropped
    // sample must become S_OK, since S_FALSE from Receive tells the sender to stop;
    // CSourceStream's loop ends on anything but S_OK.
    if (hr == S_OK)
        hr = m_pOutput->Deliver(out);
    else if (hr == S_FALSE)
        hr = S_OK;  // dropped on purpose
    // Gives back the reference from InitializeOutputSample on every path, whether the sample was
    // delivered, dropped or failed.
    out->Release();
    return hr;
}

HRESULT CTransformFilter::EndOfStream()
{
    m_bEOSDelivered = true;
    return m_pOutput ? m_pOutput->DeliverEndOfStream() : S_OK;
}

HRESULT CTransformFilter::BeginFlush()
{
    return m_pOutput ? m_pOutput->DeliverBeginFlush() : S_OK;
}

HRESULT CTransformFilter::EndFlush()
{
    return m_pOutput ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return m_pOutput ? m_pOutput->DeliverNewSegment(start, stop, rate) : S_OK;
}

HRESULT CTransformFilter::Stop()
{
    CAutoLock filter(m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    // The pins stop first, so a Receive in progress fails fast; then wait for it.
    if (m_pInput && m_pInput->IsConnected())
        m_pInput->Inactive();
    if (m_pOutput && m_pOutput->IsConnected())
        m_pOutput->Inactive();
    // Taking this lock before the pins are inactive could deadlock: a Receive holding it may be
    // waiting for an output buffer, and it is the output pin's decommit that wakes it. Once it is
    // held, StopStreaming cannot run alongside a Transform called from the input pin.
    CAutoLock receive(m_csReceive);
    const HRESULT hr = StopStreaming();
    m_State = State_Stopped;
    m_bEOSDelivered = false;
    return hr;
}

HRESULT CTransformFilter::Pause()
{
    CAutoLock filter(m_csFilter);
    // Read before the base class changes m_State. Pausing a running filter must not call
    // StartStreaming a second time.
    const bool fromStopped = m_State == State_Stopped;
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr))
        return hr;
    if (fromStopped) {
        hr = StartStreaming();
        if (FAILED(hr)) {
            // Uses the base class Stop, so StopStreaming is not called for a start that failed.
            CBaseFilter::Stop();
            return hr;
        }
    }
    return S_OK;
}
