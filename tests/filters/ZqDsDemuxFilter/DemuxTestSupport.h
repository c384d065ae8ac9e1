#pragma once
// Helpers of the demultiplexer filter's tests: a time-stamp manager that keeps what it is given,
// and the committed ffmpeg stream with what ffprobe reported for it.

#include "filters/common/AvTimeStamp.h"
#include "tests/FileBytes.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace DemuxTest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFixture(const std::string& name)
{
    return QvTest::ReadFileBytes<Bytes>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/zqdsdemux/" + name);
}

// One PES as ffprobe reported it: PID, PTS, DTS (90 kHz) and payload size.
struct ProbedPes {
    int pid;
    std::int64_t pts;
    std::int64_t dts;
    std::size_t size;
};

// cbr4m_h264_mp2.pes.txt: the PES of cbr4m_h264_mp2.ts of one PID, in stream order.
inline std::vector<ProbedPes> ProbedPesOf(int pid)
{
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/zqdsdemux/cbr4m_h264_mp2.pes.txt");
    std::vector<ProbedPes> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        ProbedPes p{};
        if (words >> kind >> p.pid >> p.pts >> p.dts >> p.size && kind == "pes" && p.pid == pid)
            out.push_back(p);
    }
    return out;
}

// A time-stamp manager that numbers records and keeps every stored one.
struct RecordingManager {
    RecordingManager()
    {
        callbacks.Create = [this](AvTimeStampPtr parent, std::int32_t, std::int32_t, AvTimeStamp::TMediaType type) {
            std::lock_guard lock(mutex);
            auto r = std::make_shared<AvTimeStamp>(type);
            r->sequence = next++;
            if (parent)
                r->parentSequence = parent->sequence;
            created.push_back(r);
            return r;
        };
        callbacks.Store = [this](AvTimeStamp::TStore store, AvTimeStampPtr& record) {
            std::lock_guard lock(mutex);
            stores[store][record->sequence] = record;
            record.reset();
        };
        callbacks.Fetch = [this](AvTimeStamp::TStore store, std::int64_t sequence, AvTimeStamp::TMediaType type) {
            std::lock_guard lock(mutex);
            auto it = stores[store].find(sequence);
            if (it != stores[store].end())
                return it->second;
            auto r = std::make_shared<AvTimeStamp>(type);
            r->flags |= AvTimeStamp::QueueError;
            return r;
        };
    }
    AvTimeStampPtr Stored(int store, std::int64_t sequence)
    {
        std::lock_guard lock(mutex);
        auto it = stores[store].find(sequence);
        return it == stores[store].end() ? nullptr : it->second;
    }

    AvTimeStampManagerCallbacks callbacks;
    std::mutex mutex;
    std::int32_t next = 1;
    std::vector<AvTimeStampPtr> created;
    std::map<std::int64_t, AvTimeStampPtr> stores[AvTimeStamp::kStoreCount];
};

}  // namespace DemuxTest
