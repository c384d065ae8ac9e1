/*
 * Paces decoded pictures against stream time and turns them into output samples. ThreadProc pulls
 * a picture from the decoder, PushToConverter files its record in m_pending and feeds the
 * converter, GetConvertedFrame writes the result into a fresh sample and finds the record again by
 * its id, and DeliverFrame sends it on. An OutputFrame owns its frame and one sample reference, so
 * an early return gives both back. The pass uses the converter and m_pending without a lock; Stop
 * therefore ends the thread before it resets the converter.
 */
#include "filters/ZqDsVidDec/PostProcessor.h"

#include "filters/ZqDsVidDec/VidDecLogger.h"
#include "filters/ZqDsVidDec/VidOutPin.h"
#include "filters/ZqDsVidDec/ZqDsVidDec.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

constexpr const char* kPostProcessorSource = "ZqDsVidDec/Source/PostProcessor";
// A macro, so that __LINE__ gives the line of the log call.
#define PP_LOG(level, ...) VidDecLogger::Log(level, kPostProcessorSource, __LINE__, __VA_ARGS__)

// These times are in DirectShow's units of 100 ns: 10000 make a millisecond, so 800000 is 80 ms.
constexpr std::int64_t kInitialLag = 5000000;     // the first wait looks 0.5 s back
constexpr std::int64_t kLeastWait = 800000;       // 80 ms
constexpr std::int64_t kWaitMargin = 200000;      // 20 ms
constexpr std::int64_t kLookAhead = 1500000;      // pictures due within 150 ms are taken
constexpr std::int64_t kLateWindow = 100000;      // a further picture due within 10 ms makes the held one late
constexpr std::int64_t kSampleDuration = 200000;  // every delivered sample lasts 20 ms
constexpr std::int64_t kCaptionLead = 500000;     // captions are released 50 ms ahead of their picture

}  // namespace

using PostProcessor = VideoDecoder::PostProcessor;

PostProcessor::OutputFrame::OutputFrame(OutputFrame&& o) noexcept
    : frame(o.frame), stamp(std::move(o.stamp)), sample(o.sample)
{
    // The source gives up its pointers; otherwise both destructors would free the frame and
    // release the sample.
    o.frame = nullptr;
    o.sample = nullptr;
}

PostProcessor::OutputFrame& PostProcessor::OutputFrame::operator=(OutputFrame&& o) noexcept
{
    // Without this test, assigning an object to itself would clear the very frame and sample it is
    // about to take over.
    if (this != &o) {
        Clear();
        frame = o.frame;
        sample = o.sample;
        stamp = std::move(o.stamp);
        o.frame = nullptr;
        o.sample = nullptr;
    }
    return *this;
}

PostProcessor::OutputFrame::~OutputFrame()
{
    Clear();
}

void PostProcessor::OutputFrame::Clear()
{
    // av_frame_free accepts null and leaves the pointer null, so a second Clear does nothing. The
    // frame goes before the sample because its planes may point into the sample's buffer.
    av_frame_free(&frame);
    if (sample) {
        sample->Release();
        sample = nullptr;
    }
    stamp.reset();
}

PostProcessor::PostProcessor(ZqDsVidDec* filter, VidOutPin* videoPin, CcPin* captionPin)
    : m_filter(filter), m_videoPin(videoPin), m_captionPin(captionPin)
{
}

PostProcessor::~PostProcessor()
{
    // The thread works on the members, so it must have ended before they are torn down.
    Stop();
    m_pending.clear();
    m_converter.Reset();
}

bool PostProcessor::Start()
{
    // Both flags are set before Create because the new thread may read them straight away.
    m_stop = false;
    m_endDelivered = false;
    return Create("VidDecPostProc");
}

void PostProcessor::Stop()
{
    if (!ThreadExists())
        return;
    // Set before the flush: a thread woken first could find m_stop still false and go back to
    // waiting.
    m_stop = true;
    // Wakes the thread should it wait for a picture.
    m_filter->Decoder().Flush();
    // Waits for the thread to end; only then can the converter be reset without a pass being in
    // the middle of using it.
    Close();
    m_filter->Decoder().Flush();
    m_resetRequest = true;
    Platform::CriticalSection* lock = &m_lock;
    CAutoLock guard(*lock);
    m_converter.Reset();
    m_resetRequest = false;
}

