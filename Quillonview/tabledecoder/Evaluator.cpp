/*
 * Walks a parsed table template over the bits of a section and writes what it reads as lines into
 * a tree. DecodeTableSection resets the state and starts DecodeBody, which handles the syntax
 * elements in order; conditions, loops, macros and descriptors come back to it with their own
 * lists. Values are stored in the template's own fields and variables, where later lengths,
 * conditions and operands find them, so one template must not be decoded by two threads at once.
 * Failures are thrown as UTF-16 strings and end at the nearest sized macro, descriptor or at
 * DecodeTableSection.
 */
#include "Quillonview/tabledecoder/Evaluator.h"

#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/tabledecoder/AtscMultipleString.h"
#include "Quillonview/tabledecoder/DvbText.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TableTemplate.h"
#include "Quillonview/tabledecoder/TemplateError.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace TableDecoder {

namespace {

// Texts are collected in bounded buffers: a length field can ask for more than any text holds.
constexpr std::size_t kMaxTextBytes = 255;
constexpr std::size_t kMaxUtf8Units = 512;
constexpr std::int64_t kHexDumpLimit = 8000;

// The handlers in this file that recover from an error catch std::u16string, so an error of
// another type would escape even DecodeTableSection.
[[noreturn]] void ThrowText(const char16_t* text)
{
    throw std::u16string(text);
}

// The value a field's length or count is taken from: signed for two's-complement fields.
std::int64_t FieldLengthValue(const FieldEl& field)
{
    // Uses the low 32 bits only. DecodeField has already sign-extended a tcimsbf value, so 0xFF in
    // 8 bits reads as -1 here, but as 255 for an unsigned field.
    const auto low = static_cast<std::uint32_t>(field.m_value);
    if (field.m_encoding == kEncodingTcimsbf) {
        return static_cast<std::int32_t>(low);
    }
    return low;
}

// Removes (and deletes) the children of `node` from index `first` on.
void RemoveChildrenFrom(GenTreeNode& node, std::size_t first)
{
    while (node.ChildCount() > first) {
        // RemoveChild only detaches the node; freeing it is left to this code.
        GenTreeNode* child = node.LastChild();
        node.RemoveChild(child);
        delete child;
    }
}

// The width a descriptor's length is read in: the first top-level descriptor_length field.
std::uint32_t DescriptorLengthWidth(const DescriptorTemplate* descriptor)
{
    // Looks at the top level of the body only; a length field inside a condition or loop is not
    // found. Without a template or a fitting field the width is 8 bits.
    if (descriptor != nullptr) {
        for (const auto& element : descriptor->m_body) {
            if (element->m_kind == kElementField) {
                const auto& field = static_cast<const FieldEl&>(*element);
                if (field.m_semantics == kSemanticsDescriptorLength && field.m_length > 0 && field.m_length <= 32) {
                    return static_cast<std::uint32_t>(field.m_length);
                }
            }
        }
    }
    return 8;
}

// The encodings DecodeField reads as a single number. A new number encoding has to be listed here,
// or DecodeField passes over it without reading its bits and the fields after it shift.
bool IsNumberEncoding(std::int32_t encoding)
{
    switch (encoding) {
    case kEncodingBslbf:
    case kEncodingBslbfPlus1:
    case kEncodingRpchof:
    case kEncodingUimsbf:
    case kEncodingUimsbfPlus1:
    case kEncodingTcimsbf:
    case kEncodingSpfmsbf:
    case kEncodingUpcrmsf:
    case kEncodingFlagmsf:
        return true;
    default:
        return false;
    }
}

}  // namespace

void ResetVariables(VariableMap& variables)
{
    // Variables live in the template and outlast one decode, so values of the previous section or
    // descriptor would show up in the next without this.
    for (auto& [name, variable] : variables) {
        variable.value = variable.initialValue;
        variable.elements.clear();
        variable.readPosition = 0;
    }
}

// ---- body walk ---------------------------------------------------------------------------------

void DecodeContext::DecodeBody(const SyntaxList& body, GenTreeNode& node)
{
    for (const auto& element : body) {
        switch (element->m_kind) {
        case kElementDescriptor:
            // The template element carries no tag; the tag at the cursor decides which descriptor
            // is decoded.
            DecodeDescriptor(node);
            break;
        case kElementField:
            DecodeField(static_cast<FieldEl&>(*element), node);
            break;
        case kElementIf:
            DecodeIf(static_cast<IfEl&>(*element), node);
            break;
        case kElementLoop:
            DecodeLoopElement(static_cast<LoopEl&>(*element), node);
            break;
        case kElementMacro:
            DecodeMacro(static_cast<MacroEl&>(*element), node);
            break;
        case kElementEndOfHeader: {
            m_inHeader = false;
            if (m_sectionCount > 1) {
                AddValueLine(node, static_cast<std::uint32_t>(m_sectionNumber), 0,
                             static_cast<FieldEl&>(*element).m_presentation);
            }
            // Leaves this list only. An end-of-header marker inside a nested list would not stop
            // the lists around it.
            if (m_headerOnly) {
                return;
            }
            break;
        }
        case kElementMultStringStruct:
            DecodeMultStringStruct(static_cast<MultStringStructEl&>(*element), node);
            break;
        case kElementVariableAssignment:
            ApplyVariableAssignment(static_cast<VarAssignEl&>(*element), node);
            break;
        default:
            break;
        }
    }
}

// ---- fields ------------------------------------------------------------------------------------

std::int64_t DecodeContext::NumberFieldBits(const FieldEl& field)
{
    // With a field or variable as length, m_length is the size of one unit in bits: a length of 4
    // and a unit of 8 give 32 bits.
    switch (field.m_lengthMode) {
    case kLengthFixed:
        return field.m_length;
    case kLengthField:
        if (field.m_lengthField != nullptr) {
            return FieldLengthValue(*field.m_lengthField) * field.m_length;
        }
        break;
    case kLengthVariable:
        // Reading an array variable moves it on to its next element, so this must run once per
        // field. An unknown name counts as 0 and gives an empty field.
        return static_cast<std::int64_t>(GetVariableValue(field.m_lengthFieldName)) * field.m_length;
    default:
        break;
    }
    ThrowAtElement(field.m_position, FormatMessage(u"DecodeLoop: could not find variable (%s)",
                                                   field.m_lengthFieldName.c_str()));
}

