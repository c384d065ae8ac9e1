/*
 * Fetches built-in resources by number and turns them into Qt strings and images, and cuts icon
 * strips apart. Both image functions settle on 32-bit ARGB, which gives every pixel an alpha value
 * and lets the colour key be applied by editing pixels directly.
 */
#include "platform/gui/GuiResources.h"

#include "platform/res/Resources.h"

namespace Platform {

QString LoadQString(std::uint32_t id)
{
    const std::u16string_view text = LoadStringResource(id);
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

QImage LoadImageResource(std::string_view type, std::uint32_t id)
{
    const Resource* resource = FindResource(type, id);
    if (!resource || resource->size == 0)
        return {};
    QImage image;
    if (!image.loadFromData(resource->data, int(resource->size)))
        return {};
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::vector<QImage> SplitBitmapStrip(const QImage& strip, int iconWidth, std::optional<COLORREF> transparentKey)
{
    std::vector<QImage> icons;
    if (iconWidth <= 0 || strip.isNull() || strip.width() < iconWidth)
        return icons;
    // The loop below reads rows as QRgb, which needs 32 bits a pixel.
    const QImage source = strip.convertToFormat(QImage::Format_ARGB32);
    // A strip 70 wide with icons of 16 gives 4 icons; the last 6 columns are left out.
    const int count = source.width() / iconWidth;
    icons.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        QImage icon = source.copy(i * iconWidth, 0, iconWidth, source.height());
        if (transparentKey) {
            const QRgb key = ToArgb(*transparentKey);
            for (int y = 0; y < icon.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(icon.scanLine(y));
                // The alpha test keeps translucent pixels that share the key's RGB; a match
                // becomes transparent black.
                for (int x = 0; x < icon.width(); ++x)
                    if ((row[x] | 0xFF000000u) == key && qAlpha(row[x]) == 0xFF)
                        row[x] = 0;
            }
        }
        icons.push_back(std::move(icon));
    }
    return icons;
}

}  // namespace Platform
