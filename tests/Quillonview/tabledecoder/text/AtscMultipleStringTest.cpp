/*
 * Decodes single segments of ATSC multiple strings and checks the Huffman tables behind them.
 * Uncompressed segments are given as plain bytes; for compressed ones a small encoder in this code
 * walks the same decode tables, collects the code of each character and writes a bit string for
 * the decoder to read back. The code of a character depends on the character before it, so encoder
 * and decoder must both start from character 0 and follow the same rules for escapes. The last
 * tests load tables built by hand, one well formed and the others each spoilt in one way.
 */
#include "Quillonview/tabledecoder/AtscMultipleString.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "Quillonview/tabledecoder/AtscHuffmanTables.h"
#include "Quillonview/tabledecoder/text/TextTestUtil.h"

namespace AtscMultipleStringTestLocal {
namespace {

using namespace TableDecoder;
using namespace TextTest;

namespace {

// A default-constructed encoding knows the built-in tables, types 1 and 2. Type 0 means the bytes
// are not compressed.
std::u16string Segment(std::int32_t type, std::int32_t mode, const Bytes& bytes) {
    return AtscHuffmanEncoding().DecodeSegment(type, mode, bytes.data(), bytes.size());
}

// A bit string written MSB first, for building compressed segments.
class BitWriter {
public:
    // Codes are added at whatever bit position has been reached; nothing is aligned to bytes
    // before Finish.
    void Bits(const std::string& bits) { m_bits += bits; }
    void Byte(std::uint8_t v) {
        for (int i = 7; i >= 0; --i) m_bits += ((v >> i) & 1) ? '1' : '0';
    }
    std::size_t Size() const { return m_bits.size(); }
    // Bits beyond the pad are left zero, and the decoder cannot tell them from data. Callers
    // therefore pass a pad that fills the last byte exactly, for example 3 bits after 13.
    Bytes Finish(const std::string& pad) const {
        std::string bits = m_bits + pad;
        Bytes out((bits.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits.size(); ++i) {
            // The first bit of the string becomes the highest bit of the first byte: bit 10 goes
            // to out[1] with the mask 0x80 >> 2 = 0x20.
            if (bits[i] == '1') out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        }
        return out;
    }

private:
    std::string m_bits;
};

// The codes of one decode table, found by walking its trees: codes[prior][character] = bits.
class HuffmanCodes {
public:
    // Collects all codes up front. The table is held by reference and has to outlive this object,
    // and its trees must not loop, because Walk stops at leaves only.
    explicit HuffmanCodes(const AtscHuffmanTable::DecodeTable& table) : m_table(table) {
        for (int prior = 0; prior < 128; ++prior) Walk(prior, 0, "");
    }

    bool Has(int prior, int c) const { return m_codes[prior].count(c) != 0; }
    // Throws std::out_of_range when the tree of prior has no such character, so ask Has first
    // where that is in doubt. The reference is valid as long as this object.
    const std::string& Code(int prior, int c) const { return m_codes[prior].at(c); }

    // Spare padding bits that complete no code in the tree of the prior character; empty when
    // every pattern of that length does (the tree is shallower than the padding).
    std::string Padding(int prior, std::size_t length) const {
        // A length of 0 still tries one pattern, the empty one, which completes nothing and is
        // returned. An empty result is thus right for no spare bits and a failure otherwise, and
        // callers compare the size with what they asked for.
        for (unsigned pattern = 0; pattern < (1u << length); ++pattern) {
            std::string pad;
            for (std::size_t i = 0; i < length; ++i) pad += ((pattern >> i) & 1) ? '1' : '0';
            bool completes = false;
            for (const auto& [c, code] : m_codes[prior]) {
                // Only codes that fit into the padding matter, and one that is a prefix of it
                // would be decoded as an extra character.
                completes |= code.size() <= length && pad.compare(0, code.size(), code) == 0;
            }
            if (!completes) return pad;
        }
        return {};
    }

