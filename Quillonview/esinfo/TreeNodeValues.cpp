/*
 * Turns labels, numbers and texts into GenTreeItem lines by funnelling each builder through one
 * helper that fills the three columns, the image and the flags. Numeric builders first format
 * their value as decimal text, and value lines share a second helper that fixes the colours and
 * weights. The number formatters at the end return only text, which a caller can pass on as a
 * label or value. No state is kept between calls.
 */
#include "Quillonview/esinfo/TreeNodeValues.h"

#include "Quillonview/foundation/DecimalSeparator.h"
#include "Quillonview/foundation/TextConversions.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideFormat.h"

namespace {

constexpr std::u16string_view kBlanks = u"  ";

// Adds the two leading blanks to the unit but not to the value, so callers must pass a value that
// already carries them.
GenTreeItem Line(std::u16string_view label, bool labelBold, std::uint32_t labelColour, std::u16string value,
                 bool valueBold, std::u16string_view unit, std::uint32_t flags)
{
    GenTreeItem item;
    item.m_image = 1;
    item.m_column[0] = {std::u16string(label), labelBold, labelColour};
    item.m_column[1] = {std::move(value), valueBold, GenTreeColour::Value};
    item.m_column[2] = {PrefixIfNotEmpty(kBlanks, unit), false, GenTreeColour::Value};
    item.m_flags = flags;
    return item;
}

GenTreeItem ValueLine(std::u16string_view label, std::u16string_view value, std::u16string_view unit)
{
    return Line(label, true, GenTreeColour::Label, PrefixIfNotEmpty(kBlanks, value), true, unit,
                GenTreeItem::FlagLabelValueLine);
}

// The cast makes the argument match %llu on platforms where std::uint64_t is a different type,
// such as unsigned long.
std::u16string ValueDecimal(std::uint64_t value)
{
    return FormatWide(u"%llu", static_cast<unsigned long long>(value));
}

// With "%f", 2.5 becomes "2.500000", loses its zeros and ends as "2.5" with the dot swapped for
// DecimalSeparator(); 100 becomes "100.000000", then "100.", then "100".
std::u16string Trimmed(double value, const char16_t* plain, const char16_t* exponent)
{
    if (value == 0) {
        value = 0.0;  // no "-0"
    }
    std::u16string text = FormatWide(plain, value);
    // 1e60 takes 68 characters in "%f", so it switches to the exponent form, which is returned
    // untrimmed and without the separator swap.
    if (text.size() >= 63) {
        return FormatWide(exponent, value);
    }
    const std::size_t dot = text.find(u'.');
    // Infinity and NaN texts have no dot and leave here. For the rest, the dot stops the loop
    // below from eating zeros of the integer part.
    if (dot == std::u16string::npos) {
        return text;
    }
    while (!text.empty() && text.back() == u'0') {
        text.pop_back();
    }
    if (text.back() == u'.') {
        text.pop_back();
    } else {
        text[dot] = DecimalSeparator();
    }
    return text;
}

}  // namespace

GenTreeItem MakeValueNodeU8(std::u16string_view label, const std::uint8_t& value, std::u16string_view unit)
{
    return ValueLine(label, ValueDecimal(value), unit);
}

GenTreeItem MakeValueNodeI8(std::u16string_view label, const std::int8_t& value, std::u16string_view unit)
{
    return ValueLine(label, FormatWide(u"%d", static_cast<int>(value)), unit);
}

GenTreeItem MakeValueNodeInt(std::u16string_view label, const std::uint32_t& value, std::u16string_view unit)
{
    return ValueLine(label, ValueDecimal(value), unit);
}

GenTreeItem MakeValueNodeU64(std::u16string_view label, const std::uint64_t& value, std::u16string_view unit)
{
    return ValueLine(label, ValueDecimal(value), unit);
}

GenTreeItem MakeValueNodeText(std::u16string_view label, const char16_t* value, std::u16string_view unit)
{
    // A null pointer gives an empty value column; building a string_view straight from null would
    // be undefined.
    return ValueLine(label, value != nullptr ? std::u16string_view(value) : std::u16string_view(), unit);
}

GenTreeItem MakeValueNodeUtf8(std::u16string_view label, const std::string& value, std::u16string_view unit)
{
    return ValueLine(label, Utf8ToWide(value.data(), static_cast<std::int32_t>(value.size())), unit);
}

GenTreeItem MakeLabelValueNode(std::u16string_view label, std::u16string_view value)
{
    return ValueLine(label, value, {});
}

GenTreeItem MakeCountNode(std::u16string_view label, std::int32_t count)
{
    std::u16string value;
    if (count >= 0) {
        // The blanks are part of the format because Line adds none to the value: 3 gives "  (3)",
        // 0 gives "  (0)", and -1 leaves the column empty.
        value = FormatWide(u"  (%d)", count);
    }
    return Line(label, true, GenTreeColour::Label, std::move(value), false, {}, GenTreeItem::FlagLabelValueLine);
}

GenTreeItem MakeEntryNode(std::u16string_view label, std::u16string_view value)
{
    return Line(label, true, GenTreeColour::Value, PrefixIfNotEmpty(kBlanks, value), false, {},
                GenTreeItem::FlagLabelValueLine);
}

GenTreeItem MakeTitleNode(std::u16string_view label, std::u16string_view value, std::u16string_view extra)
{
    return Line(label, true, GenTreeColour::Value, PrefixIfNotEmpty(kBlanks, value), false, extra,
                GenTreeItem::FlagElementLine);
}

GenTreeItem MakeSectionNode(std::u16string_view label)
{
    GenTreeItem item = Line(label, true, GenTreeColour::Label, {}, false, {}, GenTreeItem::FlagElementLine);
    // Line colours this column as a value, so the label colour has to be set afterwards.
    item.m_column[1].m_colour = GenTreeColour::Label;
    return item;
}

std::u16string FormatNumber(double value)
{
    return Trimmed(value, u"%f", u"%e");
}

std::u16string FormatSignedNumber(double value)
{
    return Trimmed(value, u"%+f", u"%+e");
}
