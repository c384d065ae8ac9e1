/*
 * Turns a template's printf-style value format into a presentation kind, a variant code and a
 * normalised string. Classify wraps ClassifyFormat, which picks a kind from the prefix and from
 * special markers, and hands formats with ordinary conversions to ParseFormatVariant, line by line
 * when there are alternatives. ParseFormatVariant pulls out conversions one at a time through
 * ParseFormatConversion, which edits the string as it scans, so the position passed between calls
 * refers to the edited text. Faults travel up as FormatStringError and meet their source position
 * in Classify.
 */
#include "Quillonview/tabledecoder/Presentation.h"

#include "Quillonview/tabledecoder/TemplateCodes.h"
#include "Quillonview/tabledecoder/TemplateError.h"

#include <vector>

namespace TableDecoder {

namespace {

bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

// The default tail closes the quote that the head leaves open, so a head passed without a tail
// must end in an opening quote. ParseFormatVariant relies on [[noreturn]], as it ends in a call to
// this instead of a return.
[[noreturn]] void Fail(std::u16string_view head, std::u16string_view text, std::u16string_view tail = u"'")
{
    std::u16string message(head);
    message += text;
    message += tail;
    throw FormatStringError{std::move(message)};
}

// "%" two digits "T", or "%" two digits "." digits "T", at `i` (the "%").
bool IsTextBlockAt(std::u16string_view text, std::size_t i) noexcept
{
    if (i + 2 >= text.size() || !IsDigit(text[i + 1]) || !IsDigit(text[i + 2])) {
        return false;
    }
    std::size_t k = i + 3;
    if (k < text.size() && text[k] == u'T') {
        return true;
    }
    if (k >= text.size() || text[k] != u'.') {
        return false;
    }
    ++k;
    std::size_t digits = 0;
    while (k < text.size() && IsDigit(text[k])) {
        ++k;
        ++digits;
    }
    // The dot needs at least one digit after it: "%45.110T" is accepted, "%45.T" is not.
    return digits > 0 && k < text.size() && text[k] == u'T';
}

bool Contains(std::u16string_view text, std::u16string_view what) noexcept
{
    return text.find(what) != std::u16string_view::npos;
}

bool IsValueMapKind(std::int32_t kind) noexcept
{
    return kind == kPresentationValueMapping || kind == kPresentationServiceName ||
           kind == kPresentationServiceNameBySourceId;
}

// Splits after each line feed; every line keeps its line feed.
std::vector<std::u16string> SplitLines(const std::u16string& text)
{
    // Joining the lines again gives back the exact text, which ParseAlternatives depends on. An
    // empty text gives no lines.
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find(u'\n', start);
        std::size_t end = lf == std::u16string::npos ? text.size() : lf + 1;
        lines.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Normalises every line of a format with alternatives and merges their variants.
std::int32_t ParseAlternatives(std::int32_t kind, std::int32_t variant, std::int32_t encoding, std::u16string& format)
{
    std::vector<std::u16string> lines = SplitLines(format);
    std::int32_t stored = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::int32_t result = Presentation::ParseFormatVariant(kind, variant, encoding, lines[i]);
        // A line without conversions yields 0 and constrains nothing, so results 0, 1, 0, 1 merge
        // to 1, while 1 followed by 2 throws.
        if (i == 0 || stored == 0) {
            stored = result;
        } else if (result != 0 && result != stored) {
            Fail(u"Invalid format string, variants are not compatible ('", format, u"')");
        }
    }
    std::u16string joined;
    for (const auto& line : lines) {
        joined += line;
    }
    // The caller's string is replaced only after all lines have passed, so the error above still
    // quotes the format as it was given.
    format = std::move(joined);
    return stored;
}

}  // namespace

// ---- Conversions --------------------------------------------------------------------------------

bool ParseFormatConversion(std::u16string& text, std::size_t& position, FormatConversion& conversion)
{
    std::size_t i = position;
    while (i < text.size()) {
        if (text[i] != u'%') {
            ++i;
            continue;
        }
        // "%%" is a literal percent sign and is skipped as a pair; in "%%%d" the conversion
        // therefore starts at offset 2.
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            i += 2;
            continue;
        }
        break;
    }
    if (i >= text.size()) {
        // Parking the position at the end makes a further call return false again; the conversion
        // argument is left untouched.
        position = text.size();
        return false;
    }

    conversion = FormatConversion{};
    conversion.start = i;
    std::size_t k = i + 1;
    // Reading past the end yields NUL, so the lookahead below needs no bounds checks and a cut-off
    // "%5" ends in the default case and throws.
    auto at = [&](std::size_t n) -> char16_t { return n < text.size() ? text[n] : u'\0'; };