    // Bits of a text as an encoder would write them: Huffman codes where the tree has the
    // character, else an escape and the byte as it stands; bytes from 0x80 on stay uncompressed.
    Bytes Encode(const Bytes& text, std::size_t* usedBits = nullptr) const {
        BitWriter w;
        // Decoding starts in the tree of character 0, so the first character has to be coded there
        // too.
        int prior = 0;
        bool uncompressed = false;
        for (const std::uint8_t c : text) {
            // 0x1B has a code in the tree, but that code is the escape itself. A literal 0x1B
            // therefore goes out as an escape followed by its byte.
            if (!uncompressed && c < 0x80 && Has(prior, c) && c != 0x1B) {
                w.Bits(Code(prior, c));
                prior = c;
                continue;
            }
            // One escape opens a run of plain bytes. After a byte from 0x80 on the run is still
            // open, so a second escape here would be read as text.
            if (!uncompressed) w.Bits(Code(prior, 0x1B));
            w.Byte(c);
            // A byte below 0x80 closes the run. For 0xC3 0xA9 0x41 there is one escape and then 24
            // plain bits, after which codes come from the tree of 'A'.
            uncompressed = c >= 0x80;
            // The mask keeps the index within the 128 trees. The value left by a high byte is
            // never used for a code, since a plain low byte has to come first and replaces it.
            prior = c & 0x7F;
        }
        if (usedBits) *usedBits = w.Size();
        // 13 bits leave 3 spare. The outer remainder turns 8 into 0 when the bits already end on a
        // byte boundary.
        const std::size_t spare = (8 - w.Size() % 8) % 8;
        // Inside a plain run the decoder needs eight bits for a character, so at most seven zeros
        // cannot make one.
        const std::string pad = uncompressed ? std::string(spare, '0') : Padding(prior, spare);
        // Without this a text could come back with an extra character at its end and look like a
        // decoder error.
        if (pad.size() != spare) throw std::runtime_error("no padding that decodes to nothing");
        return w.Finish(pad);
    }

private:
    // Follows both branches of a node and adds '0' or '1' to the prefix on the way down; the
    // prefix that reaches a leaf is the code of its character.
    void Walk(int prior, int node, const std::string& prefix) {
        // Child numbers count nodes from the root of their own tree, so the root has to be added
        // before indexing the shared array.
        const std::size_t index = m_table.roots[prior] + node;
        for (int bit = 0; bit < 2; ++bit) {
            const std::uint8_t next = m_table.nodes[2 * index + bit];
            const std::string code = prefix + static_cast<char>('0' + bit);
            // The high bit marks a leaf, with the character in the lower seven bits: 0x9B is the
            // escape 0x1B. Without that bit the value is the number of the next node.
            if (next & 0x80) {
                m_codes[prior].emplace(next & 0x7F, code);
            } else {
                Walk(prior, next, code);
            }
        }
    }

