/*
 * Builds a reduced copy of a syntax tree in which runs of unreferenced fixed-size fields shrink to
 * single skip fields. The source is first mirrored into SkeletonNode records that point back at
 * its elements; these are flattened, stripped of header fields, marked and sized, and the builder
 * turns what is left into new elements. The order of passes matters: marks have to be final before
 * sizes are merged, because a merged field no longer has a copy to refer to. Pointers between
 * copies are patched last, once their targets exist.
 */
#include "Quillonview/tabledecoder/SkeletonBody.h"

#include <climits>
#include <map>

namespace TableDecoder {

namespace {

using NodeList = std::vector<std::unique_ptr<SkeletonNode>>;

// Declared ahead because it and Analyse call each other for nested lists.
void AnalyseList(const SyntaxList& list, NodeList& out, VariableMap& variables);

// Mirrors one element and its nested lists, collecting the fields and variables it refers to so
// that Marker can tell which values must be decoded. The node keeps a raw pointer to the element,
// so the source has to stay alive until the builder is done.
std::unique_ptr<SkeletonNode> Analyse(const SyntaxEl& element, VariableMap& variables)
{
    auto node = std::make_unique<SkeletonNode>();
    node->kind = element.m_kind;
    node->element = &element;
    auto addField = [&](const FieldEl* field) {
        if (field != nullptr) {
            node->fields.push_back(field);
        }
    };
    switch (element.m_kind) {
    case kElementField:
    case kElementEndOfHeader: {
        const auto& field = static_cast<const FieldEl&>(element);
        addField(field.m_lengthField);
        addField(field.m_modeField);
        addField(field.m_compressionTypeField);
        if (field.m_lengthMode == kLengthVariable) {
            node->variables.push_back(field.m_lengthFieldName);
            // A length variable missing from the map gets an entry with initial value 0. The other
            // element kinds record names without adding entries.
            if (variables.find(field.m_lengthFieldName) == variables.end()) {
                variables[field.m_lengthFieldName].name = field.m_lengthFieldName;
            }
        }
        break;
    }
    case kElementIf: {
        const auto& e = static_cast<const IfEl&>(element);
        addField(e.m_boundField);
        if (e.m_boundVariable != nullptr) {
            node->variables.push_back(e.m_boundVariable->name);
        }
        AnalyseList(e.m_thenList, node->children, variables);
        AnalyseList(e.m_elseList, node->elseChildren, variables);
        break;
    }
    case kElementLoop: {
        const auto& e = static_cast<const LoopEl&>(element);
        // An implicit loop runs to the end of the data, so it depends on no length and its node
        // stays without references or children.
        if (e.m_lengthMode != kLengthImplicit) {
            if (e.m_lengthField != nullptr) {
                addField(e.m_lengthField);
            } else {
                node->variables.push_back(e.m_lengthFieldName);
            }
            // A byte length lets the loop be passed over unseen. When the length counts entries,
            // the size of an entry follows from the body, so the body has to be kept and its
            // references recorded.
            if (!e.m_lengthInBytes) {
                AnalyseList(e.m_body, node->children, variables);
            }
        }
        break;
    }
    case kElementMacro: {
        const auto& e = static_cast<const MacroEl&>(element);
        if (e.m_lengthUnit != 0) {
            addField(e.m_lengthField);
        }
        // The body is analysed even for a sized macro, since whether it must be walked is known
        // only after marking.
        AnalyseList(e.m_body, node->children, variables);
        break;
    }
    case kElementVariableAssignment: {
        const auto& e = static_cast<const VarAssignEl&>(element);
        addField(e.m_operand1.boundField);
        addField(e.m_operand2.boundField);
        for (const Operand* operand : {&e.m_operand1, &e.m_operand2}) {
            if (operand->kind == kOperandVariable) {
                node->variables.push_back(operand->name);
            }
        }
        node->variables.push_back(e.m_variableName);
        break;
    }
    case kElementDescriptor:
    case kElementMultStringStruct:
        break;
    default:
        // Throws a plain std::u16string, which a handler for std::exception does not catch.
        throw std::u16string(u"Unexpected element");
    }
    return node;
}

void AnalyseList(const SyntaxList& list, NodeList& out, VariableMap& variables)
{
    for (const auto& element : list) {
        out.push_back(Analyse(*element, variables));
    }
}

bool IsUnsizedMacro(const SkeletonNode& node)
{
    return node.kind == kElementMacro && static_cast<const MacroEl&>(*node.element).m_lengthUnit == 0;
}

// Macros without a size give way to their children, at every level.
void ExpandUnsizedMacros(NodeList& list)
{
    for (std::size_t i = 0; i < list.size();) {
        if (IsUnsizedMacro(*list[i])) {
            // The children are moved out first, because erasing the node destroys the lists it
            // owns.
            NodeList children = std::move(list[i]->children);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(children.begin()),
                        std::make_move_iterator(children.end()));
            continue;  // the first child may itself be an unsized macro
        }
        ExpandUnsizedMacros(list[i]->children);
        ExpandUnsizedMacros(list[i]->elseChildren);
        ++i;
    }
}

// Drops the end-of-header markers before marking, so their references keep no field alive, and
// before building, as Builder::Build has no case for this kind and would throw.
void RemoveEndOfHeader(NodeList& list)
{
    std::erase_if(list, [](const auto& node) { return node->kind == kElementEndOfHeader; });
    for (auto& node : list) {
        RemoveEndOfHeader(node->children);
        RemoveEndOfHeader(node->elseChildren);
    }
}

// Maps source elements to their surviving nodes. The raw node pointers stay valid while
// unique_ptrs move between lists, but not after ComputeSizes erases merged nodes.
void IndexNodes(NodeList& list, std::map<const SyntaxEl*, SkeletonNode*>& index)
{
    for (auto& node : list) {
        index[node->element] = node.get();
        IndexNodes(node->children, index);
        IndexNodes(node->elseChildren, index);
    }
}

bool AnyNeeded(const NodeList& list)
{
    for (const auto& node : list) {
        if (node->needed || AnyNeeded(node->children) || AnyNeeded(node->elseChildren)) {
            return true;
        }
    }
    return false;
}

// Spreads the needed marks through the tree. Marks are set and never cleared, and newly counts
// those set in the current pass, so repeated passes must reach one that adds none.
struct Marker {
    std::map<const SyntaxEl*, SkeletonNode*>& index;
    std::map<std::u16string, bool> marked;
    int newly = 0;

