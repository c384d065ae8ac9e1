// The templates of a set: reading macro, table and descriptor templates, the macro lookup, the
// MayOccurIn table sets, the table_id_ext layouts, and the copies between sets.

#include "Quillonview/tabledecoder/BodyParser.h"
#include "Quillonview/tabledecoder/TemplateCodes.h"
#include "Quillonview/tabledecoder/TemplateError.h"
#include "Quillonview/tabledecoder/TemplateSet.h"
#include "Quillonview/tabledecoder/TextFormatReader.h"

namespace TableDecoder {

namespace {

// ---- table_id_ext layout walk ---------------------------------------------------------------------

struct LayoutWalk {
    // Position in bits, counted from the start of the table body, as the sum of m_length over the
    // fields met so far. After fields of 8, 1, 1, 2 and 12 bits it is 24. The sum is a true
    // position only while fixedPart holds, because a loop body is counted once and both branches
    // of an if clause are added.
    std::int32_t offset = 0;
    // Goes from true to false once and is never set back, so everything after the first variable
    // part of the body counts as variable too.
    bool fixedPart = true;
    std::int32_t pieceCount = 0;
    // In body order; the first pieceCount entries are filled. Adjacent fields share one piece
    // where Field can merge them.
    TableIdExtLayout::Piece pieces[3];

    [[noreturn]] static void TooMany(const SourcePos& position)
    {
        ThrowAtElement(position, u"Too many or too large semantics=\"table_id_ext\" fields in table");
    }

    void AddPiece(const SourcePos& position, std::int32_t at, std::int32_t length)
    {
        // The test comes before the write because the array holds exactly three pieces.
        if (pieceCount == 3) {
            TooMany(position);
        }
        pieces[pieceCount++] = {at, length};
    }

    // Takes one field in body order: updates fixedPart, records the field if it carries
    // table_id_ext, then moves offset past it. Untagged fields have to come through here as well,
    // or the offsets of later pieces would be too small.
    void Field(const FieldEl& field)
    {
        // Done before the semantics test, so that a variable-length field which itself carries
        // table_id_ext is rejected, not just the fields after it.
        if (!field.m_lengthFieldName.empty() || field.m_fixedLength != 0) {
            fixedPart = false;
        }
        if (field.m_semantics == kSemanticsTableIdExt) {
            if (!fixedPart) {
                ThrowAtElement(field.m_position, u"semantics=\"table_id_ext\" may not be used in/after loops, if "
                                                 u"clauses, or in/after variable length fields");
            }
            const std::int32_t length = field.m_length;
            TableIdExtLayout::Piece* last = pieceCount > 0 ? &pieces[pieceCount - 1] : nullptr;
            // Extends the last piece when this field starts exactly where that piece ends and the
            // sum still fits in 32 bits. Two 8-bit fields at 24 and 32 give {24, 8}, then 24 + 8
            // == 32 and 8 + 8 <= 32, so the piece becomes {24, 16}.
            if (last && last->offset + last->length == offset && last->length + length <= 32) {
                last->length += length;
            } else if (length > 32) {
                // A field longer than 32 bits takes two of the three slots, so at most one may be
                // in use already. A 48-bit field at offset 40 gives {40, 32} and {72, 16}.
                if (pieceCount > 1) {
                    TooMany(field.m_position);
                }
                AddPiece(field.m_position, offset, 32);
                AddPiece(field.m_position, offset + 32, length - 32);
            } else {
                AddPiece(field.m_position, offset, length);
            }
        }
        // Comes last, since the pieces above need the position where this field starts.
        offset += field.m_length;
    }

