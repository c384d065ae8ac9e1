/*
 * Decodes MMT signaling messages and joins those that arrive in fragments. SignalingReassembler
 * collects fragments per packet_id and yields a whole message, whose bytes are in the form
 * CreateSignalingMessage takes. That function looks at the message id and picks the class, and
 * each class parses itself in its constructor, so an object exists only if parsing succeeded.
 * Locations share one parser, ParseMmtGeneralLocationInfo, which the MP table uses as well.
 */
#include "Quillonview/atsc3/mmt/SignalingMessages.h"

#include "Quillonview/atsc3/mmt/MpTable.h"

namespace Atsc3 {
namespace {

// These fields take 2 + 1 + 4 = 7 bytes. The length is only stored; comparing it with the data is
// left to the caller.
void ReadMessageStart(ByteReader& reader, std::uint16_t& id, std::uint8_t& version, std::uint32_t& length)
{
    id = static_cast<std::uint16_t>(reader.ReadUInt(2));
    version = reader.ReadUInt8();
    length = reader.ReadUInt32();
}

std::string ReadMmtText(ByteReader& reader, std::size_t length)
{
    // Must precede the construction of the string, which would otherwise read past the end of the
    // data.
    if (length > reader.Remaining())
        throw OutOfBoundsException();
    std::string text(reinterpret_cast<const char*>(reader.Current()), length);
    reader.Skip(static_cast<std::int32_t>(length));
    return text;
}

void ReadIpv6(ByteReader& reader, std::array<std::uint8_t, 16>& address)
{
    for (auto& byte : address)
        byte = reader.ReadUInt8();
}

// The fields are read in wire order, 4 + 4 + 2 = 10 bytes; the IPv6 form takes 16 + 16 + 2 = 34.
void ReadIpv4Flow(ByteReader& reader, MmtGeneralLocationInfo& info)
{
    info.ipv4Source = reader.ReadUInt32();
    info.ipv4Destination = reader.ReadUInt32();
    info.destinationPort = static_cast<std::uint16_t>(reader.ReadUInt(2));
}

void ReadIpv6Flow(ByteReader& reader, MmtGeneralLocationInfo& info)
{
    ReadIpv6(reader, info.ipv6Source);
    ReadIpv6(reader, info.ipv6Destination);
    info.destinationPort = static_cast<std::uint16_t>(reader.ReadUInt(2));
}

std::uint16_t ReadPid(ByteReader& reader)
{
    // Only the low 13 bits are the PID, so 0xE101 gives 0x0101.
    return static_cast<std::uint16_t>(reader.ReadUInt(2) & 0x1FFF);
}

PaTableEntry ReadPaTableEntry(ByteReader& reader)
{
    const std::size_t start = reader.Position();
    PaTableEntry entry;
    entry.tableId = reader.ReadUInt8();
    entry.tableVersion = reader.ReadUInt8();
    ParseMmtGeneralLocationInfo(reader, entry.location);
    // Only the top bit is the flag; the other seven are ignored.
    entry.alternativeLocationFlag = (reader.ReadUInt8() & 0x80) != 0;
    if (entry.alternativeLocationFlag)
        ParseMmtGeneralLocationInfo(reader, entry.alternativeLocation);
    // Counts everything consumed since start, the alternative location included. An entry with a
    // type 0 location and no alternative takes 2 + 3 + 1 = 6 bytes.
    entry.byteCount = reader.Position() - start;
    return entry;
}

}  // namespace

// Only the fields of the type found are written; the others keep what info held before. Pass a
// fresh object, as the callers here do, or values of an earlier location could remain.
void ParseMmtGeneralLocationInfo(ByteReader& reader, MmtGeneralLocationInfo& info)
{
    info.locationType = reader.ReadUInt8();
    switch (info.locationType) {
    case 0x00:
        info.packetId = static_cast<std::uint16_t>(reader.ReadUInt(2));
        break;
    case 0x01:
        ReadIpv4Flow(reader, info);
        info.packetId = static_cast<std::uint16_t>(reader.ReadUInt(2));
        break;
    case 0x02:
        ReadIpv6Flow(reader, info);
        info.packetId = static_cast<std::uint16_t>(reader.ReadUInt(2));
        break;
    case 0x03:
        info.networkId = static_cast<std::uint16_t>(reader.ReadUInt(2));
        info.transportStreamId = static_cast<std::uint16_t>(reader.ReadUInt(2));
        info.pid = ReadPid(reader);
        break;
    case 0x04:
        ReadIpv6Flow(reader, info);
        info.pid = ReadPid(reader);
        break;
    case 0x05:
        // This length is one byte, so the text has at most 255 bytes; type 0x06 uses two bytes for
        // longer ones.
        info.url = ReadMmtText(reader, reader.ReadUInt8());
        break;
    case 0x06:
        info.longUrl = ReadMmtText(reader, static_cast<std::size_t>(reader.ReadUInt(2)));
        break;
    case 0x08:
        info.messageId = static_cast<std::uint16_t>(reader.ReadUInt(2));
        break;
    case 0x09:
        info.packetId = static_cast<std::uint16_t>(reader.ReadUInt(2));
        info.messageId = static_cast<std::uint16_t>(reader.ReadUInt(2));
        break;
    case 0x0A:
        ReadIpv4Flow(reader, info);
        info.packetId = static_cast<std::uint16_t>(reader.ReadUInt(2));
        info.messageId = static_cast<std::uint16_t>(reader.ReadUInt(2));
        break;
    case 0x0B:
        ReadIpv6Flow(reader, info);
        info.packetId = static_cast<std::uint16_t>(reader.ReadUInt(2));
        info.messageId = static_cast<std::uint16_t>(reader.ReadUInt(2));
        break;
    case 0x0C:
        ReadIpv4Flow(reader, info);
        info.pid = ReadPid(reader);
        break;
    default:  // 0x07 and the reserved types carry nothing
        break;
    }
}

GeneralSignalingMessage::GeneralSignalingMessage(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    // The payload is neither read nor kept: for an id without its own class just these three
    // fields are known.
    ReadMessageStart(reader, m_messageId, m_version, m_length);
}

MmtAtsc3Message::MmtAtsc3Message(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    ReadMessageStart(reader, m_messageId, m_version, m_length);
    serviceId = static_cast<std::uint16_t>(reader.ReadUInt(2));
    contentType = static_cast<std::uint16_t>(reader.ReadUInt(2));
    contentVersion = reader.ReadUInt8();
    contentCompression = reader.ReadUInt8();
    const std::uint8_t uriLength = reader.ReadUInt8();
    uri = ReadMmtText(reader, uriLength);
    contentLength = reader.ReadUInt32();
    // Checked before the copy, since the length is a 32-bit value from the stream and could reach
    // far past the data.
    if (contentLength > reader.Remaining())
        throw OutOfBoundsException();
    content.assign(reader.Current(), reader.Current() + contentLength);
    reader.Skip(static_cast<std::int32_t>(contentLength));
    // Whatever the length announces beyond the content must be there too; a length smaller than
    // what was read wraps to a large number and fails as well.
    const std::uint32_t trailing = m_length - uriLength - contentLength - 11u;
    // The 11 stands for the fixed fields after the message start: 2 + 2 + 1 + 1 + 1 + 4. With a
    // length of 40, a URI of 9 bytes and 20 of content, trailing is 0.
    if (trailing > reader.Remaining())
        throw OutOfBoundsException();
}

void PaTable::Read(ByteReader& reader)
{
    tableId = reader.ReadUInt8();
    version = reader.ReadUInt8();
    length = static_cast<std::uint16_t>(reader.ReadUInt(2));
    const std::uint8_t count = reader.ReadUInt8();
    // Clearing first lets the same object be read into again without keeping old entries.
    entries.clear();
    for (std::uint8_t i = 0; i < count; ++i)
        entries.push_back(ReadPaTableEntry(reader));
    privateExtensionFlag = (reader.ReadUInt8() & 0x80) != 0;
}

PaMessage::PaMessage(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    ReadMessageStart(reader, m_messageId, m_version, m_length);
    const std::uint8_t count = reader.ReadUInt8();
    // The lengths are collected first because the tables themselves come only after the complete
    // list.
    std::vector<std::uint16_t> lengths;
    for (std::uint8_t i = 0; i < count; ++i) {
        reader.Skip(2);  // table_id, table_version
        lengths.push_back(static_cast<std::uint16_t>(reader.ReadUInt(2)));
    }
    table.Read(reader);
    for (const std::uint16_t length : lengths) {
        if (length > reader.Remaining())
            throw OutOfBoundsException();
        // The separate reader confines a listed table to its announced length, so it cannot take
        // bytes from the next one.
        ByteReader own(reader.Current(), length);
        PaTable listed;
        listed.Read(own);
        tables.push_back(std::move(listed));
        // Moves on by the announced length, not by what Read consumed: if 20 bytes are announced
        // and 12 read, the next table still starts 20 bytes further.
        reader.Skip(length);
    }
}

std::shared_ptr<SignalingMessage> CreateSignalingMessage(const std::uint8_t* data, std::size_t size)
{
    const ByteReader reader(data, size);
    // Peeking leaves the data untouched, and the chosen constructor starts again at the first
    // byte.
    const auto id = static_cast<std::uint16_t>(reader.PeekUInt(2));
    if (id == 0x0000)
        return std::make_shared<PaMessage>(data, size);
    if (id >= 0x0011 && id <= 0x0020)
        return std::make_shared<MptMessage>(data, size);
    if (id == kMmtAtsc3MessageId)
        return std::make_shared<MmtAtsc3Message>(data, size);
    return std::make_shared<GeneralSignalingMessage>(data, size);
}

// The counter tells how many fragments are still to come. A message in three parts arrives as
// indicator and counter 1/2, 2/1, 3/0, and only the last call returns data; the others return an
// empty message.
SignalingReassembler::Message SignalingReassembler::Add(std::uint16_t packetId, std::int32_t fragmentationIndicator,
                                                        std::uint8_t fragmentCounter, const std::uint8_t* data,
                                                        std::size_t size)
{
    if (fragmentationIndicator == 0) {
        m_pending.erase(packetId);  // an unfinished message is lost
        // This result points into the caller's buffer without a copy, so it is valid only as long
        // as that buffer.
        return {data, size};
    }
    if (fragmentationIndicator == 1) {
        m_pending.erase(packetId);
        if (fragmentCounter == 0)
            return {};  // a first fragment that announces nothing after it
    } else {
        const auto it = m_pending.find(packetId);
        if (it == m_pending.end())
            return {};
        // The counter must fall by exactly one, and the last indicator must come with 0 and no
        // other. A lost or repeated fragment breaks this and drops the message. The addition is
        // done in int, so 255 + 1 does not wrap to 0.
        if (fragmentCounter + 1 != it->second.counter || (fragmentationIndicator == 3) != (fragmentCounter == 0)) {
            m_pending.erase(it);
            return {};
        }
    }
    // Creates an empty entry for a first fragment and finds the existing one for a later fragment.
    Pending& pending = m_pending[packetId];
    // Stored bytes never exceed the limit, so the subtraction cannot wrap, whereas adding size to
    // them might.
    if (size > kMaxMessageSize - pending.bytes.size()) {
        m_pending.erase(packetId);
        return {};
    }
    pending.bytes.insert(pending.bytes.end(), data, data + size);
    pending.counter = fragmentCounter;
    if (fragmentationIndicator != 3)
        return {};
    Message whole;
    // The bytes must leave before the erase, which destroys the object that pending refers to. The
    // pointer is set after the move so that it refers to the list in whole.
    whole.joined = std::move(pending.bytes);
    m_pending.erase(packetId);
    whole.data = whole.joined.data();
    whole.size = whole.joined.size();
    return whole;
}

std::size_t SignalingReassembler::HeldCapacity() const
{
    std::size_t held = 0;
    // Capacity rather than size is summed, because it reflects the memory reserved, which may be
    // more than the bytes stored.
    for (const auto& [packetId, pending] : m_pending)
        held += pending.bytes.capacity();
    return held;
}

}  // namespace Atsc3
