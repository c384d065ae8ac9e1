/*
 * Turns elementary stream data into stamped pictures, using a parser on the caller's thread, one
 * decode task and a bounded queue on each side. PushEsData cuts the data into access units and
 * queues them; the task sends them to the codec and queues the pictures, which GetFrame hands out
 * when they are due. Each unit's stamp waits in sequenceMap_ under its input id until its picture
 * appears. Separate locks guard parser, codec and the two queues, and each queue has a generation
 * number that Stop and Flush raise to end waits. Start has to come before data, and it stops a
 * running task first.
 */
#include "filters/ZqDsVidDec/VideoDecoder.h"

#include "filters/ZqDsVidDec/VidDecLogger.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr const char* kDecoderSource = "ZqDsVidDec/Source/VideoDecoder";
constexpr AVRational kReferenceTimeBase{1, 10000000};
constexpr int32_t kSequenceMapAge = 60;

#define VD_LOG(level, ...) VidDecLogger::Log(level, kDecoderSource, __LINE__, __VA_ARGS__)

std::string ErrorText(int err)
{
    char buf[128] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// Leaves two processors to the rest of the graph where there are enough: 8 give 6 threads, 4 give
// 2, and 2 or fewer give 1. hardware_concurrency may return 0 for unknown, which also gives 1.
int32_t ThreadCountFor(unsigned processors)
{
    if (processors <= 2)
        return 1;
    if (processors <= 4)
        return 2;
    return static_cast<int32_t>(processors - 2);
}

// The steady clock, or the end of time when `ns` from now would overflow it.
std::chrono::steady_clock::time_point DeadlineIn(int64_t ns)
{
    const auto now = std::chrono::steady_clock::now();
    if (ns >= (std::chrono::steady_clock::time_point::max() - now).count())
        return std::chrono::steady_clock::time_point::max();
    return now + std::chrono::nanoseconds(ns);
}

} // namespace

// The entry owns its packet: the old one is freed and the source is left with null, so that no
// packet is freed twice. Without the self check, an entry assigned to itself would lose its
// packet.
VideoDecoder::AccessUnitEntry& VideoDecoder::AccessUnitEntry::operator=(AccessUnitEntry&& o) noexcept
{
    if (this != &o) {
        av_packet_free(&packet);
        packet = o.packet;
        o.packet = nullptr;
        stamp = std::move(o.stamp);
        endOfStream = o.endOfStream;
    }
    return *this;
}

VideoDecoder::DecodedFrame& VideoDecoder::DecodedFrame::operator=(DecodedFrame&& o) noexcept
{
    if (this != &o) {
        av_frame_free(&frame);
        frame = o.frame;
        o.frame = nullptr;
        stamp = std::move(o.stamp);
    }
    return *this;
}

VideoDecoder::VideoDecoder() : threadCount_(ThreadCountFor(std::thread::hardware_concurrency())) {}

VideoDecoder::~VideoDecoder()
{
    Stop(true, true);
}

// Only stores the values; a context that is already open keeps its own until the next Start.
void VideoDecoder::SetCodec(AVCodecID id, int32_t width, int32_t height)
{
    codecId_ = id;
    width_ = width;
    height_ = height;
}

size_t VideoDecoder::PeekWaiting(int64_t* firstSampleTime)
{
    // A time of 0 is also reported for an empty queue, so the returned count has to tell the two
    // apart.
    std::lock_guard lock(outputLock_);
    *firstSampleTime = outputQueue_.empty() || !outputQueue_.front().stamp ? 0 : outputQueue_.front().stamp->sampleTime;
    return outputQueue_.size();
}

size_t VideoDecoder::InputQueueLength()
{
    std::lock_guard lock(inputLock_);
    return inputQueue_.size();
}

size_t VideoDecoder::OutputQueueLength()
{
    std::lock_guard lock(outputLock_);
    return outputQueue_.size();
}

// ---------------------------------------------------------------------------------------------
// Start and stop

