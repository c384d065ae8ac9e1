// MPEG audio, ADTS, LATM, AC-3 and E-AC-3 frames built field by field, and LATM framing over
// the frames of a fixture stream.

#include "EsTestSupport.h"

#include "Quillonview/esparsers/Ac3Parser.h"
#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/esparsers/LatmParser.h"

#include <gtest/gtest.h>

namespace AudioParsersTestLocal {

namespace {

using namespace EsTest;

// An MPEG audio frame: header fields as coded, body of zeros up to the frame length.
std::vector<std::uint8_t> MpaFrame(int versionId, int layerBits, int bitrateIndex, int rateIndex, int padding,
                                   int mode, int length)
{
    // Thirty-two header bits come first: 11 of sync, version and layer, a protection bit of 1 (no
    // CRC follows), then rate, padding and mode fields. Version and layer go in as coded: version
    // 3 is MPEG-1, 2 is MPEG-2, 0 is MPEG-2.5, and layer bits 3, 2, 1 mean layers I, II, III.
    BitWriter w;
    w.Put(0x7FF, 11).Put(static_cast<std::uint64_t>(versionId), 2).Put(static_cast<std::uint64_t>(layerBits), 2);
    w.Put(1, 1).Put(static_cast<std::uint64_t>(bitrateIndex), 4).Put(static_cast<std::uint64_t>(rateIndex), 2);
    w.Put(static_cast<std::uint64_t>(padding), 1).Put(0, 1).Put(static_cast<std::uint64_t>(mode), 2).Put(0, 2);
    w.Put(1, 1).Put(1, 1).Put(0, 2);
    std::vector<std::uint8_t> out = w.Done();
    // The length is taken on trust from the caller and not worked out from the fields, so it must
    // equal what the header implies or the next frame in a block starts in the wrong place. It
    // must also be at least 4, or the header itself is cut.
    out.resize(static_cast<std::size_t>(length), 0);
    return out;
}

// Builds a seven-byte ADTS header (56 bits, with no CRC because the protection bit is 1) and pads
// it with zeros. The 13-bit length field counts the header too, so it matches the size of the
// returned vector.
std::vector<std::uint8_t> AdtsFrame(int id, int profile, int rateIndex, int channels, int length, int privateBit = 0)
{
    BitWriter w;
    w.Put(0xFFF, 12).Put(static_cast<std::uint64_t>(id), 1).Put(0, 2).Put(1, 1).Put(static_cast<std::uint64_t>(profile), 2);
    w.Put(static_cast<std::uint64_t>(rateIndex), 4).Put(static_cast<std::uint64_t>(privateBit), 1);
    w.Put(static_cast<std::uint64_t>(channels), 3).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1);
    w.Put(static_cast<std::uint64_t>(length), 13).Put(0x7FF, 11).Put(0, 2);
    std::vector<std::uint8_t> out = w.Done();
    out.resize(static_cast<std::size_t>(length), 0);
    return out;
}

// Follows the AC-3 syncinfo and bsi order, in which several fields exist only for some channel
// modes. The checksum stays zero, so tests that expect these frames to be accepted depend on the
// parser not verifying it.
std::vector<std::uint8_t> Ac3Frame(int fscod, int frmsizecod, int bsid, int acmod, int lfeon, int dialnorm,
                                   int dmixmod = -1)
{
    // Frame sizes in 16-bit words, indexed by half of frmsizecod. Code 28 gives entry 14: 768
    // words or 1536 bytes at 48 kHz, 835 words or 1670 bytes at 44.1 kHz. No other sample rate has
    // a table here, so fscod must be 0 or 1.
    static const int kWords48[19] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024, 1152, 1280};
    static const int kWords44[19] = {69, 87, 104, 121, 139, 174, 208, 243, 278, 348, 417, 487, 557, 696, 835, 975, 1114, 1253, 1393};
    BitWriter w;
    w.Put(0x0B77, 16).Put(0, 16).Put(static_cast<std::uint64_t>(fscod), 2).Put(static_cast<std::uint64_t>(frmsizecod), 6);
    w.Put(static_cast<std::uint64_t>(bsid), 5).Put(0, 3).Put(static_cast<std::uint64_t>(acmod), 3);
    // A centre mix level exists only when there is a centre channel beside front left and right,
    // that is for acmod 3, 5 and 7. Writing it for another mode would shift lfeon and dialnorm by
    // two bits.
    if ((acmod & 1) && acmod != 1) {
        w.Put(0, 2);
    }
    // Modes 4 to 7 have surround channels and carry a surround mix level.
    if (acmod & 4) {
        w.Put(0, 2);
    }
    // Plain stereo carries the Dolby Surround mode here instead of mix levels.
    if (acmod == 2) {
        w.Put(0, 2);
    }
    w.Put(static_cast<std::uint64_t>(lfeon), 1).Put(static_cast<std::uint64_t>(dialnorm), 5).Put(0, 1).Put(0, 1).Put(0, 1);
    w.Put(0, 1).Put(0, 1);
    // With bsid 6 the alternate syntax replaces the time code fields: a presence bit, then the
    // preferred downmix in two bits. A negative dmixmod writes the presence bit as 0 and leaves
    // the value out.
    if (bsid == 6) {
        w.Put(dmixmod >= 0 ? 1 : 0, 1);
        if (dmixmod >= 0) {
            w.Put(static_cast<std::uint64_t>(dmixmod), 2);
        }
    }
    std::vector<std::uint8_t> out = w.Done();
    // At 44.1 kHz the odd code of a pair is one word longer, because the exact size is not a whole
    // number of words. Code 29 gives 835 + 1 = 836 words, 1672 bytes.
    const int words = fscod == 1 ? kWords44[frmsizecod / 2] + (frmsizecod & 1) : kWords48[frmsizecod / 2];
    out.resize(static_cast<std::size_t>(2 * words), 0);
    return out;
}

