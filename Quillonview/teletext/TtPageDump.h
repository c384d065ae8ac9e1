#pragma once
// Every stored teletext page of a set of decoders as plain text: a line per page (PID, page,
// subpage, subcode, the page's flags) and its composed rows, for the developer dump and tests.

#include <cstdint>
#include <string>
#include <vector>

namespace Teletext {

class TtDecoderMap;
struct TtPage;

// The rows of a composed page as text (national option characters mapped to Unicode), row 0 the
// header; rows without a visible character are left out. Each entry: row number and text.
std::vector<std::pair<int, std::u16string>> ComposePageText(const TtPage& page, int region = 2);

// UTF-8 text of every page of every decoder in key order.
std::string DumpTeletextPages(const TtDecoderMap& map, int region = 2);

}  // namespace Teletext