std::int64_t PostProcessor::StreamTimeOrZero()
{
    // Stream time has a meaning only while the graph runs: paused, before the first run, the
    // filter's start is not set yet, and the clock's own time would make every picture late.
    if (m_filter->State() != State_Running)
        return 0;
    REFERENCE_TIME now = 0;
    return m_filter->StreamTime(&now) == S_OK ? now : 0;
}

PostProcessor::OutputFrame PostProcessor::GetNextFrame(std::int64_t streamTime, std::int64_t longestWait)
{
    VideoDecoder::DecodedFrame decoded = m_filter->Decoder().GetFrame(streamTime, longestWait);
    OutputFrame out;
    out.frame = decoded.frame;
    // The frame has one owner at a time: out takes it over and decoded lets go of it.
    decoded.frame = nullptr;
    out.stamp = std::move(decoded.stamp);
    return out;
}

std::uint32_t PostProcessor::ThreadProc()
{
    if (!m_videoPin || !m_captionPin)
        return std::uint32_t(E_UNEXPECTED);
    const std::int64_t t0 = StreamTimeOrZero();
    if (m_stop)
        return 0;
    std::int64_t last = t0 - kInitialLag;
    while (!m_stop) {
        const std::int64_t now = StreamTimeOrZero();
        // On the first pass last - now is about -5000000, so the maximum picks 800000 and, with
        // the margin, GetNextFrame may wait 1000000, or 100 ms. After a picture due 120 ms ahead
        // it is 1200000 + 200000, or 140 ms.
        const std::int64_t wait = std::max(last - now, kLeastWait);
        OutputFrame picture = GetNextFrame(now + kLookAhead, wait + kWaitMargin);
        // Stop's flush can end the wait early; a picture that came back all the same is freed by
        // its destructor.
        if (m_stop)
            return 0;
        OutputFrame result;
        if (picture.frame) {
            m_endDelivered = false;
            // Takes whatever else is due, without waiting. Each hit replaces the held picture, so
            // only the last of a backlog goes on: with now at 50000000, the held picture is
            // dropped as soon as another one due by 50100000 is there.
            for (OutputFrame next = GetNextFrame(now + kLateWindow, 0); next.frame;
                 next = GetNextFrame(now + kLateWindow, 0)) {
                if (picture.stamp) {
                    picture.stamp->reason = AvTimeStamp::DroppedPuLate;
                    PP_LOG(3, "Dropped late picture: TStart=%lld, stream time %lld",
                           static_cast<long long>(picture.stamp->sampleTime), static_cast<long long>(now));
                }
                picture = std::move(next);
            }
            if (!picture.stamp)
                picture.stamp = MakeTimeStamp(m_filter->Callbacks(), AvTimeStamp::MediaVideo);
            AvTimeStamp& stamp = *picture.stamp;
            const std::int64_t runOffset = m_filter->RunOffset();
            if (stamp.sampleTime == 0 && m_filter->State() == State_Running && stamp.presentTime != 0) {
                // Dividing by 100 turns nanoseconds into the 100 ns units of sampleTime:
                // 2000000000 becomes 20000000, or 2 s, before the run offset is added.
                stamp.sampleTime = stamp.presentTime / 100 + runOffset;
                stamp.runOffset = runOffset;
            }
            last = stamp.sampleTime;
            if (last == 0 && StreamTimeOrZero() > 0)
                last = StreamTimeOrZero();
            // MakeBlackFrame puts this id on the black pictures that follow.
            m_currentPicture = stamp.outputId;
            // Done ahead of the format check, so the captions of a picture refused there still
            // reach the caption thread.
            ForwardCaptions(picture.frame);
            // This may change the pin's media type, so it has to run before PushToConverter, whose
            // GetOutputBuffer reads the agreed format and size.
            if (FAILED(m_videoPin->CheckFrameFormat(picture.frame))) {
                stamp.flags |= AvTimeStamp::BadReconnect;
                continue;
            }
            // The result can stay empty here, when the converter has nothing pending yet;
            // DeliverFrame copes with that.
            if (PushToConverter(picture))
                result = GetConvertedFrame();
        } else if (m_filter->Decoder().EndOfStreamDrained() && m_filter->Decoder().OutputQueueLength() == 0) {
            // The stream ended and its last picture went out: the end goes downstream once, and
            // no black pictures follow it.
            if (!m_endDelivered) {
                // The converter may still hold the last picture: a deinterlacer keeps one back.
                if (m_converter.Drain())
                    while (!m_stop && m_converter.HasPendingFrame())
                        DeliverFrame(GetConvertedFrame());
                m_endDelivered = true;
                DeliverEndOfStream();
            }
            continue;
        } else {
            result = MakeBlackFrame();
            // With last at the present time, the next pass uses the shortest wait again.
            last = StreamTimeOrZero();
        }
        DeliverFrame(std::move(result));
        // Empties the converter before the next input picture. When no sample can be had, the
        // picture stays pending and the loop tries again after DeliverFrame's short sleep, until
        // m_stop ends it.
        while (!m_stop && m_converter.HasPendingFrame())
            DeliverFrame(GetConvertedFrame());
    }
    return 0;
}