// Builds an E-AC-3 frame whose size comes straight from frmsiz, which counts words minus one: 383
// gives 2 * 384 = 768 bytes and 127 gives 256. bsid starts at bit 40, the same place as in AC-3,
// so a reader can tell the two syntaxes apart before knowing the rest.
std::vector<std::uint8_t> EAc3Frame(int strmtyp, int frmsiz, int fscod, int fscod2, int acmod, int lfeon, int bsid,
                                    int chanmap = -1)
{
    BitWriter w;
    w.Put(0x0B77, 16).Put(static_cast<std::uint64_t>(strmtyp), 2).Put(0, 3).Put(static_cast<std::uint64_t>(frmsiz), 11);
    w.Put(static_cast<std::uint64_t>(fscod), 2);
    // These two bits have two meanings. With fscod 3 they select a halved sample rate, and the
    // frame then has six blocks by definition; otherwise they are the block count code, where 3
    // means six blocks. Both ways the frame holds 6 * 256 = 1536 samples.
    w.Put(static_cast<std::uint64_t>(fscod == 3 ? fscod2 : 3), 2);
    w.Put(static_cast<std::uint64_t>(acmod), 3).Put(static_cast<std::uint64_t>(lfeon), 1).Put(static_cast<std::uint64_t>(bsid), 5);
    w.Put(20, 5).Put(0, 1);
    // Dual mono repeats dialnorm and the compression flag for the second channel.
    if (acmod == 0) {
        w.Put(0, 5).Put(0, 1);
    }
    // Only a dependent substream (type 1) has the channel map flag, so the map is ignored for
    // other types.
    if (strmtyp == 1) {
        w.Put(chanmap >= 0 ? 1 : 0, 1);
        if (chanmap >= 0) {
            w.Put(static_cast<std::uint64_t>(chanmap), 16);
        }
    }
    w.Put(0, 1);
    std::vector<std::uint8_t> out = w.Done();
    out.resize(static_cast<std::size_t>(2 * (frmsiz + 1)), 0);
    return out;
}

