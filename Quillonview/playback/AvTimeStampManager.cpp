#include "Quillonview/playback/AvTimeStampManager.h"

#include <algorithm>
#include <chrono>

AvTimeStampManager::AvTimeStampManager() : AvTimeStampManager(Options{}) {}

AvTimeStampManager::AvTimeStampManager(Options options)
    : m_clock(std::move(options.clock)), m_storeLimit(std::max<std::size_t>(options.storeLimit, kKeptAfterMiss))
{
    m_callbacks = std::make_shared<AvTimeStampManagerCallbacks>();
    m_callbacks->Create = [this](AvTimeStampPtr source, std::int32_t anchor, std::int32_t order,
                                 AvTimeStamp::TMediaType medium) {
        return Create(std::move(source), anchor, order, medium);
    };
    m_callbacks->Store = [this](AvTimeStamp::TStore store, AvTimeStampPtr& record) { Store(store, record); };
    m_callbacks->Fetch = [this](AvTimeStamp::TStore store, std::int64_t key, AvTimeStamp::TMediaType medium) {
        return Retrieve(store, key, medium);
    };
    if (options.startWorker)
        m_worker = std::async(std::launch::async, [this] {
            Run();
            return true;
        });
}

AvTimeStampManager::~AvTimeStampManager()
{
    {
        std::lock_guard lock(m_wakeMutex);
        m_stop.exchange(true);
    }
    m_wake.notify_all();
    if (m_worker.valid())
        m_worker.wait();
}

AvTimeStampManager& AvTimeStampManager::Instance()
{
    static AvTimeStampManager manager;
    return manager;
}

std::int64_t AvTimeStampManager::Now() const
{
    return m_clock ? m_clock() : AvSteadyNanoseconds();
}

AvTimeStampPtr AvTimeStampManager::Create(AvTimeStampPtr source, std::int32_t anchorId, std::int32_t order,
                                          AvTimeStamp::TMediaType medium)
{
    if (!source) {
        auto record = std::make_shared<AvTimeStamp>();
        const std::int64_t now = Now();
        std::lock_guard lock(m_mutex);
        record->creationTime = now;
        record->sequence = m_nextId++;
        record->mediaType = medium;
        m_live.push_back(record);
        return record;
    }

    auto record = std::make_shared<AvTimeStamp>(*source);
    record->note.clear();
    record->flags = 0;
    record->unitFirst = record->unitLast;
    {
        std::lock_guard lock(m_mutex);
        record->sequence = m_nextId++;
        record->parentSequence = source->sequence;
        // The anchor is nearly always one of the newest records, and the list holds up to 15 s
        // of them: it is looked for from the back (ids are unique, so the place is the same).
        const auto found = std::find_if(m_live.rbegin(), m_live.rend(),
                                        [&](const AvTimeStampPtr& r) { return r->sequence == anchorId; });
        auto at = m_live.end();
        if (found != m_live.rend()) {
            at = found.base();   // the record after the anchor
            while (at != m_live.end() && (*at)->unitFirst > order)
                ++at;
        }
        m_live.insert(at, record);
    }
    source.reset();
    return record;
}

void AvTimeStampManager::Store(AvTimeStamp::TStore store, AvTimeStampPtr& record)
{
    AvTimeStampPtr taken = std::move(record);
    std::list<AvTimeStampPtr> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (store < 0 || store >= AvTimeStamp::kStoreCount || !taken)
            return;
        auto& queue = m_stores[std::size_t(store)];
        queue.push_back(std::move(taken));
        // Storing alone never drops a record in the asked form; but a store whose records are
        // never asked for (its consumer gone) would then grow without end. Past the limit its
        // oldest records go, marked as failed transfers, as a lookup that misses drops them.
        while (queue.size() > m_storeLimit) {
            queue.front()->reason = AvTimeStamp::TransferFault;
            dropped.splice(dropped.end(), queue, queue.begin());
        }
    }
    // The dropped records are released here, outside the lock.
}

AvTimeStampPtr AvTimeStampManager::Retrieve(AvTimeStamp::TStore store, std::int64_t key, AvTimeStamp::TMediaType medium)
{
    std::list<AvTimeStampPtr> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (store >= 0 && store < AvTimeStamp::kStoreCount) {
            auto& queue = m_stores[std::size_t(store)];
            // Numbers start at 1: a key of 0 (a sample without a number, or a record made without
            // the manager) names no record, and must not take whichever unnumbered one is oldest.
            auto it = key > 0 ? std::find_if(queue.begin(), queue.end(),
                                             [&](const AvTimeStampPtr& r) { return r->sequence == key; })
                              : queue.end();
            if (it != queue.end()) {
                AvTimeStampPtr found = std::move(*it);
                queue.erase(it);
                return found;
            }
            while (queue.size() > kKeptAfterMiss) {
                queue.front()->reason = AvTimeStamp::TransferFault;
                dropped.splice(dropped.end(), queue, queue.begin());
            }
        }
    }
    AvTimeStampPtr record = Create(nullptr, 0, 0, medium);
    record->flags |= AvTimeStamp::QueueError;
    return record;
}

void AvTimeStampManager::RunPass()
{
    std::lock_guard pass(m_passMutex);
    const std::int64_t now = Now();
    std::unique_lock lock(m_mutex);
    while (!m_live.empty()) {
        AvTimeStampPtr& front = m_live.front();
        if (front.use_count() == 1) {
            AvTimeStampPtr retired = std::move(front);
            m_live.pop_front();
            lock.unlock();
            retired.reset();
            lock.lock();
        } else if (now - front->creationTime > kTimeOutNs) {
            m_timedOut.splice(m_timedOut.end(), m_live, m_live.begin());
        } else {
            break;
        }
    }
    lock.unlock();
    // The timed-out list is this pass's alone; its count is read under the mutex by callers.
    while (true) {
        AvTimeStampPtr retired;
        {
            std::lock_guard relock(m_mutex);
            if (m_timedOut.empty() || m_timedOut.front().use_count() != 1)
                break;
            retired = std::move(m_timedOut.front());
            m_timedOut.pop_front();
        }
    }
}

void AvTimeStampManager::Run()
{
    std::unique_lock lock(m_wakeMutex);
    while (!m_stop.load()) {
        m_wake.wait_for(lock, std::chrono::milliseconds(kWorkerPeriodMs), [this] { return m_stop.load(); });
        if (m_stop.load())
            break;
        lock.unlock();
        RunPass();
        lock.lock();
    }
}

std::size_t AvTimeStampManager::LiveCount() const
{
    std::lock_guard lock(m_mutex);
    return m_live.size();
}

std::size_t AvTimeStampManager::TimedOutCount() const
{
    std::lock_guard lock(m_mutex);
    return m_timedOut.size();
}

std::size_t AvTimeStampManager::StoreSize(AvTimeStamp::TStore store) const
{
    std::lock_guard lock(m_mutex);
    if (store < 0 || store >= AvTimeStamp::kStoreCount)
        return 0;
    return m_stores[std::size_t(store)].size();
}
