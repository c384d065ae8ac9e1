// The measuring walk and the probes built on it: MPEG-H configuration packets checked against
// their skeleton, and the table_id_ext values of a section found from the table layouts.

#include "Quillonview/tabledecoder/Evaluator.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/SkeletonBody.h"

#include <algorithm>

namespace TableDecoder {

namespace {

// A field's value as a length or count: sign-extended from the field's width for tcimsbf.
std::int64_t LengthValue(const FieldEl& field)
{
    // Only the low 32 bits count. A 4-bit tcimsbf field holding 0xF has its top bit set, gets all
    // higher bits filled and comes out as -1; with any other encoding the same bits give 15.
    const auto low = static_cast<std::uint32_t>(field.m_value);
    if (field.m_encoding == kEncodingTcimsbf && field.m_length > 0 && field.m_length < 32 &&
        ((low >> (field.m_length - 1)) & 1) != 0) {
        return static_cast<std::int32_t>(low | ~((1u << field.m_length) - 1u));
    }
    return field.m_encoding == kEncodingTcimsbf ? static_cast<std::int32_t>(low) : static_cast<std::int64_t>(low);
}

}  // namespace

// Bounds the work of a walk whose loop counts come from the data. The thrown type is the one
// CheckMpegHPacket catches, so an overlong walk counts as a failed check.
void SkipContext::Step()
{
    if (++m_steps > kMaxSteps) {
        throw std::u16string(u"Measuring walk stopped: too many steps");
    }
}

// The lookup is left to a temporary DecodeContext that is lent this walk's variables, so measuring
// and decoding resolve a name in the same way.
std::int32_t SkipContext::GetVariableValue(std::u16string_view name)
{
    DecodeContext context(*m_decoder, m_cursor);
    context.m_variables = m_variables;
    return context.GetVariableValue(name);
}

// Runs the decoder's own assignment against the shared variables, so later lengths and conditions
// see the result. The tree node it needs is a scratch one that is thrown away.
void SkipContext::ApplyVariableAssignment(VarAssignEl& element)
{
    DecodeContext context(*m_decoder, m_cursor);
    context.m_variables = m_variables;
    GenTreeNode scratch;
    Presentation hidden = element.m_presentation;
    // The element belongs to the template, so its presentation is blanked only for this call and
    // must be put back on both the normal and the throwing path.
    element.m_presentation.kind = kPresentationNone;
    try {
        context.ApplyVariableAssignment(element, scratch);
    } catch (...) {
        element.m_presentation = hidden;
        throw;
    }
    element.m_presentation = hidden;
}

// Moves the cursor past one field. Numeric fields also store their value in the template element,
// which is where later length fields, loop counts and conditions read it; strings, addresses and
// alignment store nothing.
void SkipContext::WalkField(FieldEl& field)
{
    // Bits open to strings that run to the end: with 10 bytes left and a reserve of 4 this is 48.
    // It turns negative when less than the reserve is left, hence the tests for a positive value
    // below.
    const std::int64_t remainingWithoutReserve = m_cursor.BitsRemaining() - std::int64_t{m_trailingReserve} * 8;
    switch (field.m_encoding) {
    case kEncodingString: {
        const std::int64_t width = field.m_length;
        if (field.m_fixedLength == 0 && field.m_lengthMode == kLengthImplicit) {
            if (width > 0 && remainingWithoutReserve > 0) {
                // Only whole characters are skipped: 20 remaining bits at width 8 advance the
                // cursor by 16.
                m_cursor.SkipBits(remainingWithoutReserve - remainingWithoutReserve % width);
            }
        } else if (field.m_fixedLength == 0 && field.m_lengthMode == kLengthNullTerminated) {
            const std::int64_t fit = width > 0 && remainingWithoutReserve > 0 ? remainingWithoutReserve / width : 0;
            // The terminator is consumed together with the text; without one the loop stops after
            // the last character that fits.
            for (std::int64_t i = 0; i < fit; ++i) {
                if (m_cursor.ReadBits(static_cast<std::uint32_t>(std::min<std::int64_t>(width, 64))) == 0) {
                    break;
                }
            }
        } else {
            std::int64_t count = field.m_fixedLength;
            if (count == 0) {
                if (field.m_lengthMode == kLengthVariable) {
                    count = GetVariableValue(field.m_lengthFieldName);
                } else if (field.m_lengthField != nullptr) {
                    count = LengthValue(*field.m_lengthField);
                }
            }
            // A signed length field or a variable can be negative, and that must fail here instead
            // of moving the cursor backwards.
            if (count < 0) {
                BitCursor::ThrowOutOfBounds();
            }
            m_cursor.SkipBits(count * width);
        }
        return;
    }
    case kEncodingEscapedValue:
    case kEncodingEscapedValuePlus1: {
        // Three bit widths are packed into m_length, lowest byte first. An all-ones part means
        // that the next part is added: widths 4, 8 and 16 with parts 15, 255 and 3 give 273, or
        // 274 for the plus-one encoding. A third width of 0 ends the chain after the second part.
        const auto a = static_cast<std::uint32_t>(field.m_length & 0xFF);
        const auto b = static_cast<std::uint32_t>((field.m_length >> 8) & 0xFF);
        const auto c = static_cast<std::uint32_t>((field.m_length >> 16) & 0xFF);
        std::uint64_t value = m_cursor.ReadBits(a);
        if (a < 64 && value == (std::uint64_t{1} << a) - 1) {
            const std::uint64_t second = m_cursor.ReadBits(b);
            value += second;
            if (c != 0 && b < 64 && second == (std::uint64_t{1} << b) - 1) {
                value += m_cursor.ReadBits(c);
            }
        }
        if (field.m_encoding == kEncodingEscapedValuePlus1) {
            value += 1;
        }
        field.m_value = value;
        return;
    }
    case kEncodingIpAddr:
    case kEncodingIpAddrSlash:
    case kEncodingMacAddr:
        m_cursor.SkipBits(field.m_length);
        return;
    case kEncodingAlign:
        if (field.m_length > 0) {
            // At bit 13 with an alignment of 8 the misalignment is 5, so 3 bits are skipped; an
            // aligned position moves nothing.
            const std::int64_t misalignment = m_cursor.BitPosition() % field.m_length;
            if (misalignment != 0) {
                m_cursor.SkipBits(field.m_length - misalignment);
            }
        }
        return;
    default:
        break;
    }
    std::int64_t bits = 0;
    switch (field.m_lengthMode) {
    case kLengthFixed:
        bits = field.m_length;
        break;
    case kLengthVariable:
        bits = std::int64_t{GetVariableValue(field.m_lengthFieldName)} * field.m_length;
        break;
    case kLengthField:
        bits = field.m_lengthField != nullptr ? LengthValue(*field.m_lengthField) * field.m_length : 0;
        break;
    default:
        // Other length modes consume no bits and leave the stored value as it was.
        return;
    }
    if (bits < 0) {
        BitCursor::ThrowOutOfBounds();
    }
    // A wide field keeps its last 64 bits: for 80 bits, 16 are skipped and 64 read.
    if (bits > 64) {
        m_cursor.SkipBits(bits - 64);
        bits = 64;
    }
    std::uint64_t value = m_cursor.ReadBits(static_cast<std::uint32_t>(bits));
    if (field.m_encoding == kEncodingBslbfPlus1 || field.m_encoding == kEncodingUimsbfPlus1) {
        value += 1;
    }
    field.m_value = value;
    // These two values steer later elements: the private flag takes part in the descriptor
    // template lookup, and the stream type feeds conditions that test it.
    if (field.m_semantics == kSemanticsPrivateDataSpecifier) {
        m_privateData = value != 0;
    } else if (field.m_semantics == kSemanticsStreamType) {
        m_streamType = static_cast<std::int32_t>(value);
    }
}

// Walks a syntax list in order and recurses into conditions, loops and macros. Order matters,
// because an element may depend on values that earlier fields have just stored. Nothing is drawn;
// only the cursor and the stored state change.
void SkipContext::WalkBody(const SyntaxList& body)
{
    for (const auto& element : body) {
        Step();
        switch (element->m_kind) {
        case kElementDescriptor: {
            const auto tag = static_cast<std::int32_t>(m_cursor.ReadBits(8));
            std::int64_t length = 0;
            const bool dvbLike = m_standard == kStandardDvb || m_standard == kStandardDvbRcs ||
                                 m_standard == kStandardIsdb || m_standard == kStandardIsdbAlias;
            if (m_lengthIncludesHeader) {
                // Here the coded length also counts the tag and length bytes, both already read: a
                // coded 6 leaves 4 bytes to skip. Results below 1 skip nothing.
                length = static_cast<std::int64_t>(m_cursor.ReadBits(8)) - 2;
            } else if (dvbLike && tag == 0x7F) {
                // For these standards tag 0x7F takes an 8-bit length without consulting a
                // template.
                length = static_cast<std::int64_t>(m_cursor.ReadBits(8));
            } else {
                // The length is 8 bits wide unless the matching template declares a descriptor
                // length field of another width from 1 to 32 bits.
                std::uint32_t width = 8;
                if (const DescriptorTemplate* descriptor =
                        m_decoder->FindDescriptorTemplate(tag, -1, m_privateData ? 1 : 0, m_standard)) {
                    for (const auto& e : descriptor->m_body) {
                        if (e->m_kind == kElementField) {
                            const auto& f = static_cast<const FieldEl&>(*e);
                            if (f.m_semantics == kSemanticsDescriptorLength && f.m_length > 0 && f.m_length <= 32) {
                                width = static_cast<std::uint32_t>(f.m_length);
                                break;
                            }
                        }
                    }
                }
                length = static_cast<std::int64_t>(m_cursor.ReadBits(width));
            }
            if (length >= 1) {
                m_cursor.SkipBytes(length);
            }
            break;
        }
        case kElementField:
            WalkField(static_cast<FieldEl&>(*element));
            break;
        case kElementIf: {
            auto& e = static_cast<IfEl&>(*element);
            // Stays -1 if no flag has a usable source, and is still compared. A bound field goes
            // before a variable, and a variable before the stream type.
            std::int32_t value = -1;
            if ((e.m_flags & IfEl::kFlagField) != 0 && e.m_boundField != nullptr) {
                value = static_cast<std::int32_t>(LengthValue(*e.m_boundField));
            } else if ((e.m_flags & IfEl::kFlagVariable) != 0 && e.m_boundVariable != nullptr) {
                value = e.m_boundVariable->value;
            } else if ((e.m_flags & IfEl::kFlagStreamType) != 0) {
                value = m_streamType;
            }
            // Equality tests look through all constants, while larger and smaller use only the
            // first. With no constants every comparison is false, so the else branch is taken if
            // there is one.
            const auto& k = e.m_constants;
            bool result = false;
            switch (e.m_comparison) {
            case kCompareEquals:
                result = std::find(k.begin(), k.end(), value) != k.end();
                break;
            case kCompareNotEqual:
                result = !k.empty() && std::find(k.begin(), k.end(), value) == k.end();
                break;
            case kCompareLargerThan:
                result = !k.empty() && value > k.front();
                break;
            case kCompareSmallerThan:
                result = !k.empty() && value < k.front();
                break;
            default:
                break;
            }
            if (result) {
                WalkBody(e.m_thenList);
            } else if ((e.m_flags & IfEl::kFlagElse) != 0) {
                WalkBody(e.m_elseList);
            }
            break;
        }
        case kElementLoop: {
            auto& e = static_cast<LoopEl&>(*element);
            const bool savedPrivate = m_privateData;
            const bool savedInLoop = m_inDescriptorLoop;
            // The private flag starts cleared inside a loop and the outer one returns afterwards,
            // so a specifier found in the loop does not reach the descriptors behind it.
            m_privateData = false;
            m_inDescriptorLoop = !e.m_body.empty() && e.m_body.front()->m_kind == kElementDescriptor;
            if (e.m_lengthMode == kLengthImplicit) {
                if (e.m_lengthInBytes) {
                    // A loop that runs to the end stops short of the trailing reserve; the max
                    // keeps the skip at zero when less than the reserve is left.
                    const std::int64_t rest = m_cursor.BitsRemaining() - std::int64_t{m_trailingReserve} * 8;
                    m_cursor.SkipBits(std::max<std::int64_t>(rest, 0));
                }
            } else {
                const std::int64_t source = e.m_lengthMode == kLengthVariable
                                                ? GetVariableValue(e.m_lengthFieldName)
                                                : (e.m_lengthField ? LengthValue(*e.m_lengthField) : 0);
                if (e.m_lengthInBytes) {
                    if (source < 0) {
                        BitCursor::ThrowOutOfBounds();
                    }
                    // A loop sized in bytes is skipped whole. Its body is not walked, so the
                    // fields in it keep their old values.
                    m_cursor.SkipBits(source * 8);
                } else {
                    for (std::int64_t i = 0; i < source; ++i) {
                        // Each round costs a step of its own, so a large count is stopped even
                        // when the body is empty. A negative count runs no rounds.
                        Step();
                        WalkBody(e.m_body);
                    }
                }
            }
            m_privateData = savedPrivate;
            m_inDescriptorLoop = savedInLoop;
            break;
        }
        case kElementMacro: {
            auto& e = static_cast<MacroEl&>(*element);
            if (e.m_lengthUnit != 0) {
                // The size is in bits: a unit of 8 with a length field of 5 skips 40. Without a
                // length field the unit itself is the size.
                std::int64_t size = e.m_lengthUnit;
                if (e.m_lengthField != nullptr) {
                    size *= LengthValue(*e.m_lengthField);
                }
                if (size < 0) {
                    BitCursor::ThrowOutOfBounds();
                }
                m_cursor.SkipBits(size);
            } else {
                const std::int32_t savedStandard = m_standard;
                // The macro's body is walked under the macro's own standard, which decides how its
                // descriptors are measured, and the caller's standard returns afterwards.
                m_standard = e.m_standard;
                WalkBody(e.m_body);
                m_standard = savedStandard;
            }
            break;
        }
        case kElementMultStringStruct: {
            // Counts and lengths are nested, so the structure can only be measured by stepping
            // through it: one string with one segment of 5 bytes takes 1 + 3 + 1 + 2 + 1 + 5 = 13
            // bytes.
            const auto strings = static_cast<std::int32_t>(m_cursor.ReadBits(8));
            for (std::int32_t i = 0; i < strings; ++i) {
                m_cursor.SkipBytes(3);
                const auto segments = static_cast<std::int32_t>(m_cursor.ReadBits(8));
                for (std::int32_t s = 0; s < segments; ++s) {
                    m_cursor.SkipBytes(2);
                    m_cursor.SkipBytes(static_cast<std::int64_t>(m_cursor.ReadBits(8)));
                }
            }
            break;
        }
        case kElementVariableAssignment:
            ApplyVariableAssignment(static_cast<VarAssignEl&>(*element));
            break;
        default:
            break;
        }
    }
}

// ---- probes --------------------------------------------------------------------------------------

bool Mp2TableDecoder::CheckMpegHPacket(std::int32_t packetType, const BitCursor& payload)
{
    DescriptorTemplate* descriptor = FindDescriptorVariant(packetType, -1, 1, kStandardMpegH);
    if (descriptor == nullptr) {
        return false;
    }
    // The variables live in the template and outlast a call, so they are reset before the walk to
    // keep one packet's values out of the next.
    ResetVariables(descriptor->m_variables);
    SkipContext context(*this, payload);
    context.m_standard = kStandardMpegH;
    context.m_variables = &descriptor->m_variables;
    try {
        context.WalkBody(descriptor->m_body);
    } catch (const std::u16string&) {
        return false;
    }
    // The layout fits if less than a byte is left: 37 bits used of 40 pass with 3 to spare, 32 of
    // 40 fail. Running past the end has already returned false above.
    return context.m_cursor.BitsRemaining() < 8;
}

// Fills up to three values; entries that are not filled stay -1. The five-byte minimum covers the
// direct reads of bytes 0 to 4 below.
bool Mp2TableDecoder::ProbeTableIdExt(const std::uint8_t* bytes, std::size_t count, std::int32_t analysisStandard,
                                      std::int32_t values[3]) const
{
    values[0] = values[1] = values[2] = -1;
    if (bytes == nullptr || count < 5) {
        return false;
    }
    bool considered[10] = {};
    considered[kStandardMpeg] = true;
    switch (analysisStandard) {
    case 0:
    case 2:
        considered[kStandardDvb] = true;
        break;
    case 1:
        considered[kStandardAtsc] = true;
        break;
    case 3:
        considered[kStandardDvb] = true;
        considered[kStandardIsdb] = true;
        break;
    default:
        break;
    }
    const std::int32_t tableId = bytes[0];
    const bool sectionSyntax = (bytes[1] & 0x80) != 0;
    const TableIdExtLayout* layout = nullptr;
    for (const auto& candidate : m_set->m_tableIdExtLayouts) {
        // The range test guards the index into considered. The first matching layout wins, so the
        // order of the layouts matters.
        if (candidate.standard >= 0 && candidate.standard < 10 && considered[candidate.standard] &&
            candidate.sectionSyntax == sectionSyntax &&
            std::find(candidate.tableIds.begin(), candidate.tableIds.end(), tableId) != candidate.tableIds.end()) {
            layout = &candidate;
            break;
        }
    }
    if (layout == nullptr) {
        if (!sectionSyntax) {
            return false;
        }
        // With section syntax but no layout, the 16 bits in bytes 3 and 4 are taken: 0x12 and 0x34
        // give 0x1234, or 4660.
        values[0] = (bytes[3] << 8) | bytes[4];
        return true;
    }
    BitCursor cursor(bytes, count);
    try {
        for (std::int32_t i = 0; i < layout->pieceCount && i < 3; ++i) {
            const auto& piece = layout->pieces[i];
            // Offsets are in bits and the cursor only moves forward; a piece whose offset is not
            // ahead of the cursor is read from where the previous one ended.
            if (piece.offset > cursor.BitPosition()) {
                cursor.SeekBit(piece.offset);
            }
            const auto length = static_cast<std::uint32_t>(std::clamp(piece.length, 0, 64));
            // A piece longer than 32 bits keeps only its low 32.
            values[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(cursor.ReadBits(length)));
        }
    } catch (const std::u16string&) {
        // Pieces read before the failure remain in values, so the return value decides whether
        // they count.
        return false;
    }
    return true;
}

}  // namespace TableDecoder
