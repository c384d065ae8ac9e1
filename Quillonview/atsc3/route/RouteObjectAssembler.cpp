#include "Quillonview/atsc3/route/RouteObjectAssembler.h"

namespace Atsc3 {
namespace {

// A buffer of an abandoned object is kept for the next one up to this size.
constexpr std::size_t kKeptCapacity = 4u * 1024 * 1024;

}  // namespace

void RouteObjectAssembler::AddPacket(const std::uint8_t* payload, std::size_t size, std::int64_t arrivalTime)
{
    ByteReader reader(payload, size);
    const LctHeader header = ParseLctHeader(reader);
    const std::uint32_t startOffset = reader.ReadUInt32();
    AddPiece(header, startOffset, reader.Current(), reader.Remaining(), arrivalTime);
}

void RouteObjectAssembler::AddPiece(const LctHeader& header, std::uint32_t startOffset, const std::uint8_t* data,
                                    std::size_t size, std::int64_t arrivalTime)
{
    if (!m_currentToi || *m_currentToi != header.toi)
        Finish(false);
    m_currentToi = header.toi;

    if (m_pieces == 0)
        m_collectFirst = arrivalTime;
    m_collectLast = arrivalTime;
    ++m_pieces;

    // Every piece must begin where the previous one ended; the first decides the object's fate,
    // so nothing needs to be kept of a broken object but the fact.
    if (header.transferLength && !m_broken) {
        if (m_transferLength && *m_transferLength != *header.transferLength)
            Abandon();  // the packets disagree about the object
        else if (*header.transferLength > m_maxObjectSize)
            Abandon();
        else
            m_transferLength = header.transferLength;
    }
    if (!m_broken) {
        if (startOffset != m_data.size()) {
            Abandon();
        } else if (static_cast<std::uint64_t>(startOffset) + size > m_maxObjectSize) {
            Abandon();
        } else {
            m_data.insert(m_data.end(), data, data + size);
            if (m_transferLength && m_data.size() > *m_transferLength)
                Abandon();
        }
    }

    if (header.closeObjectFlag)
        Finish(true);
    else if (m_transferLength && !m_broken && m_data.size() == *m_transferLength)
        Finish(false);
}

void RouteObjectAssembler::Abandon()
{
    m_broken = true;
    m_data.clear();
    if (m_data.capacity() > kKeptCapacity)
        m_data.shrink_to_fit();
}

void RouteObjectAssembler::Finish(bool closed)
{
    if (m_pieces > 0) {
        // A change of TOI would deliver whatever contiguous bytes were collected. Without the
        // close flag or a reached transfer length they are an object whose last packets were
        // lost, which would go on cut short: such an object is abandoned instead.
        const bool whole = m_transferLength ? m_data.size() == *m_transferLength : closed;
        if (!m_broken && !m_data.empty() && whole) {
            m_completedData.swap(m_data);
            if (m_data.capacity() < m_spare.capacity())
                m_data.swap(m_spare);
            m_completedToi = m_currentToi;
            m_firstArrival = m_collectFirst;
            m_lastArrival = m_collectLast;
        } else if (m_broken || !m_data.empty()) {
            ++m_abandoned;
        }
    }
    m_data.clear();
    m_pieces = 0;
    m_broken = false;
    m_transferLength.reset();
}

}  // namespace Atsc3
