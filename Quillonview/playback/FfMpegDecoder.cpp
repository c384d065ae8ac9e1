/*
 * Decodes MPEG audio Layer II with libavcodec into interleaved 16-bit PCM. Open chooses the codec
 * and Initialise creates the parser, context, frame and packet. Send runs bytes through the parser
 * and passes a completed packet to the decoder; Receive fetches a frame and converts it sample by
 * sample. The caller alternates the two, calling Receive until it asks for input.
 */
#include "Quillonview/playback/FfMpegDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZqDecoder {

namespace {

// Full scale is 1.0: 0.5 gives 16384, while 1.0 scales to 32768 and is limited to 32767. The clamp
// must precede the cast, since converting an out-of-range double to an integer is undefined.
std::int16_t ClampToS16(double v)
{
    const double scaled = std::nearbyint(v * 32768.0);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// One sample of channel `ch` at index `i` as signed 16 bits, whatever the frame's format.
// False for a format this code does not convert.
bool SampleAsS16(const AVFrame* frame, AVSampleFormat format, int channels, int ch, int i, std::int16_t* out)
{
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    // Planar formats have one plane per channel; packed ones interleave all channels in plane 0.
    // In packed stereo, sample 3 of channel 1 is at index 3 * 2 + 1 = 7.
    const int plane = planar ? ch : 0;
    const int index = planar ? i : i * channels + ch;
    const std::uint8_t* base = frame->extended_data[plane];
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16: {
        std::int16_t v;
        std::memcpy(&v, base + 2 * index, 2);
        *out = v;
        return true;
    }
    case AV_SAMPLE_FMT_S32: {
        std::int32_t v;
        std::memcpy(&v, base + 4 * index, 4);
        *out = static_cast<std::int16_t>(v >> 16);
        return true;
    }
    // Unsigned with silence at 128: 128 gives 0, 0 gives -32768 and 255 gives 32512.
    case AV_SAMPLE_FMT_U8:
        *out = static_cast<std::int16_t>((int(base[index]) - 128) << 8);
        return true;
    case AV_SAMPLE_FMT_FLT: {
        float v;
        std::memcpy(&v, base + 4 * index, 4);
        *out = ClampToS16(v);
        return true;
    }
    case AV_SAMPLE_FMT_DBL: {
        double v;
        std::memcpy(&v, base + 8 * index, 8);
        *out = ClampToS16(v);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

FfMpegDecoder::~FfMpegDecoder()
{
    Free();
}

// Can be called repeatedly: the libav free functions accept null and reset the pointer, but
// av_parser_close does not, hence the explicit reset. m_codecId survives, so Initialise can
// rebuild the same decoder.
void FfMpegDecoder::Free()
{
    avcodec_free_context(&m_context);
    if (m_parser) {
        av_parser_close(m_parser);
        m_parser = nullptr;
    }
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    m_framePending = false;
}

int FfMpegDecoder::Open(const DecoderConfig& config)
{
    Free();
    if (config.codec != 1) {
        m_codecId = 0;
        return kDecoderUnsupported;
    }
    m_codecId = AV_CODEC_ID_MP2;
    return Initialise();
}

// Needs m_codecId set and Free called beforehand, because it overwrites the pointers without
// releasing them.
int FfMpegDecoder::Initialise()
{
    m_codec = avcodec_find_decoder(static_cast<AVCodecID>(m_codecId));
    if (!m_codec)
        return kDecoderNoCodec;
    m_parser = av_parser_init(m_codec->id);
    if (!m_parser)
        return kDecoderNoParser;
    m_context = avcodec_alloc_context3(m_codec);
    if (!m_context)
        return kDecoderNoMemory;
    if (avcodec_open2(m_context, m_codec, nullptr) < 0) {
        avcodec_free_context(&m_context);
        return kDecoderNoParser;
    }
    m_frame = av_frame_alloc();
    if (!m_frame)
        return kDecoderNoMemory;
    m_packet = av_packet_alloc();
    if (!m_packet)
        return kDecoderNoMemory;
    return kDecoderOk;
}

int FfMpegDecoder::Send(const DecoderInput& in, int* consumed)
{
    if (consumed)
        *consumed = 0;
    if (!IsOpen())
        return kDecoderNotReady;
    // The parser reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the end of what it is given:
    // it gets a copy with that padding (the buffer grows to the largest input, then is reused).
    const std::uint8_t* data = in.data;
    if (in.data != nullptr && in.size > 0) {
        m_input.resize(std::size_t(in.size) + AV_INPUT_BUFFER_PADDING_SIZE);
        std::memcpy(m_input.data(), in.data, std::size_t(in.size));
        std::memset(m_input.data() + in.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        data = m_input.data();
    }
    // The parser may take all bytes without completing a packet, so the caller has to advance by
    // *consumed even when the result is kDecoderNotReady.
    const int used = av_parser_parse2(m_parser, m_context, &m_packet->data, &m_packet->size, data, in.size,
                                      AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (consumed)
        *consumed = used;
    if (m_packet->size <= 0)
        return kDecoderNotReady;
    return avcodec_send_packet(m_context, m_packet) < 0 ? kDecoderNotReady : kDecoderOk;
}

int FfMpegDecoder::Receive(const DecoderOutput& out, int* written, DecoderAudioFormat* format)
{
    if (!IsOpen())
        return kDecoderNotReady;
    if (!m_framePending) {
        const int ret = avcodec_receive_frame(m_context, m_frame);
        if (ret == AVERROR(EAGAIN))
            return kDecoderNeedInput;
        // A drained decoder accepts no more packets; it is rebuilt so that the next Send can begin
        // a new stream.
        if (ret == AVERROR_EOF) {
            Free();
            Initialise();
            return kDecoderNotReady;
        }
        if (ret < 0)
            return kDecoderNotReady;
        m_framePending = true;
    }
    const int channels = m_frame->ch_layout.nb_channels;
    const int samples = m_frame->nb_samples;
    const auto sampleFormat = static_cast<AVSampleFormat>(m_frame->format);
    // 1152 stereo samples need 1152 * 2 * 2 = 4608 bytes. With a capacity of 8000 and 4608 already
    // written, 3392 remain, so the frame waits in m_frame with m_framePending set.
    const std::int64_t bytes = std::int64_t(samples) * channels * 2;
    const std::int64_t room = out.capacity - std::int64_t(*written);
    if (room < bytes)
        return kDecoderBufferFull;  // the frame stays for the next call
    m_framePending = false;
    if (format) {
        format->bitsPerSample = 16;
        format->channels = channels;
        format->sampleRate = m_frame->sample_rate;
    }
    auto* dst = reinterpret_cast<std::int16_t*>(out.data + *written);
    std::int16_t value = 0;
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            if (!SampleAsS16(m_frame, sampleFormat, channels, ch, i, &value))
                value = 0;  // a sample format without conversion gives silence, never stale bytes
            // Copied bytewise because the caller's buffer plus *written need not be aligned for
            // 16-bit access.
            std::memcpy(dst++, &value, 2);
        }
    *written += static_cast<int>(bytes);
    return kDecoderOk;
}

}  // namespace ZqDecoder
