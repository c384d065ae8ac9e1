#pragma once
// Per-frame values of the matrix frames: the time code with its nine VITC bytes (ST 12-1: eight
// bytes of time code and binary groups, then the check byte), the VITC and video-index records of
// a field, the audio channels with their AES3 channel-status blocks, and a four-tap complex filter.

#include <array>
#include <cstdint>
#include <vector>

#include "Zqapi/public/ZqResult.h"

namespace Zqapi {

class ZqMxTimecode {
public:
    ZqMxTimecode() = default;
    virtual ~ZqMxTimecode() = default;

    // ZQAPI_E_INVALID_ARG for a value out of range (a default time code is).
    ZQAPI_RESULT Check() const noexcept;
    // Nine bytes with a right check byte, else ZQAPI_E_INVALID_ARG (not nine) or ZQAPI_E_INVALID;
    // the digits are not range-checked. The 525-line flag moves the field mark and binary-group
    // flags and carries the drop-frame bit.
    static ZQAPI_RESULT FromVitcBytes(ZqMxTimecode& out, const std::vector<std::uint8_t>& bytes, bool is525);
    // Makes `out` nine bytes long, then checks the value and writes it with its check byte.
    static ZQAPI_RESULT ToVitcBytes(const ZqMxTimecode& tc, std::vector<std::uint8_t>& out, bool is525);

    std::int32_t m_Hours = -1;
    std::int32_t m_Minutes = -1;
    std::int32_t m_Seconds = -1;
    std::int32_t m_Frames = -1;
    std::int32_t m_DropFrame = 0;
    std::int32_t m_ColorFrame = 0;
    std::int32_t m_FieldMark = 0;
    std::int32_t m_BinaryGroupFlags = 0;  // 0-7
    std::uint32_t m_UserBits = 0;         // binary group k in bits 4k to 4k + 3
};

// The check byte of the eight VITC bytes (0 for fewer than eight): the x^8 + 1 code over the 82
// bits before it, each byte sent after its two synchronisation bits 1, 0, least significant first.
std::uint8_t GetVitcCheckByte(const std::vector<std::uint8_t>& bytes) noexcept;

class ZqMxVitc {
public:
    ZqMxVitc() = default;
    virtual ~ZqMxVitc() = default;
    // ZQAPI_E_INVALID for a record without a time code.
    ZQAPI_RESULT GetTimecode(ZqMxTimecode& out) const noexcept;
    // The record stays without a time code when the value does not pass ZqMxTimecode::Check.
    ZQAPI_RESULT SetTimecode(const ZqMxTimecode& tc) noexcept;

    bool m_Valid = false;
    std::int32_t m_Line = -1;
    ZqMxTimecode m_Timecode;
};

class ZqMxVideoIndex {
public:
    ZqMxVideoIndex() = default;
    virtual ~ZqMxVideoIndex() = default;
    std::array<std::uint8_t, 90> m_Data{};
    bool m_Valid = false;
    std::int32_t m_Line = -1;
};

// The AES3 channel-status block of an audio channel, byte 0 first, each byte's first-sent bit in
// its bit 7.
class ZqMxAudioChannelStatus {
public:
    ZqMxAudioChannelStatus() = default;
    virtual ~ZqMxAudioChannelStatus() = default;

    // ZQAPI_E_NOT_INITIALIZED for a status that is not valid, the outputs untouched.
    static ZQAPI_RESULT IsLinearPcm(const ZqMxAudioChannelStatus& s, bool& linear) noexcept;
    static ZQAPI_RESULT GetWordLength(const ZqMxAudioChannelStatus& s, std::int32_t& bits, std::int32_t& aux) noexcept;
    static ZQAPI_RESULT GetSampleRate(const ZqMxAudioChannelStatus& s, std::int32_t& rate) noexcept;
    // Writes byte 2's word-length fields; ZQAPI_E_INVALID_ARG for bits below 16, more than 24 in
    // all or auxiliary bits other than 0 and 4.
    static ZQAPI_RESULT SetWordLength(ZqMxAudioChannelStatus& s, std::int32_t bits, std::int32_t aux) noexcept;

    std::array<std::uint8_t, 24> m_StatusBytes;  // not cleared at construction
    bool m_Valid = false;
};

class ZqMxAudioChannel {
public:
    ZqMxAudioChannel() = default;
    virtual ~ZqMxAudioChannel() = default;

    std::int32_t m_Index = -1;  // absolute channel number
    bool m_HasData = false;
    std::int32_t m_Reserved1 = -1;
    std::uint32_t* m_Buffer = nullptr;  // 32-bit sample words, not owned
    std::int32_t m_Capacity = 0;        // words
    std::int32_t m_SampleCount = 0;
    ZqMxAudioChannelStatus m_Status;
    std::int32_t m_Reserved2 = -1;
    std::int32_t m_Reserved3 = 1;
};

// A four-tap complex filter over unsigned 8-bit samples: out[2i] and out[2i + 1] are the real and
// imaginary parts of x[i] h0 + x[i-1] h1 + x[i-2] h2 + x[i-3] h3 (h as re0, im0, ... re3, im3;
// samples before x[0] are 0), for i = 0 to n - 1. Returns x[n-3], the oldest sample of the last
// history (0 when n < 3).
double ComplexFir4(const std::uint8_t* x, std::int32_t n, double* out, const double h[8]) noexcept;

}  // namespace Zqapi
