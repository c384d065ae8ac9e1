// The copy of the analysis decoders into the display decoders, and the removal of what is gone.

#include "Quillonview/teletext/TtSnapshot.h"

#include <gtest/gtest.h>

namespace TtSnapshotTestLocal {

using namespace Teletext;

namespace {

// Inserts the page under its own key, replacing a page already filed there, and returns the stored
// copy rather than the local one. Tests rely on that: fields set through the reference afterwards
// reach the decoder's store.
TtPage& AddPage(ZQTeletext& decoder, std::uint16_t number, std::uint32_t state, std::uint32_t cycle = 0)
{
    TtPage page;
    page.page = number;
    page.changeState = state;
    page.cycleTimeMs = cycle;
    page.rows[1][0] = static_cast<std::uint8_t>(number);
    auto [it, _] = decoder.pages.insert_or_assign(page.Key(), page);
    return it->second;
}

// Looks up subpage index 0 only. It uses find rather than operator[], so asking for an absent page
// gives nullptr and does not create the page that the test expects to be missing.
const TtPage* Find(ZQTeletext& decoder, std::uint16_t number)
{
    auto it = decoder.pages.find(TtPage::MakeKey(number, 0));
    return it == decoder.pages.end() ? nullptr : &it->second;
}

}  // namespace

TEST(TtSnapshot, NewDecodersAndPagesArrive)
{
    TtDecoderMap analysis, display;
    ZQTeletext& a = analysis.GetDecoder(0x42C);
    AddPage(a, 0x100, kChanged);
    a.magazinePackets[1].mask = 1;
    a.magazinePackets[1].packets[0][3] = 9;
    CopyTeletextDecoders(analysis, display);
    ZQTeletext* d = display.FindDecoder(0x42C);
    ASSERT_NE(d, nullptr);
    // Added, not changed; a change at the next copy marks it changed.
    EXPECT_EQ(d->snapshotState, 0u);
    ASSERT_NE(Find(*d, 0x100), nullptr);
    EXPECT_EQ(Find(*d, 0x100)->changeState, kChanged);
    EXPECT_EQ(d->magazinePackets[1].packets[0][3], 9);
    AddPage(a, 0x200, kChanged);
    CopyTeletextDecoders(analysis, display);
    EXPECT_EQ(d->snapshotState, 2u);
}

TEST(TtSnapshot, PageStatesDecideWhatIsCopied)
{
    // Each row gives the two states before the copy, the two expected after it, and what crosses
    // over. With kRefiled only the timing moves: cycleTimeMs goes from 100 to 500 while the row
    // keeps its 'O'. A display page marked kGone that the analysis still holds comes back as
    // kChanged, with its old content.
    struct Case {
        std::uint32_t analysisState;
        std::uint32_t displayState;
        std::uint32_t wantAnalysis;
        std::uint32_t wantDisplay;
        bool contentCopied;
        bool timingCopied;
    } cases[] = {
        {kRefiled, kTaken, kTaken, kTaken, false, true},
        {kChanged, kTaken, kTaken, kChanged, true, true},
        {kGone, kTaken, kGone, kGone, false, false},
        {kTaken, kGone, kTaken, kChanged, false, false},
        {kTaken, kTaken, kTaken, kTaken, false, false},
    };
    for (const Case& c : cases) {
        TtDecoderMap analysis, display;
        TtPage& a = AddPage(analysis.GetDecoder(1), 0x100, c.analysisState, 500);
        a.rows[2][0] = 'N';
        TtPage& d = AddPage(display.GetDecoder(1), 0x100, c.displayState, 100);
        d.rows[2][0] = 'O';
        // Start from 0, so that a 2 found below can only come from the copy.
        display.GetDecoder(1).snapshotState = 0;
        CopyTeletextDecoders(analysis, display);
        EXPECT_EQ(a.changeState, c.wantAnalysis) << c.analysisState << "/" << c.displayState;
        EXPECT_EQ(d.changeState, c.wantDisplay) << c.analysisState << "/" << c.displayState;
        EXPECT_EQ(d.rows[2][0], c.contentCopied ? 'N' : 'O');
        EXPECT_EQ(d.cycleTimeMs, c.timingCopied ? 500u : 100u);
        // A change of state alone counts too: the kTaken/kGone row copies neither content nor
        // timing, yet the decoder must end at 2.
        const bool changed = c.contentCopied || c.timingCopied || c.wantDisplay != c.displayState;
        EXPECT_EQ(display.GetDecoder(1).snapshotState, changed ? 2u : 0u);
    }
}

TEST(TtSnapshot, WhatIsGoneIsMarkedAndThenRemoved)
{
    TtDecoderMap analysis, display;
    AddPage(analysis.GetDecoder(1), 0x100, kTaken);
    AddPage(display.GetDecoder(1), 0x100, kTaken);
    AddPage(display.GetDecoder(1), 0x200, kTaken);   // no longer in the analysis
    AddPage(display.GetDecoder(2), 0x100, kTaken);   // PID gone
    // The copy only marks; the page and the decoder stay in the display until the removal below,
    // which is why both can still be read in between.
    CopyTeletextDecoders(analysis, display);
    EXPECT_EQ(display.GetDecoder(2).snapshotState, 3u);
    EXPECT_EQ(Find(display.GetDecoder(1), 0x200)->changeState, kGone);
    RemoveGoneTeletextDecoders(display);
    EXPECT_EQ(display.FindDecoder(2), nullptr);
    ASSERT_NE(display.FindDecoder(1), nullptr);
    EXPECT_EQ(Find(*display.FindDecoder(1), 0x200), nullptr);
    EXPECT_NE(Find(*display.FindDecoder(1), 0x100), nullptr);
}

TEST(TtSnapshot, IdleEmptyDecodersAreDeleted)
{
    FileTime now = 1000 * 1000 * kFileTimePerMs;
    // Every decoder reads the same clock by reference, so advancing now ages them all at once. It
    // is declared before the map and therefore outlives the decoders.
    TtDecoderMap analysis([&now](std::int32_t pid) { return std::make_unique<ZQTeletext>(pid, [&now] { return now; }); });
    analysis.GetDecoder(1);   // empty, idle from now on
    analysis.GetDecoder(2);   // idle as long, but holding a page seen recently
    analysis.GetDecoder(3);   // empty, active a minute ago
    // Decoder 1 has now been idle for 301 s and must go, while 60 s of idleness leaves decoder 3
    // in place.
    now += 301 * 1000 * kFileTimePerMs;
    AddPage(analysis.GetDecoder(2), 0x100, kTaken).lastSeen = now;
    analysis.GetDecoder(3).lastActivity = now - 60 * 1000 * kFileTimePerMs;
    PurgeTeletextDecoders(analysis);
    EXPECT_EQ(analysis.FindDecoder(1), nullptr);
    EXPECT_NE(analysis.FindDecoder(2), nullptr);
    EXPECT_NE(analysis.FindDecoder(3), nullptr);
}

}  // namespace TtSnapshotTestLocal
