// How one field becomes its line: every presentation kind, the field encodings with their own
// texts, and the wrapping of long texts. Each case is one field of a small descriptor.

#include <gtest/gtest.h>

#include "Quillonview/tabledecoder/eval/EvalTestUtil.h"

namespace ValueFormatTestLocal {

using namespace EvalTest;

namespace {

// One row of the table-driven test. The XML in field becomes the body of descriptor "d" with tag
// 0x40, payload becomes that descriptor's bytes, and expected is compared with the complete
// printed text. A row therefore has to list each line its fields produce, in order, with the
// two-space indent and the two blanks after the colon.
struct FieldCase {
    // Doubles as the test-name suffix through the lambda that ends the instantiation. GoogleTest
    // accepts letters, digits and underscores there and rejects duplicates, so a new row needs its
    // own name in that form.
    const char* name;
    std::string field;    // the body after the descriptor header
    // Read as one bit string, most significant bit first: FF FE in a 16-bit field is 65534. For
    // pcr_base the first 33 bits of 00 00 AF C8 00 are 0x00AFC800 >> 7 = 0x15F90 = 90000. The size
    // must fit in one byte, because the test body stores it as the descriptor length.
    Bytes payload;        // the bytes after tag and length
    // For mapped values the mode decides the shape. Without a mode the mnemonic stands alone
    // ("teens"), val_mnem puts it after the number ("1  red"), and val_mnem_pars puts it in
    // parentheses. A value the mapping lacks, such as 5, becomes "unknown", and a Format still
    // shapes the number in front of it (0x05).
    std::string expected; // the lines under the descriptor's header line
};

// A mapping for the value-map cases.
const std::string kMapping = R"(<ValueMapping name="colours" standard="mpeg">
  <Value value="1" str="red"/><ValueRange val_min="10" val_max="19"><ValString str="teens"/></ValueRange>
</ValueMapping>
)";

// The parameterized cases run as suite Kinds/FieldLines, while the plain TEST cases below register
// under FieldLines. GoogleTest sees two suites, so sharing the name does not mix their fixture
// classes.
class FieldLines : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldLines, ShowTheValueAsThePresentationSays)
{
    const FieldCase& c = GetParam();
    // The mapping is put in front of each row's descriptor, used or not, so a row can refer to
    // "colours" without carrying the definition itself.
    auto decoder = FixtureDecoder(kMapping + DescriptorXml(0x40, "d", c.field));
    // Tag and length are generated here, so rows hold the payload alone. For pcr_ext the decoder
    // receives 40 02 96 00.
    Bytes bytes = {0x40, static_cast<std::uint8_t>(c.payload.size())};
    bytes.insert(bytes.end(), c.payload.begin(), c.payload.end());
    // An exact comparison instead of a search: a stray extra line, such as one for a padding field
    // or for the silently consumed hex string, fails the row.
    EXPECT_EQ(DecodeDescriptors(*decoder, bytes), "d\n" + c.expected);
}

// Wraps a field in the fixed prefix "F", which is why so many expected texts start with "  F:  ".
// Rows that depend on another prefix, such as "PCR PID" with its special text for 8191, call
// ShownField directly.
std::string Num(const char* attributes, const char* children) { return ShownField(attributes, "F", children); }

