#pragma once
// What arrives on the link layer and on the low-level signalling flow (224.0.23.60:4937): the link
// mapping table, the service list table and the other LLS tables, and the receiver that fills
// them from LLS datagrams.

#include "Quillonview/atsc3/LinkMappingTable.h"
#include "Quillonview/atsc3/SignalingXml.h"
#include "Quillonview/atsc3/Slt.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Atsc3 {

inline constexpr std::uint16_t kLlsPort = 4937;
inline constexpr Ipv4Address kLlsAddress{224, 0, 23, 60};

enum LlsTableId : std::int32_t {
    kLlsSlt = 1,
    kLlsSignedMultiTable = 254,
};

// Signed multi-tables may carry signed multi-tables; deeper nesting than this is dropped.
inline constexpr std::int32_t kMaxMultiTableDepth = 4;

struct LowLevelSignaling {
    std::optional<LinkMappingTable> linkMapping;
    // A ROHC-U description table arrived in the link-layer signalling (its content is not kept).
    bool rohcU = false;
    std::optional<Slt> slt;
    // Tables 2 to 7 (rating region, system time, advanced emergency information, onscreen
    // message notification, certification data, signed multi-table XML forms), index id - 2.
    std::array<std::optional<Xml::XmlObject>, 6> tables;
    // Any other table id, by the name of its root element.
    std::map<std::u16string, Xml::XmlObject> otherTables;

    const std::optional<Xml::XmlObject>& Table(std::int32_t id) const { return tables.at(static_cast<std::size_t>(id - 2)); }
    void Clear();
};

// Fills a LowLevelSignaling from LLS datagrams and link-layer signalling. Never throws: a datagram
// that fails part way keeps what it handled before the failure.
class LlsReceiver {
public:
    struct Counters {
        std::uint64_t datagrams = 0;          // LLS payloads handed in
        std::uint64_t malformed = 0;          // payloads that ended early (header, multi-table)
        std::uint64_t tablesTooLarge = 0;     // tables that inflated beyond kMaxInflatedSize
        std::uint64_t nestingTooDeep = 0;     // multi-tables nested deeper than kMaxMultiTableDepth
        std::uint64_t tablesRejected = 0;     // texts that were no usable XML or SLT
        std::uint64_t lmtRejected = 0;        // link-layer signalling that was no link mapping table
    };

    // One LLS payload (the UDP payload: four header bytes, then the table). True when the
    // service list table changed.
    bool HandleLlsPayload(const std::uint8_t* data, std::size_t size) noexcept;

    // Link-layer signalling types: the link mapping table and the ROHC-U description table.
    static constexpr std::uint8_t kSignalingLmt = 0x01;
    static constexpr std::uint8_t kSignalingRohcU = 0x02;
    // The payload of a link-layer signalling packet of the given type: a link mapping table
    // replaces the previous one; a ROHC-U description table is noted as present. False when the
    // payload is no link mapping table, and for any other type.
    bool HandleLinkLayerSignaling(std::uint8_t signalingType, const std::uint8_t* data, std::size_t size) noexcept;
    // The same for a link mapping table.
    bool HandleLinkLayerSignaling(const std::uint8_t* data, std::size_t size) noexcept
    {
        return HandleLinkLayerSignaling(kSignalingLmt, data, size);
    }

    LowLevelSignaling& Signaling() noexcept { return m_signaling; }
    const LowLevelSignaling& Signaling() const noexcept { return m_signaling; }
    const Counters& GetCounters() const noexcept { return m_counters; }

private:
    void HandleTable(std::int32_t tableId, const std::uint8_t* data, std::size_t size, std::int32_t depth);
    void HandleMultiTable(const std::uint8_t* data, std::size_t size, std::int32_t depth);
    void HandleXmlTable(std::int32_t tableId, const std::u16string& text);

    LowLevelSignaling m_signaling;
    std::vector<std::uint8_t> m_inflateBuffer;
    Counters m_counters;
    bool m_sltChanged = false;
};

}  // namespace Atsc3