std::int32_t ParseBlock(EsParser::AudioBsParser& p, const std::vector<std::uint8_t>& bytes, AudioEsInfo& info)
{
    return p.Parse(bytes.data(), static_cast<std::int32_t>(bytes.size()), info);
}

}  // namespace

TEST(MpegAudio, FrameLengthsAndFields)
{
    struct Case {
        const char* name;
        int version, layer, bitrate, rate, padding, length;
        std::uint32_t kbps, hz, mpegVersion, mpegLayer;
    };
    const Case cases[] = {
        {"MPEG-1 layer II 192k 48 kHz", 3, 2, 10, 1, 0, 576, 192, 48000, 1, 2},
        {"MPEG-2 layer III 64k 24 kHz padded", 2, 1, 8, 1, 1, 193, 64, 24000, 2, 3},
        {"MPEG-1 layer I 32k 32 kHz padded", 3, 3, 1, 2, 1, 52, 32, 32000, 1, 1},
        {"MPEG-2.5 at index 2", 0, 1, 8, 2, 0, 576, 64, 8000, 3, 3},
    };
    for (const Case& c : cases) {
        const auto frame = MpaFrame(c.version, c.layer, c.bitrate, c.rate, c.padding, 3, c.length);
        // A new parser and record for each row keep a value from the row before from hiding a
        // field that was not set.
        auto p = EsParser::CreateAudioParser(2);
        AudioEsInfo info;
        // One frame that fills the block is taken at offset 0; with two, the first is confirmed.
        ASSERT_EQ(ParseBlock(*p, frame, info), 0) << c.name;
        EXPECT_EQ(p->GetFrameSize(), c.length) << c.name;
        EXPECT_EQ(ParseBlock(*p, Concat({frame, frame}), info), 0) << c.name;
        EXPECT_EQ(p->GetFrameStart(), 0) << c.name;
        EXPECT_EQ(info.bitrate, c.kbps * 1000) << c.name;
        EXPECT_EQ(info.sampleRate, c.hz) << c.name;
        EXPECT_EQ(info.mpegVersion, c.mpegVersion) << c.name;
        EXPECT_EQ(info.mpegLayer, c.mpegLayer) << c.name;
        EXPECT_EQ(info.audioMode, 4u) << c.name;
        // The whole mask is compared, so a flag too many fails the test just as a missing one
        // does.
        EXPECT_EQ(info.flags, 0x31Fu) << c.name;
        EXPECT_EQ(info.kind, 2u);
    }
    // One extra byte after a single frame: the next header cannot be checked.
    auto p = EsParser::CreateAudioParser(2);
    AudioEsInfo info;
    auto frame = MpaFrame(3, 2, 10, 1, 0, 0, 576);
    // The block is now 577 bytes. The frame ends at 576, which is neither the end of the block nor
    // followed by the four bytes a second header needs.
    frame.push_back(0);
    EXPECT_EQ(ParseBlock(*p, frame, info), EsResult::kNotFound);
    // Reserved fields are never accepted.
    for (const auto& bad : {MpaFrame(1, 2, 10, 1, 0, 0, 576), MpaFrame(3, 0, 10, 1, 0, 0, 576),
                            MpaFrame(3, 2, 15, 1, 0, 0, 576), MpaFrame(3, 2, 10, 3, 0, 0, 576)}) {
        // Every bad frame is doubled so that a following header is present. The refusal then comes
        // from the reserved field (version 1, layer 0, bitrate index 15 or rate index 3) and not
        // from a lack of confirmation.
        EXPECT_EQ(ParseBlock(*p, Concat({bad, bad}), info), EsResult::kNotFound);
    }
    const std::uint8_t three[3] = {0xFF, 0xFD, 0};
    // Three bytes cannot hold a header and give the same code as a null pointer, while a size of
    // zero has a code of its own.
    EXPECT_EQ(p->Parse(three, 3, info), EsResult::kInvalidBuffer);
    EXPECT_EQ(p->Parse(nullptr, 3, info), EsResult::kInvalidBuffer);
    EXPECT_EQ(p->Parse(three, 0, info), EsResult::kInvalidSize);
}

