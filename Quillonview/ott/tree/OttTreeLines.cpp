/*
 * Turns manifest values into tree lines and display text for the DASH and Smooth Streaming
 * builders. The item makers wrap the foundation builders and add an image or a fixed value; the
 * text helpers return strings for callers to place in such items. Text that cannot be read as a
 * duration or frame rate comes back as written, so the view still shows what the manifest holds.
 * Nothing here keeps state between calls, and DumpOttTreeText reads a finished tree back as UTF-8
 * text.
 */
#include "Quillonview/ott/tree/OttTreeLines.h"

#include "Quillonview/foundation/CodecNames.h"
#include "Quillonview/foundation/IsoTime.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/gentree/GenTreeNode.h"
#include "Quillonview/ott/manifest/CodecsString.h"

#include <cmath>
#include <cstdio>

namespace OttTree {

namespace {

constexpr std::int64_t kManifestRootUserValue = 5;

bool IsDecimalDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsHexDigit(char16_t c)
{
    return IsDecimalDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The characters an ISO 8601 duration is made of, and at least one digit after the "P".
bool LooksLikeIsoDuration(std::u16string_view text)
{
    // Three characters is the length of a minimal duration such as P1D; PT alone or a leading
    // minus sign is refused.
    if (text.size() < 3 || text[0] != u'P')
        return false;
    bool digit = false;
    for (const char16_t c : text.substr(1)) {
        if (IsDecimalDigit(c))
            digit = true;
        else if (std::u16string_view(u"YMWDTHS.").find(c) == std::u16string_view::npos)
            return false;
    }
    return digit;
}

}  // namespace

GenTreeItem MakeManifestRootItem()
{
    GenTreeItem item = MakeHeadingItem(kManifestRootUserValue, u"OTT Manifest", {}, {});
    item.m_image = kImageManifestRoot;
    item.m_flags |= GenTreeItem::FlagShowExpanded;
    return item;
}

GenTreeItem MakeHeadingLine(std::u16string_view label, std::u16string_view value, std::int32_t image,
                            std::u16string_view extra)
{
    GenTreeItem item = MakeGreenLabelValueExtraItem(label, value, extra);
    item.m_image = image;
    return item;
}

GenTreeItem MakeRepresentationHeadingItem(std::u16string_view label, std::uint64_t number, std::u16string_view extra)
{
    // %llu needs unsigned long long, while uint64_t is unsigned long on some platforms; the cast
    // makes them match.
    return MakeGreenLabelValueExtraItem(label, FormatWide(u"%llu", static_cast<unsigned long long>(number)), extra);
}

GenTreeItem MakeNumberLine(std::u16string_view label, std::uint64_t value)
{
    return MakeLabelValueExtraItem(label, FormatWide(u"%llu", static_cast<unsigned long long>(value)));
}

GenTreeItem MakeDashMethodItem(std::u16string_view label, std::u16string_view extra)
{
    return MakeLabelValueExtraItem(label, std::u16string_view(u"MPEG-DASH"), extra);
}

GenTreeItem MakeVodItem(std::u16string_view label, std::u16string_view extra)
{
    return MakeLabelValueExtraItem(label, std::u16string_view(u"VOD"), extra);
}

GenTreeItem MakeFalseItem(std::u16string_view label, std::u16string_view extra)
{
    return MakeLabelValueExtraItem(label, std::u16string_view(u"False"), extra);
}

GenTreeItem MakeSmoothMethodItem(std::u16string_view label, std::u16string_view extra)
{
    return MakeLabelValueExtraItem(label, std::u16string_view(u"HTTP Smooth Streaming"), extra);
}

std::u16string FormatDurationMs(std::uint64_t ms)
{
    // Each unit below the hours is reduced by the next larger one: 90061001 ms gives 25, 1, 1 and
    // 1, so 25:01:01.001.
    const unsigned long long hours = ms / 3600000;
    const unsigned long long minutes = (ms / 60000) % 60;
    const unsigned long long seconds = (ms / 1000) % 60;
    const unsigned long long millis = ms % 1000;
    return FormatWide(u"%02llu:%02llu:%02llu.%03llu", hours, minutes, seconds, millis);
}

std::u16string FormatIsoDurationText(std::u16string_view text)
{
    if (!LooksLikeIsoDuration(text))
        return std::u16string(text);
    const double seconds = ParseIsoDurationSeconds(text);
    // Up to about 584 million years in milliseconds; beyond that the text says more than a number.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1.8e16)
        return std::u16string(text);
    // The limit of 1.8e16 s is 1.8e19 ms, just under 2^64 (about 1.845e19), so the cast stays in
    // range. The small addend makes up for rounding: a product of 1000.9999999999999 gives 1001
    // ms, not 1000.
    return FormatDurationMs(static_cast<std::uint64_t>(seconds * 1000.0 + 1e-6));
}

// The tests run in order and the first hit wins. The early ones search the whole text, so
// avc1.64001f,mp4a.40.2 meets the mp4a. test first and is named AAC.
std::u16string GetManifestCodecName(std::u16string_view codecs)
{
    if (codecs.empty())
        return {};
    if (codecs.find(u"mp4a.") != std::u16string_view::npos) {
        // Position 8 starts the object type when the text is a single entry such as mp4a.40.2 (9
        // characters) or mp4a.40.29 (10). Other lengths, and type 0, give plain AAC.
        std::int32_t type = -1;
        if (codecs.size() == 9 && IsDecimalDigit(codecs[8]))
            type = codecs[8] - u'0';
        else if (codecs.size() == 10 && IsDecimalDigit(codecs[8]) && IsDecimalDigit(codecs[9]))
            type = (codecs[8] - u'0') * 10 + (codecs[9] - u'0');
        return type > 0 ? GetAacObjectTypeName(type, 0) : std::u16string(u"AAC");
    }
    if (codecs.find(u"ac-4") != std::u16string_view::npos)
        return u"AC-4";
    if (codecs.find(u"avc1.") != std::u16string_view::npos)
        return u"AVC";
    if (codecs.find(u"hev1.") != std::u16string_view::npos || codecs.find(u"hvc1.") != std::u16string_view::npos)
        return u"HEVC";
    if (codecs == u"AACL")
        return u"AAC";
    if (codecs == u"WMAP")
        return u"WMA Professional";
    if (codecs == u"H264")
        return u"AVC";
    if (codecs == u"WVC1")
        return u"VC-1";
    // With several entries the first one decides the name; text that yields no entry is shown
    // unchanged.
    const std::vector<CodecsEntry> entries = Ott::ParseCodecsString(codecs);
    if (entries.empty())
        return std::u16string(codecs);
    return GetCodecName(entries.front());
}

bool ReadWholeNumber(std::u16string_view text, std::uint64_t& value, int base)
{
    if (text.empty())
        return false;
    // Checking the characters before parsing refuses signs, blanks and a 0x prefix, whatever
    // ParseUInt64 itself accepts. On failure value is left untouched.
    for (const char16_t c : text) {
        if (base == 16 ? !IsHexDigit(c) : !IsDecimalDigit(c))
            return false;
    }
    const WideText::ParsedNumber<std::uint64_t> parsed = WideText::ParseUInt64(text, base);
    if (!parsed.Whole(text.size()))
        return false;
    value = parsed.value;
    return true;
}

double ParseFrameRate(std::u16string_view text)
{
    if (text.empty())
        return 0;
    const std::size_t slash = text.find(u'/');
    std::uint64_t numerator = 0;
    if (!ReadWholeNumber(text.substr(0, slash), numerator))
        return -1;
    if (slash == std::u16string_view::npos)
        return static_cast<double>(numerator);
    std::uint64_t denominator = 0;
    // "25/" fails here because nothing follows the slash; a zero denominator is refused before the
    // division.
    if (!ReadWholeNumber(text.substr(slash + 1), denominator) || denominator == 0)
        return -1;
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

std::u16string FormatFixed2(double value)
{
    return FormatWide(u"%.2f", value);
}

std::u16string FormatFrameRate(std::u16string_view text)
{
    if (text.empty())
        return {};
    const double rate = ParseFrameRate(text);
    if (rate < 0)
        return std::u16string(text);
    return FormatFixed2(rate);
}

std::u16string MakeSpeakerListText(std::uint32_t mask)
{
    struct SpeakerBit {
        std::uint32_t bit;
        const char16_t* names;
    };
    // The table runs from the highest bit down, which fixes the order of the output. Mask 0xC20000
    // holds 0x800000, 0x400000 and 0x20000 and gives "L, R, C, LFE"; bits below 0x40 have no entry
    // and are ignored.
    static constexpr SpeakerBit kSpeakers[] = {
        {0x800000, u"L, R"},   {0x400000, u"C"},      {0x200000, u"Ls, Rs"},   {0x100000, u"Lb, Rb"},
        {0x80000, u"Tfl, Tfr"}, {0x40000, u"Tbl, Tbr"}, {0x20000, u"LFE"},      {0x10000, u"TL, TR"},
        {0x8000, u"Tsl, Tsr"}, {0x4000, u"Tfc, Tbc"}, {0x2000, u"Tc"},         {0x1000, u"LFE2"},
        {0x800, u"Bfl, Bfr"},  {0x400, u"Bfc"},       {0x200, u"Cb"},          {0x100, u"Lscr, Rscr"},
        {0x80, u"Lw, Rw"},     {0x40, u"Vhl, Vhr"},
    };
    std::u16string out;
    for (const SpeakerBit& speaker : kSpeakers) {
        if ((mask & speaker.bit) == 0)
            continue;
        if (!out.empty())
            out += u", ";
        out += speaker.names;
    }
    return out;
}

// Writes the node's own line, then its children depth first, so the lines of a subtree stay
// together below their parent.
std::string DumpOttTreeText(const GenTreeNode& node, bool details, int depth)
{
    const GenTreeItem& item = node.Item();
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += WideText::ToUtf8(item.m_column[0].m_text);
    if (details)
        line += " | ";
    line += WideText::ToUtf8(item.m_column[1].m_text);
    if (details)
        line += " | ";
    line += WideText::ToUtf8(item.m_column[2].m_text);
    if (details) {
        // The longest tail is 27 characters plus the terminator: 11 for the smallest 32-bit
        // number, 8 hex digits and 8 of fixed text.
        char tail[64];
        std::snprintf(tail, sizeof tail, " | %d | 0x%08X", item.m_image, item.m_flags);
        line += tail;
    }
    line += '\n';
    for (const GenTreeNode* child : node.Children())
        line += DumpOttTreeText(*child, details, depth + 1);
    return line;
}

}  // namespace OttTree
