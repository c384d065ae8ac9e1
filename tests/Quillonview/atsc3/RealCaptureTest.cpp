// The low-level signalling of real captures, compared with an independent decode by the Python
// standard library (tests/fixtures/atsc3/lls_slt.py: zlib and xml.etree over the same file).

#include "Quillonview/atsc3/AlpPacket.h"
#include "Quillonview/atsc3/LowLevelSignaling.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace RealCaptureTestLocal {
namespace {

using namespace Atsc3;

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Both paths are built from macros set at compile time, so the tests don't depend on the working
// directory.
const fs::path kCaptures = fs::path(QV_SHARED_TESTDATA) / "atsc3";
const fs::path kScript = fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/lls_slt.py";

// The default values, link type 0 and no records, are also what ReadPcap returns for a file it
// doesn't recognise.
struct Capture {
    std::uint32_t linkType = 0;
    std::vector<Bytes> records;
};

std::uint32_t Le32(const std::uint8_t* p)
{
    // The last byte is cast first because shifting a value of 128 or more by 24 would not fit in a
    // signed int. The other three shifts stay below 2^24.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Classic little-endian pcap, which is what the shared captures are.
Capture ReadPcap(const fs::path& path)
{
    const Bytes data = QvTest::ReadFileBytes<Bytes>(path);
    Capture capture;
    // The file header takes 24 bytes. The magic number read as little-endian also rules out
    // big-endian files, whose lengths would be read the wrong way round.
    if (data.size() < 24 || Le32(data.data()) != 0xA1B2C3D4u)
        return capture;
    capture.linkType = Le32(data.data() + 20) & 0xFFFF;
    std::size_t offset = 24;
    while (offset + 16 <= data.size()) {
        // A record header has two 32-bit time fields, then the number of bytes captured at offset
        // 8. The original length after it is not used.
        const std::size_t included = Le32(data.data() + offset + 8);
        offset += 16;
        // The loop condition guarantees that offset is not past the end here, so the subtraction
        // can't wrap. A record cut off by the end of the file is dropped, and those before it are
        // kept.
        if (included > data.size() - offset)
            break;
        capture.records.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(offset),
                                     data.begin() + static_cast<std::ptrdiff_t>(offset + included));
        offset += included;
    }
    return capture;
}

// The IPv4 datagram of a record: after the Ethernet header, or inside a link-layer packet.
Bytes IpDatagram(std::uint32_t linkType, const Bytes& record)
{
    // Bytes 12 and 13 hold the EtherType, 0x0800 for IPv4. Any other frame gives an empty result,
    // which FeedLls skips by its size check.
    if (linkType == 1 && record.size() > 14 && record[12] == 0x08 && record[13] == 0x00)
        return Bytes(record.begin() + 14, record.end());
    if (linkType == 289) {
        const AlpPacket packet = ParseAlpPacket(record.data(), record.size());
        // Copies the payload, so the result doesn't depend on the lifetime of the packet or the
        // record.
        if (packet.header.packetType == kAlpIpv4)
            return Bytes(packet.payload, packet.payload + packet.payloadSize);
    }
    return {};
}

// Hands every whole UDP datagram to 224.0.23.60:4937 to the receiver, its payload ending at the
// UDP length within the IP total length. Returns the number of such datagrams.
int FeedLls(const Capture& capture, LlsReceiver& receiver)
{
    int count = 0;
    for (const Bytes& record : capture.records) {
        const Bytes ip = IpDatagram(capture.linkType, record);
        // 28 bytes are the smallest IPv4 header, 20, plus the UDP header, 8. Byte 9 is the
        // protocol, 17 for UDP.
        if (ip.size() < 28 || (ip[0] >> 4) != 4 || ip[9] != 17)
            continue;
        // The mask covers the more-fragments bit and the 13-bit offset but not the don't-fragment
        // bit: 0x4000 passes, 0x2000 does not.
        if (((ip[6] << 8) | ip[7]) & 0x3FFF)
            continue;  // a fragment
        // The low four bits count 32-bit words, so a first byte of 0x45 means 5 * 4 = 20 bytes.
        const std::size_t header = (ip[0] & 0x0F) * 4u;
        // The total length cuts off Ethernet padding after a short datagram, and the record size
        // limits it when fewer bytes were captured.
        const std::size_t total = std::min<std::size_t>((ip[2] << 8) | ip[3], ip.size());
        // The header may be longer than 20 bytes when it has options, so the check above is not
        // enough to make the eight UDP header bytes readable.
        if (total < header + 8)
            continue;
        const std::uint8_t* udp = ip.data() + header;
        const Ipv4Address destination{ip[16], ip[17], ip[18], ip[19]};
        if (destination != kLlsAddress || ((udp[2] << 8) | udp[3]) != kLlsPort)
            continue;
        const std::size_t udpLength = std::min<std::size_t>((udp[4] << 8) | udp[5], total - header);
        // A smaller value would make the unsigned subtraction below wrap to a huge size.
        if (udpLength < 8)
            continue;
        // Counted before the receiver looks at the payload, so the number doesn't depend on
        // whether a table was accepted.
        ++count;
        receiver.HandleLlsPayload(udp + 8, udpLength - 8);
    }
    return count;
}

// Works on UTF-16 units, so a character outside the basic plane becomes two question marks.
std::string Narrow(const std::u16string& s)
{
    std::string out;
    for (const char16_t c : s)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

std::string Address(const Ipv4Address& a)
{
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

// The same lines as the Python decode prints.
std::string Describe(int datagrams, const LowLevelSignaling& lls)
{
    std::ostringstream out;
    out << "lls-datagrams " << datagrams << "\n";
    // Table 1, the service list, is missing from this range because it is described in full below.
    for (int id = 2; id <= 7; ++id)
        if (lls.Table(id))
            out << "table " << id << " " << Narrow(lls.Table(id)->name) << "\n";
    if (lls.slt) {
        std::string bsids;
        // Separates the ids with single spaces and leaves none at the end, as the text is compared
        // exactly: ids 8 and 9 give "8 9".
        for (const auto bsid : lls.slt->bsids) {
            if (!bsids.empty())
                bsids.push_back(' ');
            bsids.append(std::to_string(bsid));
        }
        out << "slt bsid=" << bsids << " services=" << lls.slt->services.size() << "\n";
        for (const SltService& s : lls.slt->services) {
            // A missing channel number is printed as "-", which keeps it apart from a channel
            // number 0.
            out << "service id=" << s.serviceId << " category=" << s.serviceCategory
                << " name=" << Narrow(s.shortServiceName.value_or(u""))
                << " major=" << (s.majorChannelNo ? std::to_string(*s.majorChannelNo) : "-")
                << " minor=" << (s.minorChannelNo ? std::to_string(*s.minorChannelNo) : "-");
            if (const auto& b = s.broadcastSignaling) {
                out << " protocol=" << b->slsProtocol << " source="
                    << (b->slsSourceIpAddress ? Address(*b->slsSourceIpAddress) : "-")
                    << " destination=" << Address(b->slsDestinationIpAddress) << " port=" << b->slsDestinationUdpPort;
            }
            out << "\n";
        }
    }
    return out.str();
}

std::string RunPython(const fs::path& capture)
{
    // The quotes keep a path with spaces in one piece. Error output is merged in, so that a
    // failing script's message ends up in the returned text.
    const std::string command = "python3 '" + kScript.string() + "' '" + capture.string() + "' 2>&1";
    std::string output;
    // If the pipe can't be opened the result is empty, and the caller's search for "lls-datagrams"
    // fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        // fread doesn't end the buffer with a zero, so the count is passed to append.
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// The parameter is a capture's path relative to kCaptures.
class RealCapture : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(RealCapture, ServiceListMatchesPython)
{
    const fs::path path = kCaptures / GetParam();
    if (!fs::exists(path))
        GTEST_SKIP() << "shared test data absent: " << path;
    // Asks the shell to run an empty program, so that a missing interpreter skips the test instead
    // of failing it.
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    LlsReceiver receiver;
    const int datagrams = FeedLls(ReadPcap(path), receiver);
    const std::string expected = RunPython(path);
    // Stops here when the script printed no result, and shows its output. Otherwise the comparison
    // below would report an error message as a wrong decode.
    ASSERT_NE(expected.find("lls-datagrams"), std::string::npos) << expected;
    EXPECT_EQ(Describe(datagrams, receiver.Signaling()), expected);
    // Equal text would not reveal an extra payload that was refused, so the counters are checked
    // as well.
    EXPECT_EQ(receiver.GetCounters().malformed, 0u);
    EXPECT_EQ(receiver.GetCounters().tablesRejected, 0u);
}

// The last capture has link type 289 and so takes the link-layer branch of IpDatagram.
INSTANTIATE_TEST_SUITE_P(Atsc3, RealCapture,
                         ::testing::Values("pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap",
                                           "pcap/libatsc3_lls_signed_multitable_1pkt.pcap",
                                           "pcap/libatsc3_lls_fragment_1pkt.pcap",
                                           "alp-derived/alp_linktype289_from_libatsc3_1548126438.pcap"));

// The link-layer capture wraps the IP capture's datagrams one by one: every record is one
// link-layer packet whose payload is the IP capture's datagram at the same place.
TEST(RealCaptureAlp, PayloadsAreTheWrappedDatagrams)
{
    const fs::path wrapped = kCaptures / "alp-derived/alp_linktype289_from_libatsc3_1548126438.pcap";
    const fs::path plain = kCaptures / "pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";
    if (!fs::exists(wrapped) || !fs::exists(plain))
        GTEST_SKIP() << "shared test data absent: " << wrapped;
    const Capture alp = ReadPcap(wrapped);
    const Capture ip = ReadPcap(plain);
    // Also fails when ReadPcap did not recognise the file, as the link type is then 0.
    ASSERT_EQ(alp.linkType, 289u);
    // The loop uses one index for both captures, so the counts must agree before it starts.
    ASSERT_EQ(alp.records.size(), ip.records.size());
    // Without this, two captures that hold no records would pass without a single comparison.
    ASSERT_GT(alp.records.size(), 1000u);
    for (std::size_t i = 0; i < alp.records.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes& record = alp.records[i];
        ASSERT_TRUE(IsAlpPacket(record.data(), record.size()));
        const AlpPacket packet = ParseAlpPacket(record.data(), record.size());
        EXPECT_EQ(packet.header.packetType, kAlpIpv4);
        EXPECT_EQ(packet.header.additionalHeaderType, kAlpNoAdditionalHeader);
        // Both sides go through IpDatagram, once by unwrapping the link-layer packet and once by
        // removing the Ethernet header, so what is compared is the bare IP datagram. The assertion
        // stops at the first record that differs.
        ASSERT_EQ(IpDatagram(289, record), IpDatagram(1, ip.records[i]));
    }
}

}  // namespace
}  // namespace RealCaptureTestLocal