TEST(MpegAudio, SyncWordsInsideOtherDataAreNotFrames)
{
    // ADTS frames under an MPEG audio stream type: a stray header inside their data that ends
    // exactly at the end of the block is not taken, nor is one confirmed only by an ADTS header.
    std::vector<std::uint8_t> block = AdtsFrame(0, 1, 3, 2, 254);
    const auto stray = MpaFrame(2, 1, 8, 1, 0, 1, 241);
    // Only the four header bytes are planted. Offset 13 lies beyond the seven-byte ADTS header, so
    // the surrounding frame keeps its own header and length.
    std::copy(stray.begin(), stray.begin() + 4, block.begin() + 13);
    auto p = EsParser::CreateAudioParser(2);
    AudioEsInfo info;
    EXPECT_EQ(ParseBlock(*p, block, info), EsResult::kNotFound);
    // This header implies 72 * 64000 / 24000 = 192 bytes, so the ADTS frame starts exactly where
    // the next MPEG header is looked for. Its first bytes, FF F1, do show the 11 sync bits, but
    // the layer bits behind them are 0, a reserved value.
    std::vector<std::uint8_t> confirmedByAdts = MpaFrame(2, 1, 8, 1, 0, 1, 192);
    const auto adts = AdtsFrame(0, 1, 3, 2, 200);
    confirmedByAdts.insert(confirmedByAdts.end(), adts.begin(), adts.end());
    EXPECT_EQ(ParseBlock(*p, confirmedByAdts, info), EsResult::kNotFound);
}

TEST(Adts, HeaderFields)
{
    auto p = EsParser::CreateAudioParser(14);
    AudioEsInfo info;
    // With the ID bit 0 the frame is MPEG-4 and the profile is the object type minus one, so
    // profile 1 is reported as object type 2. The next case sets the bit and expects the same
    // number as an MPEG-2 profile instead.
    const auto lc = AdtsFrame(0, 1, 3, 6, 300);
    ASSERT_EQ(ParseBlock(*p, Concat({lc, lc}), info), 0);
    EXPECT_EQ(info.aacObjectType, 2u);
    EXPECT_FALSE(info.flags & AudioEsInfo::kAacProfile);
    EXPECT_EQ(info.audioMode, 39u);
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_TRUE(info.original);

    const auto mpeg2 = AdtsFrame(1, 1, 4, 2, 300);
    ASSERT_EQ(ParseBlock(*p, Concat({mpeg2, mpeg2}), info), 0);
    EXPECT_EQ(info.aacProfile, 2u);
    // info still comes from the MPEG-4 parse above, so an object type flag left over from it would
    // fail here.
    EXPECT_FALSE(info.flags & AudioEsInfo::kAacObjectType);

    // Channel configuration 0 means the layout is described inside the frame data. The frame is
    // still accepted, but the mode flag must be off even though info was filled by stereo and 5.1
    // frames before.
    const auto noLayout = AdtsFrame(0, 1, 3, 0, 300);
    ASSERT_EQ(ParseBlock(*p, Concat({noLayout, noLayout}), info), 0);
    EXPECT_FALSE(info.flags & AudioEsInfo::kAudioMode);

    // The private bit alone makes the header unacceptable: the frames are otherwise ordinary
    // stereo and follow one another correctly.
    const auto privateBit = AdtsFrame(0, 1, 3, 2, 300, 1);
    EXPECT_EQ(ParseBlock(*p, Concat({privateBit, privateBit}), info), EsResult::kNotFound);
    // A frame longer than the block: refused, the search goes on and finds nothing.
    auto longFrame = AdtsFrame(0, 1, 3, 2, 300);
    longFrame.resize(100);
    EXPECT_EQ(ParseBlock(*p, longFrame, info), EsResult::kNotFound);
}

