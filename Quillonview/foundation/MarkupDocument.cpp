#include "Quillonview/foundation/MarkupDocument.h"

#include "Quillonview/foundation/MarkupEntities.h"

#include "platform/os/Utf8.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace {

template <class Char>
constexpr std::uint32_t Unit(Char c) noexcept
{
    return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
}

constexpr bool IsBlank(std::uint32_t c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

constexpr bool IsAsciiLetter(std::uint32_t c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr std::uint32_t LowerAscii(std::uint32_t c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Characters that end a tag or target name while tokenizing.
constexpr bool EndsTokenName(std::uint32_t c) noexcept
{
    return IsBlank(c) || c == '/' || c == '>';
}

// Characters that end a tag name read from an indexed start tag.
constexpr bool EndsTagName(std::uint32_t c) noexcept
{
    switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '"': case '<': case '>': case '=': case '\\':
    case '/': case '?': case '!': case '\'': case ';':
        return true;
    default:
        return false;
    }
}

constexpr bool StartsStartTag(std::uint32_t c) noexcept
{
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || c >= 'a';
}

// Characters of a reference name that escaping keeps as a reference.
constexpr bool IsReferenceStart(std::uint32_t c) noexcept
{
    return c == '#' || c == ':' || c == '_' || IsAsciiLetter(c) || c > 0x7F;
}
constexpr bool IsReferenceChar(std::uint32_t c) noexcept
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_' || c > 0x7F;
}

template <class Char>
void AppendCodePoint(std::basic_string<Char>& out, std::uint32_t cp)
{
    char16_t units[2];
    std::size_t count = 1;
    if (cp < 0x10000) {
        units[0] = static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        count = 2;
    }
    if constexpr (sizeof(Char) == 1)
        Platform::AppendUtf16ToUtf8(std::u16string_view(units, count), out);
    else
        out.append(units, count);
}

template <class Char>
std::basic_string_view<Char> NullableView(const Char* text) noexcept
{
    return text ? std::basic_string_view<Char>(text) : std::basic_string_view<Char>();
}

}  // namespace

// ================================================================================================
// Construction, copies and the document text
// ================================================================================================

template <class Char>
MarkupDocument<Char>::MarkupDocument()
{
    Init();
}

template <class Char>
MarkupDocument<Char>::~MarkupDocument()
{
    FreeSavedPositions();
    FreeNodeIndex();
}

template <class Char>
void MarkupDocument<Char>::Init()
{
    ForgetAttributeList();
    m_document.clear();
    m_result.clear();
    m_parent = m_element = m_child = 0;
    m_nodeCount = 0;
    m_deletedList = 0;
    m_currentKind = m_currentOffset = m_currentLength = 0;
    m_flags = 0;
    FreeSavedPositions();
    FreeNodeIndex();
}

template <class Char>
void MarkupDocument<Char>::Assign(const MarkupDocument& source)
{
    if (&source == this)
        return;
    ForgetAttributeList();
    m_parent = source.m_parent;
    m_element = source.m_element;
    m_child = source.m_child;
    m_nodeCount = source.m_nodeCount;
    m_deletedList = source.m_deletedList;
    m_currentKind = source.m_currentKind;
    m_currentOffset = source.m_currentOffset;
    m_currentLength = source.m_currentLength;
    m_document = source.m_document;
    m_result = source.m_result;
    m_flags = source.m_flags;

    FreeNodeIndex();
    if (source.m_index.Capacity() > 0) {
        const std::int32_t records = std::max(source.m_nodeCount, std::int32_t{8});
        while (m_index.Capacity() < records)
            m_index.Reserve(records);
        const std::int32_t copied = std::min(source.m_nodeCount, source.m_index.Capacity());
        for (std::int32_t n = 0; n < copied; ++n)
            m_index[n] = source.m_index[n];
    }

    FreeSavedPositions();
    m_savedPositions.resize(source.m_savedPositions.size());
    for (std::size_t m = 0; m < source.m_savedPositions.size(); ++m) {
        for (std::size_t b = 0; b < 7; ++b) {
            auto& copy = m_savedPositions[m][b];
            for (const SavedPositionSlot& slot : source.m_savedPositions[m][b])
                if (slot.flags & 4)
                    copy.push_back({slot.name, slot.node, slot.flags & ~8});
            if (!copy.empty())
                copy.back().flags |= 8;
        }
    }
}

template <class Char>
bool MarkupDocument<Char>::SetDocument(const Char* text)
{
    if (!text) {
        m_document.clear();
        FreeNodeIndex();
    } else {
        m_document.assign(text);
    }
    m_result.clear();
    return Parse();
}

template <class Char>
bool MarkupDocument<Char>::SetDocumentString(View text)
{
    m_document.assign(text);
    m_result.clear();
    return Parse();
}

template <class Char>
bool MarkupDocument<Char>::IsWellFormed() const noexcept
{
    if (m_index.Capacity() == 0)
        return false;
    const MarkupNode& doc = m_index[0];
    if (doc.levelFlags & kNodeIllFormed)
        return false;
    return doc.firstChild != 0 && m_index[doc.firstChild].next == 0;
}

template <class Char>
typename MarkupDocument<Char>::String MarkupDocument<Char>::Ascii(std::string_view text)
{
    String out;
    out.reserve(text.size());
    for (char c : text)
        out += static_cast<Char>(static_cast<unsigned char>(c));
    return out;
}

template <class Char>
bool MarkupDocument<Char>::IsNode(std::int32_t node) const noexcept
{
    return node > 0 && node < m_nodeCount && node < m_index.Capacity() &&
           !(m_index[node].levelFlags & kNodeDeleted);
}

template <class Char>
std::int32_t MarkupDocument<Char>::NewNode()
{
    if (m_nodeCount >= m_index.Capacity())
        m_index.Reserve(m_index.Capacity() + std::max(m_index.Capacity() / 2, std::int32_t{8}));
    const std::int32_t node = m_nodeCount++;
    m_index[node] = MarkupNode{};
    return node;
}

template <class Char>
std::int32_t MarkupDocument<Char>::LastChild(std::int32_t parent) const noexcept
{
    const std::int32_t first = m_index[parent].firstChild;
    return first ? m_index[first].previous : 0;
}

template <class Char>
void MarkupDocument<Char>::ClearCurrentNode() noexcept
{
    m_currentOffset = 0;
    m_currentLength = 0;
}

template <class Char>
void MarkupDocument<Char>::ReplaceText(std::int32_t offset, std::int32_t removed, View inserted)
{
    ForgetAttributeList();
    const std::size_t newLength = m_document.size() - static_cast<std::size_t>(removed) + inserted.size();
    if (m_document.capacity() < newLength)
        m_document.reserve(newLength + newLength / 2 + 128);
    m_document.replace(static_cast<std::size_t>(offset), static_cast<std::size_t>(removed), inserted);
    // A current non-element node after the edit moves with the text (its own edits keep its start).
    const bool itself = offset == m_currentOffset && removed == m_currentLength;
    if (m_currentLength > 0 && !itself && offset + removed <= m_currentOffset)
        m_currentOffset += static_cast<std::int32_t>(inserted.size()) - removed;
}

// ================================================================================================
// Reports, escaping and references
// ================================================================================================

template <class Char>
void MarkupDocument<Char>::Report(String& result, std::string_view name, std::optional<View> text,
                                  std::int32_t flags, std::int32_t number, std::int32_t number2)
{
    if (result.size() >= kReportLimit)
        return;
    MarkupDocument doc;
    doc.SetDocumentString(result);
    const String elementName = Ascii(name);
    if (flags & kReportExisting) {
        if (!doc.FindElement(elementName.c_str()))
            return;
    } else if (!doc.InsertElement(elementName.c_str(), nullptr, kInsertNoLineBreaks)) {
        return;
    }
    const std::int32_t element = doc.m_element;
    // A name as long as the whole report would be is quoted only in part.
    if (text && text->size() > kReportLimit)
        text = text->substr(0, kReportLimit);
    if (text) {
        const char* attribute = (flags & kReportType)       ? "type"
                                : (flags & kReportEncoding) ? "encoding"
                                : (flags & kReportMsg)      ? "msg"
                                                            : "tagname";
        doc.SetAttributeAt(element, Ascii(attribute).c_str(), *text);
    }
    const std::string digits = std::to_string(number);
    if (flags & kReportN)
        doc.SetAttributeAt(element, Ascii("n").c_str(), Ascii(digits));
    else if (flags & kReportCount)
        doc.SetAttributeAt(element, Ascii("count").c_str(), Ascii(digits));
    else if (flags & kReportLength)
        doc.SetAttributeAt(element, Ascii("length").c_str(), Ascii(digits));
    else if (number != -1)
        doc.SetAttributeAt(element, Ascii("offset").c_str(), Ascii(digits));
    if (number2 != -1)
        doc.SetAttributeAt(element, Ascii("offset2").c_str(), Ascii(std::to_string(number2)));
    result = std::move(doc.m_document);
}

