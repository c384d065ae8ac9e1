// Reassembly of MHAS packets from stream pieces into the raw MHAS information, and its presenter.

#include "MhasScenes.h"

#include "Quillonview/mpegh/EsInfoPresenterRawMhas.h"
#include "Quillonview/mpegh/MhasReassembly.h"
#include "Quillonview/mpegh/RawMhasEsInfo.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/tabledecoder/Evaluator.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"

#include <cstdlib>
#include <ctime>

namespace ReassemblyTestLocal {

using namespace MhasTest;

namespace {

// The program's decoders: the full one (for showing packets) and the light one the analysis uses.
struct Decoders {
    // The order matters: the light decoder is derived from the full one, so the templates must be
    // loaded and restyled first.
    Decoders()
    {
        TableDecoder::TemplateSources sources;
        sources.builtIn = {{315, u"Mp2PsiTempl.xml"}, {317, u"MhasTempl.xml"}};
        full.LoadTemplates(sources);
        TableDecoder::RestyleMpegH(full.Templates());
        TableDecoder::DeriveLightDecoder(full, light);
    }
    TableDecoder::Mp2TableDecoder full;
    TableDecoder::Mp2TableDecoder light;
};

// Built on the first call and then shared by the tests, so the templates are loaded only once.
// Tests should treat both decoders as read-only.
Decoders& Shared()
{
    static Decoders decoders;
    return decoders;
}

// Wall clock in units of 100 ns, so one second is 10000000. It is global and outlives a test,
// which is why tests that move it set it back to 0.
std::int64_t g_wallTicks = 0;
std::int64_t TestClock() { return g_wallTicks; }

RawMhasEsInfo NewInfo()
{
    RawMhasEsInfo info;
    info.m_wallClock = &TestClock;
    return info;
}

// The ns argument is the stream time used for intervals. It is independent of the wall clock
// above, which dates the reception of packets.
void Assemble(RawMhasEsInfo& info, const Bytes& piece, std::int64_t ns = 0)
{
    AssembleMhasPackets(info, piece.data(), static_cast<int>(piece.size()), TsRefTime(ns), Shared().light);
}

// Mirrors the key of the record's packet map: label 1 with type 2 gives 1026, and the sync packet,
// label 0 with type 6, gives 6. Keys stay unique while the type is below 1024.
constexpr std::uint64_t Key(std::uint64_t label, std::uint64_t type) { return label * 1024 + type; }

// Keys and bytes of the filed packets.
std::map<std::uint64_t, Bytes> Filed(const RawMhasEsInfo& info)
{
    // Copies the bytes themselves, so two records compare by content and not by which buffers they
    // hold.
    std::map<std::uint64_t, Bytes> filed;
    for (const auto& [key, entry] : info.packets) {
        filed[key] = *entry.bytes;
    }
    return filed;
}

const Bytes kSync = mmt::writeSyncPacket();
// Configuration and scene both belong to label 1, so they are filed as Key(1, 1) and Key(1, 3).
const Bytes kConfig = ConfigPacket(Config({{0, 2}}));
const Bytes kScene = AsiPacket(Scene({ConjunctGroup(1, 0, 2)}));

}  // namespace

// ---- sync and pieces -------------------------------------------------------------------------------

TEST(MhasReassembly, APieceWithoutSyncFilesNothing)
{
    RawMhasEsInfo info = NewInfo();
    Assemble(info, Concat({FramePacket(), kConfig, FramePacket()}), 5);
    EXPECT_TRUE(info.packets.empty());
    EXPECT_FALSE(info.inSync);
    // The time is taken over even though the piece yields no packet.
    EXPECT_EQ(info.lastTime.GetNs(), 5);
}

TEST(MhasReassembly, TheSyncPacketIsFoundAcrossEverySplit)
{
    // The sync packet is three bytes long, so 1 and 2 are its only inner cuts.
    for (std::size_t split = 1; split < 3; ++split) {
        RawMhasEsInfo info = NewInfo();
        // The 0xC0 in the leading bytes is also the first byte of a sync packet, but 0x44 follows.
        // The search must drop this false start and still keep the real beginning at the end of
        // the piece.
        Assemble(info, Concat({Bytes{0x33, 0xC0, 0x44}, Bytes(kSync.begin(), kSync.begin() + static_cast<long>(split))}));
        EXPECT_FALSE(info.inSync);
        Assemble(info, Concat({Bytes(kSync.begin() + static_cast<long>(split), kSync.end()), kConfig}));
        EXPECT_TRUE(info.inSync) << split;
        EXPECT_EQ(info.packets.count(Key(0, 6)), 1u) << split;
        EXPECT_EQ(info.packets.count(Key(1, 1)), 1u) << split;
    }
}

TEST(MhasReassembly, EveryTwoPieceSplitFilesWhatTheWholeStreamFiles)
{
    // Two stray bytes come before sync, and the 300-byte frame makes a packet that spans many of
    // the cuts. The splits below therefore fall into headers, into payloads and between packets.
    const Bytes stream = Concat({Bytes{0x01, 0x02}, kSync, kConfig, kScene, FramePacket(1, 300), FramePacket(1, 2),
                                 mmt::writeMhasPacket(17, 1, {0x80, 0x00})});
    RawMhasEsInfo whole = NewInfo();
    Assemble(whole, stream);
    const auto expected = Filed(whole);
    // Six packets follow the stray bytes, but both frames share Key(1, 2), so the later one
    // replaces the earlier and five entries remain.
    ASSERT_EQ(expected.size(), 5u);
    for (std::size_t split = 1; split < stream.size(); ++split) {
        RawMhasEsInfo info = NewInfo();
        Assemble(info, Bytes(stream.begin(), stream.begin() + static_cast<long>(split)));
        Assemble(info, Bytes(stream.begin() + static_cast<long>(split), stream.end()));
        ASSERT_EQ(Filed(info), expected) << "split at " << split;
    }
    // Byte by byte as well, once sync is found (out of sync a sync packet is recognised across
    // one boundary of pieces of two bytes or more, not over three one-byte pieces).
    RawMhasEsInfo info = NewInfo();
    // Five bytes are the two stray ones plus the whole sync packet, so the record is in sync
    // before the single bytes start.
    Assemble(info, Bytes(stream.begin(), stream.begin() + 5));
    for (std::size_t i = 5; i < stream.size(); ++i) {
        Assemble(info, {stream[i]});
    }
    EXPECT_EQ(Filed(info), expected);
}

// ---- filing rules ----------------------------------------------------------------------------------

TEST(MhasReassembly, FramesAndScenesWaitForTheConfigurationOfTheirLabel)
{
    RawMhasEsInfo info = NewInfo();
    Assemble(info, Concat({kSync, FramePacket(1), kScene}));
    EXPECT_EQ(info.packets.size(), 1u) << "only the sync packet";
    // Sync still holds from the first piece, so no new sync packet is needed. Label 2 never gets a
    // configuration, so its frame is left out.
    Assemble(info, Concat({kConfig, FramePacket(1), kScene, FramePacket(2)}));
    EXPECT_EQ(info.packets.count(Key(1, 2)), 1u);
    EXPECT_EQ(info.packets.count(Key(1, 3)), 1u);
    EXPECT_EQ(info.packets.count(Key(2, 2)), 0u);
}

TEST(MhasReassembly, AConfigurationThatDoesNotFitItsTemplateDropsSync)
{
    RawMhasEsInfo info = NewInfo();
    Bytes payload = mmt::writeMpegh3daConfig(Config({{0, 2}}));
    // One byte too many: the configuration itself is readable, but the payload is longer than what
    // its template covers. The frame behind it is then lost along with sync.
    payload.push_back(0x00);
    Assemble(info, Concat({kSync, mmt::writeMhasPacket(1, 1, payload), FramePacket(1)}));
    EXPECT_FALSE(info.inSync);
    EXPECT_EQ(info.packets.count(Key(1, 1)), 0u);
    Assemble(info, Concat({kSync, kConfig}));
    EXPECT_EQ(info.packets.count(Key(1, 1)), 1u) << "sync is found again";
}

// One packet sent after a sync packet, and whether the record should keep it.
struct FilterCase {
    std::uint32_t type;
    std::uint64_t label;
    bool filed;
};

class MhasFiling : public testing::TestWithParam<FilterCase> {};

TEST_P(MhasFiling, KeepsOnlyThePacketsItsLabelRulesAllow)
{
    RawMhasEsInfo info = NewInfo();
    Assemble(info, Concat({kSync, mmt::writeMhasPacket(GetParam().type, GetParam().label, {0x00, 0x01})}));
    EXPECT_EQ(info.packets.count(Key(GetParam().label, GetParam().type)), GetParam().filed ? 1u : 0u);
}

// The label alone can decide: type 0 is kept with label 0 but not with 1, and type 12 with 16 but
// not with 17. Types 8 and 17 are kept although no configuration of their label was sent, unlike
// frames and scenes.
INSTANTIATE_TEST_SUITE_P(Rules, MhasFiling,
                         testing::Values(FilterCase{0, 0, true}, FilterCase{0, 1, false}, FilterCase{7, 0, true},
                                         FilterCase{15, 3, false}, FilterCase{12, 16, true}, FilterCase{13, 0, false},
                                         FilterCase{12, 17, false}, FilterCase{17, 1, true}, FilterCase{22, 0, false},
                                         FilterCase{20, 2049, true}, FilterCase{21, 2048, false}, FilterCase{8, 5, true}));

TEST(MhasReassembly, ABadSyncPacketDropsSyncAndIsNotFiled)
{
    RawMhasEsInfo info = NewInfo();
    // A sync packet must carry label 0, and this one has label 1. The last packet, type 0 with
    // label 0, would be filed if sync still held, so its absence shows that reading stopped.
    Assemble(info, Concat({kSync, mmt::writeMhasPacket(6, 1, {0xA5}), mmt::writeMhasPacket(0, 0, {0})}));
    EXPECT_FALSE(info.inSync);
    EXPECT_EQ(info.packets.count(Key(1, 6)), 0u);
    EXPECT_EQ(info.packets.count(Key(0, 0)), 0u) << "nothing after the loss of sync";
}

TEST(MhasReassembly, ALengthBeyondTheLimitIsNotAwaited)
{
    RawMhasEsInfo info = NewInfo();
    mmt::BitSink header;
    // Only a header is written, as no payload of 33 MB is needed. The length goes through both
    // escapes: 2047 + 16777215 + 16220738 = 33000000. The fields add up to 64 bits, so the next
    // packet starts on a byte boundary.
    header.putEscapedValue(2, 3, 8, 8);
    header.putEscapedValue(1, 2, 8, 32);
    header.putEscapedValue(33000000, 11, 24, 24);
    // If the length were awaited, the sync packet and configuration that follow would be swallowed
    // as its payload.
    Assemble(info, Concat({kSync, header.bytes(), kSync, kConfig}));
    EXPECT_EQ(info.current.bytes, nullptr);
    EXPECT_EQ(info.packets.count(Key(1, 1)), 1u) << "sync found again after the refused header";
}

TEST(MhasReassembly, AnIdenticalPacketKeepsItsBytesAndCountsTheInterval)
{
    RawMhasEsInfo info = NewInfo();
    Assemble(info, Concat({kSync, kConfig}), 0);
    // Holding the shared pointer keeps the first buffer alive, so its content can still be
    // compared after the entry has been replaced.
    const auto first = info.packets.at(Key(1, 1)).bytes;
    Assemble(info, kConfig, 40000000);
    // This compares pointers: the repeated packet keeps the old buffer instead of storing an equal
    // copy. Two receptions make one interval.
    EXPECT_EQ(info.packets.at(Key(1, 1)).bytes, first);
    EXPECT_EQ(info.packets.at(Key(1, 1)).intervals.Count(), 1);
    Assemble(info, ConfigPacket(Config({{0, 6}})), 80000000);
    EXPECT_NE(*info.packets.at(Key(1, 1)).bytes, *first);
}

// ---- interval statistics ---------------------------------------------------------------------------

TEST(MhasIntervals, SteadyIntervalsAverageAndAnOutlierRestarts)
{
    MhasIntervalStats stats;
    for (int i = 0; i < 3; ++i) {
        stats.Add(40000000);
    }
    EXPECT_EQ(stats.sum / stats.Count(), 40000000);
    // Five seconds' worth of intervals: 5 s / 40 ms = 125, and after the restart 5 s / 200 ms =
    // 25. The extremes are bounded: 5 ms gives 100, and 3 s gives 5 although 5 s holds only one
    // such interval.
    EXPECT_EQ(stats.windowSize, 125);
    // Five times the reference is no longer steady, so the three earlier intervals are dropped and
    // this one becomes the new reference.
    stats.Add(200000000);
    EXPECT_EQ(stats.Count(), 1);
    EXPECT_EQ(stats.reference, 200000000);
    EXPECT_EQ(stats.windowSize, 25);
    MhasIntervalStats fast;
    fast.Add(5000000);
    EXPECT_EQ(fast.windowSize, 100);
    MhasIntervalStats slow;
    slow.Add(3000000000LL);
    EXPECT_EQ(slow.windowSize, 5);
}

TEST(MhasIntervals, TheWindowSlidesOverItsSize)
{
    MhasIntervalStats stats;
    stats.Add(1000000000);  // window of 5
    for (int i = 0; i < 5; ++i) {
        stats.Add(1100000000);
    }
    // Six intervals were added, but the one of 1 s no longer counts; the sum holds just the five
    // of 1.1 s.
    EXPECT_EQ(stats.Count(), 5);
    EXPECT_EQ(stats.sum, 5 * 1100000000LL);
}

TEST(MhasIntervals, PacketsOfOneTimeSpreadTheNextInterval)
{
    RawMhasEsInfo info = NewInfo();
    Assemble(info, Concat({kSync, kSync, kSync}), 0);
    Assemble(info, kSync, 30000000);
    const auto& stats = info.packets.at(Key(0, 6)).intervals;
    ASSERT_EQ(stats.Count(), 1);
    // Three packets share time 0, so the 30 ms up to the next one is divided by three and counted
    // as a single interval of 10 ms.
    EXPECT_EQ(stats.sum, 10000000);
}

// ---- record ----------------------------------------------------------------------------------------

TEST(RawMhasEsInfo, ExpiresAfterSixtySecondsAndClonesShareTheBytes)
{
    RawMhasEsInfo info = NewInfo();
    g_wallTicks = 0;
    Assemble(info, Concat({kSync, kConfig}));
    g_wallTicks = 20 * 10000000LL;
    const Bytes next = FramePacket(1, 10);
    // The last three bytes are a two-byte header and one of ten payload bytes, which leaves a
    // packet started but not filed.
    Assemble(info, Concat({FramePacket(1), Bytes(next.begin(), next.begin() + 3)}));
    ASSERT_EQ(info.packets.size(), 3u);

    const auto clone = info.Clone();
    const auto& copy = dynamic_cast<const RawMhasEsInfo&>(*clone);
    // A clone shares the packet buffers but not the reading state: it starts out of sync, with no
    // pending bytes and no started packet.
    EXPECT_EQ(copy.packets.at(Key(1, 1)).bytes, info.packets.at(Key(1, 1)).bytes);
    EXPECT_FALSE(copy.inSync);
    EXPECT_EQ(copy.pendingCount, 0);
    EXPECT_EQ(copy.current.bytes, nullptr);
    EXPECT_NE(info.current.bytes, nullptr) << "the source holds the started packet";

    // Sync packet and configuration were received at 0 s and are now 61 s old, so they go. The
    // frame came at 20 s and leaves only at 81 s.
    info.RemoveExpired(61 * 10000000LL);
    EXPECT_EQ(info.packets.size(), 1u);
    EXPECT_EQ(info.packets.count(Key(1, 2)), 1u) << "received 41 s before";
    info.RemoveExpired(79 * 10000000LL);
    EXPECT_EQ(info.packets.size(), 1u) << "59 s";
    info.RemoveExpired(81 * 10000000LL);
    EXPECT_TRUE(info.packets.empty());
    g_wallTicks = 0;
}

TEST(MhasAssembler, PlugsIntoTheAnalysisThroughItsInterface)
{
    MhasAssembler assembler(Shared().light);
    const auto record = assembler.CreateRawMhasEsInfo();
    const Bytes stream = Concat({kSync, kConfig});
    assembler.AssembleMhasPackets(*record, stream.data(), stream.size(), TsRefTime(7));
    // The record is returned through its interface; the cast to a reference throws std::bad_cast
    // if it is of another type, which fails the test.
    const auto& raw = dynamic_cast<const RawMhasEsInfo&>(*record);
    EXPECT_EQ(raw.packets.size(), 2u);
    EXPECT_EQ(raw.lastTime.GetNs(), 7);
}

// ---- presenter -------------------------------------------------------------------------------------

namespace {

std::string Present(const RawMhasEsInfo& info)
{
    GenTreeNode root;
    EsInfoPresenterRawMhas(info, Shared().full).Present(root);
    return TableDecoder::DumpChildrenText(root);
}

// The time of day shown depends on the process time zone. This sets UTC for the length of a scope
// and then restores the earlier state, so the expected text is the same on any machine.
class UtcZone {
public:
    UtcZone()
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had) {
            // The text is copied because setenv may invalidate the pointer that getenv returned.
            m_old = old;
        }
        setenv("TZ", "UTC", 1);
        // Makes the C library read the changed variable again.
        tzset();
    }
    ~UtcZone()
    {
        if (m_had) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            // A variable that was unset must be removed again, as an empty TZ does not mean the
            // same as a missing one.
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

}  // namespace

TEST(EsInfoPresenterRawMhas, AnEmptyRecordShowsTheHeadingOnly)
{
    EXPECT_EQ(Present(NewInfo()), "Raw Tables\n");
}

TEST(EsInfoPresenterRawMhas, ShowsEachLabelWithItsPacketsIntervalsAndTimes)
{
    UtcZone utc;
    RawMhasEsInfo info = NewInfo();
    g_wallTicks = (12 * 3600 + 34 * 60 + 56) * 10000000LL;
    Assemble(info, Concat({kSync, kConfig}), 0);
    Assemble(info, Concat({kSync, kConfig}), 40000000);
    Assemble(info, Concat({kSync, FramePacket(1, 2)}), 80000000);
    // The clock is back at 0 before the record is shown, so 12:34:56 can only come from the time
    // stored at reception.
    g_wallTicks = 0;
    const std::string golden =
        "Raw Tables\n"
        "  Packet label  0\n"
        "    Packet type  6  (PACTYP_SYNC)\n"
        "      Packet label  0\n"
        "      Packet length  1\n"
        "      Sync word  0xA5\n"
        "      Average interval  40ms\n"
        "      Last time received  12:34:56\n"
        "  Packet label  1\n"
        "    Packet type  1  (PACTYP_MPEGH3DACFG)\n"
        "      Packet label  1\n";
    const std::string text = Present(info);
    // Only the beginning is compared; the decoded fields of the configuration come after it and
    // are not pinned down.
    EXPECT_EQ(text.substr(0, golden.size()), golden) << text;
    // The frame arrived once, so there is no interval to average and a dash is shown.
    EXPECT_NE(text.find("    Packet type  2  (PACTYP_MPEGH3DAFRAME)\n"
                        "      Packet label  1\n"
                        "      Packet length  2\n"
                        "      Frame data  0x5A 0x5A\n"
                        "      Average interval  -\n"
                        "      Last time received  12:34:56\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Size mismatch"), std::string::npos);
}

TEST(EsInfoPresenterRawMhas, APacketLineTakesOverItsTypeLineAndKeepsASizeMismatch)
{
    RawMhasEsInfo info = NewInfo();
    // Three payload bytes where a 16-bit checksum takes two, which produces the size mismatch.
    Assemble(info, Concat({kSync, mmt::writeMhasPacket(9, 1, {0x12, 0x34, 0x56})}), 0);
    GenTreeNode root;
    EsInfoPresenterRawMhas(info, Shared().full).Present(root);
    // Below the heading, child 0 is label 0 with the sync packet and child 1 is label 1. Its first
    // child is the line of type 9.
    const GenTreeNode* crcLine = root.FirstChild()->Children().at(1)->FirstChild();
    const GenTreeItem& item = crcLine->Item();
    EXPECT_EQ(item.m_column[0].m_text, u"Packet type  ");
    EXPECT_EQ(item.m_column[1].m_text, u"9");
    EXPECT_EQ(item.m_column[2].m_text, u"  (PACTYP_CRC16)  Size mismatch");
    EXPECT_EQ(item.m_column[2].m_colour, TableDecoder::kErrorColour);
    EXPECT_NE(item.m_flags & GenTreeItem::FlagShowExpanded, 0u);
    EXPECT_EQ(crcLine->FirstChild()->Item().m_column[0].m_text, u"Packet label  ") << "the type line is not repeated below";
}

TEST(EsInfoPresenterRawMhas, AnOverduePacketIsShownInOrange)
{
    RawMhasEsInfo info = NewInfo();
    Assemble(info, Concat({kSync, kConfig}), 0);
    Assemble(info, Concat({kSync, kConfig}), 40000000);
    // Moves the record's stream time and builds a fresh tree for each call. The last line under
    // the configuration is its time of reception, whose colour is returned.
    auto lastReceived = [&](std::int64_t now) {
        info.lastTime = TsRefTime(now);
        GenTreeNode root;
        EsInfoPresenterRawMhas(info, Shared().full).Present(root);
        const GenTreeNode* configLine = root.FirstChild()->Children().at(1)->FirstChild();
        return configLine->LastChild()->Item().m_column[1].m_colour;
    };
    // The configuration came last at 40 ms with an average interval of 40 ms, so it may stay away
    // for 40 ms + 2 s = 2040 ms. The limit itself is still on time; one nanosecond more is
    // overdue.
    EXPECT_EQ(lastReceived(40000000 + 2040000000), GenTreeColour::Value) << "exactly interval + 2 s";
    EXPECT_EQ(lastReceived(40000000 + 2040000001), EsInfoPresenterRawMhas::kOverdueColour);
}

}  // namespace ReassemblyTestLocal
