/*
 * Turns short descriptions of a stream into the exact bytes a demultiplexer reads, so that tests
 * can state PIDs, counters and tables instead of hex dumps. Pat and Pmt lay out a table body,
 * LongSection frames it and adds the CRC, SectionPackets cuts the result into pieces, and Packet
 * writes each piece as 188 bytes. The builders report no errors: values are cut to the width of
 * their fields, and payload that does not fit a packet is dropped. No state is kept between calls;
 * the continuity counter belongs to the caller. The remaining functions read fixture files and
 * split the text of expected results into words and key=value pairs.
 */
#pragma once
// Small builders of transport packets, sections and PES headers for the TS library tests, and
// readers of the committed fixtures.

#include "Quillonview/tsanalysis/Crc32Mpeg2.h"
#include "tests/FileBytes.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace TsBuild {

using Bytes = std::vector<std::uint8_t>;

struct PacketSpec {
    int pid = 0x100;
    int cc = 0;
    bool pusi = false;
    bool payload = true;
    bool adaptation = false;
    // A value of 0 or more forces an adaptation field of that length, even one too short for the
    // flags; a PCR is written when the length is at least 7.
    int afLength = -1;          // -1: just what the flags need
    bool discontinuity = false;
    long long pcr = -1;         // 27 MHz, -1 none
    int scrambling = 0;
    bool transportError = false;
    std::uint8_t sync = 0x47;
    Bytes data;                 // payload bytes; the rest is 0xFF stuffing
};

inline Bytes Packet(const PacketSpec& s)
{
    Bytes p(188, 0xFF);
    p[0] = s.sync;
    p[1] = static_cast<std::uint8_t>((s.transportError ? 0x80 : 0) | (s.pusi ? 0x40 : 0) | ((s.pid >> 8) & 0x1F));
    p[2] = static_cast<std::uint8_t>(s.pid & 0xFF);
    const bool af = s.adaptation || s.pcr >= 0 || s.discontinuity || s.afLength >= 0;
    // The two middle bits say which parts follow: payload alone with counter 5 gives 0x15, and an
    // adaptation field before the payload gives 0x35.
    p[3] = static_cast<std::uint8_t>((s.scrambling << 6) | ((af ? 2 : 0) | (s.payload ? 1 : 0)) << 4 | (s.cc & 0xF));
    std::size_t at = 4;
    if (af) {
        int length = s.afLength;
        if (length < 0) {
            // A PCR needs 7 bytes, one of flags and six of clock; a discontinuity flag needs 1; a
            // bare field has length 0. Without payload the field must fill the packet: 4 header
            // bytes, the length byte and 183 make 188.
            length = s.pcr >= 0 ? 7 : (s.discontinuity ? 1 : 0);
            if (!s.payload) {
                length = 183;
            }
        }
        p[4] = static_cast<std::uint8_t>(length);
        if (length > 0) {
            p[5] = static_cast<std::uint8_t>((s.discontinuity ? 0x80 : 0) | (s.pcr >= 0 ? 0x10 : 0));
            if (s.pcr >= 0 && length >= 7) {
                // The clock is split into a 33-bit base at 90 kHz and a 9-bit remainder at 27 MHz.
                // For pcr 27000000 the base is 90000 and the remainder 0, so bytes 8 to 10 become
                // 0xAF, 0xC8 and 0x7E.
                const long long base = s.pcr / 300;
                const long long ext = s.pcr % 300;
                p[6] = static_cast<std::uint8_t>(base >> 25);
                p[7] = static_cast<std::uint8_t>(base >> 17);
                p[8] = static_cast<std::uint8_t>(base >> 9);
                p[9] = static_cast<std::uint8_t>(base >> 1);
                p[10] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | ((ext >> 8) & 1));
                p[11] = static_cast<std::uint8_t>(ext & 0xFF);
            }
        }
        // The length byte does not count itself, hence 5. With a length of 183 or more this is at
        // or past the end, and the loop below copies nothing.
        at = 5 + static_cast<std::size_t>(length);
    }
    for (std::size_t i = 0; i < s.data.size() && at + i < 188; ++i) {
        p[at + i] = s.data[i];
    }
    return p;
}

// A long section with a correct CRC: table_id, extension, version, numbers and the body.
inline Bytes LongSection(int tableId, int ext, int version, int number, int last, const Bytes& body, bool currentNext = true)
{
    Bytes s;
    // section_length counts what follows it: 5 more header bytes, the body and 4 bytes of CRC. A
    // body of 4 bytes gives 13, and the whole section is 16 bytes long.
    const int length = 5 + static_cast<int>(body.size()) + 4;
    s.push_back(static_cast<std::uint8_t>(tableId));
    s.push_back(static_cast<std::uint8_t>(0xB0 | ((length >> 8) & 0x0F)));
    s.push_back(static_cast<std::uint8_t>(length & 0xFF));
    s.push_back(static_cast<std::uint8_t>(ext >> 8));
    s.push_back(static_cast<std::uint8_t>(ext & 0xFF));
    s.push_back(static_cast<std::uint8_t>(0xC0 | ((version & 0x1F) << 1) | (currentNext ? 1 : 0)));
    s.push_back(static_cast<std::uint8_t>(number));
    s.push_back(static_cast<std::uint8_t>(last));
    s.insert(s.end(), body.begin(), body.end());
    // The CRC covers every byte before it, so it has to be computed last. It is stored with the
    // high byte first.
    const std::uint32_t crc = Crc32Mpeg2(s.data(), s.size());
    for (int i = 3; i >= 0; --i) {
        s.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    }
    return s;
}