template <class Char>
void MarkupDocument<Char>::AddReport(std::string_view name, std::optional<View> text, std::int32_t flags,
                                     std::int32_t number, std::int32_t number2)
{
    Report(m_result, name, text, flags, number, number2);
}

template <class Char>
typename MarkupDocument<Char>::String MarkupDocument<Char>::EscapeText(View text, std::int32_t flags)
{
    String out;
    out.reserve(text.size() + text.size() / 10 + 7);
    const bool quotes = (flags & kEscapeQuotes) != 0;
    const bool keepReferences = (flags & kEscapeKeepReferences) != 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint32_t c = Unit(text[i]);
        switch (c) {
        case '<':
            out += Ascii("&lt;");
            break;
        case '>':
            out += Ascii("&gt;");
            break;
        case '&': {
            if (keepReferences && i + 1 < text.size() && IsReferenceStart(Unit(text[i + 1]))) {
                std::size_t j = i + 2;
                while (j < text.size() && IsReferenceChar(Unit(text[j])))
                    ++j;
                if (j < text.size() && text[j] == Char(';')) {
                    out.append(text.substr(i, j + 1 - i));
                    i = j;
                    break;
                }
            }
            out += Ascii("&amp;");
            break;
        }
        case '\'':
            if (quotes)
                out += Ascii("&apos;");
            else
                out += text[i];
            break;
        case '"':
            if (quotes)
                out += Ascii("&quot;");
            else
                out += text[i];
            break;
        default:
            out += text[i];
        }
    }
    return out;
}

template <class Char>
typename MarkupDocument<Char>::String MarkupDocument<Char>::UnescapeText(View text)
{
    String out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != Char('&')) {
            out += text[i];
            continue;
        }
        // Up to 9 ASCII characters before the ";".
        char name[10];
        std::size_t length = 0;
        std::size_t j = i + 1;
        bool ended = false;
        for (; j < text.size(); ++j) {
            const std::uint32_t c = Unit(text[j]);
            if (c == ';') {
                ended = true;
                break;
            }
            if (c >= 0x80 || length == 9)
                break;
            name[length++] = static_cast<char>(c);
        }
        std::uint32_t cp = 0;
        if (ended && length > 0) {
            if (name[0] == '#') {
                const bool hex = length > 1 && (name[1] == 'x' || name[1] == 'X');
                std::size_t k = hex ? 2 : 1;
                bool valid = k < length;
                std::uint64_t value = 0;
                for (; k < length && valid; ++k) {
                    const std::uint32_t d = LowerAscii(static_cast<unsigned char>(name[k]));
                    std::uint32_t digit;
                    if (d >= '0' && d <= '9')
                        digit = d - '0';
                    else if (hex && d >= 'a' && d <= 'f')
                        digit = d - 'a' + 10;
                    else {
                        valid = false;
                        break;
                    }
                    value = value * (hex ? 16 : 10) + digit;
                }
                // Surrogate code points and values past Unicode stay literal text: decoding them
                // would put ill-formed UTF-16 or UTF-8 into the document.
                if (valid && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
                    cp = static_cast<std::uint32_t>(value);
            } else {
                cp = FindMarkupEntity(std::string_view(name, length));
            }
        }
        if (cp == 0) {
            out += text[i];
            continue;
        }
        AppendCodePoint(out, cp);
        i = j;
    }
    return out;
}

template <class Char>
typename MarkupDocument<Char>::String MarkupDocument<Char>::MakeCdata(View text)
{
    String out = Ascii("<![CDATA[");
    const String end = Ascii("]]>");
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(View(end), from);
        if (at == View::npos) {
            out.append(text.substr(from));
            break;
        }
        out.append(text.substr(from, at - from));
        out += Ascii("]]]]><![CDATA[>");
        from = at + 3;
    }
    out += end;
    return out;
}

template <class Char>
bool MarkupDocument<Char>::MakeNodeMarkup(std::int32_t kind, View text, String& markup)
{
    switch (kind) {
    case kKindText:
    case kKindWhitespace:
        markup = EscapeText(text);
        return true;
    case kKindCdata:
        if (text.find(View(Ascii("]]>"))) != View::npos)
            return false;
        markup = Ascii("<![CDATA[") + String(text) + Ascii("]]>");
        return true;
    case kKindProcessingInstruction:
        markup = Ascii("<?") + String(text) + Ascii("?>");
        return true;
    case kKindComment:
        markup = Ascii("<!--") + String(text) + Ascii("-->");
        return true;
    case kKindDoctype:
        markup = String(text);
        return true;
    case kKindLoneEndTag:
        markup = Ascii("</") + String(text) + Ascii(">");
        return true;
    default:
        return false;
    }
}

// ================================================================================================
// Names and paths
// ================================================================================================

template <class Char>
bool MarkupDocument<Char>::Matches(View token, View name, std::int32_t flags) noexcept
{
    if (name.size() < token.size())
        return false;
    // 8-bit documents always compare names byte for byte.
    const bool fold = sizeof(Char) > 1 && (flags & kFlagIgnoreCase) != 0;
    bool exactOnly = false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const std::uint32_t a = Unit(token[i]);
        const std::uint32_t b = Unit(name[i]);
        if (a == b) {
            if (a > 0x7F)
                exactOnly = true;
            continue;
        }
        if (!fold || exactOnly || !IsAsciiLetter(a) || LowerAscii(a) != LowerAscii(b))
            return false;
    }
    if (name.size() == token.size())
        return true;
    switch (Unit(name[token.size()])) {
    case ' ': case '=': case '/': case '[': case ']':
        return true;
    default:
        return false;
    }
}

template <class Char>
bool MarkupDocument<Char>::NamesEqual(View a, View b) const noexcept
{
    return a.size() == b.size() && Matches(a, b, m_flags);
}

template <class Char>
bool MarkupDocument<Char>::ParsePath(View name) noexcept
{
    const std::size_t n = name.size();
    std::size_t p = 0;
    if (n == 0 || name[0] == Char('/'))
        return false;
    for (;;) {
        // A final attribute step.
        if (name[p] == Char('@')) {
            ++p;
            const std::size_t begin = p;
            while (p < n && !IsBlank(Unit(name[p])) && name[p] != Char('=') && name[p] != Char('/') &&
                   name[p] != Char('[') && name[p] != Char(']'))
                ++p;
            return p == n && p > begin;
        }
        const std::size_t begin = p;
        while (p < n && name[p] != Char('/') && name[p] != Char('[')) {
            const std::uint32_t c = Unit(name[p]);
            if (IsBlank(c) || c == '=' || c == ']')
                return false;
            ++p;
        }
        if (p == begin)
            return false;
        if (p < n && name[p] == Char('[')) {
            ++p;
            if (p < n && name[p] == Char('@')) {
                ++p;
                const std::size_t attr = p;
                while (p < n && name[p] != Char('=') && name[p] != Char(']')) {
                    if (IsBlank(Unit(name[p])))
                        return false;
                    ++p;
                }
                if (p == attr || p == n)
                    return false;
                if (name[p] == Char('=')) {
                    ++p;
                    if (p < n && (name[p] == Char('"') || name[p] == Char('\''))) {
                        const Char quote = name[p++];
                        while (p < n && name[p] != quote)
                            ++p;
                        if (p == n)
                            return false;
                        ++p;
                    } else {
                        while (p < n && name[p] != Char(']'))
                            ++p;
                    }
                }
            } else {
                const std::size_t digits = p;
                while (p < n && name[p] >= Char('0') && name[p] <= Char('9'))
                    ++p;
                if (p == digits)
                    return false;
            }
            if (p == n || name[p] != Char(']'))
                return false;
            ++p;
        }
        if (p == n)
            return true;
        if (name[p] != Char('/'))
            return false;
        ++p;
        if (p == n)
            return false;
    }
}

// Tag name of the tag [tagStart, tagEnd): after "<" and blanks, at least one character.
template <class Char>
typename MarkupDocument<Char>::View MarkupDocument<Char>::TagNameView(std::int32_t tagStart, std::int32_t tagEnd,
                                                                      std::int32_t* nameEnd) const noexcept
{
    const Char* s = m_document.data();
    tagEnd = std::min(tagEnd, static_cast<std::int32_t>(m_document.size()));
    std::int32_t p = std::min(tagStart + 1, tagEnd);
    while (p < tagEnd && IsBlank(Unit(s[p])))
        ++p;
    const std::int32_t begin = p;
    if (p < tagEnd)
        ++p;
    while (p < tagEnd && !EndsTagName(Unit(s[p])))
        ++p;
    if (nameEnd)
        *nameEnd = p;
    return View(s + begin, static_cast<std::size_t>(p - begin));
}

// ================================================================================================
// Tokenizing
// ================================================================================================

