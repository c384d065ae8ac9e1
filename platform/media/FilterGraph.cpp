/*
 * Drives a set of pin-connected filters as one unit and passes their events on to the application.
 * Filters are added and connected while the graph is stopped; Run, Pause and Stop then go through
 * ChangeState, which works out the calling order afresh from the current pin connections. The
 * recursive m_lock is held for the whole of a state change, while the event queue and callback
 * have their own m_eventMutex. Notify takes only the latter, so a filter's thread can raise an
 * event while a state change is under way.
 */
#include "platform/media/FilterGraph.h"

#include "platform/media/BaseFilter.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace {

// The filters directly downstream of `filter`: the owners of the pins its output pins feed.
std::vector<IBaseFilter*> DownstreamOf(IBaseFilter* filter)
{
    std::vector<IBaseFilter*> result;
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return result;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
        PIN_DIRECTION dir;
        IPin* other = nullptr;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && SUCCEEDED(pin->ConnectedTo(&other)) && other) {
            PIN_INFO info{};
            // QueryPinInfo hands back pFilter with a reference that has to be released. The result
            // therefore holds borrowed pointers, and a filter fed by two of the output pins
            // appears in it twice.
            if (SUCCEEDED(other->QueryPinInfo(&info)) && info.pFilter) {
                result.push_back(info.pFilter);
                info.pFilter->Release();  // the graph holds its own reference
            }
            other->Release();
        }
        pin->Release();
    }
    pins->Release();
    return result;
}

}  // namespace

CFilterGraph::CFilterGraph() : CUnknown("CFilterGraph", nullptr) {}

CFilterGraph::~CFilterGraph()
{
    // Keep ourselves alive while the filters let go of their weak graph pointers.
    m_cRef.store(1);
    // Stop walks m_filters, so it has to run before the list is swapped out.
    Stop();
    std::vector<Entry> filters;
    {
        std::lock_guard lock(m_lock);
        filters.swap(m_filters);
    }
    // The references are dropped in a second loop, so the graph's hold keeps each filter alive
    // while the pins of its neighbours are still letting go.
    for (Entry& e : filters) {
        IEnumPins* pins = nullptr;
        if (SUCCEEDED(e.filter->EnumPins(&pins)) && pins) {
            IPin* pin = nullptr;
            ULONG fetched = 0;
            while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
                pin->Disconnect();
                pin->Release();
            }
            pins->Release();
        }
        e.filter->SetSyncSource(nullptr);
        e.filter->JoinFilterGraph(nullptr, nullptr);
    }
    for (Entry& e : filters)
        e.filter->Release();
    if (m_clock)
        m_clock->Release();
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IFilterGraph::kIid)
        return GetInterface(static_cast<IFilterGraph*>(this), object);
    if (iid == IMediaControl::kIid)
        return GetInterface(static_cast<IMediaControl*>(this), object);
    if (iid == IMediaEvent::kIid)
        return GetInterface(static_cast<IMediaEvent*>(this), object);
    if (iid == IMediaEventSink::kIid)
        return GetInterface(static_cast<IMediaEventSink*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name)
{
    if (!filter)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    for (const Entry& e : m_filters)
        if (e.filter == filter)
            return VFW_E_DUPLICATE_NAME;
    const std::u16string base = name ? std::u16string(name, WideLength(name)) : std::u16string();
    std::u16string unique = base;
    // Numbers are tried from 1 until a name is free: with "A" and "A 0001" present, another "A"
    // becomes "A 0002". The suffix goes onto base each time, so suffixes do not pile up. A null
    // name counts as empty, so a second unnamed filter becomes " 0001".
    for (int n = 1; std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.name == unique; }); ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %04d", n);
        unique = base;
        for (const char* c = suffix; *c; ++c)
            unique.push_back(char16_t(*c));
    }
    const HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
    if (FAILED(hr))
        return hr;
    filter->AddRef();
    if (m_clock)
        filter->SetSyncSource(m_clock);
    m_filters.push_back(Entry{filter, unique});
    // VFW_S_DUPLICATE_NAME is a success code: the filter is in the graph, but FindFilterByName
    // finds it only under the altered name.
    return unique == base ? S_OK : VFW_S_DUPLICATE_NAME;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter)
{
    std::lock_guard lock(m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter == filter; });
    if (it == m_filters.end())
        return VFW_E_NOT_FOUND;
    filter->Stop();
    IEnumPins* pins = nullptr;
    if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
        IPin* pin = nullptr;
        ULONG fetched = 0;
        while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
            IPin* other = nullptr;
            // The peer is looked up and disconnected first, because ConnectedTo can no longer find
            // it once this pin has let go. Without that call the neighbour could keep pointing to
            // a pin of a removed filter.
            if (SUCCEEDED(pin->ConnectedTo(&other)) && other) {
                other->Disconnect();
                other->Release();
            }
            pin->Disconnect();
            pin->Release();
        }
        pins->Release();
    }
    filter->SetSyncSource(nullptr);
    filter->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(it);
    filter->Release();
    return S_OK;
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter)
{
    if (!name || !filter)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    const std::u16string wanted(name, WideLength(name));
    for (const Entry& e : m_filters)
        if (e.name == wanted) {
            *filter = e.filter;
            e.filter->AddRef();
            return S_OK;
        }
    *filter = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type)
{
    if (!output || !input)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    PIN_DIRECTION outDir, inDir;
    if (FAILED(output->QueryDirection(&outDir)) || FAILED(input->QueryDirection(&inDir)) || outDir != PINDIR_OUTPUT ||
        inDir != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    return output->Connect(input, type);
}

HRESULT CFilterGraph::Disconnect(IPin* pin)
{
    if (!pin)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    return pin->Disconnect();
}

// The pointers returned are borrowed and last only as long as the graph or the caller holds the
// filters. Source, decoder and renderer in a chain come out as renderer, decoder, source, whatever
// order they were added in. ChangeState calls this with m_lock already held, which needs the mutex
// to be recursive.
std::vector<IBaseFilter*> CFilterGraph::FiltersDownstreamFirst()
{
    std::lock_guard lock(m_lock);
    // Depth-first: a filter is placed after everything downstream of it.
    std::vector<IBaseFilter*> order;
    std::map<IBaseFilter*, int> mark;  // 1 visiting, 2 placed
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* f) {
        // Inserting into a std::map leaves existing elements in place, so this reference survives
        // the recursive calls and the later m = 2 still marks this filter.
        int& m = mark[f];
        if (m != 0)
            return;  // placed, or a loop (which no graph of ours has)
        m = 1;
        // A connected filter that was never added to the graph is skipped, and nothing is followed
        // through it, so ChangeState does not touch it.
        for (IBaseFilter* d : DownstreamOf(f))
            if (std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter == d; }))
                visit(d);
        m = 2;
        order.push_back(f);
    };
    for (const Entry& e : m_filters)
        visit(e.filter);
    return order;
}

