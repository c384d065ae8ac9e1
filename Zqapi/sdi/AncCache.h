#pragma once
// The ancillary data of one SDI frame, indexed for search by DID/SDID and by line, and the audio
// to embed into a frame for output. AncCacheToc is the index: a fixed array of packet records
// (never grown) with lists by key in insertion order. IAncCache holds the frame's HANC and VANC
// words, the index, user packets to insert, and one embedding record per audio group; the
// AncCachePcie form reads and indexes a frame's words on demand through an AncFrameReader.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Zqapi/os/IXpSync.h"
#include "Zqapi/public/ZqResult.h"

namespace Zqapi {

class AncParser;
class MxFramePropsSdi;

// A packet as it crosses the cache's interfaces: it owns a copy of its user words.
class AncPacket {
public:
    AncPacket() = default;
    AncPacket(const AncPacket& other);
    AncPacket& operator=(const AncPacket& other);
    virtual ~AncPacket() = default;

    // Keeps the word array when it holds n words, else replaces it; DID, SDID and line -1, no words.
    void Reserve(std::int32_t n);

    std::int32_t m_Did = -1;
    std::int32_t m_SdidOrDbn = 0;
    std::int32_t m_NumWords = 0;  // user words
    std::int32_t m_Checksum = 0;
    std::unique_ptr<std::uint16_t[]> m_Words;  // 10-bit values
    std::int32_t m_Line = -1;
    std::int32_t m_Capacity = 0;
};

// One packet of a frame. HD buffers interleave C and Y (C first); the offset and the packet's
// words then count in words of its stream.
struct AncCacheRecord {
    const std::uint16_t* m_Buffer = nullptr;
    std::int32_t m_BufferWords = 0;
    std::int32_t m_Offset = 0;  // of the first ADF word
    std::int32_t m_Did = 0;
    std::int32_t m_SdidOrDbn = 0;
    std::int32_t m_Length = 0;  // DC + 7
    std::int32_t m_Line = 0;
    std::int32_t m_Stream = -1;  // -1 SD, 1 C, 2 Y
    std::int32_t m_AncKind = 2;  // 2 HANC, 4 VANC
    bool m_MarkedForDeletion = false;
    bool m_Deleted = false;
    bool m_Interleaved = false;  // the buffer alternates C and Y words

    // Word i of the packet (0 the first ADF word); the parser only indexes packets inside their buffer.
    std::uint16_t Word(std::int32_t i) const noexcept
    {
        const std::int64_t k = std::int64_t(m_Offset) + i;
        return m_Interleaved ? m_Buffer[2 * k + (m_Stream == 2 ? 1 : 0)] : m_Buffer[k];
    }
};

std::uint32_t AncDidKey(std::int32_t did, std::int32_t sdid, std::int32_t stream) noexcept;
std::uint32_t AncLineKey(std::int32_t line, std::int32_t ancKind, std::int32_t stream) noexcept;

class AncCacheToc {
public:
    static constexpr std::int32_t kCapacity = 16384;
    using List = std::vector<AncCacheRecord*>;

    AncCacheToc();
    virtual ~AncCacheToc() = default;

    // ZQAPI_E_INTERNAL, indexing nothing, when the table is full.
    ZQAPI_RESULT AddPacket(const AncCacheRecord& record);
    // A DID from 0x80 on is found whatever its DBN; below that only with its SDID.
    const List& FindByDid(std::int32_t did, std::int32_t sdid, std::int32_t ancKind, std::int32_t stream) const;
    const List& FindByLine(std::int32_t line, std::int32_t ancKind, std::int32_t stream) const;
    // Keeps the lists' memory so that indexing the next frame allocates nothing.
    void Clear() noexcept;

    std::int32_t NumRecords() const noexcept { return m_InUse; }
    AncCacheRecord& Record(std::int32_t i) noexcept { return m_Records[std::size_t(i)]; }

private:
    static const List& Find(const std::unordered_map<std::uint32_t, List>& map, std::uint32_t key);

    std::unique_ptr<AncCacheRecord[]> m_Records;
    std::int32_t m_InUse = 0;
    std::unordered_map<std::uint32_t, List> m_Hanc;
    std::unordered_map<std::uint32_t, List> m_Vanc;
    std::unordered_map<std::uint32_t, List> m_Lines;
};

// The audio to embed for one group.
struct AncAudioEmbedding {
    static constexpr std::int32_t kBufferBytes = 32768;
    std::unique_ptr<std::uint8_t[]> m_Samples{new std::uint8_t[kBufferBytes]()};
    std::int32_t m_NumSamples = 0;  // all channels together, interleaved in channel order
    std::int32_t m_Format = 0;      // 0 16-bit, 1 24-bit in 3 bytes, 2 32-bit (sample in the upper 24 bits)
    std::int32_t m_ChannelMask = 0;
    std::array<std::array<std::uint8_t, 24>, 4> m_ChannelStatus{};
    std::array<std::uint8_t, 256> m_CrcTable{};  // CRC-8 of polynomial 0x1D (AES3 channel status)