template <class Char>
std::int32_t MarkupDocument<Char>::NextToken(TokenReader& r, Token& t)
{
    const Char* s = r.text;
    const std::int32_t n = r.length;
    std::int32_t p = r.position;
    t.start = p;
    t.flags = 0;
    t.report.clear();

    auto finish = [&](std::int32_t kind, std::int32_t end) {
        t.kind = kind;
        t.length = end - t.start;
        r.position = end;
        return kind;
    };
    auto syntaxError = [&](std::string_view name, std::int32_t from) {
        if (!r.quiet)
            Report(t.report, name, std::nullopt, 0, t.start);
        // The error token runs to the next ">" (included) or to just before the next "<".
        for (std::int32_t q = from; q < n; ++q) {
            if (s[q] == Char('>'))
                return finish(kTokenError, q + 1);
            if (s[q] == Char('<') && q > t.start)
                return finish(kTokenError, q);
        }
        return finish(kTokenError, n);
    };
    auto unterminated = [&](std::string_view type) {
        if (!r.quiet)
            Report(t.report, "unterminated_tag_syntax", View(Ascii(type)), kReportType, t.start);
        return finish(kTokenError, n);
    };
    auto scanName = [&](std::int32_t from) {
        std::int32_t q = from;
        while (q < n && !EndsTokenName(Unit(s[q])))
            ++q;
        r.nameStart = from;
        r.nameEnd = q;
        return q;
    };

    if (p >= n) {
        t.kind = kTokenEnd;
        t.length = 0;
        return kTokenEnd;
    }

    std::uint32_t c = Unit(s[p]);
    if (c != '<') {
        std::int32_t kind = IsBlank(c) ? kKindWhitespace : kKindText;
        for (++p; p < n; ++p) {
            c = Unit(s[p]);
            if (c == '<')
                break;
            if (!IsBlank(c))
                kind = kKindText;
        }
        return finish(kind, p);
    }

    ++p;
    if (p >= n)
        return unterminated("tag");
    c = Unit(s[p]);

    if (c == '!') {
        ++p;
        if (p >= n)
            return unterminated("tag");
        c = Unit(s[p]);
        if (c == '-') {
            ++p;
            if (p >= n)
                return unterminated("tag");
            if (s[p] != Char('-'))
                return syntaxError("comment_tag_syntax", p);
            // Ends at the first ">" after two dashes, which may be those of "<!--" itself.
            for (std::int32_t q = t.start + 4; q < n; ++q)
                if (s[q] == Char('>') && s[q - 1] == Char('-') && s[q - 2] == Char('-'))
                    return finish(kKindComment, q + 1);
            return unterminated("comment");
        }
        if (c == '[') {
            ++p;
            if (p >= n)
                return unterminated("tag");
            if (s[p] != Char('C'))
                return syntaxError("cdata_section_syntax", p);
            for (std::int32_t q = t.start + 4; q < n; ++q)
                if (s[q] == Char('>') && s[q - 1] == Char(']') && s[q - 2] == Char(']'))
                    return finish(kKindCdata, q + 1);
            return unterminated("cdata_section");
        }
        if (c == 'D') {
            // The declaration ends at the first ">" outside its inner markup declarations and
            // comments; the internal subset brackets need no special handling.
            for (std::int32_t q = p + 1; q < n;) {
                if (s[q] == Char('>'))
                    return finish(kKindDoctype, q + 1);
                if (s[q] != Char('<')) {
                    ++q;
                    continue;
                }
                std::int32_t end = -1;
                if (q + 1 < n && s[q + 1] == Char('!')) {
                    const std::uint32_t d = q + 2 < n ? Unit(s[q + 2]) : 0;
                    if (d == '-' && q + 3 < n && s[q + 3] == Char('-')) {
                        for (std::int32_t e = q + 4; e < n; ++e)
                            if (s[e] == Char('>') && s[e - 1] == Char('-') && s[e - 2] == Char('-')) {
                                end = e;
                                break;
                            }
                    } else if (d == 'E' || d == 'A' || d == 'N') {
                        Char quote = 0;
                        for (std::int32_t e = q + 2; e < n; ++e) {
                            if (quote) {
                                if (s[e] == quote)
                                    quote = 0;
                            } else if (s[e] == Char('"') || s[e] == Char('\'')) {
                                quote = s[e];
                            } else if (s[e] == Char('>')) {
                                end = e;
                                break;
                            }
                        }
                    } else {
                        if (!r.quiet)
                            Report(t.report, "doctype_tag_syntax", std::nullopt, 0, t.start);
                        for (std::int32_t e = q + 2; e < n; ++e)
                            if (s[e] == Char('>')) {
                                end = e;
                                break;
                            }
                    }
                } else {
                    for (std::int32_t e = q + 1; e < n; ++e)
                        if (s[e] == Char('>')) {
                            end = e;
                            break;
                        }
                }
                if (end < 0)
                    break;
                q = end + 1;
            }
            return unterminated("document_type");
        }
        return syntaxError("exclamation_tag_syntax", p);
    }

    if (c == '/') {
        scanName(p + 1);
        for (std::int32_t q = r.nameEnd; q < n; ++q)
            if (s[q] == Char('>'))
                return finish(kTokenEndTag, q + 1);
        return unterminated("end_tag");
    }

    if (c == '?') {
        scanName(p + 1);
        for (std::int32_t q = t.start + 2; q < n; ++q)
            if (s[q] == Char('>') && s[q - 1] == Char('?'))
                return finish(kKindProcessingInstruction, q + 1);
        return unterminated("processing_instruction");
    }

    if (StartsStartTag(c)) {
        const std::int32_t nameEnd = scanName(p);
        bool afterEquals = false;
        Char quote = 0;
        std::int32_t lastQuoteClose = -1;
        for (std::int32_t q = nameEnd; q < n; ++q) {
            const Char ch = s[q];
            if (quote) {
                if (ch == quote) {
                    quote = 0;
                    lastQuoteClose = q;
                }
                continue;
            }
            if (afterEquals) {
                if (IsBlank(Unit(ch)))
                    continue;
                afterEquals = false;
                if (ch == Char('"') || ch == Char('\'')) {
                    quote = ch;
                    continue;
                }
            }
            if (ch == Char('=')) {
                afterEquals = true;
                continue;
            }
            if (ch == Char('>')) {
                if (s[q - 1] == Char('/') && q - 1 > p) {
                    const std::int32_t before = q - 2;
                    if (q - 1 == nameEnd || IsBlank(Unit(s[before])) || before == lastQuoteClose)
                        t.flags = kTokenEmptyElement;
                }
                return finish(kTokenStartTag, q + 1);
            }
        }
        return unterminated("start_tag");
    }

    return syntaxError("first_tag_syntax", p);
}

// ================================================================================================
// Building the index
// ================================================================================================

template <class Char>
void MarkupDocument<Char>::CloseUnended(std::int32_t startNode, std::int32_t node, View name, std::int32_t offset2)
{
    m_index[startNode].levelFlags |= kNodeIllFormed;
    MarkupNode& e = m_index[node];
    e.length = e.StartTagLength();
    e.SetTagLengths(e.StartTagLength(), 0);
    e.levelFlags |= kNodeUnended;
    const std::int32_t parent = e.parent;
    if (e.levelFlags & kNodeHasError) {
        e.levelFlags &= ~kNodeHasError;
        m_index[parent].levelFlags |= kNodeHasError;
    }
    // Its children become its following siblings.
    const std::int32_t first = e.firstChild;
    if (first) {
        const std::int32_t last = m_index[first].previous;
        const std::int32_t next = e.next;
        m_index[first].levelFlags &= ~kNodeFirstChild;
        e.next = first;
        m_index[first].previous = node;
        m_index[last].next = next;
        if (next)
            m_index[next].previous = last;
        else
            m_index[m_index[parent].firstChild].previous = last;
        for (std::int32_t c = first;; c = m_index[c].next) {
            m_index[c].parent = parent;
            if (c == last)
                break;
        }
        e.firstChild = 0;
    }
    AddReport("unended_start_tag", name, 0, e.start, offset2);
}

