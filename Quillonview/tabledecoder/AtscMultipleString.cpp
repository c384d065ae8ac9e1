/*
 * Turns one segment of a multiple-string structure into UTF-16 text in two steps: bytes become
 * 8-bit characters, decompressed if the compression type asks for it, and the mode then supplies
 * the high byte of each character. Decompression walks trees chosen by the character before, so
 * every decoded character selects the tree for the next one. Tables are checked when added, which
 * lets the walk follow node indexes without testing for loops. Errors come back as text in place
 * of the segment.
 */
#include "Quillonview/tabledecoder/AtscMultipleString.h"

#include <vector>

#include "Quillonview/tabledecoder/AtscHuffmanTables.h"

namespace TableDecoder {

// ---------------------------------------------------------------------------------------------
// Decode tables

namespace {

// 128 offsets of two bytes each, so the first node lies at byte 256 and node indexes count from
// there.
constexpr std::size_t kOffsetsBytes = 256;
constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kLeaf = 0x80;

}  // namespace

const AtscHuffmanTable& AtscHuffmanTable::BuiltIn() {
    static const AtscHuffmanTable tables = [] {
        AtscHuffmanTable t;
        t.Add(1, AtscHuffmanTables::kAtscHuffmanTitle, sizeof AtscHuffmanTables::kAtscHuffmanTitle);
        t.Add(2, AtscHuffmanTables::kAtscHuffmanDescription,
              sizeof AtscHuffmanTables::kAtscHuffmanDescription);
        return t;
    }();
    return tables;
}

bool AtscHuffmanTable::Add(std::int32_t compressionType, const std::uint8_t* table, std::size_t size) {
    if (table == nullptr || size <= kOffsetsBytes || (size - kOffsetsBytes) % 2 != 0) return false;
    DecodeTable decode;
    decode.nodes = table + kOffsetsBytes;
    decode.nodeCount = (size - kOffsetsBytes) / 2;
    for (std::size_t c = 0; c < 128; ++c) {
        const std::size_t offset = (std::size_t{table[2 * c]} << 8) | table[2 * c + 1];
        if (offset < kOffsetsBytes || offset >= size || offset % 2 != 0) return false;
        // Byte offsets become node indexes: offset 256 gives node 0, offset 260 gives node 2.
        // Offsets fit in 16 bits, so the halved index does too.
        decode.roots[c] = static_cast<std::uint16_t>((offset - kOffsetsBytes) / 2);
    }
    if (!CheckTrees(decode)) return false;
    m_tables[compressionType] = decode;
    return true;
}

const AtscHuffmanTable::DecodeTable* AtscHuffmanTable::Find(std::int32_t compressionType) const {
    const auto it = m_tables.find(compressionType);
    return it == m_tables.end() ? nullptr : &it->second;
}

bool AtscHuffmanTable::CheckTrees(const DecodeTable& table) {
    std::vector<std::uint8_t> seen(table.nodeCount);
    std::vector<std::size_t> stack;
    for (std::size_t c = 0; c < 128; ++c) {
        const std::size_t root = table.roots[c];
        // A tree ends where the next one starts, and the last ends with the nodes. Empty trees and
        // roots out of order are refused by the comparison below.
        const std::size_t end = c < 127 ? table.roots[c + 1] : table.nodeCount;
        if (root >= end) return false;
        std::size_t reached = 0;
        stack.assign(1, root);
        while (!stack.empty()) {
            const std::size_t node = stack.back();
            stack.pop_back();
            // A node already seen means a loop or two parents, and a node outside the range
            // belongs to another tree.
            if (node < root || node >= end || seen[node]) return false;
            seen[node] = 1;
            ++reached;
            for (std::size_t bit = 0; bit < 2; ++bit) {
                const std::uint8_t next = table.nodes[2 * node + bit];
                if (!(next & kLeaf)) stack.push_back(root + next);
            }
        }
        // Nodes the walk never reached would be gaps between trees.
        if (reached != end - root) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Segments

namespace {

bool IsUnicodeRangeMode(std::int32_t mode) {
    return (mode >= 0x00 && mode <= 0x06) || (mode >= 0x09 && mode <= 0x10) ||
           (mode >= 0x20 && mode <= 0x27) || (mode >= 0x30 && mode <= 0x33);
}

std::u16string UnsupportedMode(std::int32_t mode) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string text = u"Mode 0x";
    const unsigned value = static_cast<unsigned>(mode);
    // As %02X: at least two digits, more for a value that needs them.
    int digits = 2;
    while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
    for (int i = digits - 1; i >= 0; --i) text += kHex[(value >> (4 * i)) & 0xF];
    text += u" is not supported";
    return text;
}

}  // namespace

void AtscHuffmanEncoding::Decompress(const AtscHuffmanTable::DecodeTable& table,
                                     const std::uint8_t* bytes, std::size_t count, std::string& out) {
    m_table = &table;
    // There is no character before the first one, so the walk starts in the tree of character 0.
    m_root = table.roots[0];
    m_node = 0;
    m_uncompressed = false;
    const std::size_t bits = count * 8;
    std::size_t pos = 0;
    auto bitAt = [bytes](std::size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; };
    while (pos < bits) {
        if (m_uncompressed) {
            // Eight bits as they stand (fewer when the data ends), most significant first.
            unsigned v = 0;
            for (int i = 0; i < 8 && pos < bits; ++i) v = (v << 1) | bitAt(pos++);
            if (v != kEscape) out += static_cast<char>(v);
            // A raw character below 0x80 has a tree of its own and returns to Huffman codes. One
            // from 0x80 up has none, so the next eight bits are read raw as well.
            if (v < 0x80) {
                m_root = m_table->roots[v];
                m_node = 0;
                m_uncompressed = false;
            }
            continue;
        }
        const std::size_t index = std::size_t{m_root} + m_node;
        if (index >= m_table->nodeCount) return;  // cannot happen with a checked table
        const std::uint8_t next = m_table->nodes[2 * index + bitAt(pos++)];
        if (!(next & kLeaf)) {
            m_node = next;
            continue;
        }
        const std::uint8_t c = next & 0x7F;
        m_root = m_table->roots[c];
        m_node = 0;
        // The escape code is not output; it announces that the next character is stored as eight
        // plain bits.
        if (c == kEscape) {
            m_uncompressed = true;
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::u16string AtscHuffmanEncoding::DecodeSegment(std::int32_t compressionType, std::int32_t mode,
                                                  const std::uint8_t* bytes, std::size_t count) {
    // Null bytes count as an empty segment, but the compression type and mode are still checked.
    if (bytes == nullptr) count = 0;
    std::string characters;
    if (compressionType == 0) {
        if (count > 0) characters.assign(reinterpret_cast<const char*>(bytes), count);
    } else {
        const AtscHuffmanTable::DecodeTable* table = m_tables.Find(compressionType);
        if (table == nullptr) return u"Could not decode compressed string";
        Decompress(*table, bytes, count, characters);
    }

    char16_t page;
    if (IsUnicodeRangeMode(mode)) {
        // The mode is the high byte: mode 0x04 with character 0x10 gives U+0410. Mode 0xFF below
        // leaves it zero, so characters map to U+0000-U+00FF.
        page = static_cast<char16_t>(mode << 8);
    } else if (mode == 0xFF) {
        page = 0;
    } else {
        return UnsupportedMode(mode);
    }
    std::u16string text;
    text.reserve(characters.size());
    for (const char c : characters) text += static_cast<char16_t>(page | static_cast<std::uint8_t>(c));
    return text;
}

}  // namespace TableDecoder
