#pragma once
// The text conventions shared by every XML form of ZQAPI's values: one record one element,
// attributes in a fixed order, no text content, numbers in the classic C form whatever the
// locale. ZqXmlWriter builds a document exactly as Markup lays one out (every element on a line of
// its own, ended by CR LF, no declaration), directly into one string. ZqXmlReader parses a text
// once, strictly, into a flat index of its elements and hands records the node of their element,
// so nested records are read without parsing their text again: an ATSC 3.0 L1 record of hundreds
// of PLPs is polled every 50 ms, and the general document editor costs several times that budget.
//
// A text that is not well-formed is not read at all (every element is then missing).
// Reading rules: an attribute that is absent or empty is missing; an integer is read after leading
// white space as an optional sign and the digits up to the first other character (no digits: 0,
// so "7x" reads 7); a number that does not fit its field is a failed read, never a wrapped value.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Zqapi {

// Number texts, as the forms write them.
std::u16string ZqFormatInt(std::int64_t value);
std::u16string ZqFormatUnsigned(std::uint64_t value);
// Six significant digits, fixed for decimal exponents -4 to 5, else scientific with a sign and at
// least two exponent digits (0.5, 0.000123457, 1e-07, 1.23457e+08).
std::u16string ZqFormatDouble(double value);

// Number parsing by the reading rules; false when the text is empty or the number does not fit.
bool ZqParseInt32(std::u16string_view text, std::int32_t& value);
bool ZqParseInt64(std::u16string_view text, std::int64_t& value);
bool ZqParseUInt32(std::u16string_view text, std::uint32_t& value);
bool ZqParseBool(std::u16string_view text, bool& value);
bool ZqParseDouble(std::u16string_view text, double& value);

class ZqXmlWriter {
public:
    // A writer borrows its thread's buffer when that is free, so that a form polled again and again
    // writes into memory already in use instead of fresh pages.
    ZqXmlWriter();
    ~ZqXmlWriter();
    ZqXmlWriter(const ZqXmlWriter&) = delete;
    ZqXmlWriter& operator=(const ZqXmlWriter&) = delete;

    // Starts an element inside the element open now (or at the top); attributes follow. Names are
    // the forms' literals: the writer keeps the views until the element is closed.
    void Open(std::u16string_view name);
    void Attr(std::u16string_view name, std::int32_t value);
    void Attr(std::u16string_view name, std::int64_t value);
    void Attr(std::u16string_view name, std::uint32_t value);
    void Attr(std::u16string_view name, bool value);
    void Attr(std::u16string_view name, double value);
    // Ends the element opened last.
    void Close();
    // One element with a single attribute and no children.
    void Leaf(std::u16string_view name, std::u16string_view attr, std::int32_t value)
    {
        Open(name);
        Attr(attr, value);
        Close();
    }
    // The document written so far.
    std::u16string Text() const { return std::u16string(m_Text.get(), m_Size); }
    // Replaces `out` with the document, reusing its storage.
    void CopyTo(std::u16string& out) const { out.assign(m_Text.get(), m_Size); }

private:
    // Room for `count` more characters; returns where they go.
    char16_t* Reserve(std::size_t count);
    void Put(std::u16string_view text);
    void AttrDigits(std::u16string_view name, const char* begin, const char* end);

    // Characters are written straight into this buffer (grown by doubling, never zero-filled); the
    // string is made once at the end.
    std::unique_ptr<char16_t[]> m_Text;
    std::size_t m_Capacity = 0;
    std::size_t m_Size = 0;
    std::vector<std::u16string_view> m_Open;
    bool m_StartTagOpen = false;
    bool m_Borrowed = false;
};

// The form of a record that writes itself with WriteTo(ZqXmlWriter&), as one text in `out`.
template <class Record>
ZQAPI_RESULT WriteFormText(const Record& record, std::u16string& out)
{
    ZqXmlWriter w;
    const ZQAPI_RESULT result = record.WriteTo(w);
    if (ZqFailed(result))
        return result;
    w.CopyTo(out);
    return ZQAPI_OK;
}

class ZqXmlReader {
public:
    // Parses `text`, which must outlive the reader.
    explicit ZqXmlReader(std::u16string_view text);
    ~ZqXmlReader();
    ZqXmlReader(const ZqXmlReader&) = delete;
    ZqXmlReader& operator=(const ZqXmlReader&) = delete;

