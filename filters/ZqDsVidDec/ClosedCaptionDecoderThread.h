#pragma once
// The caption thread of the video decoder. The post-processor hands it the caption data carried
// with each decoded picture (cc_data triplets) and the picture's time; the thread releases the
// data in step with the pictures leaving the filter, decodes the byte pairs of both fields, and
// whenever the selected channel's displayed memory changes renders it into a caption image of the
// output picture's size and pixel family, which the post-processor blends over every picture.
//
// Locks: the render mutex guards the image, its rectangles and the render parameters; the queue
// mutex guards the queue; the decoder mutex makes decoding and rendering exclusive with Reset,
// which comes from the application's thread. Reset takes the render mutex, then the queue mutex
// (released before the decoders are reset), then the decoder mutex; the thread never holds the
// render mutex together with the decoder mutex.
// The queue is bounded: when the pictures stop leaving the filter, the oldest data is dropped.

#include "filters/common/captions/CaptionDecoder.h"
#include "filters/common/captions/CaptionRenderer.h"
#include "platform/media/AMThread.h"
#include "platform/media/Com.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct AVFrame;
class ZqDsVidDec;

namespace CCDecoder {

struct CaptionPacket {
    std::vector<std::uint8_t> bytes;  // 3-byte cc_data constructs
    std::int64_t time = 0;            // the carrying picture's presentation time, 100 ns
};

class ClosedCaptionDecoderThread : public CAMThread {
public:
    // About ten seconds of pictures with their caption data.
    static constexpr std::size_t kQueueLimit = 600;

    explicit ClosedCaptionDecoderThread(ZqDsVidDec* filter);
    ~ClosedCaptionDecoderThread() override;

    // Starts the thread after clearing the stop flag; false when it cannot be started.
    bool Start();

    void QueueCaptionData(const std::uint8_t* bytes, std::size_t size, std::int64_t time);
    // Data whose time is not after this may be decoded; 0 or less releases everything.
    void SetReleaseTime(std::int64_t time) { m_releaseTime = time; }
    // For the post-processor: when `params` differ from the stored ones they are stored and the
    // image is dropped (it is drawn anew); otherwise a new reference to the image (the caller
    // frees it) and a copy of the rectangles, or null when there is no image.
    AVFrame* ExchangeCaptionImage(const CaptionRenderParams& params, std::vector<CaptionRect>* rects);
    // Empties the queue and resets every caption channel.
    HRESULT Reset();

    // One pass of the loop without the sleep: decodes the due data and renders when needed.
    void RunOnce();
    // The displayed memory of channel n (1 CC1 .. 4 CC4, 5 and 6 the text services).
    CaptionMemory& ChannelByNumber(int n);
    std::size_t QueueLength();
    // The number of finished renders (tests wait on it).
    std::uint64_t RenderCount() const { return m_renders; }

protected:
    std::uint32_t ThreadProc() override;

private:
    bool PopDueCaptionData(CaptionPacket* packet);
    void Decode(const CaptionPacket& packet);

    ZqDsVidDec* m_filter;
    std::mutex m_renderMutex;
    std::mutex m_queueMutex;
    std::mutex m_decoderMutex;
    std::deque<CaptionPacket> m_queue;
    std::atomic<std::int64_t> m_releaseTime{0};
    FieldDecoder m_fields[2];
    AVFrame* m_image = nullptr;
    CaptionRenderParams m_params;
    std::vector<CaptionRect> m_rects;
    std::atomic<bool> m_stop{false};
    CaptionFonts m_fonts;
    std::atomic<std::uint64_t> m_renders{0};
};

}  // namespace CCDecoder
