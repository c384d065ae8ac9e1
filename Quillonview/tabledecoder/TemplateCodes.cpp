#include "Quillonview/tabledecoder/TemplateCodes.h"

#include "Quillonview/foundation/WideString.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace TableDecoder {

namespace {

template <std::size_t N>
std::optional<std::int32_t> FindCode(const std::array<std::pair<std::u16string_view, std::int32_t>, N>& table,
                                     std::u16string_view text) noexcept
{
    for (const auto& [name, code] : table) {
        if (name == text) {
            return code;
        }
    }
    return std::nullopt;
}

constexpr std::array<std::pair<std::u16string_view, std::int32_t>, 10> kStandards{{
    {u"mpeg", kStandardMpeg},
    {u"dvb", kStandardDvb},
    {u"dvb_rcs", kStandardDvbRcs},
    {u"atsc", kStandardAtsc},
    {u"isdb", kStandardIsdb},
    {u"arib", kStandardIsdb},
    {u"mpegh", kStandardMpegH},
    {u"scte35", kStandardScte35},
    {u"dab", kStandardDab},
    {u"none", kStandardNone},
}};

constexpr std::array<std::pair<std::u16string_view, std::int32_t>, 16> kEncodings{{
    {u"bslbf", kEncodingBslbf},
    {u"bslbf+1", kEncodingBslbfPlus1},
    {u"rpchof", kEncodingRpchof},
    {u"string", kEncodingString},
    {u"uimsbf", kEncodingUimsbf},
    {u"uimsbf+1", kEncodingUimsbfPlus1},
    {u"escapedValue", kEncodingEscapedValue},
    {u"escapedValue+1", kEncodingEscapedValuePlus1},
    {u"tcimsbf", kEncodingTcimsbf},
    {u"ip_addr", kEncodingIpAddr},
    {u"ip_addr_slash", kEncodingIpAddrSlash},
    {u"mac_addr", kEncodingMacAddr},
    {u"spfmsbf", kEncodingSpfmsbf},
    {u"upcrmsf", kEncodingUpcrmsf},
    {u"flagmsf", kEncodingFlagmsf},
    {u"align", kEncodingAlign},
}};

constexpr std::array<std::pair<std::u16string_view, std::int32_t>, 6> kStringTypes{{
    {u"dvb_text", kStringDvbText},
    {u"utf8", kStringUtf8},
    {u"utf16", kStringUtf16},
    {u"atsc_compressed_text", kStringAtscCompressedText},
    {u"hex", kStringHex},
    {u"hex16", kStringHex16},
}};

constexpr std::array<std::pair<std::u16string_view, std::int32_t>, 4> kCompareOps{{
    {u"equals", kCompareEquals},
    {u"not_equal", kCompareNotEqual},
    {u"larger_than", kCompareLargerThan},
    {u"smaller_than", kCompareSmallerThan},
}};

constexpr std::array<std::pair<std::u16string_view, std::int32_t>, 9> kAssignOperators{{
    {u"assignment", kAssignAssignment},
    {u"add", kAssignAdd},
    {u"subtract", kAssignSubtract},
    {u"multiply", kAssignMultiply},
    {u"divide", kAssignDivide},
    {u"modulus", kAssignModulus},
    {u"log2", kAssignLog2},
    {u"get_group_size", kAssignGetGroupSize},
    {u"index", kAssignIndex},
}};

constexpr std::array<std::pair<std::u16string_view, std::int32_t>, 4> kMappingModes{{
    {u"val", kMappingVal},
    {u"mnem", kMappingMnem},
    {u"val_mnem", kMappingValMnem},
    {u"val_mnem_pars", kMappingValMnemPars},
}};

using SemanticsTable = std::array<std::pair<std::u16string_view, std::int32_t>, 21>;

// Built on first use, ordered by text so that a lookup is a binary search.
const SemanticsTable& SemanticsByText()
{
    static const SemanticsTable table = [] {
        SemanticsTable t{{
            {u"", kSemanticsAbsent},
            {u"crc_32", kSemanticsCrc32},
            {u"current_next_indicator", kSemanticsCurrentNextIndicator},
            {u"descriptor_length", kSemanticsDescriptorLength},
            {u"descriptor_tag", kSemanticsDescriptorTag},
            {u"descriptor_tag_ext", kSemanticsDescriptorTagExt},
            {u"last_section_number", kSemanticsLastSectionNumber},
            {u"last_table_id", kSemanticsLastTableId},
            {u"private_data_specifier", kSemanticsPrivateDataSpecifier},
            {u"reserved", kSemanticsReserved},
            {u"reserved_future_use", kSemanticsReservedFutureUse},
            {u"section_length", kSemanticsSectionLength},
            {u"section_number", kSemanticsSectionNumber},
            {u"section_syntax_indicator", kSemanticsSectionSyntaxIndicator},
            {u"segment_last_section_number", kSemanticsSegmentLastSectionNumber},
            {u"stream_type", kSemanticsStreamType},
            {u"table_id", kSemanticsTableId},
            {u"table_id_ext", kSemanticsTableIdExt},
            {u"version_number", kSemanticsVersionNumber},
            {u"descriptor_number", kSemanticsDescriptorNumber},
            {u"last_descriptor_number", kSemanticsLastDescriptorNumber},
        }};
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

}  // namespace

std::optional<std::int32_t> LookupStandard(std::u16string_view text) noexcept
{
    return FindCode(kStandards, text);
}

std::int32_t ParseStandardName(std::u16string_view text) noexcept
{
    return LookupStandard(text).value_or(kStandardNone);
}

std::optional<std::int32_t> LookupEncoding(std::u16string_view text) noexcept
{
    return FindCode(kEncodings, text);
}

std::optional<std::int32_t> LookupStringType(std::u16string_view text) noexcept
{
    return FindCode(kStringTypes, text);
}

std::optional<std::int32_t> LookupSemantics(std::u16string_view text)
{
    const SemanticsTable& table = SemanticsByText();
    auto it = std::lower_bound(table.begin(), table.end(), text,
                               [](const auto& entry, std::u16string_view key) { return entry.first < key; });
    if (it != table.end() && it->first == text) {
        return it->second;
    }
    return std::nullopt;
}

std::int32_t ParseCompareOp(std::u16string_view text) noexcept
{
    return FindCode(kCompareOps, text).value_or(kCompareInvalid);
}

std::int32_t ParseAssignOperator(std::u16string_view text) noexcept
{
    return FindCode(kAssignOperators, text).value_or(kAssignInvalid);
}

std::u16string_view AssignOperatorName(std::int32_t code) noexcept
{
    for (const auto& [name, value] : kAssignOperators) {
        if (value == code) {
            return name;
        }
    }
    return u"UNKNOWN";
}

std::optional<std::int32_t> LookupMappingMode(std::u16string_view text) noexcept
{
    if (text.empty()) {
        return kMappingMnem;
    }
    return FindCode(kMappingModes, text);
}

// ---- Numbers ------------------------------------------------------------------------------------

std::int32_t ReadDecimal(std::u16string_view text) noexcept
{
    return WideText::ParseInt32(text, 10).value;
}

std::int32_t ReadCStyle(std::u16string_view text) noexcept
{
    return WideText::ParseInt32(text, 0).value;
}

std::uint32_t ReadCStyleUnsigned(std::u16string_view text) noexcept
{
    return static_cast<std::uint32_t>(WideText::ParseInt64(text, 0).value);
}

bool ReadStrictDecimal(std::u16string_view text, std::int32_t& value) noexcept
{
    // Blanks are not part of a complete number here.
    if (text.empty() || WideText::IsSpace(text.front())) {
        return false;
    }
    auto parsed = WideText::ParseInt32(text, 10);
    if (!parsed.Whole(text.size())) {
        return false;
    }
    value = parsed.value;
    return true;
}

double ReadDouble(std::u16string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && WideText::IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Take the longest prefix of the form digits [. digits] [e [sign] digits], in ASCII.
    char buffer[128];
    std::size_t n = 0;
    auto isDigit = [&](std::size_t k) { return k < text.size() && text[k] >= u'0' && text[k] <= u'9'; };
    auto put = [&](char16_t c) {
        if (n + 1 < sizeof buffer) {
            buffer[n++] = static_cast<char>(c);
        }
    };
    bool digits = false;
    while (isDigit(i)) {
        put(text[i++]);
        digits = true;
    }
    if (i < text.size() && text[i] == u'.') {
        put(text[i++]);
        while (isDigit(i)) {
            put(text[i++]);
            digits = true;
        }
    }
    if (!digits) {
        return 0.0;
    }
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) {
            ++j;
        }
        if (isDigit(j)) {
            put(u'e');
            if (text[i + 1] == u'-') {
                put(u'-');
            }
            while (isDigit(j)) {
                put(text[j++]);
            }
        }
    }
    double value = 0.0;
    std::from_chars(buffer, buffer + n, value);
    return negative ? -value : value;
}

}  // namespace TableDecoder
