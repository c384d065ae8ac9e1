/*
 * Paints the tree's icons at run time and picks their size and strip number from the display
 * scale. MakeIcons draws one tile per index on a strip filled with the key colour, taking each
 * look from LookOf, and SplitBitmapStrip then cuts the strip into images. StripIdForScale goes
 * through IconSizeForScale, so number and size agree for the same scale. Nothing is kept between
 * calls.
 */
#include "Quillonview/infotrees/views/GenTreeIcons.h"

#include "platform/gui/Colour.h"
#include "platform/gui/DisplayScale.h"
#include "platform/gui/GuiResources.h"

#include <QPainter>

#include <cmath>
#include <iterator>

namespace GenTreeIcons {

namespace {

// The strip's picture of one icon: a rounded tile in the colour of its kind, with a key mark on
// the scrambled variants.
struct IconLook {
    COLORREF colour;
    bool key;
    bool hollow;
};

IconLook LookOf(int index)
{
    // Single indices are settled before the ranges below: 25 and 29 also lie within 21-44 and
    // would otherwise get that range's filled tile.
    switch (index) {
    case 0: return {0x309020, false, false};            // heading
    case 3: return {0x40C0F0, false, false};            // line with children
    case 4: return {0x309020, false, false};            // services
    case 5: return {0xA06000, false, false};            // tables
    case 6: return {0x929290, false, false};            // line without children
    case 7: return {0x929290, true, false};
    case 8: return {0xC0C0C0, false, true};              // placeholder
    case 25: return {0xB0B0B0, false, true};             // absent
    case 29: return {0x606060, false, true};             // null packets
    default: break;
    }
    if (index >= 9 && index <= 12)
        return {0xC04000, index != 9, false};            // video
    if (index >= 13 && index <= 16)
        return {0x00A000, index != 13, false};           // audio
    if (index >= 17 && index <= 20)
        return {0x0080E0, index != 17, false};           // data
    // Even indices carry the key here: 34 is green with a key, 23 purple without one.
    if (index >= 21 && index <= 44)
        return {index >= 33 ? COLORREF(0x309020) : COLORREF(0x8050A0), index % 2 == 0, false};
    return {0x929290, false, false};
}

}  // namespace

int IconSizeForScale(float scale)
{
    const int wanted = static_cast<int>(std::lround(kBaseSize * scale));
    int size = kStripSizes[0];
    // Relies on kStripSizes ascending, as the last size that fits wins: scale 1.4 wants 22 and
    // gets 20. Below 16 nothing fits and the first size stays.
    for (int candidate : kStripSizes) {
        if (candidate <= wanted)
            size = candidate;
    }
    return size;
}

int StripIdForScale(float scale)
{
    const int size = IconSizeForScale(scale);
    for (std::size_t i = 0; i < std::size(kStripSizes); ++i) {
        if (kStripSizes[i] == size)
            return kStripIds[i];
    }
    return kStripIds[0];
}

std::vector<QImage> MakeIcons(int size)
{
    QImage strip(size * kIconCount, size, QImage::Format_RGB32);
    strip.fill(Platform::ToQColor(kTransparent));
    {
        // The inner block ends the painter before the strip is read.
        QPainter painter(&strip);
        // Smoothed edges would blend into the key colour, no longer match it and stay visible as a
        // fringe.
        painter.setRenderHint(QPainter::Antialiasing, false);
        const int margin = std::max(1, size / 8);
        for (int i = 0; i < kIconCount; ++i) {
            const IconLook look = LookOf(i);
            const QRect tile(i * size + margin, margin, size - 2 * margin, size - 2 * margin);
            painter.setPen(Platform::ToQColor(look.colour));
            painter.setBrush(look.hollow ? Qt::NoBrush : QBrush(Platform::ToQColor(look.colour)));
            // A one-pixel pen outlines one pixel beyond the rectangle's width and height, hence
            // the adjustment.
            painter.drawRoundedRect(tile.adjusted(0, 0, -1, -1), margin, margin);
            if (look.key) {
                const int k = std::max(2, size / 4);
                painter.fillRect(QRect(tile.right() - k + 1, tile.bottom() - k + 1, k, k), QColor(0xE0, 0x20, 0x00));
            }
        }
    }
    return Platform::SplitBitmapStrip(strip, size, kTransparent);
}

}  // namespace GenTreeIcons
