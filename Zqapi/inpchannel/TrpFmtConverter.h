#pragma once
// Conversion of received transparent-packet units into packets of the caller's receive format,
// and the sliding-window rate meter shared by the receive paths.
//
// A transparent-packet unit is 216 bytes, little-endian: time stamp seconds (4) and nanoseconds
// (4), a 204-byte payload of which the first packet-size bytes count, a marker byte (high nibble
// 0x5, bit 3 = unit valid), the packet size (188 or 204; in raw reception any value up to 204)
// and a 16-bit sequence number that grows by one per unit.

#include "Zqapi/public/ZqTimeOfDay.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zqapi {

inline constexpr int TRP_UNIT_SIZE = 216;
inline constexpr int TRP_UNIT_PAYLOAD = 8;
inline constexpr int TRP_UNIT_MARKER = 212;

// Receive flags of the channels.
inline constexpr std::int32_t ZQAPI_RX_FLAG_OVERFLOW = 2;
inline constexpr std::int32_t ZQAPI_RX_FLAG_UNIT_ERROR = 4;

// Receive-mode words as the converters read them: bits 0-4 the packet format, bit 24 a 4-byte
// 54 MHz time stamp before every packet, bit 26 (without bit 24) the unit's own time of day.
inline constexpr std::uint32_t ZQAPI_RXMODE_ST188 = 17;
inline constexpr std::uint32_t ZQAPI_RXMODE_ST204 = 18;
inline constexpr std::uint32_t ZQAPI_RXMODE_STMP2 = 19;
inline constexpr std::uint32_t ZQAPI_RXMODE_STRAW = 20;
inline constexpr std::uint32_t ZQAPI_RXMODE_RAWASI = 24;
inline constexpr std::uint32_t ZQAPI_RXMODE_STTRP = 25;
inline constexpr std::uint32_t ZQAPI_RXMODE_TIMESTAMP32 = 0x1000000;
inline constexpr std::uint32_t ZQAPI_RXMODE_TIMESTAMP64 = 0x4000000;

// A time of day in ticks of the 54 MHz clock: seconds x 54000000 + nanoseconds x 54 / 1000.
inline std::uint64_t ZqTicks54(const ZqTimeOfDay& t) noexcept
{
    return std::uint64_t{t.m_Seconds} * 54000000u + std::uint64_t{t.m_Nanoseconds} * 54u / 1000u;
}

// Where converted bytes go (a channel's receive FIFO).
class IConverterOutput {
public:
    virtual ~IConverterOutput() = default;
    // Bytes that can be written now.
    virtual int GetFreeSpace() = 0;
    // Appends length bytes received at `time`; the converters pass a tag of -1.
    virtual void Write(const ZqTimeOfDay* time, std::uint32_t tag, const std::uint8_t* data, int length) = 0;
};

// The rate of a byte stream over a sliding window of time-stamped samples. A gap or a step back
// in time restarts it; a rate that drifts away from the window's average by more than the
// threshold in bytes restarts it from the latest sample. Not locked: one thread at a time.
class BitrateMeas {
public:
    BitrateMeas(std::int64_t windowNs, std::int32_t thresholdBytes);
    virtual ~BitrateMeas() = default;

    // Adds the bytes received at time t.
    void Update(const ZqTimeOfDay& t, int bytes) noexcept;
    // The next Update starts a new measurement.
    void Reset() noexcept { m_restartPending = true; }
    // The rate in bit/s; 0 while a restart is pending or when `now` is before the last sample or
    // more than the maximum gap after it.
    double GetRate(const ZqTimeOfDay& now) const noexcept;

    static constexpr std::int64_t kMinSampleNs = 10000000;  // 10 ms
    static constexpr std::int64_t kMaxGapNs = 100000000;    // 100 ms

private:
    struct Sample {
        std::int64_t m_DurationNs;
        std::int64_t m_Bytes;
    };
    void Restart(const ZqTimeOfDay& t, int bytes) noexcept;
    void Push(const Sample& s) noexcept;
    void PopOldest() noexcept;

    // The samples, a ring sized at construction so that updates never allocate.
    std::vector<Sample> m_samples;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::int64_t m_totalNs = 0;
    std::int64_t m_totalBytes = 0;
    double m_deviation = 0.0;
    bool m_restartPending = false;
    ZqTimeOfDay m_last{};
    std::int32_t m_pendingBytes = 0;
    double m_rate = 0.0;
    std::int64_t m_driftWindowNs;
    std::int64_t m_windowNs;
    std::int32_t m_threshold;
};

// What a receive channel asks of its format converter besides the data: the receive mode, the
// overflow and sync flags and the measured rate. Called under the owner's data lock.
class IRxFmtConverter {
public:
    virtual ~IRxFmtConverter() = default;
    virtual int SetRxMode(std::uint32_t mode) noexcept = 0;
    virtual int GetFlags(int& status, int& latched) const noexcept = 0;
    // Flag 2 clears both overflow bytes, flag 4 both sync or unit-error bytes.
    virtual int ClearFlags(int flags) noexcept = 0;
    // The rate in bit/s at `now`, at most INT_MAX.
    virtual int GetTsRate(const ZqTimeOfDay& now, int& rate) const noexcept = 0;
};

// Converts a stream of transparent-packet units into the receive format, keeps the overflow and
// unit-error flags, finds the unit alignment again when it is lost and measures the rate in
// 188-byte packets (raw reception: in received bytes). Not locked: the owner runs it and reads or
// clears its flags under its own lock.
class TrpFmtConverter : public IRxFmtConverter {
public:
    explicit TrpFmtConverter(IConverterOutput* output);
    ~TrpFmtConverter() override = default;
    TrpFmtConverter(const TrpFmtConverter&) = delete;
    TrpFmtConverter& operator=(const TrpFmtConverter&) = delete;

    // Takes the mode at the start of reception and leaves the searching state.
    int SetRxMode(std::uint32_t mode) noexcept override;
    // Converts what it can of `count` bytes; `consumed` is how many the caller may drop.
    void Convert(const std::uint8_t* data, int count, int& consumed) noexcept;
    // One unit of 216 bytes.
    void ProcessUnit(const std::uint8_t* unit) noexcept;
    int GetFlags(int& status, int& latched) const noexcept override;
    int GetTsRate(const ZqTimeOfDay& now, int& rate) const noexcept override;
    // Flag 2 clears both overflow bytes, flag 4 both unit-error bytes.
    int ClearFlags(int flags) noexcept override;

    bool IsSearching() const noexcept { return m_searching; }
    // Four units of room that the owner uses to present data wrapping around a DMA ring's end.
    std::uint8_t* BounceBuffer() noexcept { return m_bounce.get(); }
    BitrateMeas& Meter() noexcept { return m_meter; }

private:
    bool SizeValid(std::uint8_t size) const noexcept;
    bool Aligned(const std::uint8_t* p) const noexcept;

    std::uint32_t m_mode = 0;
    bool m_overflowStatus = false;
    bool m_overflowLatched = false;
    bool m_unitErrorStatus = false;
    bool m_unitErrorLatched = false;
    bool m_searching = false;
    std::unique_ptr<std::uint8_t[]> m_bounce;
    BitrateMeas m_meter;
    IConverterOutput* m_output;
};

}  // namespace Zqapi
