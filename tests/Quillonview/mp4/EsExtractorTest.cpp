// The extractors on segments written box by box: how the samples of a fragment are found (at
// their runs' data offsets, of the track the initialisation segment describes), timed and framed
// for each codec, MMT hint samples, and what missing boxes do.

#include "Mp4Writer.h"

#include "Quillonview/esparsers/Ac4Parser.h"
#include "Quillonview/esparsers/Ac4TestWriter.h"
#include "Quillonview/esparsers/MhasParser.h"
#include "Quillonview/mp4/EsExtractor.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <optional>

namespace EsExtractorTestLocal {

using namespace Mp4Test;

namespace {

Mp4Segment Walk(const Bytes& bytes)
{
    auto [ok, segment] = ParseMp4Segment(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_TRUE(ok);
    return std::move(segment);
}

std::vector<MediaSample> Extract(const EsExtractor& extractor, const Bytes& bytes)
{
    return extractor.Extract(Walk(bytes));
}

Bytes Counting(std::size_t n, std::uint8_t first = 0)
{
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t n)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// An init segment whose one track has an MPEG-H entry (the framing is a copy), `timescale` ticks.
Bytes CopyInit(std::uint32_t timescale, std::uint32_t trackId = 1, const Bytes& mvex = Mvex())
{
    return InitWith(AudioTrak(Stsd({MhaEntry("mhm1", MhaP({11}))}), timescale, trackId), 1000, mvex);
}

const Bytes kSps{0x67, 0x64, 0x00, 0x1F};
const Bytes kPps{0x68, 0xEE, 0x3C, 0x80};

Bytes AvcInit(const Bytes& entryChildren)
{
    return InitWith(VideoTrak(Stsd({VisualEntry("avc1", entryChildren)})));
}

std::vector<std::int64_t> DecodeTimes(const std::vector<MediaSample>& samples)
{
    std::vector<std::int64_t> times;
    for (const MediaSample& s : samples) {
        times.push_back(s.m_decodeTime);
    }
    return times;
}

}  // namespace

TEST(EsExtractor, CreateMakesTheExtractorOfEachKindAndRefusesTheRest)
{
    EXPECT_NE(dynamic_cast<MpegHEsExtractor*>(EsExtractor::Create(3).get()), nullptr);
    EXPECT_NE(dynamic_cast<Ac4EsExtractor*>(EsExtractor::Create(7).get()), nullptr);
    EXPECT_NE(dynamic_cast<AvcEsExtractor*>(EsExtractor::Create(10).get()), nullptr);
    EXPECT_NE(dynamic_cast<HevcEsExtractor*>(EsExtractor::Create(12).get()), nullptr);
    EXPECT_NE(dynamic_cast<AacEsExtractor*>(EsExtractor::Create(14).get()), nullptr);
    for (std::uint32_t kind : {0u, 2u, 4u, 11u, 13u, 15u}) {
        try {
            EsExtractor::Create(kind);
            ADD_FAILURE() << kind;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Not implemented");
        }
    }
}

TEST(EsExtractor, TimesComeFromTheDecodeTimeDurationsAndOffsets)
{
    const Bytes payload = Counting(30);
    const std::vector<RunSample> three{{1000, 10}, {1000, 10}, {1000, 10}};
    // Two fragments at 90 kHz: every time is the nearest 100-ns unit.
    const Bytes twoFragments = Join({CopyInit(90000), Fragment(1, 0, three, payload), Fragment(1, 3000, three, payload)});
    const auto samples = Extract(MpegHEsExtractor(), twoFragments);
    EXPECT_EQ(DecodeTimes(samples), (std::vector<std::int64_t>{0, 111111, 222222, 333333, 444444, 555556}));
    for (const MediaSample& s : samples) {
        EXPECT_EQ(s.m_duration, 111111);
        EXPECT_EQ(s.m_presentationTime, s.m_decodeTime);
    }
    EXPECT_EQ(samples[4].m_data, Slice(payload, 10, 10));

    // A negative composition offset in a version-1 run: pts before dts.
    const Bytes negative = Join({CopyInit(90000), Fragment(1, 9000, {{1000, 10, -1000}, {1000, 10, 2000}}, payload, 0xB00, 1)});
    const auto shifted = Extract(MpegHEsExtractor(), negative);
    ASSERT_EQ(shifted.size(), 2u);
    EXPECT_EQ(shifted[0].m_presentationTime, 888889);  // 8000 ticks
    EXPECT_EQ(shifted[1].m_presentationTime, 1333333);  // 12000 ticks
    // The same bytes in a version-0 run read the offset without sign.
    const Bytes unsignedRun = Join({CopyInit(90000), Fragment(1, 0, {{1000, 10, -1000}}, payload, 0xB00, 0)});
    EXPECT_EQ(Extract(MpegHEsExtractor(), unsignedRun).at(0).m_presentationTime, 477218477333);  // (2^32 - 1000) ticks

    // The timescale 10,000,000 of a segment without movie, index or track passes the ticks through.
    const Bytes bare = Join({Ftyp(), Fragment(1, 12345, {{777, 10}}, payload)});
    const auto raw = Extract(MpegHEsExtractor(), bare);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].m_decodeTime, 12345);
    EXPECT_EQ(raw[0].m_duration, 777);
}

