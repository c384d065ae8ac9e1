/*
 * Looks up resources linked into the test program and compares them with the fixture files they
 * were made from. Entries are found by type and number together, strings by number alone; a miss
 * gives a null pointer or an empty string.
 */
#include "platform/res/Resources.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace ResourcesTestLocal {

namespace {

std::vector<unsigned char> ReadFixture(const char* name)
{
    return QvTest::ReadFileBytes<std::vector<unsigned char>>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/resources/" + name);
}

TEST(Resources, ZipResourceInflatesBackToItsFile)
{
    const Platform::Resource* r = Platform::FindResource("ZIP", 901);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name, "sample.xml");
    ASSERT_GE(r->size, 2u);
    EXPECT_EQ(r->data[0], 0x78);  // zlib header
    std::vector<unsigned char> expected = ReadFixture("sample.xml");
    ASSERT_FALSE(expected.empty());
    std::vector<unsigned char> out(1 << 20);
    // Goes in as the buffer's capacity, 1 MiB, and comes back as the inflated length. A fixture
    // that outgrew the buffer would fail with Z_BUF_ERROR.
    uLongf outLen = out.size();
    ASSERT_EQ(uncompress(out.data(), &outLen, r->data, r->size), Z_OK);
    out.resize(outLen);
    EXPECT_EQ(out, expected);
}

TEST(Resources, PlainResourceKeepsItsBytes)
{
    const Platform::Resource* r = Platform::FindResource("XML", 902);
    ASSERT_NE(r, nullptr);
    std::vector<unsigned char> bytes(r->data, r->data + r->size);
    EXPECT_EQ(bytes, ReadFixture("plain.txt"));
}

TEST(Resources, LookupNeedsTypeAndNumber)
{
    // Both numbers exist, but under the other type: 901 is ZIP and 902 is XML.
    EXPECT_EQ(Platform::FindResource("ZIP", 902), nullptr);
    EXPECT_EQ(Platform::FindResource("XML", 901), nullptr);
    EXPECT_EQ(Platform::FindResource("ZIP", 999), nullptr);
    EXPECT_EQ(Platform::AllResources().size(), 2u);  // only the fixture table is linked here
}

TEST(Resources, StringTable)
{
    EXPECT_EQ(Platform::LoadStringResource(7), u"%d bps");
    // String 8 exists and is empty, string 6 does not exist, and both load as empty text;
    // HasStringResource is what tells them apart.
    EXPECT_TRUE(Platform::HasStringResource(8));
    EXPECT_EQ(Platform::LoadStringResource(8), u"");
    EXPECT_FALSE(Platform::HasStringResource(6));
    EXPECT_EQ(Platform::LoadStringResource(6), u"");
    EXPECT_EQ(Platform::LoadStringResource(9), u"caf\u00e9 \"quoted\"\ttab");
    // UTF-8 given byte by byte through \x escapes becomes one astral character (a surrogate pair).
    EXPECT_EQ(Platform::LoadStringResource(10), u"astral \U0001D11E end");
}

}  // namespace

}  // namespace ResourcesTestLocal