std::int64_t DecodeContext::StringUnitCount(const FieldEl& field)
{
    // A fixed length overrides the length mode, even for null-terminated strings.
    if (field.m_fixedLength != 0) {
        return field.m_fixedLength;
    }
    switch (field.m_lengthMode) {
    case kLengthImplicit:
    case kLengthNullTerminated: {
        // Only whole units count: 20 remaining bits with 8-bit units give 2.
        const std::int64_t remaining = BitsRemainingWithoutReserve();
        return (field.m_length > 0 && remaining > 0) ? remaining / field.m_length : 0;
    }
    case kLengthVariable:
        return GetVariableValue(field.m_lengthFieldName);
    case kLengthField:
        // An unbound length field means an empty string here, whereas NumberFieldBits throws.
        return field.m_lengthField != nullptr ? FieldLengthValue(*field.m_lengthField) : 0;
    default:
        return 0;
    }
}

std::uint64_t DecodeContext::ReadEscapedValue(std::int32_t widths)
{
    // The three part widths are packed into one integer, the first part in the lowest byte.
    const auto a = static_cast<std::uint32_t>(widths & 0xFF);
    const auto b = static_cast<std::uint32_t>((widths >> 8) & 0xFF);
    const auto c = static_cast<std::uint32_t>((widths >> 16) & 0xFF);
    std::uint64_t value = ReadBits(a);
    // A part with all bits set means that another part follows and is added. With widths 3 and 8,
    // the bits for 7 and then 20 give 27. The test for less than 64 keeps the shift defined.
    if (a < 64 && value == (std::uint64_t{1} << a) - 1) {
        const std::uint64_t second = ReadBits(b);
        value += second;
        // A third width of 0 marks a value of at most two parts.
        if (c != 0 && b < 64 && second == (std::uint64_t{1} << b) - 1) {
            value += ReadBits(c);
        }
    }
    return value;
}

void DecodeContext::DecodeField(const FieldEl& constField, GenTreeNode& node)
{
    // The decoded value is written back into the template, which is how lengths, conditions and
    // operands bound to this field get it.
    auto& field = const_cast<FieldEl&>(constField);
    const std::int32_t encoding = field.m_encoding;
    if (IsNumberEncoding(encoding)) {
        std::int64_t bits = NumberFieldBits(field);
        // A signed length field or a variable can make the width negative; it is refused before it
        // is used as an unsigned count.
        if (bits < 0) {
            BitCursor::ThrowOutOfBounds();
        }
        if (bits > 64) {
            // Only the last 64 bits of an overlong number are kept.
            SkipBits(bits - 64);
            bits = 64;
        }
        const std::uint64_t raw = ReadBits(static_cast<std::uint32_t>(bits));
        if (encoding == kEncodingSpfmsbf) {
            auto pattern = static_cast<std::uint32_t>(raw);
            // A float of fewer than 32 bits holds the top part of a single-precision pattern:
            // 0x3F80 in 16 bits becomes 0x3F800000, which is 1.0.
            if (bits < 32) {
                pattern <<= (32 - bits);
            }
            float number = 0;
            std::memcpy(&number, &pattern, sizeof number);
            GenTreeItem item;
            item.m_column[0].m_text = field.m_presentation.prefixText;
            item.m_column[0].m_bold = field.m_presentation.prefixBold;
            item.m_column[0].m_colour = field.m_presentation.prefixColour;
            if (FillFloatItem(item, static_cast<double>(number), field.m_presentation)) {
                m_decoder->AppendLine(node, item);
            }
            // A float leaves m_value as it was, so elements bound to this field do not see the new
            // number.
            return;
        }
        std::uint64_t value = raw;
        // Added before the value is stored, so a length taken from this field includes the extra
        // one.
        if (encoding == kEncodingBslbfPlus1 || encoding == kEncodingUimsbfPlus1) {
            value += 1;
        }
        // Copies the sign bit into all higher bits: 1110 in 4 bits becomes -2. From 32 bits on,
        // the low half already has the right sign when read as a signed integer.
        if (encoding == kEncodingTcimsbf && bits > 0 && bits < 32 && ((value >> (bits - 1)) & 1) != 0) {
            value |= ~((std::uint64_t{1} << bits) - 1);
        }
        field.m_value = value;
        const auto low = static_cast<std::uint32_t>(value);
        switch (field.m_semantics) {
        case kSemanticsPrivateDataSpecifier:
            // Only whether the specifier is zero is kept, and only within a loop whose body starts
            // with a descriptor.
            if (m_inDescriptorLoop) {
                m_privateDataSpecifier = low != 0 ? 1 : 0;
            }
            break;
        case kSemanticsStreamType:
            m_streamType = static_cast<std::int32_t>(low);
            break;
        case kSemanticsTableIdExt:
            // The array has room for three values; later ones are still shown but not collected.
            if (m_tableIdExtCount < 3) {
                m_tableIdExtValues[m_tableIdExtCount++] = static_cast<std::int32_t>(low);
            }
            break;
        default:
            break;
        }
        AddValueLine(node, low, static_cast<std::uint32_t>(value >> 32), field.m_presentation);
        return;
    }
    switch (encoding) {
    case kEncodingEscapedValue:
    case kEncodingEscapedValuePlus1: {
        // For this encoding m_length holds the packed part widths and not a number of bits.
        std::uint64_t value = ReadEscapedValue(field.m_length);
        if (encoding == kEncodingEscapedValuePlus1) {
            value += 1;
        }
        field.m_value = value;
        AddValueLine(node, static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32),
                     field.m_presentation);
        return;
    }
    case kEncodingAlign: {
        if (field.m_length > 0) {
            // Counted from the start of the cursor, which inside a descriptor is its tag byte. At
            // bit 13 with an alignment of 8, 3 bits are skipped.
            const std::int64_t misalignment = m_cursor.BitPosition() % field.m_length;
            if (misalignment != 0) {
                SkipBits(field.m_length - misalignment);
            }
        }
        return;
    }
    case kEncodingIpAddr:
    case kEncodingIpAddrSlash:
    case kEncodingMacAddr:
        DecodeAddressField(field, node);
        return;
    case kEncodingString:
        DecodeStringField(field, node);
        return;
    default:
        return;
    }
}

