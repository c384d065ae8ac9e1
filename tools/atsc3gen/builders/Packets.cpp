/*
 * Builds the raw bytes of the generator's packets: big-endian fields, bit fields, gzip data and
 * whole IPv4/UDP datagrams; it also reads addresses from text. The Put functions append to what is
 * already written, so the order of calls is the layout. Refused input and zlib failures end in
 * exceptions.
 */
#include "tools/atsc3gen/builders/Packets.h"

#include <zlib.h>

#include <stdexcept>

namespace Atsc3Gen {

Address ParseAddress(const std::string& text)
{
    Address a{};
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t used = 0;
        // std::stoul itself throws when no number follows, as after the last dot of "1.2.3.".
        const unsigned long value = std::stoul(text.substr(at), &used, 10);
        if (used == 0 || value > 255)
            throw std::invalid_argument("bad address " + text);
        a[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
        at += used;
        if (i < 3) {
            if (at >= text.size() || text[at] != '.')
                throw std::invalid_argument("bad address " + text);
            ++at;
        }
    }
    // Refuses text left after the fourth number, as in "1.2.3.4.5".
    if (at != text.size())
        throw std::invalid_argument("bad address " + text);
    return a;
}

Endpoint ParseEndpoint(const std::string& text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        throw std::invalid_argument("expected ADDRESS:PORT, got " + text);
    Endpoint e;
    e.address = ParseAddress(text.substr(0, colon));
    const unsigned long port = std::stoul(text.substr(colon + 1));
    if (port > 65535)
        throw std::invalid_argument("bad port in " + text);
    e.port = static_cast<std::uint16_t>(port);
    return e;
}

// Bits above the low 16 are dropped: 0x12345 is written as 23 45.
void PutBe16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void PutBe32(Bytes& b, std::uint32_t v)
{
    PutBe16(b, v >> 16);
    PutBe16(b, v & 0xFFFF);
}

Bytes BuildIpv4Udp(const Address& source, std::uint16_t sourcePort, const Address& destination,
                   std::uint16_t destinationPort, const Bytes& payload, std::uint16_t identification)
{
    // 20 bytes of IPv4 header without options and 8 of UDP header.
    const std::size_t total = 28 + payload.size();
    if (total > 65535)
        throw std::invalid_argument("datagram too large");
    Bytes p;
    p.reserve(total);
    p.push_back(0x45);
    p.push_back(0);
    PutBe16(p, static_cast<std::uint32_t>(total));
    PutBe16(p, identification);
    PutBe16(p, 0);
    p.push_back(64);
    p.push_back(17);
    PutBe16(p, 0);
    p.insert(p.end(), source.begin(), source.end());
    p.insert(p.end(), destination.begin(), destination.end());
    // The checksum field is still zero here, as the sum requires. Carries are folded back in, so
    // 0x2A3F0 becomes 0xA3F2, and the complement goes into bytes 10 and 11.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    p[10] = static_cast<std::uint8_t>(~sum >> 8);
    p[11] = static_cast<std::uint8_t>(~sum);
    PutBe16(p, sourcePort);
    PutBe16(p, destinationPort);
    PutBe16(p, static_cast<std::uint32_t>(8 + payload.size()));
    // A UDP checksum of zero means that none was computed, which IPv4 allows.
    PutBe16(p, 0);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Bytes Gzip(const std::string& text)
{
    z_stream stream{};
    // Window bits of 31 are 15 plus 16, which makes zlib write a gzip header and trailer.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // Sized for the whole result, so that a single deflate call with Z_FINISH can complete.
    Bytes out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Tested after deflateEnd, so that the stream is freed on failure too.
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

// Writes the highest bit first and adds a zero byte whenever a new one begins. Put(5, 3) on an
// empty writer gives 0xA0.
void BitWriter::Put(std::uint64_t value, int bits)
{
    for (int i = bits - 1; i >= 0; --i) {
        if (m_bits % 8 == 0)
            m_bytes.push_back(0);
        if ((value >> i) & 1)
            m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> (m_bits % 8));
        ++m_bits;
    }
}

// The skipped bits stay zero, and the next Put begins a new byte.
void BitWriter::Align()
{
    m_bits = m_bytes.size() * 8;
}

}  // namespace Atsc3Gen
