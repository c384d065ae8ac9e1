#pragma once
// What differs between the FFmpeg releases the audio decoders build against, in one place: the
// channel-layout API (a layout structure from libavutil 57.24 on, a 64-bit mask and a channel
// count before) and the resampler set-up that goes with it. The audio code includes the FFmpeg
// headers through this file.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstdint>

namespace av_audio_compat {

#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 24, 100)
#define QV_AV_HAS_CH_LAYOUT 1
#else
#define QV_AV_HAS_CH_LAYOUT 0
#endif

// The number of channels of a decoded frame.
inline int FrameChannels(const AVFrame* frame)
{
#if QV_AV_HAS_CH_LAYOUT
    return frame->ch_layout.nb_channels;
#else
    return frame->channels;
#endif
}

// The frame's channel layout as a mask; a frame whose layout the decoder left unspecified gets
// the default layout for its channel count (0 when there is none).
inline std::uint64_t FrameLayoutMask(const AVFrame* frame)
{
#if QV_AV_HAS_CH_LAYOUT
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        return frame->ch_layout.u.mask;
    AVChannelLayout fallback{};
    av_channel_layout_default(&fallback, frame->ch_layout.nb_channels);
    const std::uint64_t mask = fallback.order == AV_CHANNEL_ORDER_NATIVE ? fallback.u.mask : 0;
    av_channel_layout_uninit(&fallback);
    return mask;
#else
    if (frame->channel_layout)
        return frame->channel_layout;
    return std::uint64_t(av_get_default_channel_layout(frame->channels));
#endif
}

// (Re)configures `*swr` to turn frames of the given layout mask, format and rate into
// interleaved stereo of `outFormat` at `outRate`, and initialises it. A negative FFmpeg error
// when the resampler cannot be made (*swr is then freed).
inline int ConfigureStereoResampler(SwrContext** swr, std::uint64_t inMask, AVSampleFormat inFormat, int inRate,
                                    AVSampleFormat outFormat, int outRate)
{
    if (inMask == 0)
        return AVERROR(EINVAL);
#if QV_AV_HAS_CH_LAYOUT
    AVChannelLayout out{};
    AVChannelLayout in{};
    av_channel_layout_from_mask(&out, AV_CH_LAYOUT_STEREO);
    if (av_channel_layout_from_mask(&in, inMask) < 0) {
        swr_free(swr);
        return AVERROR(EINVAL);
    }
    int err = swr_alloc_set_opts2(swr, &out, outFormat, outRate, &in, inFormat, inRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
#else
    *swr = swr_alloc_set_opts(*swr, AV_CH_LAYOUT_STEREO, outFormat, outRate, std::int64_t(inMask), inFormat, inRate,
                              0, nullptr);
    int err = *swr ? 0 : AVERROR(ENOMEM);
#endif
    if (err >= 0 && !*swr)
        err = AVERROR(ENOMEM);
    if (err >= 0)
        err = swr_init(*swr);
    if (err < 0)
        swr_free(swr);
    return err;
}

// Gives a decoder context that learns its layout from outside (PCM) the default layout of
// `channels` channels and the sample rate.
inline void SetContextChannels(AVCodecContext* context, int channels, int sampleRate)
{
    context->sample_rate = sampleRate;
#if QV_AV_HAS_CH_LAYOUT
    av_channel_layout_uninit(&context->ch_layout);
    av_channel_layout_default(&context->ch_layout, channels);
#else
    context->channels = channels;
    context->channel_layout = std::uint64_t(av_get_default_channel_layout(channels));
#endif
}

}  // namespace av_audio_compat
