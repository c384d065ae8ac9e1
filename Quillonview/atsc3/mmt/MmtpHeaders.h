#pragma once
// The headers of an MMTP packet as the MMT analysis reads them: the packet header, the payload
// header of signalling messages (packet type 2) and that of MPU fragments (packet type 0). Each
// reader takes a byte range and fills a plain record; payload ranges point into the caller's
// buffer, which must outlive the record. Every read past the end throws OutOfBoundsException.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Atsc3 {

inline constexpr std::uint8_t kMmtpPacketMpu = 0;
inline constexpr std::uint8_t kMmtpPacketSignaling = 2;

struct MmtpHeader {
    std::uint8_t version = 0;               // 2 bits
    std::uint8_t packetCounterFlag = 0;     // C
    std::uint8_t fecType = 0;               // 2 bits
    std::uint8_t extensionFlag = 0;         // X
    std::uint8_t randomAccessPoint = 0;     // R
    std::uint8_t qosFlag = 0;               // Q
    std::uint8_t flowIdentifierFlag = 0;    // F
    std::uint8_t flowExtensionFlag = 0;     // E
    std::uint8_t compressionFlag = 0;       // B
    std::uint8_t indicatorFlag = 0;         // I
    std::uint8_t packetType = 0;            // 4 bits
    std::uint16_t packetId = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t packetSequenceNumber = 0;
    std::uint32_t packetCounter = 0;        // 0 unless C
    std::uint8_t reserved = 0;              // r
    std::uint8_t tb = 0;                    // 2 bits
    std::uint8_t ds = 0;                    // 3 bits
    std::uint8_t tp = 0;                    // 3 bits
    std::uint8_t flowLabel = 0;             // 7 bits
    // The header extension is checked against the data and dropped: this list stays empty.
    std::vector<std::uint8_t> headerExtension;
    const std::uint8_t* payload = nullptr;  // after the header, before the FEC trailer
    std::size_t payloadSize = 0;
    std::uint32_t sourceFecPayloadId = 0;   // the last 4 bytes when the FEC type is 1

    ~MmtpHeader();
};

struct SignalingPayloadHeader {
    std::int32_t fragmentationIndicator = 0;  // f_i: 0 whole, 1 first, 2 middle, 3 last fragment
    std::uint8_t lengthExtension = 0;         // H
    std::uint8_t aggregation = 0;             // A
    std::uint8_t fragmentCounter = 0;         // fragments that follow this one
    const std::uint8_t* message = nullptr;    // the rest of the payload; empty when A is set
    std::size_t messageSize = 0;
};

inline constexpr std::uint8_t kMpuFragmentMetadata = 0;
inline constexpr std::uint8_t kMpuFragmentMovieMetadata = 1;
inline constexpr std::uint8_t kMpuFragmentMfu = 2;

struct MpuPayloadHeader {
    std::uint16_t length = 0;  // bytes after this field
    std::uint8_t fragmentType = 0;
    std::uint8_t timed = 0;
    std::uint8_t fragmentationIndicator = 0;
    std::uint8_t aggregation = 0;
    std::uint8_t fragmentCounter = 0;
    std::uint32_t mpuSequenceNumber = 0;
    std::uint16_t dataUnitLength = 0;  // the first one, when A is set
    std::uint32_t movieFragmentSequenceNumber = 0;
    std::uint32_t sampleNumber = 0;
    std::uint32_t offset = 0;
    std::uint8_t priority = 0;
    std::uint8_t dependencyCounter = 0;
    std::uint32_t itemId = 0;
    const std::uint8_t* data = nullptr;  // to the end of the MPU payload
    std::size_t dataSize = 0;
};

MmtpHeader ParseMmtpHeader(const std::uint8_t* data, std::size_t size);
SignalingPayloadHeader ParseSignalingPayloadHeader(const std::uint8_t* data, std::size_t size);
// A length field that announces more than follows throws std::logic_error "Invalid bytestream".
MpuPayloadHeader ParseMpuPayloadHeader(const std::uint8_t* data, std::size_t size);

}  // namespace Atsc3
