#include "Quillonview/app/OutputLines.h"

#include "Quillonview/foundation/WideString.h"

const std::u16string& OutputLines::AddLine(std::u16string_view text)
{
    return AddLineAt(text, std::time(nullptr));
}

const std::u16string& OutputLines::AddLineAt(std::u16string_view text, std::time_t when)
{
    std::tm tm{};
    char stamp[128];
    std::u16string line;
    if (localtime_r(&when, &tm) && std::strftime(stamp, sizeof stamp, m_format.c_str(), &tm) > 0)
        line = WideText::FromUtf8(stamp);
    else
        line = u"Invalid DateTime";
    line += u' ';
    line += text;
    if (m_lines.size() >= kMaxLines) {
        m_lines.pop_front();
        ++m_dropped;
    }
    m_lines.push_back(std::move(line));
    return m_lines.back();
}
