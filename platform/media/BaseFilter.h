#pragma once
// The base filter: state (stopped, paused, running), the reference clock, the stream time, the
// pins and the graph it belongs to. A derived filter names its pins (GetPinCount, GetPin) and
// overrides the state changes it needs to see.
//
// What it cannot do: there is no filter registration (IAMovieSetup) on this platform.

#include "platform/media/BasePin.h"
#include "platform/media/Interfaces.h"

#include <string>

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    CBaseFilter(const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* result = nullptr);
    ~CBaseFilter() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IPersist
    HRESULT GetClassID(CLSID* clsid) override;
    // IMediaFilter
    // Inactive on every connected pin (the first failure is returned, the others still run).
    HRESULT Stop() override;
    // From stopped, Active on every connected pin (a failure returns at once).
    HRESULT Pause() override;
    // Stores the start time, pauses first when stopped, then Run on every connected pin.
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(std::uint32_t timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    // IBaseFilter
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    // Keeps the graph without a reference (the graph holds the filter) and its event sink.
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // The clock's time minus the start time; VFW_E_NO_CLOCK without a clock.
    virtual HRESULT StreamTime(REFERENCE_TIME* time);
    // Raises a graph event; E_NOTIMPL when the filter is in no graph.
    HRESULT NotifyEvent(long code, std::intptr_t param1, std::intptr_t param2);

    bool IsActive() const;
    bool IsStopped() const;
    FILTER_STATE State() const { return m_State; }
    IFilterGraph* Graph() const { return m_pGraph; }
    IMediaEventSink* EventSink() const { return m_pSink; }
    const std::u16string& FilterName() const { return m_name; }
    REFERENCE_TIME StartTime() const { return m_tStart; }
    IReferenceClock* Clock() const { return m_pClock; }
    CCritSec* FilterLock() const { return m_pLock; }

protected:
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    IReferenceClock* m_pClock = nullptr;  // one reference held
    REFERENCE_TIME m_tStart = 0;
    CLSID m_clsid;
    CCritSec* m_pLock;
    std::u16string m_name;
    IFilterGraph* m_pGraph = nullptr;
    IMediaEventSink* m_pSink = nullptr;
};

// Copies a wide name into a fixed array, cut to fit and terminated.
void CopyWideName(WCHAR* target, std::size_t capacity, const std::u16string& name);
// A task-memory copy of a wide text, or null when memory runs out.
LPWSTR CoTaskMemDup(const std::u16string& text);
// The length of a terminated wide text.
std::size_t WideLength(LPCWSTR text);
