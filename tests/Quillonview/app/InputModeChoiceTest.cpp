// The mode a source opens in, by what it holds.
#include "Quillonview/app/InputModeChoice.h"
#include "Quillonview/inputs/SourceUrl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace InputModeChoiceTestLocal {

namespace {

using InputModeChoice::SourceType;

// The root folder comes from a macro set by the build, so the tests do not depend on the working
// directory.
std::string Shared(const std::string& name)
{
    return std::string(QV_SHARED_TESTDATA) + "/" + name;
}

// Turns each byte into one UTF-16 unit, which is right for ASCII only. Paths passed in must
// therefore be plain ASCII.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// A scratch folder removed with the object.
class Folder {
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-mode-XXXXXX").string();
        // mkdtemp replaces the six X's in place with a unique ending and creates the folder, which
        // is why the pattern has to be a writable string.
        m_path = mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(m_path); }
    // The stream is closed when this function returns, so the whole content is on file before the
    // caller classifies it. A name used twice would overwrite the earlier file.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string path = m_path + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::string m_path;
};

// The header checksum of a 20-byte IPv4 header (its field zero before).
void SetIpv4Checksum(std::vector<uint8_t>& ip)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum += uint32_t(ip[i] << 8 | ip[i + 1]);
    // One fold can carry again, hence the second: 0x8FFFF folds to 0x10007 and then to 0x0008. Ten
    // 16-bit words cannot need a third.
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = uint8_t(~sum >> 8);
    ip[11] = uint8_t(~sum);
}

// A classic capture (Ethernet) of `count` IPv4/UDP datagrams to group:port, each with `payload`.
std::vector<uint8_t> Capture(const uint8_t (&group)[4], uint16_t port, const std::vector<uint8_t>& payload, int count)
{
    std::vector<uint8_t> out = {0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
    // Writes the low byte first whatever the host's byte order, to match the file header above.
    // The network headers inside a frame are written high byte first.
    auto le32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    for (int n = 0; n < count; ++n) {
        std::vector<uint8_t> frame = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03, 0x02, 0, 0, 0, 0, 0x01, 0x08, 0x00};
        // Each length includes its own header. Seven transport packets are 1316 bytes, so the UDP
        // length is 1324, the IP length 1344 and the frame, with its 14 Ethernet bytes, 1358.
        const uint16_t udpLength = uint16_t(8 + payload.size());
        const uint16_t ipLength = uint16_t(20 + udpLength);
        std::vector<uint8_t> ip = {0x45, 0, uint8_t(ipLength >> 8), uint8_t(ipLength), 0, 0, 0, 0, 16, 17, 0, 0,
                                   10, 0, 0, 1, group[0], group[1], group[2], group[3]};
        SetIpv4Checksum(ip);
        frame.insert(frame.end(), ip.begin(), ip.end());
        const std::vector<uint8_t> udp = {0x9C, 0x40, uint8_t(port >> 8), uint8_t(port), uint8_t(udpLength >> 8),
                                          uint8_t(udpLength), 0, 0};
        frame.insert(frame.end(), udp.begin(), udp.end());
        frame.insert(frame.end(), payload.begin(), payload.end());
        le32(1000);
        // The seconds stay at 1000 and the microseconds grow, so the datagrams are 1 ms apart.
        // This stays below a full second for up to 1000 datagrams.
        le32(uint32_t(n) * 1000);
        // The captured and the original length are equal, which marks the frame as complete and
        // not cut short.
        le32(uint32_t(frame.size()));
        le32(uint32_t(frame.size()));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// Gives null packets (PID 0x1FFF) of 188 bytes that start with the sync byte 0x47. The low four
// bits of the fourth byte count 0 to 15 and wrap, so packet 16 carries 0 again.
std::vector<uint8_t> TsPackets(int count)
{
    std::vector<uint8_t> ts;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> p(188, 0xFF);
        p[0] = 0x47;
        p[1] = 0x1F;
        p[2] = 0xFF;
        p[3] = uint8_t(0x10 | (i & 15));
        ts.insert(ts.end(), p.begin(), p.end());
    }
    return ts;
}

}  // namespace