void DecodeContext::DecodeAddressField(const FieldEl& constField, GenTreeNode& node)
{
    auto& field = const_cast<FieldEl&>(constField);
    // The slash form keeps its last byte for the number after the slash: 40 bits give four address
    // bytes and one more.
    std::int32_t count = field.m_length / 8;
    if (field.m_encoding == kEncodingIpAddrSlash) {
        --count;
    }
    std::u16string text;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto byte = static_cast<std::uint32_t>(ReadBits(8));
        if (field.m_encoding == kEncodingMacAddr) {
            if (i > 0) {
                text += u'-';
            }
            text += WideText::HexToText(byte, 2, true);
        } else {
            if (i > 0) {
                text += u'.';
            }
            text += WideText::UInt32ToText(byte);
        }
    }
    if (field.m_encoding == kEncodingIpAddrSlash) {
        text += u'/';
        text += WideText::UInt32ToText(static_cast<std::uint32_t>(ReadBits(8)));
    }
    // Lets DecodeLoopElement use the text as the title of a loop entry.
    if (field.m_keepText) {
        field.m_keptText = text;
    }
    AddTextLines(node, text, field.m_presentation);
}

void DecodeContext::DecodeStringField(const FieldEl& constField, GenTreeNode& node)
{
    auto& field = const_cast<FieldEl&>(constField);
    // Called once only, since a length from an array variable moves on with each read.
    const std::int64_t count = StringUnitCount(field);
    const std::int32_t width = field.m_length;
    if (count < 0 || width < 0 || width > 32) {
        BitCursor::ThrowOutOfBounds();
    }
    const bool nullTerminated = field.m_lengthMode == kLengthNullTerminated && field.m_fixedLength == 0;
    std::u16string text;
    switch (field.m_stringType) {
    case kStringDvbText:
    case kStringUtf8: {
        std::uint8_t bytes[kMaxTextBytes];
        std::size_t kept = 0;
        // Reads every unit even when the buffer is full, so the cursor ends behind the field and
        // not behind the kept part.
        for (std::int64_t i = 0; i < count && width > 0; ++i) {
            const auto unit = static_cast<std::uint32_t>(ReadBits(static_cast<std::uint32_t>(width)));
            // The terminator is consumed but not kept, so the next field starts right behind it.
            if (nullTerminated && (unit & 0xFF) == 0) {
                break;
            }
            if (kept < kMaxTextBytes) {
                bytes[kept++] = static_cast<std::uint8_t>(unit);
            }
        }
        if (field.m_stringType == kStringDvbText) {
            text = DecodeDvbText(bytes, static_cast<std::int32_t>(kept), m_defaultCharTable);
            // Makes control codes visible: those below 0x20 become the replacement character, and
            // the DVB line break 0x8A becomes a bullet, so the text stays on one line.
            for (char16_t& c : text) {
                if (c < 0x20) {
                    c = 0xFFFD;
                } else if (c == 0x8A || c == 0xC28A || c == 0xE08A) {
                    c = 0x25CF;
                }
            }
        } else {
            text = WideText::FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes), kept));
            if (text.size() > kMaxUtf8Units) {
                text.resize(kMaxUtf8Units);
            }
        }
        break;
    }
    case kStringUtf16: {
        for (std::int64_t i = 0; i < count && width > 0; ++i) {
            const auto unit = static_cast<std::uint32_t>(ReadBits(static_cast<std::uint32_t>(width)));
            if (nullTerminated && (unit & 0xFFFF) == 0) {
                break;
            }
            if (text.size() < kMaxTextBytes) {
                text += static_cast<char16_t>(unit);
            }
        }
        // A fixed-size name is padded with zero units (the short names of virtual channels):
        // the text ends at the first of them, and the padding stays consumed.
        if (const std::size_t zero = text.find(u'\0'); zero != std::u16string::npos) {
            text.resize(zero);
        }
        break;
    }
    case kStringAtscCompressedText: {
        std::vector<std::uint8_t> bytes;
        // The count comes from the stream, so only a modest amount is reserved up front; beyond it
        // the vector grows with bytes that were really read.
        bytes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 4096)));
        for (std::int64_t i = 0; i < count && width > 0; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(ReadBits(static_cast<std::uint32_t>(width))));
        }
        // Both fields must come before the text in the template, as their stored values are used
        // here. An unbound one counts as 0.
        const std::int32_t compression =
            field.m_compressionTypeField ? static_cast<std::int32_t>(field.m_compressionTypeField->m_value) : 0;
        const std::int32_t mode = field.m_modeField ? static_cast<std::int32_t>(field.m_modeField->m_value) : 0;
        AtscHuffmanEncoding decoder;
        text = decoder.DecodeSegment(compression, mode, bytes.data(), bytes.size());
        break;
    }
    case kStringHex:
    case kStringHex16: {
        // A hidden dump is skipped without being formatted, and it leaves no kept text either.
        if (field.m_presentation.kind == kPresentationNone) {
            SkipBits(count * width);
            return;
        }
        std::int64_t limit = kHexDumpLimit;
        const Presentation& p = field.m_presentation;
        if (p.kind == kPresentationTextBlock) {
            // "%nn.mmT": a wrapping format with a limit.
            const std::size_t dot = p.valueFormat.find(u'.');
            if (dot != std::u16string::npos) {
                const std::int32_t mm = ReadDecimal(std::u16string_view(p.valueFormat).substr(dot + 1));
                // Only a positive number replaces the default limit of 8000 characters.
                if (mm > 0) {
                    limit = mm;
                }
            }
        }
        text = HexDumpUnits(width, count, limit, field.m_stringType == kStringHex,
                            field.m_stringType == kStringHex16);
        break;
    }
    default:
        // An unknown string type shows nothing but still consumes its bits, so the following
        // fields keep their place.
        SkipBits(count * width);
        return;
    }
    if (field.m_keepText) {
        field.m_keptText = text;
    }
    AddTextLines(node, text, field.m_presentation);
}

