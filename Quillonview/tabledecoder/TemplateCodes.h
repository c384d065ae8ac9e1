#pragma once
// The code tables of the template language: broadcast standards, field encodings, string types,
// semantics, comparison and assignment operators, mapping modes; and the three ways numbers are
// written in template attributes. Every text is compared exactly (case-sensitive).
//
// Pure functions over read-only tables: safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TableDecoder {

// ---- Standards ------------------------------------------------------------------------------

enum StandardCode : std::int32_t {
    kStandardMpeg = 0,
    kStandardDvb = 1,
    kStandardDvbRcs = 2,
    kStandardAtsc = 3,
    kStandardIsdb = 4,  // "isdb" and "arib"
    kStandardIsdbAlias = 5,  // never read from a text; lookups treat it like 4
    kStandardMpegH = 6,
    kStandardScte35 = 7,
    kStandardDab = 8,
    kStandardNone = 9,
};

// The code of a "standard" attribute of a template, mapping, PID list or group; nothing for an
// unknown text (the caller reports "Unknown standard '%s'").
std::optional<std::int32_t> LookupStandard(std::u16string_view text) noexcept;
// The standard of a "Macro" element: like LookupStandard, but anything unknown ("none" and an
// absent attribute included) is 9 and never an error.
std::int32_t ParseStandardName(std::u16string_view text) noexcept;

// ---- Field encodings, string types and semantics ----------------------------------------------

enum Encoding : std::int32_t {
    kEncodingBslbf = 0,
    kEncodingBslbfPlus1 = 1,
    kEncodingRpchof = 2,
    kEncodingString = 3,
    kEncodingUimsbf = 4,
    kEncodingUimsbfPlus1 = 5,
    kEncodingEscapedValue = 6,
    kEncodingEscapedValuePlus1 = 7,
    kEncodingTcimsbf = 8,
    kEncodingIpAddr = 9,
    kEncodingIpAddrSlash = 10,
    kEncodingMacAddr = 11,
    kEncodingSpfmsbf = 12,
    kEncodingUpcrmsf = 13,
    kEncodingFlagmsf = 14,
    kEncodingAlign = 15,
};

enum StringType : std::int32_t {
    kStringDvbText = 0,
    kStringUtf8 = 1,
    kStringUtf16 = 2,
    kStringAtscCompressedText = 3,
    kStringHex = 4,
    kStringHex16 = 5,
};

enum Semantics : std::int32_t {
    kSemanticsCrc32 = 0,
    kSemanticsCurrentNextIndicator = 1,
    kSemanticsDescriptorLength = 2,
    kSemanticsDescriptorTag = 3,
    kSemanticsDescriptorTagExt = 4,
    kSemanticsLastSectionNumber = 5,
    kSemanticsLastTableId = 6,
    kSemanticsPrivateDataSpecifier = 7,
    kSemanticsReserved = 8,
    kSemanticsReservedFutureUse = 9,
    kSemanticsSectionLength = 10,
    kSemanticsSectionNumber = 11,
    kSemanticsSectionSyntaxIndicator = 12,
    kSemanticsSegmentLastSectionNumber = 13,
    kSemanticsStreamType = 14,
    kSemanticsTableId = 15,
    kSemanticsTableIdExt = 16,
    kSemanticsVersionNumber = 17,
    kSemanticsAbsent = 18,  // the attribute was absent or empty
    kSemanticsDescriptorNumber = 19,
    kSemanticsLastDescriptorNumber = 20,
    kSemanticsNone = 21,  // construction default; an "EndOfHeader" keeps it
};

// Each gives nothing for a text it does not know (the caller words the error).
std::optional<std::int32_t> LookupEncoding(std::u16string_view text) noexcept;
std::optional<std::int32_t> LookupStringType(std::u16string_view text) noexcept;
// The semantics table is built once, on first use, and kept for the life of the program.
std::optional<std::int32_t> LookupSemantics(std::u16string_view text);

// ---- Operators and modes --------------------------------------------------------------------

enum CompareOp : std::int32_t {
    kCompareInvalid = 0,
    kCompareEquals = 1,
    kCompareNotEqual = 2,
    kCompareLargerThan = 3,
    kCompareSmallerThan = 4,
};

enum AssignOperator : std::int32_t {
    kAssignInvalid = 0,
    kAssignAssignment = 1,
    kAssignAdd = 2,
    kAssignSubtract = 3,
    kAssignMultiply = 4,
    kAssignDivide = 5,
    kAssignModulus = 6,
    kAssignLog2 = 7,
    kAssignGetGroupSize = 8,
    kAssignIndex = 9,
};

enum OperandKind : std::int32_t {
    kOperandNone = 0,
    kOperandConstant = 1,
    kOperandVariable = 2,
    kOperandField = 3,
};

enum MappingMode : std::int32_t {
    kMappingVal = 1,
    kMappingMnem = 10,
    kMappingValMnem = 11,
    kMappingValMnemPars = 12,
};

// 0 (invalid) for an unknown text.
std::int32_t ParseCompareOp(std::u16string_view text) noexcept;
std::int32_t ParseAssignOperator(std::u16string_view text) noexcept;
// The operator's text; "UNKNOWN" for any other code.
std::u16string_view AssignOperatorName(std::int32_t code) noexcept;
// "mnem" also for an absent or empty attribute; nothing for an unknown text.
std::optional<std::int32_t> LookupMappingMode(std::u16string_view text) noexcept;

// ---- Numbers in attributes --------------------------------------------------------------------

// Decimal: optional blanks and sign, then digits; reading stops at the first other character and
// no digits give 0 (so "0x4A" reads as 0). Out-of-range values are clamped.
std::int32_t ReadDecimal(std::u16string_view text) noexcept;
// C-style: decimal, hexadecimal after 0x, octal after a leading 0, with optional sign.
std::int32_t ReadCStyle(std::u16string_view text) noexcept;
// C-style, kept as all 32 bits: private data specifiers such as 0xFFFFFFFF are 32-bit values.
std::uint32_t ReadCStyleUnsigned(std::u16string_view text) noexcept;
// A complete decimal number with optional sign and nothing else; false otherwise.
bool ReadStrictDecimal(std::u16string_view text, std::int32_t& value) noexcept;
// Decimal floating-point: optional blanks and sign, digits, fraction and exponent; reading stops at
// the first other character; no digits give 0.
double ReadDouble(std::u16string_view text) noexcept;

}  // namespace TableDecoder