TEST(InputModeChoice, ModeForEachKindOfSource)
{
    // `current` is the mode in use when the source is opened. It is kept where it suits the
    // source; otherwise one of the last used modes, or the OTT mode 4 for a manifest, takes over.
    struct Case {
        const char* name;
        SourceType type;
        int32_t current;
        int32_t expected;
    };
    // The transport-stream kind used last is ISDB (3), the ATSC 3.0 one Korean (6).
    const Case cases[] = {
        {"TS file in OTT", SourceType::kTransportStream, 4, 3},
        {"TS file in ATSC 3.0", SourceType::kTransportStream, 5, 3},
        {"TS file in DAB", SourceType::kTransportStream, 8, 3},
        {"TS file in ATSC keeps ATSC", SourceType::kTransportStream, 1, 1},
        {"TS capture in OTT", SourceType::kTsCapture, 4, 3},
        {"TS capture in ATSC 3.0", SourceType::kTsCapture, 6, 3},
        {"TS capture in DVB keeps DVB", SourceType::kTsCapture, 0, 0},
        {"ATSC 3.0 capture in OTT", SourceType::kAtsc3Capture, 4, 6},
        {"ATSC 3.0 capture in DVB", SourceType::kAtsc3Capture, 0, 6},
        {"ATSC 3.0 capture in A/300 keeps it", SourceType::kAtsc3Capture, 5, 5},
        {"manifest in DVB", SourceType::kManifest, 0, 4},
        {"manifest in ATSC 3.0", SourceType::kManifest, 5, 4},
        {"other capture in SMPTE 2110 stays", SourceType::kOtherCapture, 7, 7},
        {"other capture in DAB stays", SourceType::kOtherCapture, 8, 8},
        {"other capture in OTT", SourceType::kOtherCapture, 4, 3},
        {"address in OTT", SourceType::kNetworkAddress, 4, 3},
        {"address in SMPTE 2110 stays", SourceType::kNetworkAddress, 7, 7},
        {"unknown file in OTT", SourceType::kUnknown, 4, 3},
        {"unknown file in DAB stays", SourceType::kUnknown, 8, 8},
        {"no mode yet", SourceType::kUnknown, -1, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InputModeChoice::ModeFor(c.type, c.current, 3, 6), c.expected) << c.name;
    // Nothing used last: DVB and A/300.
    EXPECT_EQ(InputModeChoice::ModeFor(SourceType::kTsCapture, 4, -1, -1), 0);
    // The table passes 3 and 6 as the last used modes, which differ from the fallbacks 0 and 5. A
    // mix-up of the two would therefore fail either there or here.
    EXPECT_EQ(InputModeChoice::ModeFor(SourceType::kAtsc3Capture, 4, -1, -1), 5);
}

TEST(InputModeChoice, AddressesByTheirScheme)
{
    EXPECT_EQ(InputModeChoice::Classify(u"http://127.0.0.1:8080/a.mpd"), SourceType::kManifest);
    // The scheme is matched in any letter case.
    EXPECT_EQ(InputModeChoice::Classify(u"HTTPS://127.0.0.1/live.m3u8"), SourceType::kManifest);
    EXPECT_EQ(InputModeChoice::Classify(u"udp://239.1.2.3:5000"), SourceType::kNetworkAddress);
    EXPECT_EQ(InputModeChoice::Classify(u"rtp://239.1.2.3:5000"), SourceType::kNetworkAddress);
    // A path that cannot be opened is no error: it is unknown, just like the empty string.
    EXPECT_EQ(InputModeChoice::Classify(u"/no/such/file.ts"), SourceType::kUnknown);
    EXPECT_EQ(InputModeChoice::Classify(u""), SourceType::kUnknown);
}

// The RTP payload of an STL tunnel's packet (marker set, payload type 97) that starts with an
// inner IPv4/UDP header to `port`; `checksumRight` false spoils the inner header's checksum.
std::vector<uint8_t> TunnelStart(uint16_t port, bool checksumRight = true)
{
    std::vector<uint8_t> out = {0x80, 0x80 | 97, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    std::vector<uint8_t> inner = {0x45, 0, 0, 48, 0, 1, 0, 0, 64, 17, 0, 0, 192, 168, 200, 1, 239, 0, 51, 48};
    // The header words add up to 0x3301B, which folds to 0x301E and gives the checksum 0xCFE1.
    // Adding one to the last byte makes it 0xE2, so only the checksum is wrong.
    SetIpv4Checksum(inner);
    if (!checksumRight)
        ++inner[11];
    const std::vector<uint8_t> udp = {0x75, 0x71, uint8_t(port >> 8), uint8_t(port), 0, 28, 0, 0};
    inner.insert(inner.end(), udp.begin(), udp.end());
    // Pads the datagram with zeros to the 48 bytes its IP header announces: 20 for IP, 8 for UDP
    // and 20 of content, which matches the UDP length of 28.
    inner.resize(48, 0);
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

TEST(InputModeChoice, FilesByWhatTheyHold)
{
    Folder folder;
    // 100 bytes are no multiple of 188, so the packets are found only by searching for the sync
    // pattern and not by testing the start of the file.
    std::vector<uint8_t> junkThenTs(100, 0x11);
    const std::vector<uint8_t> ts = TsPackets(40);
    junkThenTs.insert(junkThenTs.end(), ts.begin(), ts.end());
    const uint8_t group[4] = {239, 1, 2, 3};
    // The multicast address of ATSC 3.0 low-level signalling. It counts only together with port
    // 4937, as the case with port 4938 shows.
    const uint8_t lls[4] = {224, 0, 23, 60};
    const std::vector<uint8_t> sevenPackets = TsPackets(7);
    // Payload type 33 is the RTP type for transport streams, and the seven packets follow the
    // 12-byte header. The video flow below has a dynamic type and no sync byte in its payload.
    std::vector<uint8_t> rtpTs = {0x80, 33, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    rtpTs.insert(rtpTs.end(), sevenPackets.begin(), sevenPackets.end());
    const std::vector<uint8_t> rtpVideo = {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78};
    struct Case {
        const char* name;
        std::string path;
        SourceType expected;
    };
    // The files are written while this table is built, so the folder is declared first and has to
    // live until the loop ends. Among the tunnel cases, inner port 30065 is still accepted and
    // 30066 is not.
    const Case cases[] = {
        {"packets behind junk", folder.Write("a.ts", junkThenTs), SourceType::kTransportStream},
        {"any extension", folder.Write("a.bin", ts), SourceType::kTransportStream},
        {"text", folder.Write("notes.ts", std::vector<uint8_t>(5000, 'x')), SourceType::kUnknown},
        {"UDP with TS", folder.Write("udp.pcap", Capture(group, 5000, sevenPackets, 20)), SourceType::kTsCapture},
        {"RTP with TS", folder.Write("rtp.pcap", Capture(group, 5000, rtpTs, 20)), SourceType::kTsCapture},
        {"RTP without TS", folder.Write("video.pcap", Capture(group, 5004, rtpVideo, 20)), SourceType::kOtherCapture},
        {"LLS", folder.Write("lls.pcap", Capture(lls, 4937, {0x01, 0x00, 0x01, 0x00}, 3)), SourceType::kAtsc3Capture},
        {"LLS group, another port", folder.Write("port.pcap", Capture(lls, 4938, {0x01, 0x00, 0x01, 0x00}, 3)),
         SourceType::kOtherCapture},
        // An STL tunnel hides the LLS inside it: its framing tells ATSC 3.0.
        {"STL tunnel, timing port", folder.Write("stltp.pcap", Capture(group, 30000, TunnelStart(30065), 3)),
         SourceType::kAtsc3Capture},
        {"STL tunnel, a PLP's port", folder.Write("plp.pcap", Capture(group, 30000, TunnelStart(30003), 3)),
         SourceType::kAtsc3Capture},
        // Payload type 97 alone (another dynamic RTP flow) is no tunnel.
        {"type 97, inner port outside the link's",
         folder.Write("other97.pcap", Capture(group, 30000, TunnelStart(30066), 3)), SourceType::kOtherCapture},
        {"type 97, inner checksum wrong",
         folder.Write("bad97.pcap", Capture(group, 30000, TunnelStart(30065, false), 3)), SourceType::kOtherCapture},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InputModeChoice::Classify(Wide(c.path)), c.expected) << c.name;
        // The same as a "file:" URL.
        EXPECT_EQ(InputModeChoice::Classify(SourceUrl::MakeFile(Wide(c.path))), c.expected) << c.name;
    }
}

TEST(InputModeChoice, SharedCaptures)
{
    // Without the shared data the test counts as skipped, not as failed.
    if (!std::filesystem::is_directory(Shared("peer")))
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    const std::pair<const char*, SourceType> files[] = {
        {"peer/input/test-026.ts", SourceType::kTransportStream},
        {"ott/media3/hls/cea608/sd-hls0000000000.ts", SourceType::kTransportStream},
        {"peer/input/test-162.pcap", SourceType::kTsCapture},
        {"peer/input/test-176.pcapng", SourceType::kTsCapture},
        {"atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap", SourceType::kAtsc3Capture},
        {"atsc3/alp-derived/alp_linktype289_from_libatsc3_1548126438.pcap", SourceType::kAtsc3Capture},
        {"st2110/ebu-list/2110-30/l16_48000_2ch_1ms.pcap", SourceType::kOtherCapture},
        {"dab/t3_ensemble_edi_udp_af_only.pcap", SourceType::kOtherCapture},
        {"peer/input/test-102.pcapng", SourceType::kOtherCapture},
    };
    for (const auto& [name, expected] : files) {
        // A single missing file is passed over silently, so a pass covers only those files that
        // are present.
        if (!std::filesystem::exists(Shared(name)))
            continue;
        EXPECT_EQ(InputModeChoice::Classify(Wide(Shared(name))), expected) << name;
    }
}

}  // namespace InputModeChoiceTestLocal
