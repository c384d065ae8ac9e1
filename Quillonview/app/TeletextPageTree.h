#pragma once
// The teletext page subtree of a PID: "Pages", opening into the eight magazines, each into its
// pages and sub-pages with their display and cycle times. The magazine and page lines are filled
// on demand from the document's display decoders.

#include "Quillonview/gentree/GenTreeNode.h"
#include "Quillonview/teletext/TtDecoderMap.h"

#include <cstdint>

namespace TeletextPageTree {

// Populate kinds of the on-demand lines.
constexpr std::uint32_t kPopulatePages = 1;
constexpr std::uint32_t kPopulateMagazine = 2;

// What a teletext line's user value names. Bits 0-12 PID, 13-20 page number, 21-23 magazine
// modulo 8, 24-31 sub-page (123 on magazine lines, 127 on page lines), and bit 32 set when the
// line stands for the page (or magazine) with all its sub-pages, so that a real sub-page number
// of 122 and above is never taken for "all sub-pages".
struct PageRef {
    std::int32_t pid = 0;
    std::int32_t page = 0;       // two hexadecimal digits
    std::int32_t magazine = 8;   // 1 to 8
    std::int32_t subpage = 0;
    bool allSubpages = false;
};
constexpr std::int64_t kAllSubpages = std::int64_t(1) << 32;
std::int64_t EncodeUserValue(const PageRef& ref);
PageRef DecodeUserValue(std::int64_t value);

// Appends the "Pages" line of a PID under parent: "(empty)" without a decoder, else the entry
// count with a placeholder child, to be filled on demand.
void AddPagesNode(GenTreeNode& parent, const Teletext::TtDecoderMap& decoders, std::int32_t pid);

// Fills a "Pages" line (kind 1) or a magazine line (kind 2) in place; false for other lines.
bool PopulateNode(GenTreeNode& node, const Teletext::TtDecoderMap& decoders);

}  // namespace TeletextPageTree
