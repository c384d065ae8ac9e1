// Page acquisition: data units out of PES packets, page assembly in both transmission modes,
// filing with merging and subpage rules, timing and ageing.

#include "Quillonview/teletext/TtDecoderMap.h"
#include "Quillonview/teletext/TtHamming.h"
#include "TtPacketBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace TtAcquisitionTestLocal {

using namespace Teletext;
using namespace TtTest;

namespace {

constexpr FileTime kMs = kFileTimePerMs;

// A decoder on a clock the test moves, with its diagnostics collected.
struct Fixture {
    FileTime now = 133000000000000000ULL;
    std::vector<std::u16string> log;
    TtDecoderMap map{[this](std::int32_t pid) {
        auto decoder = std::make_unique<ZQTeletext>(pid, [this] { return now; });
        decoder->SetLogSink(
            [](void* context, std::u16string_view text, int) {
                static_cast<Fixture*>(context)->log.emplace_back(text);
            },
            this);
        return decoder;
    }};
    ZQTeletext& decoder = map.GetDecoder(0x100);

    void Send(int magazine, int packet, const Packet40& bytes) { decoder.ReceivePacket(magazine, packet, bytes.data()); }
    void SendPage(int magazine, const HeaderFields& h, const std::vector<std::string>& rows)
    {
        Send(magazine, 0, Header(h));
        for (std::size_t i = 0; i < rows.size(); ++i)
            Send(magazine, static_cast<int>(i) + 1, Row(rows[i]));
    }
    // Another page of the magazine ends the one in assembly.
    void Flush(int magazine) { Send(magazine, 0, Header({.page = 0x99, .subcode = 0x3F7E})); }
    void Advance(FileTime ms) { now += ms * kMs; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Error protection

TEST(TtHamming, Hamming84CorrectsOneErrorAndRefusesTwo)
{
    for (int value = 0; value < 16; ++value) {
        const std::uint8_t good = EncodeHamming84(static_cast<std::uint8_t>(value));
        EXPECT_EQ(DecodeHamming84(good), value);
        for (int a = 0; a < 8; ++a) {
            EXPECT_EQ(DecodeHamming84(static_cast<std::uint8_t>(good ^ (1 << a))), value | 0x10) << value << " bit " << a;
            for (int b = a + 1; b < 8; ++b)
                EXPECT_EQ(DecodeHamming84(static_cast<std::uint8_t>(good ^ (1 << a) ^ (1 << b))), 255);
        }
    }
    // Two well-known code words.
    EXPECT_EQ(EncodeHamming84(0), 0x15);
    EXPECT_EQ(EncodeHamming84(1), 0x02);
}

TEST(TtHamming, Hamming2418CorrectsOneErrorAndRefusesTwo)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t value = random() & 0x3FFFF;
        std::uint8_t t[3];
        EncodeHamming2418(value, t);
        EXPECT_EQ(DecodeHamming2418(t), value);
        const int a = static_cast<int>(random() % 24);
        int b = static_cast<int>(random() % 23);
        if (b >= a)
            ++b;
        std::uint8_t one[3] = {t[0], t[1], t[2]};
        one[a / 8] ^= static_cast<std::uint8_t>(1 << (a % 8));
        EXPECT_EQ(DecodeHamming2418(one), value | kHamming2418Corrected) << "bit " << a;
        one[b / 8] ^= static_cast<std::uint8_t>(1 << (b % 8));
        EXPECT_EQ(DecodeHamming2418(one), kHamming2418Uncorrectable) << "bits " << a << "," << b;
    }
}

TEST(TtHamming, TripletReaderTakesBitsInOrderAndCountsReadsPastTheEnd)
{
    std::uint8_t triplets[39];
    for (int t = 0; t < 13; ++t)
        EncodeHamming2418(static_cast<std::uint32_t>(t) * 0x1111 & 0x3FFFF, triplets + t * 3);
    triplets[4] ^= 0x01;   // one corrected error in the second triplet
    TtTripletReader reader(triplets);
    EXPECT_EQ(reader.Read(18), 0u);
    EXPECT_EQ(reader.Read(4), 0x1111u & 0xF);
    EXPECT_EQ(reader.CorrectedTriplets(), 1);
    reader.Skip(14 + 18 * 10);   // to the start of the last triplet
    EXPECT_EQ(reader.Read(18), (12u * 0x1111) & 0x3FFFF);
    EXPECT_EQ(reader.UncorrectableTriplets(), 0);
    EXPECT_EQ(reader.Read(1), 0u);
    EXPECT_EQ(reader.UncorrectableTriplets(), 1);
}

// ---------------------------------------------------------------------------------------------
// Data units

TEST(TtDataUnits, OnlyEbuDataIdentifiersAreRead)
{
    Fixture f;
    const auto pes = Pes({DataUnit(1, 0, Header({.page = 0x00}))}, 0x20);
    f.map.ProcessPes(0x100, pes.data(), pes.size());
    EXPECT_EQ(f.log, std::vector<std::u16string>{u"PES teletext: not EBU data, ignored"});
    EXPECT_EQ(f.decoder.transmissionMode, -1);
}

TEST(TtDataUnits, TheAddressIsCheckedBeforeTheUnitId)
{
    Fixture f;
    auto stuffing = DataUnit(1, 0, Header({.page = 0x00}), 0xFF, 0xE7);
    auto broken = stuffing;
    broken[4] ^= 0x81;   // two errors in the first address byte
    const auto pes = Pes({stuffing, broken});
    f.map.ProcessPes(0x100, pes.data(), pes.size());
    ASSERT_EQ(f.log.size(), 2u);
    EXPECT_EQ(f.log[0], u"PES teletext: ignored, non EBU Teletext data");
    // Line offset 7 in the first field.
    EXPECT_EQ(f.log[1], u"PES teletext: MRAG error at line 7");
}

TEST(TtDataUnits, ASecondFieldLineCountsFrom313)
{
    Fixture f;
    auto unit = DataUnit(1, 0, Header({.page = 0x00}), 0x02, 0xC7);   // field parity 0, offset 7
    unit[4] ^= 0x81;
    const auto pes = Pes({unit});
    f.map.ProcessPes(0x100, pes.data(), pes.size());
    EXPECT_EQ(f.log, std::vector<std::u16string>{u"PES teletext: MRAG error at line 320"});
}

TEST(TtDataUnits, ARestShorterThanAUnitIsIgnored)
{
    for (int rest : {0, 1, 45}) {
        Fixture f;
        std::vector<std::vector<std::uint8_t>> units = {DataUnit(1, 0, Header({.page = 0x23})), DataUnit(1, 1, Row("ONE")),
                                                        DataUnit(1, 2, Row("TWO"))};
        auto pes = Pes(units);
        // A partial fourth unit that would write row 3.
        const auto partial = DataUnit(1, 3, Row("THREE"));
        pes.insert(pes.end(), partial.begin(), partial.begin() + rest);
        f.map.ProcessPes(0x100, pes.data(), pes.size());
        EXPECT_EQ(f.decoder.CurrentBuffer().rowMask, 0x7u) << "rest " << rest;
    }
}

TEST(TtDataUnits, PesHeadersAreSkippedByTheirLength)
{
    Fixture f;
    auto pes = Pes({DataUnit(2, 0, Header({.page = 0x01}))});
    // Shorter than a PES header with its optional part: nothing happens.
    f.map.ProcessPes(0x100, pes.data(), 8);
    EXPECT_EQ(f.decoder.transmissionMode, -1);
    f.map.ProcessPes(0x100, pes.data(), pes.size());
    EXPECT_EQ(f.decoder.transmissionMode, 0);
    EXPECT_EQ(f.decoder.CurrentBuffer().page, 0x201);
}

// ---------------------------------------------------------------------------------------------
// Assembly

TEST(TtAssembly, RowsBeforeTheFirstHeaderAreDropped)
{
    Fixture f;
    f.Send(1, 1, Row("EARLY"));
    f.Send(1, 0, Header({.page = 0x00}));
    f.Send(1, 2, Row("LATE"));
    EXPECT_EQ(f.decoder.CurrentBuffer().rowMask, (1u << 0) | (1u << 2));
}

TEST(TtAssembly, SerialTransmissionSendsEveryRowToOneBuffer)
{
    Fixture f;
    f.Send(2, 0, Header({.page = 0x10, .serial = true}));
    f.Send(2, 1, Row("A"));
    f.Send(3, 2, Row("B"));   // another magazine: reported, not the page's
    EXPECT_EQ(f.decoder.transmissionMode, 1);
    EXPECT_EQ(f.decoder.CurrentBuffer().rowMask, 0x3u);
    EXPECT_EQ(f.log, std::vector<std::u16string>{u"Wrong magazine packet received in serial transmission mode"});

    // Back to parallel: reported, and the serial page is filed.
    f.Send(2, 0, Header({.page = 0x11}));
    EXPECT_EQ(f.log.back(), u"Switch from Serial transmission to Parallel transmission");
    EXPECT_EQ(f.decoder.pages.count(TtPage::MakeKey(0x210, 0)), 1u);
}

// Rows whose page header was not received (the input started, or came round again, in the middle
// of a page) belong to no page: they must not show among the rows of the page in assembly, nor be
// filed as a page of their own.
TEST(TtAssembly, RowsWithoutTheirHeaderJoinNoPage)
{
    // Serial transmission, as on a real index page 100 followed by a programme guide page of
    // magazine 5: the guide's rows arrive once more without their header, then the next header.
    Fixture f;
    const std::vector<std::string> index = {"20.50 FILM", "22.25 DOCUMENTARY", "101 CONTENTS"};
    f.Send(1, 0, Header({.page = 0x00, .serial = true}));
    for (int y = 1; y <= 3; ++y)
        f.Send(1, y, Row(index[static_cast<std::size_t>(y - 1)]));
    f.Send(5, 0, Header({.page = 0x23, .serial = true}));
    f.Send(5, 1, Row("PROGRAMME GUIDE"));
    f.decoder.pages.at(TtPage::MakeKey(0x100, 0)).changeState = kTaken;   // the copier took it
    f.Send(1, 0, Header({.page = 0x00, .serial = true}));
    for (int y = 1; y <= 3; ++y)
        f.Send(1, y, Row(index[static_cast<std::size_t>(y - 1)]));
    for (int y = 1; y <= 5; ++y)
        f.Send(5, y, Row("GUIDE ROW " + std::to_string(y)));
    f.Send(5, 0, Header({.page = 0x65, .subcode = 2, .serial = true}));

    const TtPage& page100 = f.decoder.pages.at(TtPage::MakeKey(0x100, 0));
    for (int y = 1; y <= 3; ++y) {
        const Packet40 expected = Row(index[static_cast<std::size_t>(y - 1)]);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), page100.rows[y])) << "row " << y;
    }
    EXPECT_EQ(page100.rowMask, 0xFu);
    EXPECT_EQ(page100.changeState, kRefiled) << "the second transmission is the same page";
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), u"Wrong magazine packet received in serial transmission mode"), 5);

    // Parallel transmission: rows of a magazine whose first header has not come yet, and rows
    // after a time filling header, are not filed under the number xFF.
    Fixture p;
    p.Send(1, 0, Header({.page = 0x00}));
    p.Send(3, 4, Row("NO HEADER YET"));
    p.Send(3, 0, Header({.page = 0x33}));
    p.Send(3, 1, Row("THREE"));
    p.Send(3, 0, Header({.page = 0xFF, .subcode = 0x3F7F}));
    p.Send(3, 2, Row("AFTER TIME FILLING"));
    p.Send(3, 0, Header({.page = 0x34}));
    std::vector<std::uint32_t> keys;
    for (const auto& [key, page] : p.decoder.pages)
        keys.push_back(key);
    EXPECT_EQ(keys, std::vector<std::uint32_t>{TtPage::MakeKey(0x333, 0)});
    EXPECT_EQ(p.decoder.pages.at(TtPage::MakeKey(0x333, 0)).rowMask, 0x3u);
}

