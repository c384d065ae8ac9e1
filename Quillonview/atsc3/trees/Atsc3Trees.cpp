/*
 * Turns a snapshot of ATSC 3.0 signalling and the physical layer parameters into display trees.
 * BuildAtsc3DocumentTrees fills four separate trees (streams, signaling, services, parameters),
 * each built top down by functions that append to the node they are given. The Compose functions
 * then make the visible views, adding a line of text where a tree has nothing to show.
 * RefreshStreamDescriptions copies elementary stream details from the analyzer into the snapshot's
 * database; the stream nodes read such details from the database passed in their
 * StreamDescriptions, so a refresh has to come before the build that should show them.
 */
#include "Quillonview/atsc3/trees/Atsc3Trees.h"

#include "Quillonview/atsc3/mmt/MpTable.h"
#include "Quillonview/atsc3/route/Stsid.h"
#include "Quillonview/esinfo/TreeNodeValues.h"
#include "Quillonview/atsc3/trees/SignalingPresenters.h"
#include "Quillonview/esinfo/EsInfoPresenter.h"
#include "Quillonview/esinfo/EsInfoPresenterBasicVideo.h"
#include "Quillonview/foundation/CodecNames.h"
#include "Quillonview/foundation/NumberFormat.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/foundation/TextConversions.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/infotrees/DocumentTrees.h"
#include "Quillonview/mpegh/EsInfoPresenterRawMhas.h"
#include "Quillonview/ott/manifest/DashElements.h"
#include "Quillonview/ott/tree/DashManifestTree.h"
#include "Quillonview/ott/tree/OttTreeLines.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"

#include <arpa/inet.h>

#include <cstdio>

