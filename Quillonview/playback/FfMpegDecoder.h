#pragma once
// MPEG audio Layer II decoding on FFmpeg: a parser splits the coded bytes into frames, the decoder
// turns each into PCM, and Receive writes it interleaved as signed 16-bit samples (converting
// from whatever sample format the decoder delivers).
//
// A frame that does not fit into the room left in the caller's buffer is not written: Receive
// answers kDecoderBufferFull and keeps the frame for the next call, so no decoded audio is lost.

#include "Quillonview/playback/Decoder.h"

#include <cstdint>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;

namespace ZqDecoder {

class FfMpegDecoder final : public Decoder {
public:
    FfMpegDecoder() = default;
    ~FfMpegDecoder() override;
    FfMpegDecoder(const FfMpegDecoder&) = delete;
    FfMpegDecoder& operator=(const FfMpegDecoder&) = delete;

    int Open(const DecoderConfig& config) override;
    int Send(const DecoderInput& in, int* consumed) override;
    int Receive(const DecoderOutput& out, int* written, DecoderAudioFormat* format) override;

    // The FFmpeg codec id chosen by Open; 0 until a supported format was opened.
    int CodecId() const { return m_codecId; }
    bool IsOpen() const { return m_context != nullptr && m_parser != nullptr && m_frame && m_packet; }

private:
    int Initialise();
    void Free();

    int m_codecId = 0;
    const AVCodec* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    AVCodecContext* m_context = nullptr;
    AVCodecParserContext* m_parser = nullptr;
    // A decoded frame that did not fit into the caller's buffer; written by the next Receive.
    bool m_framePending = false;
    // The coded bytes handed to the parser, followed by the zeroed padding it may read past them.
    std::vector<std::uint8_t> m_input;
};

}  // namespace ZqDecoder
