#pragma once
// The line shapes and text helpers shared by the OTT manifest trees (DASH and Smooth Streaming):
// heading lines (green label), property lines (grey label), note lines; durations, codec names,
// frame rates, loudspeaker lists; and the indented text form of a tree used by the developer
// tools and the tests.

#include "Quillonview/gentree/GenTreeItem.h"

#include <cstdint>
#include <string>
#include <string_view>

class GenTreeNode;

namespace OttTree {

// Images of the manifest trees.
inline constexpr std::int32_t kImageManifestRoot = 0;
inline constexpr std::int32_t kImageStream = 47;
inline constexpr std::int32_t kImageProgramInformation = 51;
inline constexpr std::int32_t kImagePeriod = 33;
inline constexpr std::int32_t kImageVideo = 9;
inline constexpr std::int32_t kImageAudio = 13;
inline constexpr std::int32_t kImageOther = 17;

// The root line "OTT Manifest": green bold label, identified by its user value 5, shown expanded.
GenTreeItem MakeManifestRootItem();
// A heading line with the given image: green bold label, two-blank value and extra.
GenTreeItem MakeHeadingLine(std::u16string_view label, std::u16string_view value, std::int32_t image,
                            std::u16string_view extra = {});
// A heading line without image whose value is the number in decimal (two blanks before it).
GenTreeItem MakeRepresentationHeadingItem(std::u16string_view label, std::uint64_t number,
                                          std::u16string_view extra = {});
// A property line whose value is the number in decimal.
GenTreeItem MakeNumberLine(std::u16string_view label, std::uint64_t value);
// Fixed-value property lines.
GenTreeItem MakeDashMethodItem(std::u16string_view label, std::u16string_view extra = {});
GenTreeItem MakeVodItem(std::u16string_view label, std::u16string_view extra = {});
GenTreeItem MakeFalseItem(std::u16string_view label, std::u16string_view extra = {});
GenTreeItem MakeSmoothMethodItem(std::u16string_view label, std::u16string_view extra = {});

// "hh:mm:ss.mmm"; the hours do not wrap at a day (25 hours read 25:00:00.000): wrapped, a
// presentation of 25 hours would read as one of an hour.
std::u16string FormatDurationMs(std::uint64_t ms);
// The value of a duration line: the formatted ISO 8601 duration, or the text as written when it
// is not a duration this program can read. Fractions of a second are kept to the millisecond
// (PT3.5S reads 00:00:03.500), not cut to whole seconds, so the line says what the manifest says.
std::u16string FormatIsoDurationText(std::u16string_view text);

// A short codec name from a codecs attribute or a Smooth Streaming FourCC ("AVC", "AAC LC", ...).
std::u16string GetManifestCodecName(std::u16string_view codecs);

// "30000/1001" gives 30000/1001 as a double, "25" gives 25. Empty text gives 0; text that is not
// such a number (or a zero denominator) gives a negative value.
double ParseFrameRate(std::u16string_view text);
// Fixed point with two decimals: 25.00, 29.97.
std::u16string FormatFixed2(double value);
// The frame-rate value: two decimals, or the text as written when it is not a frame rate.
std::u16string FormatFrameRate(std::u16string_view text);

// The loudspeakers of a channel-configuration mask, bits 23 down to 6, joined by ", ".
std::u16string MakeSpeakerListText(std::uint32_t mask);

// The whole text as an unsigned decimal (or, with base 16, hexadecimal) number: false when it is
// empty, holds anything else, or does not fit.
bool ReadWholeNumber(std::u16string_view text, std::uint64_t& value, int base = 10);

// The tree below and including `node` as indented text (two blanks per level), one line per node:
// the three columns joined by " | ", then the image and the flags in hexadecimal. With `details`
// false the columns follow each other as the control shows them, without image and flags.
std::string DumpOttTreeText(const GenTreeNode& node, bool details = true, int depth = 0);

}  // namespace OttTree
