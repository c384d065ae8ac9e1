#pragma once
// Datagram-level building blocks of the generator: IPv4/UDP packets with a correct header
// checksum, gzip, "A.B.C.D:P" endpoints and an MSB-first bit writer.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Atsc3Gen {

using Bytes = std::vector<std::uint8_t>;
using Address = std::array<std::uint8_t, 4>;

struct Endpoint {
    Address address{};
    std::uint16_t port = 0;
};

// "239.0.0.1:5000"; throws std::invalid_argument for anything else.
Endpoint ParseEndpoint(const std::string& text);
Address ParseAddress(const std::string& text);

// IPv4 without options (TTL 64, don't-fragment clear, identification as given), UDP checksum 0.
Bytes BuildIpv4Udp(const Address& source, std::uint16_t sourcePort, const Address& destination,
                   std::uint16_t destinationPort, const Bytes& payload, std::uint16_t identification = 0);

Bytes Gzip(const std::string& text);

class BitWriter {
public:
    // Appends the low `bits` bits of value, most significant first.
    void Put(std::uint64_t value, int bits);
    // Pads with zero bits to the next byte.
    void Align();
    const Bytes& Data() const { return m_bytes; }
    std::size_t BitCount() const { return m_bits; }

private:
    Bytes m_bytes;
    std::size_t m_bits = 0;
};

void PutBe16(Bytes& b, std::uint32_t v);
void PutBe32(Bytes& b, std::uint32_t v);

}  // namespace Atsc3Gen
