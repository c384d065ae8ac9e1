// The ancillary-data cache: packet index, user packets, audio to embed and de-embedding.

#include "Zqapi/sdi/AncCache.h"

#include "Zqapi/os/XpCritSecLock.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "Zqapi/sdi/AncParser.h"
#include "Zqapi/os/Xp.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

namespace Zqapi {

namespace {

// Keeps one frame's ancillary data searchable and collects what is to be embedded on output.
// SetFrame drops the old content when the frame number changes; Update then reads HANC and VANC
// words into the stores and has the parser index them in AncCacheToc, on whose records searches,
// deletion flags and GetAudio work. Records point into the stores, so the index is emptied before
// a store is refilled. Audio by group and user packets by line sit beside the index and also go
// when the frame changes, so they must be added after SetFrame. CopyAncPacket and
// GetAudioValidMask read raw symbol arrays without the cache.
constexpr std::int32_t kMaxEmbedSamples = 8192;
constexpr std::uint8_t kSdAudioDids[4] = {0xFF, 0xFD, 0xFB, 0xF9};
constexpr std::uint8_t kHdAudioDids[4] = {0xE7, 0xE6, 0xE5, 0xE4};

// These bits lie above the DID and line fields of both key forms, so C and Y get separate lists.
// Stream -1 adds no bit: it finds SD records and is not a wildcard for the two HD streams.
std::uint32_t StreamBits(std::int32_t stream) noexcept
{
    return stream == 1 ? 0x20000000u : stream == 2 ? 0x10000000u : 0u;
}

}  // namespace

// ---- Packets ----

AncPacket::AncPacket(const AncPacket& other) { *this = other; }

AncPacket& AncPacket::operator=(const AncPacket& other)
{
    if (this == &other)
        return *this;
    m_Did = other.m_Did;
    m_SdidOrDbn = other.m_SdidOrDbn;
    m_Checksum = other.m_Checksum;
    m_Line = other.m_Line;
    m_Capacity = other.m_Capacity;
    m_Words.reset(m_Capacity > 0 ? new std::uint16_t[std::size_t(m_Capacity)]() : nullptr);
    // Words the source's capacity does not hold are not copied.
    m_NumWords = other.m_NumWords <= other.m_Capacity ? other.m_NumWords : 0;
    if (m_NumWords > 0 && other.m_Words)
        std::copy_n(other.m_Words.get(), m_NumWords, m_Words.get());
    return *this;
}

void AncPacket::Reserve(std::int32_t n)
{
    if (m_Capacity < n || !m_Words) {
        // At least one element is allocated, so m_Words is not null even for a packet without user
        // words, while the capacity still says 0.
        m_Words.reset(new std::uint16_t[std::size_t(std::max(n, 1))]());
        m_Capacity = n;
    }
    m_Did = -1;
    m_SdidOrDbn = -1;
    m_Line = -1;
    m_NumWords = 0;
}

// ---- Keys and the index ----

std::uint32_t AncDidKey(std::int32_t did, std::int32_t sdid, std::int32_t stream) noexcept
{
    // The DID takes bits 20 to 27 and the SDID bits 12 to 19: DID 0x61 with SDID 0x02 in stream 2
    // gives 0x16102FFF. From 0x80 on the second word is a block number that changes from packet to
    // packet, so it is left out, and DID 0xE7 in stream 1 is 0x2E700FFF for them all.
    const std::uint32_t d = std::uint32_t(did & 0xFF);
    const std::uint32_t s = d < 0x80 ? std::uint32_t(sdid & 0xFF) : 0u;
    return d << 20 | s << 12 | 0xFFFu | StreamBits(stream);
}

std::uint32_t AncLineKey(std::int32_t line, std::int32_t ancKind, std::int32_t stream) noexcept
{
    return std::uint32_t(line & 0xFFF) | 0xFFu << 20 | StreamBits(stream) | (ancKind == 2 ? 0x80000000u : 0u);
}

AncCacheToc::AncCacheToc() : m_Records(new AncCacheRecord[kCapacity]) {}

// Copies the record into the next free slot and files a pointer to it by line and, for kinds 2 and
// 4, by DID. The slot array is never reallocated, which keeps the filed pointers valid.
ZQAPI_RESULT AncCacheToc::AddPacket(const AncCacheRecord& record)
{
    if (m_InUse >= kCapacity)
        return ZQAPI_E_INTERNAL;
    AncCacheRecord* r = &m_Records[std::size_t(m_InUse++)];
    *r = record;
    m_Lines[AncLineKey(r->m_Line, r->m_AncKind, r->m_Stream)].push_back(r);
    if (r->m_AncKind == 2)
        m_Hanc[AncDidKey(r->m_Did, r->m_SdidOrDbn, r->m_Stream)].push_back(r);
    else if (r->m_AncKind == 4)
        m_Vanc[AncDidKey(r->m_Did, r->m_SdidOrDbn, r->m_Stream)].push_back(r);
    return ZQAPI_OK;
}

const AncCacheToc::List& AncCacheToc::Find(const std::unordered_map<std::uint32_t, List>& map, std::uint32_t key)
{
    static const List empty;
    const auto it = map.find(key);
    return it == map.end() ? empty : it->second;
}

const AncCacheToc::List& AncCacheToc::FindByDid(std::int32_t did, std::int32_t sdid, std::int32_t ancKind,
                                                std::int32_t stream) const
{
    return Find(ancKind == 2 ? m_Hanc : m_Vanc, AncDidKey(did, sdid, stream));
}

const AncCacheToc::List& AncCacheToc::FindByLine(std::int32_t line, std::int32_t ancKind, std::int32_t stream) const
{
    return Find(m_Lines, AncLineKey(line, ancKind, stream));
}

// Slots keep their old contents, as AddPacket overwrites a slot whole, flags included. The lists
// must be emptied together with the count, or they would point at slots that now hold another
// frame's packets.
void AncCacheToc::Clear() noexcept
{
    for (auto* map : {&m_Hanc, &m_Vanc, &m_Lines})
        for (auto& [key, list] : *map)
            list.clear();
    m_InUse = 0;
}

// ---- Audio to embed ----

AncAudioEmbedding::AncAudioEmbedding()
{
    // Each entry is the CRC of one byte, taken highest bit first. Byte 0x01 reaches 0x80 after
    // seven shifts; the eighth drops the top bit and leaves the polynomial, so entry 1 is 0x1D.
    for (int i = 0; i < 256; ++i) {
        std::uint8_t c = std::uint8_t(i);
        for (int b = 0; b < 8; ++b)
            c = std::uint8_t((c & 0x80) ? (c << 1) ^ 0x1D : c << 1);
        m_CrcTable[std::size_t(i)] = c;
    }
}

void AncAudioEmbedding::Clear() noexcept
{
    m_NumSamples = 0;
    m_ChannelMask = 0;
    for (auto& block : m_ChannelStatus)
        block.fill(0);
}

// The result is zero-based, an index into the DID tables and m_Audio. Unknown words give 0 as
// well, so callers can index with it unchecked.
int AncGroupOfDidWord(std::int32_t didWord) noexcept
{
    switch (didWord) {
    case 0x1FD: return 1;
    case 0x1FB: return 2;
    case 0x2F9: return 3;
    default: return 0;
    }
}

// ---- The cache ----

IAncCache::IAncCache(const MxFramePropsSdi* props) : m_Props(props), m_Lock(CreateInitialisedCritSec()) {}

IAncCache::~IAncCache()
{
    m_Lock->Delete();
    delete m_Lock;
}

int IAncCache::FormatBytes(std::int32_t format) noexcept
{
    return format == 0 ? 2 : format == 1 ? 3 : format == 2 ? 4 : -1;
}

// All checks come before the first change, so a refused call leaves the held audio as it was. n
// counts samples per channel but m_NumSamples counts all channels: 1600 samples of two channels
// add 3200.
ZQAPI_RESULT IAncCache::AddAudio(std::int32_t groupDidWord, std::int32_t mask, const std::uint8_t* samples,
                                 std::int32_t n, std::int32_t format)
{
    AncAudioEmbedding& a = m_Audio[std::size_t(AncGroupOfDidWord(groupDidWord))];
    mask &= 0xF;
    const int newChannels = std::popcount(unsigned(mask));
    if (n < 0 || (n > 0 && samples == nullptr))
        return ZQAPI_E_INVALID_SIZE;
    // 64 bits keep a huge n times four channels from overflowing before the limit test. At 4 bytes
    // for the widest format, 8192 samples fill the 32768-byte buffer exactly.
    const std::int64_t total = std::int64_t(n) * newChannels;
    if (total + a.m_NumSamples > kMaxEmbedSamples)
        return ZQAPI_E_INVALID_SIZE;
    const int heldChannels = std::popcount(unsigned(a.m_ChannelMask));
    if ((a.m_ChannelMask & mask) != 0)
        return ZQAPI_E_CHAN_ALREADY_ADDED;
    // The channels of a group must be equally long, or the merge below would run past one side's
    // samples: 3200 held samples in two channels accept only n = 1600.
    if (heldChannels > 0 && n != a.m_NumSamples / heldChannels)
        return ZQAPI_E_INVALID_SIZE;
    const int bytes = FormatBytes(format);
    if (bytes < 0 || (heldChannels > 0 && format != a.m_Format))
        return ZQAPI_E_INVALID_FORMAT;
    if (heldChannels == 0) {
        if (total > 0)
            std::memcpy(a.m_Samples.get(), samples, std::size_t(total) * std::size_t(bytes));
    } else {
        // Re-interleave: each sample time takes channel 1 to 4 from whichever side holds it.
        std::vector<std::uint8_t> merged(std::size_t(total + a.m_NumSamples) * std::size_t(bytes));
        // With channels 1 and 3 held as A0 C0 A1 C1 and channel 2 added as B0 B1, the result is A0
        // B0 C0 A1 B1 C1. It is built in a separate buffer because writing in place would
        // overwrite held samples not yet read.
        const std::uint8_t* oldp = a.m_Samples.get();
        const std::uint8_t* newp = samples;
        std::uint8_t* out = merged.data();
        for (std::int32_t t = 0; t < n; ++t) {
            for (int c = 0; c < 4; ++c) {
                if ((a.m_ChannelMask >> c) & 1) {
                    std::memcpy(out, oldp, std::size_t(bytes));
                    oldp += bytes;
                } else if ((mask >> c) & 1) {
                    std::memcpy(out, newp, std::size_t(bytes));
                    newp += bytes;
                } else {
                    continue;
                }
                out += bytes;
            }
        }
        std::memcpy(a.m_Samples.get(), merged.data(), merged.size());
    }
    a.m_NumSamples += std::int32_t(total);
    a.m_ChannelMask |= mask;
    a.m_Format = format;
    return ZQAPI_OK;
}

// One call sets all four channels of the group: those outside the mask, or all of them for a null
// block, become zero and lose what an earlier call stored.
ZQAPI_RESULT IAncCache::SetChannelStatus(std::int32_t groupDidWord, std::int32_t mask, const std::uint8_t* block24)
{
    AncAudioEmbedding& a = m_Audio[std::size_t(AncGroupOfDidWord(groupDidWord))];
    for (int c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) != 0 && block24 != nullptr)
            std::memcpy(a.m_ChannelStatus[std::size_t(c)].data(), block24, 24);
        else
            a.m_ChannelStatus[std::size_t(c)].fill(0);
    }
    return ZQAPI_OK;
}

