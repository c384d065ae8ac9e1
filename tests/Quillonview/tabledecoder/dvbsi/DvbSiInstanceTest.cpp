// Every table and descriptor template of the DVB SI document decodes a small valid instance of its
// syntax, written here byte by byte from the standards, to its end: no "Wrong size", no error line,
// no raw display. The descriptor families that reuse tags decode inside their own tables, and the
// same tags elsewhere keep their ordinary meaning.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "Quillonview/tabledecoder/dvbsi/DvbSiDecoding.h"
#include "Quillonview/tabledecoder/dvbsi/SectionBuilder.h"

namespace DvbSiInstanceTestLocal {

namespace {

using namespace DvbSiTest;

// Bytes from hexadecimal text ("01 0A FF"); blanks are ignored.
Bytes H(const std::string& text)
{
    // Digits are paired across blanks, so a row can be grouped by bit fields rather than by bytes:
    // "0275000 3" gives 02 75 00 03, a seven-digit symbol rate and a four-bit code in one
    // four-byte run. An odd digit at the end of the text is dropped without notice.
    Bytes bytes;
    // Holds the pending high half of a byte; -1 means none is pending, since 0 is a valid digit.
    int high = -1;
    for (char c : text) {
        // Characters that are not hexadecimal digits are skipped, and a mistyped letter is too,
        // which would shift the pairing of the digits after it. The cast to unsigned char is
        // needed because isxdigit is undefined for negative char values.
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            continue;
        }
        // Letters are folded to upper case first, so both cases work: for "0a" the digits are 0
        // and 'A' - 'A' + 10 = 10, and the byte becomes 0 << 4 | 10 = 0x0A.
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

// The characters go in as they are, with no length byte and no terminator. A row that needs a
// length writes it by hand in front or wraps the text in L8; with a handwritten one, changing the
// text means changing the count too.
Bytes T(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Without a newline, find gives npos and substr returns the whole dump, so a one-line dump is
// compared in full.
std::string FirstLine(const std::string& dump) { return dump.substr(0, dump.find('\n')); }

// Searches the whole dump for the three marks of a failed decode. The match is by wording, so it
// would pass without checking anything if the decoder's texts changed; the wrong-size test below
// pins "Error in" and "(tag=0x" by requiring them in a dump that does fail.
void ExpectClean(const std::string& dump)
{
    EXPECT_EQ(dump.find("Error in"), std::string::npos) << dump;
    // A heading followed by its tag in brackets, as in "service_descriptor (tag=0x48)", is what a
    // descriptor shows when its template did not fit; a decoded one has its bare name as heading.
    EXPECT_EQ(dump.find("(tag=0x"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("unknown"), std::string::npos) << dump;
}

// ---- descriptors that may occur in any table ----------------------------------------------------

struct DescriptorCase {
    // Doubles as the trace label and as the expected first line of the dump, so it must match the
    // template's name to the letter.
    const char* name;
    Bytes bytes;  // the whole descriptor
};

std::vector<DescriptorCase> OrdinaryDescriptors()
{
    // A day number and a time in BCD digits: 0xE4A6 is 58534, the modified Julian date of 20
    // February 2019, and 12 00 00 reads as 12:00:00.
    const Bytes mjdUtc = H("E4 A6 12 00 00");  // 2019/02/20 12:00:00
    // Inner lengths in the hexadecimal parts are counted by hand and must agree with the text
    // beside them. In the service row 05 covers "GR1 A" and 08 covers "France 2"; in the extended
    // event row 08 covers the whole item, 1 + 4 + 1 + 2 bytes for "Role", "Me" and their two
    // length bytes. Extension tags are numbered apart from ordinary ones, so 0x7E appears twice:
    // as FTA_content_management_descriptor, and as an extension tag that is expected to show just
    // the general heading extension_descriptor().
    return {
        {"network_name_descriptor", Descriptor(0x40, T("Net"))},
        {"service_list_descriptor", Descriptor(0x41, H("0401 01 0402 19"))},
        {"stuffing_descriptor", Descriptor(0x42, H("FF FF"))},
        // 11.72750 GHz, 19.2 E, horizontal, DVB-S2 QPSK, 27.5 Msymbol/s, 3/4
        {"satellite_delivery_system_descriptor", Descriptor(0x43, H("01172750 0192 85 0275000 3"))},
        {"cable_delivery_system_descriptor", Descriptor(0x44, H("03120000 FFF2 03 0069000 3"))},
        {"VBI_data_descriptor", Descriptor(0x45, H("01 01 D5 04 01 FF"))},
        {"VBI_teletext_descriptor", Descriptor(0x46, Concat({T("fra"), H("09 00")}))},
        {"bouquet_name_descriptor", Descriptor(0x47, T("Bouquet"))},
        {"service_descriptor", Descriptor(0x48, Concat({H("01 05"), T("GR1 A"), H("08"), T("France 2")}))},
        {"country_availability_descriptor", Descriptor(0x49, Concat({H("80"), T("FRA"), T("BEL")}))},
        {"linkage_descriptor", Descriptor(0x4A, H("0001 20FA 0101 01"))},
        {"NVOD_reference_descriptor", Descriptor(0x4B, H("0001 0002 0003"))},
        {"time_shifted_service_descriptor", Descriptor(0x4C, H("0101"))},
        {"short_event_descriptor", Descriptor(0x4D, Concat({T("fra"), H("03"), T("Abc"), H("02"), T("De")}))},
        {"extended_event_descriptor",
         Descriptor(0x4E, Concat({H("01"), T("fra"), H("08 04"), T("Role"), H("02"), T("Me"), H("03"), T("Txt")}))},
        {"time_shifted_event_descriptor", Descriptor(0x4F, H("0101 3840"))},
        {"component_descriptor", Descriptor(0x50, Concat({H("F1 03 01"), T("fra"), T("Video")}))},
        {"mosaic_descriptor", Descriptor(0x51, H("92 05 F8 01 02 01 0101"))},
        {"stream_identifier_descriptor", Descriptor(0x52, H("01"))},
        {"CA_identifier_descriptor", Descriptor(0x53, H("0500 1811"))},
        {"content_descriptor", Descriptor(0x54, H("10 00 B3 00"))},
        {"parental_rating_descriptor", Descriptor(0x55, Concat({T("FRA"), H("09")}))},
        {"teletext_descriptor", Descriptor(0x56, Concat({T("fra"), H("11 88")}))},
        {"telephone_descriptor", Descriptor(0x57, Concat({H("00 00 01"), T("5")}))},
        {"local_time_offset_descriptor", Descriptor(0x58, Concat({T("FRA"), H("02 0100"), mjdUtc, H("0200")}))},
        {"subtitling_descriptor", Descriptor(0x59, Concat({T("fra"), H("10 0001 0002")}))},
        {"terrestrial_delivery_system_descriptor", Descriptor(0x5A, H("0304B1C0 1F 82 02 FFFFFFFF"))},
        {"multilingual_network_name_descriptor", Descriptor(0x5B, Concat({T("fra"), H("03"), T("Net")}))},
        {"multilingual_bouquet_name_descriptor", Descriptor(0x5C, Concat({T("fra"), H("03"), T("Bqt")}))},
        {"multilingual_service_name_descriptor", Descriptor(0x5D, Concat({T("fra"), H("00 03"), T("Svc")}))},
        {"multilingual_component_descriptor", Descriptor(0x5E, Concat({H("01"), T("fra"), H("02"), T("VO")}))},
        {"private_data_specifier_descriptor", Descriptor(0x5F, H("00000028"))},
        {"service_move_descriptor", Descriptor(0x60, H("0001 0002 0003"))},
        {"short_smoothing_buffer_descriptor", Descriptor(0x61, H("4A"))},
        {"frequency_list_descriptor", Descriptor(0x62, H("FF 0304B1C0 0305A040"))},
        {"partial_transport_stream_descriptor", Descriptor(0x63, H("C00FA0 C00FA0 C0FF"))},
        {"data_broadcast_descriptor", Descriptor(0x64, Concat({H("0005 01 00"), T("fra"), H("00")}))},
        {"scrambling_descriptor", Descriptor(0x65, H("01"))},
        {"data_broadcast_id_descriptor", Descriptor(0x66, H("000B 01"))},
        {"transport_stream_descriptor", Descriptor(0x67, T("DVB"))},
        {"DSNG_descriptor", Descriptor(0x68, T("A"))},
        {"PDC_descriptor", Descriptor(0x69, H("F0 B1 00"))},
        {"AC3_descriptor", Descriptor(0x6A, H("C0 44 08"))},
        {"ancillary_data_descriptor", Descriptor(0x6B, H("01"))},
        {"cell_list_descriptor", Descriptor(0x6C, H("0001 1000 0200 010 020 08 01 1000 0200 010 020"))},
        {"cell_frequency_link_descriptor", Descriptor(0x6D, H("0001 0304B1C0 05 01 0304B1C0"))},
        {"announcement_support_descriptor", Descriptor(0x6E, H("0003 08 19 0001 0002 0003 01"))},
        {"application_signalling_descriptor", Descriptor(0x6F, H("8010 E1"))},
        {"adaptation_field_data_descriptor", Descriptor(0x70, H("01"))},
        {"service_identifier_descriptor", Descriptor(0x71, T("svc"))},
        {"service_availability_descriptor", Descriptor(0x72, H("FF 0001 0002"))},
        {"default_authority_descriptor", Descriptor(0x73, T("a.tv"))},
        {"related_content_descriptor", Descriptor(0x74, H("01"))},
        {"TVA_id_descriptor", Descriptor(0x75, H("0001 FC"))},
        {"content_identifier_descriptor", Descriptor(0x76, Concat({H("04 02"), T("/a"), H("05 0001")}))},
        {"time_slice_fec_identifier_descriptor", Descriptor(0x77, H("A2 05 F0"))},
        {"ECM_repetition_rate_descriptor", Descriptor(0x78, H("0500 0064"))},
        {"S2_satellite_delivery_system_descriptor", Descriptor(0x79, H("D0 FC 00 01 05"))},
        {"Enhanced_AC3_descriptor", Descriptor(0x7A, H("C0 44 10"))},
        {"DTS_audio_stream_descriptor", Descriptor(0x7B, H("D3 F8 00 80 40"))},
        {"AAC_descriptor", Descriptor(0x7C, H("58 80 03"))},
        {"XAIT_location_descriptor", Descriptor(0x7D, H("0001 0002 08"))},
        {"FTA_content_management_descriptor", Descriptor(0x7E, H("0E"))},
        {"logical_channel_descriptor", Descriptor(0x83, H("0401 FC06 0402 FC09"))},
        {"logical_channel_descriptor_v2", Descriptor(0x87, Concat({H("01 03"), T("All"), T("FRA"), H("04 0401 FC06")}))},
        {"AVS3_video_descriptor", Descriptor(0xD1, H("20 22 1B 64 01 01 01 FF"))},
        // Extension descriptors.
        {"extension_descriptor()", ExtensionDescriptor(0x7E, H("01 02"))},
        {"image_icon_descriptor", ExtensionDescriptor(0x00, Concat({H("00 01 00 09"), T("image/png"), H("01 89")}))},
        {"CP_descriptor", ExtensionDescriptor(0x02, H("0001 E100"))},
        {"CP_identifier_descriptor", ExtensionDescriptor(0x03, H("0001"))},
        {"T2_delivery_system_descriptor",
         ExtensionDescriptor(0x04, H("00 8001 02 00 0001 0304B1C0 05 01 0304B1C0"))},
        {"SH_delivery_system_descriptor", ExtensionDescriptor(0x05, H("00 00 0000"))},
        {"supplementary_audio_descriptor", ExtensionDescriptor(0x06, Concat({H("83"), T("fra")}))},
        {"network_change_notify_descriptor",
         ExtensionDescriptor(0x07, Concat({H("0001 10 01 01"), mjdUtc, H("010000 9B 02 0001 0002")}))},
        {"message_descriptor", ExtensionDescriptor(0x08, Concat({H("01"), T("fra"), T("Hi")}))},
        {"target_region_descriptor", ExtensionDescriptor(0x09, Concat({T("FRA"), H("F9 01 FB 01 02 0003")}))},
        {"target_region_name_descriptor",
         ExtensionDescriptor(0x0A, Concat({T("FRA"), T("fra"), H("42"), T("Ld"), H("01")}))},
        {"service_relocated_descriptor", ExtensionDescriptor(0x0B, H("0001 0002 0003"))},
        {"XAIT_PID_descriptor", ExtensionDescriptor(0x0C, H("010F"))},
        {"C2_delivery_system_descriptor", ExtensionDescriptor(0x0D, H("00 00 1DCD6500 00"))},
        {"DTS-HD_audio_stream_descriptor", ExtensionDescriptor(0x0E, H("80"))},
        {"DTS_Neural_descriptor", ExtensionDescriptor(0x0F, H("01"))},
        {"video_depth_range_descriptor", ExtensionDescriptor(0x10, H("00 03 000000 01 01 FF"))},
        {"T2MI_descriptor", ExtensionDescriptor(0x11, H("00 00 01"))},
        {"URI_linkage_descriptor", ExtensionDescriptor(0x13, Concat({H("00 03"), T("a:b"), H("0001")}))},
        {"BCI_ancillary_data_descriptor", ExtensionDescriptor(0x14, H("01"))},
        {"AC4_descriptor", ExtensionDescriptor(0x15, H("C0 C8 02 AA BB"))},
        {"C2_bundle_delivery_system_descriptor", ExtensionDescriptor(0x16, H("00 00 1DCD6500 00 80"))},
        {"S2X_satellite_delivery_system_descriptor",
         ExtensionDescriptor(0x17, H("08 40 01172750 0192 00 00275000"))},
        {"protection_message_descriptor", ExtensionDescriptor(0x18, H("01 01"))},
        {"audio_preselection_descriptor", ExtensionDescriptor(0x19, H("08 00 00"))},
        {"TTML_subtitling_descriptor", ExtensionDescriptor(0x20, Concat({T("fra"), H("01 01 01 00")}))},
        {"DTS-UHD_descriptor", ExtensionDescriptor(0x21, H("00 00"))},
        {"service_prominence_descriptor", ExtensionDescriptor(0x22, H("02 8001"))},
        {"vvc_subpictures_descriptor", ExtensionDescriptor(0x23, H("01 01 01 00"))},
        {"S2Xv2_satellite_delivery_system_descriptor",
         ExtensionDescriptor(0x24, H("00000001 10 00 1F 000001 01172750 00275000"))},
    };
}

// The first line must equal the name exactly, which rules out a fallback heading with the tag
// added; ExpectClean then covers the fields below it. The checks are EXPECT ones, so one bad row
// does not hide the rows after it.
TEST(DvbSiInstanceTest, EveryOrdinaryDescriptorDecodesAValidInstance)
{
    auto decoder = DvbDecoder();
    for (const DescriptorCase& test : OrdinaryDescriptors()) {
        // The rows share the same check lines, so a failure message would not tell which
        // descriptor it came from without this trace.
        SCOPED_TRACE(test.name);
        const std::string dump = DecodeDescriptors(*decoder, test.bytes);
        EXPECT_EQ(FirstLine(dump), test.name) << dump;
        ExpectClean(dump);
    }
}

// The payload is six bytes, of which the fields use five: the type 01, provider length 00, name
// length 02, and "TV". The 00 left over must be reported, because a template that stops before the
// end of its descriptor has misread the syntax just as one that runs past it.
TEST(DvbSiInstanceTest, ADescriptorThatRunsShortOfItsLengthIsWrongSize)
{
    // The service descriptor's names end one byte before its length says.
    auto decoder = DvbDecoder();
    const std::string dump =
        DecodeDescriptors(*decoder, Descriptor(0x48, Concat({H("01 00 02"), T("TV"), H("00")})));
    // The heading is looked for together with its tag, the form ExpectClean rejects, so the
    // descriptor is still named although its size is wrong.
    EXPECT_NE(dump.find("service_descriptor (tag=0x48)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Error in descriptor (Wrong size)"), std::string::npos) << dump;
}

// ---- tables -------------------------------------------------------------------------------------

// Two bytes of four one bits and a 12-bit length, then the bytes.
Bytes Loop12(const Bytes& bytes, std::uint8_t top = 0xF0)
{
    // The length is split over the low four bits of the first byte and the whole second one: 300
    // bytes is 0x12C and gives F1 2C, and an empty loop gives F0 00. `top` sets the upper four
    // bits and must leave the lower four zero, and the content must stay below 4096 bytes, or the
    // two would mix. Callers pass 0x80 where the field carries a running status: its upper three
    // bits are then 4, running.
    Bytes out{static_cast<std::uint8_t>(top | (bytes.size() >> 8)), static_cast<std::uint8_t>(bytes.size() & 0xFF)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// The same idea as Loop12 with a one-byte count. Content must stay below 256 bytes, since the cast
// keeps the low eight bits; empty content gives the single byte 00.
Bytes L8(const Bytes& bytes)
{
    // The braces make a one-element list holding the length; with parentheses the same number
    // would ask for that many zero bytes.
    Bytes out{static_cast<std::uint8_t>(bytes.size())};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Builds the line that the dump prints for the section's stored CRC. The four bytes are read from
// the end of the section, not computed, so finding this line shows that the walk arrived at
// exactly that place. The section must hold at least four bytes, because n - 4 is unsigned and
// would wrap.
std::string CrcLine(const Bytes& section)
{
    // The text takes 19 characters and a terminator: 11 up to and including "0x", then eight
    // digits.
    char text[32];
    const std::size_t n = section.size();
    std::snprintf(text, sizeof text, "CRC_32:  0x%02X%02X%02X%02X", section[n - 4], section[n - 3], section[n - 2],
                  section[n - 1]);
    return text;
}

// The expected texts "2019/02/20 12:00:00" in the table rows and the field cases are tied to these
// bytes and must change with them.
const Bytes kMjdUtc = H("E4 A6 12 00 00");  // 2019/02/20 12:00:00

// A megaframe initialisation packet as it is stored: with its transport packet header, one
// transmitter addressed with `functions`; section_length counts the bytes after it up to the end
// of the CRC.
Bytes MipPacket(const Bytes& functions)
{
    // The four header bytes carry PID 0x0015, the 21 that the callers pass to the decoder. The
    // next two are the synchronisation id and a placeholder for section_length, then come 14 bytes
    // of fixed fields. The addressing part has two nested lengths: the outer one covers the
    // transmitter id, the inner length and the functions, the inner one just the functions.
    Bytes mip = Concat({H("47 40 15 10"), H("00 00"), H("0000 8000 000000 000000 00000000"),
                        L8(Concat({H("0001"), L8(functions)}))});
    // Takes off the six bytes up to and including the length byte and adds the four CRC bytes not
    // yet appended. With the function 00 04 0010 the packet is 28 bytes long here, so the field
    // becomes 28 - 6 + 4 = 26, which is 14 fixed bytes, 8 of addressing and 4 of CRC.
    mip[5] = static_cast<std::uint8_t>(mip.size() - 6 + 4);
    // Has to follow the patch of section_length, as that byte is part of the sum. The four
    // transport header bytes are left out of it.
    const std::uint32_t crc = SectionCrc32(Bytes(mip.begin() + 4, mip.end()));
    // Appends the CRC with its highest byte first, the order in which CrcLine reads it back.
    for (int shift = 24; shift >= 0; shift -= 8) {
        mip.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    return mip;
}

// The descriptor goes into the common loop at the front and the application loop stays empty, so
// nothing but this descriptor can produce the heading that a test looks for.
Bytes AitWith(const Bytes& descriptor) { return LongSection(0x74, 0x0010, Concat({Loop12(descriptor), Loop12({})})); }
Bytes IntWithTarget(const Bytes& descriptor)
{
    // After the platform fields come an empty platform loop and one target and operational pair,
    // of which the target loop holds the descriptor. The empty operational loop must still be
    // written, because the two loops come in pairs and the CRC would otherwise be read as its
    // length.
    return LongSection(0x4C, 0x0112, Concat({H("000012 FF"), Loop12({}), Loop12(descriptor), Loop12({})}));
}
// The descriptor sits in the common loop and no resolution provider follows, so the CRC comes
// directly after it.
Bytes RntWith(const Bytes& descriptor) { return LongSection(0x79, 0x0001, Concat({H("01"), Loop12(descriptor)})); }

// True when one line of the picture is exactly `text` (indentation aside).
bool HasLine(const std::string& dump, const std::string& text)
{
    std::size_t at = 0;
    while ((at = dump.find(text, at)) != std::string::npos) {
        // A blank before the match is taken as indentation, and the start of the dump or a newline
        // as no indentation.
        const bool starts = at == 0 || dump[at - 1] == ' ' || dump[at - 1] == '\n';
        const std::size_t end = at + text.size();
        // The match must run to the end of its line: "plp_id:  1" is not found in a line reading
        // "plp_id:  10".
        if (starts && (end == dump.size() || dump[end] == '\n')) {
            return true;
        }
        // A rejected match does not end the search, as the same words may come again further down
        // as a line of their own.
        at = end;
    }
    return false;
}

// One row of the table test. The standard is part of the key because the same table id can name
// different tables: 0x41 is a network information table under kDvb and rcs_map_table under
// kDvbRcs.
struct TableCase {
    const char* name;
    std::int32_t standard;
    std::int32_t pid;
    // Wider than the one-byte id of a section so that it can hold 256, the number under which the
    // megaframe packet is decoded; that packet has no table_id byte of its own.
    std::int32_t tableId;
    Bytes section;
    std::string lastLine;  // a line the walk reaches only at the end; empty: the CRC line
};

std::vector<TableCase> Tables()
{
    const Bytes networkName = Descriptor(0x40, T("Net"));
    const Bytes service = Descriptor(0x48, Concat({H("01 00 03"), T("TV1")}));
    const Bytes shortEvent = Descriptor(0x4D, Concat({T("fra"), H("02"), T("Ev"), H("00")}));
    // A transport stream entry of two ids and a descriptor loop. The NIT, BAT and RCS map rows
    // share it, since they repeat the same syntax there.
    const Bytes tsLoop = Concat({H("0001 20FA"), Loop12(Descriptor(0x41, H("0101 01")))});
    // The order is transport stream id, network id, last section number of the segment, last table
    // id, then one event with its id, start, duration of 00:55:00 and descriptors.
    const Bytes eitBody = Concat({H("0001 20FA 00"), H("4E"), H("3840"), kMjdUtc, H("005500"), Loop12(shortEvent, 0x80)});
    Bytes eitSchedule = eitBody;
    // Index 5 is the last table id, after two ids of two bytes and one section number. It must
    // name a table of the schedule there, so 4E becomes 50; a field added in front would move this
    // index.
    eitSchedule[5] = 0x50;

    const Bytes mip = MipPacket(H("00 04 0010"));

    // Rows that end in a CRC leave the last line empty. The short sections built with false have
    // none and name their final field instead: in the running status row the last byte FC is 11111
    // 100, so its low three bits give 4, running. The time offset table is a short section too but
    // is built with true, so it is checked by its CRC line.
    return {
        {"transport_stream_description_table", kDvb, 2, 0x03,
         LongSection(0x03, 0xFFFF, Descriptor(0x67, T("DVB"))), ""},
        {"network_information_table", kDvb, 16, 0x40,
         LongSection(0x40, 0x20FA, Concat({Loop12(networkName), Loop12(tsLoop)})), ""},
        {"network_information_table other", kDvb, 16, 0x41,
         LongSection(0x41, 0x20FB, Concat({Loop12(networkName), Loop12(tsLoop)})), ""},
        {"bouquet_association_table", kDvb, 17, 0x4A,
         LongSection(0x4A, 0x0001, Concat({Loop12(Descriptor(0x47, T("Bq"))), Loop12(tsLoop)})), ""},
        {"service_description_table", kDvb, 17, 0x42,
         LongSection(0x42, 0x0001, Concat({H("20FA FF 0101 FF"), Loop12(service, 0x80)})), ""},
        {"event_information_table_p/f", kDvb, 18, 0x4E, LongSection(0x4E, 0x0101, eitBody), ""},
        {"event_information_table_s", kDvb, 18, 0x50, LongSection(0x50, 0x0101, eitSchedule), ""},
        {"time_date_table", kDvb, 20, 0x70, ShortSection(0x70, kMjdUtc, false), "UTC_time:  2019/02/20 12:00:00"},
        {"running_status_table", kDvb, 19, 0x71, ShortSection(0x71, H("0001 20FA 0101 3840 FC"), false),
         "running_status:  4  (running)"},
        {"stuffing_table", kDvb, 20, 0x72, ShortSection(0x72, H("FF FF"), false), "data_byte:  0xFF 0xFF"},
        {"time_offset_table", kDvb, 20, 0x73,
         ShortSection(0x73,
                      Concat({kMjdUtc, Loop12(Descriptor(0x58, Concat({T("FRA"), H("02 0100"), kMjdUtc, H("0200")})))}),
                      true),
         ""},
        {"application_information_table", kDvb, 0x100, 0x74,
         LongSection(0x74, 0x0010,
                     Concat({Loop12({}), Loop12(Concat({H("00000001 0001 01"), Loop12(Descriptor(0x15, T("a.html")))}))})),
         ""},
        {"discontinuity_information_table", kDvb, 30, 0x7E, ShortSection(0x7E, H("FF"), false),
         "transition_flag:  1  (change of the originating source)"},
        {"selection_information_table", kDvb, 31, 0x7F,
         LongSection(0x7F, 0xFFFF, Concat({Loop12(Descriptor(0x63, H("C00FA0 C00FA0 C0FF"))), H("0101"),
                                           Loop12(service, 0xC0)})),
         ""},
        {"megaframe_initialisation_packet", kDvb, 21, 256, mip, ""},
        {"resolution_provider_notification_table", kDvb, 18, 0x79,
         LongSection(0x79, 0x0001,
                     Concat({H("01"), Loop12({}),
                             Loop12(Concat({L8(T("rp.tv")), Loop12({}), L8(T("ca.tv")), Loop12({}, 0x40)}))})),
         ""},
        {"IPMAC_notification_table", kDvb, 0x200, 0x4C,
         LongSection(0x4C, 0x0112, Concat({H("000012 FF"), Loop12(Descriptor(0x0C, Concat({T("fra"), T("P")}))),
                                           Loop12(Descriptor(0x09, H("FFFFFF00 C0A80001"))),
                                           Loop12(Descriptor(0x13, H("0001 0002 0003 0004 01")))})),
         ""},
        {"content_identifier_table", kDvb, 18, 0x77,
         LongSection(0x77, 0x0101, Concat({H("0001 20FA"), L8(T("a.tv")), H("0001 00"), L8(T("/e1"))})), ""},
        {"rcs_map_table", kDvbRcs, 0x300, 0x41,
         LongSection(0x41, 0x0001, Concat({Loop12(Descriptor(0xA7, H("41 A0"))), Loop12(tsLoop)})), ""},
        {"superframe_composition_table", kDvbRcs, 0x300, 0xA0,
         LongSection(0xA0, 0x0001,
                     H("00 01 FC 000000000000 00001000 00BEBC20 0001 E0 01 00000100 000010")), ""},
        {"frame_composition_table", kDvbRcs, 0x300, 0xA1,
         LongSection(0xA1, 0x0001, H("00 01 00001000 0010 0000 00 000010 00000020 01 00")), ""},
        {"timeslot_composition_table", kDvbRcs, 0x300, 0xA2,
         LongSection(0xA2, 0x0001, H("00 01 0F4240 000100 00 48 10 00 00 00 00 00 00")), ""},
        {"satellite_position_table", kDvbRcs, 0x300, 0xA3,
         LongSection(0xA3, 0x0001, H("00 01 3F800000 00000000 BF800000")), ""},
        {"correction_message_table", kDvbRcs, 0x300, 0xA4,
         LongSection(0xA4, 0x0001, Concat({H("00 01 0001"), Loop12(Descriptor(0xA7, H("A4")))})), ""},
        {"terminal_burst_time_plan", kDvbRcs, 0x300, 0xA5,
         LongSection(0xA5, 0x0001, H("0001 00 01 0000 0001 0000 01")), ""},
        {"PCR_packet_payload", kDvbRcs, 0x300, 0xA6, ShortSection(0xA6, H("00 00 00 00 7E 00"), false),
         "program_clock_reference_extension:  0x0 (0.000 ms)"},
    };
}

TEST(DvbSiInstanceTest, EveryTableDecodesAValidSectionToItsEnd)
{
    // Two decoders are needed because the standard is fixed when a decoder is made and the rows
    // mix both.
    auto dvb = DvbDecoder(kDvb);
    auto rcs = DvbDecoder(kDvbRcs);
    for (const TableCase& test : Tables()) {
        SCOPED_TRACE(test.name);
        auto& decoder = test.standard == kDvbRcs ? *rcs : *dvb;
        const TableDecoder::TableIdEntry* entry = nullptr;
        const TableDecoder::TableTemplate* table = decoder.FindTableTemplate(test.tableId, false, &entry);
        // An ASSERT, because the next line dereferences the pointer. It leaves the test at once,
        // so the rows after a missing template are not run.
        ASSERT_NE(table, nullptr);
        // Table ids 0x40 and 0x41 share one template name under kDvb, so " other" is added for
        // 0x41 to keep the two rows apart in the trace. The standard is checked as well, because
        // rcs_map_table has the id 0x41 too.
        EXPECT_EQ(N(table->m_name) + (test.tableId == 0x41 && test.standard == kDvb ? " other" : ""), test.name);
        const std::string dump = DecodeTable(decoder, {test.section}, test.pid, test.tableId);
        EXPECT_EQ(dump.find("Error in"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("unknown"), std::string::npos) << dump;
        const std::string last = test.lastLine.empty() ? CrcLine(test.section) : test.lastLine;
        // The newline makes sure that the value is complete, so that a longer value beginning with
        // the same characters does not pass.
        EXPECT_NE(dump.find(last + "\n"), std::string::npos) << last << "\n" << dump;
    }
}

// ---- descriptors scoped to their tables ---------------------------------------------------------

struct ScopedCase {
    const char* name;
    std::int32_t pid;
    std::int32_t tableId;
    Bytes section;
};

std::vector<ScopedCase> ScopedDescriptors()
{
    // These helpers tie a PID and a table id to the builder of the matching section, so that a row
    // gives just what differs. The name is kept as a pointer, which holds because the rows pass
    // string literals.
    const auto ait = [](const char* name, std::uint8_t tag, const Bytes& payload) {
        return ScopedCase{name, 0x100, 0x74, AitWith(Descriptor(tag, payload))};
    };
    // Also used for the platform and operational descriptors, which are thus decoded inside the
    // target loop: what selects the template here is the table, not the loop.
    const auto target = [](const char* name, std::uint8_t tag, const Bytes& payload) {
        return ScopedCase{name, 0x200, 0x4C, IntWithTarget(Descriptor(tag, payload))};
    };
    const auto rnt = [](const char* name, std::uint8_t tag, const Bytes& payload) {
        return ScopedCase{name, 18, 0x79, RntWith(Descriptor(tag, payload))};
    };
    // Takes no tag, because the function bytes bring their own. Their second byte counts the whole
    // function including tag and length: 02 04 0064 is four bytes long and says 04.
    const auto mip = [](const char* name, const Bytes& function) {
        return ScopedCase{name, 21, 256, MipPacket(function)};
    };
    // Parentheses on purpose: sixteen bytes of 0xFF, a full IPv6 mask. Braces would make a list of
    // two bytes.
    Bytes ipv6(16, 0xFF);
    Bytes address(16, 0x20);
    return {
        ait("application_descriptor", 0x00, H("05 0001 010000 E0 01 01")),
        ait("application_name_descriptor", 0x01, Concat({T("fra"), L8(T("App"))})),
        ait("transport_protocol_descriptor", 0x02, H("0001 01 80 0001 0002 0003 01")),
        ait("dvb_j_application_descriptor", 0x03, L8(T("ab"))),
        ait("dvb_j_application_location_descriptor", 0x04, Concat({L8(T("/")), L8({}), T("A")})),
        ait("external_application_authorization_descriptor", 0x05, H("00000001 0001 01")),
        ait("application_recording_descriptor", 0x06, Concat({H("80 01"), L8(T("l")), H("40 01 05")})),
        ait("dvb_html_application_descriptor", 0x08, Concat({H("02 0001"), T("p")})),
        ait("dvb_html_application_location_descriptor", 0x09, Concat({L8(T("/")), T("a")})),
        ait("dvb_html_application_boundary_descriptor", 0x0A, Concat({L8(T("a")), T(".*")})),
        ait("application_icons_descriptor", 0x0B, Concat({L8(T("/")), H("0001")})),
        ait("prefetch_descriptor", 0x0C, Concat({H("01"), L8(T("a")), H("01")})),
        ait("dii_location_descriptor", 0x0D, H("01 0001 0002")),
        ait("delegated_application_descriptor", 0x0E, H("00000001 0001")),
        ait("plugin_application_descriptor", 0x0F, H("0010 0001 010000")),
        ait("application_storage_descriptor", 0x10, H("00 00 00000001 01")),
        ait("ip_signalling_descriptor", 0x11, H("000001")),
        ait("provider_export_descriptor", 0x12, Concat({L8(T("a")), L8(T("b"))})),
        ait("provider_usage_descriptor", 0x13, Concat({L8(T("a")), L8(T("b"))})),
        ait("graphics_constraints_descriptor", 0x14, H("07 01")),
        ait("simple_application_location_descriptor", 0x15, T("index.html")),
        ait("application_usage_descriptor", 0x16, H("01")),
        ait("simple_application_boundary_descriptor", 0x17, Concat({H("01"), L8(T("dvb"))})),
        target("target_smartcard_descriptor", 0x06, H("00000001 AA")),
        target("target_MAC_address_descriptor", 0x07, H("FFFFFFFFFFFF 001122334455")),
        target("target_serial_number_descriptor", 0x08, H("01 02")),
        target("target_IP_address_descriptor", 0x09, H("FFFFFF00 C0A80001")),
        target("target_IPv6_address_descriptor", 0x0A, Concat({ipv6, address})),
        target("IP/MAC_platform_name_descriptor", 0x0C, Concat({T("fra"), T("P")})),
        target("IP/MAC_platform_provider_name_descriptor", 0x0D, Concat({T("fra"), T("P")})),
        target("target_MAC_address_range_descriptor", 0x0E, H("001122334400 0011223344FF")),
        target("target_IP_slash_descriptor", 0x0F, H("C0A80000 18")),
        target("target_IP_source_slash_descriptor", 0x10, H("C0A80000 18 C0A80100 18")),
        target("target_IPv6_slash_descriptor", 0x11, Concat({address, H("40")})),
        target("target_IPv6_source_slash_descriptor", 0x12, Concat({address, H("40"), address, H("40")})),
        target("IP/MAC_stream_location_descriptor", 0x13, H("0001 0002 0003 0004 01")),
        target("ISP_access_mode_descriptor", 0x14, Concat({H("01"), T("555")})),
        rnt("rar_over_dvb_stream_descriptor", 0x40, Concat({kMjdUtc, kMjdUtc, H("FD 0001 0002 0003 01"), kMjdUtc, H("04 3C")})),
        rnt("rar_over_ip_descriptor", 0x41, Concat({kMjdUtc, kMjdUtc, H("FE"), L8(T("http://a"))})),
        rnt("RNT_scan_descriptor", 0x42, H("0001 0002 01")),
        mip("tx_time_offset_function", H("00 04 0010")),
        mip("tx_frequency_offset_function", H("01 05 FFFF00")),
        mip("transmit_power_function", H("02 04 0064")),
        mip("private_data_function", H("03 03 FF")),
        mip("cell_id_function", H("04 05 0001 00")),
        mip("enable_function", H("05 03 01")),
    };
}

TEST(DvbSiInstanceTest, EveryScopedDescriptorDecodesInsideItsTable)
{
    auto decoder = DvbDecoder();
    for (const ScopedCase& test : ScopedDescriptors()) {
        SCOPED_TRACE(test.name);
        const std::string dump = DecodeTable(*decoder, {test.section}, test.pid, test.tableId);
        // The table's own name heads the dump, so the descriptor is looked for as a line further
        // down.
        EXPECT_TRUE(HasLine(dump, test.name)) << dump;
        ExpectClean(dump);
        // These sections all end in a CRC. Finding its line shows that the descriptor used up
        // exactly its own length and that the walk went on correctly behind it.
        EXPECT_NE(dump.find(CrcLine(test.section) + "\n"), std::string::npos) << dump;
    }
}

TEST(DvbSiInstanceTest, ReusedTagsTakeTheTemplateOfTheTableTheyAreIn)
{
    // One decoder serves all the tables below, so the test also shows that the scope of one table
    // does not linger into the next or into a loose descriptor.
    auto decoder = DvbDecoder();
    // Tag 0x40: the network name in a NIT, the RAR over DVB stream in an RNT.
    const Bytes rar = Descriptor(0x40, Concat({kMjdUtc, kMjdUtc, H("FC 0001 0002 0003 01")}));
    // The RAR payload is meaningless as a network name, and just the choice of template is
    // checked, not whether the text reads well. FC instead of FD leaves out the schedule, so the
    // payload ends after the component tag.
    const std::string nit =
        DecodeTable(*decoder, {LongSection(0x40, 0x0001, Concat({Loop12(rar), Loop12({})}))}, 16);
    EXPECT_TRUE(HasLine(nit, "network_name_descriptor")) << nit;
    EXPECT_FALSE(HasLine(nit, "rar_over_dvb_stream_descriptor")) << nit;
    // The same descriptor bytes as in the NIT, so a different heading can come from nothing but
    // the table around them.
    const std::string rnt = DecodeTable(*decoder, {RntWith(rar)}, 18);
    EXPECT_TRUE(HasLine(rnt, "rar_over_dvb_stream_descriptor")) << rnt;
    EXPECT_FALSE(HasLine(rnt, "network_name_descriptor")) << rnt;

    // Tag 0x02: the transport protocol in an AIT, the transmit power in a MIP, neither elsewhere.
    const std::string ait = DecodeTable(*decoder, {AitWith(Descriptor(0x02, H("0001 01 00 01")))}, 0x100);
    EXPECT_TRUE(HasLine(ait, "transport_protocol_descriptor")) << ait;
    // The table id is passed here and not in the other calls of this test, because the packet has
    // no table_id byte to take it from.
    const std::string mip = DecodeTable(*decoder, {MipPacket(H("02 04 0064"))}, 21, 256);
    EXPECT_TRUE(HasLine(mip, "transmit_power_function")) << mip;
    // The power is counted in tenths: 0x0064 is 100, shown as 10.0 dBm.
    EXPECT_TRUE(HasLine(mip, "power:  10.0 dBm")) << mip;
    // The bytes of the AIT case with no table around them. The test leaves open what heading they
    // get and demands just that neither scoped name is used.
    const std::string loose = DecodeDescriptors(*decoder, Descriptor(0x02, H("0001 01 00 01")));
    EXPECT_NE(FirstLine(loose), "transport_protocol_descriptor") << loose;
    EXPECT_NE(FirstLine(loose), "transmit_power_function") << loose;

    // Tag 0x09: an IP address target in an INT, not in a SDT.
    const Bytes ipTarget = Descriptor(0x09, H("FFFFFF00 C0A80001"));
    const std::string intTable = DecodeTable(*decoder, {IntWithTarget(ipTarget)}, 0x200);
    EXPECT_TRUE(HasLine(intTable, "target_IP_address_descriptor")) << intTable;
    EXPECT_TRUE(HasLine(intTable, "IPv4_addr:  192.168.0.1")) << intTable;
    const std::string sdt =
        DecodeTable(*decoder, {LongSection(0x42, 0x0001, Concat({H("20FA FF 0101 FF"), Loop12(ipTarget, 0x80)}))}, 17);
    EXPECT_FALSE(HasLine(sdt, "target_IP_address_descriptor")) << sdt;
}

// Where the instance tests ask whether a descriptor decodes to its end, these cases ask whether
// the values are right. `what` is a trace label and is not compared with the dump.
struct FieldCase {
    const char* what;
    Bytes bytes;
    // A selection, not the whole picture: the lines are looked up one by one, so their order does
    // not matter and fields left out are not checked.
    std::vector<std::string> lines;  // lines the picture must hold
};

TEST(DvbSiInstanceTest, DescriptorFieldsShowTheStandardsValues)
{
    // The expected lines follow from the bits. Satellite byte 85 is 1 00 00 1 01: east,
    // horizontal, a roll-off field, DVB-S2, QPSK. The terrestrial frequency 0304B1C0 is 50639296
    // in units of 10 Hz, hence 506.39296 MHz. Local time byte 03 has its lowest bit set, the
    // negative polarity. In the hand-over byte 10 the upper four bits give type 1, which brings a
    // network id, and the lowest bit is 0, which brings the initial service id.
    const std::vector<FieldCase> cases = {
        {"satellite delivery", Descriptor(0x43, H("01172750 0192 85 0275000 3")),
         {"frequency:  11.72750 GHz", "orbital_position:  19.2 degrees", "west_east_flag:  1  (eastern position)",
          "polarization:  0  (linear - horizontal)", "modulation_system:  1  (DVB-S2)",
          "modulation_type:  1  (QPSK)", "symbol_rate:  27.5000 Msymbol/s", "FEC_inner:  3  (3/4 conv. code rate)"}},
        {"cable delivery", Descriptor(0x44, H("03120000 FFF2 03 0069000 3")),
         {"frequency:  312.0000 MHz", "FEC_outer:  2  (RS(204/188))", "modulation:  0x03  (64-QAM)",
          "symbol_rate:  6.9000 Msymbol/s"}},
        {"terrestrial delivery", Descriptor(0x5A, H("0304B1C0 1F 82 02 FFFFFFFF")),
         {"centre_frequency:  506.39296 MHz", "bandwidth:  0  (8 MHz)", "constellation:  2  (64-QAM)",
          "code_rate-HP_stream:  2  (3/4)", "guard_interval:  0  (1/32)", "transmission_mode:  1  (8k mode)"}},
        {"service", Descriptor(0x48, Concat({H("19 05"), T("GR1 A"), H("08"), T("France 2")})),
         {"service_type:  0x19  (H.264/AVC HD digital television service)", "service_provider_name:  GR1 A",
          "service_name:  France 2"}},
        {"content", Descriptor(0x54, H("43 00 B3 00")),
         {"content_nibble_level_1:  4  (Sports)", "content_nibble_level_2:  3  (football/soccer)",
          "content_nibble_level_1:  11  (Special characteristics)", "content_nibble_level_2:  3  (live broadcast)"}},
        {"component", Descriptor(0x50, Concat({H("F5 0B 01"), T("fra")})),
         {"stream_content:  5  (H.264/AVC video)",
          "component_type:  0x0B  (H.264/AVC high definition video, 16:9 aspect ratio, 25 Hz)"}},
        {"component with extension", Descriptor(0x50, Concat({H("19 05 02"), T("fra")})),
         {"stream_content_ext:  1  (next generation audio (stream_content 0x9))",
          "component_type:  0x05  (AC-4 main audio, multichannel, dialogue enhancement enabled)"}},
        {"parental rating", Descriptor(0x55, Concat({T("FRA"), H("0D")})),
         {"rating:  0x0D  (minimum age = rating + 3 years)"}},
        {"local time offset", Descriptor(0x58, Concat({T("FRA"), H("03 0200"), kMjdUtc, H("0100")})),
         {"local_time_offset_polarity:  1  (negative (local time behind UTC))", "local_time_offset:  2:00",
          "time_of_change:  2019/02/20 12:00:00", "next_time_offset:  1:00"}},
        {"linkage for a mobile hand-over",
         Descriptor(0x4A, H("0001 20FA 0101 08 10 2000 0102")),
         {"linkage_type:  0x08  (mobile hand-over)",
          "hand-over_type:  1  (DVB hand-over to an identical service in a neighbouring country)",
          "network_id:  0x2000 (8192)", "initial_service_id:  0x0102 (258)"}},
        {"private data specifier", Descriptor(0x5F, H("00000029")),
         {"private_data_specifier:  0x00000029  (NorDig)"}},
        {"T2 delivery", ExtensionDescriptor(0x04, H("01 8001 02 00 0001 0304B1C0 05 01 0304B1C0")),
         {"plp_id:  1", "T2_system_id:  0x8001 (32769)", "SISO/MISO:  0  (SISO)", "bandwidth:  0  (8 MHz)",
          "centre_frequency:  506.39296 MHz", "transposer_frequency:  506.39296 MHz"}},
    };
    auto decoder = DvbDecoder();
    for (const FieldCase& test : cases) {
        SCOPED_TRACE(test.what);
        const std::string dump = DecodeDescriptors(*decoder, test.bytes);
        for (const std::string& line : test.lines) {
            // The missing line is printed before the dump, because a case holds several lines and
            // the trace names just the case.
            EXPECT_TRUE(HasLine(dump, line)) << line << "\n" << dump;
        }
    }
}

}  // namespace

}  // namespace DvbSiInstanceTestLocal
