/*
 * Reads a whole capture into memory and returns the IPv4 packets in it, and writes packets out in
 * either capture format. The reader tells the formats apart by the first four bytes; both paths
 * hand their frames with a link type to AddFrame, which drops a frame when IpOffset finds no
 * packet in it. The writer picks its format once, from the file name, and builds headers and
 * records as bytes for Put. Put only remembers a write error, so a caller has to end with Close to
 * learn of it.
 */
#include "tools/atsc3gen/builders/Capture.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Atsc3Gen {
namespace {

// The caller must make sure that four bytes exist at `at`. The top byte is widened first, since an
// int of 128 or more shifted by 24 would reach the sign bit.
std::uint32_t Read32(const Bytes& b, std::size_t at, bool little)
{
    return little ? (b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24)
                  : (static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

std::uint16_t Read16(const Bytes& b, std::size_t at, bool little)
{
    return static_cast<std::uint16_t>(little ? (b[at] | b[at + 1] << 8) : (b[at] << 8 | b[at + 1]));
}

// Where the IPv4 packet starts in a frame; false for frames without one.
bool IpOffset(std::uint32_t linkType, const std::uint8_t* f, std::size_t size, std::size_t& offset)
{
    std::size_t at = 0;
    std::uint16_t etherType = 0;
    switch (linkType) {
    case 1:  // Ethernet, with any 802.1Q tags
        at = 12;
        if (size < 14)
            return false;
        etherType = static_cast<std::uint16_t>(f[12] << 8 | f[13]);
        // Each tag puts four bytes in front of the next type field: an untagged frame has its
        // packet at 14, one tag moves it to 18. A frame cut inside a tag keeps 0x8100 and is
        // rejected below the switch.
        while (etherType == 0x8100 && size >= at + 6) {
            at += 4;
            etherType = static_cast<std::uint16_t>(f[at] << 8 | f[at + 1]);
        }
        at += 2;
        break;
    case 101:  // raw IP
    case 228:  // raw IPv4
        etherType = 0x0800;
        break;
    case 113:  // Linux cooked
        if (size < 16)
            return false;
        etherType = static_cast<std::uint16_t>(f[14] << 8 | f[15]);
        at = 16;
        break;
    case 276:  // Linux cooked v2
        if (size < 20)
            return false;
        etherType = static_cast<std::uint16_t>(f[0] << 8 | f[1]);
        at = 20;
        break;
    default:
        return false;
    }
    if (etherType != 0x0800 || size < at + 20 || (f[at] >> 4) != 4)
        return false;
    offset = at;
    return true;
}

void AddFrame(std::vector<CapturedIp>& out, std::uint32_t linkType, std::uint64_t timeNs, const std::uint8_t* frame,
              std::size_t size)
{
    std::size_t offset = 0;
    if (IpOffset(linkType, frame, size, offset))
        out.push_back(CapturedIp{timeNs, Bytes(frame + offset, frame + size)});
}

void Put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<CapturedIp> ReadCaptureIp(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    const Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.size() < 24)
        throw std::runtime_error(path + " is no capture file");
    std::vector<CapturedIp> out;
    const std::uint32_t magicLe = Read32(data, 0, true);
    // This block type reads the same in both byte orders, so it can be tested before the order is
    // known.
    if (magicLe == 0x0A0D0D0A) {
        // pcapng: blocks of type, length, body, length.
        bool little = true;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> interfaces;  // link type, ticks per second
        std::size_t at = 0;
        while (at + 12 <= data.size()) {
            std::uint32_t type = Read32(data, at, little);
            // Each section sets its own byte order, which has to be known before the length is
            // read, and numbers its interfaces from zero again.
            if (type == 0x0A0D0D0A) {
                little = Read32(data, at + 8, true) == 0x1A2B3C4D;
                type = 0x0A0D0D0A;
                interfaces.clear();
            }
            const std::uint32_t length = Read32(data, at + 4, little);
            // 12 bytes are the type and the two lengths. A length below that, unaligned or past
            // the end stops the loop, and the packets found so far are returned.
            if (length < 12 || length % 4 != 0 || length > data.size() - at)
                break;
            const std::size_t body = at + 8;
            if (type == 1 && length >= 20) {
                std::uint64_t resolution = 1000000;
                for (std::size_t o = body + 8; o + 4 <= at + length - 4;) {
                    const std::uint16_t code = Read16(data, o, little);
                    const std::uint16_t optionLength = Read16(data, o + 2, little);
                    if (code == 0)
                        break;
                    if (code == 9 && optionLength >= 1) {
                        // The top bit picks the base and the low seven bits the exponent: 9 gives
                        // 10^9 ticks per second, 0x8A gives 2^10 = 1024.
                        const std::uint8_t r = data[o + 4];
                        resolution = 1;
                        for (int i = 0; i < (r & 0x7F); ++i)
                            resolution *= (r & 0x80) ? 2 : 10;
                    }
                    // Option values are padded to four bytes, so a one-byte value advances by 4 +
                    // 4 = 8.
                    o += 4 + (optionLength + 3u) / 4u * 4u;
                }
                interfaces.emplace_back(Read16(data, body, little), resolution);
            } else if (type == 6 && length >= 32) {
                const std::uint32_t iface = Read32(data, body, little);
                const std::uint64_t ticks = static_cast<std::uint64_t>(Read32(data, body + 4, little)) << 32 |
                                            Read32(data, body + 8, little);
                const std::uint32_t captured = Read32(data, body + 12, little);
                // 32 is the block's fixed part: 8 bytes of header, 20 of packet fields and the
                // closing length. The size test above keeps the subtraction from wrapping.
                if (iface < interfaces.size() && captured <= length - 32) {
                    const auto [linkType, resolution] = interfaces[iface];
                    const std::uint64_t ns = resolution >= 1000000000 ? ticks / (resolution / 1000000000)
                                                                      : ticks * (1000000000 / resolution);
                    AddFrame(out, linkType, ns, data.data() + body + 20, captured);
                }
            } else if (type == 3 && length >= 16 && !interfaces.empty()) {
                const std::size_t captured = length - 16;
                AddFrame(out, interfaces[0].first, 0, data.data() + body + 4, captured);
            }
            at += length;
        }
        return out;
    }
    bool little = true;
    bool nano = false;
    if (magicLe == 0xA1B2C3D4 || magicLe == 0xA1B23C4D) {
        nano = magicLe == 0xA1B23C4D;
    } else if (Read32(data, 0, false) == 0xA1B2C3D4 || Read32(data, 0, false) == 0xA1B23C4D) {
        little = false;
        nano = Read32(data, 0, false) == 0xA1B23C4D;
    } else {
        throw std::runtime_error(path + " is no capture file");
    }
    const std::uint32_t linkType = Read32(data, 20, little) & 0xFFFF;
    std::size_t at = 24;
    while (at + 16 <= data.size()) {
        const std::uint64_t seconds = Read32(data, at, little);
        const std::uint64_t fraction = Read32(data, at + 4, little);
        const std::uint32_t captured = Read32(data, at + 8, little);
        // Stepping over the record header first makes the check below compare with the bytes that
        // are left; a record cut at the end of the file is dropped.
        at += 16;
        if (captured > data.size() - at)
            break;
        // In a microsecond file, 2 seconds and a fraction of 500000 become 2500000000 ns.
        AddFrame(out, linkType, seconds * 1000000000 + fraction * (nano ? 1 : 1000), data.data() + at, captured);
        at += captured;
    }
    return out;
}

// The length test keeps size() - 7 from wrapping for short names. The comparison is
// case-sensitive, so ".PCAPNG" gives a classic file.
CaptureWriter::CaptureWriter(const std::string& path)
    : m_file(std::fopen(path.c_str(), "wb")),
      m_pcapng(path.size() >= 7 && path.compare(path.size() - 7, 7, ".pcapng") == 0)
{
    if (!m_file)
        throw std::runtime_error("cannot create " + path);
    Bytes header;
    if (m_pcapng) {
        // Section header block, then one Ethernet interface with microsecond time stamps.
        Put32(header, 0x0A0D0D0A);
        // 28 counts the whole block, both lengths included: 4 + 4 + 4 + 2 + 2 + 8 + 4. The two
        // all-ones words leave the section length unspecified.
        Put32(header, 28);
        Put32(header, 0x1A2B3C4D);
        Put16(header, 1);
        Put16(header, 0);
        Put32(header, 0xFFFFFFFF);
        Put32(header, 0xFFFFFFFF);
        Put32(header, 28);
        Put32(header, 1);
        Put32(header, 20);
        Put16(header, 1);
        Put16(header, 0);
        Put32(header, 262144);
        Put32(header, 20);
    } else {
        Put32(header, 0xA1B2C3D4);
        Put16(header, 2);
        Put16(header, 4);
        Put32(header, 0);
        Put32(header, 0);
        Put32(header, 262144);
        Put32(header, 1);
    }
    Put(header);
}

CaptureWriter::~CaptureWriter()
{
    if (m_file)
        std::fclose(m_file);
}

// Must not be called after Close, which sets m_file to null.
void CaptureWriter::Write(std::uint64_t timeNs, const Bytes& ip)
{
    Bytes frame;
    frame.reserve(ip.size() + 14);
    // Bytes 16 to 19 are the destination address. A group address maps its low 23 bits into the
    // MAC, so a second byte of 255 becomes 0x7F.
    if (ip.size() >= 20 && ip[16] >= 224 && ip[16] <= 239)
        frame.insert(frame.end(), {0x01, 0x00, 0x5E, static_cast<std::uint8_t>(ip[17] & 0x7F), ip[18], ip[19]});
    else
        frame.insert(frame.end(), {0x02, 0x00, 0x00, 0x00, 0x00, 0x02});
    frame.insert(frame.end(), {0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00});
    frame.insert(frame.end(), ip.begin(), ip.end());
    const auto size = static_cast<std::uint32_t>(frame.size());
    const std::uint64_t micros = timeNs / 1000;
    Bytes record;
    if (m_pcapng) {
        // A 61-byte frame takes 64 bytes here and gives a block of 96; the packet length fields
        // keep 61 so that readers can drop the padding.
        const std::uint32_t padded = (size + 3) / 4 * 4;
        Put32(record, 6);
        Put32(record, 32 + padded);
        Put32(record, 0);
        Put32(record, static_cast<std::uint32_t>(micros >> 32));
        Put32(record, static_cast<std::uint32_t>(micros));
        Put32(record, size);
        Put32(record, size);
        record.insert(record.end(), frame.begin(), frame.end());
        record.resize(record.size() + (padded - size), 0);
        Put32(record, 32 + padded);
    } else {
        Put32(record, static_cast<std::uint32_t>(micros / 1000000));
        Put32(record, static_cast<std::uint32_t>(micros % 1000000));
        Put32(record, size);
        Put32(record, size);
        record.insert(record.end(), frame.begin(), frame.end());
    }
    Put(record);
}

void CaptureWriter::Put(const Bytes& bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
        m_failed = true;
}

// Buffered bytes may be written only in fclose, so its result counts as well. m_file is cleared
// before the throw, which keeps the destructor from closing it twice and makes a second Close do
// nothing.
void CaptureWriter::Close()
{
    if (!m_file)
        return;
    const bool closeFailed = std::fclose(m_file) != 0;
    m_file = nullptr;
    if (m_failed || closeFailed)
        throw std::runtime_error("writing the capture failed");
}

}  // namespace Atsc3Gen