// Packets lost (or the input started again): the page in assembly is filed as received, and the
// rows that follow, of a page whose header went with the lost packets, join no page.
TEST(TtAssembly, AnInterruptionEndsThePagesInAssembly)
{
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial" : "parallel");
        Fixture f;
        f.Send(5, 0, Header({.page = 0x23, .serial = serial}));
        f.Send(5, 1, Row("GUIDE 523"));
        f.Send(1, 0, Header({.page = 0x00, .serial = serial}));
        f.Send(1, 1, Row("INDEX"));
        f.map.Interrupted(0x100);
        f.map.Interrupted(0x101);   // a PID without a decoder: nothing happens
        const TtPage& index = f.decoder.pages.at(TtPage::MakeKey(0x100, 0));
        EXPECT_EQ(index.rowMask, 0x3u);
        f.Send(1, 2, Row("ROW OF ANOTHER PAGE"));
        f.Send(5, 2, Row("ROW OF ANOTHER PAGE"));
        f.Send(1, 0, Header({.page = 0x00, .serial = serial}));
        f.Send(1, 1, Row("INDEX"));
        f.Send(5, 0, Header({.page = 0x65, .serial = serial}));
        f.Send(1, 0, Header({.page = 0x01, .serial = serial}));
        EXPECT_EQ(f.decoder.pages.at(TtPage::MakeKey(0x100, 0)).rowMask, 0x3u);
        EXPECT_EQ(f.decoder.pages.at(TtPage::MakeKey(0x523, 0)).rowMask, 0x3u);
        for (const auto& [key, page] : f.decoder.pages)
            EXPECT_NE(key & 0xFF0000, 0xFF0000u) << std::hex << key;
        EXPECT_EQ(std::count(f.log.begin(), f.log.end(), u"Wrong magazine packet received in serial transmission mode"), 0);
    }
}

