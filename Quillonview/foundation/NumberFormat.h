#pragma once
// Unit-scaled texts for bit rates, frequencies, percentages and counts, as the information trees,
// grids, graphs and status texts show them. Thresholds, decimals and unit texts are fixed so that
// every view prints the same value the same way; the decimal point is always ".".

#include <cstdint>
#include <string>

// "999 bps", "1.00 kbps", "20.0 kbps", "20 kbps" (truncated), "2.00 Mbps", "2.0 Mbps".
std::u16string FormatBitrate(std::uint64_t bps);
// As FormatBitrate, but whole kbit/s and bit/s are rounded (halves away from zero): "21 kbps".
std::u16string FormatBitrateRounded(double bps);
// Without blanks and with fewer decimals, for narrow columns: "15Mbps", "1.5Mbps", "250kbps".
std::u16string FormatBitrateCompact(std::uint32_t bps);
// "min .. max" sharing the maximum's unit where one unit suits both: "1.5 .. 3.0Mbps";
// otherwise each with its own: "50bps .. 20.0kbps".
std::u16string FormatBitrateRange(std::uint32_t minBps, std::uint32_t maxBps);
// "12.3%"; values up to 0.09 keep two decimals: "0.05%".
std::u16string FormatPercent(double percent);
// Decimal digits grouped by ".": "1.234.567".
std::u16string FormatThousands(std::uint32_t n);
// "474.0 MHz", "1.50 MHz", "2.0 kHz", "999 Hz".
std::u16string FormatFrequency(std::uint32_t hz);
