// Hostile input for the ROUTE road, meant to run under the sanitizers: random and mutated LCT
// packets, start offsets near 4 GiB, deeply nested multiparts, huge template widths and random
// signalling texts. Nothing may crash, read out of bounds or allocate what a field asks.

#include "Quillonview/atsc3/route/LctPacketBuilder.h"
#include "Quillonview/atsc3/route/MpdStreamDescription.h"
#include "Quillonview/atsc3/route/RouteServiceAnalyzer.h"
#include "Quillonview/atsc3/route/RouteStreamAnalyzer.h"
#include "Quillonview/atsc3/route/SlsFragments.h"
#include "Quillonview/atsc3/route/Stsid.h"
#include "Quillonview/atsc3/route/Usbd.h"
#include "Quillonview/ott/manifest/DashParser.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace RouteHostileDataTestLocal {
namespace {

using namespace Atsc3;
using Bytes = std::vector<std::uint8_t>;

// Feeds malformed and oversized input to the service analyzer, the object assembler, the multipart
// splitter, the signalling parsers and the template expansion. The checks look at counters, empty
// results and exceptions, not at decoded content. Tests that build UDP datagrams take destination
// and port from this flow, the same one their analyzer is constructed with, so the damage stays in
// the LCT bytes. The two random tests use fixed seeds, so an input that fails comes back on the
// next run.
const ServiceId kFlow{{0, 0, 0, 0}, {239, 255, 10, 1}, 5000};

TEST(RouteHostileData, RandomAndMutatedPacketsNeverCrashTheServiceAnalyzer)
{
    // The sequence of mt19937 is fixed by the standard, and the values are reduced with % and
    // casts instead of a library distribution, whose results may differ between implementations.
    std::mt19937 random(46);
    ServiceSignalingDatabase database;
    RouteServiceAnalyzer analyzer(kFlow, &database, nullptr);
    // Undamaged, this is a complete object in one packet: TSI 0, TOI 1, start offset 0 and the
    // close flag set.
    const Bytes good = RouteTest::MakeLctPacket(0, 1, 0, Bytes(300, 'x'), true);
    int refused = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes lct;
        // Even rounds send pure noise of 0 to 79 bytes. Odd rounds damage the good packet, so that
        // many headers are nearly right and get further into the parser.
        if (i % 2 == 0) {
            lct.resize(random() % 80);
            for (auto& b : lct)
                b = static_cast<std::uint8_t>(random());
        } else {
            lct = good;
            // The bytes are overwritten before the cut, while the packet still has its full size
            // and the modulo can't be by zero. The four positions may coincide. The cut leaves
            // anything from 0 bytes to the whole packet.
            for (int k = 0; k < 4; ++k)
                lct[random() % lct.size()] = static_cast<std::uint8_t>(random());
            lct.resize(random() % (lct.size() + 1));
        }
        const Bytes datagram = RouteTest::MakeUdpDatagram({1, 2, 3, 4}, kFlow.destination, kFlow.port, lct);
        // An exception derived from std::exception counts as a refusal. Anything else that is
        // thrown leaves the loop and fails the test.
        try {
            analyzer.HandlePacket(datagram.data(), datagram.size(), 0);
        } catch (const std::exception&) {
            ++refused;
        }
    }
    // Exactly 10000 rounds are noise, so a count above that needs at least one damaged packet to
    // be refused too.
    EXPECT_GT(refused, 10000);
}

