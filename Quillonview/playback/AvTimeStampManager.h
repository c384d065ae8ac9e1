#pragma once
// The process-wide time-stamp manager: it numbers the time-stamp records of the decoding path,
// hands them from one filter to the next through ten store queues, and retires every record it
// registered once nobody else holds it.
//
// The filters reach it through an AvTimeStampManagerCallbacks structure whose address the
// decoding graph hands to each filter. A worker wakes every 100 ms: records only the manager still
// holds are released; records still held elsewhere after 15 s move to a timed-out list, released
// once their last other holder lets go.
//
// Every store is bounded: a record nobody fetches (a store without a consumer) is dropped, marked
// "TransferFault", once the store holds more than StoreLimit records, so a long run does not grow.

#include "filters/common/AvTimeStamp.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>

class AvTimeStampManager {
public:
    // Steady time in nanoseconds.
    using SteadyClock = std::function<std::int64_t()>;

    struct Options {
        // Run the 100 ms worker (tests call RunPass themselves instead).
        bool startWorker = true;
        // The clock for creation times and the time-out; the steady clock when empty.
        SteadyClock clock;
        // The most records a store keeps.
        std::size_t storeLimit = kDefaultStoreLimit;
    };

    static constexpr std::int64_t kTimeOutNs = 15'000'000'000;
    static constexpr std::size_t kKeptAfterMiss = 20;
    static constexpr std::size_t kDefaultStoreLimit = 512;
    static constexpr int kWorkerPeriodMs = 100;

    AvTimeStampManager();
    explicit AvTimeStampManager(Options options);
    ~AvTimeStampManager();
    AvTimeStampManager(const AvTimeStampManager&) = delete;
    AvTimeStampManager& operator=(const AvTimeStampManager&) = delete;

    // The process's manager, made at its first use and kept to the end.
    static AvTimeStampManager& Instance();

    // The callbacks bound to this manager, for the filters; valid as long as the manager.
    AvTimeStampManagerCallbacks* Callbacks() const { return m_callbacks.get(); }

    // A new record: without a source a default one of the medium, created now; with one a copy
    // of it (empty name, no flags, first = last, the source's id as its source id) placed in the
    // live list behind the record `anchorId` and the records after it whose first value exceeds
    // `order`. Either way it gets the next id.
    AvTimeStampPtr Create(AvTimeStampPtr source, std::int32_t anchorId, std::int32_t order,
                          AvTimeStamp::TMediaType medium);
    // Moves the record to the end of the store (the caller's pointer becomes empty). A store
    // number outside 0 to 9 keeps nothing.
    void Store(AvTimeStamp::TStore store, AvTimeStampPtr& record);
    // Takes the record `key` out of the store; a key of 0 or below names none (records made
    // without the manager are numbered 0). When it is not there: the store is cut to its 20
    // newest records (the others marked "TransferFault") and a new record of the medium marked
    // "QueueError" is returned. Never empty.
    AvTimeStampPtr Retrieve(AvTimeStamp::TStore store, std::int64_t key, AvTimeStamp::TMediaType medium);

    // One pass of the worker: release and time out what can be.
    void RunPass();

    std::size_t LiveCount() const;
    std::size_t TimedOutCount() const;
    std::size_t StoreSize(AvTimeStamp::TStore store) const;

private:
    std::int64_t Now() const;
    void Run();

    std::shared_ptr<AvTimeStampManagerCallbacks> m_callbacks;
    std::future<bool> m_worker;
    std::list<AvTimeStampPtr> m_live;
    std::list<AvTimeStampPtr> m_timedOut;  // the worker's (and RunPass's) alone
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::array<std::list<AvTimeStampPtr>, AvTimeStamp::kStoreCount> m_stores;
    std::int32_t m_nextId = 1;

    SteadyClock m_clock;
    std::size_t m_storeLimit;
    std::mutex m_passMutex;  // one pass at a time
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
};