TEST(EsExtractor, SamplesWhoseTimesDoNotFitAreLeftOutAndCounted)
{
    // Each case: one fragment at a base decode time near the end of the signed range, in ticks
    // of 100 ns (no movie box), then a fragment at 0 that always extracts.
    constexpr std::uint64_t kMax = 0x7FFFFFFFFFFFFFFFull;
    struct Case {
        const char* what;
        std::uint64_t base;
        std::vector<RunSample> samples;
        int runVersion;
        std::vector<std::int64_t> presentationTimes;  // of the samples that come out, the last fragment's included
        std::uint64_t badTimes;
    };
    const Case cases[] = {
        {"base 2^63 - 1 with positive offsets", kMax, {{1000, 10, 2000}, {1000, 10, 0}}, 0, {7}, 2},
        {"the last sum that fits", kMax - 5000, {{1000, 10, 2000}, {1000, 10, 4000}, {1000, 10, 3001}}, 0,
         {static_cast<std::int64_t>(kMax - 3000), static_cast<std::int64_t>(kMax), 7}, 1},
        {"base 2^63 with a negative offset", kMax + 1, {{1000, 10, -1000}, {1000, 10, -1000}}, 1, {7}, 2},
        {"base 2^64 - 1", ~std::uint64_t{0}, {{1, 10, 0}}, 0, {7}, 1},
        {"times that fit", 1000, {{1000, 10, -1000}}, 1, {0, 7}, 0},
    };
    const Bytes payload = Counting(30);
    for (const Case& c : cases) {
        const Bytes file = Join({Ftyp(), Fragment(1, c.base, c.samples, payload, 0xB00, c.runVersion),
                                 Fragment(1, 0, {{10, 10, 7}}, payload, 0xB00, 0)});
        EsExtractCounts counts;
        const std::vector<MediaSample> samples = MpegHEsExtractor().Extract(Walk(file), counts);
        std::vector<std::int64_t> times;
        for (const MediaSample& s : samples)
            times.push_back(s.m_presentationTime);
        EXPECT_EQ(times, c.presentationTimes) << c.what;
        EXPECT_EQ(counts.badTimes, c.badTimes) << c.what;
    }
}

TEST(EsExtractor, DurationsFallBackToTheHeaderTheTrackDefaultsAndForAvcTheIndex)
{
    const Bytes payload = Counting(48);
    std::vector<RunSample> sizesOnly(48, RunSample{0, 1});
    struct Case {
        const char* what;
        Bytes segment;
        const EsExtractor* extractor;
        std::int64_t duration;  // 100 ns
    };
    const MpegHEsExtractor copy;
    const AvcEsExtractor avc;
    const HevcEsExtractor hevc;
    // A fragment whose run has sizes only, with the header's default duration 1024.
    auto withDefault = [&](const Bytes& init) {
        const Bytes traf = MakeBox("traf", Join({Tfhd(1, 0x020008, 0, 1024), Tfdt(0), Trun(sizesOnly, 0, 0x200)}));
        Bytes moof = MakeBox("moof", Join({Mfhd(1), traf}));
        const Bytes fixed = MakeBox("traf", Join({Tfhd(1, 0x020008, 0, 1024), Tfdt(0),
                                                  Trun(sizesOnly, static_cast<std::int32_t>(moof.size() + 8), 0x200)}));
        return Join({init, MakeBox("moof", Join({Mfhd(1), fixed})), Mdat(payload)});
    };
    const Bytes avcInit = AvcInit(AvcC({kSps}, {kPps}));
    const Bytes hevcInit = InitWith(VideoTrak(Stsd({VisualEntry("hvc1", HvcC({}))}), 96000));
    const Bytes sidx = Sidx(96000, {96000});
    // Runs with sizes only and no default in the header.
    const Bytes avcWithIndex = Join({avcInit, sidx, Fragment(1, 0, sizesOnly, payload, 0x200)});
    const Bytes hevcWithIndex = Join({hevcInit, sidx, Fragment(1, 0, sizesOnly, payload, 0x200)});
    const Bytes trexDefault = Join({CopyInit(48000, 1, MakeBox("mvex", Trex(1, 960))), Fragment(1, 0, sizesOnly, payload, 0x200)});
    const Case cases[] = {
        {"header default at 48 kHz", withDefault(CopyInit(48000)), &copy, 213333},
        {"AVC shares the first index reference", avcWithIndex, &avc, 208333},    // 2000 of 96000
        {"HEVC takes no duration from the index", hevcWithIndex, &hevc, 0},
        {"the track extends default", trexDefault, &copy, 200000},                 // 960 of 48000
    };
    for (const Case& c : cases) {
        const auto samples = c.extractor->Extract(Walk(c.segment));
        ASSERT_EQ(samples.size(), 48u) << c.what;
        EXPECT_EQ(samples[0].m_duration, c.duration) << c.what;
        EXPECT_EQ(samples[47].m_duration, c.duration) << c.what;
    }
}

