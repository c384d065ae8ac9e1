#pragma once
// The output side of the video decoder: a worker thread that, on every pass, takes the decoded
// picture due by the filter's stream time (dropping pictures that are already late), lets the
// output pin check its format, hands its caption data to the caption thread, converts it into an
// output sample with the caption image drawn in, stamps the sample and delivers it. When no
// picture is due it delivers a black picture, so a stalled input still shows; once the stream has
// ended and its last picture went out, it delivers the end of the stream instead, once.

#include "filters/ZqDsVidDec/VideoConverter.h"
#include "filters/ZqDsVidDec/VideoDecoder.h"
#include "platform/media/AMThread.h"
#include "platform/media/Interfaces.h"
#include "platform/os/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <list>

class ZqDsVidDec;
class VidOutPin;
class CcPin;

class VideoDecoder::PostProcessor : public CAMThread {
public:
    // One picture on its way out: the frame (its planes in the sample's buffer when there is a
    // sample), its record and the output sample.
    struct OutputFrame {
        AVFrame* frame = nullptr;
        AvTimeStampPtr stamp;
        IMediaSample* sample = nullptr;  // one reference
        OutputFrame() = default;
        OutputFrame(OutputFrame&& o) noexcept;
        OutputFrame& operator=(OutputFrame&& o) noexcept;
        ~OutputFrame();
        void Clear();
    };

    PostProcessor(ZqDsVidDec* filter, VidOutPin* videoPin, CcPin* captionPin);
    ~PostProcessor() override;

    // Starts the thread (from the filter's pause); false when it cannot.
    bool Start();
    // Ends the thread, flushes the decoder and resets the converter; nothing when no thread runs.
    void Stop();
    // Asks for the converter's reset at the next Stop.
    void RequestReset() { m_resetRequest = true; }
    bool IsRunning() const { return ThreadExists(); }

    // The pass's pieces, reachable for tests.
    OutputFrame GetOutputBuffer();
    OutputFrame MakeBlackFrame();
    void ForwardCaptions(const AVFrame* picture);
    bool PushToConverter(OutputFrame& decoded);
    OutputFrame GetConvertedFrame();
    void DeliverFrame(OutputFrame frame);
    void DeliverEndOfStream();
    VideoConverter& Converter() { return m_converter; }
    std::size_t PendingStamps() const { return m_pending.size(); }

protected:
    std::uint32_t ThreadProc() override;

private:
    OutputFrame GetNextFrame(std::int64_t streamTime, std::int64_t longestWait);
    std::int64_t StreamTimeOrZero();

    ZqDsVidDec* m_filter;
    VidOutPin* m_videoPin;
    CcPin* m_captionPin;
    std::atomic<bool> m_stop{false};
    Platform::CriticalSection m_lock;
    VideoConverter m_converter;
    std::atomic<bool> m_resetRequest{false};
    std::list<AvTimeStampPtr> m_pending;
    std::int32_t m_currentPicture = -1;
    bool m_endDelivered = false;  // the thread's own: the end of the stream went downstream
};