std::u16string DecodeContext::HexDumpUnits(std::int32_t unitWidth, std::int64_t count, std::int64_t limit,
                                           bool prefix0x, bool groups)
{
    std::u16string text;
    if (count <= 0) {
        return text;
    }
    // A unit of 1 bit is shown as bytes with the rest behind them: 20 bits become two bytes and a
    // last group of 4 bits.
    std::int64_t units = count;
    std::int32_t width = unitWidth;
    std::int32_t lastBits = 0;
    if (unitWidth == 1) {
        units = count / 8;
        lastBits = static_cast<std::int32_t>(count % 8);
        width = 8;
    }
    if (width <= 0) {
        return text;
    }
    // Rounds up to whole hex digits: 8 bits take 2 and 10 bits take 3.
    const int digits = (width + 3) / 4;
    auto writeUnit = [&](std::int64_t index, std::uint64_t value) {
        // Grouping widens the gaps: two spaces before unit 4 and three before unit 8.
        if (index > 0) {
            text += u' ';
            if (groups && index % 4 == 0) {
                text += u' ';
            }
            if (groups && index % 8 == 0) {
                text += u' ';
            }
        }
        if (prefix0x) {
            text += u"0x";
        }
        text += WideText::HexToText(value, digits, true);
    };
    for (std::int64_t i = 0; i < units; ++i) {
        // The limit counts characters of text, prefixes and spaces included. It is tested before a
        // unit is added, so the text may exceed it by one unit and the dots.
        if (static_cast<std::int64_t>(text.size()) > limit) {
            // The units left out are still consumed, down to the last odd bits.
            SkipBits((units - i) * width + lastBits);
            text += u"...";
            return text;
        }
        writeUnit(i, ReadBits(static_cast<std::uint32_t>(width)));
    }
    if (lastBits > 0) {
        if (static_cast<std::int64_t>(text.size()) > limit) {
            SkipBits(lastBits);
            text += u"...";
            return text;
        }
        text += u' ';
        if (prefix0x) {
            text += u"0x";
        }
        text += WideText::HexToText(ReadBits(static_cast<std::uint32_t>(lastBits)), 1, true);
    }
    return text;
}

// ---- descriptors ---------------------------------------------------------------------------------

void DecodeContext::DecodeDescriptor(GenTreeNode& node)
{
    // Nested descriptors recurse through DecodeBody, so the data could otherwise drive the stack
    // as deep as it likes. The nearest sized macro or enclosing descriptor catches the error.
    if (m_descriptorDepth >= kMaxDescriptorDepth) {
        ThrowText(u"Descriptors nested too deeply");
    }
    // Tag, length and extension are read from a copy, because the template's body reads them again
    // from the tag byte on.
    BitCursor peek = m_cursor;
    const std::uint8_t* tagByte = m_cursor.current;
    const auto tag = static_cast<std::int32_t>(peek.ReadBits(8));
    std::int64_t length = 0;
    const bool dvbLike = m_standard == kStandardDvb || m_standard == kStandardDvbRcs || m_standard == kStandardIsdb ||
                         m_standard == kStandardIsdbAlias;
    // Here the stored length counts the tag and length bytes as well: 10 means 8 bytes of content.
    // From this point length excludes the two bytes in each of the cases.
    if (m_lengthIncludesHeader) {
        length = static_cast<std::int64_t>(peek.ReadBits(8)) - 2;
    } else if (dvbLike && tag == 0x7F) {
        length = static_cast<std::int64_t>(peek.ReadBits(8));
    } else {
        // This first lookup only finds out how wide the length field is; the template for decoding
        // is chosen once the extension is known.
        const DescriptorTemplate* plain =
            m_decoder->FindDescriptorTemplate(tag, -1, m_privateDataSpecifier, m_standard);
        length = static_cast<std::int64_t>(peek.ReadBits(DescriptorLengthWidth(plain)));
    }
    std::int32_t extension = -1;
    // The copy stands right behind the length, so the next byte is the extension tag, provided
    // there is any content.
    if ((tag == 0x3F || (tag == 0x7F && m_extensionDescriptors)) && length >= 1) {
        extension = static_cast<std::int32_t>(peek.ReadBits(8));
    }
    DescriptorTemplate* descriptor =
        m_decoder->FindDescriptorTemplate(tag, extension, m_privateDataSpecifier, m_standard);
    if (descriptor == nullptr) {
        if (extension < 0) {
            // Falls back to the general templates: -2 for the user-defined tags 0x80 to 0xFE, -1
            // for the others.
            descriptor = m_decoder->FindDescriptorTemplate((tag >= 0x80 && tag <= 0xFE) ? -2 : -1, -1,
                                                           m_privateDataSpecifier, m_standard);
        } else {
            // An unknown extension is decoded with the template of the plain tag, if there is one.
            descriptor = m_decoder->FindDescriptorTemplate(tag, -1, m_privateDataSpecifier, m_standard);
        }
    }
    if (descriptor == nullptr) {
        ShowRawDescriptor(node, tag, extension, length, nullptr);
        return;
    }
    ResetVariables(descriptor->m_variables);

    DecodeContext inner(*m_decoder, m_cursor);
    const std::int64_t available = m_cursor.end - tagByte;
    // Cut to what is left after the tag byte, so a length that is too large cannot let the inner
    // context read beyond the outer range.
    const std::int64_t size = std::clamp<std::int64_t>(length + 2, 0, available);
    // With the tag byte as its start, the inner cursor counts bit positions from the beginning of
    // the descriptor.
    inner.m_cursor.start = tagByte;
    inner.m_cursor.current = tagByte;
    inner.m_cursor.end = tagByte + size;
    inner.m_sectionNumber = -1;
    inner.m_extensionDescriptors = m_extensionDescriptors;
    inner.m_defaultCharTable = m_defaultCharTable;
    inner.m_privateDataSpecifier = m_privateDataSpecifier;
    inner.m_inDescriptorLoop = m_inDescriptorLoop;
    inner.m_streamType = m_streamType;
    // Nested lookups follow the standard of the template found, which may differ from the one
    // searched with.
    inner.m_standard = descriptor->m_standard;
    inner.m_variables = &descriptor->m_variables;
    inner.m_descriptorDepth = m_descriptorDepth + 1;

    const TextFormat& longName = descriptor->m_longName;
    GenTreeItem headerItem = MakeFormatItem(longName, u"", u"");
    headerItem.m_column[1].m_text = u"  ";
    headerItem.m_column[2].m_text = u"  ";
    headerItem.m_image = longName.icon;
    // Added before the body is decoded because the body's lines hang below it; if decoding fails,
    // the whole branch is removed again.
    GenTreeNode* header = m_decoder->AppendLine(node, headerItem);

    bool failed = false;
    std::u16string error;
    try {
        inner.DecodeBody(descriptor->m_body, *header);
    } catch (const std::u16string& text) {
        failed = true;
        error = text;
    }
    // Carried back so that a private data specifier descriptor affects the descriptors after it.
    // The other state of the inner context ends with it.
    m_privateDataSpecifier = inner.m_privateDataSpecifier;
    const std::int64_t leftOver = inner.m_cursor.current < inner.m_cursor.end ? inner.m_cursor.BitsRemaining() : 0;
    // Fewer than 8 unread bits count as a full match; a whole unread byte means that template and
    // data disagree.
    if (!failed && leftOver < 8) {
        // The outer cursor moves by the declared length, not by what the body read.
        m_cursor.SkipBytes(length + 2);
        return;
    }
    node.RemoveChild(header);
    delete header;
    std::u16string reason = u"Wrong size";
    // A specific reason is given only if the data was nearly used up and the failure was not a
    // read past the end; otherwise the size is named as the cause.
    if (failed && leftOver < 8 && error != kOutOfBoundsError) {
        reason = error;
    }
    GenTreeNode* raw = nullptr;
    // The outer cursor still stands on the tag here, and this call both dumps the bytes and moves
    // behind them.
    ShowRawDescriptor(node, tag, extension, length, &descriptor->m_name, &raw);
    if (raw != nullptr) {
        raw->Item().m_column[1].m_colour = kRawErrorColour;
        GenTreeItem errorItem = MakeValueOnlyItem(u"Error in descriptor (" + reason + u")");
        errorItem.m_column[1].m_colour = kErrorColour;
        m_decoder->AppendLine(*raw, errorItem);
    }
}

