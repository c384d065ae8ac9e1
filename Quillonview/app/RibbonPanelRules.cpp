/*
 * Turns text typed into edit boxes into checked numbers, and numbers back into the text shown. The
 * Accept functions parse, test the range and return the value to keep with its rewritten text, so
 * a rejected entry also puts the stored value back on show. Teletext input passes through
 * ReadTeletextPage and then RequestFor. The functions share no state, and the log opener reaches
 * the system only through its callbacks.
 */
#include "Quillonview/app/RibbonPanelRules.h"

#include <cstdio>

namespace RibbonRules {

namespace {

std::u16string Widen(const char* text)
{
    std::u16string out;
    for (; *text != 0; ++text)
        out.push_back(char16_t(*text));
    return out;
}

// Leading decimal digits of a field; 0 when it starts with none.
std::int32_t FieldInt(std::u16string_view field)
{
    std::int32_t value = 0;
    for (const char16_t c : field) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
    }
    return value;
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Leading hexadecimal digits (after blanks); 0 for none; large values saturate.
std::int32_t ReadHex(std::u16string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    std::int64_t value = 0;
    // Capping at each digit keeps value * 16 within 64 bits however long the text is.
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i)
        value = std::min<std::int64_t>(value * 16 + HexDigit(text[i]), 0x7FFFFFFF);
    return std::int32_t(value);
}

}  // namespace

std::int32_t ReadEditInt(std::u16string_view text, char16_t thousandsSeparator)
{
    std::int64_t value = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    for (; i < text.size(); ++i) {
        // With "," as separator, "1,024 MB" reads 1024 and stops at the blank; a leading minus
        // sign stops the loop at once and gives 0.
        if (text[i] == thousandsSeparator)
            continue;
        if (text[i] < u'0' || text[i] > u'9')
            break;
        value = std::min<std::int64_t>(value * 10 + (text[i] - u'0'), 0x7FFFFFFF);
    }
    return std::int32_t(value);
}

std::u16string MegabytesText(std::int32_t megabytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d MB", megabytes);
    return Widen(text);
}

std::u16string DurationText(std::int32_t seconds)
{
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return Widen(text);
}

EditResult AcceptMegabytes(std::u16string_view text, std::int32_t stored, char16_t thousandsSeparator)
{
    const std::int32_t value = ReadEditInt(text, thousandsSeparator);
    const bool ok = value >= 1 && value <= 1024;
    const std::int32_t kept = ok ? value : stored;
    return {kept, MegabytesText(kept), ok};
}

EditResult AcceptDuration(std::u16string_view text, std::int32_t stored)
{
    // Fields are taken by position, and the characters between them are not checked; the length
    // test keeps each substr start inside the text. Minutes and seconds may exceed 59: "00:90:00"
    // gives 5400 and is shown as "01:30:00".
    if (text.size() > 7) {
        const std::int32_t seconds =
            FieldInt(text.substr(0, 2)) * 3600 + FieldInt(text.substr(3, 2)) * 60 + FieldInt(text.substr(6, 2));
        if (seconds >= 1 && seconds <= 28800)
            return {seconds, DurationText(seconds), true};
    }
    return {stored, DurationText(stored), false};
}

TeletextPageInput ReadTeletextPage(std::u16string_view text, std::int32_t pendingSpinStep)
{
    TeletextPageInput input;
    if (pendingSpinStep == 1 || pendingSpinStep == -1) {
        input.spinStep = pendingSpinStep;
        return input;
    }
    // ReadHex stops at the dot, so "1A0.3" gives page 0x1A0 and sub-page 3; without a dot subPage
    // stays -1.
    input.page = ReadHex(text);
    const auto dot = text.find(u'.');
    if (dot != std::u16string_view::npos)
        input.subPage = ReadHex(text.substr(dot + 1));
    return input;
}

TeletextRequest RequestFor(const TeletextPageInput& input)
{
    if (input.spinStep != 0)
        return {TeletextRequest::kStep, input.spinStep > 0 ? 18u : 17u};
    // The page fills the upper 16 bits: 0x100 with sub-page 3 becomes 0x01000003, and an absent
    // sub-page (-1) becomes 0xFFFF. Empty text reads as page 0 and ends in kShowCurrent.
    if (input.page >= 0x100 && input.page <= 0x8FF)
        return {TeletextRequest::kPage, std::uint32_t(input.page) * 65536u + (std::uint32_t(input.subPage) & 0xFFFFu)};
    return {TeletextRequest::kShowCurrent, 0};
}

std::u16string TeletextPageText(std::int32_t page, std::int32_t subPage)
{
    if (page == -1)
        return {};
    const int p = page & 0xFFF;
    char text[32];
    // From 121 on only the low four bits are shown, so 121 (0x79) appears as 9; 16 still appears
    // whole, as 10.
    if (subPage >= 121)
        std::snprintf(text, sizeof text, "%X.%X", p, subPage & 0xF);
    else if (subPage >= 1)
        std::snprintf(text, sizeof text, "%X.%X", p, subPage);
    else
        std::snprintf(text, sizeof text, "%X", p);
    return Widen(text);
}

bool OpenTr101290Log(const std::u16string& path, const LogOpener& opener)
{
    // The empty test comes first, so exists is not called for an empty path.
    if (path.empty() || !opener.exists(path)) {
        opener.beep();
        return false;
    }
    if (!opener.openWithDesktop(path)) {
        opener.beep();
        opener.output(u"Failed to open TR 101 290 log file");
        return false;
    }
    return true;
}

}  // namespace RibbonRules
