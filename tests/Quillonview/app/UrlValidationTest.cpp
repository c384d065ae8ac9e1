// Address validation as the alias editor colours its URL cells, the bounded search cache behind
// it, and the password that never reaches a stored URL.
#include "Quillonview/app/UrlValidation.h"

#include <gtest/gtest.h>

namespace UrlValidationTestLocal {

namespace {

std::string Narrow(std::u16string_view s)
{
    return std::string(s.begin(), s.end());
}

TEST(UrlValidation, AddressesWithAnAuthorityOrAnIpv4AddressPass)
{
    struct Case {
        const char16_t* text;
        bool valid;
    };
    const Case cases[] = {
        {u"udp://239.1.1.1:5000", true},  {u"rtp://10.0.0.2:1234", true},   {u"depi://10.0.0.3:1701", true},
        {u"https://host/x.mpd", true},    {u"udp://", false},               {u"239.1.1.1:5000", true},
        {u"239.1.1.1", true},             {u"239.1.1.1:", true},            {u"0.0.0.0:1", true},
        {u"239.1.1.1:0", false},          {u"239.1.1.1:65536", false},      {u"239.1.1.1:65535", true},
        {u"239.1.1.1:05000", false},      {u"256.1.1.1", false},            {u"01.2.3.4", false},
        {u"1.2.3", false},                {u"1.2.3.4.5", false},            {u"1.2.3.4:5:6", false},
        {u"1.2.3.99999999999999999999", false}, {u"", false},              {u"1..2.3", false},
        {u"a.b.c.d", false},              {u"239.1.1.1:5a", false},         {u"//x", true},
    };
    RegexCache cache;
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUrl(c.text, cache), c.valid) << Narrow(c.text);
}

TEST(UrlValidation, Ipv4ChecksTheWholeTextWhenTheColonComesBeforeTheLastDot)
{
    // The port text is everything after the first colon.
    EXPECT_FALSE(IsValidIpv4Address(u"1.2:3.4"));
    EXPECT_TRUE(IsValidIpv4Address(u"255.255.255.255:1"));
}

TEST(RegexCacheTest, RemembersSearchesAndGroupsThatTookNoPart)
{
    RegexCache cache;
    const auto& parts = cache.Submatches(u"udp://239.1.1.1:5000/p?q#f", kUriSplitPattern);
    ASSERT_EQ(parts.size(), 10u);
    EXPECT_EQ(Narrow(parts[2]), "udp");
    EXPECT_EQ(Narrow(parts[4]), "239.1.1.1:5000");
    EXPECT_EQ(Narrow(parts[5]), "/p");
    EXPECT_EQ(Narrow(parts[7]), "q");
    EXPECT_EQ(Narrow(parts[9]), "f");
    const auto& bare = cache.Submatches(u"239.1.1.1:5000", kUriSplitPattern);
    EXPECT_EQ(Narrow(bare[2]), "239.1.1.1");   // read as a scheme: no authority
    EXPECT_TRUE(bare[4].empty());
    cache.Submatches(u"udp://239.1.1.1:5000/p?q#f", kUriSplitPattern);
    EXPECT_EQ(cache.Searches(), 2u);
}

TEST(RegexCacheTest, StaysWithinItsCapacityDroppingTheLeastRecentlyUsed)
{
    RegexCache cache(3);
    cache.Submatches(u"a", u"a");
    cache.Submatches(u"b", u"b");
    cache.Submatches(u"c", u"c");
    cache.Submatches(u"a", u"a");   // a is now the most recent
    cache.Submatches(u"d", u"d");   // b goes
    EXPECT_EQ(cache.Size(), 3u);
    const size_t searches = cache.Searches();
    cache.Submatches(u"a", u"a");
    cache.Submatches(u"c", u"c");
    EXPECT_EQ(cache.Searches(), searches);
    cache.Submatches(u"b", u"b");
    EXPECT_EQ(cache.Searches(), searches + 1);
    for (int i = 0; i < 1000; ++i)
        cache.Submatches(u"x" + std::u16string(size_t(i % 50), u'y'), kUriSplitPattern);
    EXPECT_EQ(cache.Size(), 3u);
}

TEST(UrlPasswords, ThePasswordLeavesTheUrlAndTheUserStays)
{
    struct Case {
        const char16_t* url;
        const char16_t* stored;
        bool password;
    };
    const Case cases[] = {
        {u"https://anna:secret@host.example/live.mpd", u"https://anna@host.example/live.mpd", true},
        {u"https://anna:p@ss@host/x", u"https://anna@host/x", true},   // the last "@" ends the user part
        {u"https://anna@host/x", u"https://anna@host/x", false},
        {u"udp://10.0.0.1@239.1.1.1:1234", u"udp://10.0.0.1@239.1.1.1:1234", false},   // a source address
        {u"https://host/a:b@c", u"https://host/a:b@c", false},   // "@" in the path is not user information
        {u"239.1.1.1:1234", u"239.1.1.1:1234", false},
        {u"http://:x@host", u"http://@host", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(StripUrlPassword(c.url)), Narrow(c.stored)) << Narrow(c.url);
        EXPECT_EQ(UrlHasPassword(c.url), c.password) << Narrow(c.url);
    }
}

}  // namespace

}  // namespace UrlValidationTestLocal
