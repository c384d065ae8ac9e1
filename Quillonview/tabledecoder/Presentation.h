#pragma once
// How a decoded value becomes a tree line: prefix, value format or mapping, colours, icon; and the
// read-time rules of the printf-style value formats a template may give. A format is checked and
// normalised here, once, so that the renderer can pass it to the wide formatter knowing exactly
// which arguments it consumes: no template can make the formatter read an argument it was not
// given.

#include "Quillonview/tabledecoder/TextFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TableDecoder {

struct SourcePos;

enum PresentationKind : std::int32_t {
    kPresentationNone = 0,
    kPresentationPlain = 1,
    kPresentationValueMapping = 2,
    kPresentationSplitHex = 3,        // "%3.5B GHz"
    kPresentationDu = 4,              // "%DU", a 24-bit field
    kPresentationMu = 5,              // "%MU", a 40-bit field
    kPresentationTextBlock = 6,       // "%45T", "%45.110T"
    kPresentationGpu = 7,             // "%GPU", at most 32 bits
    kPresentationEid = 8,             // "%EID"
    kPresentationPcrBase = 9,         // "%PCRBASE"
    kPresentationPcrExt = 10,         // "%PCREXT"
    kPresentationIso3166 = 11,
    kPresentationIso639 = 12,
    kPresentationServiceName = 13,
    kPresentationServiceNameBySourceId = 14,
    kPresentationPcrPid = 15,
    kPresentationFormat = 16,
};

// Which conversions a value format holds ("marked" = "%!", given a different value by the renderer).
enum FormatVariant : std::int32_t {
    kVariantNoConversion = 0,
    kVariantInteger = 1,              // one integer, or two plain integers
    kVariantFloat = 2,                // one floating-point, or two plain ones
    kVariantString = 3,
    kVariantMarkedInteger = 4,        // marked integer, alone or then a plain integer
    kVariantMarkedIntegerFloat = 5,   // marked integer then plain floating-point
    kVariantMarkedFloat = 6,          // marked floating-point, alone or then a plain one
    kVariantIntegerMarkedInteger = 7, // plain integer then marked integer
    kVariantFloatMarkedFloat = 9,     // plain floating-point then marked floating-point
};

// A format-string fault, not yet located in a document (Presentation::Classify locates it).
struct FormatStringError {
    std::u16string message;
};

// One conversion found in a format.
struct FormatConversion {
    enum Class : std::int32_t { kInteger = 1, kFloat = 2, kString = 3 };
    bool marked = false;
    bool blank = false;
    bool sign = false;
    bool zero = false;
    bool width = false;
    bool precision = false;
    bool l = false;
    bool ll = false;
    std::int32_t conversionClass = 0;
    std::size_t start = 0;  // offset of the "%"
};

struct Presentation {
    std::u16string prefixText;  // ends with the prefix-value separator once a "Prefix" was read
    bool prefixBold = false;
    std::uint32_t prefixColour = 0;
    std::u16string valueFormat;  // normalised printf-style format
    bool valueBold = false;
    std::uint32_t valueColour = 0;
    std::u16string mappingName;
    std::int32_t kind = kPresentationNone;
    std::int32_t variant = 1;  // FormatVariant, or the MappingMode for kind 2
    std::int32_t icon = -1;
    bool alternatives = false;  // the format holds "\n0..." / "\n1..." lines
    double multiplier = 1.0;
    double offset = 0.0;

    // Sets the kind from the prefix and the format and checks (and normalises) the format's
    // conversions. Errors are template errors located at `position`.
    static void Classify(Presentation& presentation, std::int32_t encoding, const SourcePos& position,
                         std::u16string_view separator);
    // The same, throwing FormatStringError with the bare message.
    static void ClassifyFormat(Presentation& presentation, std::int32_t encoding, std::u16string_view separator);
    // The variant of one format (normalised in place). `kind` and `variant` are the presentation's:
    // value-map kinds keep their variant (the mapping mode). Throws FormatStringError.
    static std::int32_t ParseFormatVariant(std::int32_t kind, std::int32_t variant, std::int32_t encoding,
                                           std::u16string& text);
};

// Finds the next conversion at or after `position`, normalising it in place ("!" and the length
// modifiers removed, "%s" widened to "%ls"); `position` moves past it. False at the end of the
// text. Throws FormatStringError for a malformed conversion.
bool ParseFormatConversion(std::u16string& text, std::size_t& position, FormatConversion& conversion);

}  // namespace TableDecoder
