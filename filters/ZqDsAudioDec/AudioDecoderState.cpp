/*
 * Feeds received audio bytes to an FFmpeg decoder and writes what comes out into one caller
 * buffer, with a time-stamp record travelling beside the data. DecodeData is the way in:
 * compressed input is cut into packets by the parser, PCM goes through DecodePcm, and both roads
 * end in ReceiveAndConvert, which drains the decoder and resamples. Output pointer and remaining
 * room are passed on by reference, so successive frames land one behind the other. Open has to
 * succeed before data is decoded.
 */
#include "filters/ZqDsAudioDec/AudioDecoderState.h"

#include <algorithm>
#include <cstring>

// The process-wide counts are not reset when a decoder closes, so the ids taken from them go on
// counting across instances.
std::atomic<std::int32_t> AudioDecoderCounters::receivedSamples{0};
std::atomic<std::int32_t> AudioDecoderCounters::sentPackets{0};
std::atomic<std::int32_t> AudioDecoderCounters::decodedFrames{0};

namespace {

// The next record of a chain. Records made without a manager start empty, so a child made
// locally takes its parent's stream time: the output sample is timed from it.
AvTimeStampPtr NextStamp(AvTimeStampChain& chain, AvTimeStampManagerCallbacks* callbacks)
{
    AvTimeStampPtr stamp = chain.NextStamp(callbacks);
    if (!callbacks && stamp != chain.current && chain.current)
        stamp->sampleTime = chain.current->sampleTime;
    return stamp;
}

}  // namespace

AudioDecoderState::~AudioDecoderState()
{
    Close();
}

// The FFmpeg free calls null the pointers they are given, so a second Close finds nothing left to
// free; the parser has no such call and is cleared by hand. Codec, PCM channels and rate survive,
// because ReceiveAndConvert opens again with them.
void AudioDecoderState::Close()
{
    avcodec_free_context(&m_context);
    if (m_parser) {
        av_parser_close(m_parser);
        m_parser = nullptr;
    }
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    swr_free(&m_resampler);
    m_decoder = nullptr;
}

// Expects a new or closed object, since the parser and context pointers are simply overwritten.
// After a failure part way, Close frees what was already made.
HRESULT AudioDecoderState::Open(AVCodecID codec, int pcmChannels, int pcmRate)
{
    m_codec = codec;
    m_pcmCarryBytes = 0;
    if (IsPcm()) {
        // Eight channels of 16 bits make a 16-byte sample frame, so the leftover of at most 15
        // bytes fits m_pcmCarry.
        if (pcmChannels < 1 || pcmChannels > 8 || pcmRate <= 0)
            return E_FAIL;
        m_pcmChannels = pcmChannels;
        m_pcmRate = pcmRate;
    }
    m_decoder = avcodec_find_decoder(codec);
    if (!m_decoder)
        return E_FAIL;
    if (!IsPcm()) {
        m_parser = av_parser_init(int(codec));
        if (!m_parser)
            return E_OUTOFMEMORY;
    }
    m_context = avcodec_alloc_context3(m_decoder);
    if (!m_context)
        return E_OUTOFMEMORY;
    if (IsPcm())
        av_audio_compat::SetContextChannels(m_context, m_pcmChannels, m_pcmRate);
    if (avcodec_open2(m_context, m_decoder, nullptr) < 0)
        return E_FAIL;
    if (!m_frame)
        m_frame = av_frame_alloc();
    if (!m_packet)
        m_packet = av_packet_alloc();
    if (!m_frame || !m_packet)
        return E_FAIL;
    // Format -1 belongs to no decoded frame, so the first frame after an open sets the resampler
    // up.
    m_lastLayout = ~std::uint64_t(0);
    m_lastFormat = -1;
    return S_OK;
}

bool AudioDecoderState::IsOpen() const
{
    return (m_parser || IsPcm()) && m_context && avcodec_is_open(m_context);
}

HRESULT AudioDecoderState::DecodeData(const std::uint8_t* input, long length, std::uint8_t* output, long* bytes,
                                      AvTimeStampPtr& stamp, AvTimeStampManagerCallbacks* callbacks)
{
    // The room is read before *bytes is cleared. On the parser road an E_FAIL therefore reports 0
    // bytes, even if earlier passes had already written frames.
    const long capacity = *bytes;
    long remaining = capacity;
    *bytes = 0;

    if (IsPcm()) {
        const HRESULT hr = DecodePcm(input, length, output, remaining, stamp, callbacks);
        *bytes = capacity - remaining;
        return hr;
    }

    AvTimeStampChain chain;
    chain.current = std::move(stamp);
    chain.subId = chain.current ? chain.current->unitLast + 1 : 0;

    while (length > 0) {
        AvTimeStampPtr pass = NextStamp(chain, callbacks);
        pass->decoderInputTime = AvSteadyNanoseconds();
        const int used = av_parser_parse2(m_parser, m_context, &m_packet->data, &m_packet->size, input,
                                          int(std::min<long>(length, 1 << 30)), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0)
            return E_FAIL;
        input += used;
        length -= used;
        // The parser may take input without completing a packet; the bytes then wait inside it for
        // the next pass or the next call.
        if (m_packet->size > 0) {
            pass->decoderInputTime = AvSteadyNanoseconds();
            pass->inputId = ++AudioDecoderCounters::sentPackets;
            avcodec_send_packet(m_context, m_packet);  // a refused packet shows as no frame
        }
        // On return, pass is the record of the last frame decoded, or unchanged if the decoder had
        // none ready.
        if (FAILED(ReceiveAndConvert(output, remaining, pass, callbacks)))
            return E_FAIL;
        stamp = std::move(pass);
        // A decoder that reported its end was opened again, with a new parser.
        if (!IsOpen())
            return E_FAIL;
        if (used == 0 && m_packet->size == 0)
            break;  // the parser takes nothing more: never spin on it
    }
    *bytes = capacity - remaining;
    return S_OK;
}