TEST(EsExtractor, SamplesAreCutAtTheirRunsDataOffsets)
{
    // Two runs in one track fragment whose data stand in the media data in the opposite order,
    // and a third run without offset that continues after the second.
    const Bytes payload = Counting(60, 100);
    auto moof = [&](std::int32_t base) {
        const Bytes traf = MakeBox("traf", Join({Tfhd(1), Tfdt(0), Trun({{10, 5}, {10, 5}}, base + 50, 0x300),
                                                 Trun({{10, 20}, {10, 20}}, base, 0x300), Trun({{10, 10}}, std::nullopt, 0x300)}));
        return MakeBox("moof", Join({Mfhd(1), traf}));
    };
    const std::int32_t base = static_cast<std::int32_t>(moof(0).size() + 8);
    const auto samples = Extract(MpegHEsExtractor(), Join({CopyInit(1000), moof(base), Mdat(payload)}));
    ASSERT_EQ(samples.size(), 5u);
    EXPECT_EQ(samples[0].m_data, Slice(payload, 50, 5));
    EXPECT_EQ(samples[1].m_data, Slice(payload, 55, 5));
    EXPECT_EQ(samples[2].m_data, Slice(payload, 0, 20));
    EXPECT_EQ(samples[3].m_data, Slice(payload, 20, 20));
    EXPECT_EQ(samples[4].m_data, Slice(payload, 40, 10));
    EXPECT_EQ(DecodeTimes(samples), (std::vector<std::int64_t>{0, 100000, 200000, 300000, 400000}));
}

TEST(EsExtractor, AMovieFragmentWithSeveralTracksGivesTheSamplesOfTheInitSegmentsTrack)
{
    // Track 2's run comes first in the fragment and in the media data, track 1's second; the
    // init segment describes track 1 (and then track 2).
    const Bytes payload = Join({Bytes(30, 0xBB), Counting(12, 1)});
    auto moof = [&](std::uint32_t flags, std::int32_t otherOffset, std::int32_t ownOffset) {
        const Bytes other = MakeBox("traf", Join({Tfhd(2, flags), Tfdt(0), Trun({{10, 15}, {10, 15}}, otherOffset, 0x300)}));
        const Bytes own =
            MakeBox("traf", Join({Tfhd(1, flags), Tfdt(500), Trun({{10, 4}, {10, 4}, {10, 4}}, ownOffset, 0x300)}));
        return MakeBox("moof", Join({Mfhd(1), other, own}));
    };
    const std::int32_t data = static_cast<std::int32_t>(moof(0, 0, 0).size() + 8);  // the payload, from the moof
    const Bytes init = InitWith(Join({AudioTrak(Stsd({MhaEntry("mhm1", MhaP({11}))}), 1000, 1),
                                      AudioTrak(Stsd({MhaEntry("mhm1", MhaP({11}))}), 1000, 2)}));
    struct Case {
        const char* what;
        Bytes moof;
    };
    const Case cases[] = {
        // Every track fragment counts from the movie fragment.
        {"default base is the moof", moof(0x020000, data, data + 30)},
        // The first counts from the movie fragment, the next from the end of the first one's data.
        {"implicit bases", moof(0, data, 0)},
    };
    for (const Case& c : cases) {
        const auto samples = Extract(MpegHEsExtractor(), Join({init, c.moof, Mdat(payload)}));
        ASSERT_EQ(samples.size(), 3u) << c.what;
        EXPECT_EQ(samples[0].m_data, Slice(payload, 30, 4)) << c.what;
        EXPECT_EQ(samples[2].m_data, Slice(payload, 38, 4)) << c.what;
        EXPECT_EQ(samples[0].m_decodeTime, 5000000) << c.what;
    }
}

