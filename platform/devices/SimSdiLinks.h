#pragma once
// The four 1080-line links of a 2160-line picture, as a quad-link SDI source divides it (written
// from the SMPTE ST 425-5 division rules alone):
//
// - Square division (link standard 1): link 0 carries the upper left quarter of the picture,
//   link 1 the upper right, link 2 the lower left, link 3 the lower right.
// - Two-sample interleave (link standard 0): even picture lines (counted from 0) go to links 0
//   and 1, odd lines to links 2 and 3; along a line the 4:2:2 sample pairs (Cb Y Cr Y) alternate
//   between the two links, the lower-numbered link taking the first pair. Line m of each link is
//   built from picture line 2m (links 0, 1) or 2m + 1 (links 2, 3).
//
// Pictures are v210 (each little-endian 32-bit word three 10-bit samples, Cb Y Cr Y in order,
// lines padded to 128 bytes): 3840 x 2160 in, 1920 x 1080 out. A picture shorter than 2160 lines
// reads as black beyond its end.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Devices {

// The 1080-line code of the links of a 2160-line code (50 to 55, 62 to 66) whose rates the
// simulated links carry; -1 for any other code.
std::int32_t SimSdiLinkCodeOf(std::int32_t code);
bool SimSdiIs2160(std::int32_t code);

// The link standard a port without frame memory receives a 2160-line code in when its catalogue
// entry names none: one 12G link (3) at 50 to 60 Hz, one 6G link (2) up to 30 Hz; -1 for any
// other code.
std::int32_t SimSdiDefaultLinkStd(std::int32_t code);
// Reads the linkstd= attribute (null when absent) of such a port's <sdi>: for a 2160-line code 0
// (four 3G links, two-sample interleave), 1 (four links, square division), 2 (one 6G link, up to
// 30 Hz) or 3 (one 12G link, 50 to 60 Hz), the default above when absent; any other code takes
// none (-1). False with a reason.
bool SimSdiParseLinkStd(std::int32_t code, const std::string* linkStd, std::int32_t& out, std::string& error);

// Link `link` (0 to 3) of a 3840 x 2160 v210 picture in link standard `linkStd` (0 two-sample
// interleave, 1 square division) as a 1920 x 1080 v210 picture; false for another link standard
// or link. Link standards 2 and 3 (one 6G or 12G link) carry the four links of two-sample
// interleave (ST 2082-10) and are taken as 0.
bool SimSdiLinkPicture(const std::vector<std::uint8_t>& picture, std::int32_t linkStd, std::int32_t link,
                       std::vector<std::uint8_t>& out);

}  // namespace Platform::Devices
