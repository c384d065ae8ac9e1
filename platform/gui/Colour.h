#pragma once
// Colours stay COLORREF numbers (0x00BBGGRR) everywhere outside the drawing code; these helpers
// build them, take them apart and turn them into Qt colours at the last moment.

#include <QColor>

#include <cstdint>

using COLORREF = std::uint32_t;

namespace Platform {

constexpr COLORREF MakeColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return COLORREF(red) | (COLORREF(green) << 8) | (COLORREF(blue) << 16);
}
constexpr std::uint8_t RedOf(COLORREF c) { return std::uint8_t(c & 0xFF); }
constexpr std::uint8_t GreenOf(COLORREF c) { return std::uint8_t((c >> 8) & 0xFF); }
constexpr std::uint8_t BlueOf(COLORREF c) { return std::uint8_t((c >> 16) & 0xFF); }

// The opaque Qt colour of a COLORREF (the unused top byte is ignored).
inline QColor ToQColor(COLORREF c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
// The COLORREF of a Qt colour; alpha is dropped.
inline COLORREF FromQColor(const QColor& c)
{
    return MakeColour(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}
// The 0xAARRGGBB pixel value of an opaque COLORREF, as QImage stores it in 32-bit formats.
constexpr std::uint32_t ToArgb(COLORREF c)
{
    return 0xFF000000u | (std::uint32_t(RedOf(c)) << 16) | (std::uint32_t(GreenOf(c)) << 8) | BlueOf(c);
}

}  // namespace Platform
