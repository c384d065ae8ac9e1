#pragma once
// Helpers of the network and capture tests: frame builders and a writer of small classic and
// pcapng captures, so that each test states its packets and times in a few lines.

#include <arpa/inet.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace NetTest {

// One packet of a channel as a value, for tests that compare it.
template <typename Channel>
std::vector<uint8_t> ReadOne(Channel& channel)
{
    std::vector<uint8_t> packet;
    channel.ReadPacket(packet);
    return packet;
}

inline void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

inline void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, static_cast<uint16_t>(x >> 16));
    Put16(v, static_cast<uint16_t>(x));
}

inline void Le16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

inline void Le32(std::vector<uint8_t>& v, uint32_t x)
{
    Le16(v, static_cast<uint16_t>(x));
    Le16(v, static_cast<uint16_t>(x >> 16));
}

// a.b.c.d in host order (0xaabbccdd) and in network order (as the source keys hold it).
constexpr uint32_t Host(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}
inline uint32_t Net(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return htonl(Host(a, b, c, d));
}

// An IPv4 packet (20-byte header, addresses in host order) around a payload.
inline std::vector<uint8_t> Ipv4(uint32_t source, uint32_t destination, uint8_t protocol,
                                 const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> v;
    v.push_back(0x45);
    v.push_back(0);
    Put16(v, static_cast<uint16_t>(20 + payload.size()));
    Put32(v, 0);
    v.push_back(64);
    v.push_back(protocol);
    Put16(v, 0);
    Put32(v, source);
    Put32(v, destination);
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

inline std::vector<uint8_t> Udp(uint16_t sourcePort, uint16_t destinationPort, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> v;
    Put16(v, sourcePort);
    Put16(v, destinationPort);
    Put16(v, static_cast<uint16_t>(8 + payload.size()));
    Put16(v, 0);
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

// IPv4 + UDP from 10.0.0.1:4000.
inline std::vector<uint8_t> UdpPacket(uint32_t destination, uint16_t port, const std::vector<uint8_t>& payload,
                                      uint32_t source = Host(10, 0, 0, 1))
{
    return Ipv4(source, destination, 17, Udp(4000, port, payload));
}

inline std::vector<uint8_t> Rtp(uint16_t sequence, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> v{0x80, 33};
    Put16(v, sequence);
    Put32(v, 90000u * sequence);
    Put32(v, 0x1234);
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

// An Ethernet frame (optionally with one VLAN tag) around a packet of the EtherType.
inline std::vector<uint8_t> Ethernet(const std::vector<uint8_t>& packet, uint16_t etherType = 0x0800, bool vlan = false)
{
    std::vector<uint8_t> v{1, 0, 0x5E, 0, 0, 1, 2, 0, 0, 0, 0, 2};
    if (vlan) {
        Put16(v, 0x8100);
        Put16(v, 42);
    }
    Put16(v, etherType);
    v.insert(v.end(), packet.begin(), packet.end());
    return v;
}

// A Linux cooked-capture frame around an IPv4 packet.
inline std::vector<uint8_t> Cooked(const std::vector<uint8_t>& packet)
{
    std::vector<uint8_t> v;
    Put16(v, 0);       // to us
    Put16(v, 1);       // Ethernet
    Put16(v, 6);
    for (int i = 0; i < 8; ++i)
        v.push_back(static_cast<uint8_t>(i < 6 ? 0x10 + i : 0));
    Put16(v, 0x0800);
    v.insert(v.end(), packet.begin(), packet.end());
    return v;
}

// n TS packets whose bytes after the sync byte count from `first`.
inline std::vector<uint8_t> TsPackets(int n, uint8_t first = 0, int size = 188)
{
    std::vector<uint8_t> v;
    for (int p = 0; p < n; ++p) {
        v.push_back(0x47);
        for (int i = 1; i < size; ++i)
            v.push_back(static_cast<uint8_t>(first + p * 7 + i));
    }
    return v;
}

struct Frame {
    uint64_t timeNs = 0;
    std::vector<uint8_t> bytes;
};

// A classic capture: nanosecond or microsecond fractions, one link type.
inline std::vector<uint8_t> ClassicCapture(const std::vector<Frame>& frames, uint32_t linkType = 1, bool nanoseconds = false)
{
    std::vector<uint8_t> v;
    Le32(v, nanoseconds ? 0xA1B23C4D : 0xA1B2C3D4);
    Le16(v, 2);
    Le16(v, 4);
    Le32(v, 0);
    Le32(v, 0);
    Le32(v, 262144);
    Le32(v, linkType);
    for (const Frame& f : frames) {
        Le32(v, static_cast<uint32_t>(f.timeNs / 1000000000));
        const uint64_t sub = f.timeNs % 1000000000;
        Le32(v, static_cast<uint32_t>(nanoseconds ? sub : sub / 1000));
        Le32(v, static_cast<uint32_t>(f.bytes.size()));
        Le32(v, static_cast<uint32_t>(f.bytes.size()));
        v.insert(v.end(), f.bytes.begin(), f.bytes.end());
    }
    return v;
}

inline void PcapNgBlock(std::vector<uint8_t>& v, uint32_t type, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> padded = body;
    while (padded.size() % 4 != 0)
        padded.push_back(0);
    const uint32_t total = static_cast<uint32_t>(12 + padded.size());
    Le32(v, type);
    Le32(v, total);
    v.insert(v.end(), padded.begin(), padded.end());
    Le32(v, total);
}

inline void PcapNgSection(std::vector<uint8_t>& v)
{
    std::vector<uint8_t> body;
    Le32(body, 0x1A2B3C4D);
    Le16(body, 1);
    Le16(body, 0);
    Le32(body, 0xFFFFFFFF);
    Le32(body, 0xFFFFFFFF);
    PcapNgBlock(v, 0x0A0D0D0A, body);
}

// An interface block; tsresol < 0 writes no if_tsresol option. A leading option of odd length
// tests that padding is skipped.
inline void PcapNgInterfaceBlock(std::vector<uint8_t>& v, uint16_t linkType, int tsresol, bool oddOptionFirst = false)
{
    std::vector<uint8_t> body;
    Le16(body, linkType);
    Le16(body, 0);
    Le32(body, 262144);
    if (oddOptionFirst) {
        Le16(body, 2);  // if_name
        Le16(body, 3);
        body.insert(body.end(), {'e', 't', 'h', 0});  // 3 bytes and 1 of padding
    }
    if (tsresol >= 0) {
        Le16(body, 9);
        Le16(body, 1);
        body.insert(body.end(), {static_cast<uint8_t>(tsresol), 0, 0, 0});
    }
    Le16(body, 0);
    Le16(body, 0);
    PcapNgBlock(v, 1, body);
}

inline void PcapNgPacket(std::vector<uint8_t>& v, uint32_t interfaceId, uint64_t stamp, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> body;
    Le32(body, interfaceId);
    Le32(body, static_cast<uint32_t>(stamp >> 32));
    Le32(body, static_cast<uint32_t>(stamp));
    Le32(body, static_cast<uint32_t>(bytes.size()));
    Le32(body, static_cast<uint32_t>(bytes.size()));
    body.insert(body.end(), bytes.begin(), bytes.end());
    PcapNgBlock(v, 6, body);
}

// A pcapng capture on one interface; stamps in the interface's unit (ns for tsresol 9, else us).
inline std::vector<uint8_t> NgCapture(const std::vector<Frame>& frames, uint16_t linkType = 1, int tsresol = 9)
{
    std::vector<uint8_t> v;
    PcapNgSection(v);
    PcapNgInterfaceBlock(v, linkType, tsresol);
    for (const Frame& f : frames)
        PcapNgPacket(v, 0, tsresol == 9 ? f.timeNs : f.timeNs / 1000, f.bytes);
    return v;
}

// A folder of its own for a test's files, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qv-net-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr)
            m_path = tmpl;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string path = m_path + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

inline std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// ---- the reference captures and an independent dissector ------------------------------------

inline std::string PeerFile(const std::string& name)
{
    return std::string(QV_SHARED_TESTDATA) + "/peer/input/" + name;
}

inline bool HaveTshark()
{
    return std::system("tshark -v >/dev/null 2>&1") == 0;
}

// The UDP payloads of one flow as the dissector prints them, joined.
inline std::vector<uint8_t> TsharkPayloadsUncached(const std::string& file, const std::string& address, int port, int& packets)
{
    const std::string command = "tshark -r '" + file + "' -T fields -e udp.payload -Y 'ip.dst==" + address +
                                " && udp.dstport==" + std::to_string(port) + "' 2>/dev/null";
    std::vector<uint8_t> bytes;
    packets = 0;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return bytes;
    std::string line;
    int c;
    auto flush = [&] {
        std::string hex;
        for (char ch : line) {
            if (std::isxdigit(static_cast<unsigned char>(ch)))
                hex += ch;
        }
        if (!hex.empty())
            ++packets;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        line.clear();
    };
    while ((c = std::fgetc(pipe)) != EOF) {
        if (c == '\n')
            flush();
        else
            line += static_cast<char>(c);
    }
    flush();
    ::pclose(pipe);
    return bytes;
}

// As above, remembered per flow for the whole test run (the dissector takes a second to start).
inline std::vector<uint8_t> TsharkPayloads(const std::string& file, const std::string& address, int port, int& packets)
{
    static std::map<std::string, std::pair<std::vector<uint8_t>, int>> cache;
    const std::string key = file + "|" + address + "|" + std::to_string(port);
    auto it = cache.find(key);
    if (it == cache.end()) {
        int n = 0;
        std::vector<uint8_t> bytes = TsharkPayloadsUncached(file, address, port, n);
        it = cache.emplace(key, std::make_pair(std::move(bytes), n)).first;
    }
    packets = it->second.second;
    return it->second.first;
}

}  // namespace NetTest