TEST(RouteHostileData, SignalingObjectsAreCappedAtOneMebibyte)
{
    // TSI 0 takes an object of 1 MiB and abandons one a byte larger as it passes the cap, before
    // its last packet; media channels keep their own, larger cap.
    struct Case {
        std::size_t size;
        // Expected value of the signalling object counter after the last packet.
        std::uint64_t taken;
        std::uint64_t abandoned;
    };
    // 1048576 and 1048577 bytes, one on each side of the limit. Each case gets a new analyzer, so
    // its counters start from nothing.
    for (const Case& c : {Case{1024 * 1024, 1, 0}, Case{1024 * 1024 + 1, 0, 1}}) {
        SCOPED_TRACE(c.size);
        ServiceSignalingDatabase database;
        RouteServiceAnalyzer analyzer(kFlow, &database, nullptr);
        constexpr std::size_t kPiece = 1400;
        // 1048576 bytes make 748 pieces of 1400 and a last one of 1376. The close flag goes on the
        // piece whose end equals the object size.
        for (std::size_t offset = 0; offset < c.size; offset += kPiece) {
            const std::size_t n = std::min(kPiece, c.size - offset);
            const Bytes lct = RouteTest::MakeLctPacket(0, 1, static_cast<std::uint32_t>(offset), Bytes(n, 'x'),
                                                       offset + n == c.size);
            const Bytes datagram = RouteTest::MakeUdpDatagram({1, 2, 3, 4}, kFlow.destination, kFlow.port, lct);
            analyzer.HandlePacket(datagram.data(), datagram.size(), 0);
        }
        EXPECT_EQ(analyzer.GetCounters().signalingObjects, c.taken);
        EXPECT_EQ(analyzer.AbandonedSignalingObjects(), c.abandoned);
    }
    // The loop above only exercises TSI 0. This line keeps the default limit of an assembler apart
    // from the signalling limit.
    EXPECT_GT(RouteObjectAssembler().MaxObjectSize(), kMaxRouteSignalingObjectSize);
}

