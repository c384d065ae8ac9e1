#pragma once
// Wide text of the program to and from QString.

#include <QString>

#include <string>
#include <string_view>

inline QString ToQ(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

inline std::u16string FromQ(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}