void VideoDecoder::Start()
{
    // Ends an earlier task but keeps both queues, so units queued before a restart are still
    // decoded.
    Stop(false, false);
    std::scoped_lock locks(codecLock_, parserLock_);
    codec_ = avcodec_find_decoder(codecId_);
    if (codec_ == nullptr)
        return;
    context_ = avcodec_alloc_context3(codec_);
    if (context_ == nullptr)
        return;
    context_->time_base = kReferenceTimeBase;
    context_->workaround_bugs = FF_BUG_AUTODETECT;
    context_->idct_algo = FF_IDCT_AUTO;
    context_->skip_frame = AVDISCARD_DEFAULT;
    context_->skip_idct = AVDISCARD_DEFAULT;
    context_->skip_loop_filter = AVDISCARD_DEFAULT;
    context_->error_concealment = 0;
    context_->thread_type = 0;
    if (codec_->capabilities & AV_CODEC_CAP_FRAME_THREADS)
        context_->thread_type = FF_THREAD_FRAME;
    if (codec_->capabilities & AV_CODEC_CAP_SLICE_THREADS)
        context_->thread_type |= FF_THREAD_SLICE;
    if (context_->thread_type != 0) {
        // The codec's cap limits the count chosen from the processors: with 16 processors
        // threadCount_ is 14, which becomes 6 for H.264, 8 for HEVC and 4 for other codecs.
        const int cap = codecId_ == AV_CODEC_ID_H264 ? 6 : codecId_ == AV_CODEC_ID_HEVC ? 8 : 4;
        context_->thread_count = std::min(threadCount_, cap);
    }
    context_->width = width_;
    context_->height = height_;
    if (parser_ == nullptr)
        ResetParserLocked();
    // VC-1 needs its sequence header as extradata before it can open; without it no pictures come.
    if (codecId_ != AV_CODEC_ID_VC1) {
        const int err = avcodec_open2(context_, codec_, nullptr);
        if (err < 0) {
            VD_LOG(1, "Unable to open CodecContext: %s", ErrorText(err).c_str());
            return;
        }
    }
    endOfStreamDrained_ = false;
    running_ = true;
    // Must be cleared before the task is launched, or its loop would end at once.
    stop_ = false;
    task_ = std::async(std::launch::async, [this] { return DecoderThread(); });
}

// The parser works on a codec context of its own: the decoding context belongs to the decode
// task, which uses it under the codec lock while the streaming thread parses.
void VideoDecoder::ResetParserLocked()
{
    if (parser_ != nullptr)
        av_parser_close(parser_);
    avcodec_free_context(&parserContext_);
    parser_ = av_parser_init(codecId_);
    if (parser_ != nullptr)
        parserContext_ = avcodec_alloc_context3(avcodec_find_decoder(codecId_));
    // A parser without a context cannot be used, so it is closed again; PushEsData then ignores
    // its data.
    if (parserContext_ == nullptr && parser_ != nullptr) {
        av_parser_close(parser_);
        parser_ = nullptr;
    }
}

void VideoDecoder::Stop(bool flushInput, bool flushOutput)
{
    if (running_) {
        stop_ = true;
        // Whatever the task waits on, it sees the stop now.
        {
            // The number is raised under the lock so that a waiter either sees the change before
            // it sleeps or is reached by the notification; without the lock the wake-up could be
            // missed.
            std::lock_guard lock(inputLock_);
            ++inputGeneration_;
        }
        inputReady_.notify_all();
        inputSpace_.notify_all();
        {
            std::lock_guard lock(outputLock_);
            ++outputGeneration_;
        }
        outputSpace_.notify_all();
        // Joins the task before the codec and parser locks are taken. The task needs the codec
        // lock to finish, and a PushEsData call waiting for queue space holds the parser lock
        // until the notifications above release it.
        task_.get();
        running_ = false;
    }
    std::scoped_lock locks(codecLock_, parserLock_);
    if (parser_ != nullptr) {
        av_parser_close(parser_);
        parser_ = nullptr;
        avcodec_free_context(&parserContext_);
        sequenceMap_.clear();
    }
    avcodec_free_context(&context_);
    if (flushInput) {
        {
            std::lock_guard lock(inputLock_);
            // The reason is written while the queue still holds the stamp, so the stamp records
            // that its unit was discarded and not decoded.
            for (auto& e : inputQueue_)
                if (e.stamp)
                    e.stamp->reason = AvTimeStamp::CleanupAU;
            inputQueue_.clear();
            ++inputGeneration_;
        }
        inputSpace_.notify_all();
        inputReady_.notify_all();
    }
    if (flushOutput) {
        {
            std::lock_guard lock(outputLock_);
            for (auto& f : outputQueue_)
                if (f.stamp)
                    f.stamp->reason = AvTimeStamp::CleanupPU;
            outputQueue_.clear();
            // Reset with the queue, since the next picture may start at any time and must not be
            // compared with one that is gone.
            lastQueuedTime_ = 0;
            ++outputGeneration_;
        }
        outputSpace_.notify_all();
        outputReady_.notify_all();
    }
}

