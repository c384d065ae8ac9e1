// How decoded values become information-tree lines: value lines by presentation kind, wrapped text
// lines, variable lines, multiple string structures, and the item builders of template lines.

#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/gentree/GenTreeItem.h"
#include "Quillonview/tabledecoder/AtscMultipleString.h"
#include "Quillonview/tabledecoder/Evaluator.h"
#include "Quillonview/tabledecoder/IsoNames.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/ValueMapping.h"

#include <cmath>
#include <ctime>

namespace TableDecoder {

namespace {

// Both colours are laid out as 0x00BBGGRR, so 0xA06000 has red 0, green 0x60 and blue 0xA0, while
// 0x0000FF is full red.
constexpr std::uint32_t kRendererBlue = 0xA06000;
constexpr std::uint32_t kUnknownColour = 0x0000FF;

// Rounds to a whole number and returns its 32-bit pattern, so -1.0 gives 0xFFFFFFFF. Halves follow
// the current rounding mode, by default to even, so 2.5 gives 2.
std::uint32_t NearestUnsigned(double x)
{
    const double rounded = std::nearbyint(x);
    // The range test is written as a negation so that NaN, for which both comparisons are false,
    // also ends up as 0. Converting an out-of-range double to an integer would be undefined.
    if (!(rounded >= -2147483648.0 && rounded <= 4294967295.0)) {
        return 0;
    }
    return rounded < 0 ? static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded))
                       : static_cast<std::uint32_t>(rounded);
}

// The format applied to one integer (the value-map and service-name kinds): signed decimal when
// the template gave no format.
std::u16string FormatInteger(const std::u16string& format, std::uint32_t value)
{
    if (format.empty()) {
        return WideText::Int32ToText(static_cast<std::int32_t>(value));
    }
    return FormatWide(format.c_str(), value);
}

// Places a mapped or looked-up text by mapping mode: the value column for "mnem", the detail
// column otherwise.
void PlaceMappedText(GenTreeItem& item, std::int32_t mode, const std::u16string& text, bool bold,
                     std::uint32_t colour)
{
    // The mnem case replaces the whole value column, text and style, so FormatValue leaves the
    // number out when a name goes there. The other modes keep the number and put the name beside
    // it.
    switch (mode) {
    case kMappingMnem:
        item.m_column[1] = {text, bold, colour};
        break;
    case kMappingValMnem:
        item.m_column[2] = {u"  " + text, bold, colour};
        break;
    case kMappingValMnemPars:
        item.m_column[2] = {u"  (" + text + u")", bold, colour};
        break;
    default:
        item.m_column[2] = {text, bold, colour};
        break;
    }
}

// "%nnT" / "%nn.mmT": the width nn and the limit mm (0 when none).
void ParseTextBlockFormat(const std::u16string& format, std::int32_t& width, std::int32_t& limit)
{
    width = 0;
    limit = 0;
    const std::size_t percent = format.find(u'%');
    if (percent == std::u16string::npos || percent + 2 >= format.size()) {
        return;
    }
    // The width is exactly two characters, so a width of 5 is written "%05T". "%40T" gives width
    // 40 and limit 0.
    width = (format[percent + 1] - u'0') * 10 + (format[percent + 2] - u'0');
    if (percent + 3 < format.size() && format[percent + 3] == u'.') {
        limit = ReadDecimal(std::u16string_view(format).substr(percent + 4));
    }
}

bool IsBreakBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool IsBreakPunctuation(char16_t c) { return c == u'.' || c == u',' || c == u':' || c == u';'; }

}  // namespace

// ---- item builders -------------------------------------------------------------------------------

GenTreeItem MakeFormatItem(const TextFormat& format, std::u16string_view second, std::u16string_view third)
{
    GenTreeItem item;
    item.m_image = -1;
    item.m_column[0] = {format.text, format.bold, format.colour};
    item.m_column[1] = {u"  " + std::u16string(second), format.bold, format.colour};
    item.m_column[2] = {u"  " + std::u16string(third), false, kRendererBlue};
    item.m_flags = GenTreeItem::FlagLabelValueLine;
    item.m_userValue = 0;
    return item;
}

GenTreeItem MakeTextItem(std::u16string_view first, std::u16string_view second, std::u16string_view third)
{
    GenTreeItem item;
    item.m_column[0] = {std::u16string(first), true, kRendererBlue};
    item.m_column[1] = {u"  " + std::u16string(second), true, kRendererBlue};
    item.m_column[2] = {u"  " + std::u16string(third), false, kRendererBlue};
    item.m_flags = GenTreeItem::FlagLabelValueLine;
    return item;
}

