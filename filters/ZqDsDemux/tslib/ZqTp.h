#pragma once
// Transport packet access of the demultiplexer's TS library: a view over one packet that answers
// the header and adaptation-field questions bit-exactly, the library's two exception classes, the
// absent-time marker and the PTS/DTS reading of a collected PES header.

#include <cstdint>
#include <exception>
#include <utility>

namespace ZqapiTs {

// Marks an absent 64-bit time (PCR, PTS, DTS, arrival time).
inline constexpr std::int64_t NoTime = static_cast<std::int64_t>(0x8000000000000000ull);

// Thrown by the packet accessors when the packet buffer is null or shorter than 188 bytes.
class InvalidTpBufferExc : public std::exception {
public:
    const char* what() const noexcept override { return "TP buffer is invalid"; }
};

// Thrown by the bit and byte readers when a read would pass the end of their buffer.
class InvalidBitIdxExc : public std::exception {
public:
    const char* what() const noexcept override { return "InvalidBitIdxExc: Read outside the buffer"; }
};

// A view over one transport packet (188 bytes, or 204 with Reed-Solomon bytes behind). Built on
// the stack per packet; it never owns the bytes it reads.
class ZqTp {
public:
    ZqTp(const std::uint8_t* data, std::int32_t size) noexcept : m_data(data), m_size(size) {}
    virtual ~ZqTp() = default;
    ZqTp(const ZqTp&) = default;
    ZqTp& operator=(const ZqTp&) = default;

    // A buffer that holds at least one whole packet.
    bool IsValid() const noexcept { return m_data != nullptr && m_size >= 188; }

    // Header fields; each throws InvalidTpBufferExc on an invalid packet.
    std::int32_t Pid() const;
    std::int32_t PayloadUnitStart() const;
    std::int32_t ContinuityCounter() const;
    bool PayloadPresent() const;
    bool PcrFlag() const;
    bool Discontinuity() const;
    // The PCR in 27 MHz units, or NoTime.
    std::int64_t Pcr() const;

    // The adaptation field from its length byte on (length includes that byte), or null with 0.
    const std::uint8_t* AdaptationField(std::int32_t& length) const noexcept;
    // The payload bytes (never the Reed-Solomon bytes), or null with 0.
    const std::uint8_t* Payload(std::int32_t& length) const noexcept;

    const std::uint8_t* Data() const noexcept { return m_data; }
    std::int32_t Size() const noexcept { return m_size; }

private:
    void Check() const
    {
        if (!IsValid()) {
            throw InvalidTpBufferExc();
        }
    }
    std::int32_t Afc() const noexcept { return (m_data[3] >> 4) & 3; }

    const std::uint8_t* m_data;
    std::int32_t m_size;
};

// {DTS, PTS} in 90 kHz units from the bytes of a collected PES packet (from its start code on);
// each NoTime when absent.
std::pair<std::int64_t, std::int64_t> PesTimeStamps(const std::uint8_t* bytes, std::int32_t count) noexcept;

// True for stream ids whose PES packets carry the optional header fields.
bool PesHasHeaderFields(std::int32_t streamId) noexcept;

}  // namespace ZqapiTs