    // False when the text is not well-formed XML (cut short, unbalanced, nested deeper than
    // kMaxDepth): then no element is found, and every reader fails with ZQAPI_E_INTERNAL.
    bool IsUsable() const noexcept { return m_Usable; }
    // First top-level element of that name; 0 when there is none.
    int Top(const char16_t* name) const { return Child(0, name, 0); }
    // Next child of `parent` (0: the top level) of that name after the child `after` (0: from
    // the first child); 0 when there is none. Other names are skipped; the search never wraps.
    int Child(int parent, const char16_t* name, int after = 0) const;
    // Number of top-level elements of that name.
    int CountTop(const char16_t* name) const;
    // First child of `parent` (0: the first top-level element) whatever its name; 0 when none.
    int FirstChild(int parent) const
    {
        return parent >= 0 && parent < static_cast<int>(m_Nodes.size()) ? m_Nodes[parent].firstChild : 0;
    }
    // Tag name of an element.
    std::u16string_view Name(int node) const;

    // Attribute value by the reading rules; false when missing, empty or out of range (the field is
    // then left as it was).
    bool Read(int node, const char16_t* name, std::int32_t& value) const;
    bool Read(int node, const char16_t* name, std::int64_t& value) const;
    bool Read(int node, const char16_t* name, std::uint32_t& value) const;
    bool Read(int node, const char16_t* name, bool& value) const;
    bool Read(int node, const char16_t* name, double& value) const;
    // True when the attribute is present with a non-empty value.
    bool Has(int node, const char16_t* name) const;

    static constexpr int kMaxDepth = 256;

private:
    struct Node {
        std::int32_t nameStart = 0;
        std::int32_t nameLength = 0;
        std::int32_t attrStart = 0;  // just after the name
        std::int32_t attrEnd = 0;    // the ">" or "/>" that ends the start tag
        std::int32_t firstAttr = 0;  // index in m_Attrs
        std::int32_t attrCount = 0;
        std::int32_t firstChild = 0;
        std::int32_t lastChild = 0;
        std::int32_t next = 0;
    };
    bool Parse();
    // The unescaped value of an attribute (a view into the text, or into m_Scratch when it held
    // references); false when the attribute is absent.
    bool Value(int node, const char16_t* name, std::u16string_view& value) const;

    struct Attribute {
        std::int32_t nameStart;
        std::int32_t nameLength;
        std::int32_t valueStart;
        std::int32_t valueLength;  // negative (ones' complement) when the value holds references
    };
    std::u16string_view m_Text;
    std::vector<Node> m_Nodes;
    std::vector<Attribute> m_Attrs;
    bool m_Usable = false;
    bool m_Borrowed = false;
    static thread_local std::vector<Node> t_ReaderNodes;
    static thread_local std::vector<Attribute> t_ReaderAttrs;
    static thread_local bool t_ReaderLent;
    // Readers take attributes in the order they are written: each lookup starts after the one found
    // last on the same element.
    mutable int m_HintNode = -1;
    mutable std::int32_t m_HintPos = 0;
    mutable std::u16string m_Scratch;
};

// Field visitors: a record lists its attributes once, in form order, as
// `v(u"name", m_Field)`; these write them or read them, stopping at the first missing one.
struct ZqAttrWriter {
    ZqXmlWriter& w;
    template <class T>
    void operator()(std::u16string_view name, const T& field)
    {
        w.Attr(name, field);
    }
};

struct ZqAttrReader {
    const ZqXmlReader& r;
    int node;
    ZQAPI_RESULT result = ZQAPI_OK;
    template <class T>
    void operator()(const char16_t* name, T& field)
    {
        if (result == ZQAPI_OK && !r.Read(node, name, field))
            result = ZQAPI_E_INTERNAL;
    }
};

// A record whose element has only attributes, listed by its static Fields.
template <class Record>
void ZqWriteFlat(const Record& record, ZqXmlWriter& w, std::u16string_view element)
{
    w.Open(element);
    ZqAttrWriter v{w};
    Record::Fields(record, v);
    w.Close();
}

template <class Record>
ZQAPI_RESULT ZqReadFlat(Record& record, const ZqXmlReader& r, int node)
{
    ZqAttrReader v{r, node};
    Record::Fields(record, v);
    return v.result;
}

// The usual shape of a record's FromXml: parse, find the top-level element, read it.
template <class Record>
ZQAPI_RESULT ZqReadRecord(Record& record, const std::u16string& text, const char16_t* element)
{
    const ZqXmlReader reader(text);
    const int node = reader.Top(element);
    if (!node)
        return ZQAPI_E_INTERNAL;
    return record.ReadFrom(reader, node);
}

// The usual shape of a record's ToXml: write into a fresh document and replace the output.
template <class Record>
ZQAPI_RESULT ZqWriteRecord(const Record& record, std::u16string& out)
{
    ZqXmlWriter writer;
    record.WriteTo(writer);
    writer.CopyTo(out);
    return ZQAPI_OK;
}

}  // namespace Zqapi
