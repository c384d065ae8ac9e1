#pragma once
// The engine's packet input: takes chunks of bytes of any size, finds and keeps packet sync for
// 188- or 204-byte packets, stamps each packet with a 54 MHz time from the byte count at a given
// bit rate and hands it to the engine. Also the PES buffer that collects one PID's payloads.

#include "filters/ZqDsDemux/tslib/TsInfoImpl.h"

#include <cstdint>
#include <memory>

namespace ZqapiTs {

class ZqTsInfoInput {
public:
    virtual ~ZqTsInfoInput() = default;
    virtual void Push(const std::uint8_t* bytes, std::int32_t length) = 0;
};

class ZqTsPacketInput : public ZqTsInfoInput {
public:
    // Sets the rate that turns bytes into time; returns the rate in use.
    virtual std::int32_t SetBitrate(std::int32_t bitsPerSecond) = 0;
};

class TsPacketInputImpl : public ZqTsPacketInput {
public:
    TsPacketInputImpl(TsInfoImpl* engine, std::int32_t bitrate) noexcept;

    void Push(const std::uint8_t* bytes, std::int32_t length) override;
    std::int32_t SetBitrate(std::int32_t bitsPerSecond) override;

    std::int64_t PacketTime() const noexcept { return m_packetTime; }
    std::int32_t Staged() const noexcept { return m_staged; }

private:
    void AdvanceTime(std::int64_t bytes) noexcept;
    std::int32_t FindSync(const std::uint8_t* bytes, std::int32_t n);
    std::int32_t ProcessPackets(const std::uint8_t* bytes, std::int32_t n);
    void Append(const std::uint8_t* bytes, std::int32_t n) noexcept;
    void Drop(std::int32_t n) noexcept;

    TsInfoImpl* m_tsInfo;
    std::int32_t m_bitrate;
    std::uint8_t m_staging[2048];
    std::int32_t m_staged = 0;
    std::int64_t m_packetTime = 0;
    std::int64_t m_baseTime = 0;
    std::int64_t m_bitCount = 0;
    std::int32_t m_badSyncCount = 0;
};

// A new packet input for the engine (null when it cannot be allocated).
std::unique_ptr<TsPacketInputImpl> CreateTsPacketInput(TsInfoImpl* engine, std::int32_t bitrate);

// One PES packet collected from the payloads of one PID's packets.
class ZqPes {
public:
    class DataBuffer {
    public:
        DataBuffer() = default;
        DataBuffer(std::uint8_t* data, std::int32_t capacity) noexcept : m_data(data), m_capacity(capacity), m_owns(false) {}
        virtual ~DataBuffer();
        DataBuffer(const DataBuffer&) = delete;
        DataBuffer& operator=(const DataBuffer&) = delete;
        // New capacity, or -1 when the buffer does not own its bytes.
        std::int32_t Resize(std::int32_t capacity);

        std::uint8_t* m_data = nullptr;
        std::int32_t m_capacity = 0;
        bool m_owns = true;
    };

    enum State : std::int32_t { kIdle = 0, kCollecting = 1, kComplete = 2 };

    ZqPes() = default;
    // Over existing bytes (not owned); a length above 0 makes it complete.
    ZqPes(std::uint8_t* data, std::int32_t capacity, std::int32_t length) noexcept;
    virtual ~ZqPes() = default;

    // Adds a packet's payload; true when the PES is complete. startsNext: the packet belongs to
    // the next PES.
    bool AddPacket(const ZqTp& packet, bool& startsNext);
    bool AddFirstPacket(const ZqTp& packet);
    void Reset();
    const std::uint8_t* Payload(std::int32_t& length) const noexcept;
    const std::uint8_t* Header(std::int32_t& headerLength) const noexcept;
    std::int32_t StreamId() const noexcept { return m_length >= 4 ? m_buffer.m_data[3] : -1; }
    static bool HasHeaderFields(std::int32_t streamId) noexcept { return PesHasHeaderFields(streamId); }
    // {DTS, PTS} of the collected header.
    std::pair<std::int64_t, std::int64_t> GetTimeStamps() const noexcept;

    std::int32_t m_state = kIdle;
    DataBuffer m_buffer;
    std::int32_t m_length = 0;
};

}  // namespace ZqapiTs
