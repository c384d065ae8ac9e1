#pragma once
// The XML document shared by Markup (UTF-16 text) and NarrowMarkup (8-bit text): the whole document
// is one text plus an index of its elements, and every operation reads or edits that text in
// place while keeping the index in step. Only elements are indexed; text, comments, CDATA,
// processing instructions and DOCTYPE declarations are found by scanning around an element.
//
// Parsing never rejects a document: every problem becomes a report element in the result text
// and a false IsWellFormed(). Document operations never throw.

#include "Quillonview/foundation/MarkupNodeIndex.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One attribute of a start tag or processing instruction, as offsets into the document text.
struct MarkupAttributeSpan {
    std::int32_t nameStart = 0;
    std::int32_t nameEnd = 0;
    std::int32_t valueStart = 0;
    std::int32_t valueEnd = 0;
    std::int32_t end = 0;  // just after the attribute (after a closing quote)
    bool hasValue = false;
    bool quoted = false;
};

// What the attribute reads of one thread have cost so far: how many tags were scanned into an
// attribute list, and how many listed names were compared with a wanted one. Tests read it to bound
// the work of a reader without a clock.
struct MarkupAttributeWork {
    std::uint64_t tagScans = 0;
    std::uint64_t namesCompared = 0;
};
MarkupAttributeWork& ThisThreadMarkupAttributeWork() noexcept;

template <class Char>
class MarkupDocument {
public:
    using String = std::basic_string<Char>;
    using View = std::basic_string_view<Char>;

    // Document flags.
    static constexpr std::int32_t kFlagUtf16LeBom = 0x1;
    static constexpr std::int32_t kFlagUtf8Bom = 0x4;
    static constexpr std::int32_t kFlagIgnoreCase = 0x8;
    static constexpr std::int32_t kFlagAppend = 0x40;
    static constexpr std::int32_t kFlagUtf16BeBom = 0x80;

    // Node kinds (also the current kind of the cursor).
    static constexpr std::int32_t kKindElement = 1;
    static constexpr std::int32_t kKindText = 2;
    static constexpr std::int32_t kKindWhitespace = 4;
    static constexpr std::int32_t kKindCdata = 8;
    static constexpr std::int32_t kKindProcessingInstruction = 16;
    static constexpr std::int32_t kKindComment = 32;
    static constexpr std::int32_t kKindDoctype = 64;
    static constexpr std::int32_t kKindLoneEndTag = 128;

    // Token kinds beyond the node kinds.
    static constexpr std::int32_t kTokenEndTag = 0;
    static constexpr std::int32_t kTokenStartTag = 1;
    static constexpr std::int32_t kTokenError = -1;
    static constexpr std::int32_t kTokenEnd = -2;
    static constexpr std::int32_t kTokenEmptyElement = 0x10000;

    // Node flags (in the level-and-flags word).
    static constexpr std::int32_t kNodeDeleted = 0x20000;
    static constexpr std::int32_t kNodeFirstChild = 0x80000;
    static constexpr std::int32_t kNodeUnended = 0x100000;
    static constexpr std::int32_t kNodeHasError = 0x200000;
    static constexpr std::int32_t kNodeIllFormed = 0x800000;

    // Insertion flags.
    static constexpr std::int32_t kInsertCdata = 0x1;
    static constexpr std::int32_t kInsertNoLineBreaks = 0x2;
    static constexpr std::int32_t kInsertBlankBeforeSlash = 0x4;
    static constexpr std::int32_t kInsertKeepReferences = 0x8;
    static constexpr std::int32_t kInsertVoid = 0x10;
    static constexpr std::int32_t kInsertBefore = 0x2000;
    static constexpr std::int32_t kInsertChild = 0x4000;

    // Escape flags.
    static constexpr std::int32_t kEscapeKeepReferences = 0x8;
    static constexpr std::int32_t kEscapeQuotes = 0x100;

