// The MPEG audio decoder wrapper on a real Layer II stream: its PCM equals FFmpeg's own decoding
// of the same file, frames never spill past the caller's buffer, and a closed decoder refuses work.

#include "Quillonview/playback/FfMpegDecoder.h"
#include "tests/FileBytes.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace FfMpegDecoderTestLocal {

using namespace ZqDecoder;

namespace {

std::vector<std::uint8_t> ReadFixture(const char* name)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/playback/" + name);
}

std::string Md5(const std::vector<std::uint8_t>& bytes)
{
    std::uint8_t sum[16];
    av_md5_sum(sum, bytes.data(), static_cast<int>(bytes.size()));
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return hex;
}

// Feeds the whole stream in chunks of `chunk` bytes, draining with `room`-byte output buffers;
// returns all PCM in order.
std::vector<std::uint8_t> DecodeAll(const std::vector<std::uint8_t>& coded, int chunk, int room,
                                    DecoderAudioFormat* format, int* fullAnswers)
{
    FfMpegDecoder decoder;
    EXPECT_EQ(decoder.Open({1}), kDecoderOk);
    std::vector<std::uint8_t> pcm;
    std::vector<std::uint8_t> buffer(room);
    int written = 0;  // the buffer's fill level, kept across Send calls
    auto drain = [&] {
        for (;;) {
            const int r = decoder.Receive({buffer.data(), room}, &written, format);
            if (r == kDecoderOk)
                continue;
            if (r == kDecoderBufferFull) {
                ++*fullAnswers;
                ASSERT_GT(written, 0) << "a frame never fits";
                pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + written);
                written = 0;
                continue;
            }
            EXPECT_EQ(r, kDecoderNeedInput);
            return;
        }
    };
    std::size_t pos = 0;
    while (pos < coded.size()) {
        const int size = static_cast<int>(std::min<std::size_t>(chunk, coded.size() - pos));
        int consumed = 0;
        decoder.Send({coded.data() + pos, size}, &consumed);
        EXPECT_GT(consumed, 0);
        pos += consumed;
        drain();
    }
    // Flush the parser's last frame.
    int consumed = 0;
    decoder.Send({nullptr, 0}, &consumed);
    drain();
    pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + written);
    return pcm;
}

}  // namespace

TEST(FfMpegDecoder, DecodesLayerTwoExactlyAsFfmpegDoes)
{
    const auto coded = ReadFixture("tone.mp2");
    ASSERT_EQ(coded.size(), 24192u);
    struct Case {
        int chunk;
        int room;
    };
    // Odd chunk sizes split frames across Send calls; a room of 1.5 frames forces the buffer-full
    // answer with a frame kept for the next call.
    for (const Case c : {Case{4096, 4608 * 8}, Case{333, 4608 * 8}, Case{1000, 4608 + 2304}}) {
        SCOPED_TRACE(c.chunk);
        DecoderAudioFormat format;
        int full = 0;
        const auto pcm = DecodeAll(coded, c.chunk, c.room, &format, &full);
        EXPECT_EQ(pcm.size(), 193536u);  // 42 frames of 1152 stereo samples
        EXPECT_EQ(Md5(pcm), "ceb70b005af466286300815883b525f7");
        EXPECT_EQ(format.sampleRate, 48000);
        EXPECT_EQ(format.channels, 2);
        EXPECT_EQ(format.bitsPerSample, 16);
        if (c.room < 4608 * 2) {
            EXPECT_GT(full, 0);
        }
    }
}

TEST(FfMpegDecoder, NeverWritesPastTheBufferAndKeepsTheFrame)
{
    const auto coded = ReadFixture("tone.mp2");
    FfMpegDecoder decoder;
    ASSERT_EQ(decoder.Open({1}), kDecoderOk);
    int consumed = 0;
    std::size_t pos = 0;
    // Send until a packet went to the decoder.
    while (decoder.Send({coded.data() + pos, 2000}, &consumed) != kDecoderOk)
        pos += consumed;
    std::vector<std::uint8_t> buffer(4608 + 16, 0xAB);
    int written = 8;  // only 4608 - 8 bytes of room before the guard
    DecoderAudioFormat format;
    EXPECT_EQ(decoder.Receive({buffer.data(), 4608}, &written, &format), kDecoderBufferFull);
    EXPECT_EQ(written, 8);
    for (std::size_t i = 8; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xAB) << i;
    EXPECT_EQ(format.sampleRate, 0) << "the format is filled only when a frame is written";
    // With room, the same frame comes out, and then the decoder needs input.
    written = 0;
    EXPECT_EQ(decoder.Receive({buffer.data(), 4608}, &written, &format), kDecoderOk);
    EXPECT_EQ(written, 4608);
    EXPECT_EQ(decoder.Receive({buffer.data(), 4608 * 2}, &written, &format), kDecoderNeedInput);
}

TEST(FfMpegDecoder, RefusesUnsupportedFormatsAndWorkBeforeOpen)
{
    std::uint8_t buffer[4608];
    int written = 0;
    int consumed = -1;
    const std::uint8_t byte = 0xFF;
    FfMpegDecoder never;
    EXPECT_EQ(never.Send({&byte, 1}, &consumed), kDecoderNotReady);
    EXPECT_EQ(never.Receive({buffer, sizeof buffer}, &written, nullptr), kDecoderNotReady);

    for (int codec : {0, 2, -1}) {
        FfMpegDecoder decoder;
        EXPECT_EQ(decoder.Open({codec}), kDecoderUnsupported);
        EXPECT_EQ(decoder.CodecId(), 0);
        EXPECT_EQ(decoder.Send({&byte, 1}, &consumed), kDecoderNotReady);
        EXPECT_EQ(decoder.Receive({buffer, sizeof buffer}, &written, nullptr), kDecoderNotReady);
        EXPECT_EQ(written, 0);
    }
}

}  // namespace FfMpegDecoderTestLocal
