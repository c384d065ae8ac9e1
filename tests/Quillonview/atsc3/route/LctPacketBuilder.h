/*
 * Builds LCT packets in memory and can wrap a payload in an IPv4/UDP datagram, so tests need no
 * recorded data. A set of fields whose defaults form a valid header is written out byte by byte in
 * wire order, with multi-byte numbers big-endian. The fields are not checked against each other,
 * which lets a test make a malformed packet by changing one of them. Each builder returns a vector
 * of its own, so a finished LCT packet can serve as the payload of a datagram.
 */
#pragma once
// LCT packets for the ROUTE tests, written from RFC 5651's field layout.

#include <array>
#include <cstdint>
#include <vector>

namespace RouteTest {

struct LctFields {
    std::uint8_t byte0 = 0x12;  // V = 1, C = 0, PSI = 2
    std::uint8_t byte1 = 0xA0;  // S = 1, O = 1, H = 0
    // Counts 32-bit words including extensions. It is not derived from them, so a test that adds 8
    // bytes must also set 6 here, unless it wants a mismatch.
    std::uint8_t headerWords = 4;
    std::uint32_t tsi = 0;
    std::uint32_t toi = 0;
    bool close = false;
    std::vector<std::uint8_t> extensions;  // placed after the TOI
};

// Appends the highest byte first: 0x01020304 becomes 01 02 03 04.
inline void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Header, extensions, 32-bit start offset, payload.
inline std::vector<std::uint8_t> MakeLctPacket(const LctFields& f, std::uint32_t startOffset,
                                               const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> out;
    out.push_back(f.byte0);
    // Closing sets the lowest bit and leaves the others as given, so a test's own flag byte
    // survives.
    out.push_back(static_cast<std::uint8_t>(f.byte1 | (f.close ? 1 : 0)));
    out.push_back(f.headerWords);
    out.push_back(0);  // codepoint
    PutBe32(out, 0);   // CCI
    PutBe32(out, f.tsi);
    PutBe32(out, f.toi);
    // The extensions go in as raw bytes without padding. A size that is no multiple of four would
    // shift the start offset off the word boundary.
    out.insert(out.end(), f.extensions.begin(), f.extensions.end());
    PutBe32(out, startOffset);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Short form for packets with a valid header and no extensions, where just the ids, the close flag
// and the data vary.
inline std::vector<std::uint8_t> MakeLctPacket(std::uint32_t tsi, std::uint32_t toi, std::uint32_t startOffset,
                                               const std::vector<std::uint8_t>& payload, bool close)
{
    LctFields f;
    f.tsi = tsi;
    f.toi = toi;
    f.close = close;
    return MakeLctPacket(f, startOffset, payload);
}

}  // namespace RouteTest

namespace RouteTest {

// An IPv4/UDP datagram around a payload (no options, checksums 0).
inline std::vector<std::uint8_t> MakeUdpDatagram(const std::array<std::uint8_t, 4>& source,
                                                 const std::array<std::uint8_t, 4>& destination, std::uint16_t port,
                                                 const std::vector<std::uint8_t>& payload)
{
    // The UDP length includes its own 8-byte header, and the IP total adds 20 more: 100 payload
    // bytes give 108 and 128. Both go into 16-bit fields, so the payload must stay at or below
    // 65507 bytes.
    const std::size_t udpLength = 8 + payload.size();
    const std::size_t total = 20 + udpLength;
    // 0x45 means IPv4 with a header of 5 words, 0x40 sets "don't fragment", 64 is the time to live
    // and 17 is UDP.
    std::vector<std::uint8_t> out = {0x45, 0, static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total),
                                     0, 0, 0x40, 0, 64, 17, 0, 0};
    out.insert(out.end(), source.begin(), source.end());
    out.insert(out.end(), destination.begin(), destination.end());
    const std::uint16_t sourcePort = 50000;
    out.push_back(static_cast<std::uint8_t>(sourcePort >> 8));
    out.push_back(static_cast<std::uint8_t>(sourcePort));
    out.push_back(static_cast<std::uint8_t>(port >> 8));
    out.push_back(static_cast<std::uint8_t>(port));
    out.push_back(static_cast<std::uint8_t>(udpLength >> 8));
    out.push_back(static_cast<std::uint8_t>(udpLength));
    // In UDP over IPv4 a zero checksum means that none was computed.
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace RouteTest
