// The ATSC PSIP document decodes: every descriptor a small valid instance of its syntax, and the
// PSIP tables built here byte by byte field by field (channel numbers, UTF-16 short names,
// service locations, GPS times and the GPS-to-UTC offset); the RRT of a real ATSC capture shows
// the texts of the reference report.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quillonview/tabledecoder/psip/BuiltInSet.h"
#include "Quillonview/tabledecoder/text/TsSectionReader.h"

namespace AtscPsipDecodingTestLocal {

namespace {

using namespace PsipTest;

// All tests here reach the decoder through this accessor, so they work on the same document,
// kAtsc.
TableDecoder::Mp2TableDecoder& Atsc() { return SharedDecoder(kAtsc); }

// Starts a writer inside an expression, so that a bit layout can be written in place as a chain.
// Bits takes the value first and its width second: Bits(60, 10) writes 60 into ten bits.
BitWriter B() { return BitWriter(); }

// Looks for each line on its own, so neither order nor repetition is checked. The appended line
// feed ties down the end of a line, but its start is free: text given without its indent still
// matches a deeper line. A miss does not stop the loop, so one run reports all missing lines.
void ExpectLines(const std::string& dump, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        EXPECT_NE(dump.find(line + "\n"), std::string::npos) << "missing line: " << line << "\n" << dump;
    }
}

// ---- descriptors ----------------------------------------------------------------------------------

struct DescriptorCase {
    // Must equal the first line of the dump and also labels failures. It need not be unique: the
    // AC-3 descriptor appears twice, once short and once with its optional parts.
    const char* name;
    // The complete descriptor including tag and length, as Descriptor builds it from the tag and a
    // body.
    Bytes bytes;
    // May be empty. The name and the clean decode are still checked then, as for the stuffing
    // descriptor.
    std::vector<std::string> lines;  // lines the picture must hold
};

std::vector<DescriptorCase> Descriptors()
{
    return {
        {"VBI_data_descriptor", Descriptor(0x45, Hx("06 01 D5")),
         {"  data_service_id:  6  (closed captioning)", "    field_parity:  0  (second (even) field of a frame)",
          "    line_offset:  21"}},
        {"stuffing_descriptor", Descriptor(0x80, Hx("FF FF")), {}},
        // 48 kHz, AC-3, 384 kbit/s, complete main, 3/2 with a full service: the three bytes alone.
        {"AC3_descriptor", Descriptor(0x81, Hx("08 38 0F")),
         {"  sample_rate_code:  0  (48 kHz)", "  bit_rate_code:  14  (384 kbit/s)", "  num_channels:  7  (3/2)",
          "  full_svc:  1  (full service)"}},
        // The same with every optional part: language code, main id and priority, a Latin-1 text
        // and a language.
        {"AC3_descriptor",
         Descriptor(0x81, Concat({Hx("08 38 0F FF 0F 07"), Txt("Eng"), Hx("BF"), Txt("spa")})),
         {"  langcod:  0xFF", "  priority:  1  (primary audio)", "  text_code:  1  (ISO 8859-1 (Latin-1) text)",
          "  text:  Eng", "  language:  spa (Spanish)"}},
        {"caption_service_descriptor", Descriptor(0x86, Concat({Hx("E1"), Txt("eng"), Hx("C1 7F FF")})),
         {"    language:  eng (English)", "    digital_cc:  1  (digital television closed captions)",
          "    caption_service_number:  1", "    wide_aspect_ratio:  1  (formatted for 16:9)"}},
        {"content_advisory_descriptor",
         Descriptor(0x87, Concat({Hx("C1 01 01 00 F4"), Len8(Mss("eng", "TV-14"))})),
         {"    rating_region:  1  (U.S. (50 states and possessions))", "        rating_value:  4",
          "          TV-14"}},
        {"extended_channel_name_descriptor", Descriptor(0xA0, Mss("eng", "KQED World")), {"      KQED World"}},
        {"service_location_descriptor",
         Descriptor(0xA1, Concat({Hx("E031 02 02 E031 000000 81 E034"), Txt("eng")})),
         {"  PCR_PID:  0x0031 (49)", "    stream_type:  0x02  (MPEG-2 video)", "    stream_type:  0x81  (AC-3 audio)",
          "    elementary_PID:  0x0034 (52)"}},
        {"time_shifted_descriptor",
         Descriptor(0xA2, B().Bits(7, 3).Bits(1, 5).Bits(0x3F, 6).Bits(60, 10).Bits(0xF, 4).Bits(9, 10).Bits(2, 10)
                              .Bytes()),
         {"    time_shift:  60 min", "    major_channel_number:  9", "    minor_channel_number:  2"}},
        {"component_name_descriptor", Descriptor(0xA3, Mss("spa", "Audio secundario")), {"      Audio secundario"}},
        {"DCC_departing_request_descriptor", Descriptor(0xA8, Concat({Hx("02"), Len8(Mss("eng", "Bye"))})),
         {"  dcc_departing_request_type:  2  (display departing request text indefinitely)"}},
        {"DCC_arriving_request_descriptor", Descriptor(0xA9, Concat({Hx("01"), Len8(Mss("eng", "Hi"))})),
         {"  dcc_arriving_request_type:  1  (display arriving request text for at least 10 seconds)"}},
        {"redistribution_control_descriptor", Descriptor(0xAA, Hx("01")), {}},
        {"genre_descriptor", Descriptor(0xAB, Hx("E2 25 45")),
         {"    attribute:  0x25  (Sports)", "    attribute:  0x45  (Football)"}},
        {"ATSC_private_information_descriptor", Descriptor(0xAD, Concat({Txt("GA94"), Hx("01 02")})),
         {"  format_identifier:  0x47413934"}},
        {"component_list_descriptor", Descriptor(0xBB, Concat({Hx("01 81"), Txt("AC-3"), Hx("02 01 02")})),
         {"    stream_type:  0x81  (AC-3 audio)", "    format_identifier:  0x41432D33"}},
        // E-AC-3 with bsid and main id, stereo, a full service in English.
        {"E-AC-3_audio_descriptor", Descriptor(0xCC, Concat({Hx("E0 C2 B0 E8"), Txt("eng")})),
         {"  number_of_channels:  2  (2 channels (stereo))", "  bsid:  16  (E-AC-3)", "  priority:  1  (primary audio)",
          "  language:  eng (English)"}},
        {"parameterized_service_descriptor", Descriptor(0x8D, Hx("01 02")), {"  application_tag:  0x01"}},
        {"SCTE_adaptation_field_data_descriptor", Descriptor(0x97, Hx("02")),
         {"  adaptation_field_data_identifier:  0x02  (AU_information data field)"}},
    };
}

TEST(AtscPsipDecodingTest, EveryDescriptorDecodesAValidInstance)
{
    for (const DescriptorCase& test : Descriptors()) {
        // All descriptors share one test, so without the trace a failure would not tell which of
        // them it belongs to.
        SCOPED_TRACE(test.name);
        const std::string dump = DecodeDescriptors(Atsc(), test.bytes);
        // The name on the first line proves that the tag selected the intended layout, before the
        // field lines are looked at.
        EXPECT_EQ(FirstLine(dump), test.name) << dump;
        ExpectClean(dump);
        ExpectLines(dump, test.lines);
    }
}

TEST(AtscPsipDecodingTest, MpegDescriptorsStillDecodeInAtscStreams)
{
    // Tags ATSC does not define fall back to the systems layer.
    const std::string dump = DecodeDescriptors(Atsc(), Descriptor(0x0A, Concat({Txt("eng"), Hx("00")})));
    // This name is written with blanks, unlike the underscored names in the cases above.
    EXPECT_EQ(FirstLine(dump), "ISO 639 language descriptor") << dump;
    ExpectClean(dump);
}

// The byte 07 announces three characters, but "E" is the last byte. The outer descriptor length is
// correct, so the error has to come from the inner length running past the descriptor's end.
TEST(AtscPsipDecodingTest, AnAc3DescriptorCutInsideAnOptionalPartIsWrongSize)
{
    // The text length says three bytes and only one follows.
    const std::string dump = DecodeDescriptors(Atsc(), Descriptor(0x81, Concat({Hx("08 38 0F FF 0F 07"), Txt("E")})));
    EXPECT_NE(dump.find("Error in descriptor"), std::string::npos) << dump;
}

// ---- tables ---------------------------------------------------------------------------------------

Bytes ChannelBody(bool cable)
{
    // "KQED" in seven UTF-16 units, zero padded; 9.1, 8-VSB, program 3, source 3, one service
    // location (MPEG-2 video on 0x31 carrying the PCR, AC-3 on 0x34).
    BitWriter w;
    w.U8(1);
    // The explicit count of 7 keeps the three zero units. Built from the literal alone, the string
    // would end after "KQED", and the fields behind it would move up by six bytes.
    for (char16_t c : std::u16string(u"KQED\0\0\0", 7)) {
        w.U16(c);
    }
    // 4 + 10 + 10 bits fill three bytes, so modulation mode 4 lands on a byte boundary. Then come
    // a zero carrier frequency, the channel's TSID and program number 3.
    w.Bits(0xF, 4).Bits(9, 10).Bits(1, 10).U8(4).U32(0).U16(0x0ABC).U16(3);
    w.Bits(0, 2).Bits(0, 1).Bits(0, 1);
    // Both branches write exactly two bits. The cable table has path_select and out_of_band there,
    // while the terrestrial one has reserved bits, so everything behind them keeps its position.
    if (cable) {
        w.Bits(1, 1).Bits(0, 1);  // path 2, in-band
    } else {
        w.Bits(3, 2);
    }
    // With the six bits before it this completes 16 bits and puts source_id back on a byte
    // boundary. The 2 in six bits is the service type.
    w.Bits(1, 1).Bits(7, 3).Bits(2, 6).U16(3);
    const Bytes location = Descriptor(0xA1, Concat({Hx("E031 02 02 E031 000000 81 E034"), Txt("eng")}));
    // The channel's descriptor loop, preceded by its length in ten bits.
    const Bytes descriptors = LenBits(location, 10);
    w.Raw(descriptors);
    // The section's own additional descriptors: their length field has to be present even when the
    // loop is empty.
    w.Raw(LenBits({}, 10));
    return w.Bytes();
}

TEST(AtscPsipDecodingTest, VirtualChannelTablesShowTheChannels)
{
    for (const bool cable : {false, true}) {
        SCOPED_TRACE(cable ? "CVCT" : "TVCT");
        // Table id 0xC9 is the cable table and 0xC8 the terrestrial one. The second argument
        // appears in the dump as transport_stream_id.
        const Bytes section = PsipSection(cable ? 0xC9 : 0xC8, 0x0ABC, ChannelBody(cable));
        const std::string dump = DecodeTable(Atsc(), {section}, 0x1FFB);
        ExpectClean(dump);
        ExpectLines(dump, {"transport_stream_id:  0x0ABC (2748)", "num_channels_in_section:  1",
                           "    short_name:  KQED", "    major_channel_number:  9", "    minor_channel_number:  1",
                           "    modulation_mode:  4  (ATSC 8-VSB)", "    channel_TSID:  0x0ABC (2748)",
                           "    program_number:  0x0003 (3)", "    service_type:  2  (ATSC digital television)",
                           "    source_id:  0x0003 (3)", "      PCR_PID:  0x0031 (49)",
                           "        stream_type:  0x02  (MPEG-2 video)", "        elementary_PID:  0x0031 (49)",
                           "        stream_type:  0x81  (AC-3 audio)", "        elementary_PID:  0x0034 (52)"});
        // The channel line is named after the short name, without the padding.
        EXPECT_NE(dump.find("  Channel:  KQED\n"), std::string::npos) << dump;
        // The padding must be gone everywhere, not just from the channel line. The search string
        // is built with a count because a "\0" literal would convert to an empty string, which
        // find locates in any text.
        EXPECT_EQ(dump.find(std::string(1, '\0')), std::string::npos);
        if (cable) {
            ExpectLines(dump, {"    path_select:  1  (path 2)", "    out_of_band:  0  (carried in-band)"});
        } else {
            EXPECT_EQ(dump.find("path_select"), std::string::npos) << dump;
        }
    }
}

TEST(AtscPsipDecodingTest, MasterGuideTableListsTheTablesAndTheirPids)
{
    BitWriter w;
    w.U16(2);
    // One entry: 16-bit table type, reserved bits and 13-bit PID, reserved bits and 5-bit version,
    // 32-bit size, then an empty descriptor loop with a 12-bit length.
    w.U16(0x0000).Bits(7, 3).Bits(0x1FFB, 13).Bits(7, 3).Bits(1, 5).U32(256).Raw(LenBits({}, 12));
    // Type 0x0100 is the first of a block of types, so the dump names the whole range, EIT-0 to
    // EIT-127.
    w.U16(0x0100).Bits(7, 3).Bits(0x1D00, 13).Bits(7, 3).Bits(2, 5).U32(512).Raw(LenBits({}, 12));
    // Closes the table with the empty descriptor loop that belongs to the guide as a whole.
    w.Raw(LenBits({}, 12));
    const std::string dump = DecodeTable(Atsc(), {PsipSection(0xC7, 0, w.Bytes())}, 0x1FFB);
    ExpectClean(dump);
    ExpectLines(dump, {"tables_defined:  2", "    table_type:  0x0000  (Terrestrial VCT with current_next_indicator=1)",
                       "    table_type_PID:  0x1FFB (8187)", "    table_type_version_number:  1",
                       "    number_bytes:  256", "    table_type:  0x0100  (EIT-0 to EIT-127)",
                       "    table_type_PID:  0x1D00 (7424)", "    number_bytes:  512"});
}

TEST(AtscPsipDecodingTest, EventInformationAndExtendedTextTables)
{
    // Event 0x123 of source 3 at GPS second 1 000 000 000 (2011/09/14 01:46:40 counted from the
    // GPS epoch), one hour long, with its ETM in this PTC and a content advisory.
    BitWriter eit;
    // The 14-bit event id fills two bytes with its reserved bits; 2 + 2 + 20 bits for reserved,
    // ETM location and duration fill three. The title length after them therefore starts on a byte
    // boundary.
    eit.U8(1).Bits(3, 2).Bits(0x123, 14).U32(1000000000).Bits(3, 2).Bits(1, 2).Bits(3600, 20);
    eit.Raw(Len8(Mss("eng", "News at nine")));
    eit.Raw(LenBits(Descriptor(0x87, Concat({Hx("C1 01 01 00 F4"), Len8(Mss("eng", "TV-14"))})), 12));
    // The source id is not in the body: it travels as the second argument and shows as source_id
    // 3.
    const std::string events = DecodeTable(Atsc(), {PsipSection(0xCB, 3, eit.Bytes())}, 0x1D00);
    ExpectClean(events);
    ExpectLines(events, {"source_id:  0x0003 (3)", "num_events_in_section:  1", "  Event:  0x0123 (291)",
                         "    start_time:  2011/09/14 01:46:40", "    ETM_location:  1  (ETM located in the PTC carrying this PSIP)",
                         "    length_in_seconds:  3600 s", "        News at nine",
                         "    content_advisory_descriptor"});

    // Its extended text: ETM_id = source_id << 16 | event_id << 2 | 2.
    BitWriter ett;
    // 3 << 16 is 196608 and 0x123 << 2 is 1164; with the low bits 10 the sum is 197774. The
    // decoder has to take it apart again into source 3 and event 291.
    ett.U32(3u << 16 | 0x123u << 2 | 2u).Raw(Mss("eng", "Headlines of the day"));
    const std::string text = DecodeTable(Atsc(), {PsipSection(0xCC, 0x0000, ett.Bytes())}, 0x1E00);
    ExpectClean(text);
    ExpectLines(text, {"ETM_id:  197774 (source_id=3, event_id=291)", "    Headlines of the day"});
}

TEST(AtscPsipDecodingTest, SystemTimeTableShowsGpsTimeAndTheUtcOffset)
{
    BitWriter w;
    // Time, offset, then one byte of 1 + 2 + 5 bits for the daylight saving status, reserved bits
    // and day 14, then the hour.
    w.U32(1000000000).U8(15).Bits(1, 1).Bits(3, 2).Bits(14, 5).U8(2);
    const std::string dump = DecodeTable(Atsc(), {PsipSection(0xCD, 0, w.Bytes())}, 0x1FFB);
    ExpectClean(dump);
    // The offset gets its own line and is not applied to system_time. Subtracting the 15 s would
    // have shown 01:46:25.
    ExpectLines(dump, {"system_time:  2011/09/14 01:46:40", "GPS_UTC_offset:  15 s",
                       "DS_status:  1  (in daylight saving time)", "DS_day_of_month:  14", "DS_hour:  2"});
}

TEST(AtscPsipDecodingTest, DirectedChannelChangeTables)
{
    BitWriter dcct;
    // One test that redirects channel 9.1 to 9.2. The fields from the context bit to the second
    // minor number add up to 48 bits.
    dcct.U8(1).Bits(1, 1).Bits(7, 3).Bits(9, 10).Bits(1, 10).Bits(0xF, 4).Bits(9, 10).Bits(2, 10);
    // The end lies 3600 s after the start, hence 02:46:40 against 01:46:40, and one selection term
    // follows.
    dcct.U32(1000000000).U32(1000003600).U8(1);
    // The term carries a 64-bit selection id, here genre 0x25 in the lowest byte, and an empty
    // descriptor loop.
    dcct.U8(0x07).Raw(Hx("0000000000000025")).Raw(LenBits({}, 10));
    // The first loop belongs to the channel change test and is empty. The second belongs to the
    // table, which is why the arriving request appears at the shallow two-space indent.
    dcct.Raw(LenBits({}, 10)).Raw(LenBits(Descriptor(0xA9, Concat({Hx("01"), Len8(Mss("eng", "Hi"))})), 10));
    // The 16-bit 0x0001 is shown as two bytes: subtype 0x00 and id 0x01.
    const std::string dump = DecodeTable(Atsc(), {PsipSection(0xD3, 0x0001, dcct.Bytes())}, 0x1FFB);
    ExpectClean(dump);
    ExpectLines(dump, {"dcc_subtype:  0x00", "dcc_id:  0x01", "    dcc_context:  1  (channel redirect)",
                       "    dcc_to_minor_channel_number:  2", "    dcc_end_time:  2011/09/14 02:46:40",
                       "        dcc_selection_type:  0x07  (genre category one or more)",
                       "  DCC_arriving_request_descriptor"});

    BitWriter sct;
    sct.U8(2);
    const Bytes genre = Concat({Hx("25"), Mss("eng", "Sports")});
    // Update type 1 adds a genre category. Its length byte covers the code and the name together,
    // so it is taken from the assembled bytes.
    sct.U8(1).U8(static_cast<std::uint32_t>(genre.size())).Raw(genre).Raw(LenBits({}, 10));
    const Bytes other = Hx("AA BB");
    // Type 9 has no layout of its own in the output: its two bytes are shown raw as update_data,
    // and decoding goes on behind them.
    sct.U8(9).U8(2).Raw(other).Raw(LenBits({}, 10));
    sct.Raw(LenBits({}, 10));
    const std::string codes = DecodeTable(Atsc(), {PsipSection(0xD4, 0, sct.Bytes())}, 0x1FFB);
    ExpectClean(codes);
    ExpectLines(codes, {"    genre_category_code:  0x25  (Sports)", "        Sports", "    update_type:  9", "    update_data:  0xAA 0xBB"});
}

// ---- the RRT of a real capture ------------------------------------------------------------------------

// The texts of the reference report, in order: every `text: "..."` of the RRT.
std::vector<std::string> ReferenceTexts(const std::string& path)
{
    std::vector<std::string> texts;
    for (const std::string& line : TextTest::ReadLines(path)) {
        const auto at = line.find("text: \"");
        if (at != std::string::npos) {
            // Skips the seven characters of the marker itself. Taking the last quote of the line
            // as the end keeps quotes inside a text.
            const auto start = at + 7;
            texts.push_back(line.substr(start, line.rfind('"') - start));
        }
    }
    return texts;
}

// The texts of our picture, in order: the line under each "Language" line of a string.
std::vector<std::string> DecodedTexts(const std::string& dump)
{
    std::vector<std::string> texts;
    std::size_t position = 0;
    bool afterLanguage = false;
    while (position < dump.size()) {
        const std::size_t end = dump.find('\n', position);
        // On a last line without a line feed, end is npos. The count is then larger than what
        // remains, substr stops at the end of the dump, and the next statement ends the loop.
        std::string line = dump.substr(position, end - position);
        position = end == std::string::npos ? dump.size() : end + 1;
        const std::string trimmed = line.substr(line.find_first_not_of(' '));
        // The flag still describes the previous line here, because it is renewed at the bottom of
        // the loop. One line is taken per "Language" line, so a text that wrapped would contribute
        // just its first line.
        if (afterLanguage) {
            // The placeholder is turned back into an empty text, so that it can equal a text: ""
            // of the report.
            texts.push_back(trimmed == "Empty string" ? "" : trimmed);
        }
        // rfind with position 0 tests whether the line starts with the marker, so a text that
        // merely contains it does not count.
        afterLanguage = trimmed.rfind("Language:  ", 0) == 0;
    }
    return texts;
}

TEST(AtscPsipDecodingTest, RatingRegionTableOfARealCaptureShowsTheReferenceTexts)
{
    const std::string input = TextTest::SharedTestData("peer/input/test-052.ts");
    const std::string report = TextTest::SharedTestData("peer/reference/test-052/test-052.tstables.txt");
    // The capture and its report are looked up outside this source; without either one the test is
    // skipped, not failed.
    if (input.empty() || report.empty()) {
        GTEST_SKIP() << "shared test data not found";
    }
    const auto sections = TextTest::ReadSections(input, 0x1FFB, {0xCA});
    // Stops the test before sections[0] is read from an empty result.
    ASSERT_EQ(sections.size(), 1u);
    const std::string dump = DecodeTable(Atsc(), {sections[0]}, 0x1FFB);
    ExpectClean(dump);
    // Rating region 1, eight dimensions, the first graduated with six values.
    ExpectLines(dump, {"rating_region:  1  (U.S. (50 states and possessions))", "dimensions_defined:  8",
                       "    graduated_scale:  1  (graduated scale)", "    values_defined:  6"});
    const std::vector<std::string> expected = ReferenceTexts(report);
    // Guards the parser of the report: if its marker no longer matched, the list would be short or
    // empty, and this message would point there instead of at the decoder.
    ASSERT_GT(expected.size(), 50u) << "the reference report has changed shape";
    // Compares count and order as well as content, so a dropped, doubled or swapped string fails.
    EXPECT_EQ(DecodedTexts(dump), expected);
}

}  // namespace

}  // namespace AtscPsipDecodingTestLocal
