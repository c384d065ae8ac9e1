// The ISDB/ARIB document decodes: every descriptor a small valid instance of its syntax (the data
// broadcasting application descriptors inside an AIT), every ISDB table a built section, and the
// ISDB descriptors inside the NIT, SDT, EIT and SIT that ISDB shares with DVB, with their texts
// read as ARIB 8-unit code.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Quillonview/tabledecoder/psip/BuiltInSet.h"

namespace IsdbAribDecodingTestLocal {

namespace {

using namespace PsipTest;

// Builds small binary descriptors and sections by hand, has the ISDB decoder turn them into the
// text picture of their tree and compares chosen lines of that text. Descriptors() and Tables()
// supply rows of input with expected lines, and two tests loop over them; the other tests assemble
// a descriptor or a section with nested loops of their own. ExpectClean first rejects errors, raw
// descriptors and unknown values, then ExpectLines looks for the decoded values. The decoder is
// loaded on the first call and shared by the whole process, so a test must not change its
// settings.
TableDecoder::Mp2TableDecoder& Isdb() { return SharedDecoder(kIsdb); }

// ARIB 8-unit text of alphanumerics: LS1 puts the alphanumeric set into GL.
Bytes Arib(const std::string& text) { return Concat({Hx("0E"), Txt(text)}); }

// Each of `lines` is a whole line of the picture, at any depth.
void ExpectLines(const std::string& dump, const std::vector<std::string>& lines)
{
    // Only leading blanks are removed, from the dump and from the wanted lines alike. The indents
    // in the expected texts therefore just help the reader, while the double blanks after a colon
    // and before a parenthesis must match exactly.
    std::vector<std::string> trimmed;
    std::size_t position = 0;
    while (position < dump.size()) {
        // On a last line without a newline, find returns npos and min turns it into the size of
        // the dump, so that line is still taken whole.
        const std::size_t end = std::min(dump.find('\n', position), dump.size());
        const std::string line = dump.substr(position, end - position);
        const std::size_t first = line.find_first_not_of(' ');
        // A line of blanks only has no first character to cut at; it is kept as an empty string,
        // because substr with npos as its start would throw.
        trimmed.push_back(first == std::string::npos ? std::string() : line.substr(first));
        // Steps over the newline. After the last line this is at or past the size, which ends the
        // loop, and a trailing newline adds no empty entry.
        position = end + 1;
    }
    for (const std::string& line : lines) {
        // The min covers an empty or blank wanted line, where find_first_not_of gives npos: the
        // cut is then at the end and the wanted text is empty.
        const std::string wanted = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        // Each wanted line is searched from the start of the dump, so neither the order of the
        // lines nor how often one occurs is checked. EXPECT lets one run report every missing line
        // along with the full dump.
        EXPECT_NE(std::find(trimmed.begin(), trimmed.end(), wanted), trimmed.end())
            << "missing line: " << wanted << "\n" << dump;
    }
}

// One row of the descriptor test: an encoded descriptor and what its picture must show.
struct DescriptorCase {
    // Must equal the whole first line of the dump, not just occur in it. It also labels the row in
    // failure messages.
    const char* name;
    Bytes bytes;
    // A selection of the decoded lines; the rest of the dump is only held to what ExpectClean
    // rejects.
    std::vector<std::string> lines;
};

// Rows for the descriptors that decode on their own, outside any table. The inner length bytes are
// written by hand and must fit the bytes after them, so a change to a text or a loop needs its
// length changed too. Syntaxes whose fields straddle bytes are put together with a BitWriter
// before the list.
std::vector<DescriptorCase> Descriptors()
{
    const Bytes mjdUtc = Hx("E4A6 120000");
    BitWriter basicLocal;
    // The 10 is the byte count of the two times that follow: 7 + 33 + 7 + 33 bits are 80 bits, or
    // 10 bytes. The leading 4 bits of 1 give segmentation_mode 1, and the closing 0x10 is the
    // component_tag that the row expects.
    basicLocal.Bits(0xF, 4).Bits(1, 4).U8(10).Bits(0x7F, 7).Bits(90000, 33).Bits(0x7F, 7).Bits(180000, 33).U8(0x10);
    BitWriter stc;
    // The first three fields fill one byte (3 + 1 + 4 bits) with mode 1 in the low four. Each
    // 33-bit time has 7 filler bits before it, so each pair takes 5 bytes and the body is 11 bytes
    // long.
    stc.Bits(7, 3).Bits(0, 1).Bits(1, 4).Bits(0x7F, 7).Bits(90000, 33).Bits(0x7F, 7).Bits(27000, 33);
    BitWriter wired;
    // The 28-bit field and the 4 bits of 15 share one 32-bit word, so the final byte starts on a
    // byte boundary. The 3 shows as 64-QAM and the 15 as no inner FEC.
    wired.U32(0x00505000).U8(0xFF).Bits(1, 4).Bits(2, 4).U8(3).Bits(0x0052740, 28).Bits(15, 4).U8(1);
    BitWriter division;
    // Here the word after the frequency is a 7-bit filler and a single bit, and modulation 5 shows
    // as 256-QAM.
    division.U32(0x00505000).Bits(0x7F, 7).Bits(0, 1).Bits(1, 4).Bits(2, 4).U8(5).Bits(0x0052740, 28).Bits(15, 4);
    // A count of 1 and then one service_id, 0x0400, which the picture shows as 1024 in
    // parentheses.
    division.U8(1).U16(0x0400);
    // Used three times: as a row of its own and as the nested descriptor inside the two composite
    // descriptors, 0xDF and 0xF7, whose rows look for its name below the outer one.
    const Bytes name = Descriptor(0xD8, Arib("NHK"));
    // Arib() puts the byte 0E before the text, and length bytes count it: "A" has length 02.
    // Several values are parts of bytes. In the series row, 00300A is two 12-bit numbers, 003 and
    // 00A, shown as episodes 3 and 10. In the terrestrial row, 1236 is area code 0x123 followed by
    // the bits 01 and 10, guard interval 1 and mode 2. In the download row, the leak rate is the
    // upper 22 bits of 000193: 0x193 is 403, and 403 >> 2 is 100.
    return {
        {"material_information_descriptor",
         Descriptor(0x67, Concat({Hx("00 01 01 02"), Arib("A"), Hx("01 02"), Arib("1"), Hx("FF 013000 00 00 00")})),
         {"    material_name:  A", "    material_period:  1:30:00"}},
        {"hybrid_information_descriptor", Descriptor(0x68, Hx("8B 40 0001")),
         {"  format:  2  (BML)", "  module_id:  0x0001"}},
        {"hierarchical_transmission_descriptor", Descriptor(0xC0, Hx("FF E111")),
         {"  quality_level:  1  (high quality)", "  reference_PID:  0x0111 (273)"}},
        {"digital_copy_control_descriptor", Descriptor(0xC1, Hx("B4 50 02 00 94")),
         {"  digital_recording_control_data:  2  (one generation copy permitted)", "  maximum_bitrate:  80 (x 1/4 Mbit/s)",
          "    component_tag:  0x00"}},
        {"network_identifier_descriptor", Descriptor(0xC2, Concat({Txt("JPN"), Hx("5442 7FE0")})),
         {"  media_type:  0x5442  (digital terrestrial broadcasting)", "  network_id:  0x7FE0 (32736)"}},
        {"audio_component_descriptor", Descriptor(0xC4, Concat({Hx("F2 03 10 0F FF 5F"), Txt("jpn"), Arib("Stereo")})),
         {"  component_type:  0x03  (2/0 mode (stereo))", "  sampling_rate:  7  (48 kHz)",
          "  ISO_639_language_code:  jpn (Japanese)", "  text:  Stereo"}},
        {"hyper_link_descriptor", Descriptor(0xC5, Hx("01 02 04 0001 0002")),
         {"  hyper_linkage_type:  0x01  (combined_data)", "  link_destination_type:  0x02  (link_to_event)"}},
        {"target_region_descriptor", Descriptor(0xC6, Hx("01 FFFFFFFFFFFFFF")),
         {"  region_spec_type:  0x01  (prefecture designation of BS digital)"}},
        {"data_content_descriptor", Descriptor(0xC7, Concat({Hx("000C 40 00 01 41"), Txt("jpn"), Hx("02"), Arib("A")})),
         {"  data_component_id:  0x000C  (BML data broadcasting)", "    component_ref:  0x41", "  text:  A"}},
        {"video_decode_control_descriptor", Descriptor(0xC8, Hx("44")),
         {"  video_encode_format:  1  (1080i)"}},
        {"download_content_descriptor",
         Descriptor(0xC9, Hx("57 00001000 00000001 00002710 000193 50 0001 0001 00001000 00 00")),
         {"  add_on:  1  (added to the existing software)", "  leak_rate:  100 (x 50 bit/s)", "    module_size:  4096 bytes"}},
        {"CA EMM TS descriptor", Descriptor(0xCA, Hx("0005 7FE1 7FE0 01")), {"  power_supply_period:  1 min"}},
        {"ca_contract_info_descriptor", Descriptor(0xCB, Concat({Hx("0005 11 00 01 AA 02"), Arib("F")})),
         {"  fee_name:  F"}},
        {"CA_service_descriptor", Descriptor(0xCC, Hx("0005 01 02 0400")), {"    service_id:  0x0400 (1024)"}},
        {"TS_information_descriptor", Descriptor(0xCD, Concat({Hx("01 11"), Arib("NHK"), Hx("0F 01 0400")})),
         {"  ts_name:  NHK", "      service_id:  0x0400 (1024)"}},
        {"extended_broadcaster_descriptor", Descriptor(0xCE, Hx("1F 0001 11 01 7FE0 01")),
         {"  broadcaster_type:  1  (digital terrestrial television broadcaster)", "    affiliation_id:  0x01"}},
        {"logo_transmission_descriptor", Descriptor(0xCF, Hx("01 FE01 F001 0001")),
         {"  logo_transmission_type:  0x01  (CDT transmission, type 1)", "  logo_id:  0x001", "  logo_version:  0x001"}},
        {"basic_local_event_descriptor", Descriptor(0xD0, basicLocal.Bytes()),
         {"  segmentation_mode:  1  (specified by NPT)", "    component_tag:  0x10"}},
        {"reference_descriptor", Descriptor(0xD1, Hx("0001 0002 0003 01 01")), {"    reference_node_id:  0x0003 (3)"}},
        {"node_relation_descriptor", Descriptor(0xD2, Hx("0F 0001 0002 0003 01")),
         {"  external_reference_flag:  1  (reference to another event relation)", "  reference_node_id:  0x0003 (3)"}},
        {"short_node_information_descriptor",
         Descriptor(0xD3, Concat({Txt("jpn"), Hx("02"), Arib("A"), Hx("02"), Arib("B")})),
         {"  node_name:  A", "  text:  B"}},
        {"STC_reference_descriptor", Descriptor(0xD4, stc.Bytes()), {"  STC_reference_mode:  1  (associated with NPT)"}},
        {"series_descriptor", Descriptor(0xD5, Concat({Hx("0001 05 E4A6 00300A"), Arib("Drama")})),
         {"  program_pattern:  2  (weekly)", "  episode_number:  3", "  last_episode_number:  10", "  series_name:  Drama"}},
        {"event_group_descriptor", Descriptor(0xD6, Hx("11 0400 0010")),
         {"  group_type:  1  (event common)", "    event_id:  0x0010 (16)"}},
        {"si_parameter_descriptor", Descriptor(0xD7, Hx("01 E4A6 40 01 AA")), {"  Table:  0x40"}},
        {"broadcaster_name_descriptor", name, {"  broadcaster_name:  NHK"}},
        {"component_group_descriptor", Descriptor(0xD9, Concat({Hx("11 01 11 00 50 02"), Arib("M")})),
         {"  component_group_type:  0  (multi-view TV service)", "        component_tag:  0x00", "    text:  M"}},
        {"SI_prime_ts_descriptor", Descriptor(0xDA, Hx("01 E4A6 7FE0 7FE1 40 01 AA")),
         {"  SI_prime_transport_stream_id:  0x7FE1 (32737)"}},
        {"board_information_descriptor", Descriptor(0xDB, Concat({Hx("02"), Arib("T"), Hx("02"), Arib("X")})),
         {"  title:  T", "  text:  X"}},
        {"LDT_linkage_descriptor", Descriptor(0xDC, Hx("0400 7FE1 7FE0 0001 F1 00")),
         {"    description_type:  1  (short event description)"}},
        {"connected_transmission_descriptor", Descriptor(0xDD, Hx("0001 00")), {"  connected_transmission_group_id:  0x0001"}},
        {"content_availability_descriptor", Descriptor(0xDE, Hx("AE")),
         {"  retention_state:  7  (no limit)", "  encryption_mode:  0  (output protected)"}},
        {"composite_descriptor", Descriptor(0xDF, name), {"    broadcaster_name_descriptor"}},
        {"service_group_descriptor", Descriptor(0xE0, Hx("1F 0400 0401")), {"    secondary_service_id:  0x0401 (1025)"}},
        {"area_broadcasting_information_descriptor", Descriptor(0xE1, Hx("01 000001 0010 01 00")),
         {"    broadcast_signal_format:  0x01  (ISDB-T)"}},
        {"access_control_descriptor", Descriptor(0xF6, Hx("0005 E101")),
         {"  transmission_type:  7  (broadcast route)", "  PID:  0x0101 (257)"}},
        {"carousel_compatible_composite_descriptor", Descriptor(0xF7, name), {"    broadcaster_name_descriptor"}},
        {"terrestrial_delivery_system_descriptor", Descriptor(0xFA, Hx("1236 0DA4")),
         {"  area_code:  0x123", "  guard_interval:  1  (1/16)", "  transmission_mode:  2  (mode 3 (8k))",
          "    frequency:  3492 (x 1/7 MHz)"}},
        {"partial_reception_descriptor", Descriptor(0xFB, Hx("0400")), {"    service_id:  0x0400 (1024)"}},
        {"emergency_information_descriptor", Descriptor(0xFC, Hx("0400 BF 02 123F")),
         {"    start_end_flag:  1  (start of emergency information)", "      area_code:  0x123"}},
        {"data_component_descriptor", Descriptor(0xFD, Hx("0008 3D")),
         {"  data_component_id:  0x0008  (captions and superimposed text)"}},
        {"system_management_descriptor", Descriptor(0xFE, Hx("03 01")),
         {"  broadcasting_flag:  0  (broadcasting)", "  broadcasting_identifier:  3  (ISDB-T)"}},
        {"network_download_content_descriptor", Descriptor(0xE2, Hx("0F 00001000 01 00000001 03 000010 01 02")),
         {"  session_id:  0x00000001"}},
        {"download_protection_descriptor", Descriptor(0xE3, Hx("01 AA")), {"  DL_system_ID:  0x01"}},
        {"CA_activation_descriptor", Descriptor(0xE4, Hx("0005 01")), {"    activation_type:  1"}},
        {"wired_multicarrier_transmission_distribution_system_descriptor", Descriptor(0xF3, wired.Bytes()),
         {"    modulation:  0x03  (64-QAM)", "    FEC_inner:  15  (no inner FEC)"}},
        {"advanced_wired_distribution_system_descriptor", Descriptor(0xF4, Hx("01 AA")),
         {"  descriptor_tag_extension:  0x01"}},
        {"scramble_method_descriptor", Descriptor(0xF5, Hx("01")), {"  scramble_system_id:  0x01"}},
        {"conditional_playback_descriptor", Descriptor(0xF8, Hx("0005 E101")), {"  PID:  0x0101 (257)"}},
        {"cable_TS_division_system_descriptor", Descriptor(0xF9, division.Bytes()),
         {"    modulation:  0x05  (256-QAM)", "      service_id:  0x0400 (1024)"}},
    };
}

// Decodes each row without a surrounding table. The eight application descriptors, tags 0x30 to
// 0x37, have no row because they apply only inside an AIT and are covered by their own test.
TEST(IsdbAribDecodingTest, EveryDescriptorDecodesAValidInstance)
{
    for (const DescriptorCase& test : Descriptors()) {
        // Names the row in every failure below it, as all rows run through the same few checks.
        SCOPED_TRACE(test.name);
        const std::string dump = DecodeDescriptors(Isdb(), test.bytes);
        // A tag that resolves to another standard's template, or to none, gives a different first
        // line and fails here.
        EXPECT_EQ(FirstLine(dump), test.name) << dump;
        ExpectClean(dump);
        ExpectLines(dump, test.lines);
    }
}

TEST(IsdbAribDecodingTest, DvbDescriptorsStillDecodeInIsdbStreams)
{
    // ISDB takes the DVB descriptors it does not redefine, with ARIB texts.
    const std::string dump =
        DecodeDescriptors(Isdb(), Descriptor(0x48, Concat({Hx("01 02"), Arib("A"), Hx("02"), Hx("3021")})));
    // The service name is the two bytes 30 21 without the leading 0E that Arib() adds, so they are
    // read as one two-byte kanji and not as the characters "0" and "!".
    EXPECT_EQ(FirstLine(dump), "service_descriptor") << dump;
    ExpectClean(dump);
    // The newline in the searched text makes the name end right after the kanji, so leftover
    // characters from a wrong split of the two bytes would fail.
    EXPECT_NE(dump.find("service_name:  \xE4\xBA\x9C\n"), std::string::npos) << dump;  // U+4E9C from kanji 0x3021
}

// Tags 0x30 to 0x37 mean something else outside the AIT, so their ISDB reading needs a real AIT
// section around them.
TEST(IsdbAribDecodingTest, ApplicationDescriptorsDecodeInsideTheAit)
{
    // One descriptor for each tag from 0x30 to 0x37, in tag order. Together they form a single
    // loop body, so a wrong length in one would shift the reading of those after it.
    const Bytes descriptors = Concat({
        Descriptor(0x30, Concat({Hx("02"), Arib("a")})),
        Descriptor(0x31, Hx("01")),
        Descriptor(0x32, Hx("0010 01")),
        Descriptor(0x33, Hx("003C 01")),
        Descriptor(0x34, Hx("00000001 0001 01")),
        Descriptor(0x35, Hx("FF")),
        Descriptor(0x36, Arib("p")),
        Descriptor(0x37, Hx("E4A6 120000")),
    });
    // The section body is two loops with 12-bit lengths: the common descriptors, which hold all
    // eight, and an empty application loop, encoded as F0 00.
    const Bytes section = LongSection(0x74, 0x0010, Concat({LenBits(descriptors, 12), LenBits({}, 12)}));
    const std::string dump = DecodeTable(Isdb(), {section}, 0x0100);
    ExpectClean(dump);
    for (const char* name : {"application_boundary_authority_setting_descriptor", "boot_priority_information_descriptor",
                             "cache_information_descriptor", "stochastic_application_delay_descriptor",
                             "external_application_control_descriptor", "recording_playback_application_descriptor",
                             "simple_recording_playback_application_location_descriptor",
                             "application_expiration_date_descriptor"}) {
        // The two leading blanks require the name to stand below another line, and the newline
        // requires it to end its line, so a longer name that starts the same way does not count.
        EXPECT_NE(dump.find(std::string("  ") + name + "\n"), std::string::npos) << name << "\n" << dump;
    }
    // 0x003C is 60. The date is a Modified Julian Date and a BCD time: 0xE4A6 is 58534, which is
    // 2019/02/20, and 120000 reads directly as 12:00:00.
    ExpectLines(dump, {"    time_period:  60 s", "    expiration_date_and_time:  2019/02/20 12:00:00"});

    // Outside the AIT the same tag is the systems layer's J2K video descriptor, not ISDB's.
    const std::string j2k = DecodeDescriptors(Isdb(), Descriptor(0x32, Hx("0010 01")));
    // The three bytes are laid out for the ISDB syntax, so only the name is compared and nothing
    // is asked of the remaining lines.
    EXPECT_NE(FirstLine(j2k), "cache_information_descriptor") << j2k;
}

// ---- ISDB tables ----------------------------------------------------------------------------------

struct TableCase {
    // Labels failures only. Unlike the name of a DescriptorCase it is not compared with the dump.
    const char* name;
    // A complete section with its header and CRC, given to the decoder as it is.
    Bytes section;
    std::vector<std::string> lines;
};

// The content loop of the PCAT and SDTT: a schedule of one entry and the descriptors after it,
// with the loop length counting both.
void ScheduleAndDescriptors(BitWriter& w, const Bytes& descriptors, bool sdtt)
{
    // Eight bytes: a 2-byte date, a 3-byte BCD start time and a 3-byte BCD duration of 1:30:00.
    const Bytes schedule = Hx("E4A6 120000 013000");
    // The first length covers schedule and descriptors, the second the schedule alone. With the
    // 6-byte broadcaster name (tag, length, 0E and three letters) they are 14 and 8.
    w.Bits(schedule.size() + descriptors.size(), 12).Bits(0xF, 4).Bits(schedule.size(), 12);
    if (sdtt) {
        // The three fields above take 28 bits. The PCAT writes 4 bits just before this call, which
        // makes 32; the SDTT arrives on a byte boundary and needs these 4 bits after them, so that
        // the schedule starts on a whole byte in both.
        w.Bits(0, 4);
    }
    w.Raw(schedule).Raw(descriptors);
}

std::vector<TableCase> Tables()
{
    const Bytes name = Descriptor(0xD8, Arib("NHK"));
    BitWriter pcat;
    // The single content entry ends in 2 bits of version_indicator and 2 filler bits. These leave
    // the writer in the middle of a byte, which the length fields of the helper then complete.
    pcat.U16(0x7FE1).U16(0x7FE0).U32(1).U8(1).U16(1).U16(0).Bits(0, 2).Bits(3, 2);
    ScheduleAndDescriptors(pcat, name, false);
    BitWriter sdtt;
    // From the first 4-bit field on, this is 4 + 12 + 12 + 2 + 2 = 32 bits, so the helper starts
    // on a byte boundary. The first of the two 2-bit ones is the download_level shown as
    // mandatory.
    sdtt.U16(0x7FE1).U16(0x7FE0).U16(0x0400).U8(1).Bits(0, 4).Bits(0x001, 12).Bits(0x002, 12).Bits(1, 2).Bits(1, 2);
    ScheduleAndDescriptors(sdtt, Descriptor(0xC9, Hx("57 00001000 00000001 00002710 000193 50 0001 0001 00001000 00 00")),
                           true);
    const Bytes shortEvent = Descriptor(0x4D, Concat({Txt("jpn"), Hx("02"), Arib("N"), Hx("02"), Arib("T")}));
    BitWriter amt;
    amt.U16(0x0400).Bits(0, 1).Bits(0x1F, 5).Bits(10, 10).U32(0xC0A80001).U8(24).U32(0xEF000001).U8(32);
    // The second argument of LongSection is the 16-bit extension, which some tables split. For the
    // SDTT, 0x0102 is maker 0x01 and model 0x02. For the AMT, the upper 10 bits of 0x007F are the
    // service count 1 and the lower 6 are filler ones.
    return {
        {"partial_content_announcement_table", LongSection(0xC2, 0x0400, pcat.Bytes()),
         {"service_id:  0x0400 (1024)", "    version_indicator:  0  (all versions)",
          "      start_time:  2019/02/20 12:00:00", "      duration:  1:30:00", "      broadcaster_name_descriptor"}},
        {"software_download_trigger_table", LongSection(0xC3, 0x0102, sdtt.Bytes()),
         {"maker_id:  0x01", "model_id:  0x02", "    download_level:  1  (mandatory download)",
          "      download_content_descriptor"}},
        {"broadcaster_information_table",
         LongSection(0xC4, 0x7FE0, Concat({LenBits(Descriptor(0xD7, Hx("01 E4A6 40 01 AA")), 12), Hx("01"),
                                           LenBits(name, 12)})),
         {"original_network_id:  0x7FE0 (32736)", "  si_parameter_descriptor", "  Broadcaster:  0x01",
          "    broadcaster_name_descriptor"}},
        {"linked_description_table",
         LongSection(0xC7, 0x0400, Concat({Hx("7FE1 7FE0 0001 FF"), LenBits(shortEvent, 12)})),
         {"original_service_id:  0x0400 (1024)", "  Description:  0x0001", "      event_name:  N"}},
        {"common_data_table", LongSection(0xC8, 0x0001, Concat({Hx("7FE0 01"), LenBits({}, 12), Hx("AA BB")})),
         {"data_type:  0x01  (logo data)", "data_module_byte:  0xAA 0xBB"}},
        {"local_event_information_table",
         LongSection(0xD0, 0x0010, Concat({Hx("0400 7FE1 7FE0 0001"), LenBits(name, 12)})),
         {"event_id:  0x0010 (16)", "  Local event:  0x0001 (1)"}},
        {"event_relation_table",
         LongSection(0xD1, 0x0001,
                     Concat({Hx("0001 1F 0001 0F 0000 01"),
                             LenBits(Descriptor(0xD3, Concat({Txt("jpn"), Hx("02"), Arib("A"), Hx("02"), Arib("B")})),
                                     12)})),
         {"relation_type:  1  (content description (event structure))", "  Node:  0x0001 (1)",
          "    collection_mode:  0  (collective)", "      short_node_information_descriptor"}},
        {"index_transmission_table", LongSection(0xD2, 0x0010, LenBits(name, 12)),
         {"event_id:  0x0010 (16)", "  broadcaster_name_descriptor"}},
        {"address_map_table", LongSection(0xFE, 0x007F, amt.Bytes()),
         {"num_of_service_id:  1", "  Service:  0x0400 (1024)", "    ip_version:  0  (IPv4)",
          "    src_address_32:  192.168.0.1", "    dst_address_32:  239.0.0.1"}},
    };
}

TEST(IsdbAribDecodingTest, EveryTableDecodesABuiltSection)
{
    for (const TableCase& test : Tables()) {
        SCOPED_TRACE(test.name);
        const std::string dump = DecodeTable(Isdb(), {test.section}, 0x0024);
        ExpectClean(dump);
        ExpectLines(dump, test.lines);
        // The CRC closes the section, so its line shows that the decoder came through the loops
        // before it. The value is left out of the search, as it depends on the bytes of each row.
        EXPECT_NE(dump.find("CRC_32:  0x"), std::string::npos) << dump;
    }
}

// ---- ISDB descriptors in the tables ISDB shares with DVB ---------------------------------------------

TEST(IsdbAribDecodingTest, NetworkInformationTableOfATerrestrialNetwork)
{
    const Bytes network = Concat({Descriptor(0x40, Arib("NHK")), Descriptor(0xFE, Hx("03 01"))});
    // In the last of these descriptors, 0x11 packs the 6-bit name length 4, counting the 0E, and
    // the 2-bit count 1 of the transmission types after the name.
    const Bytes transport = Concat({Descriptor(0x41, Hx("0400 01")), Descriptor(0xFA, Hx("1236 0DA4")),
                                    Descriptor(0xFB, Hx("0400")),
                                    Descriptor(0xCD, Concat({Hx("01 11"), Arib("NHK"), Hx("0F 01 0400")}))});
    // Built from the inside out, because each length prefix needs the finished bytes it counts.
    // The outer transport stream loop counts the two 2-byte identifiers, the inner length field
    // and the descriptors.
    const Bytes body = Concat({LenBits(network, 12), LenBits(Concat({Hx("7FE1 7FE0"), LenBits(transport, 12)}), 12)});
    const std::string dump = DecodeTable(Isdb(), {LongSection(0x40, 0x7FE0, body)}, 0x0010);
    ExpectClean(dump);
    ExpectLines(dump, {"  network_name_descriptor", "    network_name:  NHK", "  system_management_descriptor",
                       "    broadcasting_identifier:  3  (ISDB-T)", "      service_list_descriptor",
                       "      terrestrial_delivery_system_descriptor", "        guard_interval:  1  (1/16)",
                       "      partial_reception_descriptor", "      TS_information_descriptor",
                       "        ts_name:  NHK"});
}

TEST(IsdbAribDecodingTest, ServiceDescriptionTableWithCopyControl)
{
    const Bytes descriptors =
        Concat({Descriptor(0x48, Concat({Hx("01 02"), Arib("A"), Hx("04"), Arib("NHK")})),
                Descriptor(0xC1, Hx("B4 50 02 00 94")), Descriptor(0xDE, Hx("AE"))});
    BitWriter service;
    // The service entry header is 16 + 6 + 1 + 1 + 3 + 1 + 12 = 40 bits, so the descriptors start
    // on a byte boundary after 5 bytes. Their length is taken from the finished loop and follows
    // any change to it.
    service.U16(0x0400).Bits(0x3F, 6).Bits(1, 1).Bits(1, 1).Bits(4, 3).Bits(0, 1).Bits(descriptors.size(), 12);
    service.Raw(descriptors);
    const Bytes body = Concat({Hx("7FE0 FF"), service.Bytes()});
    const std::string dump = DecodeTable(Isdb(), {LongSection(0x42, 0x7FE1, body)}, 0x0011);
    ExpectClean(dump);
    ExpectLines(dump, {"      service_descriptor", "        service_name:  NHK", "      digital_copy_control_descriptor",
                       "        digital_recording_control_data:  2  (one generation copy permitted)",
                       "      content_availability_descriptor", "        retention_state:  7  (no limit)"});
}

TEST(IsdbAribDecodingTest, EventInformationTableWithAribTexts)
{
    // The event name is one kanji (0x3021, U+4E9C), then alphanumerics.
    const Bytes descriptors = Concat({
        Descriptor(0x4D, Concat({Txt("jpn"), Hx("05 3021 0E 41 42"), Hx("02"), Arib("T")})),
        Descriptor(0xC4, Concat({Hx("F2 03 10 0F FF 5F"), Txt("jpn"), Arib("Stereo")})),
        Descriptor(0xD5, Concat({Hx("0001 05 E4A6 00300A"), Arib("Drama")})),
        Descriptor(0xD6, Hx("11 0400 0010")),
    });
    BitWriter event;
    // The header of the event takes 12 bytes: event_id 2, start time 5, duration 3, and 2 for the
    // status bits with the 12-bit length.
    event.U16(0x0010).Raw(Hx("E4A6 120000 013000")).Bits(4, 3).Bits(0, 1).Bits(descriptors.size(), 12);
    event.Raw(descriptors);
    const Bytes body = Concat({Hx("7FE1 7FE0 00 4E"), event.Bytes()});
    const std::string dump = DecodeTable(Isdb(), {LongSection(0x4E, 0x0400, body)}, 0x0012);
    ExpectClean(dump);
    // The literal is split after \x9C because a hexadecimal escape takes all hex digits that
    // follow, and A and B would be read as part of it. The name has length 5: two bytes of kanji,
    // the 0E that switches to alphanumerics, and two letters.
    ExpectLines(dump, {"      short_event_descriptor", "        event_name:  \xE4\xBA\x9C" "AB", "        text:  T",
                       "      audio_component_descriptor", "        text:  Stereo", "      series_descriptor",
                       "        series_name:  Drama", "      event_group_descriptor"});
}

TEST(IsdbAribDecodingTest, SelectionInformationTableOfAPartialStream)
{
    const Bytes info = Descriptor(0xC2, Concat({Txt("JPN"), Hx("5442 7FE0")}));
    const Bytes serviceDescriptors = Descriptor(0xC1, Hx("B4 50 02 00 94"));
    BitWriter service;
    // The entry header is 4 bytes here, one less than in the SDT: a single filler bit and the
    // 3-bit status share the 16-bit word with the loop length.
    service.U16(0x0400).Bits(1, 1).Bits(4, 3).Bits(serviceDescriptors.size(), 12).Raw(serviceDescriptors);
    // The SIT has one descriptor loop for the whole stream before the services, so the network
    // identifier shows above the service and the copy control below it.
    const Bytes body = Concat({LenBits(info, 12), service.Bytes()});
    const std::string dump = DecodeTable(Isdb(), {LongSection(0x7F, 0xFFFF, body)}, 0x001F);
    ExpectClean(dump);
    ExpectLines(dump, {"  network_identifier_descriptor", "    network_id:  0x7FE0 (32736)",
                       "      digital_copy_control_descriptor"});
}

}  // namespace

}  // namespace IsdbAribDecodingTestLocal
