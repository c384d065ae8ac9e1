// Descriptors: template lookup with its fallbacks, the raw display of descriptors without a
// template, and the containment of a descriptor whose template does not fit its bytes.

#include <gtest/gtest.h>

#include "Quillonview/tabledecoder/eval/EvalTestUtil.h"

namespace DescriptorDecodeTestLocal {

using namespace EvalTest;

namespace {

const std::string kValue32 =
    ShownField(R"(name="value" encoding="uimsbf" length="32")", "Value");

// Tag 0x10 holds a 32-bit value; tag 0x11 a byte; tag 0x3F with and without extension.
const std::string kTemplates = DescriptorXml(0x10, "four_bytes", kValue32) +
                               DescriptorXml(0x11, "one_byte", ShownField(R"(name="b" encoding="uimsbf" length="8")", "Byte")) +
                               DescriptorXml(0x3F, "extension_plain", ShownField(R"(name="rest" encoding="string" string_type="hex" length="8" length_field="implicit")", "Rest")) +
                               DescriptorXml(0x3F, "extension_seven",
                                             ShownField(R"(name="ext" encoding="uimsbf" length="8")", "Extension") +
                                                 ShownField(R"(name="x" encoding="uimsbf" length="8")", "X"),
                                             "", R"( tag_ext="7")");

const std::string kFallbacks =
    DescriptorXml(-1, "unknown_fallback", ShownField(R"(name="d" encoding="string" string_type="hex" length="8" length_field="implicit")", "Data")) +
    DescriptorXml(-2, "user_fallback", ShownField(R"(name="d" encoding="string" string_type="hex" length="8" length_field="implicit")", "Data"));

TEST(DescriptorDecode, ATemplateThatFitsShowsItsLines)
{
    auto decoder = FixtureDecoder(kTemplates);
    EXPECT_EQ(DecodeDescriptors(*decoder, {0x10, 0x04, 0x00, 0x00, 0x01, 0x02}), "four_bytes\n  Value:  258\n");
}

struct ContainmentCase {
    const char* name;
    Bytes bytes;
    std::string expected;
};

class DescriptorContainment : public testing::TestWithParam<ContainmentCase> {};

TEST_P(DescriptorContainment, LeavesOneRedLineAndDecodesTheNext)
{
    auto decoder = FixtureDecoder(kTemplates);
    EXPECT_EQ(DecodeDescriptors(*decoder, GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorContainment,
    testing::Values(
        // The length says 5 but the template reads 4: the byte left over is a wrong size.
        ContainmentCase{"bytes_left_over",
                        {0x10, 0x05, 0x00, 0x00, 0x00, 0x07, 0xEE, 0x11, 0x01, 0x2A},
                        "four_bytes (tag=0x10)\n"
                        "  10050000 0007EE\n"
                        "  Error in descriptor (Wrong size)\n"
                        "one_byte\n"
                        "  Byte:  42\n"},
        // The length says 2 but the template wants 4: reading past the descriptor is a wrong size too.
        ContainmentCase{"template_longer_than_the_descriptor",
                        {0x10, 0x02, 0xAB, 0xCD, 0x11, 0x01, 0x05},
                        "four_bytes (tag=0x10)\n"
                        "  1002ABCD\n"
                        "  Error in descriptor (Wrong size)\n"
                        "one_byte\n"
                        "  Byte:  5\n"},
        // A descriptor running past the data: the raw display cannot read it, the loop reports.
        ContainmentCase{"descriptor_past_the_data",
                        {0x11, 0x01, 0x05, 0x10, 0x09, 0x00},
                        "one_byte\n"
                        "  Byte:  5\n"
                        "four_bytes (tag=0x10)\n"
                        "Bit-pointer out-of bounds error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DescriptorDecode, TheRawLineOfAFailedDescriptorIsRed)
{
    auto decoder = FixtureDecoder(kTemplates);
    const Bytes bytes = {0x10, 0x05, 0x00, 0x00, 0x00, 0x07, 0xEE};
    GenTreeNode root;
    decoder->DecodeDescriptors(bytes.data(), bytes.size(), root);
    ASSERT_EQ(root.ChildCount(), 1u);
    const GenTreeNode& raw = *root.FirstChild();
    EXPECT_EQ(raw.Item().m_column[1].m_colour, 0x0020E2u);
    EXPECT_EQ(raw.Item().m_image, 47);
    ASSERT_EQ(raw.ChildCount(), 2u);
    EXPECT_EQ(raw.Children()[0]->Item().m_image, 17);  // hex dump
    EXPECT_EQ(raw.Children()[1]->Item().m_column[1].m_colour, 0x0020E0u);
}

struct RawCase {
    const char* name;
    bool fallbacks;
    Bytes bytes;
    std::string expected;
};

class RawDescriptors : public testing::TestWithParam<RawCase> {};

TEST_P(RawDescriptors, ShowTheirNameAndEveryByte)
{
    auto decoder = FixtureDecoder(kTemplates + (GetParam().fallbacks ? kFallbacks : ""));
    EXPECT_EQ(DecodeDescriptors(*decoder, GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawDescriptors,
    testing::Values(
        RawCase{"unknown_tag", false, {0x30, 0x03, 0xAA, 0xBB, 0xCC}, "Unknown Descriptor (tag=0x30)\n  3003AABB CC\n"},
        RawCase{"user_defined_tag", false, {0xA0, 0x01, 0x7F}, "User-Defined Descriptor (tag=0xA0)\n  A0017F\n"},
        RawCase{"tag_0xFF_is_not_user_defined", false, {0xFF, 0x00}, "Unknown Descriptor (tag=0xFF)\n  FF00\n"},
        RawCase{"unknown_falls_back_to_tag_minus_1", true, {0x30, 0x02, 0xAA, 0xBB},
                "unknown_fallback\n  Data:  0xAA 0xBB\n"},
        RawCase{"user_defined_falls_back_to_tag_minus_2", true, {0xA0, 0x01, 0x7F}, "user_fallback\n  Data:  0x7F\n"},
        // 17 bytes make two dump lines: 16 grouped by 4 and 8, then the rest.
        RawCase{"seventeen_bytes",
                false,
                {0x31, 0x0F, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10},
                "Unknown Descriptor (tag=0x31)\n  310F0203 04050607  08090A0B 0C0D0E0F\n  10\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DescriptorDecode, ExtensionTagIsReadOnlyWhenTheDescriptorHasAByte)
{
    auto decoder = FixtureDecoder(kTemplates);
    // Length 0: no extension byte, so the plain 0x3F template decodes it (with nothing to show).
    EXPECT_EQ(DecodeDescriptors(*decoder, {0x3F, 0x00, 0x11, 0x01, 0x09}),
              "extension_plain\n  Rest:\none_byte\n  Byte:  9\n");
    // Length 2 with extension 7: the template for tag 0x3F/7 sees the whole descriptor.
    EXPECT_EQ(DecodeDescriptors(*decoder, {0x3F, 0x02, 0x07, 0x63}), "extension_seven\n  Extension:  7\n  X:  99\n");
    // An extension without its own template falls back to the tag without extension.
    EXPECT_EQ(DecodeDescriptors(*decoder, {0x3F, 0x02, 0x05, 0x63}), "extension_plain\n  Rest:  0x05 0x63\n");
}

TEST(DescriptorDecode, ExtensionWithoutAnyTemplateNamesBothTags)
{
    auto decoder = FixtureDecoder(DescriptorXml(0x11, "one_byte", ""));
    EXPECT_EQ(DecodeDescriptors(*decoder, {0x3F, 0x01, 0x09}), "Unknown Descriptor (tag=0x3F, ext=0x09)\n  3F0109\n");
}

TEST(DescriptorDecode, DescriptorLengthWidthComesFromTheTemplate)
{
    // A template whose length field is 16 bits wide: the loop must step over 2 + 3 bytes.
    const std::string wide =
        "<DescriptorTempl name=\"wide\" standard=\"mpeg\" tag=\"18\"><DescriptorPresentation><LongName str=\"wide\"/>"
        "</DescriptorPresentation><DescriptorBody>"
        "<Field name=\"t\" encoding=\"uimsbf\" length=\"8\" semantics=\"descriptor_tag\"/>"
        "<Field name=\"l\" encoding=\"uimsbf\" length=\"16\" semantics=\"descriptor_length\"/>"
        "<Field name=\"v\" encoding=\"uimsbf\" length=\"8\"><FieldPresentation><Prefix str=\"V\"/></FieldPresentation></Field>"
        "</DescriptorBody></DescriptorTempl>";
    auto decoder = FixtureDecoder(wide + DescriptorXml(0x11, "one_byte", ShownField(R"(name="b" encoding="uimsbf" length="8")", "Byte")));
    // Whatever the width, a descriptor spans length + 2 bytes from its tag.
    EXPECT_EQ(DecodeDescriptors(*decoder, {0x12, 0x00, 0x02, 0x04, 0x11, 0x01, 0x03}),
              "wide\n  V:  4\none_byte\n  Byte:  3\n");
}

TEST(DescriptorDecode, FixedSizeUtf16TextEndsAtItsZeroPadding)
{
    // Seven UTF-16 units of which the last three pad the name; the byte after them is read as
    // the next field.
    auto decoder = FixtureDecoder(DescriptorXml(
        0x40, "d",
        ShownField(R"(name="short_name" encoding="string" string_type="utf16" length="16" fixed_length="7")", "Name") +
            ShownField(R"(name="next" encoding="uimsbf" length="8")", "Next")));
    const std::string dump =
        DecodeDescriptors(*decoder, {0x40, 15, 0, 'K', 0, 'Q', 0, 'E', 0, 'D', 0, 0, 0, 0, 0, 0, 0x2A});
    EXPECT_TRUE(HasLine(dump, "Name:  KQED")) << dump;
    EXPECT_TRUE(HasLine(dump, "Next:  42")) << dump;
    EXPECT_EQ(dump.find(std::string(1, '\0')), std::string::npos);
}

}  // namespace

}  // namespace DescriptorDecodeTestLocal