    void Visit(NodeList& list)
    {
        for (auto& node : list) {
            if (node->kind == kElementVariableAssignment) {
                const auto& e = static_cast<const VarAssignEl&>(*node->element);
                // An assignment matters once its target variable is in use. For v = f followed by
                // an If on v, pass one skips the assignment and marks v, pass two marks field f,
                // and pass three finds nothing new and ends the loop.
                if (!marked[e.m_variableName]) {
                    continue;
                }
            }
            for (const FieldEl* field : node->fields) {
                const auto found = index.find(field);
                // A reference to a dropped header field has no index entry and is ignored.
                if (found != index.end() && !found->second->needed) {
                    found->second->needed = true;
                    ++newly;
                }
            }
            for (const auto& name : node->variables) {
                bool& flag = marked[name];
                if (!flag) {
                    flag = true;
                    ++newly;
                }
            }
            // A sized macro can be skipped whole unless something inside it is referenced. Marks
            // set on its children later in this pass are seen in the next one, which is sure to
            // follow because they raised newly.
            if (node->kind == kElementMacro && !node->needed &&
                static_cast<const MacroEl&>(*node->element).m_lengthUnit != 0 && AnyNeeded(node->children)) {
                node->needed = true;
                ++newly;
            }
            Visit(node->children);
            Visit(node->elseChildren);
        }
    }
};

// Tells whether a node may be absorbed into the run before it. Its size must already be computed,
// and a needed field is refused because its value has to be read on its own.
bool HasFixedSize(const SkeletonNode& node)
{
    if (node.kind != kElementField || node.needed || node.size <= 0) {
        return false;
    }
    const auto& field = static_cast<const FieldEl&>(*node.element);
    if (field.m_encoding == kEncodingString) {
        return field.m_fixedLength != 0;
    }
    return field.m_encoding != kEncodingEscapedValue && field.m_encoding != kEncodingEscapedValuePlus1 &&
           field.m_encoding != kEncodingAlign && field.m_lengthMode == kLengthFixed;
}

// Sets sizes from the final marks, nested lists first, then merges neighbours within one list.
// Runs never cross the border of a branch, loop or macro body.
void ComputeSizes(NodeList& list)
{
    for (auto& node : list) {
        node->size = 0;
        if (node->kind == kElementField) {
            const auto& field = static_cast<const FieldEl&>(*node->element);
            if (field.m_encoding == kEncodingString) {
                if (field.m_fixedLength != 0) {
                    // Widened to 64 bits before multiplying, so large counts do not overflow; 3
                    // units of 8 bits give 24.
                    node->size = std::int64_t{field.m_fixedLength} * field.m_length;
                } else if (field.m_lengthMode == kLengthImplicit) {
                    node->size = -1;
                }
            } else if (field.m_encoding == kEncodingEscapedValue || field.m_encoding == kEncodingEscapedValuePlus1 ||
                       field.m_encoding == kEncodingAlign) {
                node->size = 0;
            } else if (field.m_lengthMode == kLengthFixed) {
                node->size = field.m_length;
            }
        } else if (node->kind == kElementMacro) {
            const auto& macro = static_cast<const MacroEl&>(*node->element);
            // Without a length field the unit is itself the total size in bits. A needed macro
            // keeps size 0, which stops the builder from replacing it with a skip.
            if (!node->needed && macro.m_lengthField == nullptr && macro.m_lengthFieldName.empty()) {
                node->size = macro.m_lengthUnit;
            }
        }
        ComputeSizes(node->children);
        ComputeSizes(node->elseChildren);
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]->kind != kElementField || list[i]->needed || list[i]->size <= 0) {
            continue;
        }
        // The first field of a run collects the sizes of its followers: unreferenced fields of 8,
        // 16 and 4 bits leave one node of 28. A needed field ends the run.
        while (i + 1 < list.size() && HasFixedSize(*list[i + 1])) {
            list[i]->size += list[i + 1]->size;
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
    }
}