TEST(TtAssembly, AnUncorrectableHeaderEndsThePageInAssembly)
{
    Fixture f;
    f.SendPage(1, {.page = 0x00}, {"HELLO"});
    auto bad = Header({.page = 0x00});
    bad[3] ^= 0x03;
    f.Send(1, 0, bad);
    ASSERT_EQ(f.decoder.pages.size(), 1u);
    EXPECT_EQ(f.decoder.pages.begin()->first, 0x01000000u);
}

TEST(TtAssembly, TheTimeFillingHeaderIsReportedAndEndsThePage)
{
    Fixture f;
    f.SendPage(1, {.page = 0x00}, {"HELLO"});
    f.Send(1, 0, Header({.page = 0xFF, .subcode = 0x3F7F}));
    EXPECT_EQ(f.log.back(), u"Null page address, should not be transmitted according to ETSI EN 300 706 A.1");
    EXPECT_EQ(f.decoder.pages.count(0x01000000u), 1u);
    EXPECT_EQ(f.decoder.pages.size(), 1u);
}

TEST(TtAssembly, HeaderControlBitsAndNationalOptions)
{
    Fixture f;
    f.Send(4, 0, Header({.page = 0x56, .subcode = 0x0003, .erase = true, .subtitle = true, .national = 5}));
    const TtPage& p = f.decoder.CurrentBuffer();
    EXPECT_EQ(p.page, 0x456);
    EXPECT_EQ(p.subcode, 0x0003);
    EXPECT_EQ(p.subpageIndex, 3);
    EXPECT_EQ(p.control, kC4ErasePage | kC6Subtitle | 5u);
}