    // The mark survives only in the returned struct. "%!d" becomes "%d" with variant 4, and
    // parsing that result again would give variant 1, so the variant has to be kept from the first
    // pass.
    if (at(k) == u'!') {
        conversion.marked = true;
        text.erase(k, 1);
    }
    // After a blank only "-" may follow, not "+" or "0": "% -5d" passes, but "% 05d" stops at the
    // "0" and throws.
    if (at(k) == u' ') {
        conversion.blank = true;
        ++k;
        if (at(k) == u'-') {
            ++k;
        }
    } else {
        if (at(k) == u'-' || at(k) == u'+') {
            conversion.sign = at(k) == u'+';
            ++k;
        }
        if (at(k) == u'0') {
            conversion.zero = true;
            ++k;
        }
    }
    if (at(k) >= u'1' && at(k) <= u'9') {
        conversion.width = true;
        while (IsDigit(at(k))) {
            ++k;
        }
    }
    if (at(k) == u'.') {
        ++k;
        if (!IsDigit(at(k))) {
            Fail(u"Error in format string, digit expected after dot '", text);
        }
        conversion.precision = true;
        while (IsDigit(at(k))) {
            ++k;
        }
    }
    // The renderer passes every integer at one size, so the length modifiers go.
    if (at(k) == u'l') {
        // Erasing leaves k on the conversion letter: in "%lld" it points at "d" once the text is
        // "%d".
        if (at(k + 1) == u'l') {
            conversion.ll = true;
            text.erase(k, 2);
        } else {
            conversion.l = true;
            text.erase(k, 1);
        }
    }
    switch (at(k)) {
    case u'X':
    case u'c':
    case u'd':
    case u'u':
    case u'x':
        conversion.conversionClass = FormatConversion::kInteger;
        break;
    case u'e':
    case u'f':
    case u'g':
        conversion.conversionClass = FormatConversion::kFloat;
        break;
    case u's':
        // Zero padding with a width is refused for text: "%05s" throws, "%5s" passes.
        if (conversion.zero && conversion.width) {
            Fail(u"Error in format string '", text);
        }
        conversion.conversionClass = FormatConversion::kString;
        // The renderer's formatter is wide: its text argument is "%ls".
        text.insert(k, 1, u'l');
        // Steps over the inserted "l" back onto the "s", so that the final position falls behind
        // the whole conversion.
        ++k;
        break;
    default:
        // Also reached by "*", which would consume an argument of its own, and by letters such as
        // "n" or "p" that the renderer has no value for.
        Fail(u"Error in format string '", text);
    }
    position = k + 1;
    return true;
}

// ---- Variants -----------------------------------------------------------------------------------

std::int32_t Presentation::ParseFormatVariant(std::int32_t kind, std::int32_t variant, std::int32_t encoding,
                                              std::u16string& text)
{
    std::size_t position = 0;
    FormatConversion first;
    if (!ParseFormatConversion(text, position, first)) {
        return kVariantNoConversion;
    }
    FormatConversion second;
    const bool hasSecond = ParseFormatConversion(text, position, second);
    if (hasSecond) {
        FormatConversion third;
        // Two conversions are the limit, so a third is looked for only to reject it.
        if (ParseFormatConversion(text, position, third)) {
            Fail(u"Too many references used in format string '", text);
        }
    }

    using C = FormatConversion;
    if (IsValueMapKind(kind)) {
        // A value map takes exactly one plain integer conversion; its variant is passed back
        // unchanged because it holds the mapping mode, not a FormatVariant.
        if (hasSecond || first.marked || first.conversionClass != C::kInteger) {
            Fail(u"Invalid format for value map: '", text);
        }
        return variant;
    }
    if (encoding == kEncodingString) {
        bool ok = !first.marked && first.conversionClass == C::kString &&
                  (!hasSecond || (!second.marked && second.conversionClass == C::kString));
        if (!ok) {
            Fail(u"Expected %s in format string '", text);
        }
        return kVariantString;
    }

    // From here on the value is numeric. A "%s" leaves its flags false and so drops through to the
    // final Fail, as do mixed plain pairs such as "%d %f".
    const bool firstInt = first.conversionClass == C::kInteger;
    const bool firstFloat = first.conversionClass == C::kFloat;
    const bool secondInt = hasSecond && second.conversionClass == C::kInteger;
    const bool secondFloat = hasSecond && second.conversionClass == C::kFloat;
    if (!first.marked) {
        if (firstInt && (!hasSecond || (secondInt && !second.marked))) {
            return kVariantInteger;
        }
        // The order of the marked and the plain conversion selects the variant: "%d %!d" gives 7,
        // "%!d %d" gives 4 and "%!d %f" gives 5. Two marked conversions are refused.
        if (firstInt && secondInt && second.marked) {
            return kVariantIntegerMarkedInteger;
        }
        if (firstFloat && (!hasSecond || (secondFloat && !second.marked))) {
            return kVariantFloat;
        }
        if (firstFloat && secondFloat && second.marked) {
            return kVariantFloatMarkedFloat;
        }
    } else if (!hasSecond || !second.marked) {
        if (firstInt && (!hasSecond || secondInt)) {
            return kVariantMarkedInteger;
        }
        if (firstInt && secondFloat) {
            return kVariantMarkedIntegerFloat;
        }
        if (firstFloat && (!hasSecond || secondFloat)) {
            return kVariantMarkedFloat;
        }
    }
    Fail(u"Invalid format string: '", text);
}