// Creates the new elements and remembers which copy belongs to which source. References wait in
// fixups because a target may be copied later than the element that names it.
struct Builder {
    VariableMap& variables;
    std::map<const SyntaxEl*, SyntaxEl*> copies;
    std::vector<std::pair<FieldEl**, const FieldEl*>> fixups;

    void Refer(FieldEl*& slot, const FieldEl* source)
    {
        slot = nullptr;
        if (source != nullptr) {
            // The slot lies inside a heap-allocated copy, so its address survives moving the
            // owning unique_ptr into a list.
            fixups.emplace_back(&slot, source);
        }
    }

    void BuildList(const NodeList& nodes, SyntaxList& out)
    {
        for (const auto& node : nodes) {
            Build(*node, out);
        }
    }

    void Build(const SkeletonNode& node, SyntaxList& out)
    {
        const SyntaxEl& source = *node.element;
        // Covers merged field runs as well as unneeded macros of fixed size. No entry goes into
        // copies, so a reference to such a source stays null.
        if (node.size > 0 && !node.needed) {
            auto skip = std::make_unique<FieldEl>(source.m_position);
            skip->m_encoding = kEncodingBslbf;
            skip->m_lengthMode = kLengthFixed;
            // Node sizes are 64-bit while m_length is 32-bit, hence the clamp before the cast.
            skip->m_length = static_cast<std::int32_t>(std::min<std::int64_t>(node.size, INT32_MAX));
            skip->m_semantics = kSemanticsAbsent;
            out.push_back(std::move(skip));
            return;
        }
        std::unique_ptr<SyntaxEl> copy;
        switch (node.kind) {
        case kElementField: {
            const auto& s = static_cast<const FieldEl&>(source);
            auto c = std::make_unique<FieldEl>(s.m_position);
            c->m_name = s.m_name;
            c->m_length = s.m_length;
            c->m_lengthFieldName = s.m_lengthFieldName;
            c->m_lengthMode = s.m_lengthMode;
            c->m_fixedLength = s.m_fixedLength;
            c->m_encoding = s.m_encoding;
            c->m_stringType = s.m_stringType;
            c->m_semantics = s.m_semantics;
            c->m_compressionTypeFieldName = s.m_compressionTypeFieldName;
            c->m_modeFieldName = s.m_modeFieldName;
            Refer(c->m_lengthField, s.m_lengthField);
            Refer(c->m_compressionTypeField, s.m_compressionTypeField);
            Refer(c->m_modeField, s.m_modeField);
            copy = std::move(c);
            break;
        }
        case kElementIf: {
            const auto& s = static_cast<const IfEl&>(source);
            auto c = std::make_unique<IfEl>(s.m_position);
            c->m_comparison = s.m_comparison;
            c->m_operandName = s.m_operandName;
            c->m_constants = s.m_constants;
            c->m_flags = s.m_flags;
            Refer(c->m_boundField, s.m_boundField);
            if (s.m_boundVariable != nullptr) {
                // Binds to the caller's map instead of the source template's variable. std::map
                // entries do not move on insertion, so the pointer holds as long as the entry
                // exists; an unknown name gives null.
                const auto found = variables.find(s.m_boundVariable->name);
                c->m_boundVariable = found != variables.end() ? &found->second : nullptr;
            }
            BuildList(node.children, c->m_thenList);
            BuildList(node.elseChildren, c->m_elseList);
            copy = std::move(c);
            break;
        }
        case kElementLoop: {
            const auto& s = static_cast<const LoopEl&>(source);
            auto c = std::make_unique<LoopEl>(s.m_position);
            // The entry and icon fields are not copied, so the flags announcing them are cleared
            // too.
            c->m_flags = s.m_flags & ~(LoopEl::kFlagEntryField | LoopEl::kFlagIconField);
            c->m_lengthMode = s.m_lengthMode;
            c->m_lengthInBytes = s.m_lengthInBytes;
            c->m_lengthFieldName = s.m_lengthFieldName;
            Refer(c->m_lengthField, s.m_lengthField);
            BuildList(node.children, c->m_body);
            if (c->m_body.empty()) {
                // The walk skips by-length and implicit loops whole; a zero-width placeholder
                // keeps the body non-empty so that copies of the skeleton pass the loop check.
                auto placeholder = std::make_unique<FieldEl>(s.m_position);
                placeholder->m_semantics = kSemanticsAbsent;
                c->m_body.push_back(std::move(placeholder));
            }
            copy = std::move(c);
            break;
        }
        case kElementMacro: {
            const auto& s = static_cast<const MacroEl&>(source);
            auto c = std::make_unique<MacroEl>(s.m_position);
            c->m_macroName = s.m_macroName;
            c->m_lengthUnit = s.m_lengthUnit;
            c->m_lengthFieldName = s.m_lengthFieldName;
            c->m_standard = s.m_standard;
            c->m_prefix.icon = -1;
            Refer(c->m_lengthField, s.m_lengthField);
            // An unneeded macro that gets here takes its size from a length field, as those of
            // fixed size already became skips. Its body is left empty because the length alone is
            // enough to pass it.
            if (!(s.m_lengthUnit != 0 && !node.needed)) {
                BuildList(node.children, c->m_body);
            }
            copy = std::move(c);
            break;
        }
        case kElementMultStringStruct: {
            const auto& s = static_cast<const MultStringStructEl&>(source);
            auto c = std::make_unique<MultStringStructEl>(s.m_position);
            c->m_name = s.m_name;
            c->m_concatenateSegments = s.m_concatenateSegments;
            c->m_showSegments = s.m_showSegments;
            copy = std::move(c);
            break;
        }
        case kElementVariableAssignment: {
            const auto& s = static_cast<const VarAssignEl&>(source);
            auto c = std::make_unique<VarAssignEl>(s.m_position);
            c->m_flags = s.m_flags;
            c->m_variableName = s.m_variableName;
            c->m_operator = s.m_operator;
            c->m_operand1 = s.m_operand1;
            c->m_operand2 = s.m_operand2;
            // Assigning the operand also copied its pointer into the source body. Refer has to
            // come afterwards to clear that pointer and queue the right one.
            Refer(c->m_operand1.boundField, s.m_operand1.boundField);
            Refer(c->m_operand2.boundField, s.m_operand2.boundField);
            copy = std::move(c);
            break;
        }
        case kElementDescriptor:
            copy = std::make_unique<SyntaxEl>(source.m_position);
            break;
        default:
            throw std::u16string(u"Unexpected element");
        }
        copies[&source] = copy.get();
        out.push_back(std::move(copy));
    }

