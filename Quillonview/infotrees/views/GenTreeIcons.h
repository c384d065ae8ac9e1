#pragma once
// The icon strip of the information trees: 64 icons in one row, drawn here at the size the
// display scale asks for (16 pixels at 96 dots per inch, then 20, 24, 28, 32, 40, 48 and 64).
// Icon numbers as the tree builders use them: 0 heading, 3 line with children, 4 services,
// 5 tables, 6 line without children, 8 placeholder text, 9-12 video, 13-16 audio, 17-20 data,
// 25 announced but absent, 27/28 unreferenced, 29 null packets, 31 tables PID, 32 CA PID,
// 33-44 services by type; odd icons 21-43 and 9/13/17 are followed by their scrambled variants.

#include <QImage>

#include <vector>

namespace GenTreeIcons {

inline constexpr int kIconCount = 64;
inline constexpr int kBaseSize = 16;
// The strip resources by size, base first (what the icon-set lookup chooses among).
inline constexpr int kStripIds[] = {3600, 3601, 3602, 3603, 3604, 3605, 3606, 3607};
inline constexpr int kStripSizes[] = {16, 20, 24, 28, 32, 40, 48, 64};
// The colour that is transparent in the strips (COLORREF).
inline constexpr unsigned kTransparent = 0xE1FFFF;

// The icon size for a display scale: the largest strip not above 16 x scale (rounded), at least 16.
int IconSizeForScale(float scale);
// The strip's resource number for a display scale.
int StripIdForScale(float scale);
// The 64 icons at that size, transparent where the strip has its key colour.
std::vector<QImage> MakeIcons(int size);

}  // namespace GenTreeIcons
