/*
 * Checks how source URLs are split into parts, built, and recognised as file, hardware or capture
 * sources. Split does the general cutting, while the other helpers add rules of their own for a
 * scheme. URLs made by the Make functions are fed back into the matching parsers, so both
 * directions have to agree.
 */
#include "Quillonview/inputs/SourceUrl.h"

#include <gtest/gtest.h>

namespace SourceUrlTestLocal {

namespace {

struct SplitCase {
    const char16_t* url;
    bool ok;
    const char16_t* scheme;
    const char16_t* host;
    const char16_t* port;
    const char16_t* path;
};

TEST(SourceUrl, SplitsSchemeHostPortAndPath)
{
    // The path comes without its leading slash, and a missing host, port or path is an empty
    // string, not a failure. What fails is a missing "://" or a scheme that contains spaces.
    const SplitCase cases[] = {
        {u"file:///C:\\streams\\a.ts", true, u"file", u"", u"", u"C:\\streams\\a.ts"},
        {u"file:///", true, u"file", u"", u"", u""},
        {u"hw://2145000123:2", true, u"hw", u"2145000123", u"2", u""},
        {u"udp://239.1.1.1:1234/x/y", true, u"udp", u"239.1.1.1", u"1234", u"x/y"},
        {u"udp://host/p", true, u"udp", u"host", u"", u"p"},
        {u"rtp://:5000", true, u"rtp", u"", u"5000", u""},
        {u"C:\\streams\\a.ts", false, u"", u"", u"", u""},
        {u"not a scheme://host/p", false, u"", u"", u"", u""},
        {u"udp:239.1.1.1:1234", false, u"", u"", u"", u""},
    };
    for (const SplitCase& c : cases) {
        // Fresh strings for each case, so a failed split must leave its outputs empty.
        std::u16string scheme, host, port, path;
        EXPECT_EQ(SourceUrl::Split(c.url, scheme, host, port, path), c.ok);
        EXPECT_EQ(scheme, c.scheme);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(path, c.path);
    }
}

TEST(SourceUrl, HardwareUrlsNeedSerialAndPortAboveZero)
{
    uint64_t serial = 0;
    int32_t port = 0;
    EXPECT_TRUE(SourceUrl::ParseHardware(SourceUrl::MakeHardware(2145000123, 2), serial, port));
    EXPECT_EQ(serial, 2145000123u);
    EXPECT_EQ(port, 2);
    EXPECT_EQ(SourceUrl::MakeHardware(2145000123, 2), u"hw://2145000123:2");
    EXPECT_TRUE(SourceUrl::ParseHardware(u"hw://12abc:3x", serial, port));   // leading digits count
    EXPECT_EQ(serial, 12u);
    EXPECT_EQ(port, 3);
    // In order: serial zero, port zero, no digits, no port, neither part, and a foreign scheme.
    for (const char16_t* bad : {u"hw://0:1", u"hw://2145000123:0", u"hw://abc:1", u"hw://2145000123",
                                u"hw:///x", u"file://5:1"})
        EXPECT_FALSE(SourceUrl::ParseHardware(bad, serial, port)) << std::string(bad, bad + 12);
}

TEST(SourceUrl, FileAndCaptureUrls)
{
    std::u16string path;
    EXPECT_TRUE(SourceUrl::GetFilePath(SourceUrl::MakeFile(u"C:\\streams\\a.ts"), path));
    EXPECT_EQ(path, u"C:\\streams\\a.ts");
    EXPECT_FALSE(SourceUrl::GetFilePath(u"hw://1:1", path));
    EXPECT_TRUE(SourceUrl::IsFile(u"file:///a.ts"));
    EXPECT_FALSE(SourceUrl::IsFile(u"FILE:///a.ts"));   // scheme names compare exactly
    EXPECT_TRUE(SourceUrl::IsHardware(u"hw://1:1"));
    EXPECT_TRUE(SourceUrl::IsCapture(u"file:///x/y.pcap"));
    EXPECT_TRUE(SourceUrl::IsCapture(u"file:///x/y.pcapng"));
    // The extension is compared without regard to case, unlike the scheme.
    EXPECT_TRUE(SourceUrl::IsCapture(u"file:///x/y.PCAP"));
    EXPECT_TRUE(SourceUrl::IsCapture(u"file:///x/y.PcapNG"));
    EXPECT_FALSE(SourceUrl::IsCapture(u"file:///x/y.ts"));
    // The extension alone is not enough; a capture must also be a file URL.
    EXPECT_FALSE(SourceUrl::IsCapture(u"udp://x/y.pcap"));
}

}  // namespace

}  // namespace SourceUrlTestLocal
