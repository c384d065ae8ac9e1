#pragma once
// The Dolby Digital Plus decoder: AC-3 and E-AC-3 sync frames decoded with FFmpeg's AC-3 and
// E-AC-3 decoders (the vendor's decoder kit is not part of this system), mixed down to stereo and
// resampled to 48 kHz signed 32-bit PCM. Each frame's duration is its own (256-sample blocks at
// the stream's rate), not a fixed 32 ms: an E-AC-3 frame of fewer blocks reported as 32 ms long
// would push every following output time ahead.

#include "filters/ZqDsDolbyDec/Source/DolbyDecoder.h"
#include "filters/common/AvAudioCompat.h"

class DolbyDigtalPlusDecoder final : public DolbyDecoder {
public:
    static constexpr std::int64_t kNominalFrameDuration = 320000;  // 1,536 samples at 48 kHz

    DolbyDigtalPlusDecoder() : DolbyDecoder(DolbyDigitalPlus) {}
    ~DolbyDigtalPlusDecoder() override;

    int Decode(const std::uint8_t* frame, std::int32_t length, std::int32_t* destination, std::int32_t* count,
               std::int64_t* timeStamp, std::int64_t* duration) override;
    std::int64_t GetFrameDuration() override { return kNominalFrameDuration; }
    bool Open() override;
    void Close() override;
    void Reset() override;

    std::int64_t FramesFed() const { return m_framesFed; }
    std::int64_t FramesDecoded() const { return m_framesDecoded; }

private:
    // The decoder for a frame's bit-stream identifier (E-AC-3 above 10).
    AVCodecContext* ContextFor(const std::uint8_t* frame, std::int32_t length);
    // Writes one decoded frame; false when the resampler cannot take it.
    bool Convert(AVFrame* decoded, std::int32_t* destination, std::int32_t room, std::int32_t* written);

    AVCodecContext* m_ac3 = nullptr;
    AVCodecContext* m_eac3 = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwrContext* m_resampler = nullptr;
    std::uint64_t m_lastLayout = 0;
    int m_lastFormat = -1;
    int m_lastRate = 0;
    std::int64_t m_framesFed = 0;
    std::int64_t m_framesDecoded = 0;
};