    // Walks a body depth first. If clauses and loops clear fixedPart before their contents are
    // visited; the contents are still walked so that a table_id_ext field inside them raises the
    // error instead of being overlooked.
    void Body(const SyntaxList& body)
    {
        for (const auto& element : body) {
            switch (element->m_kind) {
            case kElementDescriptor:
            case kElementMultStringStruct:
                // The length of these elements is not known here, so nothing is added to offset;
                // clearing fixedPart keeps the now unusable offset from reaching a piece.
                fixedPart = false;
                break;
            case kElementIf: {
                fixedPart = false;
                const auto& e = static_cast<const IfEl&>(*element);
                Body(e.m_thenList);
                Body(e.m_elseList);
                break;
            }
            case kElementLoop:
                fixedPart = false;
                Body(static_cast<const LoopEl&>(*element).m_body);
                break;
            case kElementMacro:
                // A macro's fields count as if they stood directly in the table body, so fixedPart
                // is left alone and a table_id_ext field inside a macro is allowed.
                Body(static_cast<const MacroEl&>(*element).m_body);
                break;
            case kElementField:
                Field(static_cast<const FieldEl&>(*element));
                break;
            default:
                break;  // EndOfHeader, VariableAssignment
            }
        }
    }
};

}  // namespace

// ---- Reading --------------------------------------------------------------------------------------

void TemplateSet::ReadTemplates(const TemplateDocument& document, bool custom)
{
    Markup& doc = document->document;
    struct Pass {
        const char16_t* tag;
        void (TemplateSet::*read)(const TemplateDocument&, bool);
    };
    // The order matters: all macros of the document are in m_macros before its first table or
    // descriptor body is parsed, wherever they stand in the document.
    static constexpr Pass kPasses[] = {
        {u"MacroTempl", &TemplateSet::ReadMacroTemplate},
        {u"TableTempl", &TemplateSet::ReadTableTemplate},
        {u"DescriptorTempl", &TemplateSet::ReadDescriptorTemplate},
    };
    for (const Pass& pass : kPasses) {
        // The table_id_ext layouts come from the table templates (and the macros they use) alone.
        if (m_keysOnly && pass.read == &TemplateSet::ReadDescriptorTemplate)
            continue;
        // Each pass scans the whole document again. Without going back to the start, a pass would
        // begin where the one before it ended and miss the elements before that point.
        doc.SetPosition(0, 0, 0);
        while (doc.FindChildElement(pass.tag)) {
            // The readers expect to be inside their element: they take its attributes as the
            // current ones and its parts as children. Stepping out again lets the search go on
            // with the next sibling.
            doc.IntoElement();
            (this->*pass.read)(document, custom);
            doc.OutOfElement();
        }
    }
}

// Reads one macro and enters it in m_macros as the last step. An error on the way leaves the map
// unchanged, and the macro cannot be found in the map while its own body is being parsed.
void TemplateSet::ReadMacroTemplate(const TemplateDocument& document, bool custom)
{
    MarkupResource::Data& data = *document;
    Markup& doc = data.document;
    // A placeholder until the name is known, so that the label of the previous template does not
    // stay in place while this one is read.
    m_templateLabel = u"<MacroTempl> 'Unknown name'";
    auto macro = std::make_unique<MacroTemplate>();
    macro->m_name = CurrentAttribute(data, u"name");
    if (macro->m_name.empty()) {
        ThrowAtCursor(data, u"Element <MacroTempl>: attribute 'name' not specified");
    }
    m_templateLabel = TemplateNamedLabel(u"MacroTempl", macro->m_name);
    const std::u16string standard = CurrentAttribute(data, u"standard");
    if (standard.empty()) {
        ThrowAtCursor(data, u"Element <MacroTempl>: attribute 'standard' not specified");
    }
    macro->m_standard = ReadStandardAttribute(data, standard);

    bool found = doc.FindChildElement(nullptr);
    // The presentation is optional; if it is absent, the current child is already the one tested
    // for MacroBody below.
    if (found && ChildTag(data) == u"MacroPresentation") {
        doc.IntoElement();
        while (doc.FindChildElement(nullptr)) {
            const std::u16string tag = ChildTag(data);
            if (tag == u"Prefix") {
                macro->m_prefix = ReadTextFormat(data, m_formats.prefix);
            } else if (tag == u"StartExpanded") {
                // The presence of the element is enough; its content is not read. Other tags in
                // the presentation are passed over without an error.
                macro->m_startExpanded = true;
            }
        }
        doc.OutOfElement();
        // Moves from the finished MacroPresentation to its next sibling, which has to be the body.
        doc.FindChildElement(nullptr);
    }
    if (ChildTag(data) != u"MacroBody") {
        ThrowAtCursor(data, u"Element <MacroBody> missing in <MacroTempl>");
    }
    // Macros declare no variables of their own, hence the null variable map; table and descriptor
    // bodies pass theirs.
    BodyParser parser(*this, macro->m_standard, nullptr, custom, true);
    parser.ParseBody(document, macro->m_body, macro->m_body, u"");

    // Standard, name and the custom flag together form the key, so a custom macro may have the
    // same name as a built-in one. The same combination twice is an error, unlike table ids, where
    // the later entry takes over.
    ItemKey<std::u16string> key(macro->m_standard, macro->m_name, custom);
    if (m_macros.count(key) != 0) {
        ThrowAtCursor(data, u"MacroTempl already defined");
    }
    m_macros.emplace(std::move(key), std::move(macro));
}

void TemplateSet::ReadTableTemplate(const TemplateDocument& document, bool custom)
{
    MarkupResource::Data& data = *document;
    Markup& doc = data.document;
    m_templateLabel = u"<TableTempl> 'Unknown name'";
    const std::u16string name = CurrentAttribute(data, u"name");
    if (name.empty()) {
        ThrowAtCursor(data, u"Element <TableTempl>: attribute 'name' not specified");
    }
    m_templateLabel = TemplateNamedLabel(u"TableTempl", name);
    const std::u16string standard = CurrentAttribute(data, u"standard");
    if (standard.empty()) {
        ThrowAtCursor(data, u"Element <TableTempl>: attribute 'standard' not specified");
    }

    // In the list from the start, so that the index entries made below never outlive it.
    m_tableTemplates.push_back(std::make_unique<TableTemplate>());
    // The reference stays valid when the list grows, because the list holds pointers and the
    // template itself does not move.
    TableTemplate& table = *m_tableTemplates.back();
    table.m_name = name;
    table.m_standard = ReadStandardAttribute(data, standard);
    table.m_refName = CurrentAttribute(data, u"ref_name");
    table.m_custom = custom;
    // The number is this table's position in every descriptor's m_tableSet, so it must be unique
    // in the set and below m_nextTableNumber.
    table.m_number = m_nextTableNumber++;

    bool found = doc.FindChildElement(nullptr);
    if (!found) {
        ThrowAtCursor(data, u"Empty table template.");
    }
    if (ChildTag(data) != u"TableId") {
        const std::u16string tag = ChildTag(data);
        ThrowAtCursor(data,
                      FormatMessage(u"First child element of table template should be 'TableId', but is '%s'", tag.c_str()));
    }
    // Takes the leading run of TableId children, so one template can serve several table ids. The
    // check above guarantees at least one.
    while (found && ChildTag(data) == u"TableId") {
        auto entry = std::make_unique<TableIdEntry>();
        const std::u16string id = ChildAttribute(data, u"id");
        if (id.empty()) {
            ThrowAtCursor(data, u"TableId: attribute 'id' not specified");
        }
        entry->tableId = ReadDecimal(id);
        const std::u16string subTables = ChildAttribute(data, u"has_sub_tables");
        if (subTables.empty()) {
            ThrowAtCursor(data, u"TableId: attribute 'has_sub_tables' not specified");
        }
        // Only the exact words are accepted; 'false' leaves the entry's default in place.
        if (subTables == u"true") {
            entry->hasSubTables = true;
        } else if (subTables != u"false") {
            ThrowAtCursor(data, u"TableId: attribute 'has_sub_tables' not 'true' or 'false'");
        }
        doc.IntoElement();
        bool inner = doc.FindChildElement(nullptr);
        // ShortName must be the first child of TableIdPresentation, which must be the first child
        // of TableId. Two levels are entered here, so two are left below before the next sibling
        // is looked for.
        BodyParser::ExpectChildElement(data, inner, u"TableId", u"TableIdPresentation");
        doc.IntoElement();
        inner = doc.FindChildElement(nullptr);
        BodyParser::ExpectChildElement(data, inner, u"TableIdPresentation", u"ShortName");
        entry->shortName = ReadTextFormat(data, m_formats.tableHeader);
        if (doc.FindChildElement(u"LongName")) {
            entry->longName = ReadTextFormat(data, m_formats.tableHeader);
        }
        doc.OutOfElement();
        doc.OutOfElement();

        entry->owner = &table;
        // Taken before the move, because entry is empty afterwards and the index needs the address
        // of the stored object.
        TableIdEntry* stored = entry.get();
        table.m_tableIds.push_back(std::move(entry));
        // The index refers to entries owned by the table templates. If two templates give the same
        // id for the same standard and custom flag, the entry read later replaces the earlier one
        // in the index, while both templates stay in the list.
        m_tableIdIndex.insert_or_assign(ItemKey<std::int32_t>(table.m_standard, stored->tableId, custom), stored);
        found = doc.FindChildElement(nullptr);
    }
    // ReadVariables leaves the first child that is not a Variable as the current one, which is
    // what the TableBody test below looks at.
    if (found && ChildTag(data) == u"Variable") {
        ReadVariables(data, table.m_variables);
    }
    if (ChildTag(data) != u"TableBody") {
        ThrowAtCursor(data, u"Element <TableBody> missing in <TableTempl>");
    }
    BodyParser parser(*this, table.m_standard, &table.m_variables, custom, false);
    parser.ParseBody(document, table.m_body, table.m_body, u"");
}

// Reads one variant of a descriptor. Several templates may share standard, tag, tag_ext and custom
// flag; they are collected under one DescriptorEntry in reading order and differ by their PDS
// values and the tables they may occur in.
void TemplateSet::ReadDescriptorTemplate(const TemplateDocument& document, bool custom)
{
    MarkupResource::Data& data = *document;
    Markup& doc = data.document;
    m_templateLabel = u"<DescriptorTempl> 'Unknown name'";
    auto variant = std::make_unique<DescriptorTemplate>();
    variant->m_name = CurrentAttribute(data, u"name");
    if (variant->m_name.empty()) {
        ThrowAtCursor(data, u"Element <DescriptorTempl>: attribute 'name' not specified");
    }
    m_templateLabel = TemplateNamedLabel(u"DescriptorTempl", variant->m_name);
    const std::u16string standard = CurrentAttribute(data, u"standard");
    if (standard.empty()) {
        ThrowAtCursor(data, u"Element <DescriptorTempl>: attribute 'standard' not specified");
    }
    variant->m_standard = ReadStandardAttribute(data, standard);
    variant->m_custom = custom;
    const std::u16string tagText = CurrentAttribute(data, u"tag");
    if (tagText.empty()) {
        ThrowAtCursor(data, u"DescTeml: attribute 'tag' not specified");
    }
    const std::int32_t tag = ReadDecimal(tagText);
    const std::u16string tagExtText = CurrentAttribute(data, u"tag_ext");
    // -1 stands for a descriptor without tag_ext, and is also what the entry stores.
    const std::int32_t tagExt = tagExtText.empty() ? -1 : ReadCStyle(tagExtText);
    const std::u16string pds = CurrentAttribute(data, u"pds");
    // The pds attribute gives the first value and the PDS children below add more: an attribute of
    // 5 and one child of 40 give the list 5, 40.
    if (!pds.empty()) {
        variant->m_pds.push_back(ReadCStyleUnsigned(pds));
    }

    bool found = doc.FindChildElement(nullptr);
    // The children have a fixed order: MayOccurIn, then PDS, then DescriptorPresentation. A
    // MayOccurIn placed after a PDS ends both loops and fails the check for
    // DescriptorPresentation.
    while (found && ChildTag(data) == u"MayOccurIn") {
        variant->m_mayOccurIn.push_back(ChildAttribute(data, u"table"));
        // The first MayOccurIn turns the variant from one allowed in every table into one allowed
        // in the named tables. The names are kept as text here and turned into table numbers by
        // ResolveMayOccurIn, since the tables they name may come from documents not read yet.
        variant->m_anyTable = false;
        found = doc.FindChildElement(nullptr);
    }
    while (found && ChildTag(data) == u"PDS") {
        const std::u16string value = ChildAttribute(data, u"pds");
        if (!value.empty()) {
            variant->m_pds.push_back(ReadCStyleUnsigned(value));
        }
        found = doc.FindChildElement(nullptr);
    }
    BodyParser::ExpectChildElement(data, found, u"DescriptorTempl", u"DescriptorPresentation");
    doc.IntoElement();
    const bool longName = doc.FindChildElement(nullptr);
    BodyParser::ExpectChildElement(data, longName, u"DescriptorPresentation", u"LongName");
    variant->m_longName = ReadTextFormat(data, m_formats.descHeader);
    doc.OutOfElement();

    found = doc.FindChildElement(nullptr);
    if (found && ChildTag(data) == u"Variable") {
        ReadVariables(data, variant->m_variables);
    }
    if (ChildTag(data) != u"DescriptorBody") {
        ThrowAtCursor(data, u"Element <DesciptorBody> missing in <DescriptorTempl>");
    }
    // Set after both sources of PDS values have been read, so it is true just when neither gave
    // one.
    variant->m_noPds = variant->m_pds.empty();

    DescMapKey key(variant->m_standard, tag, tagExt, custom);
    // Creates a null slot for a new key, which is why the entry is made on first use.
    auto& slot = m_descriptors[key];
    if (!slot) {
        slot = std::make_unique<DescriptorEntry>();
        slot->tag = tag;
        slot->tagExt = tagExt;
    }
    slot->variants.push_back(std::move(variant));
    // The parser is given the variables of the stored variant, so these must be read and in their
    // final place before the body is parsed.
    DescriptorTemplate& stored = *slot->variants.back();
    BodyParser parser(*this, stored.m_standard, &stored.m_variables, custom, false);
    parser.ParseBody(document, stored.m_body, stored.m_body, u"");
}

// Requires a current child. Stops at the first child that is not a Variable and leaves it current
// for the caller, or stops when no child follows.
void TemplateSet::ReadVariables(MarkupResource::Data& document, VariableMap& variables)
{
    Markup& doc = document.document;
    while (ChildTag(document) == u"Variable") {
        VariableDecl variable;
        variable.name = ChildAttribute(document, u"name");
        if (variable.name.empty()) {
            ThrowAtCursor(document, u"Element <Variable>: attribute 'name' not specified");
        }
        const std::u16string initial = ChildAttribute(document, u"initial_value");
        if (initial == u"array") {
            // The word 'array' declares an array and a missing attribute keeps the default initial
            // value; any other text must be a strict decimal number. An initial_value of 12 gives
            // initialValue 12 and value 12.
            variable.isArray = true;
        } else if (!initial.empty() && !ReadStrictDecimal(initial, variable.initialValue)) {
            ThrowAtCursor(document, u"Number expected, not '" + initial + u"'");
        }
        variable.value = variable.initialValue;
        if (variables.count(variable.name) != 0) {
            ThrowAtCursor(document, FormatMessage(u"Element <Variable>: Variable (%s) has already been declared",
                                                  variable.name.c_str()));
        }
        // A separate copy serves as the key, because the declaration that holds the name is moved
        // into the map in the same call.
        std::u16string name = variable.name;
        variables.emplace(std::move(name), std::move(variable));
        if (!doc.FindChildElement(nullptr)) {
            break;
        }
    }
}

// ---- Lookups --------------------------------------------------------------------------------------

const MacroTemplate* TemplateSet::FindMacro(std::u16string_view name, std::int32_t standard, bool custom) const
{
    // An exact match on standard, name and custom flag. There is no step from custom to built-in
    // macros, so a caller that wants both has to ask twice.
    auto find = [&](std::int32_t code) -> const MacroTemplate* {
        auto it = m_macros.find(ItemKey<std::u16string>(code, std::u16string(name), custom));
        return it == m_macros.end() ? nullptr : it->second.get();
    };
    switch (standard) {
    case kStandardMpeg:
        return find(kStandardMpeg);
    case kStandardDvb:
    case kStandardDvbRcs:
    case kStandardAtsc:
        // A macro of the table's own standard hides the mpeg macro of the same name.
        if (const MacroTemplate* own = find(standard)) {
            return own;
        }
        return find(kStandardMpeg);
    case kStandardIsdb:
    case kStandardIsdbAlias:
        // Both codes are looked up under kStandardIsdb before the mpeg macros are tried.
        if (const MacroTemplate* own = find(kStandardIsdb)) {
            return own;
        }
        return find(kStandardMpeg);
    // These standards do not fall back to mpeg macros; a name they lack gives null.
    case kStandardMpegH:
    case kStandardScte35:
    case kStandardDab:
        return find(standard);
    default:
        return nullptr;
    }
}

void TemplateSet::ResolveMayOccurIn(DescriptorTemplate& descriptor) const
{
    // One flag per table number, which is why this has to run after all tables are read. Without a
    // MayOccurIn all flags are true; otherwise they start false and the named tables are switched
    // on. With 5 tables and one name that resolves to number 3, the result is false, false, false,
    // true, false.
    descriptor.m_tableSet.assign(static_cast<std::size_t>(std::max(m_nextTableNumber, 0)), descriptor.m_anyTable);
    for (const std::u16string& name : descriptor.m_mayOccurIn) {
        const TableTemplate* match = nullptr;
        // Compares ref_name, not the table's name, across all standards; where several tables
        // share a reference name, the first in the list is taken.
        for (const auto& table : m_tableTemplates) {
            if (table->m_refName == name) {
                match = table.get();
                break;
            }
        }
        if (!match) {
            throw FormatMessage(u"Can't find table reference name '%s', which is used\n in <MayOccurIn> element of descriptor '%s'",
                                name.c_str(), descriptor.m_name.c_str());
        }
        if (match->m_number >= 0 && static_cast<std::size_t>(match->m_number) < descriptor.m_tableSet.size()) {
            descriptor.m_tableSet[static_cast<std::size_t>(match->m_number)] = true;
        }
    }
}

// Walks the table's body and turns the collected pieces into a layout. Throws when the walk finds
// a table_id_ext field at a variable position or needs more than three pieces.
TableIdExtLayout TemplateSet::GetTableIdExtLayout(const TableTemplate& table) const
{
    LayoutWalk walk;
    walk.Body(table.m_body);
    TableIdExtLayout layout;
    const auto& p = walk.pieces;
    // No tagged field, or 16 bits from bit 24, is the usual section header position and needs no
    // entry of its own. Two tagged 8-bit halves at 24 and 32 also end up here, merged by the walk
    // into {24, 16}.
    const bool standardHeader =
        walk.pieceCount == 0 || (walk.pieceCount == 1 && p[0].offset == 24 && p[0].length == 16) ||
        (walk.pieceCount == 2 && p[0].offset == 24 && p[0].length == 8 && p[1].offset == 32);
    if (standardHeader) {
        return layout;
    }
    layout.name = table.m_name;
    layout.standard = table.m_standard;
    layout.sectionSyntax = true;
    layout.custom = table.m_custom;
    // The layout applies to all ids of the template, so they are all listed.
    for (const auto& entry : table.m_tableIds) {
        layout.tableIds.push_back(entry->tableId);
    }
    layout.pieceCount = walk.pieceCount;
    for (std::int32_t i = 0; i < walk.pieceCount; ++i) {
        layout.pieces[i] = p[i];
    }
    return layout;
}

// ---- Copies ---------------------------------------------------------------------------------------

void TemplateSet::CopyCommon(const TemplateSet& source)
{
    // Copies the plain values. The table counter has to come along because copied tables keep
    // their numbers: a table read into this set later then gets a number not yet in use, and
    // copied table sets still point at the right tables.
    m_formats = source.m_formats;
    m_prefixValSep = source.m_prefixValSep;
    m_valueMappings = source.m_valueMappings;
    m_nextTableNumber = source.m_nextTableNumber;
    m_nextTableGroupNumber = source.m_nextTableGroupNumber;
    m_tableIdExtLayouts = source.m_tableIdExtLayouts;
    m_keysOnly = source.m_keysOnly;
}

// Appends deep copies of the source's tables, skipping those already present. A table counts as
// present when standard, custom flag and the ids in their order agree; the name is not compared.
// Ids 64, 65 and 65, 64 are therefore different tables.
void TemplateSet::CopyTableTemplates(const TemplateSet& source)
{
    for (const auto& table : source.m_tableTemplates) {
        bool present = false;
        for (const auto& existing : m_tableTemplates) {
            // The size test also keeps the index in range in the comparison below.
            if (existing->m_standard != table->m_standard || existing->m_custom != table->m_custom ||
                existing->m_tableIds.size() != table->m_tableIds.size()) {
                continue;
            }
            bool same = true;
            for (std::size_t i = 0; i < table->m_tableIds.size() && same; ++i) {
                same = existing->m_tableIds[i]->tableId == table->m_tableIds[i]->tableId;
            }
            if (same) {
                present = true;
                break;
            }
        }
        if (present) {
            continue;
        }
        m_tableTemplates.push_back(std::make_unique<TableTemplate>());
        TableTemplate& copy = *m_tableTemplates.back();
        copy.m_name = table->m_name;
        copy.m_standard = table->m_standard;
        copy.m_custom = table->m_custom;
        // Kept, not drawn anew from the counter, because the descriptors' table sets are indexed
        // by it.
        copy.m_number = table->m_number;
        copy.m_refName = table->m_refName;
        copy.m_variables = table->m_variables;
        for (const auto& entry : table->m_tableIds) {
            auto e = std::make_unique<TableIdEntry>(*entry);
            // The copied entry still points to the source's table; without this line it would
            // refer to a template owned by the other set.
            e->owner = &copy;
            copy.m_tableIds.push_back(std::move(e));
        }
        // The parser works on this set and on the copy's variables, so the variables must be
        // copied before the body is cloned.
        BodyParser parser(*this, copy.m_standard, &copy.m_variables, copy.m_custom, false);
        for (const auto& element : table->m_body) {
            parser.CloneElement(*element, u"", copy.m_body, copy.m_body);
        }
    }
}

void CopyDescriptorTemplates(TemplateSet& target, const TemplateSet& source, std::int32_t mode,
                             std::int32_t stripSemantics, std::int32_t standardFilter, std::int32_t tagFilter,
                             SkeletonBodyBuilder skeletonBuilder)
{
    for (const auto& [key, entry] : source.m_descriptors) {
        if (standardFilter != kStandardNone && key.m_standard != standardFilter) {
            continue;
        }
        // The key holds the tag in the upper 16 bits, and 0xFFFF in the lower 16 for no tag_ext. A
        // filter of 2 gives (2 << 16) + 0xFFFF = 0x2FFFF, so variants of tag 2 that have a tag_ext
        // are passed over.
        if (tagFilter != -1 && key.m_key != static_cast<std::int32_t>((static_cast<std::uint32_t>(tagFilter) << 16) + 0xFFFFu)) {
            continue;
        }
        auto& slot = target.m_descriptors[key];
        if (!slot) {
            slot = std::make_unique<DescriptorEntry>();
            slot->tag = entry->tag;
            slot->tagExt = entry->tagExt;
        }
        for (const auto& variant : entry->variants) {
            bool duplicate = false;
            for (const auto& existing : slot->variants) {
                // The PDS lists are compared in order, so 5, 40 and 40, 5 are not duplicates. The
                // table sets should already be filled by ResolveMayOccurIn in both sets, with the
                // same table numbering, for the comparison to mean anything.
                if (existing->m_pds == variant->m_pds && existing->m_tableSet == variant->m_tableSet) {
                    duplicate = true;
                    break;
                }
            }
            if (duplicate) {
                continue;
            }
            auto copy = std::make_unique<DescriptorTemplate>();
            copy->m_anyTable = variant->m_anyTable;
            copy->m_mayOccurIn = variant->m_mayOccurIn;
            // Copied as it stands, not resolved again, so it fits the target only if the target
            // numbers its tables as the source does.
            copy->m_tableSet = variant->m_tableSet;
            copy->m_noPds = variant->m_noPds;
            copy->m_pds = variant->m_pds;
            copy->m_name = variant->m_name;
            copy->m_standard = variant->m_standard;
            copy->m_custom = variant->m_custom;
            copy->m_longName = variant->m_longName;
            copy->m_variables = variant->m_variables;
            slot->variants.push_back(std::move(copy));
            DescriptorTemplate& stored = *slot->variants.back();
            // Either way the body is built in the stored variant and against its own variables,
            // which are copied above. In another mode without a builder, no body elements are
            // added.
            if (mode == 0) {
                BodyParser parser(target, stored.m_standard, &stored.m_variables, stored.m_custom, false);
                for (const auto& element : variant->m_body) {
                    parser.CloneElement(*element, u"", stored.m_body, stored.m_body);
                }
            } else if (skeletonBuilder) {
                skeletonBuilder(variant->m_body, stored.m_body, stored.m_variables, stripSemantics);
            }
        }
    }
}

// Nothing already in the set is cleared first, which is why it must be freshly constructed:
// existing macros would keep their place and matching tables and descriptor variants would be
// skipped. The error text and the two labels are not copied.
TemplateSet& TemplateSet::operator=(const TemplateSet& source)
{
    if (this == &source) {
        return *this;
    }
    CopyCommon(source);

    for (const auto& [key, macro] : source.m_macros) {
        auto copy = std::make_unique<MacroTemplate>();
        copy->m_name = macro->m_name;
        copy->m_standard = macro->m_standard;
        copy->m_prefix = macro->m_prefix;
        copy->m_startExpanded = macro->m_startExpanded;
        BodyParser parser(*this, macro->m_standard, nullptr, false, true);
        for (const auto& element : macro->m_body) {
            parser.CloneElement(*element, u"", copy->m_body, copy->m_body);
        }
        m_macros.try_emplace(key, std::move(copy));
    }

    CopyTableTemplates(source);
    // No filter on standard or tag, and mode 0, so every descriptor gets a full clone of its body.
    CopyDescriptorTemplates(*this, source, 0, kSemanticsNone, kStandardNone, -1);

    m_tableGroups = source.m_tableGroups;
    m_sectionPidLists = source.m_sectionPidLists;

    // Rebuilt instead of copied, because the source's index points to entries owned by the source.
    // Going through the tables in list order lets the later of two equal ids win, as in
    // ReadTableTemplate.
    m_tableIdIndex.clear();
    for (const auto& table : m_tableTemplates) {
        for (const auto& entry : table->m_tableIds) {
            m_tableIdIndex.insert_or_assign(ItemKey<std::int32_t>(table->m_standard, entry->tableId, table->m_custom),
                                            entry.get());
        }
    }

    // The same holds for the tree: its nodes are copied first, then the index is filled with the
    // addresses of the copies.
    m_treeKeyIndex.clear();
    m_tableTreeRoot = CopyTableTreeNode(source.m_tableTreeRoot.get(), nullptr);
    struct Indexer {
        std::map<std::int64_t, TableTreeNode*>& index;
        void Walk(TableTreeNode& node)
        {
            // Nodes without the table id flag are not indexed, but their children are still
            // visited. Where two nodes have the same key, the one visited later stays in the
            // index.
            if (node.m_flags & TableTreeNode::kFlagTableId) {
                index[node.m_key] = &node;
            }
            for (auto& child : node.m_children) {
                Walk(*child);
            }
        }
    };
    // A source without a tree gives a null root, and the index stays empty.
    if (m_tableTreeRoot) {
        Indexer{m_treeKeyIndex}.Walk(*m_tableTreeRoot);
    }
    return *this;
}

}  // namespace TableDecoder