namespace Atsc3Trees {
namespace {

// Marks a physical layer field that has no value. It is the smallest 32-bit integer, so it is
// negative as well: a check for other negative values has to come after the check for this one.
constexpr std::int32_t kNotSet = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t kSectionImage = 5;

// Widens char by char without decoding, so it suits the plain ASCII literals and number buffers
// used here; text from the stream goes through Utf8 instead. The pointer must not be null, because
// the length is measured first.
std::u16string Ascii(const char* text)
{
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::u16string Decimal(std::int64_t value)
{
    // The longest result, the smallest 64-bit value, takes 20 characters and a terminator, so 32
    // bytes hold every number.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    return Ascii(buffer);
}

std::u16string Utf8(std::string_view bytes)
{
    return Utf8ToWide(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// Returns the new node so that callers can hang details below it. Without a value the line serves
// as a plain heading for such details.
GenTreeNode* AddLine(GenTreeNode& node, std::u16string_view label, std::u16string_view value = {})
{
    return node.AddChild(MakeLabelValueExtraItem(label, value, std::u16string_view{}));
}

GenTreeNode* AddNumber(GenTreeNode& node, std::u16string_view label, std::int64_t value)
{
    return AddLine(node, label, Decimal(value));
}

// Hands the bool itself to the item builder, which decides how it is worded. Other lines in these
// trees pass the literal text "Yes" or "No" through AddLine.
GenTreeNode* AddYesNo(GenTreeNode& node, std::u16string_view label, bool value)
{
    return node.AddChild(MakeLabelValueExtraItem(label, value, std::u16string_view{}));
}

// A line that the tree control matches by its number as well as by its label.
GenTreeNode* AddKeyedNumber(GenTreeNode& node, std::u16string_view label, std::int64_t value)
{
    GenTreeItem item = MakeLabelValueExtraItem(label, Decimal(value), std::u16string_view{});
    // The bit is added to the mask the builder has set, so the label keeps its part in the
    // matching. Without it, several lines with the same label, such as the broadcast stream IDs of
    // one table, could not be told apart by number.
    item.m_keyMask |= GenTreeItem::KeyUserValue;
    item.m_userValue = value;
    return node.AddChild(item);
}

GenTreeNode* AddSection(GenTreeNode& node, std::u16string_view label)
{
    GenTreeItem item = MakeLabelValueExtraItem(label, std::u16string_view{}, std::u16string_view{});
    item.m_image = kSectionImage;
    return node.AddChild(item);
}

GenTreeNode* AddLabelPair(GenTreeNode& node, std::u16string_view label)
{
    return node.AddChild(MakeLabelPairItem(label, std::u16string_view{}, std::u16string_view{}));
}

std::u16string HexBytes(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The blank goes in front of every byte but the first, so {0x0a, 0xff} gives "0a ff"
        // without a trailing blank, and no bytes give an empty text.
        if (i)
            out += u' ';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

std::u16string FourCcText(std::uint32_t code)
{
    // The most significant byte comes first: 0x68657631 becomes "hev1". The length of 4 is passed
    // on explicitly because the array has no terminator.
    const char bytes[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                           static_cast<char>(code)};
    return Utf8(std::string_view(bytes, 4));
}

std::u16string AddressText(const Ipv4Address& address)
{
    return IpAddressToString(address);
}

// For addresses held as a plain 32-bit number, as in the MMT locations; AddressText takes those
// already held as Ipv4Address.
std::u16string HostOrderAddressText(std::uint32_t address)
{
    return IpAddressToString(MakeIpv4Address(address));
}

// An all-zero address stands for "no source given" in these trees, and callers then leave out the
// source line or prefix.
bool IsZero(const Ipv4Address& address)
{
    return address == Ipv4Address{};
}

// The table size is deduced from the array, so a table can grow without a change here. The sign is
// tested before the cast to an unsigned size; a negative code, the not-set marker included,
// therefore gets the fallback text instead of indexing the table.
template <std::size_t N>
std::u16string TableText(std::int32_t code, const char* const (&texts)[N], const char* other = "Unknown")
{
    if (code >= 0 && static_cast<std::size_t>(code) < N)
        return Ascii(texts[code]);
    return Ascii(other);
}

std::u16string SltCategoryText(std::uint32_t category)
{
    static const char* const kTexts[] = {"ATSC reserved", "Linear AV", "Linear audio", "App based", "ESG", "EAS"};
    // The bound repeats the number of texts above by hand, so both must change together. The
    // fallback is in lower case here, unlike the one of TableText.
    return category < 6 ? Ascii(kTexts[category]) : u"unknown";
}

std::u16string UrlTypeText(std::uint32_t type)
{
    static const char* const kTexts[] = {"ATSC reserved", "Service layer signaling", "Electronic service guide",
                                         "Service usage data gathering report", "Dynamic event websocket"};
    // As with the categories, the literal bound has to match the length of the table.
    return type < 5 ? Ascii(kTexts[type]) : u"unknown";
}

// ---- physical layer ----

void AddIfSet(GenTreeNode& node, std::u16string_view label, std::int32_t value)
{
    // An unset field gets no line at all, so the marker never shows up as a large negative number.
    if (value != kNotSet)
        AddNumber(node, label, value);
}

// Takes the code-to-text function as a pointer, which lets one helper serve all coded fields. A
// code that is set but not in its table still gets a line, with the text "Unknown"; a missing line
// therefore means the field was not set.
void AddTextIfSet(GenTreeNode& node, std::u16string_view label, std::int32_t value,
                  std::u16string (*text)(std::int32_t))
{
    if (value != kNotSet)
        AddLine(node, label, text(value));
}

std::u16string LdmInjectionText(std::int32_t level)
{
    // As an unsigned number a negative level becomes very large and falls through to "Unknown".
    const auto v = static_cast<std::uint32_t>(level);
    char buffer[32];
    // Two step sizes meet at 5 dB: codes 0 to 9 count in halves (9 gives 4.5 dB), codes 10 to 25
    // in whole steps (10 gives 5.0 dB, 25 gives 20.0 dB).
    if (v < 10)
        std::snprintf(buffer, sizeof buffer, "%.1f dB", v * 0.5);
    else if (v <= 25)
        std::snprintf(buffer, sizeof buffer, "%.1f dB", static_cast<double>(v) - 5.0);
    else
        return u"Unknown";
    return Ascii(buffer);
}

// Adds one PLP with the fields that apply to it. Layer, type and time interleaver mode decide
// which lines follow, so a field can be set and still not be shown. The tables are indexed by the
// signalled code, and the order of their entries matters.
void AddPlpNode(GenTreeNode& subframe, const Zqapi::ZqAtsc3L1Plp& plp)
{
    static const char* const kModulation[] = {"QPSK", "16-QAM", "64-QAM", "256-QAM", "1024-QAM", "4096-QAM"};
    static const char* const kCodeRate[] = {"2/15", "3/15", "4/15", "5/15", "6/15", "7/15",
                                            "8/15", "9/15", "10/15", "11/15", "12/15", "13/15"};
    static const char* const kFecLength[] = {"16K", "64K"};
    static const char* const kFecOuter[] = {"BCH", "CRC", "None"};
    static const char* const kLayer[] = {"Core", "Enhanced"};
    static const char* const kType[] = {"Non-dispersed", "Dispersed"};
    static const char* const kTiMode[] = {"None", "CTI", "HTI"};

    GenTreeNode* node = AddLine(subframe, u"PLP", Decimal(plp.m_Id));
    if (plp.m_Modulation != kNotSet)
        AddLine(*node, u"Modulation:", TableText(plp.m_Modulation, kModulation));
    if (plp.m_CodeRate != kNotSet)
        AddLine(*node, u"Code rate:", TableText(plp.m_CodeRate, kCodeRate));
    if (plp.m_FecCodeLength != kNotSet)
        AddLine(*node, u"FEC-length:", TableText(plp.m_FecCodeLength, kFecLength));
    if (plp.m_FecOuterCode != kNotSet)
        AddLine(*node, u"FEC-outer:", TableText(plp.m_FecOuterCode, kFecOuter));
    // The flag has no not-set state to test, so this line is always there.
    AddLine(*node, u"Low level signaling:", plp.m_LlsFlag ? u"Yes" : u"No");
    if (plp.m_Layer != kNotSet)
        AddLine(*node, u"Layer:", TableText(plp.m_Layer, kLayer));
    AddIfSet(*node, u"PLP start:", plp.m_PlpStart);
    AddIfSet(*node, u"PLP size:", plp.m_PlpSize);
    // Layer 0 is "Core" in the table above. A layer that is not set compares unequal to 0 and is
    // handled like an enhanced one: no type and no time interleaver lines, but an injection level
    // if there is one.
    const bool core = plp.m_Layer == 0;
    if (core && plp.m_PlpType != kNotSet)
        AddLine(*node, u"Type:", TableText(plp.m_PlpType, kType));
    if (!core && plp.m_LdmInjectLevel != kNotSet)
        AddLine(*node, u"LDM injection level:", LdmInjectionText(plp.m_LdmInjectLevel));
    // Type 1 is "Dispersed" in kType; subslices are listed for that type alone.
    if (core && plp.m_PlpType == 1) {
        AddIfSet(*node, u"#Subslices:", plp.m_NumSubslices);
        AddIfSet(*node, u"Subslice interval:", plp.m_SubsliceInterval);
    }
    // What follows describes the time interleaver, which is listed for core PLPs only.
    if (!core)
        return;
    if (plp.m_TiMode != kNotSet)
        AddLine(*node, u"Time interleaver mode:", TableText(plp.m_TiMode, kTiMode));
    // The literals 1 and 2 are the positions of "CTI" and "HTI" in kTiMode. With mode 0, or with
    // no mode set, none of the interleaver details below appear.
    if (plp.m_TiMode == 1 || plp.m_TiMode == 2)
        AddYesNo(*node, u"Extended time interleaver mode:", plp.m_TiExtInterleaving);
    if (plp.m_TiMode == 1)
        AddIfSet(*node, u"CTI depth:", plp.m_CtiDepth);
    if (plp.m_TiMode == 2) {
        AddLine(*node, u"HTI inter-subframe:", plp.m_HtiInterSubframe ? u"Yes" : u"No");
        AddIfSet(*node, u"#HTI TI-blocks:", plp.m_HtiNumTiBlocks);
        AddIfSet(*node, u"#HTI FEC-blocks max:", plp.m_HtiNumFecBlocksMax);
        AddLine(*node, u"HTI cell-interleaver:", plp.m_HtiCellInterleaver ? u"Yes" : u"No");
    }
}

void AddSubframeNode(GenTreeNode& root, const Zqapi::ZqAtsc3L1Subframe& subframe, std::size_t index)
{
    static const char* const kPilot[] = {"SP3_2",  "SP3_4",  "SP4_2",  "SP4_4",  "SP6_2",  "SP6_4",
                                         "SP8_2",  "SP8_4",  "SP12_2", "SP12_4", "SP16_2", "SP16_4",
                                         "SP24_2", "SP24_4", "SP32_2", "SP32_4"};
    static const char* const kMiso[] = {"No", "64 Coefficients", "256 Coefficients"};
    // The number is the position in the list handed in, counted from 0, and not a value read from
    // the signalling.
    GenTreeNode* node = AddLine(root, u"Subframe", Decimal(static_cast<std::int64_t>(index)));
    AddTextIfSet(*node, u"FFT-size:", subframe.m_FftSize, Atsc3FftSizeText);
    AddTextIfSet(*node, u"Guard interval:", subframe.m_GuardInterval, Atsc3GuardIntervalText);
    if (subframe.m_PilotPattern != kNotSet)
        AddLine(*node, u"Pilot pattern:", TableText(subframe.m_PilotPattern, kPilot));
    AddIfSet(*node, u"Pilot boost:", subframe.m_PilotBoost);
    AddIfSet(*node, u"Reduced carriers:", subframe.m_ReducedCarriers);
    AddLine(*node, u"SBS-first:", subframe.m_SbsFirst ? u"Yes" : u"No");
    AddLine(*node, u"SBS-last:", subframe.m_SbsLast ? u"Yes" : u"No");
    AddIfSet(*node, u"#OFDM symbols:", subframe.m_NumOfdmSymbols);
    AddLine(*node, u"Frequency interleaver:", subframe.m_FreqInterleaver ? u"Yes" : u"No");
    if (subframe.m_Miso != kNotSet)
        AddLine(*node, u"MISO:", TableText(subframe.m_Miso, kMiso));
    // The PLPs become children of their subframe, so a PLP id that occurs in two subframes is
    // listed under both.
    for (const auto& plp : subframe.m_Plps)
        AddPlpNode(*node, plp);
}

// ---- streams ----

std::int32_t StreamImage(const Atsc3::StreamInfo& stream)
{
    switch (stream.streamClass) {
    case Atsc3::kStreamClassAudio:
        return stream.isProtected ? GetStateIcon(13, 1) : 13;
    case Atsc3::kStreamClassVideo:
        return stream.isProtected ? GetStateIcon(9, 1) : 9;
    case Atsc3::kStreamClassServiceGuide:
        return 45;
    case Atsc3::kStreamClassText:
        return 17;
    default:
        return 6;
    }
}

// Takes the same category codes as SltCategoryText. Categories 3, 4 and 5 share an icon, and 0 or
// a code above 5 gets the default one.
std::int32_t ServiceImage(std::uint32_t category)
{
    switch (category) {
    case 1: return 33;
    case 2: return 35;
    case 3:
    case 4:
    case 5: return 17;
    default: return 6;
    }
}

// Gives "source@destination:port", or "destination:port" when the key has no source address.
std::u16string StreamGroupLabel(const Atsc3::StreamKey& key)
{
    std::u16string label;
    if (!IsZero(key.service.source))
        label = AddressText(key.service.source) + u"@";
    return label + AddressText(key.service.destination) + u":" + Decimal(key.service.port);
}

}  // namespace

// ---- texts ----

std::u16string Atsc3AdditionalParityText(std::int32_t code)
{
    static const char* const kTexts[] = {"K=0", "K=1", "K=2"};
    return TableText(code, kTexts);
}

std::u16string Atsc3BandwidthText(std::int32_t code)
{
    static const char* const kTexts[] = {"6 MHz", "7 MHz", "8 MHz", ">8 MHz"};
    return TableText(code, kTexts);
}

std::u16string Atsc3FecModeText(std::int32_t code)
{
    // The codes are the mode numbers themselves, starting at 1, so no table is needed; 0 and
    // anything above 7 are unknown.
    if (code >= 1 && code <= 7)
        return u"Mode " + Decimal(code);
    return u"Unknown";
}

std::u16string Atsc3FftSizeText(std::int32_t code)
{
    static const char* const kTexts[] = {"8K", "16K", "32K"};
    return TableText(code, kTexts);
}

std::u16string Atsc3FrameLengthModeText(std::int32_t code)
{
    static const char* const kTexts[] = {"Time aligned", "Symbol aligned"};
    return TableText(code, kTexts);
}

std::u16string Atsc3GuardIntervalText(std::int32_t code)
{
    // Code 0 is a proper entry that reads "Unknown", which keeps the other texts at the index of
    // their code: code 1 gives "1_192".
    static const char* const kTexts[] = {"Unknown", "1_192",  "2_384",  "3_512",   "4_768",   "5_1024", "6_1536",
                                         "7_2048",  "8_2432", "9_3072", "10_3648", "11_4096", "12_4864"};
    return TableText(code, kTexts);
}

std::u16string Atsc3PaprText(std::int32_t code)
{
    static const char* const kTexts[] = {"None", "TR", "ACE", "TR+ACE"};
    return TableText(code, kTexts);
}

std::u16string Atsc3PreamblePilotText(std::int32_t code)
{
    static const char* const kTexts[] = {"DX=3", "DX=4", "DX=6", "DX=8", "DX=12", "DX=16", "DX=24", "DX=32"};
    return TableText(code, kTexts);
}

std::u16string Atsc3TimeInfoText(std::int32_t flag)
{
    static const char* const kTexts[] = {"No time information", "Time in milliseconds", "Time in microseconds",
                                         "Time in nanoseconds"};
    return TableText(flag, kTexts);
}

// Formats the time of the L1 signalling. The flag says how fine it is: 1 stops at milliseconds, 2
// appends microseconds and 3 nanoseconds as well. Flag 0 gives "-", and a flag outside 0 to 3
// gives "Unknown".
std::u16string Atsc3TimeText(std::int32_t flag, std::int32_t seconds, std::int32_t ms, std::int32_t us, std::int32_t ns)
{
    // Seconds from 2^31 upward arrive as negative numbers; read as unsigned they keep counting
    // past that point.
    const std::uint32_t total = static_cast<std::uint32_t>(seconds);
    const std::uint32_t days = total / 86400;
    // An unsigned 32-bit count of seconds holds at most 49710 days, so this bit means 32768 days
    // or more. The test comes before those of the flag, so such a value reads "Invalid" even with
    // flag 0.
    if (days & 0x8000)
        return u"Invalid";
    if (flag == 0)
        return u"-";
    if (flag < 0 || flag > 3)
        return u"Unknown";
    // Modified Julian date to year, month and day.
    const double mjd = days + 40587.0;
    // 40587 is the Modified Julian Date of 1 January 1970. For 1700000000 seconds there are 19675
    // days, so mjd is 60262, yp becomes 123, mp 12 and day 60262 - 14956 - 44925 - 367 = 14. With
    // k at 0 that is 2023-11-14.
    const int yp = static_cast<int>((mjd - 15078.2) / 365.25);
    const int mp = static_cast<int>((mjd - 14956.1 - static_cast<int>(yp * 365.25)) / 30.6001);
    const int day = static_cast<int>(mjd) - 14956 - static_cast<int>(yp * 365.25) - static_cast<int>(mp * 30.6001);
    // The formula counts January and February as months 14 and 15 of the year before. For these k
    // moves the year on by one and takes twelve off the month: mp 14 gives month 1.
    const int k = (mp == 14 || mp == 15) ? 1 : 0;
    const int year = yp + k + 1900;
    const int month = mp - 1 - k * 12;
    // The seconds within the day: for 1700000000 that is 80000, which prints as 22:13:20.
    const std::uint32_t rest = total % 86400;
    char buffer[96];
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day,
                          static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60), ms);
    // Each finer part is written at the end of the text so far, with a point of its own: 5 ms and
    // 42 us print as ".005.042". The buffer has room for all three parts even at the full width of
    // an int.
    if (flag >= 2 && n > 0)
        n += std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), ".%03d", us);
    if (flag >= 3 && n > 0)
        std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), ".%03d", ns);
    return Ascii(buffer);
}

