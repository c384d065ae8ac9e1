/*
 * Keeps the adapter list current by turning reports from workers and watchers into posted messages
 * and acting on them in OnMessage. Scans and network refreshes share one task, so only one of them
 * is pending at a time, and both end in kScanDone, where TakeScan fetches the result.
 */
#include "Quillonview/app/AdapterListEvents.h"

#include "Quillonview/foundation/ZqNotifyIpChange.h"
#include "Zqapi/public/device/ZqEventSubscriptions.h"

#include <utility>

AdapterListEvents::AdapterListEvents(IMessageTarget& target, uint32_t message, Hooks hooks)
    : m_target(target), m_message(message), m_hooks(std::move(hooks))
{
}

AdapterListEvents::~AdapterListEvents()
{
    SetClosing();
}

void AdapterListEvents::Post(uint64_t wParam)
{
    if (!m_closing.load())
        m_target.PostMessage(m_message, wParam, 0);
}

bool AdapterListEvents::StartScan()
{
    if (m_closing.load())
        return false;
    return m_task.Start(m_hooks.scan, [this] { Post(kScanDone); });
}

bool AdapterListEvents::TakeScan()
{
    if (!m_task.Pending())
        return false;
    List fresh = m_task.Take();
    // An equal result is dropped, so the current descriptions stay in place and listReplaced is
    // not called.
    if (!AdapterScanTask::ListChanged(m_list, fresh))
        return false;
    m_list = std::move(fresh);
    return true;
}

void AdapterListEvents::OnMessage(uint64_t wParam)
{
    if (m_closing.load())
        return;
    switch (wParam) {
    case kScanDone: {
        // The result may already have been fetched by a direct TakeScan; its message then finds
        // nothing to do.
        if (!m_task.Pending())
            break;
        const bool replaced = TakeScan();
        // The rescan waits until the result is taken, because StartScan is refused while a task is
        // pending.
        if (m_rescan) {
            m_rescan = false;
            StartScan();
        }
        if (replaced && m_hooks.listReplaced)
            m_hooks.listReplaced();
        break;
    }
    case kDevicesChanged:
        // Several changes during one scan set the same flag and lead to a single further scan.
        if (m_task.Pending())
            m_rescan = true;
        else
            StartScan();
        break;
    case kRefreshNetwork: {
        if (m_task.Pending())
            break;
        // The worker gets copies: the descriptions the window shows are never written elsewhere.
        List copies;
        copies.reserve(m_list.size());
        for (const auto& d : m_list)
            if (d)
                copies.push_back(std::make_shared<Adapter::DescriptionHw>(*d));
        // The worker function owns the list and its own copy of the hook; mutable lets the hook
        // write into the captured list.
        m_task.Start(
            [copies = std::move(copies), refresh = m_hooks.refreshNetworkInfo]() mutable {
                if (refresh)
                    refresh(copies);
                return copies;
            },
            [this] { Post(kScanDone); });
        break;
    }
    case kAddressesChanged:
        if (m_addressWatch)
            m_addressWatch->ClearPending();
        if (m_hooks.refreshConnectionState)
            m_hooks.refreshConnectionState(m_list);
        if (m_hooks.statesRefreshed)
            m_hooks.statesRefreshed();
        break;
    default:
        break;
    }
}

// The library calls a plain function, so the object comes back through m_Context, which
// SubscribeDeviceEvents fills with this.
void AdapterListEvents::OnDeviceEvent(uint32_t, const Zqapi::ZqEventArgs* args)
{
    // The device library's watcher thread: only a post.
    if (args != nullptr && args->m_Context != nullptr)
        static_cast<AdapterListEvents*>(args->m_Context)->Post(kDevicesChanged);
}

bool AdapterListEvents::SubscribeDeviceEvents()
{
    // A repeated call reports the existing subscription instead of adding a second.
    if (m_subscription != nullptr || m_closing.load())
        return m_subscription != nullptr;
    Zqapi::ZqEventSubscription* handle = nullptr;
    if (Zqapi::SubscribeGlobalEvents(&AdapterListEvents::OnDeviceEvent, this, 3, &handle) != Zqapi::ZQAPI_OK)
        return false;
    m_subscription = handle;
    return true;
}

void AdapterListEvents::Unsubscribe()
{
    // When this returns the callback is not running and never runs again.
    if (m_subscription != nullptr)
        Zqapi::UnsubscribeGlobalEvents(m_subscription);
    m_subscription = nullptr;
}

bool AdapterListEvents::StartAddressWatch()
{
    if (m_closing.load())
        return false;
    if (m_addressWatch)
        return m_addressWatch->IsRunning();
    // The watch becomes a member only after it has started, so after a failure a later call can
    // try again.
    auto watch = std::make_unique<ZqNotifyIpChange>(m_target, m_message, uint32_t(kAddressesChanged));
    if (!watch->Start())
        return false;
    m_addressWatch = std::move(watch);
    return true;
}

void AdapterListEvents::SetClosing()
{
    // The flag is set before the producers are ended, so a worker or callback that reaches Post
    // from here on posts nothing.
    m_closing.store(true);
    m_task.SetClosing();
    Unsubscribe();
    if (m_addressWatch)
        m_addressWatch->Stop();
}