// ---- Classification -----------------------------------------------------------------------------

void Presentation::ClassifyFormat(Presentation& p, std::int32_t encoding, std::u16string_view separator)
{
    // The separator is part of the comparison because the stored prefix text already ends with it.
    std::u16string pcrPid = u"PCR PID";
    pcrPid += separator;
    if (p.prefixText == pcrPid) {
        p.kind = kPresentationPcrPid;
        // The PCR PID line is drawn with its own arguments, but the format still comes from the
        // template: hold it to plain integer conversions so that it can never ask the formatter
        // for an argument of another type or one more than it is given.
        if (!p.valueFormat.empty()) {
            std::int32_t checked = p.alternatives
                                       ? ParseAlternatives(kPresentationFormat, 1, kEncodingUimsbf, p.valueFormat)
                                       : ParseFormatVariant(kPresentationFormat, 1, kEncodingUimsbf, p.valueFormat);
            // The result is only tested here; p.variant keeps its earlier value.
            if (checked != kVariantNoConversion && checked != kVariantInteger) {
                Fail(u"Invalid format string: '", p.valueFormat);
            }
        }
        return;
    }

    std::u16string& f = p.valueFormat;
    const std::size_t percent = f.find(u'%');
    // In "%3.5B" the digits sit at offsets 1 and 3 from the "%" and the "B" at 4, hence the size
    // test against percent + 4. The first matching marker in this chain wins and overrides the
    // kind set earlier.
    if (percent != std::u16string::npos && percent + 4 < f.size() && IsDigit(f[percent + 1]) &&
        IsDigit(f[percent + 3]) && f[percent + 4] == u'B') {
        p.kind = kPresentationSplitHex;
    } else if (Contains(f, u"%DU")) {
        p.kind = kPresentationDu;
    } else if (Contains(f, u"%MU")) {
        p.kind = kPresentationMu;
    } else if (percent != std::u16string::npos && IsTextBlockAt(f, percent)) {
        p.kind = kPresentationTextBlock;
        // Text in front of the block marker is dropped, so the stored format starts at its "%".
        f.erase(0, percent);
    } else if (Contains(f, u"%GPU")) {
        p.kind = kPresentationGpu;
    } else if (Contains(f, u"%EID")) {
        p.kind = kPresentationEid;
    } else if (Contains(f, u"%PCRBASE")) {
        p.kind = kPresentationPcrBase;
    } else if (Contains(f, u"%PCREXT")) {
        p.kind = kPresentationPcrExt;
    }

    // Marker kinds must not reach the conversion parser: it would throw on the "D" of "%DU".
    const bool checked = p.kind == kPresentationValueMapping || p.kind == kPresentationServiceName ||
                         p.kind == kPresentationServiceNameBySourceId || p.kind == kPresentationFormat;
    if (!checked || f.empty()) {
        return;
    }
    p.variant = p.alternatives ? ParseAlternatives(p.kind, p.variant, encoding, f)
                               : ParseFormatVariant(p.kind, p.variant, encoding, f);
}

void Presentation::Classify(Presentation& presentation, std::int32_t encoding, const SourcePos& position,
                            std::u16string_view separator)
{
    // The kind is set before the conversions are checked, so on an error the presentation may
    // already be partly changed.
    try {
        ClassifyFormat(presentation, encoding, separator);
    } catch (FormatStringError& error) {
        ThrowAtElement(position, error.message);
    }
}

}  // namespace TableDecoder
