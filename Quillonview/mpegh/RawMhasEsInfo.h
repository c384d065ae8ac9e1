#pragma once
// The latest MHAS packet of every label and type of one MPEG-H stream, with when it was last
// received and how regularly it arrives, and the state of the reassembly that fills it
// (MhasReassembly.h). The transport-stream analysis keeps one per MPEG-H PID.

#include "Quillonview/tsanalysis/EsInfo.h"
#include "Quillonview/tsanalysis/TsRefTime.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

// Repetition of one kind of packet: a sliding window of the intervals between receipts, in ns.
struct MhasIntervalStats {
    std::deque<std::int64_t> window;
    std::int64_t sum = 0;
    std::int64_t reference = 0;
    std::int64_t windowSize = 1;
    std::int64_t zeroIntervals = 0;

    std::int64_t Count() const { return static_cast<std::int64_t>(window.size()); }
    // Adds the interval since the previous receipt; equal times are spread over the next one.
    void Add(std::int64_t interval);
};

class RawMhasEsInfo : public EsInfo {
public:
    struct PacketEntry {
        std::uint64_t label = 0;
        std::int32_t type = -1;
        std::int32_t payloadLength = 0;
        std::int32_t headerSize = 0;
        std::shared_ptr<std::vector<std::uint8_t>> bytes;  // header and payload
        std::int32_t filled = 0;
        std::int64_t lastWallTime = 0;  // 100-ns ticks since 1970
        TsRefTime receiveTime;
        MhasIntervalStats intervals;
    };

    // The longest MHAS header.
    static constexpr int kMaxHeaderSize = 15;
    // Entries older than this (100-ns ticks) go.
    static constexpr std::int64_t kExpiryTicks = 600000000;

    RawMhasEsInfo() = default;

    // A copy of the entries (packet bytes shared) and of lastTime; reassembly starts afresh.
    std::unique_ptr<EsInfo> Clone() const override;
    void DropExpiredEntries() override { RemoveExpired(m_wallClock()); }
    // Removes the entries last received more than 60 s before `nowTicks`.
    void RemoveExpired(std::int64_t nowTicks);

    // The wall clock in 100-ns ticks since 1970 (replaceable for tests).
    static std::int64_t WallTicksNow();
    std::int64_t (*m_wallClock)() = &WallTicksNow;

    std::map<std::uint64_t, PacketEntry> packets;  // key: label x 1024 + type
    TsRefTime lastTime;

    // ---- reassembly state ----
    std::uint8_t pendingHeader[kMaxHeaderSize] = {};
    std::int32_t pendingCount = 0;
    bool inSync = false;
    PacketEntry current;
};