    // Report flags: which attribute the text and the number become.
    static constexpr std::int32_t kReportCount = 0x1;
    static constexpr std::int32_t kReportType = 0x2;
    static constexpr std::int32_t kReportN = 0x4;
    static constexpr std::int32_t kReportEncoding = 0x8;
    static constexpr std::int32_t kReportLength = 0x10;
    static constexpr std::int32_t kReportExisting = 0x20;
    static constexpr std::int32_t kReportMsg = 0x40;

    // Reports stop growing once the result text holds this many characters.
    static constexpr std::size_t kReportLimit = 1000;
    // Elements nested deeper than this are not indexed: the parse stops there with a report, so
    // that a hostile document cannot make any walk over the index unbounded.
    static constexpr std::int32_t kMaxDepth = 1024;

    // A cursor over a text being tokenized.
    struct TokenReader {
        const Char* text = nullptr;
        std::int32_t length = 0;
        std::int32_t position = 0;
        std::int32_t nameStart = 0;  // tag name (or target) of the last start, end or PI token
        std::int32_t nameEnd = 0;
        std::int32_t flags = 0;     // document flags; 0x8 folds ASCII case
        bool quiet = false;         // build no report texts (the result is already full)

        // The name of the last token compared with `name` under the reader's flags (see the
        // static Matches below).
        bool Matches(View name) const noexcept
        {
            return MarkupDocument::Matches(View(text + nameStart, static_cast<std::size_t>(nameEnd - nameStart)),
                                           name, flags);
        }
    };

    struct Token {
        std::int32_t kind = kTokenEnd;
        std::int32_t start = 0;
        std::int32_t length = 0;
        std::int32_t flags = 0;
        String report;  // report elements of a syntax error
    };

    // Saved positions: per map, 7 buckets of slots.
    struct SavedPositionSlot {
        String name;
        std::int32_t node = 0;
        std::int32_t flags = 0;  // 1 element, 2 child, 4 used, 8 last slot of its bucket
    };
    using SavedPositionMap = std::array<std::vector<SavedPositionSlot>, 7>;

    MarkupDocument();
    ~MarkupDocument();
    MarkupDocument(const MarkupDocument&) = delete;
    MarkupDocument& operator=(const MarkupDocument&) = delete;

    // ---- document text -------------------------------------------------------------------------

    // Empty text, no index, no position, no flags.
    void Init();
    // Makes this document a copy of `source`, its index, position and saved positions included.
    void Assign(const MarkupDocument& source);
    // Replaces the text (null: empty text, and the index starts again from 8 records), empties
    // the result text and parses. Returns IsWellFormed().
    bool SetDocument(const Char* text = nullptr);
    bool SetDocumentString(View text);
    // Rebuilds the whole index from the text; returns IsWellFormed().
    bool Parse();
    // True when the parse found no error and there is exactly one top-level element.
    bool IsWellFormed() const noexcept;

    // ---- navigation ----------------------------------------------------------------------------

    // Next element of the current level (after the current element) whose tag matches `name`
    // (null: any). Path syntax after the name is checked for form and otherwise ignored.
    bool FindElement(const Char* name = nullptr);
    // Next child of the current element (after the current child) whose tag matches.
    bool FindChildElement(const Char* name = nullptr);
    // Down a level: the current element becomes the parent, its current child the element.
    bool IntoElement();
    // Up a level: the parent becomes the element, the element its current child.
    bool OutOfElement();
    void SetPosition(std::int32_t parent, std::int32_t element, std::int32_t child);
    // Named positions in numbered maps; a position inside a removed element is forgotten.
    bool SavePosition(const Char* name, std::int32_t map = 0);
    bool RestorePosition(const Char* name, std::int32_t map = 0);