TEST(RouteHostileData, StartOffsetsNearFourGibibytesAllocateNothing)
{
    // Each piece asks for a buffer of up to 4 GiB; none may be made.
    RouteObjectAssembler assembler;
    // The offset serves as TOI too, so each packet belongs to an object of its own. With 1000
    // bytes of payload the end of the first one, 0xFFFFFFFF + 1000, would wrap to 999 in 32 bits
    // and look small; the last offset is one byte past 64 MiB.
    for (std::uint32_t offset : {0xFFFFFFFFu, 0xFFFFFF00u, 0x80000000u, 0x04000001u}) {
        const Bytes lct = RouteTest::MakeLctPacket(1, offset, offset, Bytes(1000, 1), true);
        assembler.AddPacket(lct.data(), lct.size(), 0);
        EXPECT_FALSE(assembler.HasCompleted());
    }
    // A transfer length of 2^48 - 1 is refused at once as well.
    RouteTest::LctFields f;
    // The header length counts 32-bit words: 16 bytes of fixed fields and TSI and TOI, plus the
    // 8-byte extension, give 24 bytes or 6 words. The two fields must be changed together.
    f.headerWords = 6;
    f.extensions = {67, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes lct = RouteTest::MakeLctPacket(f, 0, Bytes(100, 2));
    assembler.AddPacket(lct.data(), lct.size(), 0);
    EXPECT_FALSE(assembler.HasCompleted());
    assembler.Complete();
    // Four start offsets and one transfer length make five abandoned objects.
    EXPECT_EQ(assembler.AbandonedCount(), 5u);
}

TEST(RouteHostileData, DeeplyNestedMultipartsStopAtTheCap)
{
    std::u16string text = u"Content-Type: application/xml\n\n<a/>\n";
    // Each round wraps the text in one more multipart. The three letters after B count in base 26,
    // which keeps all 2000 boundaries distinct: round 700 gives BYAB. With a repeated boundary, an
    // outer level could take an inner delimiter for its own.
    for (int i = 0; i < 2000; ++i) {
        const std::u16string b = u"B" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                 std::u16string(1, static_cast<char16_t>(u'A' + (i / 26) % 26)) +
                                 std::u16string(1, static_cast<char16_t>(u'A' + (i / 676) % 26));
        text = u"Content-Type: multipart/related; boundary=\"" + b + u"\"\n\n--" + b + u"\n" + text + u"\n--" + b + u"--\n";
    }
    EXPECT_TRUE(SplitSlsObject(text).empty());
    // Deeply nested XML in a part is refused by the tree loader, not walked.
    std::u16string deep = u"boundary=\"Q\"\n--Q\nContent-Type: text/xml\n\n";
    for (int i = 0; i < 5000; ++i)
        deep += u"<e>";
    deep += u"\n--Q--\n";
    EXPECT_TRUE(SplitSlsObject(deep).empty());
    // The parsers report text that isn't XML by a result that tests false; an exception would fail
    // the test here.
    EXPECT_FALSE(ParseStsid(std::u16string(3000, u'<')));
    EXPECT_FALSE(ParseUsbd(std::u16string(3000, u'<')));
}

TEST(RouteHostileData, HugeTemplateWidthsAreRefused)
{
    // The widths include the largest signed 32-bit value, 2^32, which would become 0 if cut to 32
    // bits, a negative number, and 33, one more than the width accepted at the end of the test.
    for (const char16_t* width : {u"99999999", u"2147483647", u"4294967296", u"33", u"-5"}) {
        const std::u16string identifier = u"$Number%0" + std::u16string(width) + u"d$";
        // The failure message shows only the length of the width, so 33 appears as 2.
        EXPECT_ANY_THROW(ExpandSegmentTemplate(identifier, u"x", 0)) << std::u16string(width).size();
        const std::u16string mpd = u"<MPD><Period><AdaptationSet contentType=\"video\"><Representation id=\"r\">"
                                   u"<SegmentTemplate initialization=\"" + identifier + u"\"/></Representation>"
                                   u"</AdaptationSet></Period></MPD>";
        // The same template inside an MPD must not throw out of the description. The entry stays
        // unclassified although the AdaptationSet says video.
        StreamInfo entry;
        DescribeStreamFromMpd(Ott::Dash::ParseMpdDocument(mpd), u"none", u"0", entry);
        EXPECT_EQ(entry.streamClass, kStreamClassUnknown);
    }
    // 32 is still accepted: the value 7 gets 31 leading zeros.
    EXPECT_EQ(ExpandSegmentTemplate(u"$Bandwidth%032d$", u"", 7), std::u16string(31, u'0') + u"7");
}

TEST(RouteHostileData, RandomSignalingTextsAndSegments)
{
    std::mt19937 random(7);
    // Drawing from markup characters, dashes, line breaks and letters of the expected names makes
    // tags and boundary-like lines far more likely than random code units would.
    const std::u16string alphabet = u"<>/=\"' \n-:abS-TSIDRSLSMPDboundary=multipart";
    ServiceSignalingDatabase database;
    RouteServiceAnalyzer analyzer(kFlow, &database, nullptr);
    for (int i = 0; i < 300; ++i) {
        // The multipart frame around the noise is well formed, so the noise reaches the code
        // behind the splitter. A length of 0 gives an empty part.
        std::u16string text = u"Content-Type: multipart/related; boundary=\"Q\"\n\n--Q\nContent-Type: text/xml\n\n";
        const std::size_t length = random() % 400;
        for (std::size_t k = 0; k < length; ++k)
            text += alphabet[random() % alphabet.size()];
        text += u"\n--Q--\n";
        // There is no try here: the analyzer has to deal with unusable signalling text itself.
        analyzer.HandleSignalingObject(text);
    }
    // Random bytes as media segments of every kind with an extractor.
    const std::filesystem::path init =
        std::filesystem::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/route/hevc/init-stream0.m4s";
    const Bytes initBytes = QvTest::ReadFileBytes<Bytes>(init);
    for (std::uint32_t kind : {3u, 7u, 10u, 12u, 14u}) {
        StreamInfo stream;
        // Kinds 10 and 12 run as video, 3, 7 and 14 as audio.
        stream.streamClass = kind >= 10 && kind <= 12 ? kStreamClassVideo : kStreamClassAudio;
        stream.codec = StreamCodec{0, kind, u""};
        RouteStreamAnalyzer media(Atsc3::Service{}, stream, 1);
        // Each analyzer first gets the same HEVC initialisation segment as TOI 1, whatever its
        // kind. It is sent outside the try, so it must be taken without an exception.
        const Bytes lct = RouteTest::MakeLctPacket(1, 1, 0, initBytes, true);
        media.HandlePacket(lct.data(), lct.size(), 0);
        for (int i = 0; i < 50; ++i) {
            Bytes segment(random() % 3000);
            for (auto& b : segment)
                b = static_cast<std::uint8_t>(random());
            // An 8-byte box header with size 8 makes an empty moof at the front, so the box walk
            // starts properly and then runs into random bytes. Shorter segments stay pure noise.
            if (segment.size() > 8) {
                const char moof[] = {0, 0, 0, 8, 'm', 'o', 'o', 'f'};
                std::copy(moof, moof + 8, segment.begin());
            }
            // TOIs run from 2 to 51, after the initialisation segment, so each segment is a new
            // object.
            const Bytes packet = RouteTest::MakeLctPacket(1, static_cast<std::uint32_t>(i + 2), 0, segment, true);
            try {
                media.HandlePacket(packet.data(), packet.size(), 0);
            } catch (const std::exception&) {
                // a segment that fails to walk is dropped with its datagram
            }
        }
    }
}

}  // namespace
}  // namespace RouteHostileDataTestLocal