HRESULT AudioDecoderState::DecodePcm(const std::uint8_t* input, long length, std::uint8_t*& output, long& remaining,
                                     AvTimeStampPtr& stamp, AvTimeStampManagerCallbacks* callbacks)
{
    AvTimeStampChain chain;
    chain.current = std::move(stamp);
    chain.subId = chain.current ? chain.current->unitLast + 1 : 0;
    AvTimeStampPtr pass = NextStamp(chain, callbacks);
    pass->decoderInputTime = AvSteadyNanoseconds();

    // One packet of whole sample frames: the bytes carried over from the last sample first.
    const long frameBytes = long(m_pcmChannels) * 2;
    // Stereo example: frameBytes is 4, so 1 carried byte and 4098 new ones give total 4099 and
    // whole 4096. 4095 input bytes are taken and the last 3 are carried over.
    const long total = m_pcmCarryBytes + length;
    const long whole = total - total % frameBytes;
    HRESULT hr = S_OK;
    if (whole > 0) {
        // av_new_packet overwrites the packet's fields, so a buffer it still holds must be
        // released first.
        av_packet_unref(m_packet);
        if (av_new_packet(m_packet, int(std::min<long>(whole, 1 << 30))) < 0)
            return E_FAIL;
        std::memcpy(m_packet->data, m_pcmCarry, std::size_t(m_pcmCarryBytes));
        const long taken = whole - m_pcmCarryBytes;
        std::memcpy(m_packet->data + m_pcmCarryBytes, input, std::size_t(taken));
        input += taken;
        length -= taken;
        m_pcmCarryBytes = 0;
        pass->inputId = ++AudioDecoderCounters::sentPackets;
        avcodec_send_packet(m_context, m_packet);
        av_packet_unref(m_packet);
        hr = ReceiveAndConvert(output, remaining, pass, callbacks);
    }
    // With no whole frame, the input is appended behind the older carry; otherwise the carry was
    // emptied above and this stores the new tail. Either way less than one sample frame remains.
    std::memcpy(m_pcmCarry + m_pcmCarryBytes, input, std::size_t(length));
    m_pcmCarryBytes += int(length);
    stamp = std::move(pass);
    return hr;
}

HRESULT AudioDecoderState::ReceiveAndConvert(std::uint8_t*& output, long& remaining, AvTimeStampPtr& stamp,
                                             AvTimeStampManagerCallbacks* callbacks)
{
    AvTimeStampChain chain;
    chain.current = stamp;
    chain.subId = chain.current ? chain.current->unitLast + 1 : 0;

    while (remaining >= 0) {
        // One packet can yield several frames or none, so the decoder is read until it asks for
        // more input with EAGAIN.
        const int got = avcodec_receive_frame(m_context, m_frame);
        if (got == AVERROR(EAGAIN))
            return S_OK;
        if (got == AVERROR_EOF) {
            // A decoder that has reported its end accepts no more packets, so it is replaced by a
            // fresh one with the same settings. Close also frees the packet and frame, which Open
            // allocates anew.
            const AVCodecID codec = m_codec;
            Close();
            return Open(codec, m_pcmChannels, m_pcmRate) == S_OK ? S_OK : E_FAIL;
        }
        if (got < 0)
            return E_FAIL;

        AvTimeStampPtr frameStamp = NextStamp(chain, callbacks);
        frameStamp->decoderInputTime = AvSteadyNanoseconds();
        frameStamp->outputId = ++AudioDecoderCounters::decodedFrames;

        const std::uint64_t layout = av_audio_compat::FrameLayoutMask(m_frame);
        // Layout, format and rate can change in mid-stream, and a resampler set up for the old
        // values would misread the new frame.
        if (layout != m_lastLayout || m_frame->format != m_lastFormat || m_frame->sample_rate != m_lastRate ||
            !m_resampler) {
            if (av_audio_compat::ConfigureStereoResampler(&m_resampler, layout, AVSampleFormat(m_frame->format),
                                                          m_frame->sample_rate, AV_SAMPLE_FMT_FLT, kOutputRate) < 0)
                return E_FAIL;
            ++m_resamplerConfigurations;
            m_lastLayout = layout;
            m_lastFormat = m_frame->format;
            m_lastRate = m_frame->sample_rate;
        }

        frameStamp->convertTime = AvSteadyNanoseconds();
        std::uint8_t* planes[1] = {output};
        // The room is given in sample frames: 8192 bytes left are 1024 frames of 8 bytes. Samples
        // that do not fit stay buffered in the resampler and come out with later frames.
        const int converted = swr_convert(m_resampler, planes, int(remaining / kOutputFrameBytes),
                                          const_cast<const std::uint8_t**>(m_frame->extended_data),
                                          m_frame->nb_samples);
        if (converted < 0)
            return E_FAIL;
        output += long(converted) * kOutputFrameBytes;
        remaining -= long(converted) * kOutputFrameBytes;
        stamp = std::move(frameStamp);
    }
    return S_OK;
}