template <class Char>
std::int32_t MarkupDocument<Char>::BuildIndex(std::int32_t startNode, TokenReader& reader)
{
    struct Open {
        std::int32_t node;
        std::int32_t nameStart;
        std::int32_t nameLength;
    };
    std::vector<Open> stack;
    stack.reserve(7);
    std::int32_t currentParent = startNode;
    const std::int32_t baseLevel = m_index[startNode].Level();
    std::int32_t first = 0;
    Token token;

    auto nameOf = [&](const Open& open) {
        return View(reader.text + open.nameStart, static_cast<std::size_t>(open.nameLength));
    };
    auto markError = [&]() {
        m_index[startNode].levelFlags |= kNodeIllFormed;
        m_index[currentParent].levelFlags |= kNodeHasError;
    };

    for (;;) {
        reader.quiet = m_result.size() >= kReportLimit;
        const std::int32_t kind = NextToken(reader, token);
        if (kind == kTokenEnd)
            break;
        if (kind == kTokenStartTag) {
            // The packed tag-length field cannot hold such a tag: report it instead of indexing it.
            if (token.length > MarkupNode::kMaxStartTagLength) {
                markError();
                AddReport("start_tag_too_long", std::nullopt, 0, token.start);
                continue;
            }
            const std::int32_t depth = static_cast<std::int32_t>(stack.size());
            if (depth + baseLevel >= kMaxDepth) {
                markError();
                AddReport("nesting_too_deep", std::nullopt, 0, token.start);
                break;
            }
            const std::int32_t node = NewNode();
            MarkupNode& rec = m_index[node];
            rec.start = token.start;
            rec.SetTagLengths(token.length, 0);
            LinkNode(currentParent, LastChild(currentParent), node);
            m_index[node].SetLevel(depth + baseLevel);
            if (!first)
                first = node;
            if (token.flags & kTokenEmptyElement) {
                m_index[node].length = token.length;
            } else {
                stack.push_back({node, reader.nameStart, reader.nameEnd - reader.nameStart});
                currentParent = node;
            }
        } else if (kind == kTokenEndTag) {
            if (token.length > MarkupNode::kMaxEndTagLength) {
                markError();
                AddReport("end_tag_too_long", std::nullopt, 0, token.start);
                continue;
            }
            const View endName(reader.text + reader.nameStart,
                               static_cast<std::size_t>(reader.nameEnd - reader.nameStart));
            std::int32_t found = -1;
            for (std::int32_t i = static_cast<std::int32_t>(stack.size()) - 1; i >= 0; --i)
                if (reader.Matches(nameOf(stack[i]))) {
                    found = i;
                    break;
                }
            if (found < 0) {
                AddReport("lone_end_tag", endName, 0, token.start);
                markError();
                continue;
            }
            while (static_cast<std::int32_t>(stack.size()) > found + 1) {
                CloseUnended(startNode, stack.back().node, nameOf(stack.back()), token.start + 1);
                currentParent = m_index[stack.back().node].parent;
                stack.pop_back();
            }
            MarkupNode& rec = m_index[stack.back().node];
            rec.length = token.start + token.length - rec.start;
            rec.SetTagLengths(rec.StartTagLength(), token.length);
            currentParent = rec.parent;
            stack.pop_back();
        } else if (kind == kTokenError) {
            markError();
            if (m_result.size() < kReportLimit)
                m_result += token.report;
        } else if (kind == kKindDoctype && !token.report.empty() && m_result.size() < kReportLimit) {
            m_result += token.report;
        }
    }
    while (!stack.empty()) {
        CloseUnended(startNode, stack.back().node, nameOf(stack.back()), reader.length);
        stack.pop_back();
    }
    return first;
}

template <class Char>
bool MarkupDocument<Char>::Parse()
{
    ForgetAttributeList();
    m_parent = m_element = m_child = 0;
    m_currentKind = 0;
    ClearCurrentNode();
    FreeSavedPositions();
    m_nodeCount = 1;
    m_deletedList = 0;
    const std::int64_t length = static_cast<std::int64_t>(m_document.size());
    // Offsets are 32-bit: a longer text is not indexed at all.
    if (length > std::numeric_limits<std::int32_t>::max() / 2) {
        m_index.Reserve(8);
        m_index[0] = MarkupNode{};
        m_index[0].levelFlags = kNodeIllFormed;
        return false;
    }
    m_index.Reserve(static_cast<std::int32_t>(length / 64 + 8));
    m_index[0] = MarkupNode{};
    if (length > 0) {
        TokenReader reader;
        reader.text = m_document.data();
        reader.length = static_cast<std::int32_t>(length);
        reader.flags = m_flags;
        const std::int32_t first = BuildIndex(0, reader);
        m_index[0].length = static_cast<std::int32_t>(length);
        if (!first)
            AddReport("no_root_element", std::nullopt, 0, -1);
        else if (m_index[first].next)
            AddReport("root_has_sibling", std::nullopt, 0, -1);
    }
    m_parent = m_element = m_child = 0;
    m_currentKind = 0;
    ClearCurrentNode();
    return IsWellFormed();
}

// ================================================================================================
// Index maintenance
// ================================================================================================

template <class Char>
void MarkupDocument<Char>::AdjustOffsets(std::int32_t node, std::int32_t delta, bool afterSubtree)
{
    if (m_index[node].StartTagLength() == 0)
        return;
    std::int32_t current = node;
    bool descend = !afterSubtree;
    // How far the walk went down below the level of `node`: climbing back out of a subtree that
    // follows the point changes nothing, climbing above `node` reaches an enclosing element.
    std::int32_t depth = 0;
    for (;;) {
        if (descend && m_index[current].firstChild) {
            current = m_index[current].firstChild;
            m_index[current].start += delta;
            ++depth;
            continue;
        }
        for (;;) {
            if (m_index[current].next) {
                current = m_index[current].next;
                m_index[current].start += delta;
                descend = true;
                break;
            }
            const std::int32_t parent = m_index[current].parent;
            if (depth > 0)
                --depth;
            else
                m_index[parent].length += delta;
            if (parent == 0 && depth == 0)
                return;
            current = parent;
        }
    }
}

template <class Char>
void MarkupDocument<Char>::LinkNode(std::int32_t parent, std::int32_t previousSibling, std::int32_t node)
{
    MarkupNode& rec = m_index[node];
    if (previousSibling == 0) {
        const std::int32_t oldFirst = m_index[parent].firstChild;
        rec.levelFlags |= kNodeFirstChild;
        if (oldFirst) {
            rec.next = oldFirst;
            rec.previous = m_index[oldFirst].previous;
            m_index[oldFirst].previous = node;
            m_index[oldFirst].levelFlags &= ~kNodeFirstChild;
        } else {
            rec.next = 0;
            rec.previous = node;
        }
        m_index[parent].firstChild = node;
    } else {
        const std::int32_t next = m_index[previousSibling].next;
        rec.next = next;
        rec.previous = previousSibling;
        rec.levelFlags &= ~kNodeFirstChild;
        m_index[previousSibling].next = node;
        if (next)
            m_index[next].previous = node;
        else
            m_index[m_index[parent].firstChild].previous = node;
    }
    rec.parent = parent;
    if (parent != 0)
        rec.SetLevel(m_index[parent].Level() + 1);
}

template <class Char>
std::int32_t MarkupDocument<Char>::UnlinkNode(std::int32_t node)
{
    MarkupNode& rec = m_index[node];
    const std::int32_t parent = rec.parent;
    const std::int32_t first = m_index[parent].firstChild;
    if (node == first) {
        const std::int32_t next = rec.next;
        m_index[parent].firstChild = next;
        if (next) {
            m_index[next].levelFlags |= kNodeFirstChild;
            m_index[next].previous = rec.previous;
        }
        return 0;
    }
    const std::int32_t previous = rec.previous;
    const std::int32_t next = rec.next;
    m_index[previous].next = next;
    if (next)
        m_index[next].previous = previous;
    else
        m_index[first].previous = previous;
    return previous;
}

template <class Char>
void MarkupDocument<Char>::MarkSubtreeDeleted(std::int32_t node)
{
    std::vector<std::int32_t> nodes{node};
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (std::int32_t c = m_index[nodes[i]].firstChild; c; c = m_index[c].next)
            nodes.push_back(c);
    for (std::int32_t n : nodes) {
        m_index[n].levelFlags = kNodeDeleted;
        m_index[n].next = m_deletedList;
        m_deletedList = n;
    }
}

template <class Char>
void MarkupDocument<Char>::FreeSavedPositions() noexcept
{
    m_savedPositions.clear();
}

template <class Char>
void MarkupDocument<Char>::PurgeSavedPositions()
{
    for (SavedPositionMap& map : m_savedPositions) {
        for (auto& bucket : map) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < bucket.size(); ++i) {
                SavedPositionSlot& slot = bucket[i];
                if (!(slot.flags & 4))
                    continue;
                const bool deleted = slot.node >= m_index.Capacity() ||
                                     (slot.node > 0 && (m_index[slot.node].levelFlags & kNodeDeleted));
                if (deleted)
                    continue;
                if (kept != i) {
                    bucket[kept].name = std::move(slot.name);
                    bucket[kept].node = slot.node;
                    bucket[kept].flags = (slot.flags & ~8) | (bucket[kept].flags & 8);
                }
                ++kept;
            }
            for (std::size_t i = kept; i < bucket.size(); ++i) {
                bucket[i].name.clear();
                bucket[i].node = 0;
                bucket[i].flags &= 8;
            }
        }
    }
}

// ================================================================================================
// Saved positions
// ================================================================================================

template <class Char>
bool MarkupDocument<Char>::SavePosition(const Char* name, std::int32_t map)
{
    if (!name || map < 0)
        return false;
    if (static_cast<std::size_t>(map) >= m_savedPositions.size())
        m_savedPositions.resize(static_cast<std::size_t>(map) + 1);
    const View key(name);
    std::uint32_t sum = 0;
    for (Char c : key)
        sum += Unit(c);
    auto& bucket = m_savedPositions[static_cast<std::size_t>(map)][sum % 7];
    if (bucket.empty()) {
        bucket.resize(2);
        bucket[1].flags = 8;
    }
    std::size_t slot = 0;
    for (;; ++slot) {
        const SavedPositionSlot& s = bucket[slot];
        if (!(s.flags & 4) || s.name == key)
            break;
        if (s.flags & 8) {
            const std::size_t grown = slot * 2 + 12;
            bucket[slot].flags &= ~8;
            bucket.resize(grown);
            bucket[grown - 1].flags = 8;
            ++slot;
            break;
        }
    }
    SavedPositionSlot& s = bucket[slot];
    s.name.assign(key);
    const std::int32_t last = s.flags & 8;
    if (m_child) {
        s.node = m_child;
        s.flags = 2;
    } else if (m_element) {
        s.node = m_element;
        s.flags = 1;
    } else {
        s.node = m_parent;
        s.flags = 0;
    }
    s.flags |= 4 | last;
    return true;
}

