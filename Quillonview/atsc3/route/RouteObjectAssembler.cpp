#include "Quillonview/atsc3/route/RouteObjectAssembler.h"

namespace Atsc3 {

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
        Complete();
    m_currentToi = header.toi;

    if (m_pieces == 0)
        m_collectFirst = arrivalTime;
    m_collectLast = arrivalTime;
    ++m_pieces;

    // Every piece must begin where the previous one ended; the first decides the object's fate,
    // so nothing needs to be kept of a broken object but the fact.
    if (!m_broken) {
        if (startOffset != m_data.size()) {
            Abandon();
        } else if (static_cast<std::uint64_t>(startOffset) + size > m_maxObjectSize) {
            Abandon();
        } else {
            m_data.insert(m_data.end(), data, data + size);
        }
    }

    if (header.closeObjectFlag)
        Complete();
}

void RouteObjectAssembler::Abandon()
{
    m_broken = true;
    m_data.clear();
    m_data.shrink_to_fit();
}

void RouteObjectAssembler::Complete()
{
    if (m_pieces > 0) {
        if (!m_broken && !m_data.empty()) {
            m_completedData.swap(m_data);
            m_completedToi = m_currentToi;
            m_firstArrival = m_collectFirst;
            m_lastArrival = m_collectLast;
        } else if (m_broken) {
            ++m_abandoned;
        }
    }
    m_data.clear();
    m_pieces = 0;
    m_broken = false;
}

}  // namespace Atsc3
