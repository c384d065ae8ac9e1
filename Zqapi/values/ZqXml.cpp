/*
 * Converts numbers to the text of the XML forms and back, builds that text element by element, and
 * indexes a text for lookups by name. The writer appends to one growing buffer: Open leaves the
 * start tag unfinished for its attributes, and the next Open or Close completes it. The reader
 * parses in its constructor into flat node and attribute tables that hold offsets into the text,
 * and Child, Value and Read work on those tables. Both borrow storage from the running thread and
 * return it on destruction, so they must be destroyed on the thread that created them.
 */
#include "Zqapi/values/ZqXml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace Zqapi {

namespace {

std::u16string Widen(const char* begin, const char* end)
{
    return std::u16string(begin, end);
}

// Wider than IsSpace further down: numbers may also be preceded by vertical tabs and form feeds,
// which the markup parser does not count as white space.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// Optional sign and decimal digits after leading blanks; false for an empty text or a magnitude
// above `limit` (the negative side may reach limit + 1).
bool ParseDecimal(std::u16string_view text, std::uint64_t limit, bool allowNegative, std::int64_t& out)
{
    if (text.empty())
        return false;
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    while (p != end && IsBlank(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == u'-' || *p == u'+')) {
        negative = *p == u'-';
        ++p;
    }
    // Leading zeros are skipped so that they do not count towards the 19 digits:
    // "0000000000000000000042" is still 42.
    while (p != end && *p == u'0')
        ++p;
    // Up to 19 significant digits fit 64 unsigned bits without a check; more never fit a field.
    std::uint64_t magnitude = 0;
    int digits = 0;
    // The subtraction turns characters below '0' into huge unsigned values, so one comparison
    // covers both ends. The first other character ends the number without an error: "12ab" gives
    // 12, and a text of blanks gives 0.
    for (; p != end && static_cast<unsigned>(*p - u'0') < 10u; ++p, ++digits) {
        if (digits == 19)
            return false;
        magnitude = magnitude * 10 + static_cast<unsigned>(*p - u'0');
    }
    // For a 32-bit field the limit is 2147483647, so "-2147483648" passes with magnitude
    // 2147483648 while "2147483648" is refused.
    if (magnitude > (negative ? limit + 1 : limit))
        return false;
    // "-0" is accepted for unsigned fields because its magnitude is 0; "-5" is not.
    if (negative && magnitude != 0 && !allowNegative)
        return false;
    // Magnitude 2^63 has no positive counterpart in 64 signed bits, so it cannot be converted and
    // then negated; the minimum is assigned directly.
    if (negative)
        out = magnitude == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
    else
        out = static_cast<std::int64_t>(magnitude);
    return true;
}

}  // namespace

std::u16string ZqFormatInt(std::int64_t value)
{
    char buffer[24];
    // The longest results, such as "-9223372036854775808", have 20 characters and fit. to_chars
    // writes no terminator, so r.ptr marks the end.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return Widen(buffer, r.ptr);
}

std::u16string ZqFormatUnsigned(std::uint64_t value)
{
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return Widen(buffer, r.ptr);
}

std::u16string ZqFormatDouble(double value)
{
    char buffer[40];
    // Six significant digits, with an exponent when the number needs more places: 0.1234567
    // becomes "0.123457" and 1234567.0 becomes "1.23457e+06".
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return Widen(buffer, r.ptr);
}

bool ZqParseInt32(std::u16string_view text, std::int32_t& value)
{
    std::int64_t v = 0;
    // Parsing goes through a local, so the caller's value is unchanged on failure. The other
    // number parsers keep to this as well, which lets a caller preset a default.
    if (!ParseDecimal(text, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()), true, v))
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool ZqParseInt64(std::u16string_view text, std::int64_t& value)
{
    return ParseDecimal(text, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), true, value);
}