// Shows the whole descriptor, tag and length included, as a hex dump. The caller must not have
// moved the cursor, because this method does it.
void DecodeContext::ShowRawDescriptor(GenTreeNode& node, std::int32_t tag, std::int32_t extension,
                                      std::int64_t length, const std::u16string* name, GenTreeNode** rawLine)
{
    std::u16string title;
    const bool userDefined = tag >= 0x80 && tag <= 0xFE;
    if (name != nullptr) {
        title = *name;
    } else {
        title = userDefined ? u"User-Defined Descriptor" : u"Unknown Descriptor";
    }
    title += extension >= 0 ? FormatMessage(u" (tag=0x%02X, ext=0x%02X)", tag, extension)
                            : FormatMessage(u" (tag=0x%02X)", tag);
    const TextFormat& style = m_decoder->Templates().m_formats.descHeader;
    GenTreeItem item;
    item.m_column[0] = {title, style.bold, style.colour};
    item.m_column[1] = {u"  ", style.bold, style.colour};
    item.m_column[2].m_text = u"  ";
    item.m_image = 47;
    GenTreeNode* raw = m_decoder->AppendLine(node, item);
    // Handed out before the skip below, which may throw.
    if (rawLine != nullptr) {
        *rawLine = raw;
    }
    const std::int64_t count = length + 2;
    // A length of -2, from a length byte of 0 that includes the header, moves nothing. A loop by
    // length then reports that no bits were read.
    if (count > 0) {
        const std::uint8_t* bytes = m_cursor.current;
        // Skipped before the dump, so a range that runs past the end throws before its bytes are
        // touched.
        m_cursor.SkipBytes(count);
        m_decoder->AddHexDump(*raw, bytes, count);
    }
}

// ---- macros and conditions ---------------------------------------------------------------------

void DecodeContext::DecodeMacro(const MacroEl& macro, GenTreeNode& node)
{
    // Without a prefix text the macro has no line of its own, and its contents join the lines of
    // the caller.
    GenTreeNode* target = &node;
    if (!macro.m_prefix.text.empty()) {
        GenTreeItem item = MakeFormatItem(macro.m_prefix, u"", u"");
        item.m_image = macro.m_prefix.icon != -1 ? macro.m_prefix.icon : 6;
        if (macro.m_startExpanded) {
            item.m_flags |= GenTreeItem::FlagShowExpanded;
        }
        target = m_decoder->AppendLine(node, item);
    }
    const std::int32_t savedStandard = m_standard;
    m_standard = macro.m_standard;
    // A macro without a size has no known end to resume at, so its errors pass on to the caller.
    // The standard is put back first, because an outer sized macro may go on with this context.
    if (macro.m_lengthUnit == 0) {
        try {
            DecodeBody(macro.m_body, *target);
        } catch (...) {
            m_standard = savedStandard;
            throw;
        }
        m_standard = savedStandard;
        return;
    }
    // The size is in bits: a unit of 8 and a field value of 10 give 80. Without a length field it
    // is one unit.
    std::int64_t size = macro.m_lengthUnit;
    if (macro.m_lengthField != nullptr) {
        size *= FieldLengthValue(*macro.m_lengthField);
    }
    // Tested before the cursor's end is changed, so only the standard has to be restored here.
    if (size < 0 || size > m_cursor.BitsRemaining()) {
        m_standard = savedStandard;
        BitCursor::ThrowOutOfBounds();
    }
    const std::int64_t endBit = m_cursor.BitPosition() + size;
    const std::uint8_t* savedEnd = m_cursor.end;
    // The end can only lie on a whole byte, so it is rounded up: an end at bit 20 becomes 3 bytes.
    // The exact bit is checked after the body.
    m_cursor.end = m_cursor.start + (endBit + 7) / 8;
    // The target may already hold lines from outside the macro; this index keeps them when the
    // macro's own are removed.
    const std::size_t linesBefore = target->ChildCount();
    std::u16string error;
    bool failed = false;
    try {
        DecodeBody(macro.m_body, *target);
    } catch (const std::u16string& text) {
        failed = true;
        error = text;
    }
    const std::int64_t unread = endBit - m_cursor.BitPosition();
    // Less than one unit left over is accepted as padding.
    if (failed || unread >= macro.m_lengthUnit) {
        RemoveChildrenFrom(*target, linesBefore);
        GenTreeItem item = MakeValueOnlyItem(u"Error in " + macro.m_macroName +
                                             (failed ? u": " + error : std::u16string(u": wrong size")));
        item.m_column[1].m_colour = kErrorColour;
        m_decoder->AppendLine(*target, item);
    }
    m_cursor.end = savedEnd;
    // Goes to the declared end whatever the body did, so the elements after the macro decode
    // correctly even when it failed.
    m_cursor.SeekBit(endBit);
    m_standard = savedStandard;
}