PostProcessor::OutputFrame PostProcessor::GetOutputBuffer()
{
    OutputFrame out;
    IMediaSample* sample = GetVideoDeliveryBuffer(m_videoPin);
    if (!sample)
        return out;
    AM_MEDIA_TYPE* changed = nullptr;
    // S_OK means that the downstream pin asks for another type from this sample on; the returned
    // type is the caller's to free. It must be set before the format and sizes are read below.
    if (sample->GetMediaType(&changed) == S_OK && changed) {
        const CMediaType type(*changed);
        DeleteMediaType(changed);
        if (FAILED(m_videoPin->SetMediaType(&type))) {
            PP_LOG(1, "Down-stream pin suggested unexpected media type");
            sample->Release();
            return out;
        }
    }
    const int format = m_videoPin->AgreedPixelFormat();
    const int width = m_videoPin->VisibleWidth();
    const int height = m_videoPin->VisibleHeight();
    AVFrame* frame = av_frame_alloc();
    BYTE* buffer = nullptr;
    // Line sizes follow the buffer's line width, not the visible width: with 2048 and 1920, NV12
    // rows lie 2048 bytes apart and 1920 of them hold the picture.
    if (!frame || format < 0 || width < 1 || height < 1 ||
        av_image_fill_linesizes(frame->linesize, AVPixelFormat(format), m_videoPin->LineWidth()) < 0 ||
        FAILED(sample->GetPointer(&buffer)) || !buffer) {
        PP_LOG(3, "Error while mapping AVFrame to IMediaSample");
        av_frame_free(&frame);
        sample->Release();
        return out;
    }
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // The result is the number of bytes all planes take: NV12 with 1920-byte lines and 1080 rows
    // needs 1920 * 1080 * 3 / 2 = 3110400, its second plane starting at byte 2073600.
    const int size = av_image_fill_pointers(frame->data, AVPixelFormat(format), height, buffer, frame->linesize);
    // The picture must lie inside the sample's buffer: a renderer that agreed a smaller buffer than
    // its type needs gets nothing rather than writes past its end.
    if (size < 0 || size > sample->GetSize()) {
        PP_LOG(3, "Error while mapping AVFrame to IMediaSample");
        av_frame_free(&frame);
        sample->Release();
        return out;
    }
    if (m_videoPin->BottomUp() && (format == AV_PIX_FMT_BGRA || format == AV_PIX_FMT_RGB24)) {
        // Bottom-up RGB: the first row of the picture is the last of the buffer (written top-down
        // into a renderer's bottom-up buffer, the picture would show upside down).
        frame->data[0] += std::ptrdiff_t(height - 1) * frame->linesize[0];
        // Turned negative only now, as the size was worked out from positive line sizes. For 1080
        // rows of 7680 bytes, data[0] has moved on by 8286720 and each row then steps back 7680.
        frame->linesize[0] = -frame->linesize[0];
    }
    sample->SetActualDataLength(size);
    out.frame = frame;
    out.sample = sample;
    return out;
}