TEST(Adts, SamplingRateByIndexAndNoneForTheReservedOnes)
{
    // Indexes 13 to 15 name no rate, and a zero in this table marks them for the checks below.
    static constexpr std::uint32_t kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                                 16000, 12000, 11025, 8000,  7350,  0,     0,     0};
    for (int index = 0; index < 16; ++index) {
        auto p = EsParser::CreateAudioParser(14);
        AudioEsInfo info;
        // The record starts with a made-up rate and its flag set. For indexes 13 to 15 the parser
        // must therefore clear both actively; merely not writing them would leave 12345 and fail.
        info.sampleRate = 12345;
        info.flags = AudioEsInfo::kSampleRate;
        const auto frame = AdtsFrame(0, 1, index, 2, 300);
        // The frame is read whatever its index; only the rate depends on it.
        ASSERT_EQ(ParseBlock(*p, Concat({frame, frame}), info), 0) << index;
        EXPECT_EQ(info.audioMode, 35u) << index;
        EXPECT_EQ((info.flags & AudioEsInfo::kSampleRate) != 0, kRates[index] != 0) << index;
        EXPECT_EQ(info.sampleRate, kRates[index]) << index;
    }
}

TEST(Ac3, SyncFrames)
{
    auto p = EsParser::CreateAudioParser(5);
    AudioEsInfo info;
    // Code 28 at 48 kHz is 1536 bytes, and an AC-3 frame holds 1536 samples, so the rate is 1536 *
    // 8 * 48000 / 1536 = 384000 bits per second. Channel mode 7 with the LFE bit is 5.1.
    const auto frame = Ac3Frame(0, 28, 8, 7, 1, 27);
    ASSERT_EQ(frame.size(), 1536u);
    ASSERT_EQ(ParseBlock(*p, frame, info), 0) << "a single frame filling the block";
    EXPECT_EQ(p->GetFrameStart(), 0);
    ASSERT_EQ(ParseBlock(*p, Concat({frame, frame}), info), 0);
    // This differs from MPEG audio above, where two frames leave the start at 0.
    EXPECT_EQ(p->GetFrameStart(), 1536) << "the second of two frames is reported";
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.bitrate, 384000u);
    EXPECT_EQ(info.audioMode, 20u);
    EXPECT_EQ(info.dialogueNormalization, -27);
    EXPECT_FALSE(info.flags & AudioEsInfo::kDownmixMode);

    // These two lines check the builder, not the parser: the odd code must add its one word before
    // the parser's own frame size is compared with 1672.
    EXPECT_EQ(Ac3Frame(1, 28, 8, 2, 0, 0).size(), 1670u);
    EXPECT_EQ(Ac3Frame(1, 29, 8, 2, 0, 0).size(), 1672u);
    const auto f44 = Ac3Frame(1, 29, 8, 2, 0, 0);
    ASSERT_EQ(ParseBlock(*p, Concat({f44, f44}), info), 0);
    EXPECT_EQ(p->GetFrameSize(), 1672);
    // A coded dialnorm of 0 is reserved and yields no value. info still holds the -27 of the
    // earlier frame, so the flag has to be cleared.
    EXPECT_FALSE(info.flags & AudioEsInfo::kDialogueNormalization);

    const auto alternate = Ac3Frame(0, 10, 6, 7, 0, 31, 2);
    ASSERT_EQ(ParseBlock(*p, Concat({alternate, alternate}), info), 0);
    EXPECT_EQ(info.downmixMode, 2u);
    EXPECT_EQ(info.dialogueNormalization, -31);
}

