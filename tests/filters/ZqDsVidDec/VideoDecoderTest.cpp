// The decode engine on real elementary streams made by ffmpeg (12 pictures of 128x96 each, with
// B-pictures). Pictures come out equal to ffmpeg's own decoding (its framemd5 output, committed
// beside each stream), and the bounded queues never keep a stop waiting.

#include "filters/ZqDsVidDec/VideoDecoder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

namespace VideoDecoderTestLocal {

namespace {

std::string Fixture(const std::string& name)
{
    return std::string(QV_SOURCE_DIR) + "/tests/fixtures/viddec/" + name;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<std::vector<uint8_t>>(path);
}

// The picture hashes of an ffmpeg framemd5 file, in order.
std::vector<std::string> ReadFrameMd5(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> hashes;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        hashes.push_back(line.substr(line.rfind(' ') + 1));
    }
    return hashes;
}

// The MD5 of a picture packed without padding, as framemd5 computes it.
std::string PictureMd5(const AVFrame* f)
{
    const auto fmt = static_cast<AVPixelFormat>(f->format);
    const int size = av_image_get_buffer_size(fmt, f->width, f->height, 1);
    std::vector<uint8_t> buf(static_cast<size_t>(size));
    av_image_copy_to_buffer(buf.data(), size, f->data, f->linesize, fmt, f->width, f->height, 1);
    uint8_t md5[16];
    av_md5_sum(md5, buf.data(), size);
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", md5[i]);
    return hex;
}

// Pushes `es` in samples of `chunk` bytes, each with a stamp of its own.
void PushInChunks(VideoDecoder& dec, const std::vector<uint8_t>& es, size_t chunk)
{
    for (size_t pos = 0; pos < es.size(); pos += chunk) {
        const size_t n = std::min(chunk, es.size() - pos);
        dec.PushEsData(es.data() + pos, static_cast<int32_t>(n), CreateAvTimeStamp(nullptr, AvTimeStamp::MediaVideo));
    }
}

struct Stream
{
    const char* name;
    AVCodecID codec;
};

const Stream kStreams[] = {
    {"h264_128x96", AV_CODEC_ID_H264},
    {"hevc10_128x96", AV_CODEC_ID_HEVC},
    {"mpeg2_128x96", AV_CODEC_ID_MPEG2VIDEO},
};

TEST(VideoDecoder, PicturesEqualFfmpegDecoding)
{
    for (const Stream& s : kStreams) {
        for (size_t chunk : {size_t(184), size_t(4096)}) {
            SCOPED_TRACE(testing::Message() << s.name << " in samples of " << chunk);
            const std::vector<uint8_t> es = ReadFile(Fixture(std::string(s.name) + ".es"));
            const std::vector<std::string> expected = ReadFrameMd5(Fixture(std::string(s.name) + ".framemd5"));
            ASSERT_FALSE(es.empty());
            ASSERT_EQ(expected.size(), 12u);

            VideoDecoder dec;
            dec.SetCodec(s.codec, 128, 96);
            dec.Start();
            ASSERT_TRUE(dec.IsRunning());
            // The stream twice: the second copy's first pictures push the first copy's last ones
            // out of the parser and the decoder's reorder delay, as a continuing stream does.
            PushInChunks(dec, es, chunk);
            PushInChunks(dec, es, chunk);

            std::vector<std::string> got;
            std::vector<int32_t> outputIds;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
                VideoDecoder::DecodedFrame f = dec.GetFrame(0, 500000);
                if (!f)
                    continue;
                got.push_back(PictureMd5(f.frame));
                outputIds.push_back(f.stamp->outputId);
                EXPECT_EQ(f.frame->width, 128);
                EXPECT_EQ(f.frame->height, 96);
            }
            dec.Stop(true, true);
            EXPECT_EQ(got, expected);
            for (size_t i = 0; i < outputIds.size(); ++i)
                EXPECT_EQ(outputIds[i], static_cast<int32_t>(i + 1));
        }
    }
}