TEST(TtAssembly, EnhancementPacketsGoToTheirSlots)
{
    Fixture f;
    f.Send(1, 0, Header({.page = 0x00}));
    Packet40 x26 = Row("");
    x26[0] = EncodeHamming84(3);
    f.Send(1, 26, x26);
    Packet40 x27 = Row("");
    x27[0] = EncodeHamming84(9);   // out of range for X/27: dropped
    f.Send(1, 27, x27);
    Packet40 m29 = Row("");
    m29[0] = EncodeHamming84(4);
    f.Send(1, 29, m29);
    EXPECT_EQ(f.decoder.CurrentBuffer().x26Mask, 1u << 3);
    EXPECT_EQ(f.decoder.CurrentBuffer().x27Mask, 0u);
    EXPECT_EQ(f.decoder.magazinePackets[1].mask, 1u << 4);
}

// ---------------------------------------------------------------------------------------------
// Filing

TEST(TtFiling, MagazineEightSortsAfterMagazineSeven)
{
    Fixture f;
    f.SendPage(0, {.page = 0x88}, {"EIGHT"});
    f.Flush(0);
    f.SendPage(7, {.page = 0x00}, {"SEVEN"});
    f.Flush(7);
    std::vector<std::uint32_t> keys;
    for (const auto& [key, page] : f.decoder.pages)
        if ((key >> 16 & 0xFF) != 0x99)
            keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{0x07000000u, 0x08880000u}));
}

