#include "Zqapi/values/ZqXml.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Zqapi {

namespace {

std::u16string Widen(const char* begin, const char* end)
{
    return std::u16string(begin, end);
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// Optional sign and decimal digits after leading blanks; false for an empty text or a magnitude
// above `limit` (the negative side may reach limit + 1).
bool ParseDecimal(std::u16string_view text, std::uint64_t limit, bool allowNegative, std::int64_t& out)
{
    if (text.empty())
        return false;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    const std::uint64_t max = negative ? limit + 1 : limit;
    std::uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const unsigned digit = text[i] - u'0';
        if (magnitude > (max - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    if (negative && magnitude != 0 && !allowNegative)
        return false;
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
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return Widen(buffer, r.ptr);
}

bool ZqParseInt32(std::u16string_view text, std::int32_t& value)
{
    std::int64_t v = 0;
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
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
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
    if (r.ec == std::errc::result_out_of_range || !std::isfinite(v))
        return false;
    value = negative ? -v : v;
    return true;
}

// ---- writer ----------------------------------------------------------------------------------

void ZqXmlWriter::Open(const char16_t* name)
{
    if (m_StartTagOpen)
        m_Text += u">\r\n";
    m_Text += u'<';
    m_Text += name;
    m_Open.push_back(name);
    m_StartTagOpen = true;
}

void ZqXmlWriter::AttrText(const char16_t* name, std::u16string_view value)
{
    m_Text += u' ';
    m_Text += name;
    m_Text += u"=\"";
    for (char16_t c : value) {
        switch (c) {
        case u'&': m_Text += u"&amp;"; break;
        case u'<': m_Text += u"&lt;"; break;
        case u'>': m_Text += u"&gt;"; break;
        case u'"': m_Text += u"&quot;"; break;
        default: m_Text += c;
        }
    }
    m_Text += u'"';
}

void ZqXmlWriter::Attr(const char16_t* name, std::int32_t value) { AttrText(name, ZqFormatInt(value)); }
void ZqXmlWriter::Attr(const char16_t* name, std::int64_t value) { AttrText(name, ZqFormatInt(value)); }
void ZqXmlWriter::Attr(const char16_t* name, std::uint32_t value) { AttrText(name, ZqFormatUnsigned(value)); }
void ZqXmlWriter::Attr(const char16_t* name, bool value) { AttrText(name, value ? u"1" : u"0"); }
void ZqXmlWriter::Attr(const char16_t* name, double value) { AttrText(name, ZqFormatDouble(value)); }

void ZqXmlWriter::Close()
{
    if (m_Open.empty())
        return;
    if (m_StartTagOpen) {
        m_Text += u"/>\r\n";
    } else {
        m_Text += u"</";
        m_Text += m_Open.back();
        m_Text += u">\r\n";
    }
    m_Open.pop_back();
    m_StartTagOpen = false;
}

// ---- reader ----------------------------------------------------------------------------------

ZqXmlReader::ZqXmlReader(std::u16string_view text)
{
    m_Doc.SetDocumentString(text);
    // The parser repairs what it can (an element cut short loses its children to its parent's
    // level); a form so repaired would read as a smaller record, so it is not read at all.
    m_Usable = m_Doc.Index().Capacity() != 0 && (m_Doc.Node(0).levelFlags & Markup::kNodeIllFormed) == 0;
}

int ZqXmlReader::Top(const char16_t* name) const { return Child(0, name, 0); }

int ZqXmlReader::Child(int parent, const char16_t* name, int after) const
{
    if (!m_Usable)
        return 0;
    m_Doc.SetPosition(parent, after, 0);
    return m_Doc.FindElement(name) ? m_Doc.m_element : 0;
}

int ZqXmlReader::CountTop(const char16_t* name) const
{
    int count = 0;
    for (int node = Top(name); node; node = Child(0, name, node))
        ++count;
    return count;
}

std::u16string ZqXmlReader::Attribute(int node, const char16_t* name) const
{
    m_Doc.SetPosition(m_Doc.Node(node).parent, node, 0);
    return m_Doc.GetAttributeAt(node, name);
}

bool ZqXmlReader::Has(int node, const char16_t* name) const { return !Attribute(node, name).empty(); }

bool ZqXmlReader::Read(int node, const char16_t* name, std::int32_t& value) const
{
    return ZqParseInt32(Attribute(node, name), value);
}
bool ZqXmlReader::Read(int node, const char16_t* name, std::int64_t& value) const
{
    return ZqParseInt64(Attribute(node, name), value);
}
bool ZqXmlReader::Read(int node, const char16_t* name, std::uint32_t& value) const
{
    return ZqParseUInt32(Attribute(node, name), value);
}
bool ZqXmlReader::Read(int node, const char16_t* name, bool& value) const
{
    return ZqParseBool(Attribute(node, name), value);
}
bool ZqXmlReader::Read(int node, const char16_t* name, double& value) const
{
    return ZqParseDouble(Attribute(node, name), value);
}

}  // namespace Zqapi