template <class Char>
bool MarkupDocument<Char>::RestorePosition(const Char* name, std::int32_t map)
{
    if (!name || map < 0)
        return false;
    if (static_cast<std::size_t>(map) >= m_savedPositions.size())
        m_savedPositions.resize(static_cast<std::size_t>(map) + 1);
    const View key(name);
    std::uint32_t sum = 0;
    for (Char c : key)
        sum += Unit(c);
    for (const SavedPositionSlot& s : m_savedPositions[static_cast<std::size_t>(map)][sum % 7]) {
        if (!(s.flags & 4) || s.name != key)
            continue;
        if (s.node >= m_index.Capacity())
            return false;
        if (s.flags & 2) {
            m_child = s.node;
            m_element = m_index[s.node].parent;
            m_parent = m_index[m_element].parent;
        } else if (s.flags & 1) {
            m_element = s.node;
            m_parent = m_index[s.node].parent;
            m_child = 0;
        } else {
            m_parent = s.node;
            m_element = m_child = 0;
        }
        m_currentKind = m_element ? kKindElement : 0;
        ClearCurrentNode();
        return true;
    }
    return false;
}

// ================================================================================================
// Navigation
// ================================================================================================

template <class Char>
bool MarkupDocument<Char>::FindElement(const Char* name)
{
    if (m_index.Capacity() == 0)
        return false;
    const View wanted = NullableView(name);
    if (name && !ParsePath(wanted))
        return false;
    // A position on a removed element leads nowhere (its links now chain the deleted list).
    if ((m_element && !IsNode(m_element)) || (m_parent && !IsNode(m_parent)))
        return false;
    std::int32_t candidate = m_element ? m_index[m_element].next : m_index[m_parent].firstChild;
    for (; candidate; candidate = m_index[candidate].next) {
        if (name) {
            const MarkupNode& rec = m_index[candidate];
            if (!Matches(TagNameView(rec.start, rec.start + rec.StartTagLength()), wanted, m_flags))
                continue;
        }
        m_element = candidate;
        m_parent = m_index[candidate].parent;
        m_child = 0;
        m_currentKind = kKindElement;
        ClearCurrentNode();
        return true;
    }
    return false;
}

template <class Char>
bool MarkupDocument<Char>::FindChildElement(const Char* name)
{
    if (m_index.Capacity() == 0)
        return false;
    if (!m_element && !FindElement(nullptr))
        return false;
    const View wanted = NullableView(name);
    if (name && !ParsePath(wanted))
        return false;
    if (!IsNode(m_element) || (m_child && !IsNode(m_child)))
        return false;
    std::int32_t candidate = m_child ? m_index[m_child].next : m_index[m_element].firstChild;
    for (; candidate; candidate = m_index[candidate].next) {
        if (name) {
            const MarkupNode& rec = m_index[candidate];
            if (!Matches(TagNameView(rec.start, rec.start + rec.StartTagLength()), wanted, m_flags))
                continue;
        }
        m_child = candidate;
        m_element = m_index[candidate].parent;
        m_parent = m_index[m_element].parent;
        m_currentKind = kKindElement;
        ClearCurrentNode();
        return true;
    }
    return false;
}

template <class Char>
bool MarkupDocument<Char>::IntoElement()
{
    if (!m_element || m_currentKind != kKindElement)
        return false;
    m_parent = m_element;
    m_element = m_child;
    m_child = 0;
    m_currentKind = m_element ? kKindElement : 0;
    ClearCurrentNode();
    return true;
}

template <class Char>
bool MarkupDocument<Char>::OutOfElement()
{
    if (!m_parent || m_parent >= m_index.Capacity())
        return false;
    m_child = m_element;
    m_element = m_parent;
    m_parent = m_index[m_parent].parent;
    m_currentKind = kKindElement;
    ClearCurrentNode();
    return true;
}

template <class Char>
void MarkupDocument<Char>::SetPosition(std::int32_t parent, std::int32_t element, std::int32_t child)
{
    m_parent = parent;
    m_element = element;
    m_child = child;
    m_currentKind = element ? kKindElement : 0;
    ClearCurrentNode();
}

template <class Char>
typename MarkupDocument<Char>::String MarkupDocument<Char>::GetTagNameAt(std::int32_t node) const
{
    if (!IsNode(node))
        return {};
    const MarkupNode& rec = m_index[node];
    return String(TagNameView(rec.start, rec.start + rec.StartTagLength()));
}

template <class Char>
typename MarkupDocument<Char>::String MarkupDocument<Char>::GetTagName() const
{
    if (m_currentLength == 0)
        return GetTagNameAt(m_element);
    const Char* s = m_document.data();
    const std::int32_t begin = m_currentOffset;
    const std::int32_t end = m_currentOffset + m_currentLength;
    auto word = [&](std::int32_t from, bool stopAtQuestion) {
        std::int32_t p = from;
        while (p < end && !EndsTokenName(Unit(s[p])) && !(stopAtQuestion && s[p] == Char('?')) &&
               s[p] != Char('['))
            ++p;
        return String(s + from, static_cast<std::size_t>(p - from));
    };
    switch (m_currentKind) {
    case kKindText:
    case kKindWhitespace:
        return Ascii("#text");
    case kKindCdata:
        return Ascii("#cdata-section");
    case kKindComment:
        return Ascii("#comment");
    case kKindProcessingInstruction:
        return word(std::min(begin + 2, end), true);
    case kKindDoctype: {
        std::int32_t p = std::min(begin + 9, end);
        while (p < end && IsBlank(Unit(s[p])))
            ++p;
        return word(p, false);
    }
    case kKindLoneEndTag:
        return word(std::min(begin + 2, end), false);
    default:
        return {};
    }
}

// The tag whose attributes an attribute operation on `node` reads: the element's start tag, or
// the current processing instruction when `node` is the current element number.
template <class Char>
bool MarkupDocument<Char>::TagRangeFor(std::int32_t node, std::int32_t& begin, std::int32_t& end) const noexcept
{
    if (m_currentKind == kKindElement && m_currentLength == 0) {
        if (!IsNode(node))
            return false;
        begin = m_index[node].start;
        end = begin + m_index[node].StartTagLength();
        return true;
    }
    if (m_currentKind == kKindProcessingInstruction && m_currentLength > 0 && node == m_element) {
        begin = m_currentOffset;
        end = m_currentOffset + m_currentLength;
        return true;
    }
    return false;
}

// Named, not anonymous: the member templates below capture these types in their lambdas.
namespace MarkupAttributeScan {

// Walks the attributes of the tag s[begin, end) that follow its name; `visit` returns true to stop.
// Returns the offset just after the last attribute (or after the name).
template <class Char, class Visit>
std::int32_t ForEachAttribute(const Char* s, std::int32_t nameEnd, std::int32_t end, Visit visit)
{
    auto closes = [&](std::int32_t p) {
        const std::uint32_t c = Unit(s[p]);
        if (c == '>')
            return true;
        return (c == '/' || c == '?') && p + 1 < end && s[p + 1] == Char('>');
    };
    std::int32_t after = nameEnd;
    std::int32_t p = nameEnd;
    for (;;) {
        while (p < end && IsBlank(Unit(s[p])))
            ++p;
        if (p >= end || closes(p))
            return after;
        MarkupAttributeSpan a;
        a.nameStart = p;
        while (p < end && !IsBlank(Unit(s[p])) && s[p] != Char('=') && !closes(p))
            ++p;
        a.nameEnd = p;
        if (a.nameEnd == a.nameStart) {
            ++p;  // a stray "=" or "/"
            continue;
        }
        a.end = a.nameEnd;
        std::int32_t q = p;
        while (q < end && IsBlank(Unit(s[q])))
            ++q;
        if (q < end && s[q] == Char('=')) {
            ++q;
            while (q < end && IsBlank(Unit(s[q])))
                ++q;
            a.hasValue = true;
            if (q < end && (s[q] == Char('"') || s[q] == Char('\''))) {
                const Char quote = s[q];
                a.quoted = true;
                a.valueStart = q + 1;
                std::int32_t v = a.valueStart;
                while (v < end && s[v] != quote)
                    ++v;
                if (v >= end) {
                    // A quote never closed: the value runs to the tag's closing characters.
                    v = std::max(a.valueStart, end - 1);
                    a.quoted = false;
                    a.valueEnd = v;
                    a.end = v;
                } else {
                    a.valueEnd = v;
                    a.end = v + 1;
                }
            } else {
                a.valueStart = q;
                std::int32_t v = q;
                while (v < end && !IsBlank(Unit(s[v])) && s[v] != Char('>') &&
                       !(s[v] == Char('?') && v + 1 < end && s[v + 1] == Char('>')))
                    ++v;
                a.valueEnd = v;
                a.end = v;
            }
            p = a.end;
        }
        after = a.end;
        if (visit(a))
            return after;
    }
}

// A hash of an attribute name that names equal under the document's comparison share: with case
// folding, ASCII letters count in lower case up to the first character beyond ASCII (Matches
// compares exactly from there on).
template <class Char>
std::uint64_t HashAttributeName(std::basic_string_view<Char> name, bool fold) noexcept
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const Char c : name) {
        std::uint32_t u = Unit(c);
        if (u > 0x7F)
            fold = false;
        else if (fold)
            u = LowerAscii(u);
        h ^= u;
        h *= 0x100000001b3ull;
    }
    return h ^ (h >> 29);
}