TEST(TtFiling, TwoTransmissionsRepairEachOthersParityErrors)
{
    Fixture f;
    Packet40 first = Row("TELETEXT");
    Packet40 second = first;
    first[1] ^= 0x01;    // 'E' broken in the first transmission
    second[5] ^= 0x01;   // 'T' broken in the second
    f.Send(1, 0, Header({.page = 0x00}));
    f.Send(1, 1, first);
    f.Flush(1);
    f.decoder.pages.at(0x01000000u).changeState = kTaken;   // the copier took it
    f.Send(1, 0, Header({.page = 0x00}));
    f.Send(1, 1, second);
    f.Flush(1);
    const TtPage& stored = f.decoder.pages.at(0x01000000u);
    const Packet40 clean = Row("TELETEXT");
    // The second filing differs from the first (other bytes), so it is filed as changed with
    // every byte sound.
    EXPECT_EQ(std::memcmp(stored.rows[1], clean.data(), 40), 0);
    EXPECT_EQ(stored.changeState, kChanged);

    // A third transmission with the first one's error merges into the same content: refiled.
    f.decoder.pages.at(0x01000000u).changeState = kTaken;
    f.Send(1, 0, Header({.page = 0x00}));
    f.Send(1, 1, first);
    f.Flush(1);
    EXPECT_EQ(std::memcmp(f.decoder.pages.at(0x01000000u).rows[1], clean.data(), 40), 0);
    EXPECT_EQ(f.decoder.pages.at(0x01000000u).changeState, kRefiled);
}

TEST(TtFiling, ErasePageTakesNothingFromTheStoredPage)
{
    Fixture f;
    f.SendPage(1, {.page = 0x00}, {"OLD ONE", "OLD TWO"});
    f.Flush(1);
    f.SendPage(1, {.page = 0x00, .erase = true}, {"NEW"});
    f.Flush(1);
    const TtPage& stored = f.decoder.pages.at(0x01000000u);
    EXPECT_EQ(stored.rowMask, 0x3u);
}

TEST(TtFiling, SubpageRules)
{
    Fixture f;
    for (int sub = 1; sub <= 3; ++sub) {
        f.SendPage(1, {.page = 0x00, .subcode = sub}, {"SUB"});
    }
    f.Flush(1);
    auto keysOf100 = [&f] {
        std::vector<std::uint32_t> keys;
        for (const auto& [key, page] : f.decoder.pages)
            if ((key >> 16) == 0x100)
                keys.push_back(key & 0xFF);
        return keys;
    };
    EXPECT_EQ(keysOf100(), (std::vector<std::uint32_t>{1, 2, 3}));
    // A plain page replaces the rotating subpages...
    f.SendPage(1, {.page = 0x00, .subcode = 0}, {"PLAIN"});
    f.Flush(1);
    EXPECT_EQ(keysOf100(), (std::vector<std::uint32_t>{0}));
    // ... and a rotating subpage replaces the plain page.
    f.SendPage(1, {.page = 0x00, .subcode = 1}, {"SUB"});
    f.Flush(1);
    EXPECT_EQ(keysOf100(), (std::vector<std::uint32_t>{1}));
}