HRESULT CFilterGraph::ChangeState(FILTER_STATE target)
{
    std::lock_guard lock(m_lock);
    const std::vector<IBaseFilter*> order = FiltersDownstreamFirst();
    HRESULT result = S_OK;
    // One failing Stop does not end the loop: the remaining filters are still stopped, the first
    // error is returned and the graph counts as stopped either way.
    if (target == State_Stopped) {
        for (IBaseFilter* f : order) {
            const HRESULT hr = f->Stop();
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        m_state = State_Stopped;
        return result;
    }
    // Run on a stopped graph pauses all filters here and then runs them below. Run on a paused
    // graph skips this part, and Pause on a running graph goes through it alone.
    if (m_state == State_Stopped || target == State_Paused) {
        for (IBaseFilter* f : order) {
            const HRESULT hr = f->Pause();
            if (FAILED(hr)) {
                // Leave nothing half started.
                for (IBaseFilter* g : order)
                    g->Stop();
                m_state = State_Stopped;
                return hr;
            }
        }
        m_state = State_Paused;
    }
    if (target == State_Running) {
        // The start time is read once, before the loop, so that all filters count stream time from
        // the same moment. In units of 100 ns, a clock at 5000000 gives a start of 5100000.
        REFERENCE_TIME start = 0;
        if (m_clock) {
            REFERENCE_TIME now = 0;
            m_clock->GetTime(&now);
            start = now + 10 * 10000;  // 10 ms for the filters to get going
        }
        for (IBaseFilter* f : order) {
            const HRESULT hr = f->Run(start);
            // A filter that fails to run takes the whole graph to stopped, not back to paused.
            if (FAILED(hr)) {
                for (IBaseFilter* g : order)
                    g->Stop();
                m_state = State_Stopped;
                return hr;
            }
        }
        m_state = State_Running;
    }
    return S_OK;
}

HRESULT CFilterGraph::Run()
{
    return ChangeState(State_Running);
}

HRESULT CFilterGraph::Pause()
{
    return ChangeState(State_Paused);
}

HRESULT CFilterGraph::Stop()
{
    return ChangeState(State_Stopped);
}

HRESULT CFilterGraph::GetState(long, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *state = m_state;
    return S_OK;
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* clock)
{
    std::lock_guard lock(m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    // The new clock is referenced before the old one is released, since both may be the same
    // object and the graph may hold its last reference.
    if (clock)
        clock->AddRef();
    if (m_clock)
        m_clock->Release();
    m_clock = clock;
    HRESULT result = S_OK;
    for (const Entry& e : m_filters) {
        const HRESULT hr = e.filter->SetSyncSource(clock);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** clock)
{
    if (!clock)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *clock = m_clock;
    if (m_clock)
        m_clock->AddRef();
    return S_OK;
}

HRESULT CFilterGraph::Notify(long code, std::intptr_t param1, std::intptr_t param2)
{
    std::function<void()> notify;
    {
        std::lock_guard lock(m_eventMutex);
        m_events.push_back(Event{code, param1, param2});
        // The callback is copied here and called after the lock is gone. m_eventMutex is not
        // recursive, so a callback that called GetEvent or PendingEventCount under it would block
        // on its own thread.
        notify = m_notify;
    }
    m_eventCv.notify_all();
    if (notify)
        notify();
    return S_OK;
}

void CFilterGraph::SetNotifyCallback(std::function<void()> callback)
{
    std::lock_guard lock(m_eventMutex);
    m_notify = std::move(callback);
}

HRESULT CFilterGraph::GetEvent(long* code, std::intptr_t* param1, std::intptr_t* param2, long timeoutMs)
{
    if (!code || !param1 || !param2)
        return E_POINTER;
    std::unique_lock lock(m_eventMutex);
    const auto ready = [this] { return !m_events.empty(); };
    // A negative timeout waits without limit, 0 only looks, and a positive one waits up to that
    // many milliseconds; on E_ABORT the outputs are untouched. The predicate is tested again after
    // each wake-up, as another reader may have taken the event first.
    if (timeoutMs < 0)
        m_eventCv.wait(lock, ready);
    else if (!m_eventCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return E_ABORT;
    const Event e = m_events.front();
    m_events.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

std::size_t CFilterGraph::PendingEventCount() const
{
    std::lock_guard lock(m_eventMutex);
    return m_events.size();
}