// Lists at most this long are looked up by name one entry after another.
constexpr std::size_t kAttributeListWithoutIndex = 16;

}  // namespace MarkupAttributeScan

using MarkupAttributeScan::ForEachAttribute;
using MarkupAttributeScan::HashAttributeName;

MarkupAttributeWork& ThisThreadMarkupAttributeWork() noexcept
{
    thread_local MarkupAttributeWork work;
    return work;
}

template <class Char>
bool MarkupDocument<Char>::AttributeTagFor(std::int32_t node, std::int32_t& begin, std::int32_t& nameEnd,
                                           std::int32_t& end, bool& instruction) const noexcept
{
    if (!TagRangeFor(node, begin, end))
        return false;
    instruction = m_currentKind == kKindProcessingInstruction && m_currentLength > 0 && node == m_element;
    if (instruction) {
        const Char* s = m_document.data();
        nameEnd = begin + 2;
        while (nameEnd < end && !EndsTokenName(Unit(s[nameEnd])) && s[nameEnd] != Char('?'))
            ++nameEnd;
    } else {
        TagNameView(begin, end, &nameEnd);
    }
    return true;
}

// Even a const read keeps the list of the tag it read: a document is read by one thread at a time,
// as its cursor already asks.
template <class Char>
const std::vector<MarkupAttributeSpan>& MarkupDocument<Char>::AttributesOf(std::int32_t node) const
{
    std::int32_t begin = 0;
    std::int32_t nameEnd = 0;
    std::int32_t end = 0;
    bool instruction = false;
    if (!AttributeTagFor(node, begin, nameEnd, end, instruction)) {
        m_attributeTagBegin = -1;
        m_attributes.clear();
        m_attributeNameSlots.clear();
        return m_attributes;
    }
    if (begin == m_attributeTagBegin && end == m_attributeTagEnd && instruction == m_attributeTagInstruction)
        return m_attributes;
    m_attributes.clear();
    m_attributeNameSlots.clear();
    ForEachAttribute(m_document.data(), nameEnd, end, [&](const MarkupAttributeSpan& a) {
        m_attributes.push_back(a);
        return false;
    });
    m_attributeTagBegin = begin;
    m_attributeTagEnd = end;
    m_attributeTagInstruction = instruction;
    ++ThisThreadMarkupAttributeWork().tagScans;
    return m_attributes;
}

// Open addressing over a power-of-two table at least twice the list's length; each slot holds the
// index of the first attribute of a name.
template <class Char>
void MarkupDocument<Char>::BuildAttributeNameIndex() const
{
    const bool fold = sizeof(Char) > 1 && (m_flags & kFlagIgnoreCase) != 0;
    std::size_t size = 1;
    while (size < m_attributes.size() * 2)
        size <<= 1;
    m_attributeNameSlots.assign(size, -1);
    const std::size_t mask = size - 1;
    MarkupAttributeWork& work = ThisThreadMarkupAttributeWork();
    for (std::size_t i = 0; i < m_attributes.size(); ++i) {
        const View name = AttributeName(m_attributes[i]);
        for (std::size_t slot = HashAttributeName(name, fold) & mask;; slot = (slot + 1) & mask) {
            const std::int32_t held = m_attributeNameSlots[slot];
            if (held < 0) {
                m_attributeNameSlots[slot] = static_cast<std::int32_t>(i);
                break;
            }
            ++work.namesCompared;
            if (NamesEqual(AttributeName(m_attributes[static_cast<std::size_t>(held)]), name))
                break;  // a repeated name: the first one answers
        }
    }
    m_attributeNamesFolded = fold;
}

template <class Char>
std::int32_t MarkupDocument<Char>::FindAttributeIndex(std::int32_t node, View name) const
{
    const std::vector<MarkupAttributeSpan>& attributes = AttributesOf(node);
    MarkupAttributeWork& work = ThisThreadMarkupAttributeWork();
    if (attributes.size() <= MarkupAttributeScan::kAttributeListWithoutIndex) {
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            ++work.namesCompared;
            if (NamesEqual(AttributeName(attributes[i]), name))
                return static_cast<std::int32_t>(i);
        }
        return -1;
    }
    const bool fold = sizeof(Char) > 1 && (m_flags & kFlagIgnoreCase) != 0;
    if (m_attributeNameSlots.empty() || m_attributeNamesFolded != fold)
        BuildAttributeNameIndex();
    const std::size_t mask = m_attributeNameSlots.size() - 1;
    for (std::size_t slot = HashAttributeName(name, fold) & mask;; slot = (slot + 1) & mask) {
        const std::int32_t held = m_attributeNameSlots[slot];
        if (held < 0)
            return -1;
        ++work.namesCompared;
        if (NamesEqual(AttributeName(attributes[static_cast<std::size_t>(held)]), name))
            return held;
    }
}

template <class Char>
typename MarkupDocument<Char>::View MarkupDocument<Char>::AttributeName(const MarkupAttributeSpan& attribute) const noexcept
{
    return View(m_document.data() + attribute.nameStart, static_cast<std::size_t>(attribute.nameEnd - attribute.nameStart));
}

template <class Char>
typename MarkupDocument<Char>::String MarkupDocument<Char>::AttributeValue(const MarkupAttributeSpan& attribute) const
{
    if (!attribute.hasValue)
        return String(AttributeName(attribute));
    return UnescapeText(
        View(m_document.data() + attribute.valueStart, static_cast<std::size_t>(attribute.valueEnd - attribute.valueStart)));
}

template <class Char>
std::optional<typename MarkupDocument<Char>::String> MarkupDocument<Char>::FindAttributeValue(std::int32_t node,
                                                                                              View name) const
{
    const std::int32_t index = FindAttributeIndex(node, name);
    if (index < 0)
        return std::nullopt;
    const MarkupAttributeSpan& attribute = m_attributes[static_cast<std::size_t>(index)];
    // An attribute without a value answers with the name asked for.
    if (!attribute.hasValue)
        return String(name);
    return AttributeValue(attribute);
}

template <class Char>
typename MarkupDocument<Char>::String MarkupDocument<Char>::GetAttributeAt(std::int32_t node, const Char* name) const
{
    if (!name)
        return {};
    return FindAttributeValue(node, View(name)).value_or(String());
}

template <class Char>
typename MarkupDocument<Char>::String MarkupDocument<Char>::GetAttributeNameAt(std::int32_t index) const
{
    if (index < 0)
        return {};
    const std::vector<MarkupAttributeSpan>& attributes = AttributesOf(m_element);
    if (static_cast<std::size_t>(index) >= attributes.size())
        return {};
    return String(AttributeName(attributes[static_cast<std::size_t>(index)]));
}

template <class Char>
typename MarkupDocument<Char>::String MarkupDocument<Char>::GetNodeData(std::int32_t node) const
{
    const Char* s = m_document.data();
    if (node == m_element && m_currentLength > 0) {
        const std::int32_t b = m_currentOffset;
        const std::int32_t len = m_currentLength;
        auto inner = [&](std::int32_t head, std::int32_t tail) {
            if (len < head + tail)
                return String();
            return String(s + b + head, static_cast<std::size_t>(len - head - tail));
        };
        switch (m_currentKind) {
        case kKindComment:
            return inner(4, 3);
        case kKindProcessingInstruction:
            return inner(2, 2);
        case kKindCdata:
            return inner(9, 3);
        case kKindText:
            return UnescapeText(View(s + b, static_cast<std::size_t>(len)));
        case kKindLoneEndTag:
            return inner(2, 1);
        case kKindWhitespace:
        case kKindDoctype:
            return String(s + b, static_cast<std::size_t>(len));
        default:
            return {};
        }
    }
    if (!IsNode(node))
        return {};
    const MarkupNode& rec = m_index[node];
    if (rec.firstChild || rec.EndTagLength() == 0)
        return {};
    const std::int32_t contentStart = rec.start + rec.StartTagLength();
    const std::int32_t contentLength = rec.length - rec.StartTagLength() - rec.EndTagLength();
    if (contentLength <= 0)
        return {};
    const View content(s + contentStart, static_cast<std::size_t>(contentLength));
    if (content.find(Char('<')) == View::npos)
        return UnescapeText(content);
    String data;
    TokenReader reader;
    reader.text = content.data();
    reader.length = contentLength;
    reader.flags = m_flags;
    reader.quiet = true;
    Token token;
    for (;;) {
        const std::int32_t kind = NextToken(reader, token);
        if (kind == kTokenEnd)
            break;
        if (kind == kKindText) {
            data += UnescapeText(content.substr(static_cast<std::size_t>(token.start),
                                                static_cast<std::size_t>(token.length)));
        } else if (kind == kKindCdata && token.length >= 12) {
            data.append(content.substr(static_cast<std::size_t>(token.start) + 9,
                                       static_cast<std::size_t>(token.length) - 12));
        }
    }
    return data;
}

