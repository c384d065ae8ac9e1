#include "platform/os/CodePage.h"

#include "platform/os/Utf8.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

namespace Platform {

namespace {

// ---------------------------------------------------------------------------------------------
// Code page -> glibc charset

struct CodePageCharset {
    std::uint32_t codePage;
    const char* charset;
};

// Sorted by code page. Only charsets whose byte meaning matches the Windows code page are listed.
constexpr CodePageCharset kCharsets[] = {
    {154, "PT154"},
    {437, "CP437"},
    {737, "CP737"},
    {775, "CP775"},
    {850, "CP850"},
    {852, "CP852"},
    {855, "CP855"},
    {857, "CP857"},
    {858, "CP858"},
    {860, "CP860"},
    {861, "CP861"},
    {862, "CP862"},
    {863, "CP863"},
    {864, "CP864"},
    {865, "CP865"},
    {866, "CP866"},
    {869, "CP869"},
    {874, "CP874"},
    {932, "CP932"},
    {936, "CP936"},
    {949, "CP949"},
    {950, "CP950"},
    {1125, "CP1125"},
    {1133, "CP1133"},
    {1250, "CP1250"},
    {1251, "CP1251"},
    {1252, "CP1252"},
    {1253, "CP1253"},
    {1254, "CP1254"},
    {1255, "CP1255"},
    {1256, "CP1256"},
    {1257, "CP1257"},
    {1258, "CP1258"},
    {1361, "JOHAB"},
    {10000, "MACINTOSH"},
    {10007, "MAC-CYRILLIC"},
    {10017, "MAC-UK"},
    {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},
    {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},
    {20127, "ASCII"},
    {20866, "KOI8-R"},
    {20932, "EUC-JP"},
    {20936, "GB2312"},
    {20949, "EUC-KR"},
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28600, "ISO-8859-10"},
    {28601, "ISO-8859-11"},
    {28603, "ISO-8859-13"},
    {28604, "ISO-8859-14"},
    {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"},  // logical order: the same bytes as visual 28598
    {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"},
    {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},
    {51932, "EUC-JP-MS"},
    {51936, "EUC-CN"},
    {51949, "EUC-KR"},
    {54936, "GB18030"},
    {65000, "UTF-7"},
};

constexpr std::uint32_t kAnsiCodePage = 1252;

const char* FindCharset(std::uint32_t codePage)
{
    const auto* it = std::lower_bound(std::begin(kCharsets), std::end(kCharsets), codePage,
                                      [](const CodePageCharset& e, std::uint32_t cp) { return e.codePage < cp; });
    return it != std::end(kCharsets) && it->codePage == codePage ? it->charset : nullptr;
}

std::uint32_t Resolve(std::uint32_t codePage)
{
    return codePage == kCodePageAnsi || codePage == kCodePageThreadAnsi ? kAnsiCodePage : codePage;
}

// The UTF-16 form whose code units can be read and written as char16_t in place.
constexpr const char* kNativeUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// ---------------------------------------------------------------------------------------------
// Per-thread descriptors
//
// An iconv_t carries shift state and must not be shared between threads; opening one costs a
// charset lookup, so each thread keeps the few it used last.

enum class Direction : std::uint8_t { ToWide, FromWide };

class DescriptorCache {
public:
    DescriptorCache() = default;
    DescriptorCache(const DescriptorCache&) = delete;
    DescriptorCache& operator=(const DescriptorCache&) = delete;
    ~DescriptorCache() {
        for (Slot& s : m_slots)
            if (s.cd != kInvalid) iconv_close(s.cd);
    }

    // A descriptor in its initial shift state, or kInvalid when glibc lacks the charset.
    iconv_t Get(std::uint32_t codePage, const char* charset, Direction dir)
    {
        for (Slot& s : m_slots) {
            if (s.used && s.codePage == codePage && s.dir == dir) {
                s.lastUse = ++m_clock;
                if (s.cd != kInvalid) iconv(s.cd, nullptr, nullptr, nullptr, nullptr);
                return s.cd;
            }
        }
        Slot* victim = &m_slots[0];
        for (Slot& s : m_slots) {
            if (!s.used) { victim = &s; break; }
            if (s.lastUse < victim->lastUse) victim = &s;
        }
        if (victim->used && victim->cd != kInvalid) iconv_close(victim->cd);
        victim->cd = dir == Direction::ToWide ? iconv_open(kNativeUtf16, charset) : iconv_open(charset, kNativeUtf16);
        victim->codePage = codePage;
        victim->dir = dir;
        victim->used = true;
        victim->lastUse = ++m_clock;
        return victim->cd;
    }

    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

private:
    struct Slot {
        iconv_t cd = kInvalid;
        std::uint32_t codePage = 0;
        Direction dir = Direction::ToWide;
        bool used = false;
        std::uint64_t lastUse = 0;
    };
    std::array<Slot, 8> m_slots{};
    std::uint64_t m_clock = 0;
};

iconv_t Descriptor(std::uint32_t codePage, const char* charset, Direction dir)
{
    thread_local DescriptorCache cache;
    return cache.Get(codePage, charset, dir);
}

// ---------------------------------------------------------------------------------------------
// Built-in forms

void DecodeUtf16(std::string_view bytes, bool bigEndian, std::u16string& out)
{
    out.reserve(bytes.size() / 2 + 1);
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        out.push_back(static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0));
    }
    if (i < bytes.size()) out.push_back(u'\xFFFD');  // a lone final byte is no code unit
}

void EncodeUtf16(std::u16string_view text, bool bigEndian, std::string& out)
{
    out.reserve(text.size() * 2);
    for (char16_t u : text) {
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
}

bool HasUnpairedSurrogate(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
            return true;
    }
    return false;
}

// Windows leaves the five unassigned bytes of 1252 as the C1 controls of the same value, so a
// file read through the ANSI code page loses nothing; glibc calls them invalid.
bool IsUnassigned1252(unsigned char b)
{
    return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// ---------------------------------------------------------------------------------------------
// iconv loops

void IconvToWide(iconv_t cd, std::uint32_t codePage, std::string_view bytes, std::u16string& out)
{
    char16_t buffer[512];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    out.reserve(bytes.size());
    auto flush = [&](char* outPtr) {
        out.append(buffer, static_cast<std::size_t>(reinterpret_cast<char16_t*>(outPtr) - buffer));
    };
    while (true) {
        char* outPtr = reinterpret_cast<char*>(buffer);
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = inLeft > 0 ? iconv(cd, &in, &inLeft, &outPtr, &outLeft)
                                         : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        const int err = errno;
        flush(outPtr);
        if (r != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) {
                // The shift state has been written back (a no-op for UTF-16): done.
                break;
            }
            continue;
        }
        if (err == E2BIG) continue;
        // EILSEQ (no character starts here) or EINVAL (cut off by the end): replace one byte and
        // go on from the next.
        const auto b = static_cast<unsigned char>(*in);
        out.push_back(codePage == 1252 && IsUnassigned1252(b) ? static_cast<char16_t>(b) : u'\xFFFD');
        ++in;
        --inLeft;
        if (inLeft == 0) break;
    }
}

bool IconvFromWide(iconv_t cd, std::u16string_view text, std::string& out)
{
    char buffer[1024];
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    std::size_t inLeft = text.size() * sizeof(char16_t);
    bool usedDefault = false;
    out.reserve(text.size());
    bool finished = false;
    while (!finished) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t r;
        if (inLeft > 0) {
            r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        } else {
            r = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);  // back to the initial shift state
            finished = r != static_cast<std::size_t>(-1);
        }
        const int err = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (r != static_cast<std::size_t>(-1) || err == E2BIG) continue;
        if (inLeft == 0) break;  // only the final reset can fail here, and nothing is left to replace
        // The unit at `in` is unmappable or an unpaired surrogate: leave any shifted state so the
        // default character reads as itself, then skip the whole character.
        char reset[16];
        char* resetPtr = reset;
        std::size_t resetLeft = sizeof reset;
        iconv(cd, nullptr, nullptr, &resetPtr, &resetLeft);
        out.append(reset, static_cast<std::size_t>(resetPtr - reset));
        out.push_back('?');
        usedDefault = true;
        char16_t unit;
        std::memcpy(&unit, in, sizeof unit);
        std::size_t skip = sizeof(char16_t);
        if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 2 * sizeof(char16_t)) {
            char16_t next;
            std::memcpy(&next, in + sizeof(char16_t), sizeof next);
            if (next >= 0xDC00 && next <= 0xDFFF) skip *= 2;
        }
        in += skip;
        inLeft -= std::min(skip, inLeft);
    }
    return usedDefault;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public calls