TEST(EAc3, SubstreamsAndLayouts)
{
    auto p = EsParser::CreateAudioParser(6);
    AudioEsInfo info;
    const auto independent = EAc3Frame(0, 383, 0, 0, 7, 1, 16);
    // In the channel map the top bit is the left channel, and 0x0200 is the seventh bit from the
    // top, which stands for the Lrs/Rrs pair. The second independent frame in the block closes the
    // group, so the parser can see that no further dependent substream belongs to it.
    const auto dependent = EAc3Frame(1, 127, 0, 0, 2, 0, 16, 0x0200);
    ASSERT_EQ(ParseBlock(*p, Concat({independent, dependent, independent}), info), 0);
    EXPECT_EQ(info.audioMode, 22u) << "5.1 extended by the Lrs/Rrs pair";
    EXPECT_EQ(info.sampleRate, 48000u);
    // Only the 768 bytes of the independent frame count: 8 * 48000 * 768 / 1536 = 192000. The 256
    // bytes of the dependent one are left out.
    EXPECT_EQ(info.bitrate, 8u * (48000u * 768u / 1536u));
    EXPECT_EQ(info.dialogueNormalization, -20);

    // fscod 3 with fscod2 1 halves 44100 to 22050 Hz. The bit rate follows from the halved rate:
    // 768 * 8 * 22050 / 1536 = 88200.
    const auto half = EAc3Frame(0, 383, 3, 1, 2, 0, 16);
    ASSERT_EQ(ParseBlock(*p, half, info), 0);
    EXPECT_EQ(info.sampleRate, 22050u);
    EXPECT_EQ(info.bitrate, 88200u);
    EXPECT_EQ(info.audioMode, 9u);
    // These values lie just outside the range 11 to 16 that E-AC-3 uses.
    for (const int bsid : {10, 17}) {
        EXPECT_EQ(ParseBlock(*p, EAc3Frame(0, 383, 0, 0, 2, 0, bsid), info), EsResult::kNotFound) << bsid;
    }
}

namespace {

// A LOAS frame: AudioMuxElement(1) with one program, one layer of the given object type.
std::vector<std::uint8_t> LoasFrame(int objectType, int rateIndex, int channels, int payloadBytes,
                                    int useSameStreamMux = 0, int extensionRateIndex = -1)
{
    // The element is written first, on its own, because the LOAS header in front of it carries its
    // size in bytes.
    BitWriter w;
    w.Put(static_cast<std::uint64_t>(useSameStreamMux), 1);
    // A frame that reuses the previous configuration skips everything up to the payload length, so
    // it cannot be understood by a parser that has seen no configuration.
    if (!useSameStreamMux) {
        w.Put(0, 1).Put(1, 1).Put(0, 6).Put(0, 4).Put(0, 3);
        // AudioSpecificConfig
        if (extensionRateIndex >= 0) {
            // HE-AAC is signalled explicitly: object type 5 first, then the core rate, channels,
            // extension rate and finally the core object type. The argument objectType is the core
            // type in both branches.
            w.Put(5, 5).Put(static_cast<std::uint64_t>(rateIndex), 4).Put(static_cast<std::uint64_t>(channels), 4);
            w.Put(static_cast<std::uint64_t>(extensionRateIndex), 4).Put(static_cast<std::uint64_t>(objectType), 5);
        } else {
            w.Put(static_cast<std::uint64_t>(objectType), 5).Put(static_cast<std::uint64_t>(rateIndex), 4);
            w.Put(static_cast<std::uint64_t>(channels), 4);
        }
        w.Put(0, 1).Put(0, 1).Put(0, 1);  // GASpecificConfig
        if (channels == 0) {
            // program_config_element(): one front channel pair, aligned, no comment.
            w.Put(0, 4).Put(1, 2).Put(static_cast<std::uint64_t>(rateIndex), 4).Put(1, 4).Put(0, 4).Put(0, 4);
            w.Put(0, 2).Put(0, 3).Put(0, 4).Put(0, 1).Put(0, 1).Put(0, 1).Put(1, 1).Put(0, 4);
            w.Align().Put(0, 8);
        }
        w.Put(0, 3).Put(0xFF, 8);         // frameLengthType 0, latmBufferFullness
        w.Put(0, 1).Put(0, 1);            // otherDataPresent, crcCheckPresent
    }
    // The payload length is one byte here. 255 would announce a further length byte, so
    // payloadBytes must stay below 255.
    w.Put(static_cast<std::uint64_t>(payloadBytes), 8);
    for (int i = 0; i < payloadBytes; ++i) {
        w.Put(0x5A, 8);
    }
    const std::vector<std::uint8_t> element = w.Done();
    BitWriter frame;
    // The 11 sync bits and 13 length bits make three bytes, and the length counts only what
    // follows them. The header starts with 0x56 and then 0xE0 for elements under 256 bytes; the
    // tests below rely on these two values.
    frame.Put(0x2B7, 11).Put(element.size(), 13).Bytes(element);
    return frame.Done();
}

std::int32_t Feed(EsParser::LatmParser& p, const std::vector<std::uint8_t>& bytes, AudioEsInfo& info)
{
    return p.Parse(bytes.data(), static_cast<std::int32_t>(bytes.size()), info);
}

}  // namespace

