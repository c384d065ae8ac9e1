/*
 * Matches a URL template token against one identifier and appends the value to the output,
 * zero-padded when the token carries a width.
 */
#include "Quillonview/ott/manifest/TemplateIdentifier.h"

#include <stdexcept>

namespace {

std::u16string Decimal(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

bool SubstituteIdentifierWithWidth(std::u16string_view identifier, std::u16string_view token, std::u16string& output,
                                   std::uint64_t value)
{
    if (token.size() < identifier.size() || token.substr(0, identifier.size()) != identifier)
        return false;
    if (token.size() == identifier.size()) {
        output += Decimal(value);
        return true;
    }
    if (token.size() - identifier.size() <= 3)
        return true;
    // "%0" width "d": the width runs from two characters after the identifier to the last one.
    const std::u16string_view widthText = token.substr(identifier.size() + 2, token.size() - identifier.size() - 3);
    // For identifier "Number" and token "Number%05d" the width text is "5", so value 42 is
    // appended as "00042".
    std::uint64_t width = 0;
    bool digit = false;
    for (char16_t c : widthText) {
        if (c < u'0' || c > u'9')
            break;
        digit = true;
        width = width * 10 + static_cast<std::uint64_t>(c - u'0');
        // Checked after each digit, so width never exceeds 329 and cannot overflow however long
        // the text is.
        if (width > static_cast<std::uint64_t>(kMaxTemplateWidth))
            throw std::out_of_range("template width out of range");
    }
    if (!digit)
        throw std::invalid_argument("template width not a number");
    // The width is a minimum: a longer value is appended whole, never cut.
    const std::u16string digits = Decimal(value);
    if (digits.size() < width)
        output.append(width - digits.size(), u'0');
    output += digits;
    return true;
}
