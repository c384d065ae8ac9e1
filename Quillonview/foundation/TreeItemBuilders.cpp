#include "Quillonview/foundation/TreeItemBuilders.h"

#include "Quillonview/foundation/TempString.h"
#include "Quillonview/foundation/WideString.h"

#include <string>

namespace {

constexpr std::u16string_view kSeparator = u"  ";

// Every label/value builder differs only in these values.
struct LineStyle {
    std::int32_t image;
    std::uint32_t labelColour;
    std::int32_t keyMask;
    std::uint32_t flags;
    std::int64_t userValue;
};

GenTreeItem MakeLine(const LineStyle& style, std::u16string_view label, std::u16string_view value,
                     std::u16string_view extra)
{
    GenTreeItem item;
    item.m_image = style.image;
    item.m_column[0] = {std::u16string(label), true, style.labelColour};
    item.m_column[1] = {PrefixIfNotEmpty(kSeparator, value), true, GenTreeColour::Value};
    item.m_column[2] = {PrefixIfNotEmpty(kSeparator, extra), false, GenTreeColour::Value};
    item.m_keyMask = style.keyMask;
    item.m_flags = style.flags;
    item.m_userValue = style.userValue;
    return item;
}

constexpr LineStyle kLabelValue{GenTreeItem::AutoImage, GenTreeColour::Label, GenTreeItem::KeyLabel,
                                GenTreeItem::FlagLabelValueLine, 0};
constexpr LineStyle kGreenLabelValue{GenTreeItem::AutoImage, GenTreeColour::Heading,
                                     GenTreeItem::KeyLabel, GenTreeItem::FlagElementLine, 0};
constexpr LineStyle kCarrierId{GenTreeItem::AutoImage, GenTreeColour::Heading,
                               GenTreeItem::KeyUserValue, GenTreeItem::FlagHeadingLine, 6};

}  // namespace

std::u16string PrefixIfNotEmpty(std::u16string_view prefix, std::u16string_view text)
{
    if (text.empty())
        return {};
    std::u16string out;
    out.reserve(prefix.size() + text.size());
    out.append(prefix);
    out.append(text);
    return out;
}

// ---- label/value lines ------------------------------------------------------------------------

GenTreeItem MakeLabelValueExtraItem(std::u16string_view label, std::u16string_view value,
                                    std::u16string_view extra)
{
    return MakeLine(kLabelValue, label, value, extra);
}

GenTreeItem MakeLabelValueExtraItem(std::u16string_view label, const char16_t* value,
                                    std::u16string_view extra)
{
    return MakeLine(kLabelValue, label, value != nullptr ? std::u16string_view(value) : std::u16string_view(),
                    extra);
}

GenTreeItem MakeLabelValueExtraItem(std::u16string_view label, const TempString& value,
                                    std::u16string_view extra)
{
    return MakeLine(kLabelValue, label, value.view(), extra);
}

GenTreeItem MakeLabelValueExtraItem(std::u16string_view label, std::int32_t value,
                                    std::u16string_view extra)
{
    return MakeLine(kLabelValue, label, WideText::Int32ToText(value), extra);
}

GenTreeItem MakeLabelValueExtraItem(std::u16string_view label, bool value, std::u16string_view extra)
{
    return MakeLine(kLabelValue, label, value ? u"Yes" : u"No", extra);
}

GenTreeItem MakeGreenLabelValueExtraItem(std::u16string_view label, std::u16string_view value,
                                         std::u16string_view extra)
{
    return MakeLine(kGreenLabelValue, label, value, extra);
}

GenTreeItem MakeCarrierIdItem(std::u16string_view label, std::u16string_view value,
                              std::u16string_view extra)
{
    return MakeLine(kCarrierId, label, value, extra);
}

// ---- value-only lines -------------------------------------------------------------------------

GenTreeItem MakeValueOnlyItem(std::u16string_view text)
{
    GenTreeItem item;
    item.m_image = 8;
    item.m_column[0] = {std::u16string(), true, GenTreeColour::Label};
    item.m_column[1] = {std::u16string(text), true, GenTreeColour::Value};
    item.m_column[2] = {std::u16string(), false, GenTreeColour::Value};
    item.m_keyMask = 306;
    item.m_flags = GenTreeItem::FlagLabelValueLine;
    item.m_userValue = 0;
    return item;
}

GenTreeItem MakeHeadingItem(std::int64_t userValue, std::u16string_view heading, std::u16string_view value,
                            std::u16string_view detail)
{
    const LineStyle style{GenTreeItem::AutoImage, GenTreeColour::Heading, GenTreeItem::KeyUserValue,
                          GenTreeItem::FlagHeadingLine, userValue};
    return MakeLine(style, heading, value, detail);
}
