// The demultiplexer pin types and their format blocks, byte for byte as the decoders read them.

#include "Quillonview/playback/DecoderMediaTypes.h"
#include "Quillonview/playback/FilterInterfaces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace DecoderMediaTypesTestLocal {

using namespace DecoderGraph;

namespace {

// Copies exactly FormatLength() bytes into a vector, so one comparison checks both the length and
// the contents of a format block.
std::vector<std::uint8_t> Block(const CMediaType& t)
{
    return {t.Format(), t.Format() + t.FormatLength()};
}

// Writes the low byte first, as the block's fields are little-endian: 0x01FF at offset 0 becomes
// FF 01. The vector is not grown, so it must already reach past at + 1.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

// Same byte order over four bytes: 48000 (0xBB80) is stored as 80 BB 00 00.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// The 40-byte MPEG audio block, written out field by field.
std::vector<std::uint8_t> MpegBlock(unsigned tag, unsigned channels, std::uint32_t rate, unsigned layer, std::uint32_t bitRate)
{
    // Starting from zeros matters: bytes 32 to 39 are not written below and are expected to be
    // zero in the block.
    std::vector<std::uint8_t> b(40, 0);
    Put16(b, 0, tag);
    Put16(b, 2, channels);
    Put32(b, 4, rate);
    // Average bytes per second, expected as this constant whatever rate and bitRate are passed in.
    Put32(b, 8, 24000);
    Put16(b, 12, 576);
    Put16(b, 14, 0);
    // Offset 16 counts the bytes that follow the 18-byte wave header: 18 + 22 gives the 40 of the
    // whole block.
    Put16(b, 16, 22);
    Put16(b, 18, layer);
    Put32(b, 20, bitRate);
    Put16(b, 24, 1);
    Put16(b, 26, 1);
    Put16(b, 28, 1);
    Put16(b, 30, 0x10);
    return b;
}

}  // namespace