template <class Char>
typename MarkupDocument<Char>::String MarkupDocument<Char>::GetElementContent(std::int32_t node) const
{
    if (!IsNode(node))
        return {};
    const MarkupNode& rec = m_index[node];
    const std::int32_t contentLength = rec.length - rec.StartTagLength() - rec.EndTagLength();
    if (rec.EndTagLength() == 0 || contentLength <= 0)
        return {};
    return m_document.substr(static_cast<std::size_t>(rec.start + rec.StartTagLength()),
                             static_cast<std::size_t>(contentLength));
}

template <class Char>
typename MarkupDocument<Char>::String MarkupDocument<Char>::GetSubDocument(std::int32_t node) const
{
    if (!IsNode(node))
        return {};
    const MarkupNode& rec = m_index[node];
    std::int32_t end = rec.start + rec.length;
    const std::int32_t n = static_cast<std::int32_t>(m_document.size());
    std::int32_t q = end;
    while (q < n && IsBlank(Unit(m_document[q])))
        ++q;
    if (q == n || m_document[q] == Char('<'))
        end = q;
    return m_document.substr(static_cast<std::size_t>(rec.start), static_cast<std::size_t>(end - rec.start));
}

template <class Char>
std::int32_t MarkupDocument<Char>::GetCurrentOffset() const
{
    const std::int32_t node = m_child > 0 ? m_child : m_element > 0 ? m_element : m_parent > 0 ? m_parent : 0;
    if (node == 0)
        return 0;
    const std::int32_t length = static_cast<std::int32_t>(m_document.size());
    if (node >= m_nodeCount || node >= m_index.Capacity())
        return length - 1;
    std::int32_t p = m_index[node].start + 1;
    while (p < length && IsBlank(Unit(m_document[p])))
        ++p;
    // Only blanks up to the end of the text: the end of the text.
    return p;
}

// ================================================================================================
// Editing
// ================================================================================================

template <class Char>
void MarkupDocument<Char>::ShiftAfterPoint(std::int32_t parent, std::int32_t previousSibling, std::int32_t delta)
{
    if (previousSibling) {
        AdjustOffsets(previousSibling, delta, true);
    } else if (const std::int32_t first = m_index[parent].firstChild) {
        m_index[first].start += delta;
        AdjustOffsets(first, delta, false);
    } else {
        m_index[parent].length += delta;
        if (parent != 0)
            AdjustOffsets(parent, delta, true);
    }
}

// Puts `markup` where the cursor and the insertion flags say, with the line breaks of the
// document layout, and shifts the existing nodes; the caller links the new nodes.
template <class Char>
bool MarkupDocument<Char>::PlaceMarkup(View markup, std::int32_t flags, Placement& placement)
{
    std::int32_t parent;
    std::int32_t reference;
    bool nonElementReference = false;
    if (flags & kInsertChild) {
        parent = m_element;
        reference = m_child;
    } else {
        parent = m_parent;
        reference = m_element;
        nonElementReference = !reference && m_currentLength > 0;
    }
    if (parent != 0 && !IsNode(parent))
        return false;
    if (reference && !IsNode(reference))
        return false;
    const bool breaks = !(flags & kInsertNoLineBreaks);
    const bool before = (flags & kInsertBefore) != 0;
    const String lineBreak = breaks ? Ascii("\r\n") : String();
    const std::int32_t length = static_cast<std::int32_t>(m_document.size());

    std::int32_t point = 0;
    std::int32_t linkAfter = 0;
    bool emptyContent = false;
    if (reference) {
        const MarkupNode& ref = m_index[reference];
        point = before ? ref.start : ref.start + ref.length;
        linkAfter = before ? ((ref.levelFlags & kNodeFirstChild) ? 0 : ref.previous) : reference;
    } else if (nonElementReference) {
        point = before ? m_currentOffset : m_currentOffset + m_currentLength;
        linkAfter = 0;
    } else if (parent == 0) {
        point = before ? 0 : length;
        linkAfter = before ? 0 : LastChild(0);
    } else if (m_index[parent].EndTagLength() == 0) {
        // The parent has no end tag yet: give it one around the new markup.
        MarkupNode& p = m_index[parent];
        const String name = GetTagNameAt(parent);
        const std::int32_t st = p.StartTagLength();
        const std::int32_t endTag = static_cast<std::int32_t>(name.size()) + 3;
        if (endTag > MarkupNode::kMaxEndTagLength)
            return false;
        const bool emptyTag = !(p.levelFlags & kNodeUnended) && st >= 3 &&
                              m_document[static_cast<std::size_t>(p.start + st - 2)] == Char('/');
        String text;
        std::int32_t from;
        std::int32_t removed;
        std::int32_t newStartTag;
        if (emptyTag) {
            text = Ascii(">");
            from = p.start + st - 2;
            removed = 2;
            newStartTag = st - 1;
        } else {
            from = p.start + st;
            removed = 0;
            newStartTag = st;
        }
        const std::int32_t markupStart = from + static_cast<std::int32_t>(text.size() + lineBreak.size());
        text += lineBreak;
        text.append(markup);
        text += lineBreak;
        text += Ascii("</") + name + Ascii(">");
        const std::int32_t delta = static_cast<std::int32_t>(text.size()) - removed;
        ReplaceText(from, removed, text);
        ShiftAfterPoint(parent, 0, delta);
        MarkupNode& updated = m_index[parent];
        updated.SetTagLengths(newStartTag, endTag);
        updated.levelFlags &= ~kNodeUnended;
        placement = {parent, 0, markupStart};
        return true;
    } else {
        const MarkupNode& p = m_index[parent];
        point = before ? p.start + p.StartTagLength() : p.start + p.length - p.EndTagLength();
        linkAfter = before ? 0 : LastChild(parent);
        emptyContent = p.length == p.StartTagLength() + p.EndTagLength();
    }
    if (breaks) {
        std::int32_t q = point;
        while (q < length && IsBlank(Unit(m_document[q])))
            ++q;
        if (q == length || m_document[q] == Char('<'))
            point = q;
    }
    String text;
    if (emptyContent)
        text = lineBreak;
    const std::int32_t markupStart = point + static_cast<std::int32_t>(text.size());
    text.append(markup);
    text += lineBreak;
    ReplaceText(point, 0, text);
    ShiftAfterPoint(parent, linkAfter, static_cast<std::int32_t>(text.size()));
    placement = {parent, linkAfter, markupStart};
    return true;
}

template <class Char>
bool MarkupDocument<Char>::InsertElement(const Char* name, const Char* text, std::int32_t flags)
{
    if (!name || !*name || m_index.Capacity() == 0)
        return false;
    if ((flags & kInsertChild) && !m_element)
        return false;
    const bool hasText = text && *text;
    if ((flags & kInsertVoid) && hasText)
        return false;
    const String tag(name);
    const std::int32_t parent = (flags & kInsertChild) ? m_element : m_parent;
    if (parent != 0 && m_index[parent].Level() + 1 >= kMaxDepth)
        return false;

    String markup = Ascii("<") + tag;
    std::int32_t startTag;
    std::int32_t endTag = 0;
    bool unended = false;
    if (hasText) {
        markup += Ascii(">");
        startTag = static_cast<std::int32_t>(markup.size());
        markup += (flags & kInsertCdata) ? MakeCdata(text) : EscapeText(text, flags & kEscapeKeepReferences);
        markup += Ascii("</") + tag + Ascii(">");
        endTag = static_cast<std::int32_t>(tag.size()) + 3;
    } else {
        if (flags & kInsertVoid) {
            markup += Ascii(">");
            unended = true;
        } else {
            markup += (flags & kInsertBlankBeforeSlash) ? Ascii(" />") : Ascii("/>");
        }
        startTag = static_cast<std::int32_t>(markup.size());
    }
    if (startTag > MarkupNode::kMaxStartTagLength || endTag > MarkupNode::kMaxEndTagLength)
        return false;

    const std::int32_t node = NewNode();
    Placement placement;
    if (!PlaceMarkup(markup, flags, placement)) {
        --m_nodeCount;
        return false;
    }
    MarkupNode& rec = m_index[node];
    rec.start = placement.markupStart;
    rec.length = static_cast<std::int32_t>(markup.size());
    rec.SetTagLengths(startTag, endTag);
    if (unended)
        rec.levelFlags |= kNodeUnended;
    LinkNode(placement.parent, placement.linkAfter, node);
    if (flags & kInsertChild) {
        m_child = node;
    } else {
        m_element = node;
        m_child = 0;
    }
    m_currentKind = kKindElement;
    ClearCurrentNode();
    return true;
}