inline Bytes Pat(int tsid, const std::vector<std::pair<int, int>>& programs, int version = 0)
{
    Bytes body;
    for (auto [number, pid] : programs) {
        body.push_back(static_cast<std::uint8_t>(number >> 8));
        body.push_back(static_cast<std::uint8_t>(number));
        body.push_back(static_cast<std::uint8_t>(0xE0 | (pid >> 8)));
        body.push_back(static_cast<std::uint8_t>(pid));
    }
    return LongSection(0x00, tsid, version, 0, 0, body);
}

struct PmtStream {
    int type;
    int pid;
    Bytes descriptors;
};

inline Bytes Pmt(int program, int pcrPid, const std::vector<PmtStream>& streams, const Bytes& programInfo = {}, int version = 0)
{
    // The upper bits of both fields are reserved and set to ones. The length is in bytes, not in
    // descriptors.
    Bytes body{static_cast<std::uint8_t>(0xE0 | (pcrPid >> 8)), static_cast<std::uint8_t>(pcrPid),
               static_cast<std::uint8_t>(0xF0 | (programInfo.size() >> 8)), static_cast<std::uint8_t>(programInfo.size())};
    body.insert(body.end(), programInfo.begin(), programInfo.end());
    for (const PmtStream& s : streams) {
        body.push_back(static_cast<std::uint8_t>(s.type));
        body.push_back(static_cast<std::uint8_t>(0xE0 | (s.pid >> 8)));
        body.push_back(static_cast<std::uint8_t>(s.pid));
        body.push_back(static_cast<std::uint8_t>(0xF0 | (s.descriptors.size() >> 8)));
        body.push_back(static_cast<std::uint8_t>(s.descriptors.size()));
        body.insert(body.end(), s.descriptors.begin(), s.descriptors.end());
    }
    return LongSection(0x02, program, version, 0, 0, body);
}

// Packets carrying one section from a payload unit start, pointer_field 0.
inline std::vector<Bytes> SectionPackets(int pid, int& cc, const Bytes& section)
{
    std::vector<Bytes> out;
    // The pointer byte takes one place in the first packet, which therefore carries 183 section
    // bytes and later ones 184. A section of 200 bytes becomes 201 here and leaves as 184 and 17,
    // the rest of the second packet being 0xFF stuffing. `cc` is left at the next value to use, so
    // that several sections can follow on one PID.
    Bytes rest{0x00};
    rest.insert(rest.end(), section.begin(), section.end());
    std::size_t at = 0;
    bool first = true;
    while (at < rest.size()) {
        PacketSpec s;
        s.pid = pid;
        s.cc = cc;
        cc = (cc + 1) & 0xF;
        s.pusi = first;
        const std::size_t n = std::min<std::size_t>(184, rest.size() - at);
        s.data.assign(rest.begin() + static_cast<long>(at), rest.begin() + static_cast<long>(at + n));
        at += n;
        first = false;
        out.push_back(Packet(s));
    }
    return out;
}

inline Bytes ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

inline std::string Fixture(const std::string& name)
{
    return std::string(QV_SOURCE_DIR) + "/tests/fixtures/zqdsdemux/" + name;
}

// The lines of expected.txt that start with `kind`, split into words.
inline std::vector<std::vector<std::string>> Expected(const std::string& kind)
{
    std::ifstream in(Fixture("expected.txt"));
    // A file that cannot be opened gives an empty list, the same as a file without matching lines.
    // The whole first word has to equal `kind`.
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        if (!w.empty() && w[0] == kind) {
            out.push_back(std::move(w));
        }
    }
    return out;
}

// key=value words of a line from index `from` on.
inline std::map<std::string, std::string> Fields(const std::vector<std::string>& words, std::size_t from)
{
    std::map<std::string, std::string> out;
    for (std::size_t i = from; i < words.size(); ++i) {
        // The split is at the first equals sign, so a=b=c gives key a with value b=c. Words
        // without one are skipped, and a repeated key keeps its last value.
        const auto eq = words[i].find('=');
        if (eq != std::string::npos) {
            out[words[i].substr(0, eq)] = words[i].substr(eq + 1);
        }
    }
    return out;
}

}  // namespace TsBuild
