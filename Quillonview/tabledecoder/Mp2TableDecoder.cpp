/*
 * Finds the template that fits a table, descriptor or MHAS packet and drives the evaluator over
 * the bytes, collecting the result as lines of an information tree. DecodeTable, DecodeDescriptors
 * and DecodeMpegHPacket each refill the line budget, prepare a DecodeContext that points back to
 * this object, and let it walk. Between them the lookups depend on m_standard, m_preferCustom and
 * m_currentTableNumber, which DecodeTable sets for the time it works with a template. Lines go
 * through AppendLine, whose wide text on an exhausted budget is caught by the three decoding
 * methods and does not reach their callers.
 */
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"

#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/tabledecoder/Evaluator.h"
#include "Quillonview/tabledecoder/ValueMapping.h"

#include <algorithm>

namespace TableDecoder {

// The set exists from construction on, because the methods here dereference m_set without a check.
Mp2TableDecoder::Mp2TableDecoder() : m_set(std::make_unique<TemplateSet>()) {}

Mp2TableDecoder::~Mp2TableDecoder()
{
    // release() gives up ownership first, so the unique_ptr does not delete the set a second time.
    DeleteTemplateSet(m_set.release());
    m_tree.Clear();
}

void Mp2TableDecoder::ClearTemplates()
{
    m_set->Clear();
}

void Mp2TableDecoder::CopyFrom(const Mp2TableDecoder& source)
{
    // m_preferCustom and m_maxLines are not taken over; this decoder keeps its own values for
    // them.
    m_standard = source.m_standard;
    m_defaultCharTable = source.m_defaultCharTable;
    *m_set = *source.m_set;
}

// ---- lookups -------------------------------------------------------------------------------------

DescriptorTemplate* Mp2TableDecoder::FindDescriptorVariant(std::int32_t tag, std::int32_t extension,
                                                           std::uint32_t pds, std::int32_t standard) const
{
    const bool preference = m_preferCustom;
    const std::uint32_t opposite = pds != 0 ? 0 : 1;
    // The custom or built-in preference outweighs the pds match. With m_preferCustom set and pds
    // 0x28 the order is custom with 0x28, custom with 0, built-in with 0x28, built-in with 0; for
    // pds 0 the opposite tried is 1.
    const struct {
        bool custom;
        std::uint32_t pds;
    } attempts[4] = {{preference, pds}, {preference, opposite}, {!preference, pds}, {!preference, opposite}};
    for (const auto& attempt : attempts) {
        const auto found = m_set->m_descriptors.find(DescMapKey(standard, tag, extension, attempt.custom));
        if (found == m_set->m_descriptors.end()) {
            continue;
        }
        // A non-zero pds needs a variant that lists it, while 0 accepts just variants with an
        // empty list, so a variant bound to some specifier is never taken for the general one.
        auto fits = [&](const DescriptorTemplate& variant) {
            if (attempt.pds != 0) {
                return std::find(variant.m_pds.begin(), variant.m_pds.end(), attempt.pds) != variant.m_pds.end();
            }
            return variant.m_pds.empty();
        };
        const auto& variants = found->second->variants;
        // Variants bound to the table being decoded come before those for any table, and within
        // each pass the first fit in list order wins. With m_currentTableNumber at -1 this pass is
        // skipped, so table-bound variants cannot be found outside a table.
        if (m_currentTableNumber >= 0) {
            for (const auto& variant : variants) {
                const auto number = static_cast<std::size_t>(m_currentTableNumber);
                if (!variant->m_anyTable && number < variant->m_tableSet.size() && variant->m_tableSet[number] &&
                    fits(*variant)) {
                    return variant.get();
                }
            }
        }
        for (const auto& variant : variants) {
            if (variant->m_anyTable && fits(*variant)) {
                return variant.get();
            }
        }
    }
    return nullptr;
}

// Tries the standard's own descriptors first and then those of the standards it builds on: DVB-RCS
// goes on to DVB and MPEG, ISDB to DVB and MPEG, ATSC to MPEG. MPEG-H, SCTE 35 and DAB have no
// fallback, and an unknown standard gives null. Each step is a complete FindDescriptorVariant
// search, so any fit in an earlier standard, custom or built-in, hides the later ones.
DescriptorTemplate* Mp2TableDecoder::FindDescriptorTemplate(std::int32_t tag, std::int32_t extension,
                                                            std::uint32_t pds, std::int32_t standard) const
{
    auto tryIn = [&](std::int32_t s, std::int32_t ext) { return FindDescriptorVariant(tag, ext, pds, s); };
    DescriptorTemplate* found = nullptr;
    switch (standard) {
    case kStandardMpeg:
        return tryIn(kStandardMpeg, extension);
    case kStandardMpegH:
    case kStandardScte35:
    case kStandardDab:
        return tryIn(standard, extension);
    case kStandardDvbRcs:
        if ((found = tryIn(kStandardDvbRcs, extension)) != nullptr) {
            return found;
        }
        [[fallthrough]];
    case kStandardDvb:
        if ((found = tryIn(kStandardDvb, extension)) != nullptr) {
            return found;
        }
        return tryIn(kStandardMpeg, extension);
    case kStandardAtsc:
        // ATSC descriptors are looked up without an extension, which the key stores as 0xFFFF: tag
        // 0x81 is searched as 0x81FFFF. The MPEG step below uses the caller's extension again.
        if ((found = tryIn(kStandardAtsc, -1)) != nullptr) {
            return found;
        }
        return tryIn(kStandardMpeg, extension);
    case kStandardIsdb:
    case kStandardIsdbAlias:
        if ((found = tryIn(kStandardIsdb, extension)) != nullptr) {
            return found;
        }
        if ((found = tryIn(kStandardDvb, extension)) != nullptr) {
            return found;
        }
        return tryIn(kStandardMpeg, extension);
    default:
        return nullptr;
    }
}

TableTemplate* Mp2TableDecoder::FindTableTemplate(std::int32_t tableId, bool customOnly,
                                                  const TableIdEntry** entry) const
{
    std::vector<std::int32_t> standards;
    switch (m_standard) {
    case kStandardMpeg:
        standards = {0};
        break;
    case kStandardDvb:
        standards = {1, 0};
        break;
    case kStandardDvbRcs:
        standards = {2, 1, 0};
        break;
    case kStandardAtsc:
        standards = {3, 0};
        break;
    case kStandardIsdb:
    case kStandardIsdbAlias:
        standards = {4, 1, 0};
        break;
    default:
        return nullptr;
    }
    // The standard is the outer loop, so a built-in template of the decoder's own standard beats a
    // custom one of a standard further down the list.
    for (const std::int32_t standard : standards) {
        std::vector<bool> order;
        if (customOnly) {
            order = {true};
        } else if (m_preferCustom) {
            order = {true, false};
        } else {
            order = {false, true};
        }
        for (const bool custom : order) {
            const auto found = m_set->m_tableIdIndex.find(ItemKey<std::int32_t>(standard, tableId, custom));
            // An index entry without an owner counts as no match and the search goes on. The
            // caller's entry pointer is written on success only, so it must be initialised before
            // the call if it is read after a null result.
            if (found != m_set->m_tableIdIndex.end() && found->second != nullptr && found->second->owner != nullptr) {
                if (entry != nullptr) {
                    *entry = found->second;
                }
                return found->second->owner;
            }
        }
    }
    return nullptr;
}

const TextFormat* Mp2TableDecoder::FindValueString(std::u16string_view name, std::int32_t value,
                                                   std::int32_t standard) const
{
    // The qualified name is needed: inside the class the plain name would find this member instead
    // of the namespace function.
    return TableDecoder::FindValueString(m_set->m_valueMappings, name, value, standard);
}

// ---- lines ---------------------------------------------------------------------------------------

GenTreeNode* Mp2TableDecoder::AppendLine(GenTreeNode& node, const GenTreeItem& item)
{
    // The count drops before the test, so a budget of 3 allows three lines and the fourth call
    // throws without adding anything.
    if (--m_lineBudget < 0) {
        throw std::u16string(u"Decoding stopped: too many lines");
    }
    return node.AppendChild(item);
}

GenTreeNode* Mp2TableDecoder::AddLabelValueLine(GenTreeNode& node, std::u16string_view label,
                                                std::u16string_view value, std::int32_t image)
{
    const DefaultFormats& formats = m_set->m_formats;
    GenTreeItem item = MakeLabelValueExtraItem(std::u16string(label) + m_set->m_prefixValSep, u"", u"");
    item.m_column[0].m_bold = formats.prefix.bold;
    item.m_column[0].m_colour = formats.prefix.colour;
    item.m_column[1] = {std::u16string(value), formats.value.bold, formats.value.colour};
    item.m_image = image;
    return AppendLine(node, item);
}

void Mp2TableDecoder::AddHexDump(GenTreeNode& node, const std::uint8_t* bytes, std::int64_t count)
{
    const TextFormat& style = m_set->m_formats.value;
    // Bytes 0 to 15 give "00010203 04050607  08090A0B 0C0D0E0F". A count of 20 makes a line of 16
    // and one of 4, and a count of 0 makes none. Each line is charged to the budget, so a long
    // dump can throw part way.
    for (std::int64_t line = 0; line < count; line += 16) {
        std::u16string text;
        const std::int64_t end = std::min<std::int64_t>(count, line + 16);
        for (std::int64_t i = line; i < end; ++i) {
            const std::int64_t column = i - line;
            if (column == 8) {
                text += u"  ";
            } else if (column % 4 == 0 && column > 0) {
                text += u' ';
            }
            text += WideText::HexToText(bytes[i], 2, true);
        }
        GenTreeItem item;
        item.m_image = 17;
        item.m_column[1] = {text, style.bold, style.colour};
        AppendLine(node, item);
    }
}

// ---- tables --------------------------------------------------------------------------------------

void Mp2TableDecoder::DecodeTable(const RawTableInput& table, const TableTemplate* tableTemplate, GenTree& output,
                                  const IServiceNames* services)
{
    // Refilled for each call, so an earlier decoding that used up its lines does not shorten this
    // one.
    m_lineBudget = m_maxLines;
    m_services = services;
    GenTreeNode* outputRoot = output.SetRoot(MakeTextItem(u"Dummy", u"", u""));
    // A collapsed table shows one "Dummy" child; its lines are decoded into a scratch tree (the
    // header still gives the sub-table values).
    GenTree scratch;
    GenTreeNode* root = outputRoot;
    if (m_collapsed) {
        outputRoot->AppendChild(MakeTextItem(u"Dummy", u"", u""));
        root = scratch.SetRoot(MakeTextItem(u"Dummy", u"", u""));
    }
    // A table_id in a section has 8 bits, so 256 cannot clash with one read from data. Such a
    // table gets no Table ID block, and its lengths are taken to include the header.
    m_mip = table.pid == 21 && table.tableId == 256;
    m_sectionCount = static_cast<std::int32_t>(table.sections.size());
    try {
        if (!m_mip) {
            GenTreeNode* id = AddLabelValueLine(*root, u"Table ID", FormatWide(u"%d", table.tableId), 45);
            AddLabelValueLine(*id, u"Table PID", FormatWide(u"%d", table.pid), 6);
            AddLabelValueLine(*id, u"Table version", FormatWide(u"%d", table.version), 6);
            const double rate = table.repetitionRate;
            // From about 0.0995 on, one decimal rounds to at least 0.1. Slower rates get two
            // decimals, so 0.04 shows as "0.04Hz" and not as "0.0Hz".
            AddLabelValueLine(*id, u"Repetition rate", FormatWide(rate > 0.0995 ? u"%.1fHz" : u"%.2fHz", rate), 6);
            // The rate is 0 when unknown; the test also keeps the division below from dividing by
            // zero. A rate of 10 gives "0.10s".
            if (rate > 0) {
                AddLabelValueLine(*id, u"Table interval", FormatWide(u"%.2fs", 1.0 / rate), 6);
            }
            GenTreeNode* number = AddLabelValueLine(*id, u"Number of sections", FormatWide(u"%d", m_sectionCount), 6);
            if (table.sections.size() == 1) {
                AddLabelValueLine(*id, u"Section length",
                                  FormatWide(u"%d bytes", static_cast<std::int32_t>(table.sections[0].bytes.size())),
                                  49);
            } else if (table.sections.size() > 1) {
                // The sum is kept in 64 bits to match the %I64d format below; the two must change
                // together.
                std::int64_t total = 0;
                for (const auto& section : table.sections) {
                    total += static_cast<std::int64_t>(section.bytes.size());
                }
                AddLabelValueLine(*number, u"Total length", FormatWide(u"%I64d", total), 49);
                for (const auto& section : table.sections) {
                    GenTreeNode* line =
                        AddLabelValueLine(*number, u"Section", FormatWide(u"%d", section.sectionNumber), 6);
                    AddLabelValueLine(*line, u"Section length",
                                      FormatWide(u"%d", static_cast<std::int32_t>(section.bytes.size())), 49);
                }
            }
        }
        if (tableTemplate != nullptr) {
            // Lets FindDescriptorVariant prefer descriptors bound to this table. It has to go back
            // to -1 on both ways out, or later lookups would favour variants of a table that is no
            // longer being decoded.
            m_currentTableNumber = tableTemplate->m_number;
            // One context serves all sections, so what the walk stores in it can carry over to the
            // next section. It starts with an empty cursor, as each section's bytes are handed to
            // DecodeTableSection.
            DecodeContext context(*this, BitCursor());
            context.m_lengthIncludesHeader = m_mip;
            context.m_headerOnly = m_headerOnly;
            context.m_sectionCount = m_sectionCount;
            // Keeps the four CRC_32 bytes at the end of a section out of lengths that run to its
            // end.
            context.m_trailingReserve = 4;
            context.m_extensionDescriptors =
                m_standard == kStandardDvb || m_standard == kStandardDvbRcs || m_standard == kStandardIsdb;
            context.m_defaultCharTable = m_defaultCharTable;
            context.m_standard = m_standard;
            for (const auto& section : table.sections) {
                // A number above 0 makes the context hold back value lines while it is in the
                // header, so the header values are not repeated for each further section.
                context.m_sectionNumber = section.sectionNumber;
                DecodeTableSection(context, section.bytes.data(), section.bytes.size(), *root, *tableTemplate);
                // Overwritten after each section, so the values of the last section decoded
                // remain; in header-only mode that is the first one.
                m_tableIdExtCount = context.m_tableIdExtCount;
                std::copy(std::begin(context.m_tableIdExtValues), std::end(context.m_tableIdExtValues),
                          m_tableIdExtValues);
                if (m_headerOnly) {
                    break;
                }
            }
            m_currentTableNumber = -1;
        } else {
            for (const auto& section : table.sections) {
                AddHexDump(*root, section.bytes.data(), static_cast<std::int64_t>(section.bytes.size()));
            }
            m_tableIdExtCount = 0;
            for (int i = 0; i < 3; ++i) {
                m_tableIdExtValues[i] = table.tableIdExt[i];
                if (table.tableIdExt[i] != -1) {
                    // The count reaches to the last value present, gaps included: {5, -1, -1}
                    // gives 1 and {5, -1, 7} gives 3.
                    m_tableIdExtCount = i + 1;
                }
            }
        }
    } catch (const std::u16string& error) {
        // Only the line budget ends up here: every other failure is contained per section.
        m_currentTableNumber = -1;
        GenTreeItem item = MakeValueOnlyItem(error);
        item.m_column[1].m_colour = kErrorColour;
        // Added directly to the node, because AppendLine would throw again on the exhausted
        // budget.
        root->AppendChild(item);
    }
}

void Mp2TableDecoder::DecodeDescriptors(const std::uint8_t* bytes, std::size_t size, GenTreeNode& node)
{
    m_lineBudget = m_maxLines;
    // No trailing reserve is set here: the bytes are bare descriptors without a CRC_32, so they
    // may be used up to the end.
    DecodeContext context(*this, BitCursor(bytes, size));
    context.m_standard = m_standard;
    context.m_defaultCharTable = m_defaultCharTable;
    context.m_extensionDescriptors =
        m_standard == kStandardDvb || m_standard == kStandardDvbRcs || m_standard == kStandardIsdb;
    context.m_inDescriptorLoop = true;
    try {
        // Ends only when the cursor reaches the end, so DecodeDescriptor has to advance it on each
        // pass, also for a descriptor it cannot decode.
        while (context.m_cursor.current < context.m_cursor.end) {
            context.DecodeDescriptor(node);
        }
    } catch (const std::u16string& error) {
        GenTreeItem item = MakeValueOnlyItem(error);
        item.m_column[1].m_colour = kErrorColour;
        node.AppendChild(item);
    }
}

// ---- MHAS packets --------------------------------------------------------------------------------

void Mp2TableDecoder::DecodeMpegHPacket(GenTreeNode& node, const BitCursor& packet)
{
    m_lineBudget = m_maxLines;
    std::uint64_t type = 0;
    try {
        // The context reads from its own copy of the cursor. The packet itself stays at its start,
        // and the walks below read the type again as part of the template body.
        DecodeContext header(*this, packet);
        auto escaped = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            std::uint64_t value = header.ReadBits(a);
            // A field with all bits set means that the next one is added. Bits 111 followed by 2
            // give 7 + 2 = 9; 111, 255 and 4 give 7 + 255 + 4 = 266.
            if (value == (std::uint64_t{1} << a) - 1) {
                const std::uint64_t second = header.ReadBits(b);
                value += second;
                if (second == (std::uint64_t{1} << b) - 1) {
                    value += header.ReadBits(c);
                }
            }
            return value;
        };
        type = escaped(3, 8, 8);
    } catch (const std::u16string&) {
        // A packet too short to hold its type adds no line.
        return;
    }
    // Walks a catch-all template, stored under tag -1, from the start of the packet: extension 0
    // serves unknown packet types, 1 packets whose own template did not fit. An error ends the
    // walk quietly and the lines made so far stay.
    auto walkFallback = [&](GenTreeNode& line, std::int32_t tagExt) {
        DescriptorTemplate* fallback = FindDescriptorVariant(-1, tagExt, 1, kStandardMpegH);
        if (fallback == nullptr) {
            return;
        }
        DecodeContext context(*this, packet);
        context.m_standard = fallback->m_standard;
        context.m_variables = &fallback->m_variables;
        context.m_defaultCharTable = m_defaultCharTable;
        try {
            context.DecodeBody(fallback->m_body, line);
        } catch (const std::u16string&) {
        }
    };
    DescriptorTemplate* descriptor =
        FindDescriptorVariant(static_cast<std::int32_t>(type), -1, 1, kStandardMpegH);
    if (descriptor == nullptr) {
        const TextFormat* name = FindValueString(u"MHASPacketType", static_cast<std::int32_t>(type), kStandardMpegH);
        // Type 9 shows as its mapped name followed by " (9)", or as "MHAS packet 9" when the
        // mapping has no entry.
        const std::u16string text = name != nullptr ? name->text + FormatWide(u" (%I64u)", type)
                                                    : FormatWide(u"MHAS packet %I64u", type);
        GenTreeItem item = MakeMhasPacketItem(text, u"");
        item.m_image = 31;
        try {
            GenTreeNode* line = AppendLine(node, item);
            walkFallback(*line, 0);
        } catch (const std::u16string&) {
        }
        return;
    }
    // The variables live in the template and still hold the values of the last packet it decoded;
    // without the reset, conditions and loops could act on those.
    ResetVariables(descriptor->m_variables);
    GenTreeItem item = MakeFormatItem(descriptor->m_longName, u"", u"");
    item.m_image = descriptor->m_longName.icon;
    item.m_userValue = static_cast<std::int64_t>(type);
    item.m_flags = (item.m_flags & ~0x50000u) | 0x20000u;
    // Told from the other packets of its list by its packet type.
    item.m_keyMask = GenTreeItem::KeyUserValue;
    GenTreeNode* line = nullptr;
    try {
        line = AppendLine(node, item);
    } catch (const std::u16string&) {
        return;
    }
    DecodeContext context(*this, packet);
    context.m_standard = descriptor->m_standard;
    context.m_variables = &descriptor->m_variables;
    context.m_defaultCharTable = m_defaultCharTable;
    bool fits = false;
    try {
        context.DecodeBody(descriptor->m_body, *line);
        // A partly read byte counts as used, since the body may end before the last byte does. In
        // a 10-byte packet a body of 77 bits stops inside the tenth byte, and stepping over the
        // rest lands exactly on the end.
        if (context.m_cursor.bitsLeft != 8 && context.m_cursor.current < context.m_cursor.end) {
            ++context.m_cursor.current;
            context.m_cursor.bitsLeft = 8;
        }
        fits = context.m_cursor.current == context.m_cursor.end;
    } catch (const std::u16string&) {
        fits = false;
    }
    // Reached when the body stopped early, ran too far or threw. The half-decoded lines are
    // removed, so that the fallback walk does not mix with them, but they stay charged to the line
    // budget.
    if (!fits) {
        line->Item().m_column[2] = {u"  Size mismatch", true, kErrorColour};
        while (line->ChildCount() > 0) {
            GenTreeNode* child = line->LastChild();
            line->RemoveChild(child);
            // RemoveChild only detaches the node, which leaves deleting it to this loop.
            delete child;
        }
        walkFallback(*line, 1);
    }
}

}  // namespace TableDecoder