bool ZqParseUInt32(std::u16string_view text, std::uint32_t& value)
{
    std::int64_t v = 0;
    if (!ParseDecimal(text, std::numeric_limits<std::uint32_t>::max(), false, v))
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool ZqParseBool(std::u16string_view text, bool& value)
{
    // Any integer text: a flag is set when the number is not 0, whatever its size.
    if (text.empty())
        return false;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    bool nonZero = false;
    // Digits are tested one by one instead of being summed up, so no length can overflow. "007" is
    // true and "-0" false; a text without digits, such as "abc", is read successfully as false.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        nonZero = nonZero || text[i] != u'0';
    value = nonZero;
    return true;
}

bool ZqParseDouble(std::u16string_view text, double& value)
{
    if (text.empty())
        return false;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    // Only the characters a classic decimal number can hold are narrowed and handed on.
    char buffer[128];
    std::size_t n = 0;
    bool negative = false;
    // The sign is taken off here because from_chars does not accept a leading '+'.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Stopping at other characters keeps words such as "inf" and "nan" away from from_chars;
        // they leave the buffer empty and end as 0.0 below. "3,5" is cut at the comma and gives 3.
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'-' || c == u'+'))
            break;
        if (n == sizeof buffer)
            return false;  // longer than any double the forms carry
        buffer[n++] = static_cast<char>(c);
    }
    double v = 0.0;
    const auto r = std::from_chars(buffer, buffer + n, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument || r.ptr == buffer) {
        value = 0.0;  // no number at the start
        return true;
    }
    // "1e999" ends here: the read fails and the caller's value stays as it was.
    if (r.ec == std::errc::result_out_of_range || !std::isfinite(v))
        return false;
    value = negative ? -v : v;
    return true;
}

// ---- writer ----------------------------------------------------------------------------------

namespace {

// Buffers kept per thread between forms; larger ones than these limits are let go after use.
constexpr std::size_t kKeptWriterChars = 4 * 1024 * 1024;
constexpr std::size_t kKeptReaderEntries = 1024 * 1024;

// The spare buffer of one thread. While `lent` is set, the buffer belongs to a living writer and
// the other two members are not to be used.
struct WriterCache {
    std::unique_ptr<char16_t[]> text;
    std::size_t capacity = 0;
    bool lent = false;
};
thread_local WriterCache t_WriterCache;

}  // namespace

// A reader borrows its thread's index vectors in the same way.
thread_local std::vector<ZqXmlReader::Node> ZqXmlReader::t_ReaderNodes;
thread_local std::vector<ZqXmlReader::Attribute> ZqXmlReader::t_ReaderAttrs;
thread_local bool ZqXmlReader::t_ReaderLent = false;

ZqXmlWriter::ZqXmlWriter()
{
    WriterCache& cache = t_WriterCache;
    // A second writer on the same thread, created while the first still lives, finds the cache
    // lent and allocates a buffer of its own. Without the flag both would claim the cache, and the
    // later destructor would overwrite what the earlier one returned.
    if (!cache.lent) {
        cache.lent = true;
        m_Borrowed = true;
        m_Text = std::move(cache.text);
        m_Capacity = cache.capacity;
    }
}

ZqXmlWriter::~ZqXmlWriter()
{
    if (!m_Borrowed)
        return;
    WriterCache& cache = t_WriterCache;
    cache.lent = false;
    // The capacity is compared, not the text length, so one huge form does not keep its memory
    // tied to the thread afterwards.
    if (m_Capacity <= kKeptWriterChars) {
        cache.text = std::move(m_Text);
        cache.capacity = m_Capacity;
    } else {
        cache.text.reset();
        cache.capacity = 0;
    }
}

// Makes room for `count` more characters and returns where they go. m_Size is left to the caller,
// who must add what was really written; the pointer holds until the next call that grows the
// buffer.
char16_t* ZqXmlWriter::Reserve(std::size_t count)
{
    if (m_Size + count > m_Capacity) {
        // At least doubling keeps repeated small appends cheap. With 1000 characters in a capacity
        // of 1024, asking for 100 gives 2048, while asking for 5000 gives 6000.
        const std::size_t capacity = std::max<std::size_t>(m_Capacity * 2, std::max<std::size_t>(m_Size + count, 1024));
        std::unique_ptr<char16_t[]> grown(new char16_t[capacity]);
        if (m_Size)
            std::copy(m_Text.get(), m_Text.get() + m_Size, grown.get());
        m_Text = std::move(grown);
        m_Capacity = capacity;
    }
    return m_Text.get() + m_Size;
}

// Copies the characters as they are, without escaping, so markup characters in `text` become
// markup. `text` must not point into this writer's own buffer, which Reserve may replace before
// the copy.
void ZqXmlWriter::Put(std::u16string_view text)
{
    char16_t* p = Reserve(text.size());
    for (char16_t c : text)
        *p++ = c;
    m_Size += text.size();
}

void ZqXmlWriter::Open(std::u16string_view name)
{
    // A child is starting, so the parent's start tag is completed first; attributes for the parent
    // can no longer be added after this.
    if (m_StartTagOpen)
        Put(u">\r\n");
    Put(u"<");
    Put(name);
    m_Open.push_back(name);
    m_StartTagOpen = true;
}

