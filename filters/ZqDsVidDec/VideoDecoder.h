#pragma once
// The decoding engine of the video decoder filter. The input side cuts received elementary-stream
// bytes into pictures with the codec's parser and queues one packet per picture; a decode task
// feeds them to the decoder and queues the decoded pictures; the post-processor takes each picture
// once its sample time is due.
//
// Each packet carries its input number through the decoder as the frame metadata "private_id",
// which finds the picture's time-stamp record again whatever order the decoder returns pictures in.
//
// Both queues are bounded. Every wait for queue space ends when the decoder stops or is flushed,
// so neither the streaming thread nor the decode task can hang on a consumer that went away.
// The parser has a codec context of its own: it never touches the decoder's context.

#include "filters/ZqDsVidDec/AvCompat.h"
#include "filters/common/AvTimeStamp.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>

class VideoDecoder
{
public:
    // One parsed picture, or, without packet, a marker: the one that asks the task to drain the
    // decoder and discard what it holds (a flush), or with `endOfStream` the one that asks it to
    // drain the decoder and queue the pictures it held back (the end of the stream).
    struct AccessUnitEntry
    {
        AVPacket* packet = nullptr;
        AvTimeStampPtr stamp;
        bool endOfStream = false;
        AccessUnitEntry() = default;
        AccessUnitEntry(AVPacket* p, AvTimeStampPtr s) : packet(p), stamp(std::move(s)) {}
        AccessUnitEntry(AccessUnitEntry&& o) noexcept
            : packet(o.packet), stamp(std::move(o.stamp)), endOfStream(o.endOfStream)
        {
            o.packet = nullptr;
        }
        AccessUnitEntry& operator=(AccessUnitEntry&& o) noexcept;
        ~AccessUnitEntry() { av_packet_free(&packet); }
    };

    // One decoded picture with its record; empty when `frame` is null.
    struct DecodedFrame
    {
        AVFrame* frame = nullptr;
        AvTimeStampPtr stamp;
        DecodedFrame() = default;
        DecodedFrame(DecodedFrame&& o) noexcept : frame(o.frame), stamp(std::move(o.stamp)) { o.frame = nullptr; }
        DecodedFrame& operator=(DecodedFrame&& o) noexcept;
        ~DecodedFrame() { av_frame_free(&frame); }
        explicit operator bool() const { return frame != nullptr; }
    };

    // The output side (the filter's worker thread that delivers the pictures).
    class PostProcessor;

    static constexpr size_t kInputQueueLimit = 100;
    static constexpr size_t kOutputQueueLimit = 20;

    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Configuration, written while stopped.
    void SetCodec(AVCodecID id, int32_t width, int32_t height);
    void SetCallbacks(AvTimeStampManagerCallbacks* callbacks) { callbacks_ = callbacks; }
    int32_t ThreadCount() const { return threadCount_; }

    // Opens the decoder for the configured codec and starts the decode task.
    void Start();
    // Ends the decode task and closes decoder and parser; optionally empties the queues.
    void Stop(bool flushInput, bool flushOutput);
    // Parses one received sample's bytes; may wait for input queue space while the decoder runs.
    void PushEsData(const uint8_t* data, int32_t size, AvTimeStampPtr stamp);
    // Drops queued pictures in front of the last key frame before `streamTime`.
    void DropLateAccessUnits(int64_t streamTime);
    // Empties both queues and asks the task to drain the decoder.
    void Flush();
    // The end of the stream: the parser gives up the picture it still holds, and the task drains
    // the decoder into the output queue after the pictures queued before. `EndOfStreamDrained`
    // is then true until the next data, flush or start.
    void EndOfStream();
    bool EndOfStreamDrained() const { return endOfStreamDrained_; }
    // The first decoded picture whose sample time is not later than `streamTime`, waiting at most
    // `longestWait` (100 ns units); empty when none is due in time.
    DecodedFrame GetFrame(int64_t streamTime, int64_t longestWait);

    // Under the output lock: the number of decoded pictures waiting and the first one's sample
    // time (0 when none waits).
    size_t PeekWaiting(int64_t* firstSampleTime);

    size_t InputQueueLength();
    size_t OutputQueueLength();
    bool IsRunning() const { return running_; }

private:
    int DecoderThread();
    void DecodePacket(AccessUnitEntry& entry);
    bool ReceiveFrame();
    bool QueueFrame(DecodedFrame picture);
    void Drain();
    void DrainToOutput();
    void ResetParserLocked();
    // Queues one parsed picture (the parser lock held); false when it was dropped.
    void QueueParsedPicture(const AVPacket* packet);

    AvTimeStampManagerCallbacks* callbacks_ = nullptr;
    std::atomic<bool> stop_{false};

    std::mutex parserLock_;
    AVCodecParserContext* parser_ = nullptr;
    AVCodecContext* parserContext_ = nullptr; // the parser's own, never opened
    std::atomic<bool> parserResetRequest_{false};
    AvTimeStampChain pending_;
    bool partialPicture_ = false;

    std::atomic<bool> endOfStreamDrained_{false};

    std::future<int> task_;
    std::atomic<bool> running_{false};
    DecodedFrame receiveSlot_;
    int64_t lastPictureTime_ = 0;

    AVCodecID codecId_ = AV_CODEC_ID_NONE;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t threadCount_ = 1;

    std::mutex codecLock_;
    const AVCodec* codec_ = nullptr;
    AVCodecContext* context_ = nullptr;
    std::map<int64_t, AvTimeStampPtr> sequenceMap_;

    std::mutex inputLock_;
    std::condition_variable inputSpace_;
    std::condition_variable inputReady_;
    std::deque<AccessUnitEntry> inputQueue_;
    uint64_t inputGeneration_ = 0; // advanced by Flush and Stop: ends waits for input space

    std::mutex outputLock_;
    std::condition_variable outputSpace_;
    std::condition_variable outputReady_;
    std::deque<DecodedFrame> outputQueue_;
    uint64_t outputGeneration_ = 0; // advanced by Flush and Stop: ends waits for output space
    int64_t lastQueuedTime_ = 0;

    int32_t inputCounter_ = 0;
    int32_t lastSentInput_ = -1;
    int32_t decodedCounter_ = 0;
    uint8_t lastOffsetVersion_ = 0;
};
