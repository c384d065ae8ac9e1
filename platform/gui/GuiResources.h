#pragma once
// The built-in resources in the form the windows use them: string-table texts as QString, images
// decoded from the resource table, and bitmap strips (one image holding a row of equal-width
// icons) cut into their icons.

#include "platform/gui/Colour.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Platform {

// The string-table text of the number; empty when there is none.
QString LoadQString(std::uint32_t id);

// The image of a resource (PNG, BMP or any format Qt reads), converted to 32-bit ARGB; a null
// image when the resource is missing or does not decode.
QImage LoadImageResource(std::string_view type, std::uint32_t id);

// Cuts a strip into icons of `iconWidth` pixels, left to right, each as high as the strip. A
// strip narrower than one icon, or a width of 0 or less, gives none; a remainder narrower than an
// icon is dropped. With a colour key, pixels of exactly that colour become transparent.
std::vector<QImage> SplitBitmapStrip(const QImage& strip, int iconWidth,
                                     std::optional<COLORREF> transparentKey = std::nullopt);

}  // namespace Platform
