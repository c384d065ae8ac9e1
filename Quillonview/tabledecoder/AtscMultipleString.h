#pragma once
// Segments of ATSC A/65 multiple-string structures: optional Huffman decompression with the two
// standard decode tables of A/65 Annex C, then the 8-bit characters mapped into UTF-16 by the
// segment's mode. The template evaluator walks the structure (strings, languages, segments)
// itself; this turns one segment into text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace TableDecoder {

// The Huffman decode tables by compression type. Read-only once built, so any thread may use it.
class AtscHuffmanTable {
public:
    // One decode table: a tree per prior character 0-127, as two-byte nodes (the first byte is
    // followed for a 0 bit, the second for a 1 bit; bit 7 set marks a leaf whose low 7 bits are
    // the character; any other value is a node index counted from the tree's root).
    struct DecodeTable {
        std::array<std::uint16_t, 128> roots{};  // node index of each prior character's tree
        const std::uint8_t* nodes = nullptr;
        std::size_t nodeCount = 0;
    };

    // The tables of A/65 Annex C: compression type 1 (program titles, Table C.5) and 2 (program
    // descriptions, Table C.7).
    static const AtscHuffmanTable& BuiltIn();

    // Adds a table given in the published layout: 128 big-endian byte offsets from the start of
    // the table, the first being 256, then the nodes. The bytes must outlive this object. False,
    // and nothing added, when the layout does not hold (see CheckTrees).
    bool Add(std::int32_t compressionType, const std::uint8_t* table, std::size_t size);

    // The table of a compression type, or null.
    const DecodeTable* Find(std::int32_t compressionType) const;

    // True when every tree of the table is complete and lies inside the nodes: each child index
    // points at a node of the table, no node is reached twice from its root (so no walk can
    // loop), and every tree is one contiguous run of nodes up to the next tree's root.
    static bool CheckTrees(const DecodeTable& table);

private:
    std::map<std::int32_t, DecodeTable> m_tables;
};

// The decoding of one segment; made by the caller for each segment.
class AtscHuffmanEncoding {
public:
    explicit AtscHuffmanEncoding(const AtscHuffmanTable& tables = AtscHuffmanTable::BuiltIn())
        : m_tables(tables) {}

    // The text of a segment. Never throws: an unknown compression type gives "Could not decode
    // compressed string", a mode without a Unicode mapping gives "Mode 0x%02X is not supported".
    // Compressed data is decoded to its last bit; a code cut by the end of the data is dropped.
    std::u16string DecodeSegment(std::int32_t compressionType, std::int32_t mode,
                                 const std::uint8_t* bytes, std::size_t count);

private:
    // Huffman decoding of all bits into 8-bit characters.
    void Decompress(const AtscHuffmanTable::DecodeTable& table, const std::uint8_t* bytes,
                    std::size_t count, std::string& out);

    const AtscHuffmanTable& m_tables;
    // Decoding state: the tree in use, the node within it, Huffman or uncompressed (escape) mode.
    const AtscHuffmanTable::DecodeTable* m_table = nullptr;
    std::uint16_t m_root = 0;
    std::uint8_t m_node = 0;
    bool m_uncompressed = false;
};

}  // namespace TableDecoder