void DecodeContext::DecodeIf(const IfEl& element, GenTreeNode& node)
{
    // This value is compared when no source is bound, so a condition on -1 would then hold.
    std::int32_t value = -1;
    if ((element.m_flags & IfEl::kFlagField) != 0 && element.m_boundField != nullptr) {
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(element.m_boundField->m_value));
    } else if ((element.m_flags & IfEl::kFlagVariable) != 0 && element.m_boundVariable != nullptr) {
        // Reads the variable directly, unlike GetVariableValue, so testing an array looks at its
        // last assigned value and does not move its read position.
        value = element.m_boundVariable->value;
    } else if ((element.m_flags & IfEl::kFlagStreamType) != 0) {
        value = m_streamType;
    }
    bool result = false;
    const auto& constants = element.m_constants;
    switch (element.m_comparison) {
    case kCompareEquals:
        // Holds when any one of the constants matches.
        result = std::find(constants.begin(), constants.end(), value) != constants.end();
        break;
    case kCompareNotEqual:
        // Holds when none of the constants matches. With an empty list all four comparisons are
        // false and the else branch is taken.
        result = !constants.empty() && std::find(constants.begin(), constants.end(), value) == constants.end();
        break;
    case kCompareLargerThan:
        result = !constants.empty() && value > constants.front();
        break;
    case kCompareSmallerThan:
        result = !constants.empty() && value < constants.front();
        break;
    default:
        break;
    }
    if (result) {
        DecodeBody(element.m_thenList, node);
    } else if ((element.m_flags & IfEl::kFlagElse) != 0) {
        DecodeBody(element.m_elseList, node);
    }
}

// ---- loops ---------------------------------------------------------------------------------------

void DecodeContext::DecodeLoopElement(const LoopEl& loop, GenTreeNode& node)
{
    bool byLength = true;
    std::int64_t bits = 0;
    std::int64_t count = 0;
    if (loop.m_lengthMode == kLengthImplicit) {
        if (loop.m_lengthInBytes) {
            // The loop takes the rest of the range, less the reserve, and is treated as empty if
            // nothing is left.
            bits = std::max<std::int64_t>(BitsRemainingWithoutReserve(), 0);
        } else {
            byLength = false;  // an implicit count never runs its body
        }
    } else {
        std::int64_t source = 0;
        if (loop.m_lengthMode == kLengthVariable) {
            // The length is read once, before the first pass, so assignments in the body cannot
            // change it.
            source = GetVariableValue(loop.m_lengthFieldName);
        } else if (loop.m_lengthField != nullptr) {
            source = FieldLengthValue(*loop.m_lengthField);
        }
        if (loop.m_lengthInBytes) {
            bits = source * 8;
        } else {
            byLength = false;
            count = source;
        }
    }
    // A negative length is an error, while a negative count further down only leaves the loop
    // without entries.
    if (byLength && bits < 0) {
        BitCursor::ThrowOutOfBounds();
    }
    if ((byLength && bits == 0) || (!byLength && count == 0)) {
        if ((loop.m_flags & LoopEl::kFlagEmptyText) != 0) {
            GenTreeItem item = MakeFormatItem(loop.m_emptyText, u"", u"");
            item.m_image = loop.m_emptyText.icon != -1 ? loop.m_emptyText.icon : 6;
            m_decoder->AppendLine(node, item);
        }
        return;
    }
    GenTreeNode* target = &node;
    bool countInHeader = false;
    if ((loop.m_flags & LoopEl::kFlagHeader) != 0) {
        GenTreeItem item = MakeFormatItem(loop.m_headerText, u"", u"");
        if (loop.m_headerText.icon != -1) {
            item.m_image = loop.m_headerText.icon;
        }
        if ((loop.m_flags & LoopEl::kFlagStartExpanded) != 0) {
            item.m_flags |= GenTreeItem::FlagShowExpanded;
        }
        std::u16string& first = item.m_column[0].m_text;
        // A # at the end of the header text is a marker: it is removed, and the number of lines
        // below the header is shown once the loop is done.
        if (!first.empty() && first.back() == u'#') {
            first.pop_back();
            countInHeader = true;
        }
        target = m_decoder->AppendLine(node, item);
    }
    if (!byLength && count < 0) {
        return;
    }
    // The loop's private data specifier, descriptor-loop state and standard last only for the
    // loop, also when it fails: a sized macro that contains the failure goes on reading after it.
    struct LoopState {
        DecodeContext& context;
        std::uint8_t pds;
        bool inDescriptorLoop;
        std::int32_t standard;
        ~LoopState()
        {
            context.m_privateDataSpecifier = pds;
            context.m_inDescriptorLoop = inDescriptorLoop;
            context.m_standard = standard;
        }
    } restore{*this, m_privateDataSpecifier, m_inDescriptorLoop, m_standard};
    // Each loop starts without a specifier, so one set in an earlier descriptor loop does not
    // affect its descriptors.
    m_privateDataSpecifier = 0;
    // The first element alone decides this. Descriptors then go straight below the target, without
    // a line per entry.
    const bool descriptorLoop = !loop.m_body.empty() && loop.m_body.front()->m_kind == kElementDescriptor;
    m_inDescriptorLoop = descriptorLoop;

    auto pass = [&]() {
        if (descriptorLoop) {
            DecodeBody(loop.m_body, *target);
            return;
        }
        FieldEl* entryField = loop.m_entryField;
        GenTreeItem item;
        const bool entryFieldShown =
            (loop.m_flags & LoopEl::kFlagEntryField) != 0 && entryField != nullptr &&
            loop.m_entryPresentation.kind != kPresentationNone;
        // The title comes from a field that the body has yet to read, so the line is added empty
        // and filled after the body.
        if (entryFieldShown) {
            item = MakeTextItem(u"", u"", u"");
            // Text kept in the previous pass would otherwise title this entry if its field is not
            // read again.
            entryField->m_keptText.clear();
        } else if ((loop.m_flags & LoopEl::kFlagFixedEntry) != 0) {
            item = MakeFormatItem(loop.m_fixedEntryText, u"", u"");
            if (loop.m_fixedEntryText.icon != -1) {
                item.m_image = loop.m_fixedEntryText.icon;
            }
        } else {
            item = MakeTextItem(u"No entry header?!", u"", u"");
        }
        GenTreeNode* entry = m_decoder->AppendLine(*target, item);
        DecodeBody(loop.m_body, *entry);
        if (entryFieldShown) {
            GenTreeItem& line = entry->Item();
            // A field that kept text is shown by it; other fields are shown by their number.
            if (!entryField->m_keptText.empty()) {
                FillTextItem(line, entryField->m_keptText, loop.m_entryPresentation);
            } else {
                FillValueItem(line, static_cast<std::uint32_t>(entryField->m_value),
                              static_cast<std::uint32_t>(entryField->m_value >> 32), loop.m_entryPresentation);
            }
        }
        if ((loop.m_flags & LoopEl::kFlagIconField) != 0 && loop.m_iconField != nullptr) {
            const FieldEl& icon = *loop.m_iconField;
            // The icon field's value is looked up in its mapping; without an entry, or with an
            // icon of -1, the line keeps the icon it has.
            if (const TextFormat* found = FindMappingEntry(icon.m_presentation.mappingName,
                                                           static_cast<std::int32_t>(icon.m_value))) {
                if (found->icon != -1) {
                    entry->Item().m_image = found->icon;
                }
            }
        }
    };
    // Adds a line instead of throwing, so the entries decoded so far stay in the tree.
    auto cutOff = [&]() {
        GenTreeItem item = MakeValueOnlyItem(FormatMessage(u"Loop stopped after %d entries", kMaxLoopPasses));
        item.m_column[1].m_colour = kErrorColour;
        m_decoder->AppendLine(*target, item);
    };

    if (byLength) {
        if (bits > m_cursor.BitsRemaining()) {
            BitCursor::ThrowOutOfBounds();
        }
        const std::int64_t endBit = m_cursor.BitPosition() + bits;
        const std::uint8_t* savedEnd = m_cursor.end;
        // Narrowing the end keeps the body, and inner loops that take the rest, within this loop.
        // It is rounded up to a byte, so the loop condition tests the exact bit.
        m_cursor.end = m_cursor.start + (endBit + 7) / 8;
        std::int32_t passes = 0;
        try {
            while (m_cursor.BitPosition() < endBit) {
                if (passes == kMaxLoopPasses) {
                    cutOff();
                    // The length tells where the loop ends, so whatever follows it is still read
                    // at the right place.
                    m_cursor.SeekBit(endBit);
                    break;
                }
                const std::int64_t before = m_cursor.BitPosition();
                pass();
                ++passes;
                // A pass that consumes nothing would repeat without end, for example when a
                // condition skips the whole body.
                if (m_cursor.BitPosition() == before) {
                    ThrowAtElement(loop.m_position, u"No bits are read in the loop, therefore the loop is infinite.");
                }
            }
        } catch (...) {
            // An enclosing sized macro may catch this error and go on with the same cursor, so the
            // narrowed end must not stay behind.
            m_cursor.end = savedEnd;
            throw;
        }
        m_cursor.end = savedEnd;
    } else {
        for (std::int64_t i = 0; i < count; ++i) {
            if (i == kMaxLoopPasses) {
                cutOff();
                // A loop by count has no known end to jump to, so the cursor stays behind the last
                // pass.
                break;
            }
            pass();
        }
    }
    if (countInHeader) {
        // Counts the child lines and not the passes, so the line about a stopped loop is included.
        target->Item().m_column[2].m_text = u"  (" + WideText::UInt64ToText(target->ChildCount()) + u")";
    }
}