    const AtscHuffmanTable::DecodeTable& m_table;
    std::map<int, std::string> m_codes[128];
};

// Throws instead of handing on a null pointer, so a missing table fails the test that asked for
// it. HuffmanCodes keeps the returned reference.
const AtscHuffmanTable::DecodeTable& Table(int type) {
    const AtscHuffmanTable::DecodeTable* table = AtscHuffmanTable::BuiltIn().Find(type);
    if (table == nullptr) throw std::runtime_error("no built-in table");
    return *table;
}

// The type selects the decode table, or none for 0. The mode then says how the resulting bytes
// become UTF-16.
struct ModeCase {
    const char* name;
    std::int32_t type;
    std::int32_t mode;
    Bytes bytes;
    std::u16string expected;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class AtscSegmentCases : public testing::TestWithParam<ModeCase> {};

}  // namespace

TEST_P(AtscSegmentCases, Decodes) {
    const ModeCase& c = GetParam();
    EXPECT_EQ(Show(Segment(c.type, c.mode, c.bytes)), Show(c.expected));
}

// For most modes used here the mode is the high byte of each character: mode 0x33 with byte 0x20
// gives U+3320. Mode 0xFF is different and keeps the byte as it is. An unsupported mode or unknown
// type yields a message as the text, and the type is judged first, so type 3 with mode 0x3F
// reports the compression. The expected text with a zero in it needs an explicit length, as a
// plain literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Modes, AtscSegmentCases,
    testing::Values(
        ModeCase{"mode_01_latin_extended", 0, 0x01, {0x41, 0x42}, u"\u0141\u0142"},
        ModeCase{"mode_00_latin1", 0, 0x00, {'T', 0xE9}, u"T\u00E9"},
        ModeCase{"mode_FF_byte_itself", 0, 0xFF, {0xE9}, u"\u00E9"},
        ModeCase{"mode_06_last_of_first_range", 0, 0x06, {0x10}, u"\u0610"},
        ModeCase{"mode_09_and_10", 0, 0x10, {0x00, 0x01}, u"\u1000\u1001"},
        ModeCase{"mode_27_and_33", 0, 0x33, {0x20}, u"\u3320"},
        ModeCase{"mode_07_unsupported", 0, 0x07, {'A'}, u"Mode 0x07 is not supported"},
        ModeCase{"mode_11_unsupported", 0, 0x11, {'A'}, u"Mode 0x11 is not supported"},
        ModeCase{"mode_28_unsupported", 0, 0x28, {'A'}, u"Mode 0x28 is not supported"},
        ModeCase{"mode_34_unsupported", 0, 0x34, {'A'}, u"Mode 0x34 is not supported"},
        ModeCase{"mode_3E_scsu_unsupported", 0, 0x3E, {'A'}, u"Mode 0x3E is not supported"},
        ModeCase{"mode_3F_utf16_unsupported", 0, 0x3F, {0x00, 'A'}, u"Mode 0x3F is not supported"},
        ModeCase{"mode_unsupported_even_when_empty", 0, 0x3F, {}, u"Mode 0x3F is not supported"},
        ModeCase{"zero_character_kept", 0, 0x00, {'a', 0x00, 'b'}, std::u16string(u"a\0b", 3)},
        ModeCase{"empty_uncompressed", 0, 0x00, {}, u""},
        ModeCase{"empty_compressed", 1, 0x00, {}, u""},
        ModeCase{"type_3_unknown", 3, 0x00, {0x12, 0x34}, u"Could not decode compressed string"},
        ModeCase{"type_3_whatever_the_mode", 3, 0x3F, {}, u"Could not decode compressed string"},
        ModeCase{"type_negative_unknown", -1, 0x00, {0x12}, u"Could not decode compressed string"}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The built-in decode tables

TEST(AtscHuffmanTables, LayoutAndSizesAsPublished) {
    EXPECT_EQ(sizeof AtscHuffmanTables::kAtscHuffmanTitle, 1940u);
    EXPECT_EQ(sizeof AtscHuffmanTables::kAtscHuffmanDescription, 1782u);
    for (const std::uint8_t* t : {AtscHuffmanTables::kAtscHuffmanTitle, AtscHuffmanTables::kAtscHuffmanDescription}) {
        // 128 offsets of two bytes, high byte first, fill the first 256 bytes.
        EXPECT_EQ((t[0] << 8) | t[1], 256);  // the first tree starts right behind the offsets
    }
    const AtscHuffmanTable& tables = AtscHuffmanTable::BuiltIn();
    // The pointers are dereferenced further down, so a missing table has to stop the test here.
    ASSERT_NE(tables.Find(1), nullptr);
    ASSERT_NE(tables.Find(2), nullptr);
    // The nodes are what remains after the offsets: 1940 - 256 = 1684 and 1782 - 256 = 1526 bytes,
    // two to a node.
    EXPECT_EQ(tables.Find(1)->nodeCount * 2, 1684u);
    EXPECT_EQ(tables.Find(2)->nodeCount * 2, 1526u);
    EXPECT_EQ(tables.Find(0), nullptr);
    EXPECT_EQ(tables.Find(3), nullptr);
}

// The escape matters to the encoder above as well: it asks for the code of 0x1B in whichever tree
// it is in, and that lookup throws if there is none.
TEST(AtscHuffmanTables, EveryTreeCompleteAndEscapable) {
    for (int type : {1, 2}) {
        EXPECT_TRUE(AtscHuffmanTable::CheckTrees(Table(type))) << type;
        const HuffmanCodes codes(Table(type));
        for (int prior = 0; prior < 128; ++prior) {
            // Any character can follow any other: every tree has an escape.
            EXPECT_TRUE(codes.Has(prior, 0x1B)) << type << " prior " << prior;
        }
        // English statistics: 'u' after 'q' takes one bit.
        EXPECT_EQ(codes.Code('q', 'u').size(), 1u) << type;
    }
}

TEST(AtscHuffmanTables, RoundTripsThroughBothTables) {
    const std::string texts[] = {"Parental Guidance Suggested", "No One 17 and Under Admitted",
                                 "The Late Show with {guest} #12 ~ [HD] | q&a", "MPAA Rating Not Applicable",
                                 "x", "Zzyzx Road: QUARTZ jukebox vexed"};
    for (int type : {1, 2}) {
        const HuffmanCodes codes(Table(type));
        for (const std::string& text : texts) {
            const Bytes compressed = codes.Encode(Ascii(text));
            EXPECT_EQ(Show(Segment(type, 0x00, compressed)), text) << "type " << type;
            // Allows the compressed form to be at most one byte longer than the text, which leaves
            // room for escapes and padding in a text as short as "x".
            EXPECT_LT(compressed.size(), text.size() + 2);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Escapes and the end of the data

TEST(AtscHuffmanDecoding, EscapeKeepsHighBytesUncompressedThenResumesWithTheLastTree) {
    const HuffmanCodes codes(Table(1));
    BitWriter w;
    ASSERT_TRUE(codes.Has(0, 'T'));
    w.Bits(codes.Code(0, 'T'));
    // The escape is itself coded in the tree of the character before it, here 'T'.
    w.Bits(codes.Code('T', 0x1B));
    w.Byte(0xC3);
    w.Byte(0xA9);  // still uncompressed: 0xC3 is not below 0x80
    w.Byte(0x41);  // below 0x80: back to Huffman with the tree of 'A'
    ASSERT_TRUE(codes.Has('A', 'n'));
    w.Bits(codes.Code('A', 'n'));
    const std::size_t spare = (8 - w.Size() % 8) % 8;
    const std::string pad = codes.Padding('n', spare);
    ASSERT_EQ(pad.size(), spare);
    const Bytes data = w.Finish(pad);
    // The two high bytes stay two characters, U+00C3 and U+00E9's second byte U+00A9; they are not
    // joined as UTF-8 would be.
    EXPECT_EQ(Show(Segment(1, 0x00, data)), Show(u"T\u00C3\u00A9An"));
}

// The decoder runs until the bits are used up. Character 0 becomes part of the text, and the next
// code is read from the tree of character 0.
TEST(AtscHuffmanDecoding, TerminationCharacterDoesNotStopDecoding) {
    const HuffmanCodes codes(Table(1));
    BitWriter w;
    w.Bits(codes.Code(0, 'H'));
    w.Bits(codes.Code('H', 'i'));
    w.Bits(codes.Code('i', 0x00));
    w.Bits(codes.Code(0x00, 'S'));  // the spare bits happen to hold a whole code
    const std::size_t spare = (8 - w.Size() % 8) % 8;
    const std::string pad = codes.Padding('S', spare);
    ASSERT_EQ(pad.size(), spare);
    const Bytes data = w.Finish(pad);
    // The length of 4 keeps the characters after the embedded zero in the expected string.
    EXPECT_EQ(Show(Segment(1, 0x00, data)), Show(std::u16string(u"Hi\0S", 4)));
}

TEST(AtscHuffmanDecoding, CodeCutByTheEndIsDropped) {
    const HuffmanCodes codes(Table(2));
    std::size_t used = 0;
    const Bytes data = codes.Encode(Ascii("Chicago"), &used);
    ASSERT_EQ(Show(Segment(2, 0x00, data)), "Chicago");
    // Without its last byte, whatever code crossed into it is lost and nothing else appears.
    const Bytes cut(data.begin(), data.end() - 1);
    const std::u16string text = Segment(2, 0x00, cut);
    EXPECT_LT(text.size(), 7u);
    // Compares only as many characters as were decoded, so it holds for whatever prefix of
    // "Chicago" survives the cut but fails on a wrong or added character.
    EXPECT_EQ(std::u16string(u"Chicago").compare(0, text.size(), text), 0) << Show(text);
}

TEST(AtscHuffmanDecoding, CompressedSegmentWithUnsupportedMode) {
    const HuffmanCodes codes(Table(1));
    EXPECT_EQ(Segment(1, 0x3F, codes.Encode(Ascii("News"))), u"Mode 0x3F is not supported");
    // The mode is applied after decompression: 'A' comes out of the tree as 0x41, and mode 0x01
    // makes it U+0141.
    EXPECT_EQ(Show(Segment(1, 0x01, codes.Encode(Ascii("ABC")))), Show(u"\u0141\u0142\u0143"));
}

// ---------------------------------------------------------------------------------------------
// Tables given by the caller

namespace {

// A table of 128 one-node trees: bit 0 gives the letter, bit 1 the escape.
Bytes OneNodeTables(std::uint8_t letter) {
    // The result is 512 bytes long, 256 of offsets and 256 of nodes. The layout tests depend on
    // these positions.
    Bytes t;
    for (int c = 0; c < 128; ++c) {
        // Offsets count from the start of the whole table. The tree of 'A', number 65, lies at 256
        // + 130 = 386, stored as 0x01 0x82.
        const int offset = 256 + 2 * c;
        t.push_back(static_cast<std::uint8_t>(offset >> 8));
        t.push_back(static_cast<std::uint8_t>(offset));
    }
    // Both children are leaves: the letter with its high bit set, and 0x9B for the escape.
    for (int c = 0; c < 128; ++c) t.insert(t.end(), {static_cast<std::uint8_t>(0x80 | letter), 0x9B});
    return t;
}

}  // namespace

TEST(AtscHuffmanTableAdd, AcceptsAWellFormedTableAndDecodesWithIt) {
    const Bytes data = OneNodeTables('z');
    AtscHuffmanTable tables;
    ASSERT_TRUE(tables.Add(7, data.data(), data.size()));
    // 0 0 0 -> z z z; then 1 -> escape and the byte 0x41; the last four bits 0 -> z z z z.
    const Bytes bits{0b00010100, 0b00010000};
    // The escaped byte is not aligned: its upper half 0100 ends the first data byte and its lower
    // half 0001 begins the second.
    EXPECT_EQ(Show(AtscHuffmanEncoding(tables).DecodeSegment(7, 0x00, bits.data(), bits.size())), "zzzAzzzz");
    // An object filled by Add knows just what was added to it, so type 1 is unknown here although
    // the built-in tables have it.
    EXPECT_EQ(AtscHuffmanEncoding(tables).DecodeSegment(1, 0x00, bits.data(), bits.size()),
              u"Could not decode compressed string");
}

TEST(AtscHuffmanTableAdd, RejectsBrokenLayouts) {
    struct Broken {
        const char* name;
        // Edits a fresh well-formed table in place, so a rejection can be traced to that one
        // change.
        std::function<void(Bytes&)> spoil;
    };
    // The tree of character 0 has its only node at byte 256, so a child value of 0 points back to
    // the node itself and 5 points past the tree. Setting t[3] to 0x03 makes the second offset
    // 0x0103, which is odd, and setting t[254] to 0x7F moves the last one to 0x7FFE. The swap
    // exchanges the offsets of trees 1 and 2.
    const Broken cases[] = {
        {"offset_below_256", [](Bytes& t) { t[0] = 0x00; t[1] = 0x10; }},
        {"odd_offset", [](Bytes& t) { t[3] = 0x03; }},
        {"offset_past_end", [](Bytes& t) { t[254] = 0x7F; }},
        {"child_loops_to_itself", [](Bytes& t) { t[256] = 0x00; }},
        {"child_outside_its_tree", [](Bytes& t) { t[256] = 0x05; }},
        {"trees_out_of_order", [](Bytes& t) { std::swap(t[2], t[4]); std::swap(t[3], t[5]); }},
        {"truncated", [](Bytes& t) { t.resize(400); }},
        {"odd_size", [](Bytes& t) { t.push_back(0); }},
        {"node_bytes_not_reached", [](Bytes& t) { t.insert(t.end(), {0x80, 0x80}); }},
    };
    for (const Broken& c : cases) {
        Bytes data = OneNodeTables('a');
        c.spoil(data);
        AtscHuffmanTable tables;
        EXPECT_FALSE(tables.Add(1, data.data(), data.size())) << c.name;
        // A refused table must leave nothing registered under its type.
        EXPECT_EQ(tables.Find(1), nullptr) << c.name;
    }
    AtscHuffmanTable tables;
    // 512 is the size of a well-formed table from OneNodeTables, so the null pointer is what gets
    // refused.
    EXPECT_FALSE(tables.Add(1, nullptr, 512));
}

}  // namespace
}  // namespace AtscMultipleStringTestLocal
