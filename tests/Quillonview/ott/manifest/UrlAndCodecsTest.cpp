// URL resolution (RFC 3986 section 5.4), URL components against Python's urllib, codecs strings.

#include "Quillonview/ott/manifest/CodecsString.h"
#include "Quillonview/ott/manifest/UrlComponents.h"
#include "Quillonview/ott/manifest/UrlResolve.h"

#include "TestProcess.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace UrlAndCodecsTestLocal {

namespace {

using namespace Ott;

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

TEST(UrlResolve, Rfc3986Examples)
{
    const std::u16string base = u"http://a/b/c/d;p?q";
    const std::pair<const char*, const char*> cases[] = {
        // 5.4.1 normal examples
        {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
        {"../", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // 5.4.2 abnormal examples
        {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
        {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(Narrow(ResolveUrl(base, Wide(reference))), expected) << reference;
    EXPECT_EQ(ResolveUrl(u"no-scheme/x", u"g"), u"");
    EXPECT_EQ(ResolveUrl(u"http://a/", std::u16string(kMaxUrlLength, u'g')), u"");
    EXPECT_EQ(ResolveUrl(u"http://a/", std::u16string(kMaxUrlLength - 9, u'g')).size(), kMaxUrlLength);
}

TEST(UrlComponents, Examples)
{
    UrlComponents c;
    ASSERT_TRUE(c.Crack(u"http://192.0.2.1:8080/live/a.mpd?x=1"));
    EXPECT_EQ(c.m_scheme, u"http");
    EXPECT_EQ(c.m_schemeNumber, kUrlSchemeHttp);
    EXPECT_EQ(c.m_hostName, u"192.0.2.1");
    EXPECT_EQ(c.m_port, 8080u);
    EXPECT_EQ(c.m_userName, u"");
    EXPECT_EQ(c.m_password, u"");
    EXPECT_EQ(c.m_urlPath, u"/live/a.mpd");
    EXPECT_EQ(c.m_extraInfo, u"?x=1");

    ASSERT_TRUE(c.Crack(u"udp://239.1.1.1:1234"));
    EXPECT_EQ(c.m_scheme, u"udp");
    EXPECT_EQ(c.m_schemeNumber, kUrlSchemeUnknown);
    EXPECT_EQ(c.m_hostName, u"239.1.1.1");
    EXPECT_EQ(c.m_port, 1234u);

    ASSERT_TRUE(c.Crack(u"https://host/x"));
    EXPECT_EQ(c.m_port, 443u);
    EXPECT_FALSE(c.Crack(u"192.0.2.1/live"));
    EXPECT_EQ(c.m_hostName, u"");
    EXPECT_FALSE(c.Crack(u"http://h:99999/"));
    EXPECT_FALSE(c.Crack(u"http://h:8a/"));
}

TEST(UrlComponents, AgreeWithPythonUrlsplit)
{
    if (!OttTest::HasProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const std::vector<std::string> urls = {
        "http://192.0.2.1:8080/live/a.mpd?x=1",
        "https://user:secret@cdn.example.com/path/to/seg.m4s?token=abc&b=2#frag",
        "http://example.com",
        "ftp://files.example.org/pub/a.ts",
        "udp://239.1.1.1:1234",
        "rtp://@239.0.0.1:5000",
        "http://[2001:db8::1]:8080/a.mpd",
        "http://h/a%20b/c?q=%41#x",
        "http://u@h:81/p;params?q",
        "file:///C:/media/a.ts",
        "srt://10.0.0.1:9000?mode=caller",
    };
    OttTest::TempFolder folder("urls");
    std::string list;
    for (const std::string& url : urls)
        list += url + "\n";
    OttTest::WriteFile(folder.Path() / "urls.txt", list);
    OttTest::WriteFile(folder.Path() / "split.py",
                       "import sys\n"
                       "from urllib.parse import urlsplit\n"
                       "for line in open(sys.argv[1]):\n"
                       "    u = urlsplit(line.rstrip('\\n'))\n"
                       "    f = [u.scheme, u.username, u.password, u.hostname, u.port, u.path, u.query, u.fragment]\n"
                       "    print('\\t'.join('-' if v is None else str(v) for v in f))\n");
    bool ok = false;
    const std::string out = OttTest::Capture("python3 '" + (folder.Path() / "split.py").string() + "' '" +
                                                 (folder.Path() / "urls.txt").string() + "'",
                                             &ok);
    ASSERT_TRUE(ok);
    std::istringstream lines(out);
    for (const std::string& url : urls) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << url;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        f.resize(8);
        UrlComponents c;
        ASSERT_TRUE(c.Crack(Wide(url))) << url;
        EXPECT_EQ(Narrow(c.m_scheme), f[0]) << url;
        EXPECT_EQ(Narrow(c.m_userName), f[1] == "-" ? "" : f[1]) << url;
        EXPECT_EQ(Narrow(c.m_password), f[2] == "-" ? "" : f[2]) << url;
        // Python drops the brackets of an IPv6 literal and writes host names in lower case.
        std::string host = Narrow(c.m_hostName);
        if (host.size() > 1 && host.front() == '[')
            host = host.substr(1, host.size() - 2);
        EXPECT_EQ(host, f[3] == "-" ? "" : f[3]) << url;
        const std::uint32_t port = f[4] == "-" ? GetDefaultPort(GetUrlSchemeNumber(c.m_scheme))
                                               : static_cast<std::uint32_t>(std::stoul(f[4]));
        EXPECT_EQ(c.m_port, port) << url;
        EXPECT_EQ(Narrow(c.m_urlPath), f[5]) << url;
        std::string extra;
        if (!f[6].empty())
            extra += "?" + f[6];
        if (!f[7].empty())
            extra += "#" + f[7];
        EXPECT_EQ(Narrow(c.m_extraInfo), extra) << url;
    }
}

TEST(CodecsString, Entries)
{
    struct Entry {
        std::uint32_t fourCc;
        std::int32_t kind;
        std::u16string parameters;
    };
    struct Case {
        std::u16string text;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {u"avc1.64001F,mp4a.40.2", {{0x61766331, 10, u"64001F"}, {0x6D703461, 14, u"40.2"}}},
        {u"avc1.64001F, mp4a.40.2", {{0x61766331, 10, u"64001F"}, {0x6D703461, 14, u"40.2"}}},
        {u"avc1 ,mp4a.40.2", {{0x61766331, 10, u""}}},
        {u"ac-4.02.01.00", {{0x61632D34, 7, u"02.01.00"}}},
        {u"ec-3", {{0x65632D33, 6, u""}}},
        {u"ec+3", {{0x65632B33, 0, u""}}},
        {u"avc1,", {{0x61766331, 10, u""}}},
        {u"", {}},
        {u"   ", {}},
        {u"vp9.0", {{0x7670392E, 0, u""}}},
        {u"hvc1.1.6.L93.B0,mhm1.0x0D,stpp", {{0x68766331, 12, u"1.6.L93.B0"}, {0x6D686D31, 3, u"0x0D"}, {0x73747070, 21, u""}}},
        {u"mp4a.40.29,wvtt", {{0x6D703461, 14, u"40.29"}, {0x77767474, 0, u""}}},
    };
    for (const Case& c : cases) {
        const auto entries = ParseCodecsString(c.text);
        ASSERT_EQ(entries.size(), c.entries.size()) << Narrow(c.text);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].m_fourCc, c.entries[i].fourCc) << Narrow(c.text);
            EXPECT_EQ(entries[i].m_kind, c.entries[i].kind) << Narrow(c.text);
            EXPECT_EQ(entries[i].m_profile, c.entries[i].parameters) << Narrow(c.text);
        }
    }
}

TEST(CodecsString, KindTableAndCodeText)
{
    const std::pair<const char*, std::int32_t> kinds[] = {
        {"mha1", 3}, {"mha2", 3}, {"mhm1", 3}, {"mhm2", 3}, {"ac-3", 5}, {"ec-3", 6}, {"ac-4", 7},
        {"avc1", 10}, {"avc2", 10}, {"avc3", 10}, {"avc4", 10}, {"h264", 10}, {"vc-1", 11}, {"wvc1", 11},
        {"hev1", 12}, {"hev2", 12}, {"hvc1", 12}, {"hvc2", 12}, {"mjp2", 13}, {"mp4a", 14}, {"aacl", 14},
        {"stpp", 21}, {"stxt", 21}, {"sbtt", 21}, {"tx3g", 21}, {"dvh1", 0}, {"av01", 0}, {"vp09", 0},
        {"Opus", 0}, {"mp4v", 0}, {"alac", 0},
    };
    for (const auto& [code, kind] : kinds) {
        const auto entries = ParseCodecsString(Wide(code));
        ASSERT_EQ(entries.size(), 1u) << code;
        EXPECT_EQ(entries[0].m_kind, kind) << code;
        EXPECT_EQ(Narrow(GetFourCcText(entries[0].m_fourCc)), code);
    }
    // Three characters at the end of the text: the top byte stays zero.
    const auto shortCode = ParseCodecsString(u"vp9");
    ASSERT_EQ(shortCode.size(), 1u);
    EXPECT_EQ(GetFourCcText(shortCode[0].m_fourCc), std::u16string(1, u'\0') + u"vp9");
    EXPECT_EQ(shortCode[0].GetFourCcText(), std::u16string(1, u'\0') + u"vp9");
    EXPECT_EQ(GetFourCcText(0x80FF0041), std::u16string({char16_t(0xFF80), char16_t(0xFFFF), u'\0', u'A'}));
    // The display name of an entry the player decodes, and of a subtitle track.
    EXPECT_EQ(GetCodecName(ParseCodecsString(u"hvc1").at(0)), u"HEVC");
    EXPECT_TRUE(HasSupportedCodec(ParseCodecsString(u"wvtt,mp4a.40.2")));
    EXPECT_FALSE(HasSupportedCodec(ParseCodecsString(u"stpp,vp09")));
}

}  // namespace

}  // namespace UrlAndCodecsTestLocal
