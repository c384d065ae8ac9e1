#pragma once
// A short-lived formatted wide text, built in one expression and read at once:
//     node.AddLine(TempString(u"%dx%d", width, height));
//     log.Write(TempString(IDS_BITRATE_FORMAT, bitrate));
// The text lives inside the object (meant for the stack), so building one does not touch the heap
// (short of a "%S" argument with non-ASCII UTF-8, see WideFormat.h).
// Formats follow the program's wide printf conventions (see WideFormat.h). At most 1022 characters
// are kept, followed by the terminator; a longer result is cut silently.

#include <cstddef>
#include <cstdint>
#include <string_view>

class TempString {
public:
    static constexpr std::size_t kCapacity = 1024;

    // Formats `format` with the arguments that follow.
    explicit TempString(const char16_t* format, ...);
    // Takes the format from the string table (at most 1023 characters of the entry); a number
    // the table does not hold gives an empty text.
    explicit TempString(std::uint32_t stringId, ...);
    virtual ~TempString();

    TempString(const TempString&) = default;
    TempString& operator=(const TempString&) = default;

    // The text, zero-terminated.
    const char16_t* c_str() const noexcept { return m_text; }
    std::u16string_view view() const noexcept { return std::u16string_view(m_text); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return m_text[0] == 0; }

    operator const char16_t*() const noexcept { return m_text; }
    operator std::u16string_view() const noexcept { return view(); }

private:
    // Holds the formatted text; the last element is never written by the formatting.
    char16_t m_text[kCapacity];
};
