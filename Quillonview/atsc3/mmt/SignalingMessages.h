#pragma once
// The signalling messages of an MMT service: the class chosen by the message identifier, the PA
// message, the ATSC 3.0 message (0x8100) and any other message, and the general location record
// that the PA and MP tables share. Readers throw OutOfBoundsException when a field runs past the
// end of their range.
//
// Messages may be split over several payloads (f_i not 0); SignalingReassembler joins the
// fragments of one packet_id back into whole messages before any of them is read.

#include "Quillonview/foundation/ByteReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Atsc3 {

class MmtAtsc3Message;
class MptMessage;
class PaMessage;
class GeneralSignalingMessage;

class SignalingMessageVisitor {
public:
    virtual ~SignalingMessageVisitor() = default;
    virtual void VisitMmtAtsc3Message(const MmtAtsc3Message& message) = 0;
    virtual void VisitMptMessage(const MptMessage& message) = 0;
    virtual void VisitPaMessage(const PaMessage& message) = 0;
    virtual void VisitGeneralSignalingMessage(const GeneralSignalingMessage& message) = 0;
};

class SignalingMessage {
public:
    SignalingMessage() = default;
    SignalingMessage(const SignalingMessage&) = default;
    SignalingMessage& operator=(const SignalingMessage&) = default;
    virtual ~SignalingMessage() = default;

    std::uint32_t GetMessageId() const { return m_messageId; }
    std::uint8_t GetVersion() const { return m_version; }
    // 32 bits; 16 for the MPT message.
    std::uint32_t GetLength() const { return m_length; }
    virtual void Accept(SignalingMessageVisitor& visitor) const = 0;

protected:
    std::uint16_t m_messageId = 0;
    std::uint8_t m_version = 0;
    std::uint32_t m_length = 0;
};

class GeneralSignalingMessage : public SignalingMessage {
public:
    GeneralSignalingMessage(const std::uint8_t* data, std::size_t size);
    void Accept(SignalingMessageVisitor& visitor) const override { visitor.VisitGeneralSignalingMessage(*this); }
};

inline constexpr std::uint16_t kMmtAtsc3MessageId = 0x8100;

class MmtAtsc3Message : public SignalingMessage {
public:
    MmtAtsc3Message(const std::uint8_t* data, std::size_t size);
    void Accept(SignalingMessageVisitor& visitor) const override { visitor.VisitMmtAtsc3Message(*this); }

    std::uint16_t serviceId = 0;
    std::uint16_t contentType = 0;
    std::uint8_t contentVersion = 0;
    std::uint8_t contentCompression = 0;  // 1 none, 2 gzip, 3 template based
    std::string uri;
    std::uint32_t contentLength = 0;
    std::vector<std::uint8_t> content;
};

struct MmtGeneralLocationInfo {
    std::uint8_t locationType = 0;
    std::uint16_t packetId = 0;
    std::uint32_t ipv4Source = 0;       // host byte order
    std::uint32_t ipv4Destination = 0;  // host byte order
    std::uint16_t destinationPort = 0;
    std::array<std::uint8_t, 16> ipv6Source{};
    std::array<std::uint8_t, 16> ipv6Destination{};
    std::uint16_t networkId = 0;
    std::uint16_t transportStreamId = 0;
    std::uint16_t pid = 0;  // 13 bits
    std::string url;        // type 0x05 (8-bit length)
    std::string longUrl;    // type 0x06 (16-bit length)
    std::uint16_t messageId = 0;

    bool operator==(const MmtGeneralLocationInfo&) const = default;
};

// Reads the location type and the fields that it carries.
void ParseMmtGeneralLocationInfo(ByteReader& reader, MmtGeneralLocationInfo& info);

struct PaTableEntry {
    std::uint8_t tableId = 0;
    std::uint8_t tableVersion = 0;
    MmtGeneralLocationInfo location;
    bool alternativeLocationFlag = false;  // the most significant bit of its byte
    MmtGeneralLocationInfo alternativeLocation;
    std::size_t byteCount = 0;
};

struct PaTable {
    std::uint8_t tableId = 0;
    std::uint8_t version = 0;
    std::uint16_t length = 0;
    std::vector<PaTableEntry> entries;
    bool privateExtensionFlag = false;  // the most significant bit of its byte

    void Read(ByteReader& reader);
};

class PaMessage : public SignalingMessage {
public:
    PaMessage(const std::uint8_t* data, std::size_t size);
    void Accept(SignalingMessageVisitor& visitor) const override { visitor.VisitPaMessage(*this); }

    PaTable table;               // the table read right after the table headers
    std::vector<PaTable> tables;  // one per table header, from its own table_length bytes
};

// The message of a message range, of the class its identifier names: 0x0000 PA, 0x0011 to 0x0020
// MPT, 0x8100 the ATSC 3.0 message, anything else a general message.
std::shared_ptr<SignalingMessage> CreateSignalingMessage(const std::uint8_t* data, std::size_t size);

// Joins fragmented signalling payloads (f_i 1 first, 2 middle, 3 last; the fragment counter
// counts the fragments still to come) per packet_id. A whole payload (f_i 0) passes through; a
// fragment out of order, a lost one or a message above kMaxMessageSize drops what was gathered,
// and fragments are never handed on as messages of their own. Only messages under way hold
// memory: the gathered bytes leave with the message they complete, and go when it is abandoned.
class SignalingReassembler {
public:
    static constexpr std::size_t kMaxMessageSize = 4u * 1024 * 1024;

    // A whole message. For a joined one the bytes are its own (`data` points into `joined`), so
    // it is moved, never copied.
    struct Message {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        std::vector<std::uint8_t> joined;

        Message() = default;
        Message(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
        Message(Message&&) = default;
        Message& operator=(Message&&) = default;
        Message(const Message&) = delete;
        Message& operator=(const Message&) = delete;
    };

    // The whole message that this payload completes: the payload itself for f_i 0, else the
    // gathered bytes. Null data when this payload completes none.
    Message Add(std::uint16_t packetId, std::int32_t fragmentationIndicator, std::uint8_t fragmentCounter,
                const std::uint8_t* data, std::size_t size);

    // Bytes reserved for messages under way, over every packet_id.
    std::size_t HeldCapacity() const;

private:
    struct Pending {
        std::vector<std::uint8_t> bytes;
        std::uint8_t counter = 0;  // of the last fragment taken
    };
    std::map<std::uint16_t, Pending> m_pending;  // only packet_ids with a message under way
};

}  // namespace Atsc3