std::u16string FormatIpv6Address(const std::array<std::uint8_t, 16>& address)
{
    // INET6_ADDRSTRLEN covers the longest textual form and its terminator. If the conversion
    // fails, the result is an empty text, and the caller's line stays without a value.
    char text[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET6, address.data(), text, sizeof text))
        return {};
    return Ascii(text);
}

// Names the root of the streams tree after the input. Kind 4 is enough by itself for "ALP"; kinds
// 5 and 6 depend on the packet format as well, and a format other than 0 or 2 falls through to the
// general label.
std::u16string StreamsRootLabel(std::int32_t inputKind, std::int32_t packetFormat)
{
    if (inputKind == 4)
        return u"ALP";
    if (inputKind == 5 || inputKind == 6) {
        if (packetFormat == 0)
            return u"ALP";
        if (packetFormat == 2)
            return u"STLTP";
    }
    return u"Streams";
}

// ---- nodes ----

void AddSltInetUrlNode(GenTreeNode& parent, const Atsc3::SltInetUrl& url)
{
    GenTreeNode* line = AddLine(parent, u"Inet URL", url.url);
    AddLine(*line, u"Type:", UrlTypeText(url.urlType));
}

// Adds one service of the service list table. Optional fields get a line only when they were
// present, so a missing line differs from one that says no or 0.
void AddSltServiceNode(GenTreeNode& parent, const Atsc3::SltService& service)
{
    // A name that is present but empty would leave the line without a value, so the service id
    // takes its place. The "Short name:" line further down tests presence alone and does appear
    // for an empty name.
    const bool named = service.shortServiceName && !service.shortServiceName->empty();
    GenTreeItem item =
        MakeLabelValueExtraItem(u"Service:", named ? *service.shortServiceName : Decimal(service.serviceId), std::u16string_view{});
    // With the service id as part of the key, two services that carry the same short name remain
    // different lines for the tree control.
    item.m_keyMask |= GenTreeItem::KeyUserValue;
    item.m_userValue = service.serviceId;
    GenTreeNode* line = parent.AddChild(item);
    AddNumber(*line, u"ID:", service.serviceId);
    if (service.globalServiceId)
        AddLine(*line, u"Global service ID:", *service.globalServiceId);
    AddNumber(*line, u"Sequence number:", service.sltSvcSeqNum);
    if (service.isProtected)
        AddYesNo(*line, u"Protected:", *service.isProtected);
    if (service.majorChannelNo)
        AddNumber(*line, u"Channel number major:", *service.majorChannelNo);
    if (service.minorChannelNo)
        AddNumber(*line, u"Channel number minor:", *service.minorChannelNo);
    AddLine(*line, u"Category:", SltCategoryText(service.serviceCategory));
    if (service.shortServiceName)
        AddLine(*line, u"Short name:", *service.shortServiceName);
    if (service.hidden)
        AddYesNo(*line, u"Hidden:", *service.hidden);
    if (service.broadbandAccessRequired)
        AddYesNo(*line, u"Broadband access required:", *service.broadbandAccessRequired);
    if (service.essential)
        AddYesNo(*line, u"Essential:", *service.essential);
    if (service.simulcast) {
        GenTreeNode* simulcast = AddLine(*line, u"Simulcast TS:");
        AddNumber(*simulcast, u"TS ID:", service.simulcast->tsid);
        if (service.simulcast->majorChannelNo)
            AddNumber(*simulcast, u"Major channel #:", *service.simulcast->majorChannelNo);
        if (service.simulcast->minorChannelNo)
            AddNumber(*simulcast, u"Minor channel #:", *service.simulcast->minorChannelNo);
    }
    // The dash records that capabilities were signalled; their content is not shown.
    if (service.svcCapabilities)
        AddLine(*line, u"Capabilities:", u"-");
    if (service.broadcastSignaling) {
        const Atsc3::SltBroadcastSignaling& b = *service.broadcastSignaling;
        GenTreeNode* signaling = AddLine(*line, u"Broadcast service signaling");
        static const char* const kProtocols[] = {"ATSC reserved", "ROUTE", "MMT"};
        // A protocol code without a text leaves the value empty, whereas an unknown type of "BS
        // ID" below says "unknown".
        AddLine(*signaling, u"SLS protocol:", b.slsProtocol < 3 ? Ascii(kProtocols[b.slsProtocol]) : std::u16string());
        if (b.slsMajorProtocolVersion)
            AddNumber(*signaling, u"Major protocol version:", *b.slsMajorProtocolVersion);
        if (b.slsMinorProtocolVersion)
            AddNumber(*signaling, u"Minor protocol version:", *b.slsMinorProtocolVersion);
        AddLine(*signaling, u"Destination IP:", AddressText(b.slsDestinationIpAddress));
        AddNumber(*signaling, u"Destination port:", b.slsDestinationUdpPort);
        if (b.slsSourceIpAddress)
            AddLine(*signaling, u"Source IP:", AddressText(*b.slsSourceIpAddress));
    }
    for (const auto& url : service.svcInetUrls)
        AddSltInetUrlNode(*line, url);
    for (const auto& other : service.otherBsids) {
        GenTreeNode* bsids = AddLine(*line, u"BS ID");
        static const char* const kTypes[] = {"ATSC reserved", "Duplicate", "Portion"};
        AddLine(*bsids, u"Type:", other.type < 3 ? Ascii(kTypes[other.type]) : std::u16string(u"unknown"));
        // One entry can name several broadcast streams. Each gets a keyed line, as the labels are
        // all the same.
        for (const std::uint16_t bsid : other.bsids)
            AddKeyedNumber(*bsids, u"BS ID:", bsid);
    }
}

