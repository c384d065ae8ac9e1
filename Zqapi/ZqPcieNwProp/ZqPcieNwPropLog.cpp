#include "Zqapi/ZqPcieNwProp/ZqPcieNwPropLog.h"

#include "platform/os/DebugOutput.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace ZqPcieNwProp {

namespace {

// Appends to a fixed buffer, dropping what does not fit (one byte is kept for the terminator).
class LineBuffer {
public:
    LineBuffer(char* buffer, std::size_t size) : m_buffer(buffer), m_size(size) {}
    void Put(char c)
    {
        if (m_length + 1 < m_size) m_buffer[m_length++] = c;
    }
    void Put(const char* s, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) Put(s[i]);
    }
    void Pad(char c, int count)
    {
        for (int i = 0; i < count; ++i) Put(c);
    }
    std::size_t Finish()
    {
        if (m_size > 0) m_buffer[m_length] = 0;
        return m_length;
    }

private:
    char* m_buffer;
    std::size_t m_size;
    std::size_t m_length = 0;
};

// UTF-16 to the 8-bit log (UTF-8 here, where Windows would use its code page).
std::string Narrow(const char16_t* text, int precision)
{
    std::string out;
    if (text == nullptr) return "(null)";
    for (int i = 0; text[i] != 0 && (precision < 0 || i < precision); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = '?';
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

void PutField(LineBuffer& out, const std::string& text, bool left, int width, char pad)
{
    const int n = static_cast<int>(text.size());
    if (!left && width > n) {
        if (pad == '0' && !text.empty() && text[0] == '-') {
            out.Put('-');
            out.Pad('0', width - n);
            out.Put(text.data() + 1, text.size() - 1);
            return;
        }
        out.Pad(pad, width - n);
    }
    out.Put(text.data(), text.size());
    if (left && width > n) out.Pad(' ', width - n);
}

}  // namespace

std::size_t FormatLogText(char* buffer, std::size_t size, const char* format, va_list args)
{
    LineBuffer out(buffer, size);
    for (const char* p = format; p != nullptr && *p != 0; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        ++p;
        bool left = false, plus = false, space = false, alt = false;
        char pad = ' ';
        for (;; ++p) {
            if (*p == '-') left = true;
            else if (*p == '0') pad = '0';
            else if (*p == '+') plus = true;
            else if (*p == ' ') space = true;
            else if (*p == '#') alt = true;
            else break;
        }
        int width = 0;
        if (*p == '*') {
            width = va_arg(args, int);
            if (width < 0) {
                left = true;
                width = -width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
            }
        }
        int longs = 0;
        bool wide = false;
        for (;; ++p) {
            if (*p == 'l') ++longs;
            else if (*p == 'w') wide = true;
            else if (*p == 'h') {
            } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
                longs = 2;
                p += 2;
            } else break;
        }
        if (left) pad = ' ';
        const char conv = *p;
        if (conv == 0) break;
        char number[32];
        switch (conv) {
            case '%':
                out.Put('%');
                break;
            case 'c':
                PutField(out, std::string(1, static_cast<char>(va_arg(args, int))), left, width, ' ');
                break;
            case 's':
            case 'S': {
                std::string text;
                if (conv == 'S' || wide || longs > 0) {
                    text = Narrow(va_arg(args, const char16_t*), precision);
                } else {
                    const char* s = va_arg(args, const char*);
                    text = s == nullptr ? "(null)" : (precision >= 0 ? std::string(s, strnlen(s, static_cast<std::size_t>(precision))) : std::string(s));
                }
                PutField(out, text, left, width, ' ');
                break;
            }
            case 'd':
            case 'i': {
                const long long v = longs >= 2 ? va_arg(args, long long) : longs == 1 ? va_arg(args, long) : va_arg(args, int);
                std::snprintf(number, sizeof number, plus ? "%+lld" : space ? "% lld" : "%lld", v);
                PutField(out, number, left, width, pad);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                const unsigned long long v = longs >= 2 ? va_arg(args, unsigned long long)
                                             : longs == 1 ? va_arg(args, unsigned long)
                                                          : va_arg(args, unsigned int);
                const char* f = conv == 'u' ? "%llu" : conv == 'o' ? (alt ? "%#llo" : "%llo")
                              : conv == 'x' ? (alt ? "%#llx" : "%llx") : (alt ? "%#llX" : "%llX");
                std::snprintf(number, sizeof number, f, v);
                PutField(out, number, left, width, pad);
                break;
            }
            case 'p':
                std::snprintf(number, sizeof number, "%p", va_arg(args, void*));
                PutField(out, number, left, width, ' ');
                break;
            default:  // not a conversion this log knows: written as it stands
                out.Put('%');
                out.Put(conv);
                break;
        }
    }
    return out.Finish();
}

void DebugLog(int level, int threshold, const char* module, const char* function, int line, const char* format, ...)
{
    if (level > threshold) return;
    char text[kLogLineSize];
    // Room is kept for the line feed and the terminator.
    const std::size_t room = kLogLineSize - 1;
    int n = std::snprintf(text, room, "%s %s(%d): ", module, function, line);
    std::size_t length = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), room - 1);
    va_list args;
    va_start(args, format);
    length += FormatLogText(text + length, room - length, format, args);
    va_end(args);
    text[length++] = '\n';
    text[length] = 0;
    Platform::OutputDebugString(std::string_view(text, length));
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

}  // namespace ZqPcieNwProp