    // Name of the current element, or "#text", "#comment", a target ... for a non-element node.
    String GetTagName() const;
    String GetTagNameAt(std::int32_t node) const;
    // Unescaped attribute value of an element (or of the current processing instruction when
    // `node` is the current element number); an attribute without a value gives its own name.
    String GetAttributeAt(std::int32_t node, const Char* name) const;
    // Name of the attribute at `index` of the current element or processing instruction.
    String GetAttributeNameAt(std::int32_t index) const;
    // The attributes of an element's start tag (or of the current processing instruction, as for
    // GetAttributeAt), in document order. A tag is scanned once: the list is kept until another tag
    // is read or the text changes, so walking it and looking names up costs no new scan. Empty
    // when there is no such tag. The reference is valid until the next attribute read or edit.
    const std::vector<MarkupAttributeSpan>& AttributesOf(std::int32_t node) const;
    // Index in AttributesOf(node) of the first attribute whose name equals `name` (compared as
    // GetAttributeAt compares), -1 when there is none. Long lists are looked up through a hash
    // index, so that asking for every attribute by name stays linear in their number.
    std::int32_t FindAttributeIndex(std::int32_t node, View name) const;
    // GetAttributeAt, with nullopt for an attribute the tag does not have.
    std::optional<String> FindAttributeValue(std::int32_t node, View name) const;
    // The name and the unescaped value of an attribute of the list (an attribute without a value
    // gives its own name).
    View AttributeName(const MarkupAttributeSpan& attribute) const noexcept;
    String AttributeValue(const MarkupAttributeSpan& attribute) const;
    // Text of an element without child elements (text and CDATA joined), or of the current
    // non-element node.
    String GetNodeData(std::int32_t node) const;
    // The markup between the start and end tags, unchanged.
    String GetElementContent(std::int32_t node) const;
    // The element's markup with the whitespace that follows it before a tag or the end.
    String GetSubDocument(std::int32_t node) const;
    // Offset of the first character of the current node's name (its tag name for an element).
    std::int32_t GetCurrentOffset() const;

    // ---- editing -------------------------------------------------------------------------------

    // Adds an element after the current element (or, with kInsertChild, after the current child
    // of the current element), on a line of its own unless kInsertNoLineBreaks.
    bool InsertElement(const Char* name, const Char* text = nullptr, std::int32_t flags = 0);
    bool AddElement(const Char* name, const Char* text = nullptr, std::int32_t flags = 0)
    {
        return InsertElement(name, text, flags);
    }
    // Inserts a node that is not an element (a processing instruction, comment, ...) where an
    // element would go and leaves it as the current non-element node.
    bool InsertNode(std::int32_t kind, View text, std::int32_t flags = 0);
    // Replaces or appends a double-quoted, escaped attribute value.
    bool SetAttributeAt(std::int32_t node, const Char* name, View value, std::int32_t escapeFlags = 0);
    // Replaces the text of an element without child elements (giving it an end tag), or rebuilds
    // the current non-element node.
    bool SetData(std::int32_t node, View text);
    // Inserts a fragment where InsertElement would; true when it was one well-formed element.
    bool AddSubDocument(View markup, std::int32_t flags = 0);
    // Removes an element with its markup; returns its previous sibling (0 for a first child).
    // Numbers are never reused before the next parse. The cursor is not moved.
    std::int32_t RemoveNodeAt(std::int32_t node);
    // Removes the current element; the cursor moves to its previous sibling.
    void RemoveElement();

    // ---- index maintenance (used by the edits; public for the tests of the index rules) ---------

    void AdjustOffsets(std::int32_t node, std::int32_t delta, bool afterSubtree);
    void LinkNode(std::int32_t parent, std::int32_t previousSibling, std::int32_t node);
    std::int32_t UnlinkNode(std::int32_t node);
    void MarkSubtreeDeleted(std::int32_t node);
    void PurgeSavedPositions();
    void FreeSavedPositions() noexcept;
    void FreeNodeIndex() noexcept { m_index.Free(); }

    MarkupNode& Node(std::int32_t node) noexcept { return m_index[node]; }
    const MarkupNode& Node(std::int32_t node) const noexcept { return m_index[node]; }
    const MarkupNodeIndex& Index() const noexcept { return m_index; }
    MarkupNodeIndex& Index() noexcept { return m_index; }
    const std::vector<SavedPositionMap>& SavedPositions() const noexcept { return m_savedPositions; }