void AddAtsc3MpdNode(GenTreeNode& serviceNode, const Ott::Dash::MPD& mpd)
{
    GenTreeNode* line = AddLabelPair(serviceNode, u"MPD");
    OttTree::PresentDashManifest(*line, mpd, OttTree::kAtsc3Source);
}

// The identifier type decides which member of the mapping is read: the URL list for type 1, the
// raw bytes for 2, 3 and the types without a case of their own. Type 0 is left to FormatAssetId.
void AddMmtIdMappingNode(GenTreeNode& assetNode, const Atsc3::MptAsset& asset)
{
    const Atsc3::IdentifierMapping& mapping = asset.identifier;
    GenTreeNode* section = AddLine(assetNode, u"ID mapping");
    AddNumber(*section, u"ID Type:", mapping.identifierType);
    switch (mapping.identifierType) {
    case 0:
        AddLine(*section, u"Asset ID:", Atsc3::FormatAssetId(mapping));
        break;
    case 1:
        for (const auto& url : mapping.urls)
            AddLine(*section, u"URL:", Utf8(url));
        break;
    case 2:
        // The expression is kept as raw bytes, so it is viewed as chars and decoded as UTF-8. The
        // length goes along because the bytes need not end in a terminator.
        AddLine(*section, u"Regex:",
                Utf8(std::string_view(reinterpret_cast<const char*>(mapping.bytes.data()), mapping.bytes.size())));
        break;
    case 3:
        AddLine(*section, u"Representation ID:", HexBytes(mapping.bytes));
        break;
    default:
        AddLine(*section, u"Private bytes:", HexBytes(mapping.bytes));
        break;
    }
}

namespace {

void AddLocationNode(GenTreeNode& assetNode, const Atsc3::MmtGeneralLocationInfo& location)
{
    GenTreeNode* node = AddLine(assetNode, u"Location");
    AddNumber(*node, u"Location type:", location.locationType);
    // The location types are combinations of a few groups of fields. Each group is a small lambda
    // that adds its lines to this node, so the switch below reads as a list of which groups a type
    // has, in display order.
    const auto packetId = [&] { AddNumber(*node, u"Packet ID:", location.packetId); };
    const auto messageId = [&] { AddNumber(*node, u"Message ID:", location.messageId); };
    const auto ipv4 = [&] {
        AddLine(*node, u"Source IP:", HostOrderAddressText(location.ipv4Source));
        AddLine(*node, u"Destination IP:", HostOrderAddressText(location.ipv4Destination));
        AddNumber(*node, u"Destination port:", location.destinationPort);
    };
    const auto ipv6 = [&] {
        AddLine(*node, u"Source IP:", FormatIpv6Address(location.ipv6Source));
        AddLine(*node, u"Destination IP:", FormatIpv6Address(location.ipv6Destination));
        AddNumber(*node, u"Destination port:", location.destinationPort);
    };
    const auto pid = [&] { AddNumber(*node, u"MPEG2 PID:", location.pid); };
    switch (location.locationType) {
    // A type without a case, such as 7, shows its type number and nothing else, since its fields
    // would have no meaning here.
    case 0: packetId(); break;
    case 1: packetId(); ipv4(); break;
    case 2: packetId(); ipv6(); break;
    case 3:
        AddNumber(*node, u"Network ID:", location.networkId);
        AddNumber(*node, u"MPEG2-TS ID:", location.transportStreamId);
        pid();
        break;
    case 4: ipv6(); pid(); break;
    case 5:
        // An empty URL gets no line; the type line above still tells what kind of location it was.
        if (!location.url.empty())
            AddLine(*node, u"URL:", Utf8(location.url));
        break;
    case 6:
        // The parser keeps a long location's bytes as text; shown as the bytes they are.
        AddLine(*node, u"Data:",
                HexBytes(std::vector<std::uint8_t>(location.longUrl.begin(), location.longUrl.end())));
        break;
    case 8: messageId(); break;
    case 9: packetId(); messageId(); break;
    case 10: packetId(); messageId(); ipv4(); break;
    case 11: packetId(); messageId(); ipv6(); break;
    case 12: ipv4(); pid(); break;
    default: break;
    }
}

}  // namespace

