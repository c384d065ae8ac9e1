#pragma once
// The small reorder stage of RTP reception: payloads are collected by sequence number and handed
// on in sequence order once ten are held. The order follows the 16-bit sequence numbers across
// their wrap (65535 is followed by 0), so a batch that spans the wrap keeps its order.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class RtpReorderBatch {
public:
    static constexpr size_t kBatchSize = 10;

    // Takes the payload of a datagram; false when its sequence number is already held (the
    // datagram is dropped).
    bool Insert(uint16_t sequence, std::vector<uint8_t> payload);
    // True when the batch is full and should be flushed.
    bool IsFull() const { return m_entries.size() >= kBatchSize; }
    // Hands every held payload to push in sequence order and empties the batch.
    void Flush(const std::function<void(uint16_t sequence, const std::vector<uint8_t>& payload)>& push);

    size_t GetSize() const { return m_entries.size(); }

private:
    std::map<uint16_t, std::vector<uint8_t>> m_entries;
};
