#include "filters/common/captions/CaptionDecoder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace CaptionDecoderTestLocal {
namespace {

using namespace CCDecoder;

namespace {

// Adds the odd-parity bit to a 7-bit value.
std::uint8_t P(std::uint8_t v) {
    v &= 0x7F;
    return (std::popcount(v) & 1) ? v : std::uint8_t(v | 0x80);
}
// The same value with parity deliberately wrong.
std::uint8_t Bad(std::uint8_t v) { return std::uint8_t(P(v) ^ 0x80); }

struct Pair {
    std::uint8_t b1, b2;
};
Pair C(std::uint8_t d, std::uint8_t e) { return {P(d), P(e)}; }            // with good parity
Pair Raw(std::uint8_t b1, std::uint8_t b2) { return {b1, b2}; }             // exactly as given
std::vector<Pair> Chars(const std::string& s) {                              // characters, two per pair
    std::vector<Pair> out;
    for (std::size_t i = 0; i < s.size(); i += 2)
        out.push_back(C(std::uint8_t(s[i]), i + 1 < s.size() ? std::uint8_t(s[i + 1]) : 0));
    return out;
}

void Feed(FieldDecoder& f, const std::vector<Pair>& pairs) {
    for (const Pair& p : pairs)
        f.Decode(p.b1, p.b2);
}
std::vector<Pair> operator+(std::vector<Pair> a, const std::vector<Pair>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Characters of one row of a memory, empty cells as '.', from column `from` to 32.
std::u16string Row(const CaptionMemory& m, int row, int from = 1, int to = 32) {
    std::u16string s;
    if (from == 1 && m.characters[row][0] >= 0x20)
        s += char16_t(m.characters[row][0]);   // text services start in the margin column
    for (int c = from; c <= to; ++c)
        s += m.characters[row][c] < 0x20 ? u'.' : char16_t(m.characters[row][c]);
    while (!s.empty() && s.back() == u'.')
        s.pop_back();
    return s;
}

const std::vector<Pair> RCL = {C(0x14, 0x20)}, EOC = {C(0x14, 0x2F)}, PAC15 = {C(0x14, 0x70)},
                        RU2 = {C(0x14, 0x25)}, CR = {C(0x14, 0x2D)};

// A pop-on caption "HELLO" on the bottom row of CC1, shown by EOC.
const std::vector<Pair> PopOnHello = RCL + PAC15 + Chars("HELLO") + EOC;

}  // namespace

// Each case feeds one field and checks the displayed memory of one channel (or a decoder state).
struct DecodeCase {
    const char* name;
    int field;
    std::vector<Pair> pairs;
    int channel;             // index into the field: 0, 1 data channels, 2 text
    int row;                 // 0-based row checked
    std::u16string expected; // characters of the row, columns 1..32
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DisplayedRow) {
    const DecodeCase& c = GetParam();
    FieldDecoder f(c.field);
    Feed(f, c.pairs);
    ChannelDecoder& ch = c.channel == 2 ? f.TextChannel() : f.DataChannel(c.channel);
    EXPECT_EQ(Row(ch.Displayed(), c.row), c.expected) << c.name;
}

std::vector<DecodeCase> DecodeCases() {
    return {
        DecodeCase{"pop-on shows after EOC", 1, PopOnHello, 0, 14, u"HELLO"},
        DecodeCase{"pop-on hidden before EOC", 1, RCL + PAC15 + Chars("HELLO"), 0, 14, u""},
        // A doubled EOC acts once: the caption stays shown.
        DecodeCase{"doubled control acts once", 1, PopOnHello + EOC, 0, 14, u"HELLO"},
        // A third EOC in a row acts again and flips back to the empty memory.
        DecodeCase{"third repeat acts again", 1, PopOnHello + EOC + EOC, 0, 14, u""},
        // EOC, characters, EOC: the second EOC is not a repeat.
        DecodeCase{"code twice around characters acts twice", 1,
                   RCL + PAC15 + Chars("AB") + EOC + Chars("CD") + EOC, 0, 14, u"..CD"},
        // A repeat with a damaged first byte is dropped, and the next identical pair acts.
        DecodeCase{"damaged repeat dropped, next acts", 1,
                   PopOnHello + std::vector<Pair>{Raw(Bad(0x14), P(0x2F))} + EOC, 0, 14, u""},
        DecodeCase{"filler 0x80 0x80 does nothing", 1,
                   RCL + PAC15 + Chars("AB") + std::vector<Pair>{Raw(0x80, 0x80)} + Chars("CD") + EOC, 0, 14,
                   u"ABCD"},
        DecodeCase{"bad character byte shows a block", 1,
                   RCL + PAC15 + std::vector<Pair>{Raw(P('A'), Bad('B'))} + EOC, 0, 14, u"A\u25A0"},
        // EOC with a damaged second byte is dropped: the caption is not shown.
        DecodeCase{"control with bad second byte dropped", 1,
                   RCL + PAC15 + Chars("HI") + std::vector<Pair>{Raw(P(0x14), Bad(0x2F))}, 0, 14, u""},
        DecodeCase{"field 1 drops 0x15 EDM", 1, PopOnHello + std::vector<Pair>{C(0x15, 0x2C)}, 0, 14, u"HELLO"},
        DecodeCase{"field 2 drops 0x14 EOC", 2,
                   std::vector<Pair>{C(0x15, 0x20), C(0x14, 0x70)} + Chars("CC3") + std::vector<Pair>{C(0x14, 0x2F)},
                   0, 14, u""},
        DecodeCase{"field 2 0x15 EDM erases CC3", 2,
                   std::vector<Pair>{C(0x15, 0x20), C(0x14, 0x70)} + Chars("CC3") + std::vector<Pair>{C(0x15, 0x2F),
                   C(0x15, 0x2C)}, 0, 14, u""},
        DecodeCase{"field 2 drops 0x14 EDM", 2,
                   std::vector<Pair>{C(0x15, 0x20), C(0x14, 0x70)} + Chars("CC3") + std::vector<Pair>{C(0x15, 0x2F),
                   C(0x14, 0x2C)}, 0, 14, u"CC3"},
        DecodeCase{"field 2 0x1D EDM erases CC4", 2,
                   std::vector<Pair>{C(0x1D, 0x20), C(0x1C, 0x70)} + Chars("CC4") + std::vector<Pair>{C(0x1D, 0x2F),
                   C(0x1D, 0x2C)}, 1, 14, u""},
        // XDS: a pair starting with 0x01..0x0F and the following non-control pairs are skipped
        // until a control code, which is processed.
        DecodeCase{"field 2 skips XDS until a control code", 2,
                   std::vector<Pair>{C(0x15, 0x20), C(0x14, 0x70)} + Chars("AB") +
                       std::vector<Pair>{C(0x01, 0x03), C('X', 'Y'), C(0x0F, 0x20)} + Chars("ZZ") +
                       std::vector<Pair>{C(0x14, 0x70)} + Chars("CD") + std::vector<Pair>{C(0x15, 0x2F)},
                   0, 14, u"CD"},
        DecodeCase{"0x1C 0x20 loads CC2", 1,
                   std::vector<Pair>{C(0x1C, 0x20), C(0x1C, 0x70)} + Chars("TWO") + std::vector<Pair>{C(0x1C, 0x2F)},
                   1, 14, u"TWO"},
        DecodeCase{"characters after CC2 code stay off CC1", 1,
                   std::vector<Pair>{C(0x14, 0x20), C(0x14, 0x2F), C(0x14, 0x20), C(0x1C, 0x20)} + Chars("TWO") +
                       EOC, 0, 14, u""},
        DecodeCase{"33 characters: last overwrites column 32", 1,
                   RCL + PAC15 + Chars("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456") + EOC, 0, 14,
                   u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012346"},
        DecodeCase{"EOC twice shows the first memory again", 1,
                   RCL + PAC15 + Chars("ONE") + EOC + std::vector<Pair>{Raw(0x80, 0x80)} + EOC +
                       std::vector<Pair>{Raw(0x80, 0x80)} + EOC,
                   0, 14, u"ONE"},
        DecodeCase{"basic set substitutions", 1, RCL + PAC15 + Chars("*\\^_`{|}~") + EOC, 0, 14,
                   u"\u00E1\u00E9\u00ED\u00F3\u00FA\u00E7\u00F7\u00D1\u00F1"},
        DecodeCase{"special character", 1, RCL + PAC15 + std::vector<Pair>{C(0x11, 0x37)} + EOC, 0, 14, u"\u266B"},
        DecodeCase{"extended character replaces the one before", 1,
                   RCL + PAC15 + Chars("E") + std::vector<Pair>{C(0x12, 0x21)} + EOC, 0, 14, u"\u00C9"},
        DecodeCase{"backspace erases the character", 1,
                   RCL + PAC15 + Chars("ABC") + std::vector<Pair>{C(0x14, 0x21)} + Chars("D") + EOC, 0, 14, u"ABD"},
        DecodeCase{"delete to end of row", 1,
                   RCL + PAC15 + Chars("ABCD") + std::vector<Pair>{C(0x14, 0x72), C(0x14, 0x24)} + EOC, 0, 14, u"ABCD"},
        DecodeCase{"text restart writes the text channel", 1,
                   std::vector<Pair>{C(0x14, 0x2A)} + Chars("TEXT"), 2, 0, u"TEXT"},
        DecodeCase{"text mode leaves CC1 alone", 1,
                   PopOnHello + std::vector<Pair>{C(0x14, 0x2A)} + Chars("TEXT"), 0, 14, u"HELLO"},
        DecodeCase{"RCL after text mode returns to captions", 1,
                   std::vector<Pair>{C(0x14, 0x2A)} + Chars("T") + PopOnHello, 0, 14, u"HELLO"},
        DecodeCase{"tab offset moves the cursor", 1,
                   RCL + PAC15 + Chars("A") + std::vector<Pair>{C(0x17, 0x22)} + Chars("B") + EOC, 0, 14, u"A..B"},
    };
}

INSTANTIATE_TEST_SUITE_P(
    Captions, DecodeTable, ::testing::ValuesIn(DecodeCases()),
    [](const ::testing::TestParamInfo<DecodeCase>& info) {
        std::string n;
        for (const char* p = info.param.name; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST(CaptionDecoder, PreambleAddressCodes) {
    struct Case {
        std::uint8_t d, e;
        int row, column;
        std::uint32_t foreground;
        bool italics, underline;
    };
    const Case cases[] = {
        {0x11, 0x4E, 0, 1, White, true, false},
        {0x14, 0x70, 14, 1, White, false, false},
        {0x16, 0x7E, 7, 29, White, false, false},
        {0x10, 0x43, 10, 1, Green, false, true},
        {0x13, 0x68, 12, 1, Red, false, false},
        {0x17, 0x5F, 8, 29, White, false, true},
    };
    for (const Case& c : cases) {
        FieldDecoder f(1);
        f.Decode(P(c.d), P(c.e));
        const ChannelDecoder& ch = f.DataChannel(0);
        SCOPED_TRACE(testing::Message() << std::hex << int(c.d) << ' ' << int(c.e));
        EXPECT_EQ(ch.CursorRow(), c.row);
        EXPECT_EQ(ch.CursorColumn(), c.column);
        EXPECT_EQ(Attr::Foreground(ch.CurrentAttribute()), c.foreground);
        EXPECT_EQ((ch.CurrentAttribute() & Attr::Italics) != 0, c.italics);
        EXPECT_EQ((ch.CurrentAttribute() & Attr::Underline) != 0, c.underline);
        EXPECT_EQ(Attr::Kind(ch.CurrentAttribute()), KindPreamble);
    }
}

TEST(CaptionDecoder, BackgroundCodeOverwritesSpaceAndRecoloursFollowingText) {
    FieldDecoder f(1);
    // Paint-on so that the written memory is the displayed one.
    Feed(f, {C(0x14, 0x29), C(0x14, 0x70)});
    Feed(f, {C(0x11, 0x28) /* mid-row red */});
    Feed(f, Chars("AB "));
    Feed(f, {C(0x10, 0x23) /* BGS */});
    Feed(f, Chars("CD"));
    const CaptionMemory& m = f.DataChannel(0).Displayed();
    EXPECT_EQ(Row(m, 14), u" AB CD");
    // The attribute cell took the space's column (4) and the text continues at 5.
    EXPECT_EQ(Attr::Kind(m.attributes[14][4]), KindBackground);
    for (int col : {4, 5, 6}) {
        SCOPED_TRACE(col);
        EXPECT_EQ(Attr::Background(m.attributes[14][col]), Green);
        EXPECT_EQ(Attr::Opacity(m.attributes[14][col]), 1u);
        EXPECT_EQ(Attr::Foreground(m.attributes[14][col]), Red);
    }
    EXPECT_EQ(Attr::Background(m.attributes[14][2]), Black);
    EXPECT_EQ(Attr::Opacity(m.attributes[14][2]), 0u);
}

TEST(CaptionDecoder, MidRowColourRecoloursTextWrittenEarlierToItsRight) {
    FieldDecoder f(1);
    Feed(f, {C(0x14, 0x29), C(0x14, 0x70)});
    Feed(f, Chars("ABCD"));
    Feed(f, {C(0x14, 0x70)});               // back to column 1
    Feed(f, {C(0x11, 0x2A)});               // yellow in column 1, text follows
    const CaptionMemory& m = f.DataChannel(0).Displayed();
    for (int col = 2; col <= 4; ++col)
        EXPECT_EQ(Attr::Foreground(m.attributes[14][col]), Yellow) << col;
    EXPECT_EQ(m.characters[14][1], u' ');
}

TEST(CaptionDecoder, RollUp) {
    FieldDecoder f(1);
    Feed(f, PopOnHello);
    Feed(f, RU2);
    ChannelDecoder& ch = f.DataChannel(0);
    EXPECT_EQ(ch.CursorRow(), 14);
    EXPECT_EQ(ch.CursorColumn(), 1);
    EXPECT_EQ(Row(ch.Displayed(), 14), u"");
    EXPECT_EQ(Row(ch.Memory(0), 14) + Row(ch.Memory(1), 14), u"");
    EXPECT_EQ(ch.Displayed().renderMode, RollUp2);

    Feed(f, Chars("FIRST"));
    EXPECT_EQ(Row(ch.Displayed(), 14), u"FIRST");   // roll-up shows at once
    Feed(f, CR);
    EXPECT_EQ(Row(ch.Displayed(), 13), u"FIRST");
    EXPECT_EQ(Row(ch.Displayed(), 14), u"");
    Feed(f, Chars("SECOND") + CR + Chars("THIRD"));
    // Two-row window: the oldest line is left behind above the window.
    EXPECT_EQ(Row(ch.Displayed(), 13), u"SECOND");
    EXPECT_EQ(Row(ch.Displayed(), 14), u"THIRD");
    EXPECT_EQ(Row(ch.Displayed(), 12), u"");   // only the window's rows move
    // Three rows: the next carriage return keeps all three lines.
    Feed(f, {C(0x14, 0x26)});
    EXPECT_EQ(ch.CurrentMode(), RollUp3);
    EXPECT_EQ(ch.Displayed().renderMode, RollUp3);
    Feed(f, CR + Chars("FOURTH"));
    EXPECT_EQ(Row(ch.Displayed(), 12), u"SECOND");
    EXPECT_EQ(Row(ch.Displayed(), 13), u"THIRD");
    EXPECT_EQ(Row(ch.Displayed(), 14), u"FOURTH");
}

TEST(CaptionDecoder, ExtendedCharacterAfterPreambleLandsInMarginColumn) {
    FieldDecoder f(1);
    Feed(f, RCL + PAC15 + std::vector<Pair>{C(0x12, 0x20)} + EOC);
    const CaptionMemory& m = f.DataChannel(0).Displayed();
    EXPECT_EQ(m.characters[14][0], 0x00C1);
    EXPECT_EQ(m.characters[14][1], 0);
}

TEST(CaptionDecoder, ResetClearsMemoriesAndMarksThemChanged) {
    FieldDecoder f(1);
    Feed(f, PopOnHello + RU2 + Chars("X"));
    ChannelDecoder& ch = f.DataChannel(0);
    CaptionMemory* shown = &ch.Displayed();
    shown->changed = false;
    ch.Reset();
    EXPECT_EQ(&ch.Displayed(), shown);   // the displayed reference stays
    EXPECT_TRUE(ch.Displayed().changed);
    EXPECT_EQ(Row(ch.Memory(0), 14) + Row(ch.Memory(1), 14), u"");
    EXPECT_EQ(ch.CurrentMode(), PopOn);
    EXPECT_EQ(ch.ShownIndex(), 1);
    EXPECT_EQ(ch.CursorRow(), 14);
    EXPECT_EQ(ch.CursorColumn(), 1);
    EXPECT_EQ(ch.Displayed().renderMode, RollUp2);   // the render mode is the memory's own
}

TEST(CaptionDecoder, NoInputLeavesTheMemory) {
    // Every byte pair in both fields, with and without parity, after every mode: cursor stays inside.
    for (int field : {1, 2}) {
        FieldDecoder f(field);
        for (int b1 = 0; b1 < 256; b1 += 3)
            for (int b2 = 0; b2 < 256; ++b2) {
                f.Decode(std::uint8_t(b1), std::uint8_t(b2));
                for (int i = 0; i < 3; ++i) {
                    ChannelDecoder& ch = i == 2 ? f.TextChannel() : f.DataChannel(i);
                    ASSERT_GE(ch.CursorColumn(), 0);
                    ASSERT_LE(ch.CursorColumn(), 32);
                    ASSERT_GE(ch.CursorRow(), 0);
                    ASSERT_LE(ch.CursorRow(), 14);
                }
            }
    }
}

}  // namespace
}  // namespace CaptionDecoderTestLocal