TEST(EsExtractor, ABaseDataOffsetCountsFromTheMediaSegment)
{
    // The header's base data offset is a position in the media segment's own file, which starts
    // after the init segment in the joined buffer.
    const Bytes payload = Counting(20);
    auto moof = [&](std::uint64_t base) {
        const Bytes traf = MakeBox("traf", Join({Tfhd(1, 0x01, base), Tfdt(0), Trun({{10, 8}, {10, 12}}, 0, 0x300)}));
        return MakeBox("moof", Join({Mfhd(1), traf}));
    };
    const std::uint64_t moofSize = moof(0).size();
    const Bytes media = Join({Styp(), moof(Styp().size() + moofSize + 8), Mdat(payload)});
    const auto samples = Extract(MpegHEsExtractor(), Join({CopyInit(1000), media}));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].m_data, Slice(payload, 0, 8));
    EXPECT_EQ(samples[1].m_data, Slice(payload, 8, 12));
}

TEST(EsExtractor, SizesFallBackToTheHeaderAndTheTrackDefaults)
{
    const Bytes payload = Counting(24);
    const std::vector<RunSample> durations{{10, 0}, {10, 0}, {10, 0}};
    auto moof = [&](std::uint32_t tfhdFlags, std::int32_t offset) {
        const Bytes traf = MakeBox("traf", Join({Tfhd(1, tfhdFlags, 0, 0, 8), Tfdt(0), Trun(durations, offset, 0x100)}));
        return MakeBox("moof", Join({Mfhd(1), traf}));
    };
    const std::int32_t header = static_cast<std::int32_t>(moof(0x020010, 0).size() + 8);
    const auto fromHeader = Extract(MpegHEsExtractor(), Join({CopyInit(1000), moof(0x020010, header), Mdat(payload)}));
    ASSERT_EQ(fromHeader.size(), 3u);
    EXPECT_EQ(fromHeader[2].m_data, Slice(payload, 16, 8));

    const std::int32_t plain = static_cast<std::int32_t>(moof(0x020000, 0).size() + 8);
    const Bytes init = CopyInit(1000, 1, MakeBox("mvex", Trex(1, 0, 6)));
    const auto fromTrack = Extract(MpegHEsExtractor(), Join({init, moof(0x020000, plain), Mdat(payload)}));
    ASSERT_EQ(fromTrack.size(), 3u);
    EXPECT_EQ(fromTrack[1].m_data, Slice(payload, 6, 6));
}

TEST(EsExtractor, SamplesOutsideTheMediaDataEndTheirFragment)
{
    const Bytes payload = Counting(30);
    // The third sample reaches 10 bytes beyond the media data; the next fragment is whole.
    const Bytes segment = Join({CopyInit(1000), Fragment(1, 0, {{10, 10}, {10, 10}, {10, 20}}, payload),
                                Fragment(1, 30, {{10, 15}, {10, 15}}, payload)});
    const auto samples = Extract(MpegHEsExtractor(), segment);
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(DecodeTimes(samples), (std::vector<std::int64_t>{0, 100000, 300000, 400000}));
    EXPECT_EQ(samples[3].m_data, Slice(payload, 15, 15));

    // Two fragments and one media data box: nothing at all.
    const Bytes fragment = Fragment(1, 0, {{10, 10}}, payload);
    const Bytes moofOnly(fragment.begin(), fragment.end() - static_cast<std::ptrdiff_t>(payload.size() + 8));
    EXPECT_TRUE(Extract(MpegHEsExtractor(), Join({CopyInit(1000), fragment, moofOnly})).empty());
    // A fragment without track fragment gives no samples and stops nothing.
    const Bytes empty = Join({MakeBox("moof", Mfhd(1)), Mdat(payload)});
    EXPECT_EQ(Extract(MpegHEsExtractor(), Join({CopyInit(1000), empty, fragment})).size(), 1u);
}

