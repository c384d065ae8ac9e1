/*
 * Decodes AC-3 and E-AC-3 frames through two FFmpeg contexts opened side by side. Decode files the
 * stamp, picks the context by the frame's header, drains it and passes each result to Convert,
 * which brings it to 48 kHz stereo 32-bit values. Both contexts share the packet, frame and
 * resampler, so calls must not overlap. Until Open has succeeded, Decode only files stamps and
 * yields nothing.
 */
#include "filters/ZqDsDolbyDec/Source/DolbyDigtalPlusDecoder.h"

#include <vector>

namespace {

AVCodecContext* OpenDecoder(AVCodecID id)
{
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    // On failure the free call also sets the pointer to null, so the caller gets null and not an
    // unopened context.
    if (avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

}  // namespace

DolbyDigtalPlusDecoder::~DolbyDigtalPlusDecoder()
{
    Close();
}

void DolbyDigtalPlusDecoder::Close()
{
    // Each free call accepts a pointer that is already null and leaves null behind, so Close may
    // run twice or after a partly failed Open.
    avcodec_free_context(&m_ac3);
    avcodec_free_context(&m_eac3);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    swr_free(&m_resampler);
    m_lastLayout = 0;
    m_lastFormat = -1;
    m_lastRate = 0;
    m_open = false;
}

bool DolbyDigtalPlusDecoder::Open()
{
    if (m_open)
        Close();
    m_ac3 = OpenDecoder(AV_CODEC_ID_AC3);
    m_eac3 = OpenDecoder(AV_CODEC_ID_EAC3);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_ac3 || !m_eac3 || !m_packet || !m_frame) {
        Close();
        return false;
    }
    m_open = true;
    m_timeStamps.clear();
    m_framesFed = 0;
    m_framesDecoded = 0;
    return true;
}

void DolbyDigtalPlusDecoder::Reset()
{
    if (!m_open)
        return;
    m_timeStamps.clear();
    avcodec_flush_buffers(m_ac3);
    avcodec_flush_buffers(m_eac3);
    // What the resampler still holds belongs to the audio before the reset.
    swr_free(&m_resampler);
    m_lastLayout = 0;
}

AVCodecContext* DolbyDigtalPlusDecoder::ContextFor(const std::uint8_t* frame, std::int32_t length)
{
    // The identifier is the top five bits of byte 5: 0x40 gives 8 and AC-3, 0x80 gives 16 and
    // E-AC-3. A frame too short to hold it counts as 0, AC-3.
    const int bsid = length > 5 ? frame[5] >> 3 : 0;
    return bsid > 10 ? m_eac3 : m_ac3;
}

bool DolbyDigtalPlusDecoder::Convert(AVFrame* decoded, std::int32_t* destination, std::int32_t room,
                                     std::int32_t* written)
{
    *written = 0;
    const std::uint64_t layout = av_audio_compat::FrameLayoutMask(decoded);
    if (!m_resampler || layout != m_lastLayout || decoded->format != m_lastFormat ||
        decoded->sample_rate != m_lastRate) {
        if (av_audio_compat::ConfigureStereoResampler(&m_resampler, layout, AVSampleFormat(decoded->format),
                                                      decoded->sample_rate, AV_SAMPLE_FMT_S32, 48000) < 0)
            return false;
        m_lastLayout = layout;
        m_lastFormat = decoded->format;
        m_lastRate = decoded->sample_rate;
    }
    // The frame is written whole or not at all.
    const int frames = swr_get_out_samples(m_resampler, decoded->nb_samples);
    // Room counts single values, two per stereo sample: 1,536 samples at 48 kHz need 3,072. The
    // estimate is an upper bound, so fewer may be written.
    if (frames < 0 || std::int64_t(frames) * 2 > room) {
        swr_convert(m_resampler, nullptr, 0, const_cast<const std::uint8_t**>(decoded->extended_data),
                    decoded->nb_samples);
        return true;
    }
    std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(destination)};
    const int converted = swr_convert(m_resampler, planes, frames,
                                      const_cast<const std::uint8_t**>(decoded->extended_data), decoded->nb_samples);
    if (converted < 0)
        return false;
    *written = converted * 2;
    return true;
}

int DolbyDigtalPlusDecoder::Decode(const std::uint8_t* frame, std::int32_t length, std::int32_t* destination,
                                   std::int32_t* count, std::int64_t* timeStamp, std::int64_t* duration)
{
    const std::int32_t room = *count;
    *count = 0;
    // Filed before the checks, so even a refused or empty frame leaves its stamp in the queue.
    PushTimeStamp(*timeStamp);
    if (!m_open || !frame || length <= 0)
        return 0;

    AVCodecContext* context = ContextFor(frame, length);
    m_packet->data = const_cast<std::uint8_t*>(frame);
    m_packet->size = length;
    const int sent = avcodec_send_packet(context, m_packet);
    // The packet only borrows the caller's bytes; clearing it keeps no pointer to them past this
    // call.
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0 && sent != AVERROR(EAGAIN))
        return -1;
    ++m_framesFed;

    int decodedFrames = 0;
    for (;;) {
        const int got = avcodec_receive_frame(context, m_frame);
        if (got < 0)
            break;  // EAGAIN: wants more input; another failure: this frame yields nothing
        std::int32_t written = 0;
        if (Convert(m_frame, destination + *count, room - *count, &written)) {
            *count += written;
            // 1,536 samples at 48 kHz give 320,000; 256 samples give 53,333, rounded down.
            if (m_frame->sample_rate > 0)
                *duration = std::int64_t(m_frame->nb_samples) * 10000000 / m_frame->sample_rate;
            ++decodedFrames;
            ++m_framesDecoded;
        }
        av_frame_unref(m_frame);
    }
    // One stamp is taken per call with output, however many frames came out, to match the one
    // stamp filed per call.
    if (decodedFrames > 0)
        *timeStamp = PopTimeStamp();
    return decodedFrames;
}