TEST(VideoDecoder, EndOfStreamGivesUpEveryPictureItHolds)
{
    // The stream once, then its end: the picture still in the parser and those in the reorder
    // delay and the frame threads come out, all of them, in order.
    for (const Stream& s : kStreams) {
        SCOPED_TRACE(s.name);
        const std::vector<uint8_t> es = ReadFile(Fixture(std::string(s.name) + ".es"));
        const std::vector<std::string> expected = ReadFrameMd5(Fixture(std::string(s.name) + ".framemd5"));
        ASSERT_EQ(expected.size(), 12u);
        VideoDecoder dec;
        dec.SetCodec(s.codec, 128, 96);
        dec.Start();
        PushInChunks(dec, es, 4096);
        EXPECT_FALSE(dec.EndOfStreamDrained());
        dec.EndOfStream();
        std::vector<std::string> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(dec.EndOfStreamDrained() && dec.OutputQueueLength() == 0) &&
               std::chrono::steady_clock::now() < deadline) {
            VideoDecoder::DecodedFrame f = dec.GetFrame(0, 200000);
            if (f)
                got.push_back(PictureMd5(f.frame));
        }
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(dec.EndOfStreamDrained());
        // A flush (the upstream seeks or restarts) ends the state.
        dec.Flush();
        EXPECT_FALSE(dec.EndOfStreamDrained());
        dec.Stop(true, true);
    }
}

TEST(VideoDecoder, StopEndsTheTaskWaitingForOutputSpace)
{
    // Nobody takes pictures: the output queue fills to its bound and the task waits for space.
    const std::vector<uint8_t> es = ReadFile(Fixture("mpeg2_128x96.es"));
    VideoDecoder dec;
    dec.SetCodec(AV_CODEC_ID_MPEG2VIDEO, 128, 96);
    dec.Start();
    for (int i = 0; i < 3; ++i)
        PushInChunks(dec, es, 4096);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dec.OutputQueueLength() < VideoDecoder::kOutputQueueLimit && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(dec.OutputQueueLength(), VideoDecoder::kOutputQueueLimit);
    ASSERT_GT(dec.InputQueueLength(), 0u) << "the task should be stuck with input left";

    auto stopped = std::async(std::launch::async, [&] { dec.Stop(false, false); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(dec.IsRunning());
    // The queued pictures survive a stop without flush.
    EXPECT_EQ(dec.OutputQueueLength(), VideoDecoder::kOutputQueueLimit);
}

TEST(VideoDecoder, InputQueueIsBoundedAndStopReleasesTheSender)
{
    const std::vector<uint8_t> es = ReadFile(Fixture("mpeg2_128x96.es"));
    VideoDecoder dec;
    dec.SetCodec(AV_CODEC_ID_MPEG2VIDEO, 128, 96);
    dec.Start();
    std::atomic<bool> senderDone{false};
    auto sender = std::async(std::launch::async, [&] {
        for (int i = 0; i < 30; ++i)
            PushInChunks(dec, es, 4096);
        senderDone = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dec.InputQueueLength() < VideoDecoder::kInputQueueLimit && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(dec.InputQueueLength(), VideoDecoder::kInputQueueLimit);
    EXPECT_FALSE(senderDone) << "with both queues full the sender should wait";

    dec.Stop(true, true);
    ASSERT_EQ(sender.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(dec.InputQueueLength(), 0u);
    EXPECT_EQ(dec.OutputQueueLength(), 0u);
}

TEST(VideoDecoder, FlushDropsPicturesFromBeforeIt)
{
    const std::vector<uint8_t> es = ReadFile(Fixture("h264_128x96.es"));
    const std::vector<std::string> expected = ReadFrameMd5(Fixture("h264_128x96.framemd5"));
    VideoDecoder dec;
    dec.SetCodec(AV_CODEC_ID_H264, 128, 96);
    dec.Start();
    // Half a stream, a flush, then the whole stream twice: what comes out starts at its first picture.
    PushInChunks(dec, std::vector<uint8_t>(es.begin(), es.begin() + static_cast<ptrdiff_t>(es.size() / 2)), 4096);
    dec.Flush();
    PushInChunks(dec, es, 4096);
    PushInChunks(dec, es, 4096);
    VideoDecoder::DecodedFrame f;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!f && std::chrono::steady_clock::now() < deadline)
        f = dec.GetFrame(0, 500000);
    ASSERT_TRUE(f);
    EXPECT_EQ(PictureMd5(f.frame), expected[0]);
}

TEST(VideoDecoder, WithoutDecoderNothingIsQueued)
{
    VideoDecoder dec;
    dec.SetCodec(AV_CODEC_ID_NONE, 128, 96);
    dec.Start();
    EXPECT_FALSE(dec.IsRunning());
    const uint8_t bytes[] = {0, 0, 1, 0xb3, 1, 2, 3};
    dec.PushEsData(bytes, sizeof bytes, nullptr);
    EXPECT_EQ(dec.InputQueueLength(), 0u);
    EXPECT_FALSE(dec.GetFrame(0, 0));
}

} // namespace

}  // namespace VideoDecoderTestLocal
