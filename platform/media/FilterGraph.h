#pragma once
// A minimal filter graph: it holds filters by name, connects their pins, hands every filter the
// graph's reference clock, changes their state downstream first (a filter before the filters that
// feed it, so no upstream filter pushes into a stopped one), and queues the events the filters
// raise; a callback hears of each new event (where the system posted a window message) and the
// application reads them with GetEvent.
//
// What it cannot do: no automatic graph building (intelligent connect, rendering a pin), no
// IGraphConfig for dynamic reconnection, no seeking and no default clock: a graph without a sync
// source runs unclocked, with start time 0.

#include "platform/media/Com.h"
#include "platform/media/Interfaces.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CFilterGraph : public CUnknown,
                     public IFilterGraph,
                     public IMediaControl,
                     public IMediaEvent,
                     public IMediaEventSink {
public:
    CFilterGraph();
    ~CFilterGraph() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IFilterGraph
    // A name already in the graph gets " 0001", " 0002", ... appended.
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override;
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(long timeoutMs, FILTER_STATE* state) override;

    // IMediaEvent
    HRESULT GetEvent(long* code, std::intptr_t* param1, std::intptr_t* param2, long timeoutMs) override;
    HRESULT FreeEventParams(long, std::intptr_t, std::intptr_t) override { return S_OK; }

    // IMediaEventSink: queues the event and tells the notify callback.
    HRESULT Notify(long code, std::intptr_t param1, std::intptr_t param2) override;

    // The clock every filter is given (null: none); the graph keeps a reference.
    HRESULT SetSyncSource(IReferenceClock* clock);
    HRESULT GetSyncSource(IReferenceClock** clock);
    // Called on the raising thread after each queued event; it must not call back into the
    // graph's state changes (post to the application's own thread instead).
    void SetNotifyCallback(std::function<void()> callback);
    // Connects two pins of filters in the graph (IGraphBuilder::Connect without intelligence).
    HRESULT Connect(IPin* output, IPin* input) { return ConnectDirect(output, input, nullptr); }
    // The filters in the order state changes reach them (downstream first).
    std::vector<IBaseFilter*> FiltersDownstreamFirst();
    // Events waiting to be read.
    std::size_t PendingEventCount() const;

private:
    struct Entry {
        IBaseFilter* filter;  // one reference held
        std::u16string name;
    };
    struct Event {
        long code;
        std::intptr_t param1;
        std::intptr_t param2;
    };
    HRESULT ChangeState(FILTER_STATE target);

    std::recursive_mutex m_lock;  // filters, clock, state
    std::vector<Entry> m_filters;
    IReferenceClock* m_clock = nullptr;
    FILTER_STATE m_state = State_Stopped;

    mutable std::mutex m_eventMutex;
    std::condition_variable m_eventCv;
    std::deque<Event> m_events;
    std::function<void()> m_notify;
};