// ---- variables -----------------------------------------------------------------------------------

VariableDecl* DecodeContext::FindVariable(std::u16string_view name) const
{
    if (m_variables == nullptr) {
        return nullptr;
    }
    const auto found = m_variables->find(std::u16string(name));
    return found == m_variables->end() ? nullptr : &found->second;
}

// Reading an array has a side effect: each call returns the next element and 0 after the last.
// Elements 3 and 5 give 3, 5, 0. The index operator sets the position, and ResetVariables puts it
// back to the start.
std::int32_t DecodeContext::GetVariableValue(std::u16string_view name)
{
    VariableDecl* variable = FindVariable(name);
    if (variable == nullptr) {
        return 0;
    }
    if (!variable->isArray) {
        return variable->value;
    }
    if (variable->readPosition >= 0 && static_cast<std::size_t>(variable->readPosition) < variable->elements.size()) {
        return variable->elements[static_cast<std::size_t>(variable->readPosition++)];
    }
    return 0;
}

std::int32_t DecodeContext::OperandValue(const Operand& operand)
{
    switch (operand.kind) {
    case kOperandConstant:
        return operand.constant;
    case kOperandField:
        // Takes the low 32 bits as a signed number, so a field value of 0xFFFFFFFF counts as -1.
        return operand.boundField ? static_cast<std::int32_t>(static_cast<std::uint32_t>(operand.boundField->m_value))
                                  : 0;
    case kOperandVariable:
        return GetVariableValue(operand.name);
    default:
        return 0;
    }
}

namespace {

// The position of the highest set bit: 8 and 9 both give 3. For 0 the result is 0.
std::int32_t FloorLog2(std::uint32_t c)
{
    std::int32_t result = 0;
    while (c > 1) {
        c >>= 1;
        ++result;
    }
    return result;
}

// The modes differ around powers of two. For 8 the default gives 3, mode 1 gives 2, mode 2 gives 4
// and mode 3 gives 3; for 9 they give 3, 3, 4 and 4. Modes 2 and 3 never go below 1.
std::int32_t Log2ByMode(std::uint32_t c, std::int32_t mode)
{
    switch (mode) {
    case 1:
        return c >= 3 ? FloorLog2(c - 1) : 0;
    case 2:
        return c >= 2 ? FloorLog2(c) + 1 : 1;
    case 3:
        return c >= 2 ? FloorLog2(c - 1) + 1 : 1;  // ceil(log2(c))
    default:
        return c >= 2 ? FloorLog2(c) : 0;
    }
}

// Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648. The callers compute in 64 bits,
// where sums and products of two 32-bit numbers fit.
std::int32_t Wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

}  // namespace