    AncAudioEmbedding();
    void Clear() noexcept;
};

// The group of an SD audio data DID word: 0x2FF group 1, 0x1FD 2, 0x1FB 3, 0x2F9 4 (others 1).
int AncGroupOfDidWord(std::int32_t didWord) noexcept;

// Readers of packets kept as 16-bit symbols (HD arrays interleave C and Y, so the symbols of one
// packet are two apart; SD one). CopyAncPacket fills `packet` from the packet whose ADF starts at
// symbol `start` of an array of `total` symbols: DID, SDID, as many of its DC user words as the
// array holds after its first one (m_NumWords the count copied; the words keep the packet's room
// of DC) and the checksum's low 9 bits when the array holds it (else 0). ZQAPI_E_INTERNAL when the
// three ADF symbols (upper eight bits) are not there or the header runs past the array.
ZQAPI_RESULT CopyAncPacket(AncPacket& packet, const std::uint16_t* base, std::int64_t start, std::int64_t total,
                           bool hd);
// An audio data packet (DC 24) at `position`: bit c of `mask` set for each of its channels 0 to 3
// whose validity bit (bit 4 of user word 5 + 4c) is clear; the position moves to user word 2.
// ZQAPI_E_INTERNAL for another packet, a DC other than 24 or a packet past the array.
ZQAPI_RESULT GetAudioValidMask(const std::uint16_t* base, std::int64_t& position, std::int64_t total, bool hd,
                               std::int32_t& mask) noexcept;

// What a frame channel answers the cache: the words of lines [first, last] of an ANC space (2 HANC,
// 4 VANC) in a data format (128: one 16-bit word a symbol). With no buffer the size is reported.
class AncFrameReader {
public:
    virtual ~AncFrameReader() = default;
    virtual ZQAPI_RESULT ReadAnc(std::int32_t ancKind, std::int32_t firstLine, std::int32_t lastLine,
                                 std::int32_t dataFormat, std::uint8_t* buffer, std::int64_t& inOutBytes) = 0;
};

class IAncCache {
public:
    // Creates and initialises the cache's critical section (std::bad_alloc when the OS layer has
    // no memory for it); the destructor closes and deletes it.
    explicit IAncCache(const MxFramePropsSdi* props);
    virtual ~IAncCache();
    IAncCache(const IAncCache&) = delete;
    IAncCache& operator=(const IAncCache&) = delete;

    // Adds n samples a channel of the masked channels (interleaved in channel order) to a group.
    virtual ZQAPI_RESULT AddAudio(std::int32_t groupDidWord, std::int32_t mask, const std::uint8_t* samples,
                                  std::int32_t n, std::int32_t format);
    virtual ZQAPI_RESULT SetChannelStatus(std::int32_t groupDidWord, std::int32_t mask, const std::uint8_t* block24);
    virtual ZQAPI_RESULT AddUserPacket(const AncPacket& packet, std::int32_t ancKind, std::int32_t stream);
    virtual ZQAPI_RESULT Update(AncFrameReader* reader, AncParser* parser) = 0;
    virtual ZQAPI_RESULT DeleteStream(std::int32_t ancKind, std::int32_t stream);
    virtual void DeleteAll();
    virtual ZQAPI_RESULT MarkPackets(std::int32_t did, std::int32_t sdid, std::int32_t kindMask, std::int32_t stream,
                                     std::int32_t firstLine, std::int32_t lastLine, std::int32_t action);
    // De-embeds one group into `dest` (bytes in: room, out: written); mask in: channels wanted,
    // out: channels found.
    virtual ZQAPI_RESULT GetAudio(AncParser* parser, std::uint8_t* dest, std::int32_t& inOutBytes, std::int32_t format,
                                  std::int32_t& inOutMask, std::int32_t groupDidWord);
    virtual void SetFrame(std::int64_t frame) = 0;

    const MxFramePropsSdi* Props() const noexcept { return m_Props; }
    std::int64_t Frame() const noexcept { return m_Frame; }
    AncCacheToc& Toc() noexcept { return m_Toc; }
    const AncAudioEmbedding& Embedding(int group) const noexcept { return m_Audio[std::size_t(group)]; }
    const std::vector<AncPacket>* UserPackets(std::uint32_t lineKey) const;
    // Held by readers around packet and audio reads; no cache operation takes it.
    IXpCritSec& Lock() noexcept { return *m_Lock; }

protected:
    // Bytes per sample of a format; -1 for none.
    static int FormatBytes(std::int32_t format) noexcept;
    ZQAPI_RESULT GetAudioFormatted(AncParser* parser, std::uint8_t* dest, std::int32_t& inOutBytes,
                                   std::int32_t format, std::int32_t& inOutMask, std::int32_t groupDidWord);
    void ClearAll() noexcept;

    const std::uint16_t* m_HancWords = nullptr;
    const std::uint16_t* m_VancWords = nullptr;
    std::int64_t m_NumHancWords = 0;
    std::int64_t m_NumVancWords = 0;
    AncCacheToc m_Toc;
    std::unordered_map<std::uint32_t, std::vector<AncPacket>> m_UserPackets;
    std::array<AncAudioEmbedding, 4> m_Audio;
    const MxFramePropsSdi* m_Props;
    std::int64_t m_Frame = -1;
    IXpCritSec* m_Lock;
};

// Reads and indexes a frame's HANC and VANC once per frame through the frame channel.
class AncCachePcie : public IAncCache {
public:
    explicit AncCachePcie(const MxFramePropsSdi* props) : IAncCache(props) {}

    ZQAPI_RESULT Update(AncFrameReader* reader, AncParser* parser) override;
    void SetFrame(std::int64_t frame) override;
    void Clear() noexcept;

    std::int64_t NumHancWords() const noexcept { return m_NumHancWords; }
    const std::uint16_t* HancWords() const noexcept { return m_HancWords; }

private:
    ZQAPI_RESULT ReadInto(AncFrameReader* reader, std::int32_t kind, std::int32_t first, std::int32_t last,
                          std::vector<std::uint16_t>& store, std::int64_t at, std::int64_t& words);

    std::vector<std::uint16_t> m_HancStore;
    std::vector<std::uint16_t> m_VancStore;
    bool m_HancRead = false;
    bool m_VancRead = false;
};

}  // namespace Zqapi
