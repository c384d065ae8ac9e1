#pragma once
// One interface in front of the filter's two decoders: Dolby Digital Plus (AC-3 and E-AC-3)
// and AC-4. A decoder takes one sync frame at a time, writes interleaved two-channel 32-bit PCM
// at 48 kHz, tells the frame's duration, and keeps the input time stamps in step with its
// output: every call files the frame's stamp, every call that yields output takes the oldest,
// and at most two stamps wait, so output stamps lag by the decoder's delay.
//
// This build carries no Dolby decoder kit. Dolby Digital and Dolby Digital Plus are decoded with
// FFmpeg's AC-3 and E-AC-3 decoders; AC-4 frames are read and timed but not decoded (see
// DolbyAc4Decoder.h).

#include <cstdint>
#include <deque>

inline constexpr std::int64_t kDolbyNoTime = std::int64_t(0x8000000000000000ull);

class DolbyDecoder {
public:
    enum Type : std::uint8_t { DolbyDigitalPlus = 0, Ac4 = 1 };

    // A new decoder of the type (0 Dolby Digital Plus, 1 AC-4), owned by the caller; null for
    // any other type. It is created closed.
    static DolbyDecoder* Create(int type);

    virtual ~DolbyDecoder() = default;
    DolbyDecoder(const DolbyDecoder&) = delete;
    DolbyDecoder& operator=(const DolbyDecoder&) = delete;

    // Decodes one frame. *count: room in values on entry, values written on return. *timeStamp:
    // the frame's stamp (100 ns) on entry, the output's stamp (kDolbyNoTime for none) on return.
    // *duration: the decoded frame's duration (100 ns). The frames decoded (0 or more), or -1
    // when the decoder refuses the input.
    virtual int Decode(const std::uint8_t* frame, std::int32_t length, std::int32_t* destination,
                       std::int32_t* count, std::int64_t* timeStamp, std::int64_t* duration) = 0;
    // The nominal frame duration in 100 ns (0 while unknown).
    virtual std::int64_t GetFrameDuration() = 0;
    // Makes the decoder ready (closing it first when open); false when it cannot be.
    virtual bool Open() = 0;
    // Releases what Open set up.
    virtual void Close() = 0;
    // Forgets the pending stamps and the decoder's history (when open).
    virtual void Reset() = 0;

    Type DecoderType() const { return m_type; }
    bool IsOpen() const { return m_open; }
    std::size_t PendingStamps() const { return m_timeStamps.size(); }

protected:
    explicit DolbyDecoder(Type type) : m_type(type) {}
    // Files a frame's stamp; keeps the newest two.
    void PushTimeStamp(std::int64_t stamp);
    // The oldest filed stamp, or kDolbyNoTime.
    std::int64_t PopTimeStamp();

    Type m_type;
    bool m_open = false;
    std::deque<std::int64_t> m_timeStamps;
};