void DecodeContext::ApplyVariableAssignment(const VarAssignEl& element, GenTreeNode& node)
{
    VariableDecl* target = FindVariable(element.m_variableName);
    // With an unknown target the operands are not evaluated either, so no array moves on, and no
    // line is added.
    if (target == nullptr) {
        return;
    }
    const bool hasOperand1 = (element.m_flags & VarAssignEl::kFlagOperand1) != 0;
    const bool hasOperand2 = (element.m_flags & VarAssignEl::kFlagOperand2) != 0;
    const std::int32_t op = element.m_operator;
    // Evaluated on demand, because reading an operand can advance an array; each case below calls
    // only those it needs, and once.
    auto operand1 = [&]() { return hasOperand1 ? OperandValue(element.m_operand1) : 0; };
    auto operand2 = [&]() { return hasOperand2 ? OperandValue(element.m_operand2) : 0; };
    // Set for a plain variable as well; whether it is an array has to be tested separately.
    VariableDecl* arrayOperand =
        element.m_operand1.kind == kOperandVariable ? FindVariable(element.m_operand1.name) : nullptr;

    std::int32_t a = 0;
    std::int32_t b = 0;
    switch (op) {
    case kAssignAssignment:
        // Picks one element of an array by index. The first operand is not read as a value here,
        // so the array's read position stays, and an index out of range leaves the target
        // unchanged.
        if (!target->isArray && hasOperand2 && arrayOperand != nullptr && arrayOperand->isArray) {
            b = operand2();
            if (b >= 0 && static_cast<std::size_t>(b) < arrayOperand->elements.size()) {
                target->value = arrayOperand->elements[static_cast<std::size_t>(b)];
            }
            break;
        }
        a = operand1();
        target->value = a;
        // An array target takes the value at the index given, or at its end without one. Writing
        // index 4 into two elements grows the array to five, with zeros in the gap.
        if (target->isArray) {
            if (hasOperand2) {
                b = operand2();
                // An index comes from the data, so the limit keeps it from claiming a huge array;
                // beyond it only the plain value is set.
                if (b >= 0 && static_cast<std::size_t>(b) < kMaxArrayElements) {
                    auto& elements = target->elements;
                    if (elements.size() < static_cast<std::size_t>(b) + 1) {
                        elements.resize(static_cast<std::size_t>(b) + 1, 0);
                    }
                    elements[static_cast<std::size_t>(b)] = a;
                }
            } else if (target->elements.size() < kMaxArrayElements) {
                target->elements.push_back(a);
            }
        }
        break;
    case kAssignAdd:
        a = operand1();
        b = operand2();
        target->value = Wrap(std::int64_t{a} + b);
        break;
    case kAssignSubtract:
        a = operand1();
        b = operand2();
        target->value = Wrap(std::int64_t{a} - b);
        break;
    case kAssignMultiply:
        a = operand1();
        b = operand2();
        target->value = Wrap(std::int64_t{a} * b);
        break;
    case kAssignDivide:
        // The divisor is read first. This matters when both operands name the same array: its next
        // element is the divisor and the one after it the dividend. Division by zero gives the
        // largest integer.
        b = operand2();
        a = operand1();
        // The smallest integer divided by -1 wraps back to itself instead of overflowing.
        target->value = b == 0 ? INT32_MAX : Wrap(std::int64_t{a} / b);
        break;
    case kAssignModulus:
        b = operand2();
        a = operand1();
        // A modulus by zero returns the first operand. In 64 bits the smallest integer with -1 is
        // harmless and gives 0.
        target->value = b == 0 ? a : static_cast<std::int32_t>(std::int64_t{a} % b);
        break;
    case kAssignLog2:
        a = operand1();
        target->value = Log2ByMode(static_cast<std::uint32_t>(a), hasOperand2 ? operand2() : 0);
        break;
    // Finds the group an index falls into by adding up the group sizes. With sizes 4, 4 and 8,
    // index 9 lies below 16 but not below 8, so the result is 8. An index beyond the last group
    // leaves the target unchanged.
    case kAssignGetGroupSize:
        if (arrayOperand != nullptr) {
            b = operand2();
            std::int64_t sum = 0;
            for (const std::int32_t e : arrayOperand->elements) {
                sum += e;
                if (b < sum) {
                    target->value = e;
                    break;
                }
            }
        }
        break;
    case kAssignIndex:
        a = operand1();
        if (target->isArray) {
            // Chooses the element the next read returns. A position outside the array is accepted
            // here and makes GetVariableValue return 0.
            target->readPosition = a;
        }
        break;
    default:
        target->value = -1;
        break;
    }
    // Plain assignment has stored its element above, so it must not be appended a second time.
    if (op != kAssignAssignment && target->isArray) {
        if (target->elements.size() < kMaxArrayElements) {
            target->elements.push_back(target->value);
        }
    }
    AddVariableLine(node, target->value, element.m_presentation);
}

// ---- multiple string structures -------------------------------------------------------------------

void DecodeContext::DecodeMultStringStruct(const MultStringStructEl& element, GenTreeNode& node)
{
    // The whole structure is read before anything is shown, so data that breaks off leaves no
    // partial lines.
    std::vector<MultString> strings;
    const auto numberStrings = static_cast<std::int32_t>(ReadBits(8));
    for (std::int32_t i = 0; i < numberStrings; ++i) {
        MultString entry;
        entry.language = static_cast<std::uint32_t>(ReadBits(24));
        const auto numberSegments = static_cast<std::int32_t>(ReadBits(8));
        for (std::int32_t s = 0; s < numberSegments; ++s) {
            MultString::Segment segment;
            segment.compressionType = static_cast<std::int32_t>(ReadBits(8));
            segment.mode = static_cast<std::int32_t>(ReadBits(8));
            segment.count = static_cast<std::int32_t>(ReadBits(8));
            // Points into the section and copies nothing, so the section must stay in memory until
            // the strings are shown. It is taken before the skip, which moves the cursor behind
            // the segment.
            segment.bytes = m_cursor.current;
            SkipBytes(segment.count);
            entry.segments.push_back(segment);
        }
        strings.push_back(std::move(entry));
    }
    ShowMultStringStruct(node, strings, element);
}

// ---- sections ------------------------------------------------------------------------------------

void DecodeTableSection(DecodeContext& context, const std::uint8_t* section, std::size_t size, GenTreeNode& node,
                        const TableTemplate& tableTemplate)
{
    // Resets what one section leaves behind. The standard, the character table, the header-only
    // flag and the section number and count are not touched, so the caller has to set them.
    context.m_cursor = BitCursor(section, size);
    // Stands for no stream type read so far; conditions on the stream type compare with it until
    // such a field is decoded.
    context.m_streamType = -1;
    context.m_tableIdExtCount = 0;
    context.m_tableIdExtValues[0] = context.m_tableIdExtValues[1] = context.m_tableIdExtValues[2] = 0;
    context.m_privateDataSpecifier = 0;
    context.m_inDescriptorLoop = false;
    context.m_inHeader = true;
    // The template counts as constant for the caller, but its variables are the working storage of
    // this decode.
    auto& variables = const_cast<TableTemplate&>(tableTemplate).m_variables;
    ResetVariables(variables);
    // The context goes on pointing into the template after the return, so the template must live
    // as long as the context is used.
    context.m_variables = &variables;
    try {
        // Lines added before a failure stay in the tree, and the error line follows them.
        context.DecodeBody(tableTemplate.m_body, node);
    } catch (const std::u16string&) {
        // Appended outside the line budget: the budget running out is one of the failures it reports.
        GenTreeItem item = MakeValueOnlyItem(u"Error in table. Cannot complete decode!");
        item.m_column[1].m_colour = kErrorColour;
        node.AppendChild(item);
    }
}

}  // namespace TableDecoder
