// The classic ANC builder: HANC and VANC of whole frames with embedded audio.

#include "Zqapi/sdi/AncBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/MxAncVocabulary.h"
#include "Zqapi/sdi/SdiTiming.h"

namespace Zqapi {

namespace {

// Channel-status blocks sent with embedded audio, byte k's first bit in its bit 7: professional
// use at 48 kHz, 24-bit (HD) or 20-bit (SD) words, and the block CRC in byte 23.
constexpr std::uint8_t kStatusHd[24] = {0x81, 0, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0,    0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0x83};
constexpr std::uint8_t kStatusSd[24] = {0x81, 0, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0,    0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0x75};
// Indexed by audio group 0 to 3. Entry g here and entry g of the control table belong to the same
// group, so the two must keep the same order.
constexpr std::uint8_t kHdDataDids[4] = {0xE7, 0xE6, 0xE5, 0xE4};
constexpr std::uint8_t kHdControlDids[4] = {0xE3, 0xE2, 0xE1, 0xE0};
constexpr std::uint8_t kSdDataDids[4] = {0xFF, 0xFD, 0xFB, 0xF9};

// The mask lets callers pass a shifted word or a count as it is: the four words of an HD sample go
// in as b >> (8 * k) and just the low byte reaches the table.
std::uint16_t Word10(std::uint32_t v) noexcept { return g_MxAncWord10[v & 0xFF]; }

bool ParityOdd(std::uint32_t v) noexcept { return (__builtin_popcount(v) & 1) != 0; }

}  // namespace

// Bits 8 and 9 of a word are masked off and do not enter the code. The feedback byte f is
// multiplied into bytes 0, 2, 3, 4 and 5 of the register; as f is below 256 the copies do not
// carry into one another, and r stays within 48 bits. From r = 0, a word 0x3FF gives f = 0xFF and
// r = 0xFFFFFFFF00FF. The lowest byte becomes ecc[0], the first one sent.
void HdAudioEcc(const std::uint16_t* words, std::uint8_t ecc[6]) noexcept
{
    std::uint64_t r = 0;
    for (int i = 0; i < 24; ++i) {
        const std::uint64_t f = (words[i] & 0xFF) ^ (r & 0xFF);
        r = (r >> 8) ^ (f * 0x10101010001ull);
    }
    for (int k = 0; k < 6; ++k)
        ecc[k] = std::uint8_t(r >> (8 * k));
}

// ---- Audio state ----

std::uint32_t AncBuilder::AudioEmbedState::NextSample24() noexcept
{
    // Samples are little endian and come out left-justified in 24 bits: the 16-bit bytes 34 12
    // give 0x123400, and a four-byte sample loses its lowest byte. The pointer moves on with no
    // check of the end, so a caller must first know from SamplesForLine that a sample is left;
    // m_Read is null for an empty embedding.
    const std::uint8_t* p = m_Read;
    m_Read += m_BytesPerSample;
    switch (m_Format) {
    case 0:
        return std::uint32_t(p[0] | p[1] << 8) << 8;
    case 1:
        return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16);
    default:
        return std::uint32_t(p[1] | p[2] << 8 | p[3] << 16);
    }
}

// The position runs from 0 to 191 and the block is read from each byte's top bit down. Position 18
// is byte 2, shift 5: 0x34 gives 1 for HD, 0x14 gives 0 for SD.
std::int32_t AncBuilder::AudioEmbedState::StatusBit(int channel, bool hd) const noexcept
{
    const std::int32_t k = m_StatusPos[std::size_t(channel)];
    const std::uint8_t* block = hd ? kStatusHd : kStatusSd;
    return (block[k / 8] >> (7 - k % 8)) & 1;
}

// ---- Common ----

std::unique_ptr<AncBuilder> AncBuilder::Create(const MxFramePropsSdi& props, std::int32_t ancSpace)
{
    if (props.IsHd())
        return std::make_unique<HdAncBuilder>(props, ancSpace);
    return std::make_unique<SdAncBuilder>(props, ancSpace);
}

AncBuilder::AncBuilder(const MxFramePropsSdi& props, std::int32_t ancSpace) : m_Props(props), m_AncSpace(ancSpace)
{
    // The timing words are worked out once here and read by BuildLine at index line - 1. The cut
    // at kMaxLines bounds these tables; SetDataFormat and Build refuse a larger frame, and
    // BuildLines refuses lines past the limit.
    const std::int32_t lines = std::min(props.GetNumLines(), kMaxLines);
    for (std::int32_t line = 1; line <= lines; ++line) {
        m_SavXyz.push_back(props.GetTrsXyzWord(line, 0));
        m_EavXyz.push_back(props.GetTrsXyzWord(line, 1));
    }
}