TEST(EsExtractor, MmtSegmentsCarryAHintHeaderInFrontOfEachSample)
{
    // Hint headers of 34 bytes (no multilayer fields) and 36 (with them).
    auto hint = [](std::uint32_t length, bool multilayer) {
        Bytes h;
        Put(h, 7, 4);
        Put(h, 1, 1);
        Put(h, 3, 4);
        Put(h, 9, 4);
        Put(h, 0, 2);
        Put(h, 0, 4);       // offset
        Put(h, length, 4);  // media data length
        Put(h, 8 + 4, 4);   // box size
        h.insert(h.end(), {'m', 'u', 'l', 'i'});
        h.push_back(multilayer ? 0x80 : 0x00);
        Put(h, 0, multilayer ? 4 : 2);
        return h;
    };
    EXPECT_EQ(hint(0, false).size(), 34u);
    EXPECT_EQ(hint(0, true).size(), 36u);
    const Bytes a = Counting(5, 10), b = Counting(7, 50);
    const Bytes payload = Join({hint(5, false), a, hint(7, true), b});
    const Bytes mpuf = MakeBox("ftyp", Bytes{'m', 'p', 'u', 'f', 0, 0, 0, 0, 'i', 's', 'o', '6'});
    const Bytes init = InitWith(AudioTrak(Stsd({MhaEntry("mhm1", MhaP({11}))})), 1000, Mvex(), mpuf);
    // The run sizes count the hint headers too here; the offsets are not used.
    const Bytes segment = Join({init, Fragment(1, 0, {{10, 39}, {10, 43}}, payload)});
    const auto samples = Extract(MpegHEsExtractor(), segment);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].m_data, a);
    EXPECT_EQ(samples[1].m_data, b);

    // Run sizes that count the media bytes alone, smaller than the hint headers, as MMT senders
    // write them: the same two samples.
    const auto mediaOnly = Extract(MpegHEsExtractor(), Join({init, Fragment(1, 0, {{10, 5}, {10, 7}}, payload)}));
    ASSERT_EQ(mediaOnly.size(), 2u);
    EXPECT_EQ(mediaOnly[0].m_data, a);
    EXPECT_EQ(mediaOnly[1].m_data, b);

    const MmtHintSample parsed = ParseMmtHintSample(payload.data(), payload.size());
    EXPECT_EQ(parsed.length, 5u);
    EXPECT_EQ(parsed.headerLength, 34u);
    EXPECT_THROW(ParseMmtHintSample(payload.data(), 33), OutOfBoundsException);
    // AC-4 takes its length fields from the run: the 39 of the first sample.
    const auto ac4 = Extract(Ac4EsExtractor(), segment);
    ASSERT_EQ(ac4.size(), 2u);
    EXPECT_EQ(Slice(ac4[0].m_data, 0, 4), (Bytes{0xAC, 0x40, 0x00, 39}));
}

TEST(EsExtractor, AvcUnitsAreAnnexBWithTheParameterSetsInFront)
{
    const Bytes nals4{0, 0, 0, 2, 0x09, 0x10, 0, 0, 0, 3, 0x65, 0x88, 0x84};
    const Bytes nals2{0, 2, 0x09, 0x10, 0, 3, 0x65, 0x88, 0x84};
    const Bytes expected{0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80,
                         0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x65, 0x88, 0x84};
    const Bytes pasp = MakeBox("pasp", Bytes{0, 0, 0, 1, 0, 0, 0, 1});
    const Bytes btrt = MakeBox("btrt", Bytes(12, 0));
    const Bytes colr = MakeBox("colr", Bytes{'n', 'c', 'l', 'x', 0, 1, 0, 1, 0, 1, 0});
    struct Case {
        const char* what;
        Bytes init;
        Bytes sample;
    };
    const Case cases[] = {
        {"4-byte lengths", AvcInit(AvcC({kSps}, {kPps}, 4)), nals4},
        {"2-byte lengths", AvcInit(AvcC({kSps}, {kPps}, 2)), nals2},
        // The configuration is found wherever it stands among the entry's children.
        {"after pasp", AvcInit(Join({pasp, AvcC({kSps}, {kPps})})), nals4},
        {"after btrt and colr", AvcInit(Join({btrt, colr, AvcC({kSps}, {kPps})})), nals4},
        {"avc3 entry", InitWith(VideoTrak(Stsd({VisualEntry("avc3", AvcC({kSps}, {kPps}))}))), nals4},
    };
    for (const Case& c : cases) {
        const auto samples = Extract(AvcEsExtractor(), Join({c.init, Fragment(1, 0, {{3000, 0}}, c.sample)}));
        ASSERT_EQ(samples.size(), 1u) << c.what;
        // The size of the only sample is the whole payload: written again with it.
        const auto again =
            Extract(AvcEsExtractor(), Join({c.init, Fragment(1, 0, {{3000, static_cast<std::uint32_t>(c.sample.size())},
                                                                     {3000, static_cast<std::uint32_t>(c.sample.size())}},
                                                                Join({c.sample, c.sample}))}));
        ASSERT_EQ(again.size(), 2u) << c.what;
        EXPECT_EQ(again[0].m_data, expected) << c.what;
        EXPECT_EQ(again[1].m_data, expected) << c.what;  // every unit carries the sets
    }
}