// ---------------------------------------------------------------------------------------------
// Input side

void VideoDecoder::PushEsData(const uint8_t* data, int32_t size, AvTimeStampPtr stamp)
{
    // Held through the wait for queue space in QueueParsedPicture. The decode task is what makes
    // that space, so it must not take this lock; it asks for a new parser through
    // parserResetRequest_ instead.
    std::lock_guard parserLock(parserLock_);
    if (parserResetRequest_.exchange(false) && parser_ != nullptr)
        ResetParserLocked();
    if (context_ == nullptr || parser_ == nullptr || size <= 0)
        return;
    endOfStreamDrained_ = false;
    if (stamp)
        stamp->reason = AvTimeStamp::NewAU;
    // The parser may read beyond the end of its input, so the data is copied into a buffer with
    // zeroed padding behind it.
    std::vector<uint8_t> buffer(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(buffer.data(), data, static_cast<size_t>(size));
    AVPacket* packet = av_packet_alloc();
    int pos = 0;
    while (pos < size) {
        const int used = av_parser_parse2(parser_, parserContext_, &packet->data, &packet->size, buffer.data() + pos,
                                          size - pos, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        // Nothing consumed and nothing produced would repeat for ever, so the rest of this data is
        // given up together with the half-built picture and its stamp.
        if (used < 0 || (used == 0 && packet->size == 0)) {
            partialPicture_ = false;
            pending_ = AvTimeStampChain{};
            break;
        }
        pos += used;
        // A new stamp belongs to the first picture that begins in this data. If the data holds the
        // end of picture A and the start of B, the first pass still queues A under its earlier
        // stamp, which clears partialPicture_, and the second pass takes the new stamp for B.
        if (!partialPicture_ && stamp) {
            pending_.current = std::move(stamp);
            pending_.useCount = 0;
            pending_.subId = pending_.current->unitLast + 1;
        }
        if (packet->size == 0) {
            // The input was used up without completing a picture, so the next call continues this
            // one.
            if (used > 0)
                partialPicture_ = true;
            continue;
        }
        QueueParsedPicture(packet);
    }
    av_packet_free(&packet);
}

void VideoDecoder::QueueParsedPicture(const AVPacket* packet)
{
    std::unique_lock inputLock(inputLock_);
    // A bounded queue: nothing trims it while the graph is paused (late units are dropped only
    // while it runs), so without a bound it would grow for as long as a pause lasts. The
    // streaming thread waits for the task to take entries while it runs; a stop or flush ends
    // the wait, and with no task to take them the picture is dropped.
    const uint64_t generation = inputGeneration_;
    inputSpace_.wait(inputLock, [&] {
        return inputQueue_.size() < kInputQueueLimit || !running_ || stop_ || generation != inputGeneration_;
    });
    // Data that came without a stamp still gets one, as the steps below write to it.
    if (pending_.current == nullptr)
        pending_.current = CreateAvTimeStamp(callbacks_, AvTimeStamp::MediaOther);
    AvTimeStampPtr unitStamp = pending_.NextStamp(callbacks_);
    partialPicture_ = false;
    // Still full after the wait means that no task is going to take entries.
    if (inputQueue_.size() >= kInputQueueLimit) {
        if (unitStamp)
            unitStamp->reason = AvTimeStamp::CleanupAU;
        return;
    }
    // The parser's packet points into memory that does not outlive the parsing; as it has no
    // reference-counted buffer, av_packet_clone copies the bytes.
    AVPacket* clone = av_packet_clone(packet);
    if (clone == nullptr)
        return;
    unitStamp->queuedTime = AvSteadyNanoseconds();
    // This id is the key under which ReceiveFrame finds the stamp again.
    unitStamp->inputId = inputCounter_++;
    // A key_frame of -1 means the parser does not know, so the picture type decides.
    // DropLateAccessUnits relies on this flag to find a place where decoding can resume.
    if (parser_->key_frame == 1 || (parser_->key_frame == -1 && parser_->pict_type == AV_PICTURE_TYPE_I))
        unitStamp->flags |= AvTimeStamp::KeyFrame;
    clone->pts = unitStamp->sampleTime;
    clone->time_base = kReferenceTimeBase;
    inputQueue_.emplace_back(clone, std::move(unitStamp));
    inputReady_.notify_all();
}

void VideoDecoder::EndOfStream()
{
    {
        std::lock_guard parserLock(parserLock_);
        if (context_ == nullptr || !running_) {
            // Nothing to drain: the end passes on as it stands.
            endOfStreamDrained_ = true;
            outputReady_.notify_all();
            return;
        }
        if (parser_ != nullptr) {
            // An empty input makes the parser give up the picture it holds: nothing follows to
            // show where that picture ends.
            AVPacket* packet = av_packet_alloc();
            if (packet != nullptr) {
                av_parser_parse2(parser_, parserContext_, &packet->data, &packet->size, nullptr, 0, AV_NOPTS_VALUE,
                                 AV_NOPTS_VALUE, 0);
                if (packet->size > 0)
                    QueueParsedPicture(packet);
                av_packet_free(&packet);
            }
            partialPicture_ = false;
            // Cleared so that the first picture of a following stream cannot take over an old
            // stamp.
            pending_ = AvTimeStampChain{};
        }
    }
    {
        // The marker is queued behind the last picture and regardless of the queue limit, so the
        // end is neither refused nor delayed by a full queue.
        std::lock_guard lock(inputLock_);
        AccessUnitEntry marker;
        marker.endOfStream = true;
        inputQueue_.push_back(std::move(marker));
    }
    inputReady_.notify_all();
}

// Skips ahead to the newest key frame that is already late, keeping that frame because the units
// after it depend on it. With units at 10 (key), 20, 30 (key), 40 and 50 (key) and a stream time
// of 45, those at 10 and 20 go and decoding resumes at 30.
void VideoDecoder::DropLateAccessUnits(int64_t streamTime)
{
    std::lock_guard lock(inputLock_);
    if (streamTime == 0 || inputQueue_.empty())
        return;
    size_t keyIndex = inputQueue_.size();
    for (size_t i = 0; i < inputQueue_.size(); ++i) {
        const AvTimeStampPtr& s = inputQueue_[i].stamp;
        if (!s)
            continue;
        // The first unit that is not late ends the search, so nothing from there on is dropped.
        if (s->sampleTime >= streamTime)
            break;
        if (s->flags & AvTimeStamp::KeyFrame)
            keyIndex = i;
    }
    // Either no late key frame was found or it is already at the front; dropping units without a
    // key frame to resume at would break the pictures that follow.
    if (keyIndex == inputQueue_.size() || keyIndex == 0)
        return;
    for (size_t i = 0; i < keyIndex; ++i)
        if (inputQueue_[i].stamp)
            inputQueue_[i].stamp->reason = AvTimeStamp::DroppedAuLate;
    inputQueue_.erase(inputQueue_.begin(), inputQueue_.begin() + static_cast<ptrdiff_t>(keyIndex));
    inputSpace_.notify_all();
}

void VideoDecoder::Flush()
{
    {
        std::lock_guard lock(inputLock_);
        for (auto& e : inputQueue_)
            if (e.stamp)
                e.stamp->reason = AvTimeStamp::CleanupAU;
        inputQueue_.clear();
        // An entry without a packet tells the task to empty the codec, whose held-back pictures
        // belong to the data before the flush.
        inputQueue_.emplace_back();
        ++inputGeneration_;
    }
    inputSpace_.notify_all();
    inputReady_.notify_all();
    {
        std::lock_guard lock(outputLock_);
        outputQueue_.clear();
        // Also catches a picture that is waiting in QueueFrame for space: it sees the changed
        // number and is dropped, although there is room now.
        ++outputGeneration_;
    }
    endOfStreamDrained_ = false;
    outputSpace_.notify_all();
    outputReady_.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Decode task

int VideoDecoder::DecoderThread()
{
    while (!stop_) {
        std::unique_lock lock(inputLock_);
        if (inputQueue_.empty()) {
            // The wait also ends after 200 ms without input; the loop then just looks at stop_ and
            // the queue again.
            inputReady_.wait_for(lock, std::chrono::milliseconds(200),
                                 [this] { return !inputQueue_.empty() || stop_; });
            continue;
        }
        AccessUnitEntry entry = std::move(inputQueue_.front());
        inputQueue_.pop_front();
        // Released before decoding, so the streaming thread can go on queueing during a long
        // decode.
        lock.unlock();
        inputSpace_.notify_all();
        DecodePacket(entry);
    }
    std::lock_guard lock(codecLock_);
    Drain();
    return 0;
}

void VideoDecoder::DecodePacket(AccessUnitEntry& entry)
{
    // The end-of-stream marker delivers the pictures the codec holds, while the empty entry left
    // by Flush discards them.
    if (entry.packet == nullptr && entry.endOfStream) {
        DrainToOutput();
        return;
    }
    if (entry.packet == nullptr) {
        std::lock_guard lock(codecLock_);
        Drain();
        return;
    }
    const int32_t inputId = entry.stamp ? entry.stamp->inputId : -1;
    lastSentInput_ = inputId;
    if (entry.stamp)
        entry.stamp->sentTime = AvSteadyNanoseconds();

    AVDictionary* dict = nullptr;
    // The codec may return pictures in another order than their units. The id therefore travels
    // with the packet as metadata that libavcodec copies to the decoded frame.
    av_dict_set_int(&dict, "private_id", inputId, 0);
    size_t packedSize = 0;
    uint8_t* packed = av_packet_pack_dictionary(dict, &packedSize);
    av_dict_free(&dict);
    // On success the packet owns the buffer; only on failure is it still ours to free.
    if (packed != nullptr && av_packet_add_side_data(entry.packet, AV_PKT_DATA_STRINGS_METADATA, packed, packedSize) < 0)
        av_free(packed);

    int err = 0;
    {
        std::lock_guard lock(codecLock_);
        if (context_ == nullptr)
            return;
        // Entered before sending and under the same lock, so that the stamp is there when the
        // picture comes out.
        sequenceMap_[inputId] = entry.stamp;
        err = avcodec_send_packet(context_, entry.packet);
        if (err == AVERROR(EINVAL))
            parserResetRequest_ = true; // the input side rebuilds its parser under its own lock
        else if (err == AVERROR_EOF)
            avcodec_flush_buffers(context_);
    }
    // Taking out every finished picture now keeps the codec ready for the next packet, which it
    // can refuse while output is waiting.
    while (ReceiveFrame()) {
        DecodedFrame picture = std::move(receiveSlot_);
        QueueFrame(std::move(picture));
    }
    std::lock_guard lock(codecLock_);
    for (auto it = sequenceMap_.begin(); it != sequenceMap_.end();) {
        // Units that never gave a picture would otherwise pile up here. After input 100 is sent,
        // stamps with ids below 40 are marked as lost and removed.
        if (it->second && it->second->inputId < lastSentInput_ - kSequenceMapAge) {
            it->second->reason = AvTimeStamp::AULostInDecoder;
            it = sequenceMap_.erase(it);
        } else {
            ++it;
        }
    }
}

bool VideoDecoder::ReceiveFrame()
{
    std::lock_guard lock(codecLock_);
    if (context_ == nullptr)
        return false;
    // The caller moves the slot away after a success, so a new frame is needed then; after a
    // failed call the same frame is used again.
    if (receiveSlot_.frame == nullptr)
        receiveSlot_.frame = av_frame_alloc();
    const int err = avcodec_receive_frame(context_, receiveSlot_.frame);
    // The end of the decoder's output after a drain is no failure either: logged as one, every
    // end of stream would report a decoding error.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
        return false;
    if (err < 0) {
        VD_LOG(1, "Decode failed decode (ERROR=%s)", ErrorText(err).c_str());
        return false;
    }
    AVFrame* f = receiveSlot_.frame;
    const AVDictionaryEntry* id = av_dict_get(f->metadata, "private_id", nullptr, 0);
    bool found = false;
    if (id != nullptr) {
        const int64_t number = std::strtoll(id->value, nullptr, 10);
        auto it = sequenceMap_.find(number);
        if (it != sequenceMap_.end()) {
            receiveSlot_.stamp = std::move(it->second);
            sequenceMap_.erase(it);
            found = true;
        }
    }
    // The id has done its work and must not travel on with the picture.
    av_dict_free(&f->metadata);
    if (!found)
        VD_LOG(1, "Could not find input-flags entry for PTS=%lld", static_cast<long long>(f->pts));
    // Every picture leaves with a stamp, because QueueFrame and GetFrame use it without checking.
    // One made here is flagged as having no time stamp.
    if (!receiveSlot_.stamp) {
        receiveSlot_.stamp = CreateAvTimeStamp(callbacks_, AvTimeStamp::MediaVideo);
        receiveSlot_.stamp->flags |= AvTimeStamp::NoTimeStamp;
        receiveSlot_.stamp->pesFlag = 1;
    }
    receiveSlot_.stamp->outputId = ++decodedCounter_;
    receiveSlot_.stamp->decodedTime = AvSteadyNanoseconds();
    receiveSlot_.stamp->reason = AvTimeStamp::NewPU;
    return true;
}

bool VideoDecoder::QueueFrame(DecodedFrame picture)
{
    AVFrame* f = picture.frame;
    struct FullRange
    {
        AVPixelFormat full, limited;
    };
    static constexpr FullRange kFullRange[] = {
        {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P}, {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
        {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P}, {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
        {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P}};
    // The full-range formats have the same sample layout as the plain ones. Renaming them and
    // recording the range separately means later steps have only the plain formats to match.
    for (const FullRange& r : kFullRange) {
        if (f->format == r.full) {
            f->format = r.limited;
            f->color_range = AVCOL_RANGE_JPEG;
        }
    }
    AvTimeStamp& stamp = *picture.stamp;
    // Time running backwards within one offset version counts as a jump, so the codec is flushed
    // and the picture flagged; a change of version makes it expected. AV_NOPTS_VALUE is negative
    // and so does not trigger this.
    if (stamp.offsetVersion == lastOffsetVersion_ && f->pts >= 0 && f->pts < lastPictureTime_) {
        std::lock_guard lock(codecLock_);
        if (context_ != nullptr)
            avcodec_flush_buffers(context_);
        stamp.flags |= AvTimeStamp::Back2Future;
    }
    lastOffsetVersion_ = stamp.offsetVersion;
    lastPictureTime_ = f->pts;

    std::unique_lock lock(outputLock_);
    const int64_t t = stamp.sampleTime;
    // Keeps the queue in time order, as GetFrame looks only at the front. With 100, 140 and 180
    // queued, a picture at 120 removes 140 and 180, and the last queued time falls back to 100. A
    // time of 0 is left out of the comparison.
    if (t != 0 && t != lastQueuedTime_ && t < lastQueuedTime_) {
        std::erase_if(outputQueue_, [&](DecodedFrame& q) {
            if (q.stamp->sampleTime <= t)
                return false;
            q.stamp->reason = AvTimeStamp::DroppedPuOlder;
            return true;
        });
        lastQueuedTime_ = outputQueue_.empty() ? 0 : outputQueue_.back().stamp->sampleTime;
    }
    // Waiting for space ends when the decoder stops or is flushed; the picture is then dropped.
    // Waiting only for space, a stop with a full queue and no reader left would wait for ever.
    const uint64_t generation = outputGeneration_;
    outputSpace_.wait(lock, [&] {
        return outputQueue_.size() < kOutputQueueLimit || stop_ || generation != outputGeneration_;
    });
    // A changed generation drops the picture even if there is room, since it was decoded before
    // the flush.
    if (outputQueue_.size() >= kOutputQueueLimit || generation != outputGeneration_) {
        stamp.reason = AvTimeStamp::CleanupPU;
        return false;
    }
    lastQueuedTime_ = t;
    outputQueue_.push_back(std::move(picture));
    lock.unlock();
    outputReady_.notify_all();
    return true;
}

// Throws away whatever the codec still holds, along with the stamps waiting for it. The caller
// holds the codec lock.
void VideoDecoder::Drain()
{
    if (context_ != nullptr && avcodec_is_open(context_)) {
        avcodec_send_packet(context_, nullptr);
        AVFrame* f = av_frame_alloc();
        while (avcodec_receive_frame(context_, f) >= 0)
            av_frame_unref(f);
        av_frame_free(&f);
        // After a null packet the codec accepts no more data until it is flushed.
        avcodec_flush_buffers(context_);
    }
    sequenceMap_.clear();
}

void VideoDecoder::DrainToOutput()
{
    uint64_t generation = 0;
    {
        std::lock_guard lock(outputLock_);
        // Read before draining, so that a flush or stop during the drain can be told at the end.
        generation = outputGeneration_;
    }
    {
        std::lock_guard lock(codecLock_);
        if (context_ == nullptr || !avcodec_is_open(context_))
            return;
        avcodec_send_packet(context_, nullptr);
    }
    // The pictures the decoder held back (reordering, frame threads) follow in order.
    while (!stop_ && ReceiveFrame()) {
        // The codec lock is not held here: QueueFrame may take it itself and may wait for space.
        DecodedFrame picture = std::move(receiveSlot_);
        QueueFrame(std::move(picture));
    }
    {
        std::lock_guard lock(codecLock_);
        // Ready for data again (a stream that goes on after its end is decoded afresh).
        if (context_ != nullptr)
            avcodec_flush_buffers(context_);
    }
    {
        // A flush or stop while draining ends this stream's end too.
        std::lock_guard lock(outputLock_);
        if (stop_ || generation != outputGeneration_)
            return;
        endOfStreamDrained_ = true;
    }
    outputReady_.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Output side

VideoDecoder::DecodedFrame VideoDecoder::GetFrame(int64_t streamTime, int64_t longestWait)
{
    // Times are in 100 ns units, so they are multiplied by 100 for the clock. With longestWait at
    // 400000 (40 ms) and the front picture due in 100000, the wait is 10 ms. A longestWait of 0
    // only polls.
    auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(outputLock_);
    // A flush or stop ends the wait: the caller is being stopped.
    const uint64_t generation = outputGeneration_;
    while (longestWait > 0 && generation == outputGeneration_) {
        int64_t waitNs = longestWait * 100;
        if (!outputQueue_.empty()) {
            const int64_t due = outputQueue_.front().stamp->sampleTime;
            if (due <= streamTime)
                break;
            waitNs = std::min(waitNs, (due - streamTime) * 100);
        }
        if (waitNs < 1)
            break;
        outputReady_.wait_until(lock, DeadlineIn(waitNs));
        const auto now = std::chrono::steady_clock::now();
        // The stream time moves on by the time actually waited, and the allowance shrinks by the
        // same amount. An early wake-up, for example by a new picture, just leads to a
        // recalculated wait.
        const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count() / 100;
        start = now;
        streamTime += elapsed;
        longestWait -= elapsed;
    }
    // Nothing is due yet: the caller gets an entry without a frame, and an early picture stays
    // queued.
    if (outputQueue_.empty() || outputQueue_.front().stamp->sampleTime > streamTime)
        return {};
    DecodedFrame picture = std::move(outputQueue_.front());
    outputQueue_.pop_front();
    // Counts the pictures left behind this one.
    picture.stamp->outputQueueLength = static_cast<uint32_t>(outputQueue_.size());
    lock.unlock();
    outputSpace_.notify_all();
    return picture;
}
