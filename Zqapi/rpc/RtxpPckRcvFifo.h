#pragma once
// The receive FIFO of a network device's input port: numbered 1024-byte blocks put in sequence
// order, gaps reported for resend requests, each block held for a fixed time so that a resent
// block can still fill its gap, blocks still missing then replaced by null packets with the
// transport error indicator, and whole transport packets served to the reader.
//
// Times are milliseconds of a 32-bit wrapping tick. One mutex guards every table access.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Zqapi {

inline constexpr int RTXP_BLOCK = 1024;
inline constexpr int RTXP_FIFO_MAX = 0x800000;  // 8 MiB

// Slot states (bits).
inline constexpr std::uint16_t RTXP_SLOT_DATA = 1;
inline constexpr std::uint16_t RTXP_SLOT_MISSING = 2;
inline constexpr std::uint16_t RTXP_SLOT_RELEASED = 4;
inline constexpr std::uint16_t RTXP_SLOT_PART_READ = 8;

// FIFO flags.
inline constexpr std::uint32_t RTXP_FIFO_OVERFLOW = 2;
inline constexpr std::uint32_t RTXP_FIFO_DATA_LOST = 0x80;

// The packet size of a receive mode: 188, 204 or 208 (formats 17, 18, 25) plus 4 or 8 for a time
// stamp (bits 24, 25), -1 for a mode without packet structure (another format or bits 12-14).
int RtxpPacketSize(std::int32_t mode);

class RtxpPckRcvFifo {
public:
    RtxpPckRcvFifo() = default;
    RtxpPckRcvFifo(const RtxpPckRcvFifo&) = delete;
    RtxpPckRcvFifo& operator=(const RtxpPckRcvFifo&) = delete;

    // ZQAPI_E_INTERNAL when initialised already; then the size is capped at 8 MiB.
    ZQAPI_RESULT Init(int size, int maxGap, int holdTime, std::int32_t mode);
    void Free();
    bool IsInitialised() const { return m_initialised; }
    // ZQAPI_E_INVALID_SIZE for a size that is not a multiple of 1024 or above what Init allowed.
    ZQAPI_RESULT SetSize(int size);
    int Size() const { return (m_numBlocks - 1) * RTXP_BLOCK; }
    ZQAPI_RESULT Clear();
    // Only while the FIFO holds nothing unread in order (read index = write index).
    ZQAPI_RESULT SetRxMode(std::int32_t mode);
    std::int32_t RxMode() const { return m_mode; }
    int PacketSize() const { return m_packetSize; }

    // One received block (1024 bytes) of sequence seq that arrived at the given time. A gap
    // gives the first missing sequence number and how many are missing.
    ZQAPI_RESULT Push(std::uint16_t seq, std::int32_t arrival, const std::uint8_t* payload, std::uint16_t& firstMissing,
                      int& missingCount);
    // Releases the blocks whose time is at least the hold time before now.
    ZQAPI_RESULT Release(std::int32_t now);
    // The readable bytes (whole packets when the mode has them).
    int Available();
    // Copies n readable bytes (the caller checked that they are available).
    ZQAPI_RESULT Copy(std::uint8_t* destination, int n);

    std::uint32_t Flags();
    void ClearFlags(std::uint32_t mask);

private:
    int AvailableLocked() const;
    void BuildTemplate();
    void FillMissing(int slot);
    std::uint8_t* Block(int slot) { return m_blocks.data() + static_cast<std::size_t>(slot) * RTXP_BLOCK; }

    struct Slot {
        std::uint16_t m_State = 0;
        std::int32_t m_Time = 0;
    };

    std::mutex m_mutex;
    bool m_initialised = false;
    int m_maxGap = 16;
    std::int32_t m_mode = 17;
    int m_packetSize = 188;
    int m_holdTime = 100;
    int m_maxBlocks = 0;
    int m_numBlocks = 1;
    std::vector<std::uint8_t> m_blocks;  // m_maxBlocks blocks, allocated once
    std::vector<Slot> m_slots;
    int m_readOffset = 0;
    int m_readIndex = 0;
    int m_writeIndex = 0;
    std::uint16_t m_expected = 1;
    bool m_resync = true;
    int m_releaseIndex = 0;
    int m_phase = RTXP_BLOCK;
    std::uint32_t m_flags = 0;
    std::uint8_t m_template[1000] = {};
};

}  // namespace Zqapi