TEST(Latm, FramingAcrossCalls)
{
    const auto frame = LoasFrame(2, 3, 2, 20);
    {
        EsParser::LatmParser p;
        AudioEsInfo info;
        ASSERT_EQ(Feed(p, frame, info), 0) << "a frame that ends the buffer";
        EXPECT_EQ(p.GetCarriedBytes(), 0u);
        EXPECT_EQ(info.sampleRate, 48000u);
        EXPECT_EQ(info.aacObjectType, 2u);
        EXPECT_EQ(info.audioMode, 35u);
        // The record keeps the frame with its three header bytes, byte for byte as it was fed.
        EXPECT_EQ(info.latmFrame, frame);
        EXPECT_EQ(info.kind, 15u);
    }
    {
        EsParser::LatmParser p;
        AudioEsInfo info;
        // Ten bytes hold the header and the first seven bytes of the element, so the length is
        // known but the frame is incomplete.
        const std::vector<std::uint8_t> first(frame.begin(), frame.begin() + 10);
        const std::vector<std::uint8_t> rest(frame.begin() + 10, frame.end());
        EXPECT_EQ(Feed(p, first, info), EsResult::kUnderflow);
        EXPECT_EQ(Feed(p, rest, info), 0) << "a frame split over two calls";
        auto oneByteAfter = frame;
        oneByteAfter.push_back(0x56);
        EXPECT_EQ(Feed(p, oneByteAfter, info), EsResult::kUnderflow) << "waits for the next sync word";
        // The 0x56 carried over from the last call and this 0xE0 form the sync word. Bytes from
        // offset 2 on complete the second frame, which also confirms the first.
        EXPECT_EQ(Feed(p, Concat({std::vector<std::uint8_t>{0xE0}, std::vector<std::uint8_t>(frame.begin() + 2, frame.end())}), info), 0);
    }
    {
        // Garbage between frames: the frame before it is not parsed, the one after is.
        EsParser::LatmParser p;
        AudioEsInfo info;
        const auto mono = LoasFrame(2, 5, 1, 10);
        ASSERT_EQ(Feed(p, Concat({frame, std::vector<std::uint8_t>{1, 2, 3}, mono}), info), 0);
        // Mono at 32 kHz identifies the second frame; 35 and 48000 would mean the one before the
        // garbage was used.
        EXPECT_EQ(info.audioMode, 34u);
        EXPECT_EQ(info.sampleRate, 32000u);
    }
}