// Stores a copy under the packet's own m_Line, which must therefore be set first. Packets of one
// line keep the order in which they were added.
ZQAPI_RESULT IAncCache::AddUserPacket(const AncPacket& packet, std::int32_t ancKind, std::int32_t stream)
{
    m_UserPackets[AncLineKey(packet.m_Line, ancKind, stream)].push_back(packet);
    return ZQAPI_OK;
}

const std::vector<AncPacket>* IAncCache::UserPackets(std::uint32_t lineKey) const
{
    const auto it = m_UserPackets.find(lineKey);
    return it == m_UserPackets.end() || it->second.empty() ? nullptr : &it->second;
}

// Only sets flags: the records stay in the lists, and later searches still return them with
// m_Deleted set.
ZQAPI_RESULT IAncCache::DeleteStream(std::int32_t ancKind, std::int32_t stream)
{
    if (ancKind != 2 && ancKind != 4)
        return ZQAPI_E_INVALID_ANC;
    if (stream != -1 && stream != 1 && stream != 2)
        return ZQAPI_E_INVALID_STREAM;
    for (std::int32_t i = 0; i < m_Toc.NumRecords(); ++i) {
        AncCacheRecord& r = m_Toc.Record(i);
        if (r.m_AncKind == ancKind && r.m_Stream == stream)
            r.m_Deleted = true;
    }
    return ZQAPI_OK;
}