TEST(EsExtractor, AvcConversionDropsCutUnitsAndTakesTheFragmentsOwnConfiguration)
{
    struct Case {
        Bytes sample;
        std::uint32_t n;
        Bytes units;  // without the parameter sets
    };
    Bytes longLast{0, 0, 0, 1, 0xAA, 0, 0, 0, 100};
    longLast.resize(longLast.size() + 50, 0x11);
    const Case cases[] = {
        {longLast, 4, {0, 0, 0, 1, 0xAA}},                 // the last unit claims 100 bytes, 50 are left
        {{0, 0, 0}, 4, {}},                                // a length field cut by the sample's end
        {{0, 0, 0, 0, 0, 0, 0, 1, 0x77}, 4, {0, 0, 0, 1, 0, 0, 0, 1, 0x77}},  // a zero length: a bare start code
        {{1, 0xAB, 2, 0xCD, 0xEF}, 1, {0, 0, 0, 1, 0xAB, 0, 0, 0, 1, 0xCD, 0xEF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertToAnnexB(c.sample.data(), c.sample.size(), c.n), c.units);
    }

    // The track fragment's own configuration (2-byte lengths, other sets) wins over the movie's.
    const Bytes ownSps{0x67, 0x42}, ownPps{0x68, 0xCE};
    auto moof = [&](std::int32_t offset) {
        const Bytes traf = MakeBox("traf", Join({Tfhd(1), Tfdt(0), AvcC({ownSps}, {ownPps}, 2), Trun({{10, 3}}, offset)}));
        return MakeBox("moof", Join({Mfhd(1), traf}));
    };
    const Bytes segment = Join({AvcInit(AvcC({kSps}, {kPps})), moof(static_cast<std::int32_t>(moof(0).size() + 8)),
                                Mdat({0, 1, 0x41})});
    const auto samples = Extract(AvcEsExtractor(), segment);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].m_data, (Bytes{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x41}));
    const Mp4Segment walked = Walk(segment);
    EXPECT_EQ(GetAvcSps(walked.moofs[0], walked), (std::vector<Bytes>{ownSps}));
    EXPECT_EQ(GetAvcNalLengthSize(walked.moofs[0], walked), 2u);

    // Without a movie box the AVC extractor gives nothing, and says nothing.
    const Bytes noMovie = Join({Ftyp(), Fragment(1, 0, {{10, 4}}, {0, 0, 0, 0})});
    EXPECT_TRUE(Extract(AvcEsExtractor(), noMovie).empty());
}

TEST(EsExtractor, HevcUnitsCarryTheParameterSetsOncePerFragment)
{
    const Bytes vps{0x40, 0x01, 0x0C}, sps{0x42, 0x01, 0x01}, pps{0x44, 0x01, 0xC0};
    const Bytes config = HvcC({{32, {vps}}, {33, {sps}}, {34, {pps}}});
    const Bytes sample{0, 0, 0, 2, 0x26, 0x01};
    const Bytes prefix{0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 0, 1, 0x44, 0x01, 0xC0};
    const Bytes unit{0, 0, 0, 1, 0x26, 0x01};
    struct Case {
        const char* what;
        Bytes stsd;
    };
    const Case cases[] = {
        {"hvc1", Stsd({VisualEntry("hvc1", config)})},
        {"hev1 after btrt", Stsd({VisualEntry("hev1", Join({MakeBox("btrt", Bytes(12, 0)), config}))})},
        // An entry whose record has no arrays takes them from the protected entry.
        {"encv beside an empty hev1", Stsd({VisualEntry("hev1", HvcC({})), VisualEntry("encv", config)})},
    };
    for (const Case& c : cases) {
        const Bytes init = InitWith(VideoTrak(c.stsd));
        const Bytes segment = Join({init, Fragment(1, 0, {{10, 6}, {10, 6}}, Join({sample, sample})),
                                    Fragment(1, 20, {{10, 6}}, sample)});
        const auto samples = Extract(HevcEsExtractor(), segment);
        ASSERT_EQ(samples.size(), 3u) << c.what;
        EXPECT_EQ(samples[0].m_data, Join({prefix, unit})) << c.what;
        EXPECT_EQ(samples[1].m_data, unit) << c.what;
        EXPECT_EQ(samples[2].m_data, Join({prefix, unit})) << c.what;
    }
    // No movie: an empty list.
    EXPECT_TRUE(Extract(HevcEsExtractor(), Join({Ftyp(), Fragment(1, 0, {{10, 6}}, sample)})).empty());
}