PostProcessor::OutputFrame PostProcessor::MakeBlackFrame()
{
    OutputFrame out = GetOutputBuffer();
    if (!out.frame)
        return out;
    // av_image_fill_black takes ptrdiff_t line sizes, while AVFrame holds int.
    std::ptrdiff_t lines[4] = {out.frame->linesize[0], out.frame->linesize[1], out.frame->linesize[2],
                               out.frame->linesize[3]};
    av_image_fill_black(out.frame->data, lines, AVPixelFormat(out.frame->format), out.frame->color_range,
                        out.frame->width, out.frame->height);
    out.stamp = MakeTimeStamp(m_filter->Callbacks(), AvTimeStamp::MediaVideo);
    out.stamp->flags |= AvTimeStamp::BlackFrame;
    out.stamp->reason = AvTimeStamp::BlackDrame;
    out.stamp->outputId = m_currentPicture;
    std::int64_t first = 0;
    const std::size_t waiting = m_filter->Decoder().PeekWaiting(&first);
    // The black picture borrows the time reported for the waiting pictures; with none waiting,
    // sampleTime stays as MakeTimeStamp left it.
    if (waiting > 0) {
        out.stamp->sampleTime = first;
        out.stamp->blackQueueLength = std::uint32_t(waiting);
    }
    return out;
}

void PostProcessor::ForwardCaptions(const AVFrame* picture)
{
    CCDecoder::ClosedCaptionDecoderThread* captions = m_filter->CaptionThread();
    if (!picture || !captions)
        return;
    for (int i = 0; i < picture->nb_side_data; ++i) {
        const AVFrameSideData* sd = picture->side_data[i];
        if (sd && sd->type == AV_FRAME_DATA_A53_CC && sd->size > 0)
            captions->QueueCaptionData(sd->data, std::size_t(sd->size), picture->pts);
    }
}

bool PostProcessor::PushToConverter(OutputFrame& decoded)
{
    if (!decoded.stamp)
        decoded.stamp = MakeTimeStamp(m_filter->Callbacks(), AvTimeStamp::MediaVideo);
    decoded.stamp->convertTime = AvSteadyNanoseconds();
    decoded.stamp->reason = AvTimeStamp::PostProcessor;
    // This buffer serves AddFrame alone and is released on return; GetConvertedFrame takes another
    // one for the finished picture.
    OutputFrame out = GetOutputBuffer();
    if (!out.sample) {
        decoded.stamp->reason = AvTimeStamp::NoIMediaSample;
        return false;
    }
    // The id travels through the converter in the opaque pointer, by which GetConvertedFrame finds
    // the record again.
    if (decoded.frame)
        decoded.frame->opaque = reinterpret_cast<void*>(std::intptr_t(decoded.stamp->outputId));
    // Filed before the remaining checks: if one of them fails, the record stays in the list until
    // the match of a later picture sweeps it out.
    m_pending.push_back(decoded.stamp);
    if (!decoded.frame || !out.frame) {
        decoded.stamp->reason = AvTimeStamp::NullPtr;
        return false;
    }
    if (!m_converter.AddFrame(decoded.frame, out.frame, m_filter->DeinterlaceMode())) {
        decoded.stamp->reason = AvTimeStamp::ConvConfigFail;
        return false;
    }
    return true;
}

