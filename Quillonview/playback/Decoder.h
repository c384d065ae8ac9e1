#pragma once
// The analyzer's own small synchronous decoder interface: coded bytes go in with Send, decoded
// PCM comes out with Receive into a buffer the caller owns. No thread, no lock, no knowledge of
// where the output goes.

#include <cstdint>

namespace ZqDecoder {

struct DecoderConfig {
    // 1: MPEG audio Layer II. No other coded format is supported.
    int codec = 0;
};

struct DecoderInput {
    const std::uint8_t* data = nullptr;
    int size = 0;
};

struct DecoderOutput {
    std::uint8_t* data = nullptr;
    std::int64_t capacity = 0;  // bytes
};

struct DecoderAudioFormat {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
};

// Result codes of Open, Send and Receive.
enum DecoderResult : int {
    kDecoderOk = 0,
    kDecoderUnsupported = 1,    // Open: no such coded format
    kDecoderNoCodec = 2,        // Open: the library has no decoder for it
    kDecoderNoParser = 3,       // Open: no parser, or the decoder cannot be opened
    kDecoderNoMemory = 4,       // Open: an allocation failed
    kDecoderBufferFull = 5,     // Receive: not enough room for the next frame; nothing written
    kDecoderNeedInput = 6,      // Receive: no frame ready
    kDecoderNotReady = 7,       // Send: no whole packet yet or refused; Receive: error or end of stream
};

class Decoder {
public:
    virtual int Open(const DecoderConfig& config) = 0;
    // Parses the input; *consumed gets the bytes taken. The caller calls again with the rest.
    virtual int Send(const DecoderInput& in, int* consumed) = 0;
    // Writes one decoded frame as interleaved 16-bit PCM at *written and advances *written.
    virtual int Receive(const DecoderOutput& out, int* written, DecoderAudioFormat* format) = 0;
    virtual ~Decoder() = default;
};

}  // namespace ZqDecoder