// ---- formatting helpers --------------------------------------------------------------------------

std::u16string FormatByVariant(const std::u16string& format, std::int32_t variant, std::uint32_t r, std::uint32_t v,
                               double x, double d)
{
    // r is the converted value rounded, x the same unrounded, v the raw value and d the raw value
    // as a double. The variant has to agree with the conversions in the format. With raw value 6,
    // multiplier 0.5 and offset 10, x is 13.0, and the marked-integer variant turns "%d -> %d"
    // into "6 -> 13".
    const char16_t* f = format.c_str();
    switch (variant) {
    case kVariantNoConversion:
        return format;
    case kVariantInteger:
        return FormatWide(f, r, r);
    case kVariantFloat:
        return FormatWide(f, x, x);
    case kVariantMarkedInteger:
        return FormatWide(f, v, r);
    case kVariantMarkedIntegerFloat:
        return FormatWide(f, v, x);
    case kVariantMarkedFloat:
        return FormatWide(f, d, x);
    case kVariantIntegerMarkedInteger:
        return FormatWide(f, r, v);
    case 8:
        return FormatWide(f, x, v);
    case kVariantFloatMarkedFloat:
        return FormatWide(f, x, d);
    default:
        return {};
    }
}

// Undoes the packing of ReadFormatAttributes. For "Many\n0None\n1One" an x of 0 gives "None", 1
// gives "One" and 2 gives "Many"; the text before the first line break also serves when the wanted
// alternative is absent.
std::u16string PickAlternativeText(const std::u16string& text, double x)
{
    const std::size_t first = text.find(u'\n');
    if (first == std::u16string::npos) {
        return text;
    }
    const std::u16string before = text.substr(0, first);
    if (first + 1 >= text.size()) {
        return before;
    }
    const char16_t marker = text[first + 1];
    const std::size_t next = text.find(u'\n', first + 1);
    if (x == 0 && marker == u'0') {
        return text.substr(first + 2, next == std::u16string::npos ? std::u16string::npos : next - first - 2);
    }
    // The 1 alternative covers fractions above 0 as well, so 0.4 picks it too. It may be the first
    // or the second alternative, hence the two tests.
    if (x > 0 && x <= 1) {
        if (marker == u'1') {
            return text.substr(first + 2);
        }
        if (next != std::u16string::npos && next + 1 < text.size() && text[next + 1] == u'1') {
            return text.substr(next + 2);
        }
    }
    return before;
}

// After the percent sign come a skipped character, the separator, the count of low hex digits and
// another skipped character. With "%X.4X" the value 0x12345678 is split into 0x1234 and 0x5678 and
// written as 1234.5678. A shorter format is returned unchanged.
std::u16string FormatSplitHex(const std::u16string& format, std::uint32_t value)
{
    const std::size_t percent = format.find(u'%');
    if (percent == std::u16string::npos || percent + 4 >= format.size()) {
        return format;
    }
    const char16_t separator = format[percent + 2];
    // At most 7 digits go to the low part, because 8 would shift a 32-bit value by 32 bits, which
    // is undefined. With 0 digits the whole value stands before the separator.
    const std::int32_t digits = std::min<std::int32_t>(std::max<std::int32_t>(format[percent + 3] - u'0', 0), 7);
    std::u16string text = format.substr(0, percent);
    const std::uint32_t high = digits == 0 ? value : value >> (4 * digits);
    text += WideText::HexToText(high, 1, false);
    text += separator;
    if (digits > 0) {
        text += WideText::HexToText(value & ((1u << (4 * digits)) - 1u), digits, false);
    }
    text += format.substr(percent + 5);
    return text;
}

// 1900/03/01, the first day the date conversion holds for.
constexpr std::uint32_t kMjdFirstConvertible = 15079;

