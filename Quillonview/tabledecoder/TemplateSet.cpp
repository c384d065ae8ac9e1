/*
 * Fills a template set from parsed documents: built-in ones first, custom ones next, and a
 * finalizing step once both are in. The readers share each document's cursor: a caller finds a
 * child, enters it, lets a helper read it and leaves it again, so every entry needs its matching
 * exit. Errors are thrown as wide text from any depth, and the two reading passes catch them and
 * store them in m_errorText together with the source and template labels current at that moment.
 * Formats start from the defaults read at the very beginning, which is why that step precedes all
 * others.
 */
#include "Quillonview/tabledecoder/TemplateSet.h"

#include "Quillonview/tabledecoder/BodyParser.h"
#include "Quillonview/tabledecoder/TemplateCodes.h"
#include "Quillonview/tabledecoder/TemplateError.h"
#include "Quillonview/tabledecoder/TextFormatReader.h"

namespace TableDecoder {

namespace {

// PIDs are 13-bit numbers in MPEG-2 transport streams, so the largest is 2^13 - 1 = 8191.
constexpr std::int32_t kMaxPid = 8191;

// Back to the top of the document: the next child search starts at the root's first child.
void ResetPosition(MarkupResource::Data& document)
{
    document.document.SetPosition(0, 0, 0);
}

}  // namespace

std::u16string TemplateNamedLabel(const char16_t* element, const std::u16string& name)
{
    return FormatMessage(u"<%s> '%s'", element, name.c_str());
}

TemplateSet::TemplateSet() = default;

// Goes through Clear() so that the indexes are emptied before the nodes and templates they point
// to.
TemplateSet::~TemplateSet()
{
    Clear();
}

// Accepts null. The destructor calls Clear() a second time, which finds the containers empty.
void DeleteTemplateSet(TemplateSet* set)
{
    if (set) {
        set->Clear();
        delete set;
    }
}

// Empties the loaded content only. The default formats, the separator, the labels, the error text
// and the group counter keep their values, so group numbers go on counting after a reload.
void TemplateSet::Clear()
{
    m_keysOnly = false;
    // Indexes first: they point into what is deleted below.
    m_tableIdIndex.clear();
    m_treeKeyIndex.clear();
    m_macros.clear();
    m_tableTemplates.clear();
    m_descriptors.clear();
    m_tableTreeRoot.reset();
    m_tableIdExtLayouts.clear();
    m_tableGroups.clear();
    m_sectionPidLists.clear();
    m_valueMappings.clear();
}

std::int32_t TemplateSet::ReadStandardAttribute(const MarkupResource::Data& document, std::u16string_view text) const
{
    if (auto code = LookupStandard(text)) {
        return *code;
    }
    // A string_view need not end in a zero, but "%s" needs one, so the text is copied first.
    const std::u16string t(text);
    ThrowAtCursor(document, FormatMessage(u"Unknown standard '%s'", t.c_str()));
}

// Reads both labels as they stand, so each reader must set its label before anything in it can
// throw.
void TemplateSet::StoreError(bool builtIn, const std::u16string& error)
{
    m_errorText = builtIn ? u"FATAL ERROR while reading general table and/or descriptor templates."
                          : u"FATAL ERROR while reading custom table and/or descriptor templates.";
    m_errorText += u"\n\nSource file: \t";
    m_errorText += m_sourceLabel;
    m_errorText += u"\nTemplate: \t";
    m_errorText += m_templateLabel;
    m_errorText += u"\n\n";
    m_errorText += error;
    m_errorText += u".";
}

// ---- Reading passes -------------------------------------------------------------------------------

bool TemplateSet::ReadBuiltInTemplates(const std::vector<TemplateDocument>& documents)
{
    // No documents counts as success and leaves the default formats as they were; front() below
    // needs at least one.
    if (documents.empty()) {
        return true;
    }
    try {
        auto label = [&](const TemplateDocument& document) { m_sourceLabel = u"Build-in template " + document->name; };

        // Only the first document supplies the default presentation, and it must be that
        // document's first element.
        MarkupResource::Data& first = *documents.front();
        label(documents.front());
        ResetPosition(first);
        const bool found = first.document.FindChildElement(nullptr);
        BodyParser::ExpectChildElement(first, found, u"Mp2TableTemplate", u"DefaultPresentation");
        first.document.IntoElement();
        ReadDefaultPresentation(first);
        first.document.OutOfElement();

        // Each kind is read from all documents before the next kind starts. When the first
        // template is read, the mappings, PID lists, groups and trees of every built-in document
        // are therefore already in the set.
        for (const auto& document : documents) {
            label(document);
            ReadValueMappings(*document);
        }
        for (const auto& document : documents) {
            label(document);
            ReadSectionPidLists(*document);
            m_templateLabel = u"<TableGroups>";
            ResetPosition(*document);
            while (document->document.FindChildElement(u"TableGroups")) {
                document->document.IntoElement();
                ReadTableGroups(*document);
                document->document.OutOfElement();
            }
        }
        for (const auto& document : documents) {
            label(document);
            ReadTableTree(document, false);
        }
        for (const auto& document : documents) {
            label(document);
            ReadTemplates(document, false);
        }
    } catch (const std::u16string& error) {
        StoreError(true, error);
        return false;
    }
    return true;
}

// Unlike the built-in pass, this one finishes each document before the next, so a custom document
// finds only the built-in content and that of custom documents before it.
bool TemplateSet::ReadCustomTemplates(const std::vector<TemplateDocument>& documents)
{
    try {
        for (const auto& document : documents) {
            m_sourceLabel = document->name;
            ReadSectionPidLists(*document);
            m_templateLabel = u"<TableGroups>";
            ResetPosition(*document);
            while (document->document.FindChildElement(u"TableGroups")) {
                document->document.IntoElement();
                ReadTableGroups(*document);
                document->document.OutOfElement();
            }
            ReadValueMappings(*document);
            ReadTableTree(document, true);
            ReadTemplates(document, true);
        }
    } catch (const std::u16string& error) {
        StoreError(false, error);
        return false;
    }
    return true;
}

// Needs the main tree and all groups, so it runs after both reading passes. Without a tree root
// the groups get no nodes, but the descriptors are still resolved.
void TemplateSet::Finalize(const std::vector<TemplateDocument>& documents)
{
    // Every table group gets its own copy of the tree, keyed with the group's number.
    if (m_tableTreeRoot) {
        for (auto& [standard, list] : m_tableGroups) {
            for (TableGroup& group : list.groups) {
                // The group's node takes its look from the tree default and its text from the
                // group's name.
                TextFormat format = m_formats.tableTree;
                format.text = group.name;
                TableTreeNode* groupNode = AddTableTreeNode(m_tableTreeRoot.get(), 0, 5, format);
                for (const auto& document : documents) {
                    ResetPosition(*document);
                    if (document->document.FindChildElement(u"TableTree")) {
                        // Reuse is on, so the document's outermost tree element merges into the
                        // group's node and only its children become new nodes. The group number
                        // goes into their keys, which keeps them apart from the main tree's keys,
                        // made with -1.
                        ReadTableTreeNode(document, groupNode, group.number, true, !document->isBuiltIn,
                                          kStandardNone);
                    }
                }
            }
        }
    }
    // Comes last, when every built-in and custom template has been read.
    for (auto& [key, entry] : m_descriptors) {
        for (auto& variant : entry->variants) {
            ResolveMayOccurIn(*variant);
        }
    }
}

// ---- Default presentation and value mappings ------------------------------------------------------

void TemplateSet::ReadDefaultPresentation(MarkupResource::Data& document)
{
    // Ties a tag to the DefaultFormats field it fills, so another format needs only another row
    // below.
    struct Child {
        const char16_t* tag;
        TextFormat DefaultFormats::*member;
    };
    static constexpr Child kChildren[] = {
        {u"PrefixFmt", &DefaultFormats::prefix},
        {u"ValueFmt", &DefaultFormats::value},
        {u"StatFmt", &DefaultFormats::stat},
        {u"LoopHeaderFmt", &DefaultFormats::loopHeader},
        {u"LoopEmptyFmt", &DefaultFormats::loopEmpty},
        {u"TableHeaderFmt", &DefaultFormats::tableHeader},
        {u"DescHeaderFmt", &DefaultFormats::descHeader},
        {u"SvcNameFmt", &DefaultFormats::svcName},
        {u"TableTreeFmt", &DefaultFormats::tableTree},
        {u"MultStringStructFmt", &DefaultFormats::multStringStruct},
        {u"MultStringStructHdrFmt", &DefaultFormats::multStringStructHdr},
        {u"MultStringStructEmptyFmt", &DefaultFormats::multStringStructEmpty},
    };
    // The children may come in any order, and a repeated tag overwrites the earlier value. An
    // unknown tag is an error here.
    while (document.document.FindChildElement(nullptr)) {
        const std::u16string tag = ChildTag(document);
        bool known = false;
        for (const Child& child : kChildren) {
            if (tag == child.tag) {
                m_formats.*child.member = ReadTextFormat(document);
                known = true;
                break;
            }
        }
        if (known) {
            continue;
        }
        if (tag == u"PrefixValSep") {
            m_prefixValSep = ChildAttribute(document, u"str");
        } else {
            ThrowAtCursor(document, FormatMessage(u"Unknown child element '%s' of <DefaultPresentation>", tag.c_str()));
        }
    }
}

void TemplateSet::ReadValueMappings(MarkupResource::Data& document)
{
    // Earlier passes leave the cursor elsewhere in the document, so the search has to restart at
    // the top.
    ResetPosition(document);
    while (document.document.FindChildElement(u"ValueMapping")) {
        document.document.IntoElement();
        ReadValueMapping(document);
        document.document.OutOfElement();
    }
}

// Expects the cursor inside the element; the caller enters and leaves it. The mapping is built
// locally and stored at the end, so an error halfway leaves the set's mappings as they were.
void TemplateSet::ReadValueMapping(MarkupResource::Data& document)
{
    Markup& doc = document.document;
    m_templateLabel = u"<ValueMapping> 'Unknown name'";
    ValueMapping mapping;
    mapping.name = CurrentAttribute(document, u"name");
    if (mapping.name.empty()) {
        ThrowAtCursor(document, u"Element <ValueMapping>: attribute 'name' not specified");
    }
    m_templateLabel = TemplateNamedLabel(u"ValueMapping", mapping.name);
    const std::u16string standard = CurrentAttribute(document, u"standard");
    if (standard.empty()) {
        ThrowAtCursor(document, u"Element <ValueMapping>: attribute 'standard' not specified");
    }
    mapping.standard = ReadStandardAttribute(document, standard);

    while (doc.FindChildElement(nullptr)) {
        const std::u16string tag = ChildTag(document);
        if (tag == u"Value") {
            // Attributes of the child are read before it is entered, since ChildAttribute looks at
            // the child found and CurrentAttribute at the element entered.
            const std::int32_t value = ReadDecimal(ChildAttribute(document, u"value"));
            TextFormat format = m_formats.value;
            doc.IntoElement();
            // A value has two forms: with a 'str' attribute the format attributes sit on the
            // element itself, otherwise its first child must be a ValString. Both start from the
            // default value format.
            if (!CurrentAttribute(document, u"str").empty()) {
                ReadTextFormatAttributes(document, format);
            } else {
                const bool found = doc.FindChildElement(nullptr);
                BodyParser::ExpectChildElement(document, found, u"Value", u"ValString");
                format = ReadTextFormat(document, m_formats.value);
            }
            doc.OutOfElement();
            // If a value is listed twice, the last entry wins. Ranges are instead all kept, in
            // document order.
            mapping.values[value] = std::move(format);
        } else if (tag == u"ValueRange") {
            ValueRange range;
            range.minimum = ReadDecimal(ChildAttribute(document, u"val_min"));
            range.maximum = ReadDecimal(ChildAttribute(document, u"val_max"));
            doc.IntoElement();
            const bool found = doc.FindChildElement(nullptr);
            BodyParser::ExpectChildElement(document, found, u"ValueRange", u"ValString");
            range.format = ReadTextFormat(document, m_formats.value);
            doc.OutOfElement();
            mapping.ranges.push_back(std::move(range));
        }
    }
    // A later mapping of the same name and standard replaces the earlier one as a whole.
    m_valueMappings.insert_or_assign(ItemKey<std::u16string>(mapping.standard, mapping.name, false), std::move(mapping));
}

const ValueMapping* TemplateSet::FindValueMapping(std::u16string_view name, std::int32_t standard,
                                                  const ValueMapping** secondary) const
{
    // The namespace is spelled out because the plain name would find this member and not the free
    // function.
    return TableDecoder::FindValueMapping(m_valueMappings, name, standard, secondary);
}

// ---- Section PID lists and table groups -----------------------------------------------------------

void TemplateSet::ReadSectionPidLists(MarkupResource::Data& document)
{
    Markup& doc = document.document;
    m_templateLabel = u"<SectionPidList>";
    ResetPosition(document);
    while (doc.FindChildElement(u"SectionPidList")) {
        doc.IntoElement();
        const std::int32_t standard = ReadStandardAttribute(document, CurrentAttribute(document, u"standard"));
        // Creates the list on first use. Later elements of the same standard, also from other
        // documents, add to the same list.
        SectionPidList& list = m_sectionPidLists[standard];
        list.standard = standard;
        while (doc.FindChildElement(u"SectionPid")) {
            const std::u16string pidText = ChildAttribute(document, u"pid");
            if (pidText.empty()) {
                ThrowAtCursor(document, u"Element <SectionPid>: attribute 'pid' not specified");
            }
            const std::int32_t pid = ReadCStyle(pidText);
            // 0 and 8191 are both accepted; -1 and 8192 are not.
            if (pid < 0 || pid > kMaxPid) {
                ThrowAtCursor(document, u"Element <SectionPid>: invalid value for attribute 'pid'");
            }
            list.Insert(pid, ChildAttribute(document, u"comment"));
        }
        doc.OutOfElement();
    }
}

void TemplateSet::ReadTableGroups(MarkupResource::Data& document)
{
    while (document.document.FindChildElement(u"TableGroup")) {
        document.document.IntoElement();
        ReadTableGroup(document);
        document.document.OutOfElement();
    }
}

void TemplateSet::ReadTableGroup(MarkupResource::Data& document)
{
    Markup& doc = document.document;
    TableGroup group;
    // Taken before the group is checked, so a number is used up even if reading fails. Numbers may
    // have gaps but do not repeat.
    group.number = m_nextTableGroupNumber++;
    group.standard = ReadStandardAttribute(document, CurrentAttribute(document, u"standard"));
    group.name = CurrentAttribute(document, u"name");
    if (group.name.empty()) {
        ThrowAtCursor(document, u"Element <TableGroup>: attribute 'name' not specified");
    }
    const std::u16string add = CurrentAttribute(document, u"add_to_section_pid_list");
    // Only these two spellings switch it on; "True" or "1" count as off.
    const bool addToPidList = add == u"true" || add == u"TRUE";

    while (doc.FindChildElement(u"GroupByPid")) {
        // Reads one bound from the GroupByPid child the cursor is on. The range message is passed
        // in because it names the attribute.
        auto readPid = [&](const char16_t* name, const char16_t* invalid) {
            const std::u16string text = ChildAttribute(document, name);
            if (text.empty()) {
                ThrowAtCursor(document, u"Element <GroupByPid>: attribute 'pid' not specified");
            }
            const std::int32_t pid = ReadCStyle(text);
            if (pid < 0 || pid > kMaxPid) {
                ThrowAtCursor(document, invalid);
            }
            return pid;
        };
        const std::int32_t firstPid =
            readPid(u"first_pid", u"Element <GroupByPid>: invalid value for attribute 'first_pid'");
        const std::int32_t lastPid =
            readPid(u"last_pid", u"Element <GroupByPid>: invalid value for attribute 'last_pid'");
        if (lastPid < firstPid) {
            ThrowAtCursor(document, u"Element <GroupByPid>: 'last_pid' cannot be smaller than 'first_pid'");
        }
        // Both ends belong to the range: 16 to 18 sets bits 16, 17 and 18, and equal bounds set
        // one. Several GroupByPid elements add up in the same set.
        for (std::int32_t pid = firstPid; pid <= lastPid; ++pid) {
            group.pids.set(static_cast<std::size_t>(pid));
            if (addToPidList) {
                SectionPidList& list = m_sectionPidLists[group.standard];
                list.standard = group.standard;
                // The group's name serves as the comment of each PID it adds.
                list.Insert(pid, group.name);
            }
        }
    }
    AddTableGroup(std::move(group));
}

// A group with a known name in the same standard replaces the earlier one at its place in the
// list, taking the new number and PIDs; the PIDs are not merged. A custom group can so redefine a
// built-in one.
void TemplateSet::AddTableGroup(TableGroup group)
{
    TableGroupList& list = m_tableGroups[group.standard];
    list.standard = group.standard;
    for (TableGroup& existing : list.groups) {
        if (existing.name == group.name) {
            existing.standard = group.standard;
            existing.number = group.number;
            existing.pids = group.pids;
            return;
        }
    }
    list.groups.push_back(std::move(group));
}

// ---- Table tree -----------------------------------------------------------------------------------

void TemplateSet::ReadTableTree(const TemplateDocument& document, bool custom)
{
    m_templateLabel = u"<TableTree>";
    ResetPosition(*document);
    // Only the first TableTree element at the top of a document is read. The first document to
    // have one creates the root, and later ones merge into it.
    if (document->document.FindChildElement(u"TableTree")) {
        ReadTableTreeNode(document, m_tableTreeRoot.get(), -1, m_tableTreeRoot != nullptr, custom, kStandardNone);
    }
}

// The returned pointer is a view: the parent, or the set for the root, owns the node. It stays
// valid as siblings are added, because each node is held by its own unique_ptr. A null parent
// installs the node as the root and destroys any previous tree.
TableTreeNode* TemplateSet::AddTableTreeNode(TableTreeNode* parent, std::int32_t flags, std::int32_t icon,
                                             const TextFormat& format)
{
    auto node = std::make_unique<TableTreeNode>();
    node->m_name = format.text;
    node->m_bold = format.bold;
    node->m_colour = format.colour;
    node->m_icon = icon;
    node->m_flags = flags;
    node->m_parent = parent;
    TableTreeNode* added = node.get();
    if (parent) {
        parent->m_children.push_back(std::move(node));
    } else {
        m_tableTreeRoot = std::move(node);
    }
    return added;
}

// Expects the cursor on a TableTree child not yet entered and leaves it there again, so the caller
// can go on to the next sibling. With reuse set, parent itself is filled and must not be null.
void TemplateSet::ReadTableTreeNode(const TemplateDocument& document, TableTreeNode* parent, std::int32_t group,
                                    bool reuse, bool custom, std::int32_t inheritedStandard)
{
    MarkupResource::Data& data = *document;
    Markup& doc = data.document;
    // Counts the level down on every way out, exceptions included, so an error deep in a tree does
    // not leave the counter raised for the next one.
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(m_treeDepth);
    // Bounds the recursion and with it the use of the call stack. Exactly kMaxTreeDepth levels
    // still pass.
    if (m_treeDepth > kMaxTreeDepth) {
        ThrowAtCursor(data, u"Table tree nested too deeply");
    }
    doc.IntoElement();

    const std::u16string tableIdText = CurrentAttribute(data, u"table_id");
    std::int32_t flags = 0;
    if (!tableIdText.empty()) {
        flags |= TableTreeNode::kFlagTableId;
    }
    if (CurrentAttribute(data, u"binding") == u"service") {
        flags |= TableTreeNode::kFlagServiceBinding;
    }
    const std::u16string standardText = CurrentAttribute(data, u"standard");
    // A node without the attribute takes the standard of its parent, so it can be given once on a
    // folder. An unknown name yields kStandardNone and not the inherited standard, which is an
    // error only for nodes with a table_id.
    const std::int32_t standard =
        standardText.empty() ? inheritedStandard : LookupStandard(standardText).value_or(kStandardNone);
    const bool tableNode = (flags & TableTreeNode::kFlagTableId) != 0;
    if (tableNode && standard == kStandardNone) {
        if (!standardText.empty()) {
            ThrowAtCursor(data, u"Invalid attribute value: standard=\"" + standardText + u"\"");
        }
        ThrowAtCursor(data, u"Expecting attribute 'standard'");
    }

    // Required even when the node is reused, though the name, icon and flags read are then dropped
    // in favour of those the parent has.
    bool found = doc.FindChildElement(nullptr);
    BodyParser::ExpectChildElement(data, found, u"TableTree", u"NodeName");
    const TextFormat nodeName = ReadTextFormat(data, m_formats.tableTree);

    TableTreeNode* node =
        reuse ? parent : AddTableTreeNode(parent, flags, nodeName.icon == -1 ? 31 : nodeName.icon, nodeName);
    // On a reused node this overwrites the mark, so the last document merged decides it.
    node->m_custom = custom;

    found = doc.FindChildElement(nullptr);
    // The entry is optional but has to follow the node name directly.
    if (found && ChildTag(data) == u"TableEntry") {
        doc.IntoElement();
        // Taken after entering, so the offset is that of the TableEntry element.
        const SourcePos position{document, doc.GetCurrentOffset()};
        BodyParser parser(*this, standard, nullptr, custom, false);
        parser.ParseFieldPresentation(data, node->m_presentation);
        Presentation::Classify(node->m_presentation, kEncodingBslbf, position, m_prefixValSep);
        // The tree does not keep the format kind: an entry classified so is shown as plain.
        if (node->m_presentation.kind == kPresentationFormat) {
            node->m_presentation.kind = kPresentationPlain;
        }
        doc.OutOfElement();
        found = doc.FindChildElement(nullptr);
    }
    // Stops at the first child that is not a TableTree. The search can continue after each
    // recursive call because that call has left the child it entered.
    while (found && ChildTag(data) == u"TableTree") {
        // A node with a table_id is a leaf, so any child tree under it is an error.
        if (tableNode) {
            ThrowAtCursor(data, u"Can't specify <TableTree> child nodes if table_id_subst is specified");
        }
        ReadTableTreeNode(document, node, group, false, custom, standard);
        found = doc.FindChildElement(nullptr);
    }

    if (tableNode) {
        node->m_tableId = ReadDecimal(tableIdText);
        node->m_standard = standard;
        // The same table under group 7 and in the main tree gets its own key for each, made with 7
        // and with -1.
        node->m_key = MakeTableTreeKey(group, standard, node->m_tableId, custom);
        // For an equal key the index moves on to the newest node, while the earlier one stays in
        // the tree. The pointer does not own the node, so Clear() empties the index before the
        // tree.
        m_treeKeyIndex[node->m_key] = node;
    }
    doc.OutOfElement();
}

// Lets callers that hold a set use the same name; the two-argument overload does the work and
// reports through deleted.
void ResetTableTree(TemplateSet& /*set*/, TableTreeNode& node, bool& deleted)
{
    ResetTableTree(node, deleted);
}

}  // namespace TableDecoder