// Digits need no escaping (the forms' only values): the attribute goes straight into the buffer.
void ZqXmlWriter::AttrDigits(std::u16string_view name, const char* begin, const char* end)
{
    const std::size_t length = static_cast<std::size_t>(end - begin);
    // The 4 extra characters are the space, the equals sign and two quotes: name "id" with value 7
    // takes 2 + 1 + 4 = 7 characters.
    char16_t* p = Reserve(name.size() + length + 4);
    char16_t* const start = p;
    *p++ = u' ';
    for (char16_t c : name)
        *p++ = c;
    *p++ = u'=';
    *p++ = u'"';
    for (const char* d = begin; d != end; ++d)
        *p++ = static_cast<char16_t>(*d);
    *p++ = u'"';
    m_Size += static_cast<std::size_t>(p - start);
}

void ZqXmlWriter::Attr(std::u16string_view name, std::int32_t value)
{
    // The not-set value is the commonest number of the forms.
    if (value == INT32_MIN) {
        static constexpr char kNotSet[] = "-2147483648";
        // 11 is the length of the text without its terminating zero.
        AttrDigits(name, kNotSet, kNotSet + 11);
        return;
    }
    char buffer[16];
    AttrDigits(name, buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}
void ZqXmlWriter::Attr(std::u16string_view name, std::int64_t value)
{
    char buffer[24];
    AttrDigits(name, buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}
void ZqXmlWriter::Attr(std::u16string_view name, std::uint32_t value)
{
    char buffer[16];
    AttrDigits(name, buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}
void ZqXmlWriter::Attr(std::u16string_view name, bool value)
{
    // Written as a digit, the form ZqParseBool reads back.
    const char digit = value ? '1' : '0';
    AttrDigits(name, &digit, &digit + 1);
}
void ZqXmlWriter::Attr(std::u16string_view name, double value)
{
    char buffer[32];
    // Rounding to six digits means that a value may not survive a round trip: 1234567.0 is written
    // as "1.23457e+06" and read back as 1234570.
    AttrDigits(name, buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6).ptr);
}

void ZqXmlWriter::Close()
{
    if (m_Open.empty())
        return;
    // An element without children closes in its start tag. Open a, Open b, Close, Close gives <a>,
    // <b/> and </a> on separate lines.
    if (m_StartTagOpen) {
        Put(u"/>\r\n");
    } else {
        Put(u"</");
        Put(m_Open.back());
        Put(u">\r\n");
    }
    m_Open.pop_back();
    // Clearing the flag tells the parent's Close that content was written, so it emits an end tag.
    m_StartTagOpen = false;
}

// ---- reader ----------------------------------------------------------------------------------

namespace {

// Character classes of the ASCII range: 1 white space, 2 a character that ends a name.
constexpr std::array<std::uint8_t, 128> kClasses = [] {
    std::array<std::uint8_t, 128> c{};
    // The value 3 sets both bits, because white space also ends a name.
    for (char16_t s : {u' ', u'\t', u'\n', u'\r'})
        c[s] = 3;
    for (char16_t e : {u'/', u'>', u'=', u'<'})
        c[e] = 2;
    return c;
}();
// The range test has to come first, since the table holds no entries from 128 up.
inline bool IsSpace(char16_t c) { return c < 128 && (kClasses[c] & 1); }
inline bool EndsName(char16_t c) { return c < 128 && (kClasses[c] & 2); }

// `name` (zero-terminated) equals `view`, without measuring the name first. A name from the text
// may hold a NUL character: the comparison never reads past `name`'s terminator.
inline bool SameName(std::u16string_view view, const char16_t* name)
{
    for (char16_t c : view) {
        if (*name == 0 || *name != c)
            return false;
        ++name;
    }
    // The name must end where the view does; otherwise "pi" would match "pid".
    return *name == 0;
}

// Unescapes the five predefined entities and character references; anything else stays as it is.
void Unescape(std::u16string_view raw, std::u16string& out)
{
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'&') {
            out += raw[i];
            continue;
        }
        const std::size_t semi = raw.find(u';', i);
        // The semicolon may be at most 10 characters after the ampersand; beyond that the
        // ampersand is taken as plain text.
        if (semi == std::u16string_view::npos || semi - i > 10) {
            out += raw[i];
            continue;
        }
        const std::u16string_view entity = raw.substr(i + 1, semi - i - 1);
        char16_t c = 0;
        if (entity == u"amp")
            c = u'&';
        else if (entity == u"lt")
            c = u'<';
        else if (entity == u"gt")
            c = u'>';
        else if (entity == u"quot")
            c = u'"';
        else if (entity == u"apos")
            c = u'\'';
        else if (entity.size() > 1 && entity[0] == u'#') {
            const bool hex = entity[1] == u'x';
            std::uint32_t code = 0;
            bool ok = entity.size() > (hex ? 2u : 1u);
            for (std::size_t k = hex ? 2 : 1; k < entity.size() && ok; ++k) {
                const char16_t d = entity[k];
                const int v = d >= u'0' && d <= u'9' ? d - u'0'
                            : hex && d >= u'a' && d <= u'f' ? d - u'a' + 10
                            : hex && d >= u'A' && d <= u'F' ? d - u'A' + 10 : -1;
                // Testing `code` before it is multiplied keeps it far from overflow, however many
                // digits follow. For "&#x41;" it goes from 0 to 4 to 4 * 16 + 1 = 65, the letter
                // A.
                ok = v >= 0 && code < 0x10000;
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            }
            if (ok && code > 0 && code < 0x10000)
                c = static_cast<char16_t>(code);
        }
        // Unknown names, "&#0;" and codes that do not fit one char16_t arrive here with c still 0.
        // The ampersand is kept, and the following rounds copy the rest.
        if (c == 0) {
            out += raw[i];
            continue;
        }
        out += c;
        // Resumes after the semicolon, so the result is not unescaped again: "&amp;lt;" becomes
        // "&lt;".
        i = semi;
    }
}

}  // namespace