TEST(DecoderMediaTypes, AudioPinBlocksAreByteExact)
{
    // Each value differs from the 2 channels, 48000 Hz, layer 2 and 48000 bit/s that the other
    // rows expect. The same format goes to all five types, so the test shows that only the MPEG
    // block takes the caller's values.
    AudioFormat mono;
    mono.channels = 1;
    mono.sampleRate = 44100;
    mono.layer = 1;
    mono.bitRate = 96000;
    struct Case {
        std::int32_t type;
        GUID subtype;
        std::uint32_t sampleSize;
        std::vector<std::uint8_t> block;
    };
    const std::vector<Case> cases = {
        {kAudioMpeg, kSubtypeMpeg1Payload, 0, MpegBlock(0x50, 1, 44100, 1, 96000)},
        {kAudioAc3, kSubtypeDolbyAc3, 0, MpegBlock(0x50, 2, 48000, 2, 48000)},
        {kAudioEac3, kSubtypeDolbyAc3, 0, MpegBlock(0x50, 2, 48000, 2, 48000)},
        {kAudioAc4, kSubtypeAc4, 0, MpegBlock(0x50, 2, 48000, 2, 48000)},
        {kAudioMpegH, kSubtypeMpegH, 0, MpegBlock(0xFF, 2, 48000, 2, 48000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const auto t = DemuxAudioType(c.type, mono);
        // Must be an ASSERT: the lines below dereference t, which is empty for a type without a
        // pin.
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->majortype == MEDIATYPE_Audio);
        EXPECT_TRUE(t->subtype == c.subtype);
        EXPECT_TRUE(t->formattype == FORMAT_WaveFormatEx);
        EXPECT_EQ(t->bFixedSizeSamples, TRUE);
        EXPECT_EQ(t->bTemporalCompression, FALSE);
        EXPECT_EQ(t->lSampleSize, c.sampleSize);
        EXPECT_EQ(Block(*t), c.block);
    }
    // The first group of these GUIDs is a four-character code read as a little-endian number:
    // 4134504D is stored as 4D 50 34 41, "MP4A". A code of three letters is padded with a space,
    // hence the leading 20 for AC-4.
    EXPECT_EQ(std::string("{4134504D-0000-0010-8000-00AA00389B71}"), GuidToString(kSubtypeMp4a));
    EXPECT_EQ(std::string("{20344341-0000-0010-8000-00AA00389B71}"), GuidToString(kSubtypeAc4));
    for (std::int32_t none : {0, 5, 9, -1})
        EXPECT_FALSE(DemuxAudioType(none, mono)) << none;
}

TEST(DecoderMediaTypes, AacCarriesAtMostSixtyNineBytesOfCodecData)
{
    AudioFormat f;
    f.channels = 6;
    f.sampleRate = 44100;  // the block always says 48000
    // No codec data, a short block, exactly the limit, and one above it, where 100 bytes are cut
    // to the first 69.
    for (std::size_t n : {std::size_t(0), std::size_t(2), std::size_t(69), std::size_t(100)}) {
        f.codecData.assign(n, 0);
        // Counting from 1 makes every byte distinct and non-zero, so a shifted or missing copy
        // cannot pass for zero padding.
        for (std::size_t i = 0; i < n; ++i)
            f.codecData[i] = std::uint8_t(i + 1);
        for (std::int32_t type : {kAudioAacAdts, kAudioAacLatm}) {
            const auto t = DemuxAudioType(type, f);
            ASSERT_TRUE(t);
            const std::size_t kept = std::min<std::size_t>(n, 69);
            // Bytes 8 to 15 stay zero: unlike the MPEG block, this one gives no byte rate, block
            // alignment or bit depth.
            std::vector<std::uint8_t> expected(18 + kept, 0);
            Put16(expected, 0, type == kAudioAacAdts ? 0x00FF : 0x01FF);
            Put16(expected, 2, 6);
            Put32(expected, 4, 48000);
            // The size field has to give the truncated length, 69 for an input of 100, or a reader
            // would run past the end of the block.
            Put16(expected, 16, unsigned(kept));
            for (std::size_t i = 0; i < kept; ++i)
                expected[18 + i] = std::uint8_t(i + 1);
            EXPECT_EQ(Block(*t), expected) << n;
            EXPECT_EQ(t->lSampleSize, 1u);
            EXPECT_TRUE(t->subtype == (type == kAudioAacAdts ? kSubtypeMp4a : kSubtypeLatm));
        }
    }
}

TEST(DecoderMediaTypes, VideoPinCarriesSizeRateAndAspect)
{
    VideoFormat f;
    f.width = 1920;
    f.height = 1080;
    f.frameRate = 29.97;
    f.sampleAspect = {1, 1};
    const CMediaType t = DemuxVideoType(kVideoH264, f);
    EXPECT_TRUE(t.subtype == MEDIASUBTYPE_H264);
    EXPECT_TRUE(t.formattype == FORMAT_VideoInfo2);
    EXPECT_EQ(t.bFixedSizeSamples, FALSE);
    // Checked before the memcpy, which reads sizeof v bytes from the block. Copying into a local
    // also avoids relying on the alignment of the byte buffer.
    ASSERT_EQ(t.FormatLength(), 112u);
    VIDEOINFOHEADER2 v;
    std::memcpy(&v, t.Format(), sizeof v);
    EXPECT_EQ(v.rcSource.right, 1920);
    EXPECT_EQ(v.rcTarget.bottom, 1080);
    EXPECT_EQ(v.AvgTimePerFrame, 333667);  // 10^7 / 29.97, truncated
    // The picture aspect is the size times the sample aspect, reduced: 1920:1080 with square
    // samples, divided by 120, is 16:9.
    EXPECT_EQ(v.dwPictAspectRatioX, 16u);
    EXPECT_EQ(v.dwPictAspectRatioY, 9u);
    EXPECT_EQ(v.bmiHeader.biSize, 40u);
    EXPECT_EQ(v.bmiHeader.biWidth, 1920);
    EXPECT_EQ(v.bmiHeader.biHeight, 1080);
    EXPECT_EQ(v.bmiHeader.biPlanes, 1);
    EXPECT_EQ(v.bmiHeader.biCompression, 0u);
    // A frame rate of 1 or below gives no frame duration; the OTT type has fixed-size samples.
    f.frameRate = 1.0;
    const CMediaType ott = DemuxVideoType(kVideoMpeg2, f, true);
    std::memcpy(&v, ott.Format(), sizeof v);
    EXPECT_EQ(v.AvgTimePerFrame, 0);
    EXPECT_EQ(ott.bFixedSizeSamples, TRUE);
    EXPECT_TRUE(ott.subtype == MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_TRUE(DemuxVideoType(kVideoVc1, f).subtype == kSubtypeWvc1);
    // An unlisted video type still gives a media type, only with a null subtype, whereas
    // DemuxAudioType returns an empty result.
    EXPECT_TRUE(DemuxVideoType(kVideoOther, f).subtype == GUID_NULL);
}

}  // namespace DecoderMediaTypesTestLocal