TEST(EsExtractor, AacUnitsGetAnAdtsHeader)
{
    struct Case {
        const char* what;
        Bytes asc;
        std::uint32_t rate;
        std::uint16_t channels;
        Bytes header;
    };
    const Case cases[] = {
        {"LC 48 kHz stereo", {0x11, 0x90}, 48000, 2, {0xFF, 0xF1, 0x4C, 0x80, 0x2F, 0x5F, 0xFC}},
        // The rate of the entry, not of the configuration, gives the index (4 for 44.1 kHz).
        {"LC 44.1 kHz by the entry", {0x11, 0x90}, 44100, 2, {0xFF, 0xF1, 0x50, 0x80, 0x2F, 0x5F, 0xFC}},
        // SBR signalling keeps the profile of the core (LC).
        {"HE-AAC", {0x2B, 0x92, 0x08, 0x00}, 48000, 2, {0xFF, 0xF1, 0x4C, 0x80, 0x2F, 0x5F, 0xFC}},
        {"rate off the table", {0x11, 0x88}, 12345, 1, {0xFF, 0xF1, 0x40, 0x40, 0x2F, 0x5F, 0xFC}},
    };
    const Bytes payload = Counting(371);
    for (const Case& c : cases) {
        const Bytes init = InitWith(AudioTrak(Stsd({Mp4aEntry(Esds(c.asc), c.rate, c.channels)}), c.rate));
        const auto samples = Extract(AacEsExtractor(), Join({init, Fragment(1, 0, {{1024, 371}}, payload)}));
        ASSERT_EQ(samples.size(), 1u) << c.what;
        EXPECT_EQ(Slice(samples[0].m_data, 0, 7), c.header) << c.what;
        EXPECT_EQ(Slice(samples[0].m_data, 7, 371), payload) << c.what;
    }
    // The configuration is found after other children of the entry too.
    const Bytes late = InitWith(AudioTrak(Stsd({Mp4aEntry(Join({MakeBox("btrt", Bytes(12, 0)), Esds({0x11, 0x90})}))})));
    EXPECT_EQ(Slice(Extract(AacEsExtractor(), Join({late, Fragment(1, 0, {{1024, 371}}, payload)})).at(0).m_data, 0, 7),
              (Bytes{0xFF, 0xF1, 0x4C, 0x80, 0x2F, 0x5F, 0xFC}));
    // Without a movie box the AAC extractor throws.
    EXPECT_THROW(Extract(AacEsExtractor(), Join({Ftyp(), Fragment(1, 0, {{1024, 371}}, payload)})), std::bad_optional_access);
}

TEST(EsExtractor, Ac4UnitsAreSyncFramesThatTheAc4ParserReads)
{
    struct Case {
        std::uint32_t size;
        Bytes header;
    };
    const Case cases[] = {
        {1000, {0xAC, 0x40, 0x03, 0xE8}},
        {65535, {0xAC, 0x40, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}},
        {70000, {0xAC, 0x40, 0xFF, 0xFF, 0x01, 0x11, 0x70}},
    };
    for (const Case& c : cases) {
        // Neither a movie box nor a file type box is needed.
        const Bytes segment = Join({Styp(), Fragment(1, 0, {{2048, c.size}}, Bytes(c.size, 0x5A))});
        const auto samples = Extract(Ac4EsExtractor(), segment);
        ASSERT_EQ(samples.size(), 1u) << c.size;
        EXPECT_EQ(Slice(samples[0].m_data, 0, c.header.size()), c.header) << c.size;
        EXPECT_EQ(samples[0].m_data.size(), c.header.size() + c.size);
    }

    // Raw frames of the project's AC-4 writer, stored as the samples of an "ac-4" track.
    using namespace Ac4Test;
    Frame frame;
    frame.version = 1;
    PresentationV0 presentation;
    ChannelSubstream substream;
    substream.channelMode = 2;
    substream.index = 0;
    presentation.substreams = {substream};
    frame.v0 = {presentation};
    SubstreamMetadata metadata;
    metadata.channelMode = 2;
    frame.substreams = {SubstreamBody(metadata)};
    std::vector<Bytes> raws;
    for (int sequence = 1; sequence <= 3; ++sequence) {
        frame.sequence = sequence;
        raws.push_back(RawFrame(frame));
    }
    std::vector<RunSample> run;
    for (const Bytes& raw : raws) {
        run.push_back({2048, static_cast<std::uint32_t>(raw.size())});
    }
    const Bytes init = InitWith(AudioTrak(Stsd({MhaEntry("ac-4", {})}), 48000));
    const auto samples = Extract(Ac4EsExtractor(), Join({init, Fragment(1, 0, run, Join({raws[0], raws[1], raws[2]}))}));
    ASSERT_EQ(samples.size(), 3u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].m_data, SyncFrame(raws[i], false)) << i;
        EsParser::Ac4Parser parser;
        AudioEsInfo record;
        ASSERT_EQ(parser.Parse(samples[i].m_data.data(), static_cast<std::int32_t>(samples[i].m_data.size()), record), 0) << i;
        EXPECT_EQ(record.ac4Toc.frame_size, static_cast<std::int64_t>(raws[i].size())) << i;
        EXPECT_EQ(record.ac4Toc.sequence_counter, static_cast<int>(i + 1)) << i;
    }
}