ZqXmlReader::~ZqXmlReader()
{
    if (!m_Borrowed)
        return;
    t_ReaderLent = false;
    // Clearing keeps the capacity, which is what the next reader gains from the swap. Larger
    // vectors are not handed back and are freed with this reader.
    if (m_Nodes.capacity() <= kKeptReaderEntries && m_Attrs.capacity() <= kKeptReaderEntries) {
        m_Nodes.clear();
        m_Attrs.clear();
        t_ReaderNodes.swap(m_Nodes);
        t_ReaderAttrs.swap(m_Attrs);
    }
}

ZqXmlReader::ZqXmlReader(std::u16string_view text) : m_Text(text)
{
    if (!t_ReaderLent) {
        t_ReaderLent = true;
        m_Borrowed = true;
        m_Nodes.swap(t_ReaderNodes);
        m_Attrs.swap(t_ReaderAttrs);
    }
    // Room for what a form of this size usually holds, bounded by the text's own size.
    m_Nodes.reserve(16 + text.size() / 32);
    // A text of 3200 characters reserves 116 nodes and 216 attributes; these are starting sizes,
    // and the vectors still grow when a form needs more.
    m_Attrs.reserve(16 + text.size() / 16);
    m_Usable = Parse();
    // Drops what was indexed before the error, leaving just the root, so lookups find nothing
    // rather than part of a broken text.
    if (!m_Usable)
        m_Nodes.assign(1, Node{});
}