// Converts a Modified Julian Date with the formula used for DVB service information, which counts
// months from March. For 49273, yp is 93 and mp is 11, which leaves day 13, so the result is
// 1993/10/13. The truncations to int are part of the formula, so the terms cannot be regrouped.
void MjdToDate(std::uint32_t mjd, std::int32_t& year, std::int32_t& month, std::int32_t& day)
{
    const auto yp = static_cast<std::int32_t>((mjd - 15078.2) / 365.25);
    const auto mp = static_cast<std::int32_t>((mjd - 14956.1 - static_cast<std::int32_t>(yp * 365.25)) / 30.6001);
    day = static_cast<std::int32_t>(mjd) - 14956 - static_cast<std::int32_t>(yp * 365.25) -
          static_cast<std::int32_t>(mp * 30.6001);
    // Values 14 and 15 of mp are January and February of the following year: k moves the year up
    // by one and the month down by 12.
    const std::int32_t k = (mp == 14 || mp == 15) ? 1 : 0;
    year = yp + k + 1900;
    month = mp - 1 - k * 12;
}

// ---- value lines ---------------------------------------------------------------------------------

void DecodeContext::AddValueLine(GenTreeNode& node, std::uint32_t low, std::uint32_t high,
                                 const Presentation& presentation)
{
    // Nothing is appended for a value without a presentation or while value lines are held.
    // FillValueItem makes the same test, and its false result tells the caller that the item was
    // not touched.
    if (presentation.kind == kPresentationNone || ValueLinesHeld()) {
        return;
    }
    GenTreeItem item;
    item.m_column[0] = {presentation.prefixText, presentation.prefixBold, presentation.prefixColour};
    FormatValue(item, low, high, presentation);
    m_decoder->AppendLine(node, item);
}

bool DecodeContext::FillValueItem(GenTreeItem& item, std::uint32_t low, std::uint32_t high,
                                  const Presentation& presentation)
{
    if (presentation.kind == kPresentationNone || ValueLinesHeld()) {
        return false;
    }
    item.m_column[0] = {presentation.prefixText, presentation.prefixBold, presentation.prefixColour};
    FormatValue(item, low, high, presentation);
    return true;
}

const TextFormat* DecodeContext::FindMappingEntry(std::u16string_view name, std::int32_t value) const
{
    return FindValueString(m_decoder->Templates().m_valueMappings, name, value, m_standard);
}

