#pragma once
// Conversion of a demodulator's packet stream into the caller's receive format.
//
// The demodulator frames each chunk of its output with a 12-byte header (little-endian): sync
// byte 0x48, packet type (0-3), time stamp seconds (4) and nanoseconds (4), flags (bit 7 start,
// bit 6 error) and the payload length minus one; 1 to 256 payload bytes follow. Type-2 packets
// carry one 188- or 204-byte transport packet. The converter writes transport packets (formats
// 17, 18, 19, 25 and raw 20, with the same time prefixes and flags as TrpFmtConverter) or hands
// the payloads of format 27 to a GSE extractor, whose packets come back as "GSEP" records.

#include "Zqapi/inpchannel/TrpFmtConverter.h"

#include <cstdint>
#include <memory>

namespace Zqapi {

inline constexpr int PS_HEADER_SIZE = 12;
inline constexpr int PS_MAX_PACKET = PS_HEADER_SIZE + 256;  // 268
inline constexpr std::uint8_t PS_SYNC = 0x48;
inline constexpr std::uint32_t ZQAPI_RXMODE_GSE = 27;

// Receives the payloads of format 27 (the GSE extractor of the owner). With `start` the first
// payload byte is already skipped and a GSE packet begins at data[0]. Complete GSE packets go
// back through PsFmtConverter::OnGsePacket.
class IGsePayloadSink {
public:
    virtual ~IGsePayloadSink() = default;
    virtual void OnPayload(const std::uint8_t* data, int length, bool start) = 0;
    // Forgets a partly assembled packet (a new receive mode).
    virtual void Reset() = 0;
};

// Not locked: the owner runs it and reads or clears its flags under its own data lock.
class PsFmtConverter : public IRxFmtConverter {
public:
    explicit PsFmtConverter(IConverterOutput* output);
    ~PsFmtConverter() override = default;
    PsFmtConverter(const PsFmtConverter&) = delete;
    PsFmtConverter& operator=(const PsFmtConverter&) = delete;

    // Stores the mode and starts searching for the packet alignment.
    int SetRxMode(std::uint32_t mode) noexcept override;
    // Converts packets from the n bytes and returns how many the owner may drop. Nothing is looked
    // at below 268 bytes. While searching, a candidate whose following header lies beyond the
    // span is kept for the next call (up to 281 bytes from the candidate are needed to check it).
    int Process(const std::uint8_t* data, int n) noexcept;
    // One packet of at least 268 readable bytes (or its own size); its size, 0 for a bad header.
    int ProcessPacket(const std::uint8_t* p) noexcept;
    // The first position of two consecutive valid headers within the n bytes. When there is none,
    // `offset` is where the search must resume once more data is there (the bytes before it can
    // be dropped).
    static bool FindSync(const std::uint8_t* data, int n, int& offset) noexcept;
    static bool HeaderValid(const std::uint8_t* h) noexcept;
    // Writes one GSE packet as a 16-byte "GSEP" header and the packet.
    void OnGsePacket(const std::uint8_t* packet, int length) noexcept;

    void SetGseSink(IGsePayloadSink* sink) noexcept { m_gse = sink; }

    // Flags: the owner reads and clears them under its data lock.
    int GetFlags(int& status, int& latched) const noexcept override;
    // Flag 2 clears both overflow bytes, flag 4 both sync-error bytes.
    int ClearFlags(int flags) noexcept override;
    int GetTsRate(const ZqTimeOfDay& now, int& rate) const noexcept override;

    bool IsSearching() const noexcept { return m_searching; }
    std::uint32_t Mode() const noexcept { return m_mode; }
    std::uint16_t PacketCounter() const noexcept { return m_counter; }
    // Room for spans that wrap around the end of the owner's DMA ring.
    std::uint8_t* Scratch() noexcept { return m_scratch.get(); }
    static constexpr int kScratchSize = 600;
    static constexpr int kMaxGsePacket = 2 + 4095;  // fixed header and the largest GSE length
    static constexpr int kUnit = 200;
    BitrateMeas& Meter() noexcept { return m_meter; }

private:
    std::uint32_t m_mode = 0;
    bool m_overflowStatus = false;
    bool m_overflowLatched = false;
    bool m_syncErrorStatus = false;
    bool m_syncErrorLatched = false;
    bool m_searching = false;
    std::unique_ptr<std::uint8_t[]> m_scratch;
    std::unique_ptr<std::uint8_t[]> m_gseRecord;  // a "GSEP" record is built here
    BitrateMeas m_meter;
    IConverterOutput* m_output;
    std::uint16_t m_counter = 0;
    IGsePayloadSink* m_gse = nullptr;
};

}  // namespace Zqapi
