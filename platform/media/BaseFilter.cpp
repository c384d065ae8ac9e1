/*
 * Keeps a filter's state, clock and graph link, and passes state changes on to its connected pins.
 * Stop, Pause and Run walk the pins by index under the filter's lock and store the new state after
 * the walk; pins read it back through IsStopped. The pins come from the derived class through
 * GetPin and have no reference count of their own, so a reference on a pin keeps the whole filter
 * alive. The text helpers at the top serve the pins as well.
 */
#include "platform/media/BaseFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

// capacity counts the terminator and must be at least 1, since 0 - 1 would wrap to a huge size.
// With 128, a name of 200 characters is cut to 127 and target[127] becomes 0.
void CopyWideName(WCHAR* target, std::size_t capacity, const std::u16string& name)
{
    const std::size_t n = std::min(name.size(), capacity - 1);
    std::copy_n(name.data(), n, target);
    target[n] = 0;
}

// The caller owns the copy and frees it with CoTaskMemFree. The extra WCHAR holds the terminator:
// a text of 3 units takes 4.
LPWSTR CoTaskMemDup(const std::u16string& text)
{
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        return nullptr;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

std::size_t WideLength(LPCWSTR text)
{
    std::size_t n = 0;
    // A null text counts as length 0.
    while (text && text[n])
        ++n;
    return n;
}

namespace {

// Enumerates the pins of a filter as they are when the enumerator is made.
class CEnumPins final : public IEnumPins {
public:
    explicit CEnumPins(std::vector<IPin*> pins, std::size_t position = 0) : m_pins(std::move(pins)), m_position(position)
    {
        // These references keep the pins, and with them their filter, alive for as long as the
        // enumerator lives.
        for (IPin* p : m_pins)
            p->AddRef();
    }
    ~CEnumPins()
    {
        for (IPin* p : m_pins)
            p->Release();
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IEnumPins::kIid)
            return GetInterface(static_cast<IEnumPins*>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++m_cRef); }
    ULONG Release() override
    {
        const long left = --m_cRef;
        if (left == 0)
            delete this;
        return ULONG(left);
    }
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override
    {
        if (!pins)
            return E_POINTER;
        ULONG n = 0;
        // Each pin handed out carries a reference that the caller must release. With 3 pins and a
        // count of 2, the first call gives 2 pins and S_OK, the second gives 1 and S_FALSE.
        while (n < count && m_position < m_pins.size()) {
            pins[n] = m_pins[m_position++];
            pins[n]->AddRef();
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // The position stops at the end of the list, so a later Next finds nothing instead of
        // reading past it.
        m_position = std::min(m_pins.size(), m_position + count);
        return m_position < m_pins.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumPins** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = new CEnumPins(m_pins, m_position);
        return S_OK;
    }

private:
    std::vector<IPin*> m_pins;
    std::size_t m_position;
    std::atomic<long> m_cRef{1};
};

}  // namespace

CBaseFilter::CBaseFilter(const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT*)
    : CUnknown(objectName, outer), m_clsid(clsid), m_pLock(lock)
{
}

CBaseFilter::~CBaseFilter()
{
    if (m_pClock)
        m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IBaseFilter::kIid || iid == IMediaFilter::kIid || iid == IPersist::kIid)
        return GetInterface(static_cast<IBaseFilter*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

HRESULT CBaseFilter::Stop()
{
    CAutoLock lock(*m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

HRESULT CBaseFilter::Pause()
{
    CAutoLock lock(*m_pLock);
    // Coming from running, no pin is called; only the state changes.
    if (m_State == State_Stopped) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start)
{
    CAutoLock lock(*m_pLock);
    m_tStart = start;
    if (m_State == State_Stopped) {
        // Pause takes the same lock again, so it must be one that its owning thread can re-enter.
        // The call is virtual, so a derived Pause runs here too.
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    // A second Run while running stores the new start time but does not call the pins again.
    if (m_State != State_Running) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Run(start);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::GetState(std::uint32_t, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_State;
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock)
{
    CAutoLock lock(*m_pLock);
    // Referenced before the old clock is released, so that setting the same clock again cannot
    // destroy it in between.
    if (clock)
        clock->AddRef();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = clock;
    return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock)
{
    if (!clock)
        return E_POINTER;
    CAutoLock lock(*m_pLock);
    *clock = m_pClock;
    if (m_pClock)
        m_pClock->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins)
{
    if (!pins)
        return E_POINTER;
    std::vector<IPin*> list;
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i)
        if (CBasePin* pin = GetPin(i))
            list.push_back(pin);
    *pins = new CEnumPins(std::move(list));
    return S_OK;
}

// The id is the pin's name, the same text that CBasePin::QueryId hands out. When two pins share a
// name, the one with the lower index is found.
HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    const std::u16string wanted(id, WideLength(id));
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* p = GetPin(i);
        if (p && p->Name() == wanted) {
            *pin = p;
            p->AddRef();
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    CopyWideName(info->achName, 128, m_name);
    info->pGraph = m_pGraph;
    // The caller gets a reference of its own on the graph and must release it.
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    CAutoLock lock(*m_pLock);
    m_pGraph = graph;
    m_pSink = nullptr;
    if (graph) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IMediaEventSink::kIid, reinterpret_cast<void**>(&sink))) && sink) {
            // Kept without a reference, as the graph itself is.
            m_pSink = sink;
            sink->Release();
        }
    }
    m_name = name ? std::u16string(name, WideLength(name)) : std::u16string();
    return S_OK;
}

// With a start time of 1000 and the clock at 1500 the stream time is 500; before the start time it
// is negative.
HRESULT CBaseFilter::StreamTime(REFERENCE_TIME* time)
{
    if (!time)
        return E_POINTER;
    IReferenceClock* clock = m_pClock;
    if (!clock)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    const HRESULT hr = clock->GetTime(&now);
    if (FAILED(hr))
        return hr;
    *time = now - m_tStart;
    return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(long code, std::intptr_t param1, std::intptr_t param2)
{
    // The sink is also null when the graph offers no event sink, not just when there is no graph.
    if (!m_pSink)
        return E_NOTIMPL;
    return m_pSink->Notify(code, param1, param2);
}

bool CBaseFilter::IsActive() const
{
    return m_State != State_Stopped;
}

bool CBaseFilter::IsStopped() const
{
    return m_State == State_Stopped;
}