// Fills the value and detail columns and the icon from v, the low 32 bits, and h, the high ones.
// The label column is left to the caller. Style and icon are set first so that a kind can override
// them, as value mappings and service names do; a kind without a case here gets no text.
void DecodeContext::FormatValue(GenTreeItem& item, std::uint32_t v, std::uint32_t h, const Presentation& p)
{
    GenTreeColumn& value = item.m_column[1];
    value.m_bold = p.valueBold;
    value.m_colour = p.valueColour;
    item.m_image = p.icon;
    const std::uint64_t wide = (std::uint64_t{h} << 32) | v;
    switch (p.kind) {
    case kPresentationPlain:
        value.m_text = WideText::UInt32ToText(v);
        break;
    case kPresentationValueMapping: {
        const TextFormat* entry = FindMappingEntry(p.mappingName, static_cast<std::int32_t>(v));
        if (p.variant != kMappingMnem) {
            value.m_text = FormatInteger(p.valueFormat, v);
        }
        if (entry == nullptr) {
            PlaceMappedText(item, p.variant, u"unknown", true, kUnknownColour);
        } else {
            if (entry->icon != -1) {
                item.m_image = entry->icon;
            }
            PlaceMappedText(item, p.variant, entry->text, entry->bold, entry->colour);
        }
        break;
    }
    case kPresentationSplitHex:
        value.m_text = FormatSplitHex(p.valueFormat, v);
        break;
    case kPresentationDu:
        // The time is in BCD, so printing each byte in hexadecimal shows its decimal digits:
        // 0x014530 becomes 1:45:30.
        value.m_text = v == 0xFFFFFF ? std::u16string(u"undefined")
                                     : FormatWide(u"%x:%02x:%02x", (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        break;
    // The 40 bits are a 16-bit date and a 24-bit BCD time, the top date byte coming from h. With h
    // = 0xC0 and v = 0x79124500 the date is 0xC079, or 49273, and the line reads 1993/10/13
    // 12:45:00.
    case kPresentationMu: {
        // An undefined time has every one of its 40 bits set; MJD 0xFFFF alone is 2038/04/22.
        std::uint32_t mjd = static_cast<std::uint32_t>((wide >> 24) & 0xFFFF);
        if (mjd == 0xFFFF && (v & 0xFFFFFF) == 0xFFFFFF) {
            value.m_text = u"undefined";
        } else {
            // The 16-bit date wraps after 2038/04/22: values below 1900/03/01, where the
            // conversion starts, are the days after the wrap.
            if (mjd < kMjdFirstConvertible)
                mjd += 0x10000;
            std::int32_t year = 0, month = 0, day = 0;
            // A date field of 0 has become 65536 by now, which is 2038/04/23.
            MjdToDate(mjd, year, month, day);
            value.m_text = FormatWide(u"%d/%02d/%02d %x:%02x:%02x", year, month, day, (v >> 16) & 0xFF,
                                      (v >> 8) & 0xFF, v & 0xFF);
        }
        break;
    }
    case kPresentationGpu: {
        // Moves the count to the Unix epoch that gmtime_r expects, so a value of 0 is shown as
        // 1980/01/06 00:00:00.
        const std::time_t seconds = static_cast<std::time_t>(v) + 315964800;
        std::tm parts{};
        gmtime_r(&seconds, &parts);
        value.m_text = FormatWide(u"%d/%02d/%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
        break;
    }
    case kPresentationEid:
        // The upper 16 bits are the source id. Low bits of 2 mark an event id in the 14 bits above
        // them: 65546 is 0x0001000A, which shows source_id 1 and event_id 2.
        value.m_text = (v & 3) == 2 ? FormatWide(u"%d (source_id=%d, event_id=%d)", v, v >> 16, (v >> 2) & 0x3FFF)
                                    : FormatWide(u"%d (source_id=%d)", v, v >> 16);
        break;
    case kPresentationPcrBase:
        // The base counts at 90 kHz, so 90 ticks make a millisecond and 90000 gives 1000.000 ms.
        // It can exceed 32 bits, which is why h is needed here.
        value.m_text = FormatWide(u"0x%I64X (%.3f ms)", wide, static_cast<double>(wide) / 90.0);
        break;
    case kPresentationPcrExt:
        value.m_text = FormatWide(u"0x%X (%.3f ms)", v, static_cast<double>(v) / 27000.0);
        break;
    case kPresentationIso3166:
    case kPresentationIso639: {
        const std::u16string code = CodeToText(v & 0xFFFFFF);
        const std::u16string& name =
            p.kind == kPresentationIso3166 ? ISO3166Decoder::GetName(code) : ISO639Decoder::GetName(code);
        value.m_text = FormatWide(u"%s (%s)", code.c_str(), name.c_str());
        break;
    }
    case kPresentationServiceName:
    case kPresentationServiceNameBySourceId: {
        item.m_image = 48;
        std::u16string name;
        bool haveName = false;
        // A value of 0 has a fixed name and skips the lookup. Without a service list or a match in
        // it, haveName stays false and the line shows just the number.
        if (v == 0) {
            name = p.kind == kPresentationServiceName ? u"Defines Network PID" : u"Reserved value";
            haveName = true;
        } else if (const IServiceNames* services = m_decoder->m_services) {
            const std::u16string* found = p.kind == kPresentationServiceName
                                              ? services->FindServiceName(static_cast<std::int32_t>(v & 0xFFFF))
                                              : services->FindServiceNameBySourceId(static_cast<std::int32_t>(v));
            if (found != nullptr) {
                name = *found;
                haveName = true;
            }
        }
        // The number is left out only when a name is going to take its column; in mnem mode
        // without a name it is still written, so the column does not stay empty.
        if (!(p.variant == kMappingMnem && haveName)) {
            value.m_text = FormatInteger(p.valueFormat, v);
        }
        if (haveName) {
            const TextFormat& style = m_decoder->Templates().m_formats.svcName;
            PlaceMappedText(item, p.variant, name, style.bold, style.colour);
        }
        break;
    }
    case kPresentationPcrPid:
        value.m_text = p.valueFormat.empty() ? WideText::UInt32ToText(v) : FormatWide(p.valueFormat.c_str(), v, v);
        if (v == 8191) {
            value.m_text += u"  (No PCR)";
        }
        break;
    case kPresentationFormat: {
        // The raw bits are taken as signed before scaling, so 0xFFFFFFFF counts as -1. The
        // alternative is then chosen by the scaled value.
        const double x = static_cast<double>(static_cast<std::int32_t>(v)) * p.multiplier + p.offset;
        const std::u16string format = p.alternatives ? PickAlternativeText(p.valueFormat, x) : p.valueFormat;
        value.m_text = FormatByVariant(format, p.variant, NearestUnsigned(x), v, x, static_cast<double>(v));
        break;
    }
    default:
        break;
    }
}

// The floating-point counterpart of FillValueItem. It leaves the label column alone and writes
// text for the plain and format kinds; other kinds get just the style and icon, and the result is
// still true.
bool DecodeContext::FillFloatItem(GenTreeItem& item, double f, const Presentation& p)
{
    if (p.kind == kPresentationNone || ValueLinesHeld()) {
        return false;
    }
    item.m_column[1].m_bold = p.valueBold;
    item.m_column[1].m_colour = p.valueColour;
    item.m_image = p.icon;
    if (p.kind == kPresentationPlain) {
        item.m_column[1].m_text = FormatWide(u"%.1f", f);
    } else if (p.kind == kPresentationFormat) {
        const double x = f * p.multiplier + p.offset;
        const std::u16string format = p.alternatives ? PickAlternativeText(p.valueFormat, x) : p.valueFormat;
        item.m_column[1].m_text = FormatByVariant(format, p.variant, NearestUnsigned(x), NearestUnsigned(f), x, f);
    }
    return true;
}

// ---- text lines ----------------------------------------------------------------------------------

void DecodeContext::FillTextItem(GenTreeItem& item, const std::u16string& text, const Presentation& p)
{
    item.m_column[0] = {p.prefixText, p.prefixBold, p.prefixColour};
    item.m_column[1] = {text, p.valueBold, p.valueColour};
    item.m_image = p.icon;
}

// Adds one line, or several for a text block, each repeating the label, style and icon because the
// same item is reused. An empty text block with a width adds no line at all, whereas the other
// paths add a line with an empty value.
void DecodeContext::AddTextLines(GenTreeNode& node, const std::u16string& text, const Presentation& p)
{
    if (p.kind == kPresentationNone) {
        return;
    }
    GenTreeItem item;
    FillTextItem(item, text, p);
    if (p.kind != kPresentationTextBlock) {
        m_decoder->AppendLine(node, item);
        return;
    }
    std::int32_t width = 0;
    std::int32_t limit = 0;
    ParseTextBlockFormat(p.valueFormat, width, limit);
    std::u16string all = text;
    if (limit > 0 && static_cast<std::size_t>(limit) < all.size()) {
        // The dots count towards the limit: with a limit of 10, a text of 12 characters keeps 7
        // and gets 3 dots. A limit below 4 adds the dots on top, since taking 3 off would leave no
        // text.
        all.resize(static_cast<std::size_t>(limit < 4 ? limit : limit - 3));
        all += u"...";
    }
    if (width <= 0) {
        // A width of 0 would never advance: the text stays on one line.
        item.m_column[1].m_text = all;
        m_decoder->AppendLine(node, item);
        return;
    }
    const std::size_t n = all.size();
    std::size_t s = 0;
    const auto w = static_cast<std::size_t>(width);
    // Each round cuts at the last blank or punctuation mark that keeps the line within w
    // characters, or hard after w when there is none. With a width of 10, "Hello, wide world"
    // gives "Hello," and then "wide world". The end is always greater than s, so the loop cannot
    // stall.
    while (s < n) {
        std::size_t end = 0;
        if (s + w >= n) {
            end = n;
        } else {
            std::size_t blankEnd = 0;
            // The search starts at s + w itself, because a blank just behind a full line lets all
            // w characters stay. It stops before s so that the line cannot be empty.
            for (std::size_t i = s + w; i > s; --i) {
                if (IsBreakBlank(all[i])) {
                    blankEnd = i;
                    break;
                }
            }
            std::size_t punctEnd = 0;
            // Visits s + w - 1 down to s. The mark stays on its line, so it must lie within the
            // first w characters.
            for (std::size_t i = s + w - 1 + 1; i-- > s;) {
                if (IsBreakPunctuation(all[i])) {
                    punctEnd = i + 1;
                    break;
                }
            }
            end = std::max(blankEnd, punctEnd);
            if (end <= s) {
                end = s + w;
            }
        }
        item.m_column[1].m_text = all.substr(s, end - s);
        m_decoder->AppendLine(node, item);
        s = end;
        // Blanks at the break are dropped so that they do not indent the next line; a tab is kept.
        while (s < n && (all[s] == u' ' || all[s] == u'\n' || all[s] == u'\r')) {
            ++s;
        }
    }
}

void DecodeContext::AddVariableLine(GenTreeNode& node, std::int32_t value, const Presentation& p)
{
    if (p.kind == kPresentationNone) {
        return;
    }
    GenTreeItem item;
    item.m_column[0] = {p.prefixText, p.prefixBold, p.prefixColour};
    item.m_column[1] = {WideText::Int32ToText(value), p.valueBold, p.valueColour};
    item.m_image = p.icon;
    m_decoder->AppendLine(node, item);
}

// ---- multiple string structures -------------------------------------------------------------------

void DecodeContext::ShowMultStringStruct(GenTreeNode& node, const std::vector<MultString>& strings,
                                         const MultStringStructEl& element)
{
    // Builds a header line, below it a line for each string with its language, and below that the
    // joined text, the single segments, or both. With neither wanted, not even the header is
    // added.
    if (!element.m_concatenateSegments && !element.m_showSegments) {
        return;
    }
    const DefaultFormats& formats = m_decoder->Templates().m_formats;
    GenTreeItem headerItem;
    headerItem.m_column[0] = {element.m_displayName, formats.multStringStructHdr.bold,
                              formats.multStringStructHdr.colour};
    headerItem.m_column[1] = {formats.value.text, formats.value.bold, formats.value.colour};
    headerItem.m_image =
        formats.multStringStructHdr.icon != -1 ? formats.multStringStructHdr.icon : formats.prefix.icon;
    GenTreeNode* header = m_decoder->AppendLine(node, headerItem);

    // Keeps the kind and value style of the text presentation and swaps only the label and icon,
    // for strings that decode to nothing.
    Presentation empty = element.m_text;
    empty.prefixText = formats.multStringStructEmpty.text;
    empty.prefixBold = formats.multStringStructEmpty.bold;
    empty.prefixColour = formats.multStringStructEmpty.colour;
    empty.icon = formats.multStringStructEmpty.icon;
    for (const MultString& string : strings) {
        GenTreeItem languageItem;
        languageItem.m_column[0] = {element.m_language.prefixText, element.m_language.prefixBold,
                                    element.m_language.prefixColour};
        // Called directly rather than through AddValueLine, because this line has to exist as the
        // parent of the lines below even if the language has no presentation or value lines are
        // held.
        FormatValue(languageItem, string.language, 0, element.m_language);
        GenTreeNode* language = m_decoder->AppendLine(*header, languageItem);
        if (element.m_concatenateSegments) {
            std::u16string text;
            for (const auto& segment : string.segments) {
                AtscHuffmanEncoding decoder;
                text += decoder.DecodeSegment(segment.compressionType, segment.mode, segment.bytes,
                                              static_cast<std::size_t>(segment.count));
            }
            if (!text.empty()) {
                AddTextLines(*language, text, element.m_text);
            } else {
                // A visible placeholder is passed, because AddTextLines may add no line for an
                // empty text.
                AddTextLines(*language, u"Empty string", empty);
            }
        }
        if (element.m_showSegments) {
            std::int32_t number = 1;
            for (const auto& segment : string.segments) {
                GenTreeItem segmentItem;
                const TextFormat& style = formats.multStringStructHdr;
                segmentItem.m_column[0] = {FormatWide(u"Segment %d", number++), style.bold, style.colour};
                segmentItem.m_column[1] = {style.text, style.bold, style.colour};
                segmentItem.m_image = headerItem.m_image;
                GenTreeNode* line = m_decoder->AppendLine(*language, segmentItem);
                AddValueLine(*line, static_cast<std::uint32_t>(segment.compressionType), 0, element.m_type);
                AddValueLine(*line, static_cast<std::uint32_t>(segment.mode), 0, element.m_mode);
                AtscHuffmanEncoding decoder;
                const std::u16string text = decoder.DecodeSegment(segment.compressionType, segment.mode,
                                                                  segment.bytes,
                                                                  static_cast<std::size_t>(segment.count));
                if (!text.empty()) {
                    AddTextLines(*line, text, element.m_text);
                } else {
                    Presentation emptySegment = empty;
                    // An empty segment also takes the value style of the empty format, whereas an
                    // empty string above keeps that of the text.
                    emptySegment.valueBold = formats.multStringStructEmpty.bold;
                    emptySegment.valueColour = formats.multStringStructEmpty.colour;
                    AddTextLines(*line, u"Empty segment", emptySegment);
                }
            }
        }
    }
}

}  // namespace TableDecoder
