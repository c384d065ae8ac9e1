#pragma once
// The FFmpeg side of the audio decoder filter: a parser that cuts the received bytes into
// packets, the decoder, and a resampler that writes every decoded frame as 48 kHz interleaved
// stereo 32-bit float straight into the output sample's buffer.
//
// 16-bit PCM has no parser: its channel count and rate come from the input's wave format, the
// received bytes go to the decoder in whole sample frames, and a partial frame at the end of a
// sample waits for the next one.

#include "filters/common/AvAudioCompat.h"
#include "filters/common/AvTimeStamp.h"
#include "platform/media/Com.h"

#include <atomic>
#include <cstdint>

// Process-wide counts of the audio decoders, written into the time-stamp records.
struct AudioDecoderCounters {
    static std::atomic<std::int32_t> receivedSamples;
    static std::atomic<std::int32_t> sentPackets;
    static std::atomic<std::int32_t> decodedFrames;
};

class AudioDecoderState {
public:
    static constexpr int kOutputRate = 48000;
    static constexpr int kOutputFrameBytes = 8;  // two 32-bit float channels

    AudioDecoderState() = default;
    ~AudioDecoderState();
    AudioDecoderState(const AudioDecoderState&) = delete;
    AudioDecoderState& operator=(const AudioDecoderState&) = delete;

    // Opens decoder and parser for `codec`: E_FAIL without a decoder or when it does not open,
    // E_OUTOFMEMORY without a parser or a context. 16-bit PCM needs no parser but its channel
    // count (1 to 8) and sample rate; other values give E_FAIL.
    HRESULT Open(AVCodecID codec, int pcmChannels = 0, int pcmRate = 0);
    // A parser (none for PCM) and an opened decoder are in place.
    bool IsOpen() const;
    bool IsPcm() const { return m_codec == AV_CODEC_ID_PCM_S16LE; }

    // Decodes `length` bytes into `output`: *bytes is the room on entry and the bytes written on
    // return. `stamp` holds the input's record on entry and the record of the last decoded frame
    // on return. E_FAIL on a parser, decoder or resampler failure.
    HRESULT DecodeData(const std::uint8_t* input, long length, std::uint8_t* output, long* bytes,
                       AvTimeStampPtr& stamp, AvTimeStampManagerCallbacks* callbacks);

    AVCodecID Codec() const { return m_codec; }
    // How often the resampler was set up (a new one or a change of the decoded layout, format or
    // rate).
    int ResamplerConfigurations() const { return m_resamplerConfigurations; }

private:
    HRESULT ReceiveAndConvert(std::uint8_t*& output, long& remaining, AvTimeStampPtr& stamp,
                              AvTimeStampManagerCallbacks* callbacks);
    void Close();
    HRESULT DecodePcm(const std::uint8_t* input, long length, std::uint8_t*& output, long& remaining,
                      AvTimeStampPtr& stamp, AvTimeStampManagerCallbacks* callbacks);

    AVCodecID m_codec = AV_CODEC_ID_NONE;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwrContext* m_resampler = nullptr;
    const AVCodec* m_decoder = nullptr;
    AVCodecContext* m_context = nullptr;
    AVCodecParserContext* m_parser = nullptr;
    std::uint64_t m_lastLayout = ~std::uint64_t(0);
    int m_lastFormat = -1;
    int m_lastRate = 0;
    int m_resamplerConfigurations = 0;
    // PCM: channels and rate of the input, and the bytes of a sample frame cut at a sample's end.
    int m_pcmChannels = 0;
    int m_pcmRate = 0;
    std::uint8_t m_pcmCarry[16] = {};
    int m_pcmCarryBytes = 0;
};