void AddMmtMpTableNode(GenTreeNode& parent, const Atsc3::MpTable& table)
{
    GenTreeNode* node = AddLabelPair(parent, u"MP Table");
    AddNumber(*node, u"Table ID: ", table.tableId);
    AddNumber(*node, u"Version: ", table.version);
    AddNumber(*node, u"Length: ", table.length);
    static const char* const kModes[] = {"Sequential order processing", "Order irrelevant processing",
                                         "Independent processing"};
    // Passes its own fallback, so a mode outside the three texts reads "Reserved" and not
    // "Unknown".
    AddLine(*node, u"Mode: ", TableText(table.mode, kModes, "Reserved"));
    // The package id and the length of the table descriptors are listed for these two table ids
    // only. For other ids the lines are left out and not shown as empty.
    if (table.tableId == 0x20 || table.tableId == 0x11) {
        AddLine(*node, u"MMT package id: ", Utf8(table.packageId));
        AddNumber(*node, u"MP table descriptors length: ", static_cast<std::uint16_t>(table.tableDescriptors.size()));
    }
    GenTreeNode* assets = AddLine(*node, u"Assets");
    for (const auto& asset : table.assets) {
        // The four-character type serves twice, as the value of the asset's own line and in the
        // "Type:" line below it.
        const std::u16string type = FourCcText(asset.assetType);
        GenTreeNode* assetNode = AddLine(*assets, u"Asset: ", type);
        AddMmtIdMappingNode(*assetNode, asset);
        AddLine(*assetNode, u"Type: ", type);
        AddYesNo(*assetNode, u"Default asset flag: ", asset.defaultAssetFlag);
        // The flags tell whether the ID and the timescale were sent. Testing them, and not the
        // values, lets a signalled 0 be shown.
        if (asset.clockRelationFlag)
            AddNumber(*assetNode, u"Clock relation ID: ", asset.clockRelationId);
        if (asset.timescaleFlag)
            AddNumber(*assetNode, u"Timescale: ", asset.timescale);
        if (!asset.descriptors.empty())
            AddLine(*assetNode, u"Descriptors: ", HexBytes(asset.descriptors));
        // An asset can be reachable at several places; each becomes a "Location" node of its own,
        // in the order of the table.
        for (const auto& location : asset.locations)
            AddLocationNode(*assetNode, location);
    }
}

// The label is the first of name, short name and SLT service id that gives a text, so a service
// always has a readable line. The signaling and the services tree both use this function and so
// label a service alike.
GenTreeNode* AddAtsc3ServiceNode(GenTreeNode& parent, const Atsc3::Service& service)
{
    std::u16string label = service.name;
    if (label.empty())
        label = service.shortName;
    if (label.empty())
        label = u"Service: " + Decimal(service.sltServiceId);
    GenTreeItem item = MakeGreenLabelValueExtraItem(label, std::u16string_view{}, std::u16string_view{});
    item.m_image = ServiceImage(service.category);
    return parent.AddChild(item);
}

// Adds one stream: a summary line with codec and format, and below it the address, the bitrate and
// the details found in the elementary stream. Signalled values are the starting point, and values
// measured in the stream replace them where they exist. It works without a database or a decoder,
// just with fewer details.
void AddAtsc3StreamNode(GenTreeNode& parent, const Atsc3::StreamInfo& stream, const StreamDescriptions& descriptions)
{
    std::u16string label = u"Unknown";
    if (stream.codec) {
        CodecsEntry entry;
        entry.m_fourCc = stream.codec->fourCc;
        entry.m_kind = static_cast<std::int32_t>(stream.codec->streamKind);
        entry.m_profile = stream.codec->profile;
        label = GetCodecName(entry);
    }
    // These are borrowed from the database for the length of this call. Each stays null when there
    // is no database or no entry for the stream, and every use below tests for that.
    const AudioEsInfo* audio = nullptr;
    const VideoEsInfo* video = nullptr;
    const RawMhasEsInfo* mhas = nullptr;
    if (descriptions.database) {
        if (const auto* found = Atsc3::StreamDatabase::FindEntry(descriptions.database->audioInfos, stream.key))
            audio = found->get();
        if (const auto* found = Atsc3::StreamDatabase::FindEntry(descriptions.database->videoInfos, stream.key))
            video = found->get();
        if (const auto* found = Atsc3::StreamDatabase::FindEntry(descriptions.database->mhasInfos, stream.key))
            mhas = found->get();
    }

    std::u16string value;
    std::u16string detail;
    const std::u16string bitrateDetail = stream.bandwidth ? u"(" + FormatBitrate(*stream.bandwidth) + u")" : u"";
    switch (stream.streamClass) {
    case Atsc3::kStreamClassAudio: {
        // The sampling rate is settled in steps, and a later source overrides an earlier one: the
        // signalled rate, the rate from the audio info, the AC-4 table of contents, then MPEG-H.
        // "known" is kept apart from the number so that a missing rate leaves the column empty and
        // is not printed as 0.
        std::int32_t hertz = stream.samplingRate ? static_cast<std::int32_t>(*stream.samplingRate) : 0;
        bool known = stream.samplingRate.has_value();
        if (audio && (audio->flags & AudioEsInfo::kSampleRate)) {
            hertz = static_cast<std::int32_t>(audio->sampleRate);
            known = true;
        }
        if (audio && (audio->flags & AudioEsInfo::kAc4Toc)) {
            // An index other than these two leaves the rate found so far as it is.
            if (audio->ac4Toc.fs_index == AC4_FS_44100)
                hertz = 44100, known = true;
            else if (audio->ac4Toc.fs_index == AC4_FS_48000)
                hertz = 48000, known = true;
        }
        // MPEG-H needs no kSampleRate flag, so a rate of 0 is ruled out here to keep it from
        // replacing a signalled one.
        if (audio && (audio->flags & AudioEsInfo::kMpegH) && audio->sampleRate) {
            hertz = static_cast<std::int32_t>(audio->sampleRate);
            known = true;
        }
        if (known)
            value = FormatFrequencyShort(hertz);
        break;
    }
    case Atsc3::kStreamClassVideo: {
        std::optional<std::int32_t> width, height;
        std::optional<double> rate = stream.frameRate;
        // Width and height are taken as a pair from one source, either the signalling or the
        // stream, so the two are never mixed. With just one of them signalled, neither is used.
        if (stream.width && stream.height)
            width = static_cast<std::int32_t>(*stream.width), height = static_cast<std::int32_t>(*stream.height);
        if (video && (video->flags & VideoEsInfo::kSize))
            width = video->width, height = video->height;
        if (video && (video->flags & VideoEsInfo::kFrameRate))
            rate = video->frameRate;
        // The frame rate is appended to a size and never shown alone. A rate of 25 behind 1920 and
        // 1080 gives "1920x1080@" and the rate with two decimals; 0 is left out.
        if (width && height) {
            value = Decimal(*width) + u"x" + Decimal(*height);
            if (rate && *rate > 0)
                value += u"@" + OttTree::FormatFixed2(*rate);
        }
        break;
    }
    case Atsc3::kStreamClassServiceGuide:
        // Replaces whatever codec name was found above: guide streams always carry this label.
        label = u"ESG";
        break;
    default:
        break;
    }
    GenTreeItem item = MakeLabelValueExtraItem(label, value, std::u16string_view{});
    if (stream.streamClass != Atsc3::kStreamClassAudio && stream.streamClass != Atsc3::kStreamClassVideo)
        item.m_column[2].m_text = bitrateDetail;  // directly, without the blanks in front
    item.m_image = StreamImage(stream);
    GenTreeNode* line = parent.AddChild(item);

    GenTreeNode* info = AddLine(*line, u"Stream info");
    AddLine(*info, u"Destination IP:", AddressText(stream.key.service.destination));
    AddNumber(*info, u"Destination port:", stream.key.service.port);
    if (!IsZero(stream.key.service.source))
        AddLine(*info, u"Source IP:", AddressText(stream.key.service.source));
    // A stream id of 0 is treated as no id, so neither protocol nor id is listed. For other ids
    // the signalling standard decides whether the number is named a TSI or a packet ID.
    if (stream.key.streamId != 0) {
        if (stream.standardType == Atsc3::kSlsRoute) {
            AddLine(*info, u"Protocol:", u"ROUTE");
            AddNumber(*info, u"TSI:", stream.key.streamId);
        } else if (stream.standardType == Atsc3::kSlsMmtp) {
            AddLine(*info, u"Protocol:", u"MMT");
            AddNumber(*info, u"Packet ID:", stream.key.streamId);
        }
    }
    // Every stream with a known bandwidth gets this line; for classes other than audio and video
    // the bitrate is in a column of the summary line as well.
    if (stream.bandwidth)
        AddLine(*line, u"Bitrate:", FormatBitrate(*stream.bandwidth));
    if (stream.streamClass == Atsc3::kStreamClassAudio) {
        // An info whose flags are all clear has no field to present, so it is passed over. The
        // MHAS details are independent of it, but need both the stored info and a decoder.
        if (audio && audio->flags != 0)
            CreateEsInfoPresenter(*audio)->Present(*line);
        if (mhas && descriptions.mhasDecoder)
            EsInfoPresenterRawMhas(*mhas, *descriptions.mhasDecoder).Present(*line);
    } else if (stream.streamClass == Atsc3::kStreamClassVideo) {
        if (video && video->flags != 0)
            EsInfoPresenterBasicVideo(video).Present(*line);
    }
}