// One pass over the text, iterative: elements with their attributes are indexed; declarations,
// comments, CDATA, doctype and character data are skipped. Anything not well-formed ends the parse.
bool ZqXmlReader::Parse()
{
    const std::u16string_view t = m_Text;
    const std::int32_t n = static_cast<std::int32_t>(t.size());
    // Node 0 is an artificial root above the top-level elements. Real elements start at 1, so 0
    // can mean "none" in the child and sibling links and in what Child returns.
    m_Nodes.assign(1, Node{});
    m_Attrs.clear();
    // Indices of the elements still open, innermost last; the root stays at the bottom.
    std::vector<std::int32_t> open = {0};
    auto skipTo = [&](std::int32_t from, std::u16string_view end) -> std::int32_t {
        const std::size_t at = t.find(end, static_cast<std::size_t>(from));
        return at == std::u16string_view::npos ? -1 : static_cast<std::int32_t>(at + end.size());
    };
    std::int32_t pos = 0;
    while (pos < n) {
        if (t[pos] != u'<') {
            const std::size_t next = t.find(u'<', static_cast<std::size_t>(pos));
            if (next == std::u16string_view::npos)
                break;
            pos = static_cast<std::int32_t>(next);
            continue;
        }
        // When '<' is the last character, `second` is 0 and the start-tag branch fails on the
        // empty name.
        const char16_t second = pos + 1 < n ? t[pos + 1] : 0;
        if (second == u'!') {
            const std::u16string_view rest = t.substr(pos);
            if (rest.starts_with(u"<!--")) {
                // The search starts after the opening mark, so the dashes of "<!-->" do not count
                // as its end.
                pos = skipTo(pos + 4, u"-->");
            } else if (rest.starts_with(u"<![CDATA[")) {
                pos = skipTo(pos + 9, u"]]>");
            } else {
                const std::size_t close = rest.find(u'>');
                const std::size_t bracket = rest.find(u'[');
                // A '[' before the first '>' means a doctype with declarations inside, whose own
                // '>' characters must not end it; the skip then runs to "]>".
                pos = bracket != std::u16string_view::npos && bracket < close ? skipTo(pos, u"]>") : skipTo(pos, u">");
            }
        } else if (second == u'?') {
            pos = skipTo(pos + 2, u"?>");
        } else if (second == u'/') {
            std::int32_t p = pos + 2;
            const std::int32_t nameStart = p;
            while (p < n && !EndsName(t[p]))
                ++p;
            const std::u16string_view name = t.substr(nameStart, p - nameStart);
            while (p < n && IsSpace(t[p]))
                ++p;
            // With fewer than two entries just the root is open, so this end tag has no start tag.
            if (p >= n || t[p] != u'>' || open.size() < 2)
                return false;
            const Node& top = m_Nodes[open.back()];
            if (name != t.substr(top.nameStart, top.nameLength))
                return false;
            open.pop_back();
            pos = p + 1;
        } else {
            std::int32_t p = pos + 1;
            const std::int32_t nameStart = p;
            while (p < n && !EndsName(t[p]))
                ++p;
            if (p == nameStart)
                return false;
            Node node;
            node.nameStart = nameStart;
            node.nameLength = p - nameStart;
            node.attrStart = p;
            node.firstAttr = static_cast<std::int32_t>(m_Attrs.size());
            // Attributes: name = quoted value, separated by white space.
            bool empty = false;
            for (;;) {
                const std::int32_t before = p;
                while (p < n && IsSpace(t[p]))
                    ++p;
                if (p >= n)
                    return false;
                if (t[p] == u'>')
                    break;
                if (t[p] == u'/') {
                    if (p + 1 >= n || t[p + 1] != u'>')
                        return false;
                    empty = true;
                    break;
                }
                // Without white space in between, p has not moved: a="1"b="2" is refused at b.
                if (p == before)
                    return false;  // attributes must be separated
                const std::int32_t attrName = p;
                while (p < n && !EndsName(t[p]))
                    ++p;
                if (p == attrName)
                    return false;
                const std::int32_t attrNameEnd = p;
                while (p < n && IsSpace(t[p]))
                    ++p;
                if (p >= n || t[p] != u'=')
                    return false;
                ++p;
                while (p < n && IsSpace(t[p]))
                    ++p;
                if (p >= n || (t[p] != u'"' && t[p] != u'\''))
                    return false;
                const char16_t quote = t[p++];
                const std::int32_t valueStart = p;
                bool references = false;
                for (; p < n && t[p] != quote; ++p) {
                    if (t[p] == u'<')
                        return false;
                    references |= t[p] == u'&';
                }
                if (p >= n)
                    return false;
                const std::int32_t length = p - valueStart;
                // The complement marks a value that contains '&' without a further field: length 5
                // is stored as -6, and Value gets 5 back with ~. Values without one can then be
                // returned as they stand.
                m_Attrs.push_back({attrName, attrNameEnd - attrName, valueStart, references ? ~length : length});
                ++p;
            }
            node.attrEnd = p;
            node.attrCount = static_cast<std::int32_t>(m_Attrs.size()) - node.firstAttr;
            const std::int32_t index = static_cast<std::int32_t>(m_Nodes.size());
            // The reference must be finished with before the push_back below, which may move the
            // nodes. lastChild lets the new element be linked without walking its siblings.
            Node& parent = m_Nodes[open.back()];
            if (parent.lastChild)
                m_Nodes[parent.lastChild].next = index;
            else
                parent.firstChild = index;
            parent.lastChild = index;
            m_Nodes.push_back(node);
            if (empty) {
                // p is at the '/', so 2 skips "/>". The element is not put on the stack, as no end
                // tag will follow.
                pos = p + 2;
            } else {
                // The root counts in open.size(), so up to kMaxDepth elements can be open at once.
                if (open.size() > kMaxDepth)
                    return false;
                open.push_back(index);
                pos = p + 1;
            }
        }
        // An unfinished comment, CDATA section, doctype or declaration gave -1. This has to be
        // caught before the loop condition, which -1 would pass.
        if (pos < 0)
            return false;
    }
    // Elements left open make the text unusable. Several top-level elements are accepted, as the
    // list forms need, and so is a text without elements.
    return open.size() == 1;
}