std::uint32_t GetAnsiCodePage()
{
    return kAnsiCodePage;
}

bool IsCodePageSupported(std::uint32_t codePage)
{
    codePage = Resolve(codePage);
    if (codePage == kCodePageUtf8 || codePage == kCodePageUtf16Le || codePage == kCodePageUtf16Be)
        return true;
    const char* charset = FindCharset(codePage);
    if (charset == nullptr) return false;
    return Descriptor(codePage, charset, Direction::ToWide) != DescriptorCache::kInvalid &&
           Descriptor(codePage, charset, Direction::FromWide) != DescriptorCache::kInvalid;
}

bool MultiByteToWide(std::uint32_t codePage, std::string_view bytes, std::u16string& out)
{
    out.clear();
    codePage = Resolve(codePage);
    switch (codePage) {
        case kCodePageUtf8:
            AppendUtf8ToUtf16(bytes, out);
            return true;
        case kCodePageUtf16Le:
            DecodeUtf16(bytes, false, out);
            return true;
        case kCodePageUtf16Be:
            DecodeUtf16(bytes, true, out);
            return true;
        default:
            break;
    }
    const char* charset = FindCharset(codePage);
    if (charset == nullptr) return false;
    const iconv_t cd = Descriptor(codePage, charset, Direction::ToWide);
    if (cd == DescriptorCache::kInvalid) return false;
    IconvToWide(cd, codePage, bytes, out);
    return true;
}

bool WideToMultiByte(std::uint32_t codePage, std::u16string_view text, std::string& out, bool* usedDefaultChar)
{
    out.clear();
    if (usedDefaultChar != nullptr) *usedDefaultChar = false;
    codePage = Resolve(codePage);
    switch (codePage) {
        case kCodePageUtf8:
            AppendUtf16ToUtf8(text, out);
            if (usedDefaultChar != nullptr) *usedDefaultChar = HasUnpairedSurrogate(text);
            return true;
        case kCodePageUtf16Le:
            EncodeUtf16(text, false, out);
            return true;
        case kCodePageUtf16Be:
            EncodeUtf16(text, true, out);
            return true;
        default:
            break;
    }
    const char* charset = FindCharset(codePage);
    if (charset == nullptr) return false;
    const iconv_t cd = Descriptor(codePage, charset, Direction::FromWide);
    if (cd == DescriptorCache::kInvalid) return false;
    const bool usedDefault = IconvFromWide(cd, text, out);
    if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault;
    return true;
}

}  // namespace Platform