// Copies what the service analyzers know by now about each audio and video stream into the
// snapshot's database, under the stream's key. The list of services and streams comes from the
// snapshot; the analyzer is asked only for details.
void RefreshStreamDescriptions(const Atsc3::Analyzer& analyzer, Atsc3::Snapshot& snapshot)
{
    for (const auto& [id, service] : snapshot.services) {
        Atsc3::ServiceAnalyzer* serviceAnalyzer = analyzer.FindServiceAnalyzer(id);
        // The analyzer may have no entry for a service that the snapshot lists. Such a service is
        // skipped and keeps the descriptions it has.
        if (!serviceAnalyzer)
            continue;
        for (const auto& [key, stream] : service.streams) {
            if (stream.streamClass == Atsc3::kStreamClassVideo) {
                // Without a new info the stored entry stays, so details found earlier are not
                // wiped by a refresh that finds nothing.
                if (auto info = serviceAnalyzer->GetVideoInfo(stream))
                    snapshot.streamDatabase.videoInfos[key] = std::move(info);
            } else if (stream.streamClass == Atsc3::kStreamClassAudio) {
                if (auto info = serviceAnalyzer->GetAudioInfo(stream))
                    snapshot.streamDatabase.SetAudioInfo(key, std::move(info));
                if (auto mhas = serviceAnalyzer->GetRawMhasInfo(stream))
                    snapshot.streamDatabase.SetRawMhasInfo(key, std::move(mhas));
            }
        }
    }
}

// ---- trees ----

void BuildAtsc3SignalingTree(GenTree& tree, const Atsc3::Snapshot& snapshot)
{
    GenTreeItem rootItem = MakeHeadingItem(kSignalingTreeId, u"Signaling", std::u16string_view{}, std::u16string_view{});
    rootItem.m_image = kSectionImage;
    GenTreeNode* root = tree.SetRoot(rootItem);
    const Atsc3::LowLevelSignaling& lls = snapshot.lowLevelSignaling;

    // The section exists when either kind of link layer data is there. Both uses of this pointer
    // below sit under one of the two conditions tested here, so they never see null.
    GenTreeNode* link = lls.linkMapping || lls.rohcU ? AddSection(*root, u"Link Layer Signaling") : nullptr;
    if (lls.linkMapping) {
        GenTreeNode* lmt = AddLabelPair(*link, u"Link Mapping Table (LMT)");
        for (const auto& plp : lls.linkMapping->plps) {
            GenTreeNode* plpNode = AddNumber(*lmt, u"PLP:", plp.plpId);
            for (const auto& m : plp.multicasts) {
                GenTreeNode* multicast =
                    AddLine(*plpNode, u"Multicast:", AddressText(m.destinationAddress) + u":" + Decimal(m.destinationPort));
                if (!IsZero(m.sourceAddress))
                    AddLine(*multicast, u"Source IP:", AddressText(m.sourceAddress));
                // A port of 0 counts as not given, like the zero source address above it.
                if (m.sourcePort != 0)
                    AddNumber(*multicast, u"Source port:", m.sourcePort);
                AddLine(*multicast, u"Destination IP:", AddressText(m.destinationAddress));
                AddNumber(*multicast, u"Destination port:", m.destinationPort);
                if (m.sidFlag)
                    AddNumber(*multicast, u"Sid:", m.sid);
                if (m.compressedFlag)
                    AddNumber(*multicast, u"Context id:", m.contextId);
            }
        }
    }
    // Its content is not shown.
    if (lls.rohcU)
        AddLabelPair(*link, u"ROHC-U");

    // Fixes the order in which the tables appear, with 3 ahead of 2. The same list decides whether
    // the section is needed at all, so an id added here takes effect in both places.
    static constexpr std::int32_t kShownTables[] = {3, 2, 4, 5, 6};
    bool anyTable = !lls.otherTables.empty();
    for (const std::int32_t id : kShownTables)
        anyTable = anyTable || lls.Table(id).has_value();
    if (lls.slt || anyTable) {
        GenTreeNode* section = AddSection(*root, u"Low Level Signaling (LLS)");
        if (lls.slt) {
            GenTreeNode* slt = AddLabelPair(*section, u"SLT");
            for (const std::uint16_t bsid : lls.slt->bsids)
                AddKeyedNumber(*slt, u"Broadcast stream ID:", bsid);
            if (lls.slt->sltCapabilities)
                AddLine(*slt, u"Capabilities:", u"-");
            for (const auto& url : lls.slt->sltInetUrls)
                AddSltInetUrlNode(*slt, url);
            for (const auto& service : lls.slt->services)
                AddSltServiceNode(*slt, service);
        }
        // Tables that were not received are passed over. The ones outside the list follow after
        // it, in the order of their container.
        for (const std::int32_t id : kShownTables)
            if (const auto& table = lls.Table(id))
                PresentSignalingFragment(*section, *table);
        for (const auto& [name, table] : lls.otherTables)
            PresentSignalingFragment(*section, table);
    }

    const std::vector<Atsc3::Service> services = Atsc3::GetSortedServices(snapshot.services);
    if (!services.empty()) {
        const Atsc3::ServiceSignalingDatabase& db = snapshot.signalingDatabase;
        GenTreeNode* section = AddSection(*root, u"Service Layer Signaling (SLS)");
        for (const auto& service : services) {
            GenTreeNode* node = AddAtsc3ServiceNode(*section, service);
            const Atsc3::ServiceId& id = service.serviceId;
            // The envelope is requested only after this check, because GetEnvelope hands back a
            // fragment and no pointer that could be tested. The lookups of S-TSID and MPD below
            // return something testable and need no such step.
            if (db.HasEnvelope(id))
                PresentSignalingFragment(*node, db.GetEnvelope(id));
            if (const auto stsid = db.FindStsid(id))
                PresentSignalingFragment(*node, stsid->tree);
            if (const auto mpd = db.FindMpd(id))
                AddAtsc3MpdNode(*node, *mpd);
            const Atsc3::MpTableMap& tables = db.GetMpTables(id);
            if (!tables.empty()) {
                GenTreeNode* mpTables = AddSection(*node, u"MP Tables");
                // An entry can be there without a table behind it; the check keeps it from being
                // dereferenced.
                for (const auto& [tableId, table] : tables)
                    if (table)
                        AddMmtMpTableNode(*mpTables, *table);
            }
            for (const auto& table : db.GetUnknownTables(id))
                PresentSignalingFragment(*node, table);
        }
    }

    // With nothing below the root the tree is emptied again. ComposeAtsc3ServicesView relies on
    // this: it puts its text for missing signaling in place of an empty tree, and a bare root
    // would hide that text.
    if (root->ChildCount() == 0)
        tree.Clear();
    else
        root->MarkChanged();
}

