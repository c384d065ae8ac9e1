/*
 * Splits MIME multipart text into parts, each with its headers, body and raw text. The constructor
 * unifies line ends and passes the text to Feed, which first learns the boundary from the text
 * itself and then gathers lines until one contains it. That line hands the gathered text to
 * ProcessPart and empties the accumulator, so a part is stored only once a boundary line follows
 * it. Boundary and accumulator are members and carry over from one Feed call to the next.
 */
#include "Quillonview/atsc3/route/MultipartReader.h"

namespace Atsc3 {
namespace {

char16_t FoldAscii(char16_t c) noexcept
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool IsMimeBlank(char16_t c) noexcept
{
    return c == u' ' || c == u'\t';
}

// Characters that end an unquoted parameter value (RFC 2045 tspecials, blanks and controls).
bool EndsMimeToken(char16_t c) noexcept
{
    if (c <= 0x20 || c == 0x7F)
        return true;
    switch (c) {
    case u'(': case u')': case u'<': case u'>': case u'@': case u',': case u';': case u':':
    case u'\\': case u'"': case u'/': case u'[': case u']': case u'?': case u'=':
        return true;
    default:
        return false;
    }
}

std::u16string_view TrimMimeBlanks(std::u16string_view text) noexcept
{
    while (!text.empty() && IsMimeBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsMimeBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::size_t FindNoCase(std::u16string_view text, std::u16string_view what) noexcept
{
    if (what.empty())
        return 0;
    if (what.size() > text.size())
        return std::u16string_view::npos;
    // The size check above guarantees at least one position to try. Only A to Z are folded, so
    // other letters must match exactly.
    for (std::size_t i = 0; i + what.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < what.size() && FoldAscii(text[i + k]) == FoldAscii(what[k]))
            ++k;
        if (k == what.size())
            return i;
    }
    return std::u16string_view::npos;
}

const std::u16string* MultipartPart::FindHeader(std::u16string_view name) const
{
    // Equal lengths plus a match at position 0 mean the whole names are equal apart from ASCII
    // case. The returned pointer refers into this part's headers and is valid only while they are.
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && FindNoCase(key, name) == 0)
            return &value;
    return nullptr;
}

MultipartReader::MultipartReader(std::u16string text)
{
    // CR LF and a lone CR both become LF: "a\r\nb\rc" turns into "a\nb\nc". ProcessPart finds the
    // end of the headers by "\n\n", and Feed does no such conversion, so text given to it directly
    // must already use LF.
    std::u16string normal;
    normal.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            normal.push_back(u'\n');
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            normal.push_back(text[i]);
        }
    }
    Feed(normal);
}

std::u16string MultipartReader::FindBoundary(std::u16string_view text)
{
    constexpr std::u16string_view kParameter = u"boundary=";
    const std::size_t at = text.find(kParameter);
    if (at == std::u16string_view::npos)
        return {};
    std::size_t i = at + kParameter.size();
    if (i < text.size() && text[i] == u'"') {
        // A quoted value may hold blanks and ends at the closing quote, or at the line end or text
        // end if there is none. Unquoted, "boundary=xyz; type=a" stops at the semicolon and gives
        // "xyz".
        const std::size_t close = text.find_first_of(u"\"\n", i + 1);
        const std::size_t end = close == std::u16string_view::npos ? text.size() : close;
        return std::u16string(text.substr(i + 1, end - i - 1));
    }
    const std::size_t start = i;
    while (i < text.size() && !EndsMimeToken(text[i]))
        ++i;
    return std::u16string(text.substr(start, i - start));
}

void MultipartReader::Feed(std::u16string_view text)
{
    // Text that arrives before a boundary is known is dropped, not gathered.
    if (m_boundary.empty()) {
        m_boundary = FindBoundary(text);
        if (m_boundary.empty())
            return;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find(u'\n', pos);
        const bool ended = lf != std::u16string_view::npos;
        const std::u16string_view line = text.substr(pos, (ended ? lf : text.size()) - pos);
        pos = ended ? lf + 1 : text.size();
        // The test is for containment, so "--xyz", the closing "--xyz--" and the header line that
        // declares the boundary all act as separators. With nothing gathered, such a line makes no
        // part.
        if (line.find(m_boundary) == std::u16string_view::npos) {
            m_accumulator.append(line);
            if (ended)
                m_accumulator.push_back(u'\n');
        } else if (!m_accumulator.empty()) {
            ProcessPart();
            m_accumulator.clear();
        }
    }
}

void MultipartReader::ProcessPart()
{
    // For "A: b\n\nxy\n" the blank line is found at 4: the headers are "A: b" and the body, from 6
    // on, is "xy\n", including the line break before the boundary line.
    const std::size_t blank = m_accumulator.find(u"\n\n");
    if (blank == std::u16string::npos || blank == 0)
        return;
    MultipartPart part;
    // A value would be taken from two characters after the colon on: a header written without
    // the blank would lose its first character, and one that ends at its colon would throw and
    // lose the whole signalling object. The value is the rest of the line without its blanks,
    // and a line that begins with a blank continues the previous header (a folded value) instead
    // of being read as a header of its own.
    const std::u16string_view headerText = std::u16string_view(m_accumulator).substr(0, blank);
    std::u16string* previous = nullptr;  // the value a continuation line extends
    std::size_t pos = 0;
    while (pos <= headerText.size()) {
        const std::size_t lf = headerText.find(u'\n', pos);
        const std::size_t end = lf == std::u16string_view::npos ? headerText.size() : lf;
        const std::u16string_view line = headerText.substr(pos, end - pos);
        pos = end + 1;
        // Must come before the test of line.front(), which needs a non-empty line.
        if (line.empty())
            continue;
        if (IsMimeBlank(line.front())) {
            const std::u16string_view more = TrimMimeBlanks(line);
            if (previous && !more.empty()) {
                // Folded lines are joined by one blank, so "a;" followed by "\tb" gives "a; b". An
                // empty value gets no leading blank.
                if (!previous->empty())
                    previous->push_back(u' ');
                previous->append(more);
            }
            continue;
        }
        const std::size_t colon = line.find(u':');
        if (colon == std::u16string_view::npos) {
            previous = nullptr;
            continue;
        }
        const std::u16string name(TrimMimeBlanks(line.substr(0, colon)));
        // The first header of a name wins. A repeated one is not stored, and clearing the pointer
        // drops its continuation lines too, so they cannot extend another header's value.
        const auto [it, inserted] = part.headers.emplace(name, std::u16string(TrimMimeBlanks(line.substr(colon + 1))));
        previous = inserted ? &it->second : nullptr;
    }
    part.body = m_accumulator.substr(blank + 2);
    part.raw = m_accumulator;
    m_parts.push_back(std::move(part));
}

}  // namespace Atsc3
