/*
 * Turns queued caption bytes into an overlay image on a thread of its own. QueueCaptionData fills
 * a bounded queue from the picture side; RunOnce, called by the thread loop, feeds the due packets
 * through the two field decoders and draws a new image when the selected channel changed or no
 * image is held. ExchangeCaptionImage hands out references to that image and is also the way
 * render parameters reach the thread. Three mutexes guard the queue, the decoders and the rendered
 * result, so their order matters in each method that takes more than one.
 */
#include "filters/ZqDsVidDec/ClosedCaptionDecoderThread.h"

#include "filters/common/captions/CaptionFrame.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <thread>

namespace CCDecoder {

namespace {

bool SameParams(const CaptionRenderParams& a, const CaptionRenderParams& b)
{
    return a.channel == b.channel && a.width == b.width && a.height == b.height && a.aspectX == b.aspectX &&
           a.aspectY == b.aspectY && a.pixelFormat == b.pixelFormat;
}

}  // namespace

ClosedCaptionDecoderThread::ClosedCaptionDecoderThread(ZqDsVidDec* filter)
    : m_filter(filter), m_fields{FieldDecoder(1), FieldDecoder(2)}
{
}

ClosedCaptionDecoderThread::~ClosedCaptionDecoderThread()
{
    // The thread loop has no other exit than this flag, so it must be set before Close.
    m_stop = true;
    if (ThreadExists())
        Close();
    av_frame_free(&m_image);
    m_rects.clear();
    m_queue.clear();
}

bool ClosedCaptionDecoderThread::Start()
{
    m_stop = false;
    return Create("VidDecCaptions");
}

void ClosedCaptionDecoderThread::QueueCaptionData(const std::uint8_t* bytes, std::size_t size, std::int64_t time)
{
    CaptionPacket packet;
    packet.bytes.assign(bytes, bytes + size);
    packet.time = time;
    std::lock_guard lock(m_queueMutex);
    // Pictures that never leave the filter release nothing: keep the newest data only.
    while (m_queue.size() >= kQueueLimit)
        m_queue.pop_front();
    m_queue.push_back(std::move(packet));
}

std::size_t ClosedCaptionDecoderThread::QueueLength()
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

AVFrame* ClosedCaptionDecoderThread::ExchangeCaptionImage(const CaptionRenderParams& params,
                                                          std::vector<CaptionRect>* rects)
{
    std::lock_guard lock(m_renderMutex);
    if (rects)
        rects->clear();
    // Dropping the image is what requests a redraw: RunOnce draws whenever it finds no image, even
    // if the caption memory is unchanged.
    if (!SameParams(params, m_params)) {
        m_params = params;
        av_frame_free(&m_image);
        m_rects.clear();
        return nullptr;
    }
    if (!m_image)
        return nullptr;
    if (rects)
        *rects = m_rects;
    // The clone shares the pixel buffers but holds its own reference, so the thread can replace
    // m_image while the caller still reads the old picture.
    return av_frame_clone(m_image);
}

HRESULT ClosedCaptionDecoderThread::Reset()
{
    std::lock_guard renderLock(m_renderMutex);
    {
        // Released before the decoder mutex is taken: RunOnce locks the queue while holding the
        // decoders, so keeping both here could deadlock.
        std::lock_guard queueLock(m_queueMutex);
        m_queue.clear();
    }
    std::lock_guard decoderLock(m_decoderMutex);
    for (FieldDecoder& field : m_fields) {
        field.DataChannel(0).Reset();
        field.DataChannel(1).Reset();
        field.TextChannel().Reset();
        field.ClearModes();
    }
    return S_OK;
}

CaptionMemory& ClosedCaptionDecoderThread::ChannelByNumber(int n)
{
    return CCDecoder::ChannelByNumber(m_fields[0], m_fields[1], n);
}

bool ClosedCaptionDecoderThread::PopDueCaptionData(CaptionPacket* packet)
{
    std::lock_guard lock(m_queueMutex);
    if (m_queue.empty())
        return false;
    const std::int64_t release = m_releaseTime;
    // Only the front is tested, so a packet waits behind an earlier queued one even if its own
    // time has passed.
    if (release > 0 && m_queue.front().time > release)
        return false;
    *packet = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void ClosedCaptionDecoderThread::Decode(const CaptionPacket& packet)
{
    const std::vector<std::uint8_t>& b = packet.bytes;
    for (std::size_t i = 0; i + 2 < b.size(); i += 3) {
        const std::uint8_t f = b[i];
        // The five marker bits and the valid bit must all be set: 0xFC carries field 1 and 0xFD
        // field 2, while 0xF8 is skipped as not valid. 0xFE and 0xFF pass this test but hold DTV
        // caption data, which neither branch below takes.
        if ((f & 0xFC) != 0xFC)
            continue;
        const int type = f & 3;
        if (type == 0)
            m_fields[0].Decode(b[i + 1], b[i + 2]);
        else if (type == 1)
            m_fields[1].Decode(b[i + 1], b[i + 2]);
    }
}

void ClosedCaptionDecoderThread::RunOnce()
{
    // The render mutex is never taken while the decoder mutex is held (Reset takes them the other
    // way round); a snapshot that went stale meanwhile is caught when the image is stored.
    CaptionRenderParams snapshot;
    bool haveImage = false;
    {
        std::lock_guard lock(m_renderMutex);
        snapshot = m_params;
        haveImage = m_image != nullptr;
    }
    AVFrame* image = nullptr;
    std::vector<CaptionRect> rects;
    {
        std::lock_guard decoderLock(m_decoderMutex);
        // Decoding comes before the channel check, so the caption memories stay current while no
        // channel is selected.
        for (CaptionPacket packet; PopDueCaptionData(&packet);)
            Decode(packet);
        if (snapshot.channel == 0 || snapshot.width <= 0)
            return;
        CaptionMemory& memory = ChannelByNumber(snapshot.channel);
        if (!memory.changed && haveImage)
            return;
        memory.changed = false;
        const CaptionImage drawn = RenderCaptions(snapshot, m_fields[0], m_fields[1], rects, m_fonts);
        image = ConvertCaptionImage(drawn, snapshot.pixelFormat);
    }
    std::lock_guard lock(m_renderMutex);
    av_frame_free(&m_image);
    m_rects.clear();
    // If the parameters changed during drawing, the image is discarded; m_image stays null and the
    // next pass draws with the new ones.
    if (SameParams(snapshot, m_params) && image) {
        m_image = image;
        m_rects = std::move(rects);
    } else {
        av_frame_free(&image);
    }
    ++m_renders;
}

std::uint32_t ClosedCaptionDecoderThread::ThreadProc()
{
    if (m_stop)
        return 0;
    while (!m_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        RunOnce();
    }
    return 0;
}

}  // namespace CCDecoder
