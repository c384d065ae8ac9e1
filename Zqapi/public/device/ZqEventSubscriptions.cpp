#include "Zqapi/public/device/ZqEventSubscriptions.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/os/Xp.h"
#include "Zqapi/public/device/ZqServiceEvents.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Zqapi {

struct ZqEventSubscription {
    std::uint32_t m_Mask;
    std::int32_t m_Kind;
    void* m_Context;
    ZqEventCallback m_Callback;
    std::int64_t m_Serial;
    std::atomic<bool> m_Active{true};
};

namespace ZqWatchers {

class ZqEventWatcher;
// The watcher whose subscribers this thread is calling now, if any.
thread_local ZqEventWatcher* t_deliveringWatcher = nullptr;

class ZqEventWatcher {
public:
    ZqEventWatcher(std::int32_t kind, std::int64_t serial) : m_kind(kind), m_serial(serial) {}
    virtual ~ZqEventWatcher()
    {
        for (auto* s : m_list) delete s;
        for (auto* s : m_graveyard) delete s;
    }
    std::int32_t Kind() const { return m_kind; }
    std::int64_t Serial() const { return m_serial; }
    virtual ZQAPI_RESULT Start() = 0;
    // Ends the thread's waits and sets the stop flag; Join waits for the thread to end (never on
    // the watcher's own thread).
    virtual void Stop() = 0;
    virtual void Join() = 0;

    bool OnOwnThread() const { return t_deliveringWatcher == this; }

    // Under the registry lock.
    bool Empty()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_list.empty();
    }
    void Add(ZqEventSubscription* s)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_list.push_back(s);
    }
    // Takes the handle off the list; false when it is not there. `nowEmpty` tells whether the list
    // is empty now.
    bool Take(ZqEventSubscription* s, bool& nowEmpty)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find(m_list.begin(), m_list.end(), s);
        if (it == m_list.end()) return false;
        m_list.erase(it);
        s->m_Active.store(false);
        nowEmpty = m_list.empty();
        return true;
    }
    // Frees a handle taken off the list once no other thread can be calling it: at once when no
    // delivery runs, after the delivery on another thread, or at the end of the delivery when the
    // caller is that delivery's own callback.
    void Free(ZqEventSubscription* s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (OnOwnThread()) {
            m_graveyard.push_back(s);
            return;
        }
        m_idle.wait(lock, [this] { return m_delivering == 0; });
        delete s;
    }

protected:
    void Deliver(std::uint32_t id, std::uint64_t w1, std::uint64_t w2, std::uint64_t w3)
    {
        std::vector<ZqEventSubscription*> snapshot;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            snapshot = m_list;
            ++m_delivering;
        }
        ZqEventWatcher* const outer = t_deliveringWatcher;
        t_deliveringWatcher = this;
        for (auto* s : snapshot) {
            // A handle taken off the list meanwhile is freed only after this loop, so reading it
            // is safe; its callback is not called once it is inactive.
            if (!s->m_Active.load() || (s->m_Mask & id) == 0 || s->m_Callback == nullptr) continue;
            const ZqEventArgs args{w1, w2, w3, s->m_Context};
            s->m_Callback(id, &args);
        }
        t_deliveringWatcher = outer;
        std::vector<ZqEventSubscription*> graves;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_delivering;
            if (m_delivering == 0) graves.swap(m_graveyard);
        }
        m_idle.notify_all();
        for (auto* s : graves) delete s;
    }

private:
    const std::int32_t m_kind;
    const std::int64_t m_serial;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<ZqEventSubscription*> m_list;
    std::vector<ZqEventSubscription*> m_graveyard;
    int m_delivering = 0;
};

// Arrival and removal of the maker's devices, from the host's device notifications, and the
// events of the network-device service.
class ZqGlobalEventWatcher final : public ZqEventWatcher {
public:
    ZqGlobalEventWatcher() : ZqEventWatcher(ZQAPI_EVENT_KIND_GLOBAL, -1) {}
    ~ZqGlobalEventWatcher() override
    {
        Stop();
        Join();
    }