PostProcessor::OutputFrame PostProcessor::GetConvertedFrame()
{
    if (!m_converter.HasPendingFrame())
        return {};
    OutputFrame out = GetOutputBuffer();
    if (!out.sample)
        return {};
    const auto id = std::int32_t(reinterpret_cast<std::intptr_t>(m_converter.PendingFrame()->opaque));
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
                           [id](const AvTimeStampPtr& s) { return s && s->outputId == id; });
    CCDecoder::ClosedCaptionDecoderThread* captions = m_filter->CaptionThread();
    // A second output picture with the same id also ends up here, since the first one took the
    // record out of the list.
    if (it == m_pending.end()) {
        out.stamp = MakeTimeStamp(m_filter->Callbacks(), AvTimeStamp::MediaVideo);
        out.stamp->flags |= AvTimeStamp::NoTimeStamp;
    } else {
        out.stamp = *it;
        // Removes the match and everything older, whose pictures yielded no output: with 7, 8 and
        // 9 pending, a match on 8 leaves 9.
        m_pending.erase(m_pending.begin(), std::next(it));
        // A picture at 30000000 gives a release time of 30500000; one without a time gives 0.
        if (captions)
            captions->SetReleaseTime(out.stamp->sampleTime < 1 ? 0 : out.stamp->sampleTime + kCaptionLead);
    }
    AVFrame* overlay = nullptr;
    std::vector<CCDecoder::CaptionRect> captionRects;
    if (captions) {
        CCDecoder::CaptionRenderParams params;
        params.channel = std::int32_t(m_filter->CaptionChannel());
        params.width = m_converter.OutputWidth();
        params.height = m_converter.OutputHeight();
        params.aspectX = m_filter->AspectX();
        params.aspectY = m_filter->AspectY();
        params.pixelFormat = m_converter.OutputFormat();
        overlay = captions->ExchangeCaptionImage(params, &captionRects);
    }
    VideoConverter::RectList rects;
    rects.reserve(captionRects.size());
    for (const CCDecoder::CaptionRect& r : captionRects)
        rects.push_back(RECT{r.left, r.top, r.right, r.bottom});
    const bool converted = m_converter.GetFrame(out.frame, overlay, std::move(rects));
    // The caption image belongs to this function, whether or not the conversion worked; null is
    // accepted.
    av_frame_free(&overlay);
    if (!converted)
        return {};
    out.stamp->reason = AvTimeStamp::ConvertFrame;
    return out;
}

void PostProcessor::DeliverEndOfStream()
{
    PP_LOG(3, "Delivering end of stream");
    // The pins are served separately: a video pin that cannot be used does not keep the end from
    // the caption pin.
    if (SUCCEEDED(m_videoPin->StartUsingOutputPin())) {
        m_videoPin->DeliverEndOfStream();
        m_videoPin->StopUsingOutputPin();
    }
    if (m_captionPin->IsConnected())
        m_captionPin->DeliverEndOfStream();
}

void PostProcessor::DeliverFrame(OutputFrame frame)
{
    // An empty frame is an ordinary outcome of a pass, and this sleep keeps ThreadProc's loops
    // from spinning on it.
    if (!frame.frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    if (!frame.sample)
        return;
    if (!frame.stamp)
        frame.stamp = MakeTimeStamp(m_filter->Callbacks(), AvTimeStamp::MediaVideo);
    AvTimeStamp& stamp = *frame.stamp;
    stamp.reason = AvTimeStamp::DeliverFrame;
    const std::int64_t start = stamp.sampleTime;
    REFERENCE_TIME stop = start + kSampleDuration;
    // A start of 10000000 gives a stop of 10200000. Without a positive start the sample gets no
    // times here.
    if (start > 0) {
        REFERENCE_TIME from = start;
        if (FAILED(frame.sample->SetTime(&from, &stop)) || FAILED(frame.sample->SetSyncPoint(TRUE)))
            return;
        frame.sample->SetDiscontinuity(TRUE);
    }
    stamp.deliverTime = AvSteadyNanoseconds();
    stamp.reason = AvTimeStamp::Delivered;
    // Drops the frame's plane pointers before the sample goes downstream; the pixels stay in the
    // sample's buffer.
    av_frame_unref(frame.frame);
    const bool using_ = SUCCEEDED(m_videoPin->StartUsingOutputPin());
    const HRESULT hr = m_videoPin->Deliver(frame.sample);
    // Only S_OK counts as delivered: S_FALSE, a sample refused downstream, is recorded as a
    // failure too.
    if (hr == S_OK) {
        PP_LOG(4, "Delivered sample: TStart=%lld, TEnd=%lld", static_cast<long long>(start > 0 ? start : 0),
               static_cast<long long>(start > 0 ? stop : 0));
    } else {
        PP_LOG(1, "Failed to deliver sample (ERROR=0x%08X)", unsigned(hr));
        stamp.reason = AvTimeStamp::DeliveryFailed;
    }
    frame.stamp.reset();
    if (using_)
        m_videoPin->StopUsingOutputPin();
}
