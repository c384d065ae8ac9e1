#pragma once
// Puts the transport objects of one LCT channel back together. Each packet carries its object's
// TOI and the byte offset of its piece; an object is collected until it is known to be whole and
// is delivered only when its pieces came in order, one after the other from offset 0, without gap,
// overlap or repeat. It is whole at its last packet (the close-object flag) or when it reaches the
// transfer length a header extension gives. A packet of another TOI ends the collection: an object
// not known to be whole by then has lost its last packets and is abandoned, as is one with a lost,
// repeated or reordered piece. An object is never delivered cut short or corrupted.
//
// An object is capped in size (the channel's maximum transport size when the signalling gives
// one): a piece that would pass the cap abandons the object and frees its bytes at once.
//
// At most one completed object waits in the slot; the owner takes it after each packet.

#include "Quillonview/atsc3/route/LctHeader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Atsc3 {

inline constexpr std::uint64_t kDefaultMaxRouteObjectSize = 64ull * 1024 * 1024;

class RouteObjectAssembler {
public:
    // Reads the LCT header and the 32-bit start offset, then adds the rest of the payload as a
    // piece. A packet that fails to parse throws (std::invalid_argument, OutOfBoundsException) and
    // leaves the assembler as it was.
    void AddPacket(const std::uint8_t* payload, std::size_t size, std::int64_t arrivalTime);
    // The same for a payload whose header the caller has already read: `data` is the piece.
    void AddPiece(const LctHeader& header, std::uint32_t startOffset, const std::uint8_t* data, std::size_t size,
                  std::int64_t arrivalTime);
    // Closes the current object as its last packet would: delivers it into the slot when its
    // pieces are in order, not empty and (with a known transfer length) of that length, and in
    // every case starts the next collection empty. The current TOI stays.
    void Complete() { Finish(true); }

    // 0 keeps the default cap.
    void SetMaxObjectSize(std::uint64_t bytes) { m_maxObjectSize = bytes == 0 ? kDefaultMaxRouteObjectSize : bytes; }
    std::uint64_t MaxObjectSize() const noexcept { return m_maxObjectSize; }

    bool HasCompleted() const noexcept { return !m_completedData.empty(); }
    // Moves the completed object out; the slot is empty afterwards.
    std::vector<std::uint8_t> TakeCompleted() { return std::move(m_completedData); }
    // Hands a buffer back (typically a taken object once it has been read) so that the next
    // objects are collected into its memory instead of a fresh allocation.
    void Recycle(std::vector<std::uint8_t> buffer)
    {
        if (buffer.capacity() > m_spare.capacity() && buffer.capacity() <= m_maxObjectSize) {
            buffer.clear();
            m_spare = std::move(buffer);
        }
    }
    std::optional<std::uint32_t> CompletedToi() const noexcept { return m_completedToi; }
    std::int64_t FirstArrival() const noexcept { return m_firstArrival; }
    std::int64_t LastArrival() const noexcept { return m_lastArrival; }
    std::optional<std::uint32_t> CurrentToi() const noexcept { return m_currentToi; }
    // Objects abandoned so far (lost, reordered or repeated pieces, or beyond the cap).
    std::uint64_t AbandonedCount() const noexcept { return m_abandoned; }

private:
    void Abandon();
    // `closed`: the last packet was seen; otherwise only a reached transfer length makes it whole.
    void Finish(bool closed);

    std::optional<std::uint32_t> m_currentToi;
    std::vector<std::uint8_t> m_data;  // the current object, its pieces appended in order
    std::size_t m_pieces = 0;          // pieces of the current object
    bool m_broken = false;             // a piece came out of order or passed the cap
    std::optional<std::uint64_t> m_transferLength;
    std::int64_t m_collectFirst = 0;
    std::int64_t m_collectLast = 0;

    std::vector<std::uint8_t> m_spare;  // memory for the next object
    std::vector<std::uint8_t> m_completedData;
    std::optional<std::uint32_t> m_completedToi;
    std::int64_t m_firstArrival = 0;
    std::int64_t m_lastArrival = 0;

    std::uint64_t m_maxObjectSize = kDefaultMaxRouteObjectSize;
    std::uint64_t m_abandoned = 0;
};

}  // namespace Atsc3