    ZQAPI_RESULT Start() override
    {
        auto run = std::make_shared<Run>();
        run->m_Source.reset(Xp::Instance().CreateGlobalEvents());
        if (!run->m_Source) return ZQAPI_E_OUT_OF_MEM;
        std::promise<ZQAPI_RESULT> ready;
        auto opened = ready.get_future();
        run->m_Thread = std::thread([this, run, &ready] { Body(*run, ready); });
        // The thread answers right after opening its source, also when that failed.
        const ZQAPI_RESULT r = opened.get();
        (void)r;  // a source that failed to open ends its thread; the start itself succeeded
        // The network-device service's events, when a service is there to send them.
        run->m_Service.Start([this](std::uint32_t value, std::int32_t type, std::int64_t recordValue) {
            Deliver(value, static_cast<std::uint64_t>(type), static_cast<std::uint64_t>(recordValue), 0);
        });
        std::lock_guard<std::mutex> lock(m_runsMutex);
        m_runs.push_back(run);
        return ZQAPI_OK;
    }
    void Stop() override
    {
        std::lock_guard<std::mutex> lock(m_runsMutex);
        for (auto& run : m_runs) {
            run->m_Stop.store(true);
            run->m_Source->Stop();
            run->m_Service.Stop();
        }
    }
    void Join() override
    {
        std::vector<std::shared_ptr<Run>> done;
        {
            std::lock_guard<std::mutex> lock(m_runsMutex);
            for (auto it = m_runs.begin(); it != m_runs.end();) {
                if ((*it)->m_Stop.load() && (*it)->m_Thread.get_id() != std::this_thread::get_id() &&
                    !(*it)->m_Service.OnOwnThread()) {
                    done.push_back(*it);
                    it = m_runs.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& run : done) {
            if (run->m_Thread.joinable()) run->m_Thread.join();
            run->m_Service.Join();
        }
    }

private:
    // One start: the host's notifications and, beside them, the network-device service's events
    // (a client of its own, so that a new start never waits for the thread of an old one).
    struct Run {
        std::unique_ptr<IXpGlobalEvents> m_Source;
        std::thread m_Thread;
        std::atomic<bool> m_Stop{false};
        ZqServiceEvents m_Service;
    };

    void Body(Run& run, std::promise<ZQAPI_RESULT>& ready)
    {
        const ZQAPI_RESULT opened = run.m_Source->Start();
        ready.set_value(opened);
        if (ZqFailed(opened)) return;
        while (!run.m_Stop.load()) {
            std::uint32_t type = 0;
            XpEventRecord record{};
            const ZQAPI_RESULT r = run.m_Source->WaitEvent(&type, &record);
            if (run.m_Stop.load() || r == ZQAPI_E_CANCELLED) break;
            if (ZqFailed(r)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            Deliver(type, static_cast<std::uint64_t>(record.m_Category), record.m_Serial, 0);
        }
        run.m_Source->Close();
    }

    std::mutex m_runsMutex;
    std::vector<std::shared_ptr<Run>> m_runs;
};

// The events of one device, from overlapped requests on its driver.
class ZqDeviceEventWatcher : public ZqEventWatcher {
public:
    ZqDeviceEventWatcher(std::int32_t kind, Device* device) : ZqEventWatcher(kind, device->Serial()), m_device(device)
    {
        m_device->AddRef();
    }
    ~ZqDeviceEventWatcher() override
    {
        Stop();
        Join();
        for (auto* r : m_requests) delete r;
        m_device->Release();
    }

    virtual ZQAPI_RESULT Init()
    {
        ZQAPI_RESULT r = m_device->EventAccess();
        if (ZqFailed(r)) return r;
        for (int i = 0; i < m_device->EventChannelCount(); ++i) {
            IXpAsyncIoCtl* request = m_device->EventCreateRequest();
            if (request == nullptr) return ZQAPI_E_OUT_OF_MEM;
            request->m_Index = i;
            m_requests.push_back(request);
        }
        return ZQAPI_OK;
    }
    ZQAPI_RESULT Start() override
    {
        Join();
        m_stop.store(false);
        m_thread = std::thread([this] { Body(); });
        return ZQAPI_OK;
    }
    void Stop() override
    {
        m_stop.store(true);
        for (auto* r : m_requests) m_device->EventCancel(r);
    }
    void Join() override
    {
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    }

protected:
    Device* m_device;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

private:
    void Body()
    {
        const auto category = static_cast<std::uint64_t>(m_device->Category());
        const auto serial = static_cast<std::uint64_t>(m_device->Serial());
        if (ZqFailed(m_device->EventEnable(-1))) {
            m_device->EventEnd();
            return;
        }
        std::vector<IXpAsyncIoCtl*> active = m_requests;
        std::vector<bool> pending(active.size(), false);
        bool setUp = true;
        for (std::size_t i = 0; i < active.size() && setUp;) {
            const ZQAPI_RESULT r = m_device->EventPrepare(active[i]);
            if (r == ZQAPI_E_NO_SUCH_DEVICE) {
                active[i] = active.back();
                active.pop_back();
                pending.pop_back();
                continue;
            }
            if (ZqFailed(r) || ZqFailed(m_device->EventIssue(active[i]))) {
                setUp = false;
                break;
            }
            pending[i] = true;
            ++i;
        }
        while (setUp && !active.empty() && !m_stop.load()) {
            int index = -1;
            const ZQAPI_RESULT r = m_device->EventWaitAny(active.data(), static_cast<int>(active.size()), &index);
            if (r == ZQAPI_E_NOT_SUPPORTED) break;
            if (ZqFailed(r) || index < 0 || index >= static_cast<int>(active.size())) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            pending[static_cast<std::size_t>(index)] = false;
            if (m_stop.load()) break;
            std::uint32_t id = 0, v1 = 0, v2 = 0;
            IXpAsyncIoCtl* done = active[static_cast<std::size_t>(index)];
            if (ZqSuccess(m_device->EventGet(done, id, v1, v2)))
                Deliver(id, category, serial, (static_cast<std::uint64_t>(v2) << 32) | v1);
            if (ZqFailed(m_device->EventPrepare(done)) || ZqFailed(m_device->EventIssue(done))) break;
            pending[static_cast<std::size_t>(index)] = true;
        }
        // Requests still out are cancelled and waited for before the handle closes.
        for (std::size_t i = 0; i < active.size(); ++i) {
            if (!pending[i]) continue;
            m_device->EventCancel(active[i]);
            int index = -1;
            IXpAsyncIoCtl* one = active[i];
            m_device->EventWaitAny(&one, 1, &index);
        }
        m_device->EventEnd();
    }

    std::vector<IXpAsyncIoCtl*> m_requests;
};

// Address changes of the host and link changes of a device's network ports.
class ZqNetworkEventWatcher final : public ZqDeviceEventWatcher {
public:
    explicit ZqNetworkEventWatcher(Device* device) : ZqDeviceEventWatcher(ZQAPI_EVENT_KIND_NETWORK, device) {}
    ~ZqNetworkEventWatcher() override
    {
        Stop();
        Join();
    }

    ZQAPI_RESULT Init() override
    {
        m_source.reset(Xp::Instance().CreateNetworkEvents());
        if (!m_source) return ZQAPI_E_OUT_OF_MEM;
        for (std::int32_t p = 0; p < m_device->NumPorts(); ++p) {
            if (!m_device->GetPortCaps(p).Has(94)) continue;  // IP
            std::uint8_t mac[6];
            ZQAPI_RESULT r = m_device->GetPortMacAddress(p, mac);
            if (r == ZQAPI_E_NOT_SUPPORTED) return ZQAPI_E_NOT_IMPLEMENTED;
            if (ZqFailed(r)) return r;
            std::int32_t flag = 1;
            r = m_device->GetPortNwFlag(p, flag);
            if (ZqFailed(r)) return r;
            r = m_source->AddPort(p, mac, flag);
            if (ZqFailed(r)) return r;
        }
        return ZQAPI_OK;
    }
    ZQAPI_RESULT Start() override
    {
        Join();
        m_stop.store(false);
        const ZQAPI_RESULT r = m_source->Start();
        if (ZqFailed(r)) return r;
        m_thread = std::thread([this] { Body(); });
        return ZQAPI_OK;
    }
    void Stop() override
    {
        if (m_source) m_source->Stop();
        m_stop.store(true);
    }

private:
    void Body()
    {
        while (!m_stop.load()) {
            std::uint32_t type = 0;
            XpEventRecord record{};
            const ZQAPI_RESULT r = m_source->WaitEvent(&type, &record);
            if (m_stop.load()) break;
            if (ZqFailed(r)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (type == ZQAPI_EVENT_LINK_CHANGE) {
                m_device->SetPortLinkState(record.m_Port, record.m_Up == 1);
                Deliver(type, 0, 0,
                        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(record.m_Up)) << 32) |
                            static_cast<std::uint32_t>(record.m_Port));
            } else {
                Deliver(type, 2, 0, 0);
            }
        }
    }

    std::unique_ptr<IXpNetworkEvents> m_source;
};

// The device events of a second-generation device, through its access layer's event part: one
// asynchronous request on a duplicate of the device, decoded and delivered, then issued again.
class ZqBb2EventWatcher final : public ZqEventWatcher {
public:
    explicit ZqBb2EventWatcher(ZqBb2Device& device)
        : ZqEventWatcher(ZQAPI_EVENT_KIND_DEVICE, device.GetSerialNumber()), m_category(device.GetCategory())
    {
    }
    ~ZqBb2EventWatcher() override
    {
        Stop();
        Join();
        delete m_request;
        delete m_device;
    }
    ZQAPI_RESULT Init(ZqBb2Device& device)
    {
        ZqBb2Device* copy = nullptr;
        const ZQAPI_RESULT r = device.Clone(copy);
        if (ZqFailed(r)) return r;
        m_device = copy;
        m_request = Xp::Instance().CreateAsyncIoCtl();
        if (m_request == nullptr) return ZQAPI_E_OUT_OF_MEM;
        m_request->m_Index = 0;
        return ZQAPI_OK;
    }
    // The device's events are switched on before the subscription returns: the device keeps
    // what it raises from then on until the thread asks for it, so that an event that comes
    // before the thread has run is not lost.
    ZQAPI_RESULT Start() override
    {
        Join();
        m_stop.store(false);
        m_events = m_device->GetDal().GetEventPart();
        if (m_events != nullptr && ZqFailed(m_events->EnableEvents())) m_events = nullptr;
        m_thread = std::thread([this] { Body(); });
        return ZQAPI_OK;
    }
    void Stop() override
    {
        m_stop.store(true);
        if (m_device != nullptr && m_request != nullptr) m_device->GetDal().AbortAsyncIoCtl(m_request);
    }
    void Join() override
    {
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    }

private:
    void Body()
    {
        ZqBb2Dal& dal = m_device->GetDal();
        ZqBb2Dal_Event* events = m_events;
        if (events == nullptr) return;
        const auto serial = static_cast<std::uint64_t>(Serial());
        while (!m_stop.load()) {
            events->PrepareEventRequest(m_request);
            if (ZqFailed(dal.StartAsyncIoCtl(m_request))) break;
            // A stop that came before the start could not reach the request: end it here.
            if (m_stop.load()) dal.AbortAsyncIoCtl(m_request);
            int index = -1;
            const ZQAPI_RESULT r = dal.WaitAsyncIoCtls({m_request}, index);
            if (m_stop.load()) break;
            if (ZqFailed(r)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            std::int32_t type = 0, value1 = 0, value2 = 0;
            if (ZqSuccess(events->DecodeEvent(m_request, type, value1, value2)))
                Deliver(static_cast<std::uint32_t>(type), static_cast<std::uint64_t>(m_category), serial,
                        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(value2)) << 32) |
                            static_cast<std::uint32_t>(value1));
        }
        events->DisableEvents();
    }

    const std::int32_t m_category;
    ZqBb2Device* m_device = nullptr;
    IXpAsyncIoCtl* m_request = nullptr;
    ZqBb2Dal_Event* m_events = nullptr;   // set by Start, before the thread
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace ZqWatchers

using namespace ZqWatchers;

struct ZqEventSubscriptions::State {
    std::mutex m_Mutex;
    ZqGlobalEventWatcher m_Global;
    std::vector<std::unique_ptr<ZqEventWatcher>> m_Watchers;
    // Watchers whose last handle has gone: destroyed once no Unsubscribe still works on them and
    // never on their own thread (a callback that cancelled the last handle leaves its watcher to
    // a later call).
    std::vector<std::unique_ptr<ZqEventWatcher>> m_Retired;
    // How many Unsubscribe calls work on a watcher outside the registry lock.
    std::map<const ZqEventWatcher*, int> m_Pins;

    bool Pinned(const ZqEventWatcher* w) const { return m_Pins.count(w) != 0; }
    void Pin(const ZqEventWatcher* w) { ++m_Pins[w]; }
    void Unpin(const ZqEventWatcher* w)
    {
        auto it = m_Pins.find(w);
        if (it != m_Pins.end() && --it->second == 0) m_Pins.erase(it);
    }
    // Takes out of the retired list the watchers that may be destroyed on this thread now.
    std::vector<std::unique_ptr<ZqEventWatcher>> TakeDestroyable()
    {
        std::vector<std::unique_ptr<ZqEventWatcher>> done;
        for (auto it = m_Retired.begin(); it != m_Retired.end();) {
            if (!(*it)->OnOwnThread() && !Pinned(it->get())) {
                done.push_back(std::move(*it));
                it = m_Retired.erase(it);
            } else {
                ++it;
            }
        }
        return done;
    }
    void Reap(std::unique_lock<std::mutex>& lock)
    {
        auto done = TakeDestroyable();
        lock.unlock();
        done.clear();  // joins their threads
        m_Global.Join();
        lock.lock();
    }
};

ZqEventSubscriptions::ZqEventSubscriptions() : m_state(new State) {}

ZqEventSubscriptions::~ZqEventSubscriptions()
{
    {
        std::lock_guard<std::mutex> lock(m_state->m_Mutex);
        for (auto& w : m_state->m_Watchers) w->Stop();
    }
    delete m_state;
}

ZqEventSubscriptions& GetEventSubscriptions()
{
    static ZqEventSubscriptions registry;
    return registry;
}

int ZqEventSubscriptions::WatcherCount()
{
    std::lock_guard<std::mutex> lock(m_state->m_Mutex);
    return static_cast<int>(m_state->m_Watchers.size());
}

ZQAPI_RESULT ZqEventSubscriptions::Subscribe(std::int32_t kind, Device* device, ZqEventCallback callback,
                                             std::uint32_t mask, void* context, ZqEventSubscription** handle)
{
    return Subscribe(kind, device, nullptr, callback, mask, context, handle);
}

ZQAPI_RESULT ZqEventSubscriptions::Subscribe(std::int32_t kind, Device* device, ZqBb2Device* bb2,
                                             ZqEventCallback callback, std::uint32_t mask, void* context,
                                             ZqEventSubscription** handle)
{
    // A handle without a callback is kept and never called.
    if (handle == nullptr) return ZQAPI_E_INVALID_ARG;
    *handle = nullptr;
    std::unique_lock<std::mutex> lock(m_state->m_Mutex);
    m_state->Reap(lock);
    ZqEventWatcher* watcher = nullptr;
    std::int64_t serial = -1;
    if (kind == ZQAPI_EVENT_KIND_DEVICE && device == nullptr && bb2 != nullptr) {
        serial = bb2->GetSerialNumber();
        for (auto& w : m_state->m_Watchers)
            if (w->Kind() == kind && w->Serial() == serial) watcher = w.get();
        if (watcher == nullptr) {
            std::unique_ptr<ZqBb2EventWatcher> made(new (std::nothrow) ZqBb2EventWatcher(*bb2));
            if (!made) return ZQAPI_E_OUT_OF_MEM;
            const ZQAPI_RESULT r = made->Init(*bb2);
            if (ZqFailed(r)) return r;
            watcher = made.get();
            m_state->m_Watchers.push_back(std::move(made));
        }
    } else if (kind == ZQAPI_EVENT_KIND_DEVICE || kind == ZQAPI_EVENT_KIND_NETWORK) {
        if (device == nullptr) return bb2 != nullptr ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_INVALID_ARG;  // network events follow classic devices only
        serial = device->Serial();
        for (auto& w : m_state->m_Watchers)
            if (w->Kind() == kind && w->Serial() == serial) watcher = w.get();
        if (watcher == nullptr) {
            std::unique_ptr<ZqDeviceEventWatcher> made;
            if (kind == ZQAPI_EVENT_KIND_NETWORK)
                made.reset(new (std::nothrow) ZqNetworkEventWatcher(device));
            else
                made.reset(new (std::nothrow) ZqDeviceEventWatcher(kind, device));
            if (!made) return ZQAPI_E_OUT_OF_MEM;
            const ZQAPI_RESULT r = made->Init();
            if (ZqFailed(r)) return r;
            watcher = made.get();
            m_state->m_Watchers.push_back(std::move(made));
        }
    } else if (kind == ZQAPI_EVENT_KIND_GLOBAL) {
        watcher = &m_state->m_Global;
    } else {
        return ZQAPI_E_INVALID_ARG;
    }
    auto* s = new (std::nothrow) ZqEventSubscription{mask, kind, context, callback, serial};
    if (s == nullptr) return ZQAPI_E_OUT_OF_MEM;
    if (watcher->Empty()) {
        const ZQAPI_RESULT r = watcher->Start();
        if (ZqFailed(r)) {
            delete s;
            if (kind != ZQAPI_EVENT_KIND_GLOBAL) {
                // Nothing half-made stays behind.
                auto& ws = m_state->m_Watchers;
                ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const auto& w) { return w.get() == watcher; }), ws.end());
            }
            return r;
        }
    }
    watcher->Add(s);
    *handle = s;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqEventSubscriptions::Unsubscribe(ZqEventSubscription* handle)
{
    if (handle == nullptr) return ZQAPI_E_INVALID_ARG;
    std::unique_lock<std::mutex> lock(m_state->m_Mutex);
    m_state->Reap(lock);
    ZqEventWatcher* watcher = nullptr;
    if (handle->m_Kind == ZQAPI_EVENT_KIND_GLOBAL) {
        watcher = &m_state->m_Global;
    } else {
        for (auto& w : m_state->m_Watchers)
            if (w->Kind() == handle->m_Kind && w->Serial() == handle->m_Serial) watcher = w.get();
    }
    if (watcher == nullptr) return ZQAPI_E_NOT_FOUND;
    bool nowEmpty = false;
    if (!watcher->Take(handle, nowEmpty)) return ZQAPI_E_NOT_FOUND;
    const bool global = watcher == &m_state->m_Global;
    if (nowEmpty) {
        watcher->Stop();
        if (!global) {
            auto& ws = m_state->m_Watchers;
            auto it = std::find_if(ws.begin(), ws.end(), [&](const auto& w) { return w.get() == watcher; });
            m_state->m_Retired.push_back(std::move(*it));
            ws.erase(it);
        }
    }
    // The waits below run without the registry lock, since a callback in progress may itself be
    // subscribing. Meanwhile another thread may cancel the watcher's last handle: the pin keeps
    // the watcher alive until this call is done with it.
    if (!global) m_state->Pin(watcher);
    lock.unlock();
    watcher->Free(handle);
    if (global) {
        if (nowEmpty) m_state->m_Global.Join();
        return ZQAPI_OK;
    }
    lock.lock();
    m_state->Unpin(watcher);
    auto done = m_state->TakeDestroyable();
    lock.unlock();
    done.clear();  // joins the threads of the watchers that ended
    return ZQAPI_OK;
}

ZQAPI_RESULT SubscribeGlobalEvents(ZqEventCallback callback, void* context, std::int32_t mask,
                                   ZqEventSubscription** handle)
{
    if (handle == nullptr) return ZQAPI_E_INVALID_ARG;
    if (mask == -1) mask = 3;
    if (mask != 1 && mask != 2 && mask != 3) return ZQAPI_E_INVALID_TYPE;
    return GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_GLOBAL, nullptr, callback,
                                             static_cast<std::uint32_t>(mask), context, handle);
}

ZQAPI_RESULT UnsubscribeGlobalEvents(ZqEventSubscription* handle)
{
    return GetEventSubscriptions().Unsubscribe(handle);
}

}  // namespace Zqapi