void BuildAtsc3L1Tree(GenTree& tree, const Zqapi::ZqAtsc3L1Data& l1)
{
    GenTreeItem rootItem = MakeHeadingItem(kParametersTreeId, u"Parameters", std::u16string_view{}, std::u16string_view{});
    rootItem.m_image = 47;
    GenTreeNode* root = tree.SetRoot(rootItem);
    const Zqapi::ZqAtsc3Bootstrap& b = l1.m_Bootstrap;
    // The bandwidth stands for the whole record: when it is not set, the other fields are not
    // looked at and the tree holds a single line of text. The tree is then not empty, so a
    // composed view shows that line.
    if (b.m_Bandwidth == kNotSet) {
        root->AddChild(MakeValueOnlyItem(u"No parameters"));
        root->MarkChanged();
        return;
    }
    GenTreeNode* bootstrap = AddLine(*root, u"Bootstrap");
    AddIfSet(*bootstrap, u"Minor version:", b.m_MinorVersion);
    AddIfSet(*bootstrap, u"EAS wakeup:", b.m_EasWakeup);
    AddTextIfSet(*bootstrap, u"System bandwidth:", b.m_Bandwidth, Atsc3BandwidthText);
    AddIfSet(*bootstrap, u"BSR coefficient:", b.m_BsrCoefficient);
    AddIfSet(*bootstrap, u"#Symbols:", b.m_NumSymbols);
    AddIfSet(*bootstrap, u"Preamble structure:", b.m_PreambleStructure);
    AddTextIfSet(*bootstrap, u"Preamble FFT-size:", b.m_PreambleFftSize, Atsc3FftSizeText);
    AddTextIfSet(*bootstrap, u"Preamble guard interval:", b.m_PreambleGuardInterval, Atsc3GuardIntervalText);
    AddTextIfSet(*bootstrap, u"Preamble pilot pattern:", b.m_PreamblePilotDx, Atsc3PreamblePilotText);
    AddTextIfSet(*bootstrap, u"L1-Basic FEC-mode:", b.m_L1BasicFecMode, Atsc3FecModeText);

    const Zqapi::ZqAtsc3L1Basic& basic = l1.m_L1Basic;
    GenTreeNode* basicNode = AddLine(*root, u"L1-Basic");
    AddIfSet(*basicNode, u"Version:", basic.m_Version);
    AddLine(*basicNode, u"Low level signaling:", basic.m_LlsFlag ? u"Yes" : u"No");
    AddTextIfSet(*basicNode, u"PAPR:", basic.m_Papr, Atsc3PaprText);
    AddTextIfSet(*basicNode, u"Frame length mode:", basic.m_FrameLengthMode, Atsc3FrameLengthModeText);
    AddIfSet(*basicNode, u"Frame length:", basic.m_FrameLength);
    AddIfSet(*basicNode, u"#Excess samples:", basic.m_ExcessSamples);
    AddIfSet(*basicNode, u"#Preamble symbols:", basic.m_PreambleNumSymbols);
    AddIfSet(*basicNode, u"Preamble reduced carriers:", basic.m_PreambleReducedCarriers);
    AddIfSet(*basicNode, u"L1-Detail size:", basic.m_L1DetailSize);
    AddIfSet(*basicNode, u"L1-Detail content tag:", basic.m_L1DetailContentTag);
    AddTextIfSet(*basicNode, u"L1-Detail FEC-mode:", basic.m_L1DetailFecMode, Atsc3FecModeText);
    AddTextIfSet(*basicNode, u"L1-Detail additional parity:", basic.m_L1DetailAddParity, Atsc3AdditionalParityText);

    const Zqapi::ZqAtsc3L1Detail& detail = l1.m_L1Detail;
    GenTreeNode* detailNode = AddLine(*root, u"L1-Detail");
    AddIfSet(*detailNode, u"Version:", detail.m_Version);
    // Three cases: the marker means unknown and gives no line, any other negative value means the
    // stream has no ID, and 0 or more is the ID. The marker is negative too, so it has to be
    // tested first.
    if (detail.m_Bsid != kNotSet) {
        if (detail.m_Bsid < 0)
            AddLine(*detailNode, u"Broadcast stream ID:", u"Not present");
        else
            AddNumber(*detailNode, u"Broadcast stream ID:", detail.m_Bsid);
    }
    // The flag comes from L1-Basic and the time itself from L1-Detail, so the two records have to
    // belong together. A flag of 0 still gives both lines, the second with "-".
    if (basic.m_TimeInfoFlag != kNotSet) {
        AddLine(*detailNode, u"Time info:", Atsc3TimeInfoText(basic.m_TimeInfoFlag));
        AddLine(*detailNode, u"Time:",
                Atsc3TimeText(basic.m_TimeInfoFlag, detail.m_TimeSec, detail.m_TimeMsec, detail.m_TimeUsec, detail.m_TimeNsec));
    }
    // Subframes are added to the root, next to the L1-Detail node and not below it.
    for (std::size_t i = 0; i < detail.m_Subframes.size(); ++i)
        AddSubframeNode(*root, detail.m_Subframes[i], i);
    root->MarkChanged();
}

