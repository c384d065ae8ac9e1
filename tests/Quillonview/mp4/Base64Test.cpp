// Base64 decoding: the RFC 4648 vectors with and without their padding, the URL-safe alphabet,
// white space, and texts too short to hold a byte.

#include "Quillonview/mp4/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace Base64TestLocal {

namespace {

std::vector<std::uint8_t> Decode(std::u16string_view text)
{
    std::vector<std::uint8_t> out{0xEE};  // replaced, never appended to
    DecodeBase64(text, out);
    return out;
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(Base64, DecodesTheRfcVectorsWithAndWithoutPadding)
{
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        {u"", ""},          {u"Zg==", "f"},         {u"Zg", "f"},         {u"Zm8=", "fo"},
        {u"Zm8", "fo"},     {u"Zm9v", "foo"},       {u"Zm9vYg==", "foob"}, {u"Zm9vYg", "foob"},
        {u"Zm9vYmE=", "fooba"}, {u"Zm9vYmE", "fooba"}, {u"Zm9vYmFy", "foobar"},
        {u"QUJDRA==", "ABCD"}, {u"QUJDRA", "ABCD"}, {u"QUJDREU=", "ABCDE"}, {u"QUJDREU", "ABCDE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(c.text), Bytes(c.bytes)) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(Base64, ALoneCharacterAfterTheWholeGroupsLosesNothingBeforeIt)
{
    // Six bits cannot make a byte: the lone character goes, the groups in front of it stay.
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        {u"QUJDR", "ABC"},     {u"QUJDR=", "ABC"},         {u"QUJDR==", "ABC"},
        {u"QUJD=", "ABC"},     {u"Zm9vYmFyQ", "foobar"},   {u"Zm9v\nYmFy\nQ\n", "foobar"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(c.text), Bytes(c.bytes)) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(Base64, UrlSafeCharactersSpacesAndShortTexts)
{
    EXPECT_EQ(Decode(u"-_-_"), Decode(u"+/+/"));
    EXPECT_EQ(Decode(u"-_-_"), (std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}));
    EXPECT_EQ(Decode(u"Zm9v\r\nYmFy\n"), Bytes("foobar"));
    EXPECT_EQ(Decode(u" Zm 9v Yg = = "), Bytes("foob"));
    struct Case {
        std::u16string text;
        std::size_t size;
    };
    // None of these reads before or past the text (the sanitizers watch).
    for (const Case& c : {Case{u"=", 0}, Case{u"A", 0}, Case{u"==", 0}, Case{u"A=", 0}, Case{u"AB", 1},
                          Case{u"AB=", 1}, Case{u"===", 0}, Case{u"\n=\n", 0}}) {
        EXPECT_EQ(Decode(c.text).size(), c.size) << std::string(c.text.begin(), c.text.end());
    }
    // Characters outside the alphabet decode as 0, wide ones too.
    EXPECT_EQ(Decode(u"A\u4E00AA"), (std::vector<std::uint8_t>{0, 0, 0}));
}

}  // namespace Base64TestLocal