    // Runs after the whole tree is built. Slots whose source has no field copy keep the null set
    // by Refer.
    void Fix()
    {
        for (auto& [slot, source] : fixups) {
            const auto found = copies.find(source);
            // The kind check guards the downcast, since the map holds copies of every kind.
            if (found != copies.end() && (found->second->m_kind == kElementField)) {
                *slot = static_cast<FieldEl*>(found->second);
            }
        }
    }
};

}  // namespace

// Analysis finishes before anything is appended, so an unknown kind throws with target untouched,
// though variables may already have gained entries. The map must outlive target, whose conditions
// point into it.
void BuildSkeletonBody(const SyntaxList& source, SyntaxList& target, VariableMap& variables,
                       std::int32_t stripSemantics)
{
    NodeList nodes;
    AnalyseList(source, nodes, variables);
    // Done before stripping, so that fields from unsized macros count as top-level header fields.
    ExpandUnsizedMacros(nodes);
    if (stripSemantics != kSemanticsNone) {
        std::size_t cut = nodes.size();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i]->kind == kElementField &&
                static_cast<const FieldEl&>(*nodes[i]->element).m_semantics == stripSemantics) {
                cut = i;
                break;
            }
        }
        // With a field, an If, the matching field and another field, cut is 2 and last is 3: the
        // fields at 0 and 2 go, while the If and the final field stay. Without a match last is the
        // list size, and all top-level fields go.
        const std::size_t last = cut == nodes.size() ? nodes.size() : cut + 1;
        NodeList kept;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (i < last && nodes[i]->kind == kElementField) {
                continue;
            }
            kept.push_back(std::move(nodes[i]));
        }
        nodes = std::move(kept);
    }
    RemoveEndOfHeader(nodes);
    std::map<const SyntaxEl*, SkeletonNode*> index;
    // Indexed after stripping, so that dropped fields cannot be marked.
    IndexNodes(nodes, index);
    // Passes keep their marks and repeat until one marks nothing new.
    Marker marker{index, {}, 0};
    do {
        marker.newly = 0;
        marker.Visit(nodes);
    } while (marker.newly != 0);
    ComputeSizes(nodes);
    Builder builder{variables, {}, {}};
    builder.BuildList(nodes, target);
    builder.Fix();
}

}  // namespace TableDecoder
