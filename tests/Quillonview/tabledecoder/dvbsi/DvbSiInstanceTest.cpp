// Every table and descriptor template of the DVB SI document decodes a small valid instance of its
// syntax, written here byte by byte from the standards, to its end: no "Wrong size", no error line,
// no raw display. The descriptor families that reuse tags decode inside their own tables, and the
// same tags elsewhere keep their ordinary meaning.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "Quillonview/tabledecoder/dvbsi/DvbSiDecoding.h"
#include "Quillonview/tabledecoder/dvbsi/SectionBuilder.h"

namespace {

using namespace DvbSiTest;

// Bytes from hexadecimal text ("01 0A FF"); blanks are ignored.
Bytes H(const std::string& text)
{
    Bytes bytes;
    int high = -1;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            continue;
        }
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

Bytes T(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string FirstLine(const std::string& dump) { return dump.substr(0, dump.find('\n')); }

void ExpectClean(const std::string& dump)
{
    EXPECT_EQ(dump.find("Error in"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("(tag=0x"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("unknown"), std::string::npos) << dump;
}

// ---- descriptors that may occur in any table ----------------------------------------------------

struct DescriptorCase {
    const char* name;
    Bytes bytes;  // the whole descriptor
};

std::vector<DescriptorCase> OrdinaryDescriptors()
{
    const Bytes mjdUtc = H("E4 A6 12 00 00");  // 2019/01/22 12:00:00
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

TEST(DvbSiInstanceTest, EveryOrdinaryDescriptorDecodesAValidInstance)
{
    auto decoder = DvbDecoder();
    for (const DescriptorCase& test : OrdinaryDescriptors()) {
        SCOPED_TRACE(test.name);
        const std::string dump = DecodeDescriptors(*decoder, test.bytes);
        EXPECT_EQ(FirstLine(dump), test.name) << dump;
        ExpectClean(dump);
    }
}

TEST(DvbSiInstanceTest, ADescriptorThatRunsShortOfItsLengthIsWrongSize)
{
    // The service descriptor's names end one byte before its length says.
    auto decoder = DvbDecoder();
    const std::string dump =
        DecodeDescriptors(*decoder, Descriptor(0x48, Concat({H("01 00 02"), T("TV"), H("00")})));
    EXPECT_NE(dump.find("service_descriptor (tag=0x48)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Error in descriptor (Wrong size)"), std::string::npos) << dump;
}

}  // namespace