ZQAPI_RESULT AncBuilder::SetDataFormat(std::int32_t flags)
{
    if (!m_Props.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    if (m_Props.GetNumLines() > kMaxLines)
        return ZQAPI_E_NOT_SUPPORTED;
    m_BitsPerSymbol = (flags & 0x80) ? 16 : (flags & 0x140) ? 10 : 8;
    // A HANC line's count has to include both timing references, as BuildLine takes the four or
    // eight symbols of the closing one out of it. VANC lines have no timing words.
    m_LineSyms = m_AncSpace == 2 ? m_Props.GetNumHancSyms(true) : m_Props.GetNumVideoSyms();
    m_FrameSyms = std::int64_t(m_LineSyms) * m_Props.GetNumLines();
    // The buffer holds a 16-bit word a symbol whatever size the format reports.
    if (std::int64_t(m_BufferSyms) < m_FrameSyms) {
        // Blanking throughout (0x200 on even symbols, 0x040 on odd ones): the first pair, then
        // the filled part copied after itself until the buffer is full. Every buffer a process
        // prepares makes a builder of a whole frame's symbols: a copy a doubling instead of a
        // store a symbol (and the allocation's own zeroing before it).
        const std::size_t size = std::size_t(m_FrameSyms);
        // The condition above makes size at least 1, so words[0] exists. A buffer that is already
        // large enough is kept, with whatever an earlier build left in it; m_SymsWritten tells
        // which part counts.
        m_Buffer = std::make_unique_for_overwrite<std::uint16_t[]>(size);
        m_BufferSyms = size;
        std::uint16_t* words = m_Buffer.get();
        words[0] = 0x200;
        if (size > 1)
            words[1] = 0x040;
        // The filled length is a power of two from 2 up, so each copy starts on an even symbol and
        // keeps the pair in step. For a size of 10 the copies are 2, 4 and then, cut by the min, 2
        // words.
        for (std::size_t filled = 2; filled < size; filled *= 2)
            std::memcpy(words + filled, words, std::min(filled, size - filled) * sizeof *words);
    }
    m_SymsWritten = 0;
    return ZQAPI_OK;
}

std::int32_t AncBuilder::GetMaxSamplesPerLine()
{
    // The samples of a frame are rounded to a whole number and spread over the lines that are not
    // switching lines, plus one for the remainder. At 25 frames a second that is 1920 samples;
    // over 1123 lines the division gives 1 and the result is 2. A zero denominator, rate or line
    // count gives 0 instead of a division by zero.
    const double rate = m_Props.m_FrameRateDen == 0 ? 0.0 : double(m_Props.m_FrameRateNum) / m_Props.m_FrameRateDen;
    const std::int32_t lines = m_Props.GetNumLines() - m_Props.GetNumSwitchingLines();
    m_MaxSamplesPerLine = rate <= 0 || lines <= 0 ? 0 : std::int32_t(48000.0 / rate + 0.5) / lines + 1;
    return m_MaxSamplesPerLine;
}

std::int32_t AncBuilder::SamplesForLine(int group) const noexcept
{
    const AudioEmbedState& g = m_Groups[std::size_t(group)];
    if (g.m_Channels == 0)
        return 0;
    // m_SamplesLeft counts the samples of all channels, so it is divided to get sample times. With
    // 8 left in 4 channels, 1.7 due and a cap of 2, the line gets min(2, 1, 2) = 1.
    const std::int32_t left = g.m_SamplesLeft / g.m_Channels;
    // The due count is a sum of many fractions and can end a hair below a whole number; the small
    // addition keeps a sum of 0.9999999 from sending its sample a line late.
    const std::int32_t due = std::int32_t(g.m_SamplesDue + 0.000001);
    const std::int32_t cap = m_Props.m_AudioCadence.empty()
                                 ? 0
                                 : m_Props.m_AudioCadence[std::size_t(g.m_CadenceIndex)].m_MaxSamplesPerLine;
    return std::max(0, std::min({left, due, cap}));
}

ZQAPI_RESULT AncBuilder::Build(IAncCache& cache, bool noFill, std::uint8_t payloadMode, const ZqVideoStandard& vs,
                               std::int32_t linkKind)
{
    if (!m_Props.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    if (m_BufferSyms == 0)
        return ZQAPI_E_INVALID_BUF;
    const std::int32_t lines = m_Props.GetNumLines();
    // BuildLine indexes the timing tables by line without a check, so the limit has to be enforced
    // before the loop.
    if (lines > kMaxLines)
        return ZQAPI_E_NOT_SUPPORTED;
    GetMaxSamplesPerLine();
    // Identifiers already in the cache are marked in any mode but 0. Stream 2 is the one BuildLine
    // writes into Y in HD; SD has the single stream -1. PutCachePackets then sends the marked ones
    // with a changed DID.
    if (payloadMode != 0)
        cache.MarkPackets(0x41, 0x01, 0x2, Hd() ? 2 : -1, 1, lines, 0);
    if (Hd())
        for (int g = 0; g < 4; ++g)
            if (m_Groups[std::size_t(g)].m_Channels > 0)
                cache.MarkPackets(kHdControlDids[g], 0, 0x2, 2, 1, lines, 0);
    m_NoFill = noFill;
    m_PayloadMode = payloadMode;
    m_VidStd = vs.m_VidStd == -1 ? m_Props.m_VidStd : vs;
    m_LinkKind = linkKind;
    m_SymsWritten = 0;

    const auto& cadence = m_Props.m_AudioCadence;
    const std::int32_t cycle = std::int32_t(cadence.size());
    std::int64_t cycleSamples = 0;
    for (const MxAudioFrameCadence& c : cadence)
        cycleSamples += c.m_NumSamples;
    const double mean = cycle > 0 ? double(cycleSamples) / cycle : 0.0;
    const ZqFraction vpa = m_Props.GetVideoSamplesPerAudioSample();
    // A video sample takes two symbols, one C and one Y, and the audio clock positions are counted
    // in video samples.
    const std::int32_t vspl = m_Props.GetNumSymsPerLine() / 2;
    const std::int64_t frame = cache.Frame();
    // The frame's place in the cadence cycle, from 1. With a cycle of 5, frame 7 gives 7 % 5 + 1 =
    // 3, and the loop below adds up the samples of the two frames before it. A negative frame
    // number counts by its magnitude; an empty cadence gives 1.
    const std::int32_t a = cycle > 0 ? std::int32_t((frame < 0 ? -frame : frame) % cycle) + 1 : 1;
    std::int64_t before = 0;
    for (std::int32_t k = 0; k + 1 < a; ++k)
        before += cadence[std::size_t(k)].m_NumSamples;

    for (int gi = 0; gi < 4; ++gi) {
        AudioEmbedState& g = m_Groups[std::size_t(gi)];
        const std::uint8_t dbn = g.m_Dbn;
        const auto status = g.m_StatusPos;
        g = AudioEmbedState();
        // Set up anew, the state would start the data block numbers at 1 and the channel-status
        // positions at 0 in every frame, and a receiver would see both break at each frame (the
        // block numbers count a group's packets, a status block spans frames): both run on from
        // frame to frame.
        g.m_Dbn = dbn;
        g.m_StatusPos = status;
        // For VANC the groups keep zero channels, so no audio is embedded, while the numbers
        // carried over above are preserved.
        if (m_AncSpace != 2)
            continue;
        const AncAudioEmbedding& e = cache.Embedding(gi);
        g.m_Format = e.m_Format;
        g.m_BytesPerSample = e.m_Format == 0 ? 2 : e.m_Format == 1 ? 3 : 4;
        g.m_Mask = e.m_ChannelMask & 0xF;
        g.m_Channels = __builtin_popcount(unsigned(g.m_Mask));
        // Counted over all channels, and zero for an empty mask, which keeps SamplesForLine from
        // dividing by zero channels.
        g.m_SamplesLeft = g.m_Channels > 0 ? e.m_NumSamples : 0;
        // The state borrows the embedding's own memory, so the cache must not replace or free
        // those samples while the lines are being built.
        g.m_Read = e.m_NumSamples > 0 ? e.m_Samples.get() : nullptr;
        g.m_AudioSamplesPerLine = lines > 0 ? mean / lines : 0.0;
        g.m_FirstMinusMean = cycle > 0 ? cadence[0].m_NumSamples - mean : 0.0;
        g.m_VideoPerAudio = vpa.ToDouble();
        g.m_VideoSamplesPerLine = vspl;
        g.m_AudioFrame = a;
        g.m_CadenceIndex = a - 1;
        // The samples the mean rate has produced by the start of this frame, less those the
        // cadence has already sent. For a cadence of 1602, 1601, 1602, 1601, 1602 the mean is
        // 1601.6 and the first frame exceeds it by 0.4. Frame 3 starts with 3203.2 + 0.4 - 3203 =
        // 0.6 due, and its lines add 1601.6, which makes 1602 whole samples as the cadence asks.
        g.m_SamplesDue = g.m_AudioSamplesPerLine * (a - 1) * lines + g.m_FirstMinusMean - double(before);
        g.m_ClockPos = (g.m_AudioSamplesPerLine > 0 ? g.m_FirstMinusMean / g.m_AudioSamplesPerLine : 0.0) *
                           g.m_VideoPerAudio +
                       double(before) * g.m_VideoPerAudio;
        // Counted in video samples from the start of the cadence cycle, not of the frame: frame 3
        // of 1125 lines of 2200 samples starts at 4950000. PutAudioPacket compares it with
        // m_ClockPos.
        g.m_LineStartPos = std::int64_t(a - 1) * lines * vspl;
    }
    for (std::int32_t line = 1; line <= lines; ++line) {
        // HANC covers each line of the frame, VANC just the vertical blanking ones. Skipped lines
        // leave no gap: Emit puts the next built line straight behind the last.
        if (m_AncSpace != 2 && !m_Props.IsVbiLine(line))
            continue;
        const ZQAPI_RESULT r = BuildLine(cache, line);
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT AncBuilder::BuildLines(IAncCache& cache, std::int32_t firstLine, std::int32_t count)
{
    if (!m_Props.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    if (m_BufferSyms == 0)
        return ZQAPI_E_INVALID_BUF;
    // The audio groups are not set up here as Build does; the lines are written with the state as
    // it stands. No payload identifier is added and blanking fills the lines. A count of zero or
    // less writes nothing and succeeds.
    m_NoFill = false;
    m_PayloadMode = 0;
    m_SymsWritten = 0;
    const std::int32_t lines = std::min(m_Props.GetNumLines(), kMaxLines);
    for (std::int32_t line = firstLine; line < firstLine + count; ++line) {
        // Not among the checks: a line outside the frame (or past the lines whose timing words are
        // held) has no timing words to build it with, and is refused.
        if (line < 1 || line > lines)
            return ZQAPI_E_INVALID_ARG;
        const ZQAPI_RESULT r = BuildLine(cache, line);
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT AncBuilder::GetBuffer(const std::uint8_t*& data, std::int64_t& bytes, std::int32_t alignment)
{
    if (m_BufferSyms == 0)
        return ZQAPI_E_INVALID_BUF;
    // The zero bytes up to the alignment go into a copy of the symbols, which holds any aligned
    // length: the buffer itself could be shorter than that (ZQAPI_E_INTERNAL), which never
    // happens here.
    std::int64_t n = m_SymsWritten * m_BitsPerSymbol / 8;
    // The symbols are held as two bytes each, while n follows the reported symbol size: 1000
    // symbols at 10 bits give n = 1250 and a payload of 2000. The copy is made large enough for
    // both.
    const std::int64_t payload = m_SymsWritten * 2;
    // Rounds up to the next multiple: 1001 symbols of 16 bits are 2002 bytes, which alignment 16
    // turns into 2016, the last 14 of them zero.
    if (alignment > 1)
        n = (n + alignment - 1) / alignment * alignment;
    const std::int64_t held = std::max(n, payload);
    m_Padded.assign(std::size_t(held), 0);
    std::memcpy(m_Padded.data(), m_Buffer.get(), std::size_t(std::min(payload, held)));
    std::fill(m_Padded.begin() + std::min(payload, n), m_Padded.end(), 0);
    // The pointer goes into m_Padded, so it holds until the next GetBuffer call or the end of the
    // builder.
    data = m_Padded.data();
    bytes = n;
    return ZQAPI_OK;
}

ZQAPI_RESULT AncBuilder::Emit(const std::uint16_t* words, std::int32_t n)
{
    // A line goes in whole or not at all, and m_SymsWritten moves just when it did.
    if (m_SymsWritten + n > std::int64_t(m_BufferSyms))
        return ZQAPI_E_INTERNAL;
    std::copy_n(words, n, m_Buffer.get() + m_SymsWritten);
    m_SymsWritten += n;
    return ZQAPI_OK;
}

bool AncBuilder::PutPacketWords(LineWords& out, std::uint8_t did, std::uint8_t sdid, const std::uint16_t* user,
                                std::int32_t count)
{
    // The seven extra words are the three of the data flag, DID, SDID, count and checksum. Testing
    // the room first means that no part of a packet is left in the line on failure and the results
    // of Put need no check.
    if (!out.Fits(count + 7))
        return false;
    std::uint16_t* start = out.m_Words + out.m_Count;
    out.Put(0x000);
    out.Put(0x3FF);
    out.Put(0x3FF);
    out.Put(Word10(did));
    out.Put(Word10(sdid));
    out.Put(Word10(std::uint32_t(count)));
    for (std::int32_t i = 0; i < count; ++i)
        out.Put(user[i]);
    // The sum starts at the DID, behind the three flag words, and takes in the count word and the
    // user words.
    out.Put(MxAncChecksum(start + 3, count + 3));
    return true;
}

bool AncBuilder::PutPacket(LineWords& out, std::uint8_t did, std::uint8_t sdid, const std::uint8_t* user,
                           std::int32_t count)
{
    std::uint16_t words[255];
    // The count travels in an 8-bit word, so 255 user words are the most a packet can carry; the
    // local array has the same size.
    count = std::clamp(count, 0, 255);
    for (std::int32_t i = 0; i < count; ++i)
        words[i] = Word10(user[i]);
    return PutPacketWords(out, did, sdid, words, count);
}

ZQAPI_RESULT AncBuilder::PutCachePackets(IAncCache& cache, LineWords& out, std::int32_t line, std::int32_t stream)
{
    for (const AncCacheRecord* r : cache.Toc().FindByLine(line, m_AncSpace, stream)) {
        if (r->m_Deleted)
            continue;
        // On failure, earlier packets are already in the line, but BuildLine returns before Emit
        // and none of that line reaches the frame.
        if (!out.Fits(r->m_Length))
            return ZQAPI_E_BUF_TOO_SMALL;
        // Word 3 is the DID, behind the three flag words. 0x180 is DID 0x80, a packet marked for
        // deletion, with its parity bits. The packet keeps its length, so those behind it still
        // follow without a gap.
        for (std::int32_t i = 0; i < r->m_Length; ++i)
            out.Put(i == 3 && r->m_MarkedForDeletion ? std::uint16_t(0x180) : r->Word(i));
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT AncBuilder::PutUserPackets(IAncCache& cache, LineWords& out, std::int32_t line, std::int32_t stream)
{
    const std::vector<AncPacket>* list = cache.UserPackets(AncLineKey(line, m_AncSpace, stream));
    if (list == nullptr)
        return ZQAPI_OK;
    for (const AncPacket& p : *list) {
        // The length is bounded by the words the packet really holds and by the 8-bit count: 300
        // words claimed with a capacity of 256 send 255.
        const std::int32_t n = std::clamp(p.m_NumWords, 0, std::min(p.m_Capacity, 255));
        if (!out.Fits(n + 7))
            return ZQAPI_E_BUF_TOO_SMALL;
        std::uint16_t* start = out.m_Words + out.m_Count;
        out.Put(0x000);
        out.Put(0x3FF);
        out.Put(0x3FF);
        out.Put(Word10(std::uint32_t(p.m_Did)));
        out.Put(Word10(std::uint32_t(p.m_SdidOrDbn)));
        out.Put(Word10(std::uint32_t(n)));
        // User words go out as 10-bit values, with the upper two bits as the caller set them; the
        // mask drops what lies above.
        for (std::int32_t i = 0; i < n; ++i)
            out.Put(std::uint16_t(p.m_Words[std::size_t(i)] & 0x3FF));
        out.Put(MxAncChecksum(start + 3, n + 3));
    }
    return ZQAPI_OK;
}

bool AncBuilder::IsPayloadLine(std::int32_t line) const noexcept
{
    if (m_Props.Is3gLevelB())
        return line == 20 || line == 21;
    return m_Props.IsSwitchingLine(line - 3);
}

bool AncBuilder::PutPayloadId(LineWords& out, std::int32_t line)
{
    // Mode 2 uses link index 0, as does mode 3; mode 5 gives index 2.
    const std::int32_t linkIndex = m_PayloadMode >= 3 ? m_PayloadMode - 3 : 0;
    const bool second = Hd() && m_Props.Is3gLevelB() && line == 20;
    const std::uint32_t id = GetSmpte352PayloadId(m_VidStd, m_LinkKind, linkIndex, second ? 1 : 0);
    // The identifier's lowest byte is the first user word.
    const std::uint8_t bytes[4] = {std::uint8_t(id), std::uint8_t(id >> 8), std::uint8_t(id >> 16),
                                   std::uint8_t(id >> 24)};
    return PutPacket(out, 0x41, 0x01, bytes, 4);
}

// ---- HD ----

bool HdAncBuilder::PutAudioPacket(LineWords& c, int gi)
{
    AudioEmbedState& g = m_Groups[std::size_t(gi)];
    // 24 user words and the 7 around them. The test comes before the block number and the sample
    // pointer move, so a refused packet uses up neither.
    if (!c.Fits(31))
        return false;
    std::uint16_t* start = c.m_Words + c.m_Count;
    c.Put(0x000);
    c.Put(0x3FF);
    c.Put(0x3FF);
    c.Put(Word10(kHdDataDids[gi]));
    c.Put(Word10(g.m_Dbn));
    // Block numbers run from 1 to 255 and wrap to 1, leaving out 0.
    g.m_Dbn = std::uint8_t(g.m_Dbn == 255 ? 1 : g.m_Dbn + 1);
    c.Put(Word10(24));
    const std::int64_t vspl = g.m_VideoSamplesPerLine;
    // The sample's place within its line. The flag mpf is set when the sample lies more than a
    // line before the start of the current one. With 2200 samples a line and the line start at
    // 6600, a position of 4500 gives clock 100 and no flag, while 4000 gives clock 1800 and the
    // flag.
    const std::int64_t clock = vspl > 0 ? std::llround(g.m_ClockPos) % vspl : 0;
    const bool mpf = double(g.m_LineStartPos - vspl) > g.m_ClockPos + 0.000001;
    c.Put(Word10(std::uint32_t(clock & 0xFF)));
    // Clock bits 8 to 11 take bits 0 to 3, the flag bit 4 and clock bit 12 bit 5. A clock of
    // 0x1234 gives 0x34 and then 0x22, or 0x32 with the flag.
    c.Put(Word10(std::uint32_t((clock >> 8) & 0xF) | (mpf ? 0x10u : 0u) | std::uint32_t((clock >> 12) & 1) << 5));
    g.m_ClockPos += g.m_VideoPerAudio;
    for (int ch = 0; ch < 4; ++ch) {
        // An absent channel still takes its four words, as the packet's layout is fixed. Its
        // sample is zero, and the last word sets the validity and parity bits. No sample is read
        // for it: the source interleaves just the active channels.
        if (((g.m_Mask >> ch) & 1) == 0) {
            c.Put(0x200);
            c.Put(0x200);
            c.Put(0x200);
            c.Put(0x290);
            continue;
        }
        const std::uint32_t s24 = g.NextSample24() & 0xFFFFFF;
        // The sample sits in bits 4 to 27, the status bit in 30 and the parity in 31; bit 3 marks
        // the start of a status block on the first channel of each pair and stays out of the
        // parity. Sample 0x123456 with status 0 has nine bits set, so b becomes 0x81234560 and is
        // sent as 0x60, 0x45, 0x23, 0x81.
        std::uint32_t b = s24 << 4;
        if ((ch == 0 || ch == 2) && g.m_StatusPos[std::size_t(ch)] == 0)
            b |= 0x8;
        b |= std::uint32_t(g.StatusBit(ch, true)) << 30;
        if (ParityOdd(b & 0x7FFFFFF0u))
            b |= 0x80000000u;
        g.m_StatusPos[std::size_t(ch)] = (g.m_StatusPos[std::size_t(ch)] + 1) % 192;
        for (int k = 0; k < 4; ++k)
            c.Put(Word10(b >> (8 * k)));
    }
    std::uint8_t ecc[6];
    // Must come after the sixteenth channel word: six header words, two clock words and sixteen
    // channel words make the 24 it reads.
    HdAudioEcc(start, ecc);
    for (std::uint8_t e : ecc)
        c.Put(Word10(e));
    c.Put(MxAncChecksum(start + 3, 24 + 3));
    // One packet carries one sample time: one sample from each active channel, but a single step
    // of the due count.
    g.m_SamplesLeft -= g.m_Channels;
    g.m_SamplesDue -= 1.0;
    return true;
}

ZQAPI_RESULT HdAncBuilder::BuildLine(IAncCache& cache, std::int32_t line)
{
    const bool hanc = m_AncSpace == 2;
    const std::int32_t half = m_LineSyms / 2;
    if (std::int32_t(m_C.size()) < half) {
        m_C.resize(std::size_t(half));
        m_Y.resize(std::size_t(half));
        m_Line.resize(std::size_t(m_LineSyms));
    }
    // Four words a stream are held back for the closing timing reference, so neither packets nor
    // blanking can take its place.
    const std::int32_t room = hanc ? half - 4 : half;
    LineWords c{m_C.data(), 0, room}, y{m_Y.data(), 0, room};
    if (hanc) {
        const std::uint16_t ln0 = std::uint16_t((line & 0x7F) << 2 | (((line >> 6) & 1) ? 0 : 0x200));
        const std::uint16_t ln1 = std::uint16_t(((line >> 7) & 0xF) << 2 | 0x200);
        for (LineWords* s : {&c, &y}) {
            s->Put(0x3FF);
            s->Put(0x000);
            s->Put(0x000);
            s->Put(m_EavXyz[std::size_t(line - 1)]);
            s->Put(ln0);
            s->Put(ln1);
            s->Put(0x000);
            s->Put(0x000);
        }
        if (m_Props.IsSwitchingLine(line - 2)) {
            for (int gi = 0; gi < 4; ++gi) {
                const AudioEmbedState& g = m_Groups[std::size_t(gi)];
                if (g.m_Channels == 0)
                    continue;
                // The audio frame number in nine bits; rate (48 kHz, synchronous), the active
                // channels, the delays and the reserved words as 8-bit words.
                std::uint16_t user[11];
                std::fill_n(user, 11, Word10(0));
                user[0] = MxAncWord9(std::uint32_t(g.m_AudioFrame));
                user[2] = Word10(std::uint32_t(g.m_Mask));
                if (!PutPacketWords(y, kHdControlDids[gi], 0, user, 11))
                    return ZQAPI_E_INTERNAL;
            }
        }
        const bool afterSwitch = m_Props.IsSwitchingLine(line - 1);
        for (int gi = 0; gi < 4; ++gi) {
            AudioEmbedState& g = m_Groups[std::size_t(gi)];
            // Added before the test below, so the line after a switch, which sends no audio, still
            // builds up its share and later lines catch up within the cadence's cap.
            g.m_SamplesDue += g.m_AudioSamplesPerLine;
            if (g.m_SamplesLeft <= 0 || afterSwitch)
                continue;
            const std::int32_t n = SamplesForLine(gi);
            for (std::int32_t k = 0; k < n; ++k)
                if (!PutAudioPacket(c, gi))
                    return ZQAPI_E_INTERNAL;
        }
        // Moved on after the packets, which compare their clock with the start of the line they
        // are sent on.
        for (AudioEmbedState& g : m_Groups)
            g.m_LineStartPos += g.m_VideoSamplesPerLine;
        if (m_PayloadMode > 1 && IsPayloadLine(line) && !PutPayloadId(y, line))
            return ZQAPI_E_INTERNAL;
    }
    ZQAPI_RESULT r = PutCachePackets(cache, y, line, 2);
    if (ZqSuccess(r))
        r = PutCachePackets(cache, c, line, 1);
    if (ZqSuccess(r))
        r = PutUserPackets(cache, y, line, 2);
    if (ZqSuccess(r))
        r = PutUserPackets(cache, c, line, 1);
    if (ZqFailed(r))
        return r;
    if (!m_NoFill) {
        while (c.Put(0x200)) {
        }
        while (y.Put(0x040)) {
        }
    }
    // Without filling, the two streams can end at different lengths, and the interleaving below
    // reads both up to the same count. The shorter one gets its own blanking value.
    while (c.m_Count < y.m_Count)
        c.Put(0x200);
    while (y.m_Count < c.m_Count)
        y.Put(0x040);
    if (hanc) {
        for (LineWords* s : {&c, &y}) {
            // Opens the four words held back above. Without filling, the timing reference follows
            // straight behind the last packet and the line is shorter than m_LineSyms.
            s->m_Room += 4;
            s->Put(0x3FF);
            s->Put(0x000);
            s->Put(0x000);
            s->Put(m_SavXyz[std::size_t(line - 1)]);
        }
    }
    for (std::int32_t i = 0; i < c.m_Count; ++i) {
        m_Line[std::size_t(2 * i)] = m_C[std::size_t(i)];
        m_Line[std::size_t(2 * i + 1)] = m_Y[std::size_t(i)];
    }
    return Emit(m_Line.data(), 2 * c.m_Count);
}

// ---- SD ----

bool SdAncBuilder::PutAudioPacket(LineWords& out, int gi, std::int32_t sets)
{
    AudioEmbedState& g = m_Groups[std::size_t(gi)];
    // Three words for each of four channels a set, absent channels included; BuildLine asks for at
    // most 4 sets, or 48 words.
    const std::int32_t dc = 12 * sets;
    if (!out.Fits(dc + 7))
        return false;
    std::uint16_t* start = out.m_Words + out.m_Count;
    out.Put(0x000);
    out.Put(0x3FF);
    out.Put(0x3FF);
    out.Put(Word10(kSdDataDids[gi]));
    out.Put(Word10(g.m_Dbn));
    g.m_Dbn = std::uint8_t(g.m_Dbn == 255 ? 1 : g.m_Dbn + 1);
    out.Put(Word10(std::uint32_t(dc)));
    for (std::int32_t s = 0; s < sets; ++s) {
        for (int ch = 0; ch < 4; ++ch) {
            const bool on = ((g.m_Mask >> ch) & 1) != 0;
            const std::uint32_t s24 = on ? g.NextSample24() & 0xFFFFFF : 0;
            const std::uint32_t z = (ch == 0 || ch == 2) && g.m_StatusPos[std::size_t(ch)] == 0 ? 1 : 0;
            // The 20 upper bits of the sample are spread over three words; the low four are
            // dropped. For channel 1 and sample 0x123456 away from a block start, x0 is 0x02A, x1
            // is 0x08D and the sample part of x2 is 0x02. An absent channel sends zeros with bit 5
            // of x2, the validity bit, set.
            const std::uint32_t x0 = z | std::uint32_t(ch) << 1 | ((s24 >> 4) & 0x3F) << 3;
            const std::uint32_t x1 = (s24 >> 10) & 0x1FF;
            std::uint32_t x2 = ((s24 >> 19) & 0x1F) | (on ? 0 : 0x20) | std::uint32_t(g.StatusBit(ch, false)) << 7;
            // Even parity over the 26 bits before it.
            if (ParityOdd((x0 & 0x1FF) | (x1 & 0x1FF) << 9 | (x2 & 0xFF) << 18))
                x2 |= 0x100;
            g.m_StatusPos[std::size_t(ch)] = (g.m_StatusPos[std::size_t(ch)] + 1) % 192;
            for (std::uint32_t x : {x0, x1, x2})
                out.Put(std::uint16_t(x | ((x & 0x100) ? 0 : 0x200)));
        }
    }
    out.Put(MxAncChecksum(start + 3, dc + 3));
    g.m_SamplesLeft -= sets * g.m_Channels;
    g.m_SamplesDue -= sets;
    return true;
}

ZQAPI_RESULT SdAncBuilder::BuildLine(IAncCache& cache, std::int32_t line)
{
    const bool hanc = m_AncSpace == 2;
    if (std::int32_t(m_L.size()) < m_LineSyms)
        m_L.resize(std::size_t(m_LineSyms));
    LineWords out{m_L.data(), 0, hanc ? m_LineSyms - 4 : m_LineSyms};
    if (hanc) {
        out.Put(0x3FF);
        out.Put(0x000);
        out.Put(0x000);
        out.Put(m_EavXyz[std::size_t(line - 1)]);
        const bool afterSwitch = m_Props.IsSwitchingLine(line - 1);
        for (int gi = 0; gi < 4; ++gi) {
            AudioEmbedState& g = m_Groups[std::size_t(gi)];
            g.m_SamplesDue += g.m_AudioSamplesPerLine;
            if (g.m_SamplesLeft <= 0 || afterSwitch)
                continue;
            for (std::int32_t n = SamplesForLine(gi); n > 0;) {
                // Up to four sample times share a packet, so 10 samples go out as 4, 4 and 2, each
                // packet with its own block number.
                const std::int32_t sets = std::min(n, 4);
                if (!PutAudioPacket(out, gi, sets))
                    return ZQAPI_E_INTERNAL;
                n -= sets;
            }
        }
        for (AudioEmbedState& g : m_Groups)
            g.m_LineStartPos += g.m_VideoSamplesPerLine;
    }
    ZQAPI_RESULT r = PutCachePackets(cache, out, line, -1);
    if (ZqSuccess(r))
        r = PutUserPackets(cache, out, line, -1);
    if (ZqFailed(r))
        return r;
    if (hanc && m_PayloadMode > 1 && IsPayloadLine(line) && !PutPayloadId(out, line))
        return ZQAPI_E_INTERNAL;
    if (!m_NoFill) {
        // The blanking pair must start on an even symbol of the buffer. If the packets ended on an
        // odd one, a single 0x040 completes the pair first.
        if (((m_SymsWritten + out.m_Count) & 1) != 0)
            out.Put(0x040);
        while (out.Fits(2)) {
            out.Put(0x200);
            out.Put(0x040);
        }
    }
    if (hanc) {
        out.m_Room += 4;
        out.Put(0x3FF);
        out.Put(0x000);
        out.Put(0x000);
        out.Put(m_SavXyz[std::size_t(line - 1)]);
    }
    return Emit(out.m_Words, out.m_Count);
}

}  // namespace Zqapi
