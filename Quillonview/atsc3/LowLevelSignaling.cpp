#include "Quillonview/atsc3/LowLevelSignaling.h"

#include "Quillonview/atsc3/Inflate.h"
#include "Quillonview/foundation/ByteReader.h"
#include "Quillonview/foundation/TextConversions.h"
#include "Quillonview/foundation/XmlException.h"

#include <exception>

namespace Atsc3 {

void LowLevelSignaling::Clear()
{
    linkMapping.reset();
    rohcU = false;
    slt.reset();
    for (auto& table : tables)
        table.reset();
    otherTables.clear();
}

bool LlsReceiver::HandleLlsPayload(const std::uint8_t* data, std::size_t size) noexcept
{
    ++m_counters.datagrams;
    m_sltChanged = false;
    try {
        ByteReader reader(data, size);
        const std::int32_t tableId = reader.ReadUInt8();
        reader.Skip(3);  // group id, group count - 1, table version
        HandleTable(tableId, reader.Current(), reader.Remaining(), 0);
    } catch (const OutOfBoundsException&) {
        ++m_counters.malformed;
    } catch (const std::exception&) {
        ++m_counters.tablesRejected;
    }
    return m_sltChanged;
}

bool LlsReceiver::HandleLinkLayerSignaling(std::uint8_t signalingType, const std::uint8_t* data,
                                           std::size_t size) noexcept
{
    if (signalingType == kSignalingRohcU) {
        m_signaling.rohcU = true;
        return true;
    }
    if (signalingType != kSignalingLmt)
        return false;
    try {
        m_signaling.linkMapping = ParseLinkMappingTable(data, size);
        return true;
    } catch (const std::exception&) {
        ++m_counters.lmtRejected;
        return false;
    }
}

void LlsReceiver::HandleTable(std::int32_t tableId, const std::uint8_t* data, std::size_t size, std::int32_t depth)
{
    if (tableId == kLlsSignedMultiTable) {
        HandleMultiTable(data, size, depth);
        return;
    }
    int status = InflateGzip(data, size, m_inflateBuffer);
    if (status == kInflateTooLarge) {
        ++m_counters.tablesTooLarge;
        return;
    }
    if ((status != 0 || m_inflateBuffer.empty()) && size > 3) {
        // Some senders put three bytes before the gzip stream. The second attempt would be made
        // on an error status alone, but bytes that are no gzip stream (those three in front)
        // inflate to nothing without an error, so such a table would never be taken: an empty
        // result is tried again as well.
        status = InflateGzip(data + 3, size - 3, m_inflateBuffer);
        if (status == kInflateTooLarge) {
            ++m_counters.tablesTooLarge;
            return;
        }
    }
    const std::u16string text = Utf8ToWide(reinterpret_cast<const char*>(m_inflateBuffer.data()),
                                           static_cast<std::int32_t>(m_inflateBuffer.size()));
    if (tableId == kLlsSlt) {
        std::optional<Slt> slt;
        try {
            slt = ParseSlt(text);
        } catch (const std::exception&) {
            ++m_counters.tablesRejected;
            return;
        }
        if (!slt) {
            ++m_counters.tablesRejected;
            return;
        }
        if (!m_signaling.slt || !(*m_signaling.slt == *slt)) {
            m_signaling.slt = std::move(slt);
            m_sltChanged = true;
        }
        return;
    }
    HandleXmlTable(tableId, text);
}

// A signed multi-table: a count, then per table its id, version, 16-bit length and bytes (each
// handled as a table of its own), then a 16-bit signature length and the signature. The version
// byte is read although only the id and the length are asked for: the broadcast layout carries
// it, and without it every length would be read one byte early.
void LlsReceiver::HandleMultiTable(const std::uint8_t* data, std::size_t size, std::int32_t depth)
{
    if (depth >= kMaxMultiTableDepth) {
        ++m_counters.nestingTooDeep;
        return;
    }
    ByteReader reader(data, size);
    const std::int32_t count = reader.ReadUInt8();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t tableId = reader.ReadUInt8();
        reader.ReadUInt8();  // payload version
        const auto length = static_cast<std::int32_t>(reader.ReadUInt(2));
        const std::uint8_t* table = reader.Current();
        reader.Skip(length);
        HandleTable(tableId, table, static_cast<std::size_t>(length), depth + 1);
    }
    const auto signatureLength = static_cast<std::int32_t>(reader.ReadUInt(2));
    reader.Skip(signatureLength);
}

void LlsReceiver::HandleXmlTable(std::int32_t tableId, const std::u16string& text)
{
    if (text.empty()) {
        ++m_counters.tablesRejected;
        return;
    }
    Xml::XmlObject element;
    try {
        LoadSignalingXml(text, element);
    } catch (const XmlException&) {
        ++m_counters.tablesRejected;
        return;
    }
    if (tableId >= 2 && tableId <= 7)
        m_signaling.tables[static_cast<std::size_t>(tableId - 2)] = std::move(element);
    else
        m_signaling.otherTables[element.name] = std::move(element);
}

}  // namespace Atsc3