void BuildAtsc3ServicesTree(GenTree& tree, const Atsc3::Snapshot& snapshot, const StreamDescriptions& descriptions)
{
    // Clearing comes first, so that without services the tree ends up empty and the composed view
    // can show its text in place of a heading with nothing below.
    tree.Clear();
    const std::vector<Atsc3::Service> services = Atsc3::GetSortedServices(snapshot.services);
    if (services.empty())
        return;
    GenTreeItem rootItem = MakeHeadingItem(kServicesTreeId, u"Services", std::u16string_view{}, std::u16string_view{});
    rootItem.m_image = 4;
    GenTreeNode* root = tree.SetRoot(rootItem);
    for (const auto& service : services) {
        GenTreeNode* node = AddAtsc3ServiceNode(*root, service);
        for (const auto& [key, stream] : service.streams)
            AddAtsc3StreamNode(*node, stream, descriptions);
    }
    root->MarkChanged();
}

// Groups the streams by address, one group for each service that has any, and puts the low level
// signaling in front. In contrast to the services tree the root is always made, even when nothing
// follows it.
void BuildAtsc3StreamsTree(GenTree& tree, const Atsc3::Snapshot& snapshot, const StreamDescriptions& descriptions,
                           std::u16string_view rootLabel)
{
    GenTreeItem rootItem = MakeHeadingItem(kStreamsTreeId, rootLabel, std::u16string_view{}, std::u16string_view{});
    rootItem.m_image = 0;
    rootItem.m_flags |= GenTreeItem::FlagShowExpanded;
    GenTreeNode* root = tree.SetRoot(rootItem);
    const Atsc3::LowLevelSignaling& lls = snapshot.lowLevelSignaling;
    if (lls.slt) {
        // The address and port of this line are fixed texts; a received service list is taken as
        // the sign that this stream exists.
        GenTreeNode* line = root->AddChild(
            MakeGreenLabelValueExtraItem(u"224.0.23.60:4937  LLS", std::u16string_view{}, std::u16string_view{}));
        line->AddChild(MakeValueNodeText(u"Destination IP:", u"224.0.23.60"));
        line->AddChild(MakeLabelValueExtraItem(u"Destination port:", u"4937"));
    }
    for (const auto& service : Atsc3::GetSortedServices(snapshot.services)) {
        // Besides avoiding an empty group, this guards the access to the first stream just below.
        if (service.streams.empty())
            continue;
        // The first key gives the address for the whole group. Streams of the service that use
        // another address are still listed in it and show their own destination in their "Stream
        // info".
        const Atsc3::StreamKey& first = service.streams.begin()->first;
        GenTreeNode* group =
            root->AddChild(MakeGreenLabelValueExtraItem(StreamGroupLabel(first), std::u16string_view{}, std::u16string_view{}));
        // Looks for the PLP that carries the address of the group, comparing destination and port
        // but not the source. The inner break leaves one PLP and the check of "found" ends the
        // search, so a group gets at most one PLP line, from the first match.
        if (lls.linkMapping) {
            bool found = false;
            for (const auto& plp : lls.linkMapping->plps) {
                for (const auto& m : plp.multicasts) {
                    if (m.destinationAddress == first.service.destination && m.destinationPort == first.service.port) {
                        AddNumber(*group, u"PLP:", plp.plpId);
                        found = true;
                        break;
                    }
                }
                if (found)
                    break;
            }
        }
        for (const auto& [key, stream] : service.streams)
            AddAtsc3StreamNode(*group, stream, descriptions);
    }
    root->MarkChanged();
}

// ---- views ----

void ComposeAtsc3ServicesView(GenTree& out, const GenTree& parameters, const GenTree& services, const GenTree& signaling)
{
    GenTreeNode* root = out.SetRoot(MakeHeadingItem(8, u"ATSC 3.0", std::u16string_view{}, std::u16string_view{}));
    if (!parameters.IsEmpty())
        root->AppendTreeCopy(parameters);
    if (!services.IsEmpty())
        root->AppendTreeCopy(services);
    else
        root->AddChild(MakeValueOnlyItem(kNoServices));
    if (!signaling.IsEmpty())
        root->AppendTreeCopy(signaling);
    else
        root->AddChild(MakeValueOnlyItem(kNoSignaling));
}

// Works on the tree it is given, unlike the services view. An empty tree first gets a root like
// the one BuildAtsc3StreamsTree makes, so that the code below always has one to work with.
void ComposeAtsc3StreamsView(GenTree& streams)
{
    if (streams.IsEmpty()) {
        GenTreeItem item = MakeHeadingItem(8, u"Streams", std::u16string_view{}, std::u16string_view{});
        item.m_image = 0;
        item.m_flags |= GenTreeItem::FlagShowExpanded;
        streams.SetRoot(item);
    }
    GenTreeNode* root = streams.GetRoot();
    // Covers a new root as well as a built tree without streams. Once the line is there the root
    // has a child, so a second call adds nothing.
    if (root->ChildCount() == 0)
        root->AddChild(MakeValueOnlyItem(kNoStreams));
}

// Makes a complete view of one root and one line of text. For the streams view the root gets the
// same image and expanded state as the real streams tree has.
void ComposeAtsc3AdapterPlaceholder(GenTree& out, bool streamsView, std::u16string_view text)
{
    GenTreeItem item = MakeHeadingItem(7, streamsView ? u"Streams" : u"ATSC 3.0", std::u16string_view{}, std::u16string_view{});
    if (streamsView) {
        item.m_image = 0;
        item.m_flags |= GenTreeItem::FlagShowExpanded;
    }
    out.SetRoot(item)->AddChild(MakeValueOnlyItem(text));
}

void BuildAtsc3DocumentTrees(Atsc3DocumentTrees& trees, const Atsc3::Snapshot& snapshot,
                             const Zqapi::ZqAtsc3L1Data* l1, const StreamDescriptions& descriptions,
                             std::u16string_view streamsRootLabel)
{
    BuildAtsc3StreamsTree(trees.streams, snapshot, descriptions, streamsRootLabel);
    BuildAtsc3SignalingTree(trees.signaling, snapshot);
    BuildAtsc3ServicesTree(trees.services, snapshot, descriptions);
    // Without physical layer data the tree is cleared, so no parameters from an earlier call are
    // left standing.
    if (l1)
        BuildAtsc3L1Tree(trees.parameters, *l1);
    else
        trees.parameters.Clear();
}

std::string DumpAtsc3TreesText(const Atsc3DocumentTrees& trees)
{
    GenTree servicesView;
    ComposeAtsc3ServicesView(servicesView, trees.parameters, trees.services, trees.signaling);
    // Composing may add a root or a line to the tree, so it is done on a copy; the trees passed in
    // are const and stay unchanged.
    GenTree streamsView(trees.streams);
    ComposeAtsc3StreamsView(streamsView);
    // Both compose functions leave a root in place even for empty input, which is why the roots
    // can be dereferenced without a check.
    return OttTree::DumpOttTreeText(*servicesView.GetRoot()) + OttTree::DumpOttTreeText(*streamsView.GetRoot());
}

}  // namespace Atsc3Trees
