#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The messages the analysis posts to its owner keep the numbers the rest of the program knows them
// by (WM_APP = 0x8000).
namespace AnalysisMessage {
constexpr std::uint32_t kWmApp = 0x8000;
// The document asks for a snapshot of the analysis records.
constexpr std::uint32_t kSnapshotRequest = kWmApp + 0x0A;
// The snapshot is in the document's copies; no wParam, no payload.
constexpr std::uint32_t kSnapshotDone = kWmApp + 0x0B;
// wParam: 0 no sync, 1 synchronised on 188-byte packets, 2 on 204-byte packets; no payload.
constexpr std::uint32_t kSyncState = kWmApp + 0x10;
// One PCR accuracy sample of the PID chosen for the PCR graph; payload PcrAccuracySample.
constexpr std::uint32_t kPcrAccuracySample = kWmApp + 0x13;
// The T2-MI bandwidths of all PIDs changed; payload T2miBandwidthList.
constexpr std::uint32_t kT2miBandwidthList = kWmApp + 0x36;
} // namespace AnalysisMessage

// Base of every payload that travels with a posted message. A posted payload belongs to the receiver.
class MessagePayload {
public:
    virtual ~MessagePayload() = default;
};

// Where the analysis sends its results: the processing thread, which forwards them to its message
// target as the records the receiver expects.
class IAnalysisOwner {
public:
    virtual ~IAnalysisOwner() = default;
    // Queues a message; the payload (may be null) passes to the receiver whatever the result.
    virtual bool Post(std::uint32_t message, std::uint64_t wParam, std::unique_ptr<MessagePayload> payload) = 0;
};

// Payload of the PCR graph's sample message.
struct PcrAccuracySample final : MessagePayload {
    std::int32_t pid = -1;
    // PCR accuracy in ns, 0 when the sample had none.
    std::int32_t accuracy = 0;
    // Stream time between this PCR and the previous one of the PID, ns.
    std::int64_t arrivalDifference = 0;
    // Index of the PCR's packet in the analysed stream (for the developer dump).
    std::uint64_t packetIndex = 0;
    // The first PCR of a new run (the input started the source again): no step led to it.
    bool runStart = false;
};

// The interval of a PCR sample as the PCR view plots it: whole milliseconds, truncated.
inline std::int32_t PcrIntervalMs(std::int64_t arrivalDifferenceNs)
{
    return static_cast<std::int32_t>(arrivalDifferenceNs / 1000000);
}

// Payload of the T2-MI bandwidth message: (PID, bandwidth code) ascending by PID.
struct T2miBandwidthList final : MessagePayload {
    // True when at least one PID has a bandwidth.
    bool any = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> entries;
};