void IAncCache::DeleteAll()
{
    for (std::int32_t i = 0; i < m_Toc.NumRecords(); ++i)
        m_Toc.Record(i).m_Deleted = true;
}

// kindMask combines the kind values, so 6 covers HANC and VANC. Both line limits are inclusive,
// and finding no packet is still a success.
ZQAPI_RESULT IAncCache::MarkPackets(std::int32_t did, std::int32_t sdid, std::int32_t kindMask, std::int32_t stream,
                                    std::int32_t firstLine, std::int32_t lastLine, std::int32_t action)
{
    for (const std::int32_t kind : {2, 4}) {
        if ((kindMask & kind) == 0)
            continue;
        for (AncCacheRecord* r : m_Toc.FindByDid(did, sdid, kind, stream)) {
            if (r->m_Line < firstLine || r->m_Line > lastLine)
                continue;
            if (action == 1)
                r->m_MarkedForDeletion = true;
            else
                r->m_Deleted = true;
        }
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT IAncCache::GetAudio(AncParser* parser, std::uint8_t* dest, std::int32_t& inOutBytes,
                                 std::int32_t format, std::int32_t& inOutMask, std::int32_t groupDidWord)
{
    if (FormatBytes(format) < 0)
        return ZQAPI_E_INVALID_FORMAT;
    return GetAudioFormatted(parser, dest, inOutBytes, format, inOutMask, groupDidWord);
}

// Walks the group's packets in indexed order. SD packets go to SdAncParser::GetAudio, since each
// of their samples names its own channel; an HD packet holds one sample for each of four channels
// at fixed places and is unpacked here. A group without packets succeeds with zero bytes and an
// empty mask.
ZQAPI_RESULT IAncCache::GetAudioFormatted(AncParser* /*parser*/, std::uint8_t* dest, std::int32_t& inOutBytes,
                                          std::int32_t format, std::int32_t& inOutMask, std::int32_t groupDidWord)
{
    const int group = AncGroupOfDidWord(groupDidWord);
    const bool hd = m_Props != nullptr && m_Props->IsHd();
    const int bytes = FormatBytes(format) < 0 ? 4 : FormatBytes(format);
    const AncCacheToc::List& packets =
        hd ? m_Toc.FindByDid(kHdAudioDids[group], 0, 2, 1) : m_Toc.FindByDid(kSdAudioDids[group], 0, 2, -1);
    if (packets.empty()) {
        inOutBytes = 0;
        inOutMask = 0;
        return ZQAPI_OK;
    }
    std::uint16_t words[255 + 7];
    const auto copyWords = [&words](const AncCacheRecord& r) {
        for (std::int32_t i = 0; i < r.m_Length; ++i)
            words[i] = r.Word(i);
    };
    if (!hd) {
        std::int32_t samples = 0;
        std::int32_t found = 0;
        for (const AncCacheRecord* r : packets) {
            copyWords(*r);
            // Room is counted in samples and shrinks from packet to packet: 4800 bytes of format 1
            // hold 1600 samples, so after 12 are written the next packet gets 1588. GetAudio
            // replaces it with the number it wrote.
            std::int32_t room = inOutBytes / bytes - samples;
            // Each packet needs a fresh copy, since GetAudio replaces the mask with the channels
            // it found and inOutMask must keep the full request.
            std::int32_t mask = inOutMask;
            const ZQAPI_RESULT got = SdAncParser::GetAudio(dest + std::int64_t(samples) * bytes, room, mask, format,
                                                           words, r->m_Length);
            if (ZqFailed(got))
                return got;
            samples += room;
            found |= mask;
        }
        inOutBytes = samples * bytes;
        inOutMask = found;
        return ZQAPI_OK;
    }
    // HD: the first packet says which channels carry valid audio.
    copyWords(*packets.front());
    if (packets.front()->m_Length != 24 + 7)
        return ZQAPI_E_INTERNAL;
    std::int32_t valid = 0;
    for (int c = 0; c < 4; ++c)
        if ((words[6 + 5 + 4 * c] & 0x10) == 0)
            valid |= 1 << c;
    // The first packet's validity bits decide for the whole frame, so each later packet writes the
    // same channels and the interleaving stays steady.
    const std::int32_t mask = inOutMask & valid;
    if (mask == 0) {
        inOutBytes = 0;
        inOutMask = 0;
        return ZQAPI_OK;
    }
    // Each packet gives one sample per channel: 1600 packets with two channels of 3 bytes need
    // 9600. Testing this up front means nothing is written when the room is short.
    const std::int64_t needed = std::int64_t(bytes) * std::popcount(unsigned(mask)) * std::int64_t(packets.size());
    if (inOutBytes < needed)
        return ZQAPI_E_BUF_TOO_SMALL;
    std::uint8_t* o = dest;
    for (const AncCacheRecord* r : packets) {
        if (r->m_Length != 24 + 7)
            return ZQAPI_E_INTERNAL;
        copyWords(*r);
        for (int c = 0; c < 4; ++c) {
            if (((mask >> c) & 1) == 0)
                continue;
            // Six header and two leading user words precede channel 0, then come four words a
            // channel, lowest bits first. Words 0x010, 0x002, 0x003 and 0x004 give 0x403021.
            const std::uint16_t* w = words + 6 + 2 + 4 * c;
            const std::uint32_t s24 = ((w[0] >> 4) & 0xF) | std::uint32_t(w[1] & 0xFF) << 4 |
                                      std::uint32_t(w[2] & 0xFF) << 12 | std::uint32_t(w[3] & 0xF) << 20;
            WriteAncAudioSample(o, s24, format);
            o += bytes;
        }
    }
    inOutBytes = std::int32_t(needed);
    inOutMask = mask;
    return ZQAPI_OK;
}

void IAncCache::ClearAll() noexcept
{
    m_Frame = -1;
    m_NumHancWords = 0;
    m_Toc.Clear();
    m_UserPackets.clear();
    for (auto& a : m_Audio)
        a.Clear();
}

// ---- PCIe frames ----

void AncCachePcie::Clear() noexcept
{
    ClearAll();
    m_HancRead = false;
    m_VancRead = false;
}

// Naming the current frame again keeps its words, index, audio and user packets, while -1 always
// clears. Clear sets m_Frame to -1 itself, so the new number is assigned after it.
void AncCachePcie::SetFrame(std::int64_t frame)
{
    if (frame != m_Frame || m_Frame == -1) {
        Clear();
        m_Frame = frame;
    }
}

ZQAPI_RESULT AncCachePcie::ReadInto(AncFrameReader* reader, std::int32_t kind, std::int32_t first,
                                    std::int32_t last, std::vector<std::uint16_t>& store, std::int64_t at,
                                    std::int64_t& words)
{
    std::int64_t bytes = std::int64_t(store.size() - std::size_t(at)) * 2;
    const ZQAPI_RESULT r =
        reader->ReadAnc(kind, first, last, 128, reinterpret_cast<std::uint8_t*>(store.data() + at), bytes);
    if (ZqFailed(r))
        return r;
    words = std::min<std::int64_t>(bytes / 2, std::int64_t(store.size()) - at);
    return ZQAPI_OK;
}

// Does nothing once both spaces are read. After a failure at least one flag is still false, so the
// next call starts again from an empty index and does not add the same packets twice.
ZQAPI_RESULT AncCachePcie::Update(AncFrameReader* reader, AncParser* parser)
{
    if (m_Frame == -1)
        return ZQAPI_E_NO_FRAME;
    if (reader == nullptr || parser == nullptr || m_Props == nullptr)
        return ZQAPI_E_INTERNAL;
    if (m_HancRead && m_VancRead)
        return ZQAPI_OK;
    m_Toc.Clear();
    m_HancRead = m_VancRead = false;
    const MxFramePropsSdi& p = *m_Props;
    const std::int32_t lines = p.GetNumLines();

    std::int64_t size = 0;
    ZQAPI_RESULT r = reader->ReadAnc(2, 1, lines, 128, nullptr, size);
    if (ZqFailed(r))
        return r;
    if (std::int64_t(m_HancStore.size()) < size / 2)
        m_HancStore.assign(std::size_t(size / 2), 0);
    std::int64_t words = 0;
    r = ReadInto(reader, 2, 1, lines, m_HancStore, 0, words);
    if (ZqFailed(r))
        return r;
    m_HancWords = m_HancStore.data();
    m_NumHancWords = words;
    r = parser->Parse(m_HancWords, std::int32_t(words), 128, 2, m_Toc, 1, 0);
    if (ZqFailed(r))
        return r;
    m_HancRead = true;

    // VANC: the blanking lines before and after each field's video.
    struct Range {
        std::int32_t first, last;
    };
    std::vector<Range> ranges;
    for (const MxSdiFieldLines& f : p.m_Fields) {
        if (f.m_FirstVideoLine > f.m_FirstLine)
            ranges.push_back({f.m_FirstLine, f.m_FirstVideoLine - 1});
        if (f.m_LastLine > f.m_LastVideoLine)
            ranges.push_back({f.m_LastVideoLine + 1, f.m_LastLine});
    }
    // The sizes of all ranges are summed before any is read. Growing the store between ranges
    // could move it and leave the records of earlier ranges pointing at freed memory.
    std::int64_t total = 0;
    for (const Range& g : ranges) {
        std::int64_t s = 0;
        r = reader->ReadAnc(4, g.first, g.last, 128, nullptr, s);
        if (ZqFailed(r))
            return r;
        total += s / 2;
    }
    if (std::int64_t(m_VancStore.size()) < total)
        m_VancStore.assign(std::size_t(total), 0);
    std::int64_t at = 0;
    for (const Range& g : ranges) {
        std::int64_t got = 0;
        r = ReadInto(reader, 4, g.first, g.last, m_VancStore, at, got);
        if (ZqFailed(r))
            return r;
        // Each range is parsed as a run of its own with its first line passed in, because VANC
        // lines are counted from there and not read from the data.
        r = parser->Parse(m_VancStore.data() + at, std::int32_t(got), 128, 4, m_Toc, g.first, 0);
        if (ZqFailed(r))
            return r;
        at += got;
    }
    m_VancWords = m_VancStore.data();
    m_NumVancWords = at;
    m_VancRead = true;
    return ZQAPI_OK;
}

// ---- Packets kept as 16-bit symbols ----

namespace {

// Ignoring the two low bits also accepts flags with just eight significant bits. The caller must
// first make sure that all three words lie inside the array.
bool AncHasAdf(const std::uint16_t* base, std::int64_t start, std::int64_t stride) noexcept
{
    return (base[start] & 0x3FC) == 0 && (base[start + stride] & 0x3FC) == 0x3FC &&
           (base[start + 2 * stride] & 0x3FC) == 0x3FC;
}

}  // namespace

ZQAPI_RESULT CopyAncPacket(AncPacket& packet, const std::uint16_t* base, std::int64_t start, std::int64_t total,
                           bool hd)
{
    const std::int64_t stride = hd ? 2 : 1;
    if (base == nullptr || start < 0 || start + 5 * stride >= total || !AncHasAdf(base, start, stride))
        return ZQAPI_E_INTERNAL;
    const std::int32_t dc = base[start + 5 * stride] & 0xFF;
    // Reserve resets the DID, SDID and word count, so it must run before they are set. It leaves
    // m_Line at -1 for the caller to fill in.
    packet.Reserve(dc);
    packet.m_Did = base[start + 3 * stride] & 0xFF;
    packet.m_SdidOrDbn = base[start + 4 * stride] & 0xFF;
    const std::int64_t first = start + 6 * stride;
    // Rounding up counts a last symbol that has no partner behind it. In an HD array of 20 symbols
    // with start 0 and DC 10, first is 12 and left is 4: symbols 12, 14, 16 and 18 are copied, and
    // the checksum place, 20, is outside, so the checksum becomes 0.
    const std::int64_t left = first < total ? (total - first + stride - 1) / stride : 0;
    const auto n = std::int32_t(std::min<std::int64_t>(dc, left));
    for (std::int32_t i = 0; i < n; ++i)
        packet.m_Words[std::size_t(i)] = base[first + i * stride];
    packet.m_NumWords = n;
    const std::int64_t sum = first + std::int64_t(n) * stride;
    packet.m_Checksum = sum < total ? base[sum] & 0x1FF : 0;
    return ZQAPI_OK;
}

// Position and mask change only on success. An HD packet at symbol 100 moves the position to 116,
// eight words of two symbols each.
ZQAPI_RESULT GetAudioValidMask(const std::uint16_t* base, std::int64_t& position, std::int64_t total, bool hd,
                               std::int32_t& mask) noexcept
{
    const std::int64_t stride = hd ? 2 : 1;
    const std::int64_t p = position;
    if (base == nullptr || p < 0 || p + 5 * stride >= total || !AncHasAdf(base, p, stride) ||
        (base[p + 5 * stride] & 0xFF) != 24 || p + (6 + 24) * stride > total)
        return ZQAPI_E_INTERNAL;
    const std::int64_t user = p + 6 * stride;
    position = user + 2 * stride;
    mask = 0;
    for (int c = 0; c < 4; ++c)
        if ((base[user + (5 + 4 * c) * stride] & 0x10) == 0)
            mask |= 1 << c;
    return ZQAPI_OK;
}

}  // namespace Zqapi