// A decimal page with a subcode of 0x100 or more comes in parts: a part takes the earlier part's
// rows up to the row its subcode names, and only where it lacks them; a part with a changed
// subcode takes nothing. An entry filed under a high index moves to its low digit, marked.
TEST(TtFiling, PagesSentInPartsMergeUpToTheirSubcodesRow)
{
    Fixture f;
    f.SendPage(1, {.page = 0x23, .subcode = 0x0301}, {"ONE", "TWO", "THREE", "FOUR", "FIVE"});
    f.Flush(1);
    const std::uint32_t key = TtPage::MakeKey(0x123, 1);
    ASSERT_EQ(f.decoder.pages.count(key), 1u);
    f.Send(1, 0, Header({.page = 0x23, .subcode = 0x0301}));
    f.Send(1, 2, Row("NEW TWO"));
    f.Flush(1);
    const TtPage& merged = f.decoder.pages.at(key);
    EXPECT_EQ(merged.rowMask, 0x0Fu);   // rows 1 and 3 from before, row 2 the new one; 4 and 5 not
    EXPECT_EQ(std::memcmp(merged.rows[2], Row("NEW TWO").data(), 40), 0);
    EXPECT_EQ(std::memcmp(merged.rows[1], Row("ONE").data(), 40), 0);

    // A stored entry under index 0x12 moves to index 2 when a part of the page is filed; one
    // whose low key is taken is dropped.
    TtPage high = merged;
    high.subpageIndex = 0x12;
    f.decoder.pages.emplace(TtPage::MakeKey(0x123, 0x12), high);
    high.subpageIndex = 0x11;
    f.decoder.pages.emplace(TtPage::MakeKey(0x123, 0x11), high);
    f.SendPage(1, {.page = 0x23, .subcode = 0x0301}, {"ONE"});
    f.Flush(1);
    EXPECT_EQ(f.decoder.pages.count(TtPage::MakeKey(0x123, 0x12)), 0u);
    EXPECT_EQ(f.decoder.pages.count(TtPage::MakeKey(0x123, 0x11)), 0u);
    ASSERT_EQ(f.decoder.pages.count(TtPage::MakeKey(0x123, 2)), 1u);
    EXPECT_NE(f.decoder.pages.at(TtPage::MakeKey(0x123, 2)).control & kMovedSubpage, 0u);
    EXPECT_EQ(f.decoder.pages.at(key).control & kMovedSubpage, 0u);

    // Another subcode of the same index: nothing is taken from the stored part.
    f.Send(1, 0, Header({.page = 0x23, .subcode = 0x0401}));
    f.Send(1, 2, Row("NEW TWO"));
    f.Flush(1);
    EXPECT_EQ(f.decoder.pages.at(key).rowMask, 0x05u);
}

// How long a page number showed a subpage: the interval from that subpage's completion to the
// next filing of the page number, set once 1,600 ms passed; a plain page gets its own.
TEST(TtFiling, DisplayTimeOfRotatingSubpagesAndPlainPages)
{
    Fixture f;
    f.SendPage(1, {.page = 0x00, .subcode = 1}, {"SUB ONE"});
    f.Advance(3000);
    f.SendPage(1, {.page = 0x00, .subcode = 2}, {"SUB TWO"});   // files subpage 1
    f.Advance(1000);
    f.decoder.pages.at(TtPage::MakeKey(0x100, 1)).changeState = kTaken;
    f.Flush(1);   // files subpage 2, 1,000 ms after subpage 1: too soon
    EXPECT_EQ(f.decoder.pages.at(TtPage::MakeKey(0x100, 1)).displayTimeMs, 0u);
    EXPECT_EQ(f.decoder.pages.at(TtPage::MakeKey(0x100, 1)).changeState, kTaken);
    f.Advance(2500);
    f.SendPage(1, {.page = 0x00, .subcode = 1}, {"SUB ONE"});
    f.Flush(1);   // subpage 1 again, 2,500 ms after subpage 2
    EXPECT_EQ(f.decoder.pages.at(TtPage::MakeKey(0x100, 2)).displayTimeMs, 2500u);
    EXPECT_EQ(f.decoder.pages.at(TtPage::MakeKey(0x100, 1)).displayTimeMs, 0u);

    f.SendPage(2, {.page = 0x00}, {"PLAIN"});
    f.Flush(2);
    f.Advance(1700);
    f.SendPage(2, {.page = 0x00}, {"PLAIN"});
    f.Flush(2);
    EXPECT_EQ(f.decoder.pages.at(TtPage::MakeKey(0x200, 0)).displayTimeMs, 1700u);
}

