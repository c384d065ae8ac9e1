#pragma once
// A time-stamp manager of the test's own (no worker: it retires nothing) behind callbacks that
// also keep every record made through them, so a test reads the labels of the marks the manager
// received, in the order they came.

#include "Quillonview/playback/AvTimeStampManager.h"

#include <mutex>
#include <string>
#include <vector>

namespace OttTest {

class MarkLog {
public:
    MarkLog()
    {
        AvTimeStampManagerCallbacks* const inner = m_manager.Callbacks();
        m_callbacks.Create = [this, inner](AvTimeStampPtr parent, std::int32_t after, std::int32_t subId,
                                           AvTimeStamp::TMediaType type) {
            AvTimeStampPtr record = inner->Create(std::move(parent), after, subId, type);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.push_back(record);
            return record;
        };
        m_callbacks.Store = inner->Store;
        m_callbacks.Fetch = inner->Fetch;
    }

    AvTimeStampManagerCallbacks* Callbacks() { return &m_callbacks; }
    std::size_t ManagerRecords() const { return m_manager.LiveCount(); }

    // The records whose label starts with `prefix`, oldest first.
    std::vector<AvTimeStampPtr> Marks(std::u16string_view prefix = {})
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<AvTimeStampPtr> out;
        for (const AvTimeStampPtr& r : m_records)
            if (!r->note.empty() && r->note.compare(0, prefix.size(), prefix) == 0)
                out.push_back(r);
        return out;
    }
    std::vector<std::u16string> Labels(std::u16string_view prefix = {})
    {
        std::vector<std::u16string> out;
        for (const AvTimeStampPtr& r : Marks(prefix))
            out.push_back(r->note);
        return out;
    }

private:
    AvTimeStampManager m_manager{AvTimeStampManager::Options{false, {}, AvTimeStampManager::kDefaultStoreLimit}};
    AvTimeStampManagerCallbacks m_callbacks;
    std::mutex m_mutex;
    std::vector<AvTimeStampPtr> m_records;
};

}  // namespace OttTest