TEST(Latm, ConfigurationCases)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t result;
        std::uint32_t rate, objectType, extension, mode;
    };
    // In the HE-AAC row the core index 6 is 24 kHz and the extension index 3 is 48 kHz, and the
    // record must show the latter. An unsupported object type gives the same result code as
    // missing data.
    const auto good = LoasFrame(2, 3, 2, 20);
    const Case cases[] = {
        {"only frames that use the last configuration", Concat({LoasFrame(2, 3, 2, 20, 1), LoasFrame(2, 3, 2, 20, 1)}),
         EsResult::kUnderflow, 0, 0, 0, 0},
        {"a later frame without configuration leaves the record", Concat({good, LoasFrame(2, 3, 2, 20, 1)}), 0, 48000, 2,
         0, 35},
        {"HE-AAC: extension rate, core type", LoasFrame(2, 6, 2, 8, 0, 3), 0, 48000, 2, 0, 35},
        {"channel configuration 0: mode 0", LoasFrame(2, 3, 0, 8), 0, 48000, 2, 0, 0},
        {"object type 8 is not supported", LoasFrame(8, 3, 2, 8), EsResult::kUnderflow, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EsParser::LatmParser p;
        AudioEsInfo info;
        EXPECT_EQ(Feed(p, c.bytes, info), c.result) << c.name;
        if (c.result != 0) {
            // A failed call must leave the record untouched, which shows here as no flag set.
            EXPECT_EQ(info.flags, 0u) << c.name;
            continue;
        }
        EXPECT_EQ(info.sampleRate, c.rate) << c.name;
        EXPECT_EQ(info.aacObjectType, c.objectType) << c.name;
        EXPECT_EQ(info.aacExtensionObjectType, c.extension) << c.name;
        EXPECT_EQ(info.audioMode, c.mode) << c.name;
        // The flag is set even for channel configuration 0, whose mode is 0. ADTS differs: there
        // the same configuration clears the flag.
        EXPECT_TRUE(info.flags & AudioEsInfo::kAudioMode) << c.name;
    }
}

TEST(Latm, CarriedBytesAreBounded)
{
    EsParser::LatmParser p;
    AudioEsInfo info;
    // A sync word whose frame never completes, then endless data without sync words.
    std::vector<std::uint8_t> start = {0x56, 0xFF, 0xFF};
    // The 13 length bits are all ones, so the header announces 8191 bytes. The filler that follows
    // adds up to 64 * 4096 = 262144 bytes, none of which can start a sync word.
    Feed(p, start, info);
    const std::vector<std::uint8_t> filler(4096, 0x11);
    for (int i = 0; i < 64; ++i) {
        Feed(p, filler, info);
        // Checked after every call and not just at the end, since a buffer that grows past the
        // limit and is then dropped would otherwise go unnoticed.
        EXPECT_LE(p.GetCarriedBytes(), EsParser::LatmParser::kMaxCarry);
    }
    // Without any sync word nothing but the last two bytes is kept.
    EsParser::LatmParser q;
    Feed(q, filler, info);
    // Two bytes can still be the start of a three-byte LOAS header, so keeping that many is
    // allowed.
    EXPECT_LE(q.GetCarriedBytes(), 2u);
}

TEST(Latm, FixtureFramesSplitAnywhere)
{
    const auto pes = PesPayloads(ReadFile(std::string(QV_SOURCE_DIR) + "/tests/fixtures/esparsers/aac_latm_48k_stereo.ts"), 0x100);
    std::vector<std::uint8_t> stream;
    for (const auto& payload : pes) {
        stream.insert(stream.end(), payload.begin(), payload.end());
    }
    // With more than 100 bytes even the chunk size of 100 really splits the stream.
    ASSERT_GT(stream.size(), 100u);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{100}, stream.size()}) {
        EsParser::LatmParser p;
        AudioEsInfo info;
        int successes = 0;
        for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
            const std::size_t n = std::min(chunk, stream.size() - pos);
            // A call that returns 0 adds one. Other results are no failure here: a chunk of one
            // byte mostly cannot complete a frame, so the test asks only for some success and a
            // correct final record.
            successes += p.Parse(stream.data() + pos, static_cast<std::int32_t>(n), info) == 0;
        }
        EXPECT_GT(successes, 0) << chunk;
        EXPECT_EQ(info.sampleRate, 48000u) << chunk;
        EXPECT_EQ(info.audioMode, 35u) << chunk;
    }
}

}  // namespace AudioParsersTestLocal
