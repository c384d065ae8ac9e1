#pragma once
// Helpers of the elementary-stream parser tests: a bit writer that builds syntax the way the
// standards write it, emulation prevention for NAL units, a PES demultiplexer for the fixtures,
// and a fixed wall clock.

#include "tests/FileBytes.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace EsTest {

class BitWriter {
public:
    BitWriter& Put(std::uint64_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            PutBit(static_cast<int>((value >> i) & 1));
        }
        return *this;
    }
    BitWriter& Ue(std::uint32_t value)
    {
        const std::uint64_t v = static_cast<std::uint64_t>(value) + 1;
        int n = 0;
        while ((v >> (n + 1)) != 0) {
            ++n;
        }
        Put(0, n);
        return Put(v, n + 1);
    }
    BitWriter& Se(std::int32_t value)
    {
        return Ue(value > 0 ? static_cast<std::uint32_t>(2 * value - 1) : static_cast<std::uint32_t>(-2 * value));
    }
    BitWriter& Bytes(const std::vector<std::uint8_t>& bytes)
    {
        for (std::uint8_t b : bytes) {
            Put(b, 8);
        }
        return *this;
    }
    // rbsp_trailing_bits: a 1 and zeros up to the byte boundary.
    BitWriter& Trailing()
    {
        PutBit(1);
        return Align();
    }
    BitWriter& Align()
    {
        while (m_bits != 0) {
            PutBit(0);
        }
        return *this;
    }
    std::vector<std::uint8_t> Done()
    {
        Align();
        return m_bytes;
    }

private:
    void PutBit(int bit)
    {
        if (m_bits == 0) {
            m_bytes.push_back(0);
        }
        if (bit) {
            m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> m_bits);
        }
        m_bits = (m_bits + 1) & 7;
    }
    std::vector<std::uint8_t> m_bytes;
    int m_bits = 0;
};

// Inserts the emulation-prevention byte after every 00 00 that precedes a byte of 3 or less.
inline std::vector<std::uint8_t> Escape(const std::vector<std::uint8_t>& rbsp)
{
    std::vector<std::uint8_t> out;
    int zeros = 0;
    for (std::uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// 00 00 00 01, the NAL header bytes and the escaped payload.
inline std::vector<std::uint8_t> Nal(std::vector<std::uint8_t> header, const std::vector<std::uint8_t>& rbsp)
{
    std::vector<std::uint8_t> out = {0, 0, 0, 1};
    out.insert(out.end(), header.begin(), header.end());
    const std::vector<std::uint8_t> escaped = Escape(rbsp);
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);
}

// The PES payloads of one PID, in order (the last one too, which no next start closes).
inline std::vector<std::vector<std::uint8_t>> PesPayloads(const std::vector<std::uint8_t>& ts, int pid)
{
    std::vector<std::vector<std::uint8_t>> pes;
    bool open = false;
    for (std::size_t pos = 0; pos + 188 <= ts.size(); pos += 188) {
        const std::uint8_t* p = &ts[pos];
        if (p[0] != 0x47 || (((p[1] & 0x1F) << 8) | p[2]) != pid || !(p[3] & 0x10)) {
            continue;
        }
        std::size_t start = 4;
        if (p[3] & 0x20) {
            start += 1u + p[4];
        }
        if (start >= 188) {
            continue;
        }
        if (p[1] & 0x40) {
            pes.emplace_back(p + start, p + 188);
            open = true;
        } else if (open) {
            pes.back().insert(pes.back().end(), p + start, p + 188);
        }
    }
    for (auto& packet : pes) {
        const std::size_t header = packet.size() > 9 ? 9u + packet[8] : packet.size();
        packet.erase(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(std::min(header, packet.size())));
    }
    return pes;
}

// key=value lines.
inline std::map<std::string, std::string> ReadKeyValues(const std::string& path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

}  // namespace EsTest