// Finds the first child of that name, or with `after` the next match behind that sibling, so
// passing the last result back in visits the matches in text order. `after` must be 0 or an index
// this reader returned.
int ZqXmlReader::Child(int parent, const char16_t* name, int after) const
{
    if (parent < 0 || parent >= static_cast<int>(m_Nodes.size()))
        return 0;
    for (int node = after ? m_Nodes[after].next : m_Nodes[parent].firstChild; node; node = m_Nodes[node].next) {
        if (SameName(Name(node), name))
            return node;
    }
    return 0;
}

int ZqXmlReader::CountTop(const char16_t* name) const
{
    int count = 0;
    for (int node = Top(name); node; node = Child(0, name, node))
        ++count;
    return count;
}

std::u16string_view ZqXmlReader::Name(int node) const
{
    const Node& n = m_Nodes[node];
    return m_Text.substr(n.nameStart, n.nameLength);
}

bool ZqXmlReader::Value(int node, const char16_t* name, std::u16string_view& value) const
{
    if (node <= 0 || node >= static_cast<int>(m_Nodes.size()))
        return false;
    const Node& n = m_Nodes[node];
    if (n.attrCount == 0)
        return false;
    // Start after the attribute found last on this element: readers ask in written order.
    std::int32_t i = m_HintNode == node && m_HintPos < n.attrCount ? m_HintPos : 0;
    // k counts the attempts while i wraps round: with 3 attributes and a hint of 2 the order is 2,
    // 0, 1. Asking in written order therefore hits at the first attempt.
    for (std::int32_t k = 0; k < n.attrCount; ++k, i = i + 1 == n.attrCount ? 0 : i + 1) {
        const Attribute& a = m_Attrs[static_cast<std::size_t>(n.firstAttr + i)];
        if (!SameName(std::u16string_view(m_Text.data() + a.nameStart, static_cast<std::size_t>(a.nameLength)), name))
            continue;
        m_HintNode = node;
        m_HintPos = i + 1;
        if (a.valueLength >= 0) {
            value = std::u16string_view(m_Text.data() + a.valueStart, static_cast<std::size_t>(a.valueLength));
        } else {
            // The result is a view of m_Scratch, which the next value with references overwrites,
            // so it must be used or copied before another lookup. As this and the hint change in a
            // const method, a reader must not be shared between threads.
            Unescape(std::u16string_view(m_Text.data() + a.valueStart, static_cast<std::size_t>(~a.valueLength)), m_Scratch);
            value = m_Scratch;
        }
        return true;
    }
    return false;
}

bool ZqXmlReader::Has(int node, const char16_t* name) const
{
    std::u16string_view v;
    // An attribute that is present but empty counts as absent.
    return Value(node, name, v) && !v.empty();
}

// False when the attribute is missing or its text is refused. The type of `value` sets the range:
// "4294967295" can be read as std::uint32_t but not as std::int32_t.
bool ZqXmlReader::Read(int node, const char16_t* name, std::int32_t& value) const
{
    std::u16string_view v;
    return Value(node, name, v) && ZqParseInt32(v, value);
}
bool ZqXmlReader::Read(int node, const char16_t* name, std::int64_t& value) const
{
    std::u16string_view v;
    return Value(node, name, v) && ZqParseInt64(v, value);
}
bool ZqXmlReader::Read(int node, const char16_t* name, std::uint32_t& value) const
{
    std::u16string_view v;
    return Value(node, name, v) && ZqParseUInt32(v, value);
}
bool ZqXmlReader::Read(int node, const char16_t* name, bool& value) const
{
    std::u16string_view v;
    return Value(node, name, v) && ZqParseBool(v, value);
}
// Text that does not start with a number is read successfully as 0.0, so true does not prove that
// the attribute held one.
bool ZqXmlReader::Read(int node, const char16_t* name, double& value) const
{
    std::u16string_view v;
    return Value(node, name, v) && ZqParseDouble(v, value);
}

}  // namespace Zqapi