// Some derivations: EID 0x00010012 has source 1 in the upper 16 bits, and 0x0012 >> 2 = 4 is the
// event; low bits 01 instead of 10 mean no event is shown. PCR extension 0x9600 >> 7 = 300, and
// 300 / 27000 = 0.011 ms. An escaped value adds its groups while each is all ones: 7 + 255 + 2 =
// 264, or 7 + 255 = 262 when the third width is 0. Day 0x0000 is read as 65536, the day after
// 0xFFFF, while 0x3AE7 (15079) stays in 1900. "%3.5B" splits 01234567 into 012 and 34567 and drops
// the leading zero.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FieldLines,
    testing::Values(
        FieldCase{"plain_is_unsigned_decimal", Num(R"(name="f" encoding="uimsbf" length="16")", ""), {0xFF, 0xFE},
                  "  F:  65534\n"},
        FieldCase{"du_time", Num(R"(name="f" encoding="uimsbf" length="24")", R"(<Format str="%DU"/>)"),
                  {0x01, 0x30, 0x45}, "  F:  1:30:45\n"},
        FieldCase{"du_undefined", Num(R"(name="f" encoding="uimsbf" length="24")", R"(<Format str="%DU"/>)"),
                  {0xFF, 0xFF, 0xFF}, "  F:  undefined\n"},
        FieldCase{"mu_date_of_the_annex_example", Num(R"(name="f" encoding="uimsbf" length="40")", R"(<Format str="%MU"/>)"),
                  {0xC0, 0x79, 0x12, 0x45, 0x00}, "  F:  1993/10/13 12:45:00\n"},
        FieldCase{"mu_undefined", Num(R"(name="f" encoding="uimsbf" length="40")", R"(<Format str="%MU"/>)"),
                  {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "  F:  undefined\n"},
        // The last day of the 16-bit date, and the first days after it wraps.
        FieldCase{"mu_last_day_before_the_wrap", Num(R"(name="f" encoding="uimsbf" length="40")", R"(<Format str="%MU"/>)"),
                  {0xFF, 0xFF, 0x12, 0x45, 0x00}, "  F:  2038/04/22 12:45:00\n"},
        FieldCase{"mu_first_day_after_the_wrap", Num(R"(name="f" encoding="uimsbf" length="40")", R"(<Format str="%MU"/>)"),
                  {0x00, 0x00, 0x00, 0x15, 0x00}, "  F:  2038/04/23 0:15:00\n"},
        FieldCase{"mu_first_convertible_day", Num(R"(name="f" encoding="uimsbf" length="40")", R"(<Format str="%MU"/>)"),
                  {0x3A, 0xE7, 0x00, 0x00, 0x00}, "  F:  1900/03/01 0:00:00\n"},
        FieldCase{"eid_with_event", Num(R"(name="f" encoding="uimsbf" length="32")", R"(<Format str="%EID"/>)"),
                  {0x00, 0x01, 0x00, 0x12}, "  F:  65554 (source_id=1, event_id=4)\n"},
        FieldCase{"eid_source_only", Num(R"(name="f" encoding="uimsbf" length="32")", R"(<Format str="%EID"/>)"),
                  {0x00, 0x03, 0x00, 0x01}, "  F:  196609 (source_id=3)\n"},
        FieldCase{"gpu_epoch", Num(R"(name="f" encoding="uimsbf" length="32")", R"(<Format str="%GPU"/>)"),
                  {0, 0, 0, 0}, "  F:  1980/01/06 00:00:00\n"},
        FieldCase{"gpu_billion_seconds", Num(R"(name="f" encoding="uimsbf" length="32")", R"(<Format str="%GPU"/>)"),
                  {0x3B, 0x9A, 0xCA, 0x00}, "  F:  2011/09/14 01:46:40\n"},
        // 90000 in 33 bits, then 7 bits of padding: one second of the 90 kHz clock.
        FieldCase{"pcr_base", Num(R"(name="f" encoding="uimsbf" length="33")", R"(<Format str="%PCRBASE"/>)") +
                                  R"(<Field name="pad" encoding="bslbf" length="7"/>)",
                  {0x00, 0x00, 0xAF, 0xC8, 0x00}, "  F:  0x15F90 (1000.000 ms)\n"},
        FieldCase{"pcr_ext", Num(R"(name="f" encoding="uimsbf" length="9")", R"(<Format str="%PCREXT"/>)") +
                                 R"(<Field name="pad" encoding="bslbf" length="7"/>)",
                  {0x96, 0x00}, "  F:  0x12C (0.011 ms)\n"},
        FieldCase{"pcr_pid_none", ShownField(R"(name="f" encoding="uimsbf" length="16")", "PCR PID"), {0x1F, 0xFF},
                  "  PCR PID:  8191  (No PCR)\n"},
        FieldCase{"pcr_pid_formatted", ShownField(R"(name="f" encoding="uimsbf" length="16")", "PCR PID", R"(<Format str="%d"/>)"),
                  {0x01, 0x00}, "  PCR PID:  256\n"},
        FieldCase{"service_name_zero", Num(R"(name="f" encoding="uimsbf" length="16")", R"(<Mapping name="service_name" mode="val_mnem_pars"/>)"),
                  {0x00, 0x00}, "  F:  0  (Defines Network PID)\n"},
        FieldCase{"mapping_exact_value", Num(R"(name="f" encoding="uimsbf" length="8")", R"(<Mapping name="colours" mode="val_mnem"/>)"),
                  {0x01}, "  F:  1  red\n"},
        FieldCase{"mapping_range_mnemonic_only", Num(R"(name="f" encoding="uimsbf" length="8")", R"(<Mapping name="colours"/>)"),
                  {12}, "  F:  teens\n"},
        FieldCase{"mapping_miss_in_parentheses", Num(R"(name="f" encoding="uimsbf" length="8")", R"(<Mapping name="colours" mode="val_mnem_pars"/><Format str="0x%02X"/>)"),
                  {5}, "  F:  0x05  (unknown)\n"},
        FieldCase{"split_hex", Num(R"(name="f" encoding="uimsbf" length="32")", R"(<Format str="%3.5B GHz"/>)"),
                  {0x01, 0x23, 0x45, 0x67}, "  F:  12.34567 GHz\n"},
        FieldCase{"format_with_multiplier", Num(R"(name="f" encoding="uimsbf" length="16")", R"(<Format str="%d bit/s" value_multiplier="400"/>)"),
                  {0x00, 0x05}, "  F:  2000 bit/s\n"},
        FieldCase{"format_alternative_for_one", Num(R"(name="f" encoding="uimsbf" length="8")", R"(<Format str="%d items" str_when_1="one item"/>)"),
                  {0x01}, "  F:  one item\n"},
        FieldCase{"format_marked_conversion_gets_the_raw_value", Num(R"(name="f" encoding="uimsbf" length="8")", R"x(<Format str="%d (raw %!d)" value_offset="100"/>)x"),
                  {0x07}, "  F:  107 (raw 7)\n"},
        FieldCase{"two_complement", Num(R"(name="f" encoding="tcimsbf" length="8")", R"(<Format str="%d"/>)"),
                  {0xFE}, "  F:  -2\n"},
        FieldCase{"plus_one", Num(R"(name="f" encoding="uimsbf+1" length="8")", ""), {0x07}, "  F:  8\n"},
        FieldCase{"single_precision_float", Num(R"(name="f" encoding="spfmsbf" length="32")", ""),
                  {0x3F, 0xC0, 0x00, 0x00}, "  F:  1.5\n"},
        FieldCase{"escaped_value_third_group", Num(R"(name="f" encoding="escapedValue" length="3,8,8")", R"(<Format str="%d"/>)"),
                  // 111 11111111 00000010 and 5 bits of padding
                  {0xFF, 0xE0, 0x40}, "  F:  264\n"},
        FieldCase{"escaped_value_no_third_width", Num(R"(name="f" encoding="escapedValue" length="3,8,0")", R"(<Format str="%d"/>)") +
                                                      R"(<Field name="pad" encoding="bslbf" length="5"/>)",
                  {0xFF, 0xE0}, "  F:  262\n"},
        FieldCase{"ip_address", ShownField(R"(name="f" encoding="ip_addr" length="32")", "IP"), {192, 168, 1, 2},
                  "  IP:  192.168.1.2\n"},
        FieldCase{"ip_address_with_prefix", ShownField(R"(name="f" encoding="ip_addr_slash" length="40")", "IP"),
                  {10, 0, 0, 0, 8}, "  IP:  10.0.0.0/8\n"},
        FieldCase{"mac_address", ShownField(R"(name="f" encoding="mac_addr" length="48")", "MAC"),
                  {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "  MAC:  00-1A-2B-3C-4D-5E\n"},
        FieldCase{"language_code", Num(R"(name="f" encoding="bslbf" length="24")", R"(<Mapping name="ISO639-2"/>)"),
                  {'d', 'e', 'u'}, "  F:  deu (German)\n"},
        FieldCase{"dvb_text_line_break_becomes_a_dot",
                  ShownField(R"(name="f" encoding="string" string_type="dvb_text" length="8" length_field="implicit")", "T"),
                  {'A', 'B', 0x8A, 'C'}, "  T:  AB\xE2\x97\x8F" "C\n"},
        FieldCase{"utf8_null_terminated",
                  ShownField(R"(name="f" encoding="string" string_type="utf8" length="8" length_field="null_terminated_string")", "T") +
                      ShownField(R"(name="g" encoding="uimsbf" length="8")", "G"),
                  {'h', 0xC3, 0xA9, 0x00, 0x09}, "  T:  h\xC3\xA9\n  G:  9\n"},
        FieldCase{"hex_without_presentation_consumes_silently",
                  R"(<Field name="h" encoding="string" string_type="hex" length="8" fixed_length="2"/>)" +
                      ShownField(R"(name="g" encoding="uimsbf" length="8")", "G"),
                  {0xAA, 0xBB, 0x2A}, "  G:  42\n"},
        FieldCase{"hex16_groups",
                  ShownField(R"(name="h" encoding="string" string_type="hex16" length="16" length_field="implicit")", "H"),
                  {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05}, "  H:  0001 0002 0003 0004  0005\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text has letters alone, so there is no blank or punctuation to break at and the width has to
// cut: 100 characters at width 40 give lines of 40, 40 and 20.
TEST(FieldLines, LongTextsWrapAtTheFormatWidth)
{
    auto decoder = FixtureDecoder(DescriptorXml(
        0x40, "d",
        ShownField(R"(name="t" encoding="string" string_type="utf8" length="8" length_field="implicit")", "T",
                   R"(<Format str="%40T"/>)")));
    // The literal length must match the number of characters the loop appends.
    Bytes bytes = {0x40, 100};
    for (int i = 0; i < 100; ++i) {
        bytes.push_back(static_cast<std::uint8_t>('a' + i % 26));
    }
    // Decodes into a tree instead of using the text helper, because prefix and value are checked
    // as separate columns here.
    GenTreeNode root;
    decoder->DecodeDescriptors(bytes.data(), bytes.size(), root);
    // The root holds one node, the descriptor's header line, and the text lines hang below it.
    // Both counts are asserted, not just expected, since the code after them dereferences or
    // indexes those children.
    ASSERT_EQ(root.ChildCount(), 1u);
    const GenTreeNode& header = *root.FirstChild();
    ASSERT_EQ(header.ChildCount(), 3u);
    const std::size_t expected[] = {40, 40, 20};
    // A wrapped text becomes sibling nodes, not one node with line breaks. Column 0 repeats the
    // prefix and column 1 carries that line's share of the text, so the width of 40 counts the
    // text without "T:  ".
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(header.Children()[i]->Item().m_column[0].m_text, u"T:  ") << "every line keeps the prefix";
        EXPECT_EQ(header.Children()[i]->Item().m_column[1].m_text.size(), expected[i]);
    }
}

// Traced at width 10: the first ten characters are "one two th", so the line ends at the blank
// after "two" and that blank is dropped. The next ten are "three,four", so the line ends after the
// comma, which is kept. The remaining "fourfive" has eight characters and fits.
TEST(FieldLines, WrappingPrefersBlanksAndPunctuation)
{
    auto decoder = FixtureDecoder(DescriptorXml(
        0x40, "d",
        ShownField(R"(name="t" encoding="string" string_type="utf8" length="8" length_field="implicit")", "T",
                   R"(<Format str="%10T"/>)")));
    const std::string text = "one two three,fourfive";
    Bytes bytes = {0x40, static_cast<std::uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    EXPECT_EQ(DecodeDescriptors(*decoder, bytes), "d\n  T:  one two\n  T:  three,\n  T:  fourfive\n");
}

TEST(FieldLines, HeaderValuesOfLaterSectionsAreHeldBack)
{
    // A two-section table: the header field shows once (from section 0); the text field and the
    // fields after EndOfHeader show for every section.
    const std::string table = R"(<TableTempl name="t" standard="mpeg"><TableId id="64" has_sub_tables="false">
<TableIdPresentation><ShortName str="T"/></TableIdPresentation></TableId><TableBody>
<Field name="table_id" encoding="uimsbf" length="8"><FieldPresentation><Prefix str="Id"/></FieldPresentation></Field>
<Field name="x" encoding="uimsbf" length="40"/>
<Field name="section_number" encoding="uimsbf" length="8"/>
<EndOfHeader><FieldPresentation><Prefix str="Section"/></FieldPresentation></EndOfHeader>
<Field name="v" encoding="uimsbf" length="8"><FieldPresentation><Prefix str="V"/></FieldPresentation></Field>
</TableBody></TableTempl>)";
    // No tag is given to a descriptor here: the document is a complete table template, selected by
    // table_id 64, which is the 0x40 that starts both sections.
    auto decoder = FixtureDecoder(table);
    // The fields take eight bytes: table_id, five for x, section_number at index 6 and v at index
    // 7. No field describes the last four bytes, and the expected text has no line for them.
    const Bytes first = {0x40, 0, 0, 0, 0, 0, 0, 0x0A, 1, 2, 3, 4};
    const Bytes second = {0x40, 0, 0, 0, 0, 0, 1, 0x0B, 1, 2, 3, 4};
    // Both sections go in together as one table. Decoded separately, each would be a first section
    // and would show its own "Id" line.
    const std::string text = DecodeTable(*decoder, {first, second}, 0x100);
    // Drops whatever the dump prints ahead of the first field, so the comparison covers the field
    // lines alone. Without an "Id:" in the dump, substr throws and the test fails.
    const std::string body = text.substr(text.find("Id:"));
    EXPECT_EQ(body, "Id:  64\nSection:  0\nV:  10\nSection:  1\nV:  11\n");
}

}  // namespace

namespace {

TEST(FieldLines, TextsLongerThanTheirBufferAreCutNotOverflowed)
{
    // A section can carry far more text than a text line keeps: 255 bytes of the string are
    // decoded and the rest is consumed.
    const std::string table = R"(<TableTempl name="t" standard="mpeg"><TableId id="64" has_sub_tables="false">
<TableIdPresentation><ShortName str="T"/></TableIdPresentation></TableId><TableBody>
<Field name="table_id" encoding="uimsbf" length="8"/>
<Field name="kind" encoding="uimsbf" length="8"/>
<EndOfHeader/>
<If><Condition><CompareWithConst field="kind" comp_op="equals" const="0"/></Condition>
<Then><Field name="d" encoding="string" string_type="dvb_text" length="8" length_field="implicit"><FieldPresentation><Prefix str="T"/></FieldPresentation></Field></Then>
<Else><Field name="u" encoding="string" string_type="utf8" length="8" length_field="implicit"><FieldPresentation><Prefix str="T"/></FieldPresentation></Field></Else></If>
<Field name="crc" encoding="uimsbf" length="32"><FieldPresentation><Prefix str="End"/></FieldPresentation></Field>
</TableBody></TableTempl>)";
    auto decoder = FixtureDecoder(table);
    // The kind byte steers the If in the template: 0 takes the dvb_text branch and 1 the utf8
    // branch, so the same length limit is checked for both text decoders.
    for (const std::uint8_t kind : {0, 1}) {
        Bytes section = {0x40, kind};
        // The implicit length makes the string run up to the 32-bit field behind it, here 600
        // bytes, far above the 255 that are shown.
        section.insert(section.end(), 600, 'x');
        section.insert(section.end(), {0, 0, 0, 9});
        const std::string text = DecodeTable(*decoder, {section}, 0x100);
        EXPECT_TRUE(HasLine(text, "T:  " + std::string(255, 'x'))) << "kind " << int(kind);
        // Shows that the other 345 bytes were skipped as well. Had reading stopped after 255, this
        // field would take four 'x' bytes instead of 0, 0, 0, 9.
        EXPECT_TRUE(HasLine(text, "End:  9")) << text;
    }
}

}  // namespace

namespace {

TEST(FieldLines, MultipleStringStructureShowsLanguagesTextsAndSegments)
{
    // concat_segments yields the joined line "abc" and show_segments the "Segment" blocks after
    // it, so with both set each text appears twice. A string with zero segments gets "Empty
    // string" in place of either.
    const std::string field =
        R"(<MultStringStruct name="title" display_name="Title" concat_segments="true" show_segments="true" text_width="0"/>)";
    auto decoder = FixtureDecoder(DescriptorXml(0x40, "d", field));
    // One string "eng" of two uncompressed segments "ab" and "c", then an empty second string.
    const Bytes payload = {2, 'e', 'n', 'g', 2, 0, 0, 2, 'a', 'b', 0, 0, 1, 'c', 'f', 'r', 'a', 0};
    Bytes bytes = {0x40, static_cast<std::uint8_t>(payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    EXPECT_EQ(DecodeDescriptors(*decoder, bytes),
              "d\n"
              "  Title\n"
              "    Language:  eng (English)\n"
              "      abc\n"
              "      Segment 1\n"
              "        Type:  0\n"
              "        Mode:  0\n"
              "        ab\n"
              "      Segment 2\n"
              "        Type:  0\n"
              "        Mode:  0\n"
              "        c\n"
              "    Language:  fra (French)\n"
              "      Empty string\n");
}

}  // namespace

}  // namespace ValueFormatTestLocal