    // ---- parsing and text helpers ----------------------------------------------------------------

    std::int32_t BuildIndex(std::int32_t startNode, TokenReader& reader);
    static std::int32_t NextToken(TokenReader& reader, Token& token);
    // Token characters equal the start of `name`, which ends there or goes on with one of " =/[]".
    static bool Matches(View token, View name, std::int32_t flags) noexcept;
    // Checks the form of a search name with its path syntax.
    static bool ParsePath(View name) noexcept;
    // Adds a report element to a result text (see the report flags).
    static void Report(String& result, std::string_view name, std::optional<View> text = std::nullopt,
                       std::int32_t flags = 0, std::int32_t number = -1, std::int32_t number2 = -1);
    static String EscapeText(View text, std::int32_t flags = 0);
    static String UnescapeText(View text);
    static String MakeCdata(View text);
    // Markup of a non-element node of that kind; false when the text cannot be written so.
    static bool MakeNodeMarkup(std::int32_t kind, View text, String& markup);
    // ASCII text in this document's character type.
    static String Ascii(std::string_view text);

    // ---- state (public: callers read the position after a search and set it when removing) -----

    String m_document;
    String m_result;
    std::int32_t m_parent = 0;
    std::int32_t m_element = 0;
    std::int32_t m_child = 0;
    std::int32_t m_nodeCount = 0;
    std::int32_t m_deletedList = 0;
    std::int32_t m_currentKind = 0;
    std::int32_t m_currentOffset = 0;
    std::int32_t m_currentLength = 0;
    std::int32_t m_flags = 0;

protected:
    struct Placement {
        std::int32_t parent = 0;
        std::int32_t linkAfter = 0;
        std::int32_t markupStart = 0;
    };

    bool IsNode(std::int32_t node) const noexcept;
    std::int32_t NewNode();
    std::int32_t LastChild(std::int32_t parent) const noexcept;
    void ClearCurrentNode() noexcept;
    void ReplaceText(std::int32_t offset, std::int32_t removed, View inserted);
    void ShiftAfterPoint(std::int32_t parent, std::int32_t previousSibling, std::int32_t delta);
    bool PlaceMarkup(View markup, std::int32_t flags, Placement& placement);
    View TagNameView(std::int32_t tagStart, std::int32_t tagEnd, std::int32_t* nameEnd = nullptr) const noexcept;
    bool TagRangeFor(std::int32_t node, std::int32_t& begin, std::int32_t& end) const noexcept;
    bool NamesEqual(View a, View b) const noexcept;
    void CloseUnended(std::int32_t startNode, std::int32_t node, View name, std::int32_t offset2);
    void AddReport(std::string_view name, std::optional<View> text, std::int32_t flags, std::int32_t number,
                   std::int32_t number2 = -1);

    // The tag an attribute read on `node` reads, with the end of its name; false when there is none.
    bool AttributeTagFor(std::int32_t node, std::int32_t& begin, std::int32_t& nameEnd, std::int32_t& end,
                         bool& instruction) const noexcept;
    // Forgets the attribute list of the last tag read (the text changed under it).
    void ForgetAttributeList() noexcept { m_attributeTagBegin = -1; }
    void BuildAttributeNameIndex() const;

    std::vector<SavedPositionMap> m_savedPositions;
    MarkupNodeIndex m_index;

    // The attribute list of the last tag read, and the hash index of its names once a long list
    // has been looked up by name (-1: empty slot; the index of the first attribute of that name).
    mutable std::vector<MarkupAttributeSpan> m_attributes;
    mutable std::vector<std::int32_t> m_attributeNameSlots;
    mutable std::int32_t m_attributeTagBegin = -1;
    mutable std::int32_t m_attributeTagEnd = -1;
    mutable bool m_attributeTagInstruction = false;
    mutable bool m_attributeNamesFolded = false;  // the case rule the name index was built with
};

extern template class MarkupDocument<char>;
extern template class MarkupDocument<char16_t>;
