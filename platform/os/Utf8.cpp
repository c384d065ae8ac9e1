#include "platform/os/Utf8.h"

#include <cstdint>
#include <cstring>

namespace Platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one code point at bytes[i]; returns the code point or -1 for an ill-formed sequence,
// and sets `used` to the bytes consumed (the maximal invalid subpart on failure, at least 1).
std::int32_t DecodeOne(std::string_view bytes, std::size_t i, std::size_t& used)
{
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    used = 1;
    if (b0 < 0x80)
        return b0;
    int extra;
    std::uint32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) { extra = 1; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2; cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
        if (b0 == 0xED) hi = 0x9F;       // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3; cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;       // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int k = 1; k <= extra; ++k) {
        if (i + k >= bytes.size())
            return -1;
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (b & 0x3F);
        used = k + 1;
    }
    return static_cast<std::int32_t>(cp);
}

}  // namespace

void AppendUtf8ToUtf16(std::string_view utf8, std::u16string& out)
{
    // No byte gives more than one code unit (a four-byte sequence gives two), so the output is
    // written in place into room for one unit a byte, ASCII runs a unit a byte, and cut to size.
    const std::size_t base = out.size();
    out.resize(base + utf8.size());
    char16_t* const to = out.data() + base;
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // Eight ASCII bytes at a time.
        std::uint64_t eight;
        while (i + 8 <= utf8.size() && (std::memcpy(&eight, utf8.data() + i, 8), (eight & 0x8080808080808080u) == 0)) {
            for (int k = 0; k < 8; ++k)
                to[n + k] = static_cast<unsigned char>(utf8[i + k]);
            n += 8;
            i += 8;
        }
        if (i == utf8.size())
            break;
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            to[n++] = b;
            ++i;
            continue;
        }
        std::size_t used;
        const std::int32_t cp = DecodeOne(utf8, i, used);
        i += used;
        if (cp < 0) {
            to[n++] = kReplacement;
        } else if (cp >= 0x10000) {
            const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
            to[n++] = static_cast<char16_t>(0xD800 + (v >> 10));
            to[n++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            to[n++] = static_cast<char16_t>(cp);
        }
    }
    out.resize(base + n);
}

void AppendUtf16ToUtf8(std::u16string_view utf16, std::string& out)
{
    out.reserve(out.size() + utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        std::uint32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    AppendUtf8ToUtf16(utf8, out);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    AppendUtf16ToUtf8(utf16, out);
    return out;
}

bool IsValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t used;
        if (DecodeOne(bytes, i, used) < 0)
            return false;
        i += used;
    }
    return true;
}

}  // namespace Platform
