#pragma once
// The element index of a markup document: one fixed-size record per element, kept in blocks of
// 65536 records so that growing the index never copies more than one partly filled block.

#include <cstdint>
#include <memory>
#include <vector>

// One element of a document. Offsets count characters of the document text.
struct MarkupNode {
    std::int32_t start = 0;       // offset of the element's "<"
    std::int32_t length = 0;      // "<" through the end tag; the start tag alone when there is none
    std::int32_t tagLengths = 0;  // bits 0-21 start tag length, bits 22-31 end tag length
    std::int32_t levelFlags = 0;  // bits 0-15 depth below the document, above them the node flags
    std::int32_t parent = 0;      // parent element (0 = the document)
    std::int32_t firstChild = 0;  // first child element (0 = none)
    std::int32_t next = 0;        // next sibling (0 = last)
    std::int32_t previous = 0;    // previous sibling; the first child points at the last one

    static constexpr std::int32_t kMaxStartTagLength = 0x3FFFFF;
    static constexpr std::int32_t kMaxEndTagLength = 0x3FF;

    std::int32_t StartTagLength() const noexcept { return tagLengths & kMaxStartTagLength; }
    std::int32_t EndTagLength() const noexcept
    {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(tagLengths) >> 22) & kMaxEndTagLength);
    }
    // The caller keeps both lengths within their fields.
    void SetTagLengths(std::int32_t startTag, std::int32_t endTag) noexcept
    {
        tagLengths = static_cast<std::int32_t>((static_cast<std::uint32_t>(endTag) << 22) |
                                               static_cast<std::uint32_t>(startTag));
    }
    std::int32_t Level() const noexcept { return levelFlags & 0xFFFF; }
    void SetLevel(std::int32_t level) noexcept { levelFlags = (levelFlags & ~0xFFFF) | (level & 0xFFFF); }
};

class MarkupNodeIndex {
public:
    static constexpr std::int32_t kBlockRecords = 65536;

    MarkupNode& operator[](std::int32_t node) noexcept { return m_blocks[node >> 16][node & 0xFFFF]; }
    const MarkupNode& operator[](std::int32_t node) const noexcept { return m_blocks[node >> 16][node & 0xFFFF]; }

    // Grows the capacity to `count` records (never shrinks). At most one new block is added per
    // call: a request further out stops at the end of that block.
    void Reserve(std::int32_t count);
    // Frees every block and the block array.
    void Free() noexcept;

    std::int32_t Capacity() const noexcept { return m_capacity; }
    std::int32_t BlockArrayCapacity() const noexcept { return static_cast<std::int32_t>(m_blocks.size()); }
    // Number of records allocated in block `block` (0 for a block not allocated).
    std::int32_t BlockSize(std::int32_t block) const noexcept;

private:
    std::vector<std::unique_ptr<MarkupNode[]>> m_blocks;  // size = block-array capacity
    std::int32_t m_capacity = 0;
};