TEST(EsExtractor, MpegHUnitsAreTheStoredMhasFrames)
{
    // The bytes of the project's MPEG-H scene spread over three samples come back unchanged.
    const Bytes scene = QvTest::ReadFileBytes<Bytes>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/mpegh/scene.mhas");
    ASSERT_GT(scene.size(), 1000u);
    const std::vector<std::uint32_t> sizes{1000, 2000, static_cast<std::uint32_t>(scene.size() - 3000)};
    std::vector<RunSample> run;
    for (std::uint32_t size : sizes) {
        run.push_back({1024, size});
    }
    const Bytes segment = Join({InitSegment(MhaP({11})), Fragment(1, 0, run, scene)});
    const auto samples = Extract(MpegHEsExtractor(), segment);
    ASSERT_EQ(samples.size(), 3u);
    const Bytes joined = Join({samples[0].m_data, samples[1].m_data, samples[2].m_data});
    EXPECT_EQ(joined, scene);
    EXPECT_EQ(samples[1].m_decodeTime, 213333);
    // The joined units describe the stream as the MPEG-H parser reads it.
    EsParser::MHASParser parser;
    AudioEsInfo record;
    ASSERT_EQ(parser.Parse(joined.data(), static_cast<std::int32_t>(joined.size()), record), 0);
    ASSERT_NE(record.mpeghInfo, nullptr);
    EXPECT_EQ(record.mpeghInfo->usacSamplingFrequency, 48000);
    // The MPEG-H extractor needs the file type box once there are samples.
    EXPECT_THROW(Extract(MpegHEsExtractor(), Join({Styp(), Fragment(1, 0, run, scene)})), std::bad_optional_access);
    EXPECT_TRUE(Extract(MpegHEsExtractor(), Join({Styp(), MakeBox("moof", Mfhd(1)), Mdat(scene)})).empty());
}

TEST(EsExtractor, UnitsAreBoundedByTheMediaData)
{
    // A run of 200,000 samples without per-sample fields and without any size default: empty
    // samples, of which only the first 4096 become units, while the time runs on over all.
    const std::vector<RunSample> empty(200000, RunSample{});
    auto moof = [&](std::int32_t offset) {
        const Bytes traf = MakeBox("traf", Join({Tfhd(1, 0x020008, 0, 10), Tfdt(0), Trun(empty, offset, 0), Trun({{10, 4}}, offset)}));
        return MakeBox("moof", Join({Mfhd(1), traf}));
    };
    const Bytes payload = Counting(4);
    const auto samples = Extract(MpegHEsExtractor(), Join({CopyInit(1000), moof(static_cast<std::int32_t>(moof(0).size() + 8)), Mdat(payload)}));
    ASSERT_EQ(samples.size(), 4097u);
    EXPECT_EQ(samples.back().m_data, payload);
    EXPECT_EQ(samples.back().m_decodeTime, 200000 * 100000ll);

    // Two runs over the same bytes: the second finds them taken.
    auto twice = [&](std::int32_t offset) {
        const Bytes traf = MakeBox("traf", Join({Tfhd(1), Tfdt(0), Trun({{10, 4}}, offset), Trun({{10, 4}}, offset)}));
        return MakeBox("moof", Join({Mfhd(1), traf}));
    };
    EXPECT_EQ(Extract(MpegHEsExtractor(), Join({CopyInit(1000), twice(static_cast<std::int32_t>(twice(0).size() + 8)), Mdat(payload)})).size(), 1u);
}

}  // namespace EsExtractorTestLocal
