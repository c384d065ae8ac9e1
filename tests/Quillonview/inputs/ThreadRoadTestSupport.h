#pragma once
// Fakes for the thread-road tests: a window that records what reaches it, and an analysis that
// keeps every byte it is given.

#include "Quillonview/foundation/IMessageTarget.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/StreamAnalysis.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace InputsTest {

using ::AsParam;

// The main window: keeps the ids, the log texts, the last input status and the recording sizes,
// and frees every record as the real window does. It also stands in for the control thread as
// the handler a worker posts to.
class FakeWindow : public IMessageTarget, public IMessageHandler {
public:
    bool PostMessage(uint32_t id, uint64_t wParam, int64_t lParam) override
    {
        return Post(id, wParam, static_cast<uint64_t>(lParam));
    }
    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ids.push_back(id);
        if (id == WM_APP_LOG)
            logs.push_back(reinterpret_cast<LogRecord*>(lParam)->text);
        if (id == WM_APP_INPUT_STATUS) {
            const auto* s = reinterpret_cast<InputStatusMsg*>(lParam);
            if (s->flags & InputStatusMsg::kRateChanged)
                lastRate = s->rate;
            if (s->flags & InputStatusMsg::kLockChanged) {
                lastLock = s->lock;
                ++lockReports;
            }
            if (s->flags & InputStatusMsg::kPositionChanged)
                positions.push_back(s->position);
        }
        if (id == WM_APP_PCR_MEASUREMENT)
            pcrPids.push_back(reinterpret_cast<PcrMeasurement*>(lParam)->pid);
        if (id == WM_APP_RECORDING_SIZE)
            sizes.push_back(reinterpret_cast<RecordingSize*>(lParam)->bytes);
        if (id == WM_APP_SYNC_STATE || id == WM_APP_INPUT_KIND_APPLIED)
            lastWParam[id] = wParam;
        FreeMessagePayload(id, lParam);
        m_cv.notify_all();
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }

    // Waits up to the time-out for a condition on the recorded state.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, condition);
    }
    // Reads the recorded state under the lock the posting threads take.
    template <typename F>
    auto Locked(F read)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return read();
    }
    size_t Count(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
    }

    std::vector<uint32_t> ids;
    std::vector<std::u16string> logs;
    std::vector<uint64_t> sizes;
    std::vector<int32_t> pcrPids;
    std::vector<double> positions;   // every position reported as changed
    uint32_t lastRate = 0;
    bool lastLock = false;
    int lockReports = 0;   // statuses that told a lock change
    std::map<uint32_t, uint64_t> lastWParam;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// Everything the analysis was given, shared with the test (the engine itself belongs to the
// processing thread).
struct CapturedStream {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> blocks;   // the length of every block analysed
    int restarts = 0;
    uint32_t inputRate = 0;
    std::vector<std::pair<uint32_t, uint32_t>> bitrateSettings;   // gate and slice, as applied
    size_t Size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes.size();
    }
};

class CapturingAnalysis : public NoStreamAnalysis {
public:
    explicit CapturingAnalysis(CapturedStream& out) : m_out(out) {}
    uint32_t ProcessBuffer(const uint8_t* data, uint32_t length) override
    {
        std::lock_guard<std::mutex> lock(m_out.mutex);
        m_out.bytes.insert(m_out.bytes.end(), data, data + length);
        m_out.blocks.push_back(length);
        return length;
    }
    void Restart() override
    {
        std::lock_guard<std::mutex> lock(m_out.mutex);
        ++m_out.restarts;
    }
    void SetInputRate(uint32_t rate) override
    {
        std::lock_guard<std::mutex> lock(m_out.mutex);
        m_out.inputRate = rate;
    }
    void ApplyBitrateSettings(uint32_t gateMs, uint32_t sliceMs) override
    {
        std::lock_guard<std::mutex> lock(m_out.mutex);
        m_out.bitrateSettings.emplace_back(gateMs, sliceMs);
    }
    // The document's time field receives the count of bytes analysed, so the test can see the
    // snapshot was filled by the analysis under the document mutex.
    void FillSnapshot(SnapshotRequest& request) override
    {
        if (request.streamTime != nullptr)
            *request.streamTime = static_cast<int64_t>(m_out.Size());
    }

private:
    CapturedStream& m_out;
};

}  // namespace InputsTest