template <class Char>
bool MarkupDocument<Char>::InsertNode(std::int32_t kind, View text, std::int32_t flags)
{
    if (m_index.Capacity() == 0 || kind == kKindElement)
        return false;
    if ((flags & kInsertChild) && !m_element)
        return false;
    String markup;
    if (!MakeNodeMarkup(kind, text, markup))
        return false;
    Placement placement;
    if (!PlaceMarkup(markup, flags & ~kInsertChild, placement))
        return false;
    m_child = 0;
    m_currentKind = kind;
    m_currentOffset = placement.markupStart;
    m_currentLength = static_cast<std::int32_t>(markup.size());
    return true;
}

template <class Char>
bool MarkupDocument<Char>::SetAttributeAt(std::int32_t node, const Char* name, View value, std::int32_t escapeFlags)
{
    std::int32_t begin = 0;
    std::int32_t nameEnd = 0;
    std::int32_t end = 0;
    bool instruction = false;
    if (!name || !*name || !AttributeTagFor(node, begin, nameEnd, end, instruction))
        return false;
    const View wanted(name);
    const String quoted = Ascii("\"") + EscapeText(value, escapeFlags | kEscapeQuotes) + Ascii("\"");
    const std::int32_t index = FindAttributeIndex(node, wanted);
    std::optional<MarkupAttributeSpan> found;
    if (index >= 0)
        found = m_attributes[static_cast<std::size_t>(index)];
    const std::int32_t afterLast = m_attributes.empty() ? nameEnd : m_attributes.back().end;
    std::int32_t from;
    std::int32_t removed;
    String text;
    if (found && found->hasValue) {
        from = found->quoted ? found->valueStart - 1 : found->valueStart;
        removed = (found->quoted ? found->valueEnd + 1 : found->valueEnd) - from;
        text = quoted;
    } else if (found) {
        from = found->nameEnd;
        removed = 0;
        text = Ascii("=") + quoted;
    } else {
        from = afterLast;
        removed = 0;
        text = Ascii(" ") + String(wanted) + Ascii("=") + quoted;
    }
    const std::int32_t delta = static_cast<std::int32_t>(text.size()) - removed;
    if (!instruction && m_index[node].StartTagLength() + delta > MarkupNode::kMaxStartTagLength)
        return false;
    ReplaceText(from, removed, text);
    if (instruction) {
        m_currentLength += delta;
        ShiftAfterPoint(m_parent, m_element, delta);
    } else {
        MarkupNode& rec = m_index[node];
        rec.SetTagLengths(rec.StartTagLength() + delta, rec.EndTagLength());
        rec.length += delta;
        AdjustOffsets(node, delta, false);
    }
    return true;
}

template <class Char>
bool MarkupDocument<Char>::SetData(std::int32_t node, View text)
{
    if (m_index.Capacity() == 0)
        return false;
    if (node == m_element && m_currentLength > 0) {
        String markup;
        if (!MakeNodeMarkup(m_currentKind, text, markup))
            return false;
        const std::int32_t delta = static_cast<std::int32_t>(markup.size()) - m_currentLength;
        ReplaceText(m_currentOffset, m_currentLength, markup);
        m_currentLength = static_cast<std::int32_t>(markup.size());
        ShiftAfterPoint(m_parent, m_element, delta);
        return true;
    }
    if (!IsNode(node) || m_index[node].firstChild)
        return false;
    MarkupNode& rec = m_index[node];
    const String escaped = EscapeText(text);
    const std::int32_t st = rec.StartTagLength();
    const std::int32_t et = rec.EndTagLength();
    std::int32_t from;
    std::int32_t removed;
    std::int32_t newStartTag = st;
    std::int32_t newEndTag = et;
    String replacement;
    if (et > 0) {
        from = rec.start + st;
        removed = rec.length - st - et;
        replacement = escaped;
    } else {
        const String name = GetTagNameAt(node);
        newEndTag = static_cast<std::int32_t>(name.size()) + 3;
        if (newEndTag > MarkupNode::kMaxEndTagLength)
            return false;
        const bool emptyTag = !(rec.levelFlags & kNodeUnended) && st >= 3 &&
                              m_document[static_cast<std::size_t>(rec.start + st - 2)] == Char('/');
        if (emptyTag) {
            from = rec.start + st - 2;
            removed = 2;
            newStartTag = st - 1;
            replacement = Ascii(">");
        } else {
            from = rec.start + st;
            removed = 0;
        }
        replacement += escaped + Ascii("</") + name + Ascii(">");
    }
    const std::int32_t delta = static_cast<std::int32_t>(replacement.size()) - removed;
    ReplaceText(from, removed, replacement);
    MarkupNode& updated = m_index[node];
    updated.length += delta;
    updated.SetTagLengths(newStartTag, newEndTag);
    updated.levelFlags &= ~(kNodeHasError | kNodeUnended);
    AdjustOffsets(node, delta, true);
    return true;
}

template <class Char>
bool MarkupDocument<Char>::AddSubDocument(View markup, std::int32_t flags)
{
    if (m_index.Capacity() == 0)
        return false;
    m_result.clear();
    flags &= kInsertBefore | kInsertChild;
    if ((flags & kInsertChild) && !m_element)
        return false;
    if (markup.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2))
        return false;
    const std::int32_t parent = (flags & kInsertChild) ? m_element : m_parent;
    if (parent != 0 && !IsNode(parent))
        return false;

    // Index the fragment under a temporary node, with offsets relative to the fragment.
    const std::int32_t temp = NewNode();
    m_index[temp].SetLevel(parent ? m_index[parent].Level() + 1 : 0);
    const std::int32_t firstFragmentNode = m_nodeCount;
    TokenReader reader;
    reader.text = markup.data();
    reader.length = static_cast<std::int32_t>(markup.size());
    reader.flags = m_flags;
    BuildIndex(temp, reader);
    const std::int32_t lastFragmentNode = m_nodeCount;
    const bool errors = (m_index[temp].levelFlags & kNodeIllFormed) != 0;
    const std::int32_t firstTop = m_index[temp].firstChild;

    View inserted = markup;
    std::int32_t cut = 0;
    bool result = false;
    std::int32_t placeFlags = flags;
    if (!errors && firstTop) {
        const MarkupNode& lastTop = m_index[m_index[firstTop].previous];
        cut = m_index[firstTop].start;
        inserted = markup.substr(static_cast<std::size_t>(cut),
                                 static_cast<std::size_t>(lastTop.start + lastTop.length - cut));
        result = m_index[firstTop].next == 0;
    } else {
        placeFlags |= kInsertNoLineBreaks;
    }

    Placement placement;
    if (!PlaceMarkup(inserted, placeFlags, placement)) {
        m_index[temp].firstChild = 0;
        MarkSubtreeDeleted(temp);
        for (std::int32_t n = firstFragmentNode; n < lastFragmentNode; ++n)
            if (!(m_index[n].levelFlags & kNodeDeleted))
                MarkSubtreeDeleted(n);
        return false;
    }
    const std::int32_t shift = placement.markupStart - cut;
    for (std::int32_t n = firstFragmentNode; n < lastFragmentNode; ++n)
        m_index[n].start += shift;
    std::int32_t previous = placement.linkAfter;
    for (std::int32_t top = firstTop; top;) {
        const std::int32_t next = m_index[top].next;
        LinkNode(placement.parent, previous, top);
        previous = top;
        top = next;
    }
    if (m_index[temp].levelFlags & kNodeHasError)
        m_index[placement.parent].levelFlags |= kNodeHasError;
    m_index[temp].firstChild = 0;
    MarkSubtreeDeleted(temp);

    if (flags & kInsertChild)
        m_child = firstTop;
    else {
        m_element = firstTop;
        m_child = 0;
    }
    m_currentKind = m_element ? kKindElement : 0;
    ClearCurrentNode();
    return result;
}

template <class Char>
std::int32_t MarkupDocument<Char>::RemoveNodeAt(std::int32_t node)
{
    if (!IsNode(node))
        return 0;
    const MarkupNode& rec = m_index[node];
    const std::int32_t start = rec.start;
    std::int32_t end = rec.start + rec.length;
    const std::int32_t n = static_cast<std::int32_t>(m_document.size());
    std::int32_t q = end;
    while (q < n && IsBlank(Unit(m_document[q])))
        ++q;
    if (q == n || m_document[q] == Char('<'))
        end = q;
    AdjustOffsets(node, start - end, true);
    ReplaceText(start, end - start, View());
    const std::int32_t previous = UnlinkNode(node);
    MarkSubtreeDeleted(node);
    PurgeSavedPositions();
    return previous;
}

template <class Char>
void MarkupDocument<Char>::RemoveElement()
{
    if (!m_element || m_currentKind != kKindElement)
        return;
    const std::int32_t previous = RemoveNodeAt(m_element);
    m_element = previous;
    m_child = 0;
    m_currentKind = previous ? kKindElement : 0;
    ClearCurrentNode();
}

template class MarkupDocument<char>;
template class MarkupDocument<char16_t>;