TEST(TtFiling, CycleTimeNeedsSixteenHundredMilliseconds)
{
    struct Case {
        FileTime gapMs;
        std::uint32_t cycle;
    };
    for (const Case c : {Case{1500, 0}, Case{2000, 2000}}) {
        Fixture f;
        f.SendPage(1, {.page = 0x00}, {"SAME"});
        f.Flush(1);
        f.Advance(c.gapMs);
        f.SendPage(1, {.page = 0x00}, {"SAME"});
        f.Flush(1);
        EXPECT_EQ(f.decoder.pages.at(0x01000000u).cycleTimeMs, c.cycle) << c.gapMs;
    }
}

TEST(TtFiling, OldPagesAgeOutLaterWithSubpages)
{
    Fixture f;
    f.SendPage(1, {.page = 0x00}, {"PLAIN"});
    for (int sub = 1; sub <= 3; ++sub)
        f.SendPage(2, {.page = 0x00, .subcode = sub}, {"SUB"});
    f.Flush(1);
    f.Flush(2);
    f.decoder.pages.erase(0x01990000u);
    f.decoder.pages.erase(0x02990000u);
    f.Advance(121000);
    f.decoder.PurgeOldPages();
    EXPECT_EQ(f.decoder.pages.count(0x01000000u), 0u);
    EXPECT_EQ(f.decoder.pages.count(0x02000003u), 1u);
    f.Advance(118000);   // 239 s
    f.decoder.PurgeOldPages();
    EXPECT_EQ(f.decoder.pages.count(0x02000003u), 1u);
    f.Advance(2000);     // 241 s
    f.decoder.PurgeOldPages();
    EXPECT_EQ(f.decoder.pages.count(0x02000003u), 0u);
}

TEST(TtFiling, RandomAndTruncatedPesNeverReadOutOfBounds)
{
    std::mt19937 random(11);
    Fixture f;
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> pes(random() % 400);
        for (auto& b : pes)
            b = static_cast<std::uint8_t>(random());
        if (pes.size() > 8 && round % 2 == 0) {
            pes[0] = 0;
            pes[1] = 0;
            pes[2] = 1;
            pes[3] = 0xBD;
            pes[8] = static_cast<std::uint8_t>(random() % 40);
            const std::size_t identifier = 9u + pes[8];
            if (identifier < pes.size())
                pes[identifier] = 0x10;
        }
        // An exact-size copy, so that the sanitizer sees any read past it.
        auto copy = std::make_unique<std::uint8_t[]>(pes.size() + 1);
        if (!pes.empty())
            std::memcpy(copy.get(), pes.data(), pes.size());
        f.map.ProcessPes(0x200, copy.get(), pes.size());
    }
    // After all that, a clean page on the same PID is still decoded and filed.
    const auto clean = Pes({DataUnit(5, 0, Header({.page = 0x55, .serial = false})), DataUnit(5, 1, Row("STILL HERE")),
                            DataUnit(5, 0, Header({.page = 0x56}))});
    f.map.ProcessPes(0x200, clean.data(), clean.size());
    ZQTeletext* decoder = f.map.FindDecoder(0x200);
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->pages.count(0x05550000u), 1u);
    EXPECT_EQ(decoder->pages.at(0x05550000u).rows[1][0] & 0x7F, 'S');
}

}  // namespace TtAcquisitionTestLocal
