#pragma once
// A time-stamp manager for the decoder filters' tests that behaves as the program's does where
// the filters rely on it: a record made from a parent copies the parent's fields, stored
// records wait in their store until fetched by sequence, and a fetch of an unknown sequence
// gives a new record marked QueueError.

#include "filters/common/AvTimeStamp.h"

#include <map>
#include <mutex>
#include <vector>

namespace FilterTest {

struct StampManager {
    StampManager()
    {
        callbacks.Create = [this](AvTimeStampPtr parent, std::int32_t, std::int32_t, AvTimeStamp::TMediaType type) {
            std::lock_guard lock(mutex);
            AvTimeStampPtr r;
            if (parent) {
                r = std::make_shared<AvTimeStamp>(*parent);
                r->note.clear();
                r->flags = 0;
                r->unitFirst = r->unitLast;
                r->parentSequence = parent->sequence;
            } else {
                r = std::make_shared<AvTimeStamp>(type);
            }
            r->sequence = next++;
            created.push_back(r);
            return r;
        };
        callbacks.Store = [this](AvTimeStamp::TStore store, AvTimeStampPtr& record) {
            std::lock_guard lock(mutex);
            stores[store][record->sequence] = record;
            storedOrder.push_back({store, record});
            record.reset();
        };
        callbacks.Fetch = [this](AvTimeStamp::TStore store, std::int64_t sequence, AvTimeStamp::TMediaType type) {
            std::lock_guard lock(mutex);
            ++fetches;
            auto it = stores[store].find(sequence);
            if (it != stores[store].end()) {
                AvTimeStampPtr r = it->second;
                stores[store].erase(it);
                fetched.push_back(r);
                return r;
            }
            auto r = std::make_shared<AvTimeStamp>(type);
            r->sequence = next++;
            r->flags |= AvTimeStamp::QueueError;
            created.push_back(r);
            return r;
        };
    }

    // Stores a record with the given stream time, as an upstream filter would; its sequence.
    std::int32_t Put(AvTimeStamp::TStore store, std::int64_t sampleTime, AvTimeStamp::TMediaType type)
    {
        AvTimeStampPtr r = callbacks.Create(nullptr, 0, 0, type);
        r->sampleTime = sampleTime;
        const std::int32_t sequence = r->sequence;
        callbacks.Store(store, r);
        return sequence;
    }

    struct Stored {
        AvTimeStamp::TStore store;
        AvTimeStampPtr record;
    };

    AvTimeStampManagerCallbacks callbacks;
    std::mutex mutex;
    std::int32_t next = 1;
    int fetches = 0;
    std::vector<AvTimeStampPtr> fetched;  // the stored records fetched back, in order
    std::vector<AvTimeStampPtr> created;
    std::map<std::int64_t, AvTimeStampPtr> stores[AvTimeStamp::kStoreCount];
    std::vector<Stored> storedOrder;
};

}  // namespace FilterTest
