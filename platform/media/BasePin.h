#pragma once
// The base pins a filter builds its pins on: connection with type negotiation, the allocator
// agreement between an output pin and the input pin it feeds, flushing, end of stream and new
// segments, and an output pin that can change its type while the graph runs.
//
// A pin lives inside its filter: its IUnknown forwards to the filter, and it is deleted by the
// filter. Each pin uses a lock the filter gives it (usually the filter's lock).

#include "platform/media/Interfaces.h"
#include "platform/media/MemAllocator.h"
#include "platform/os/CriticalSection.h"

#include <atomic>
#include <mutex>
#include <string>

class CBaseFilter;

using CCritSec = Platform::CriticalSection;
using CAutoLock = std::lock_guard<Platform::CriticalSection>;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName,
             PIN_DIRECTION direction);
    ~CBasePin() override;

    // The pin's IUnknown is its filter's.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IPin
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryId(LPWSTR* id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IQualityControl: passed to the sink set on the pin, else not handled.
    HRESULT Notify(IBaseFilter* self, Quality q) override;
    HRESULT SetSink(IQualityControl* sink) override;

    // What a derived pin decides.
    // S_OK accepts the type; anything else refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // The type at `position` in the pin's preference order; VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    // Records the agreed type.
    virtual HRESULT SetMediaType(const CMediaType* type);
    // Checks the other pin before a connection (direction).
    virtual HRESULT CheckConnect(IPin* pin);
    // Completes a connection once both sides agreed a type.
    virtual HRESULT CompleteConnect(IPin* receivePin);
    // Undoes what CheckConnect and CompleteConnect set up.
    virtual HRESULT BreakConnect();
    // Called when the filter leaves stopped, when it stops, and when it runs.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME start);

    bool IsConnected() const { return m_connected != nullptr; }
    IPin* GetConnected() const { return m_connected; }
    bool IsStopped() const;
    const CMediaType& CurrentMediaType() const { return m_mt; }
    const std::u16string& Name() const { return m_name; }
    CBaseFilter* Filter() const { return m_filter; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_rate; }

protected:
    HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* partial);
    HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types);
    HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);

    std::u16string m_name;
    IPin* m_connected = nullptr;  // one reference held while connected
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    std::atomic<bool> m_bRunTimeError{false};
    bool m_bCanReconnectWhenActive = false;
    bool m_bTryMyTypesFirst = false;
    CBaseFilter* m_filter;
    IQualityControl* m_qualitySink = nullptr;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFF;
    double m_rate = 1.0;
};

// An input pin that takes samples through IMemInputPin.
class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName);
    ~CBaseInputPin() override;

    HRESULT QueryInterface(REFIID iid, void** object) override { return CBasePin::QueryInterface(iid, object); }
    ULONG AddRef() override { return CBasePin::AddRef(); }
    ULONG Release() override { return CBasePin::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IMemInputPin
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    // The base checks: S_FALSE while flushing, VFW_E_WRONG_STATE when stopped, VFW_E_RUNTIME_ERROR
    // after a run-time error, and a type change carried by the sample must pass CheckMediaType.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    HRESULT ReceiveCanBlock() override { return S_OK; }

    // IPin
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT EndOfStream() override { return CheckStreaming(); }

    HRESULT BreakConnect() override;
    HRESULT Inactive() override;
    // The streaming checks of Receive without a sample.
    HRESULT CheckStreaming();
    bool IsFlushing() const { return m_bFlushing; }
    bool IsReadOnly() const { return m_bReadOnly; }
    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    IMemAllocator* m_pAllocator = nullptr;  // one reference held
    bool m_bReadOnly = false;
    std::atomic<bool> m_bFlushing{false};
};

// An output pin that delivers samples from an allocator agreed with the input pin it feeds.
class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName);
    ~CBaseOutputPin() override;

    // Sizes the allocator: the derived pin's buffer count and size.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // Agrees the allocator: the input pin's, else one of our own.
    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
    virtual HRESULT InitAllocator(IMemAllocator** allocator);

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    // Commits the allocator (VFW_E_NO_ALLOCATOR without one).
    HRESULT Active() override;
    // Decommits it, which wakes a thread waiting for a buffer.
    HRESULT Inactive() override;

    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                      std::uint32_t flags);
    // Hands a sample to the connected input pin (VFW_E_NOT_CONNECTED without one).
    virtual HRESULT Deliver(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // Calls on an output pin that only input pins answer.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    IMemAllocator* Allocator() const { return m_pAllocator; }
    IMemInputPin* InputPin() const { return m_pInputPin; }

protected:
    IMemAllocator* m_pAllocator = nullptr;  // one reference held
    IMemInputPin* m_pInputPin = nullptr;    // one reference held
};

// An output pin whose type may change while the graph runs.
//
// What it cannot do: the graph offers no IGraphConfig, so a change that the downstream pin does
// not accept as it stands is refused (VFW_E_TYPE_NOT_ACCEPTED) instead of rebuilding the
// downstream chain; the filter then reports the change to the application.
class CDynamicOutputPin : public CBaseOutputPin {
public:
    CDynamicOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName);

    // Keeps the graph configuration (one reference) and the stop event for dynamic changes; null
    // for both when the filter leaves the graph.
    void SetConfigInfo(IGraphConfig* graphConfig, Platform::Event* stopEvent);
    // Frames a use of the pin from a streaming thread; VFW_E_NOT_CONNECTED when not connected.
    HRESULT StartUsingOutputPin();
    void StopUsingOutputPin();
    // Changes the connection's type: the downstream pin must accept it; the pin takes it through
    // SetMediaType, the allocator is sized again for the new type and the next sample delivered
    // carries it. VFW_E_BUFFERS_OUTSTANDING while samples of the old size are still out (try again).
    HRESULT ChangeMediaType(const CMediaType* type);

    HRESULT Deliver(IMediaSample* sample) override;
    HRESULT Inactive() override;
    ~CDynamicOutputPin() override;

private:
    std::mutex m_useMutex;
    int m_users = 0;
    bool m_typeChanged = false;
    IGraphConfig* m_graphConfig = nullptr;
    Platform::Event* m_stopEvent = nullptr;
};

// Enumerates a pin's media types through its GetMediaType.
class CEnumMediaTypes final : public IEnumMediaTypes {
public:
    CEnumMediaTypes(CBasePin* pin, int position = 0);
    ~CEnumMediaTypes();
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes** clone) override;

private:
    CBasePin* m_pin;
    int m_position;
    std::atomic<long> m_cRef{1};
};
