// The MP4 box reader on small initialisation segments written box by box: the chain from the
// movie to an MPEG-H sample entry, the headers on the way, and what bad sizes and cut data do.

#include "Mp4Writer.h"

#include "Quillonview/mp4/Mp4Segment.h"
#include "Quillonview/mp4/TryParseBox.h"

#include <gtest/gtest.h>

#include <random>

namespace Mp4BoxesTestLocal {

using namespace Mp4Test;
using Mp4::FourCc;

namespace {

// The flag and the segment come back as one pair, so a test can also look at what a refused buffer
// leaves behind. The cast narrows the length to a signed 32-bit count, which the small buffers
// built here stay far below.
std::pair<bool, Mp4Segment> Walk(const Bytes& bytes)
{
    return ParseMp4Segment(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// The reference points into the caller's segment, so the segment must be a named object that
// outlives it; a temporary would leave it dangling. It dereferences `moov` without a check, so
// callers first assert that the walk succeeded. `at(0)` throws if the movie has no track.
const Mp4::SampleDescription& Description(const Mp4Segment& segment)
{
    return segment.moov->m_tracks.at(0).m_media.m_mediaInformation.m_sampleTable.m_sampleDescription;
}

}  // namespace

TEST(Mp4Boxes, AnInitSegmentYieldsTheTrackChainDownToTheMpegHEntry)
{
    const auto [ok, segment] = Walk(InitSegment(Join({MhaC(13), MhaP({11, 12, 13})})));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(segment.ftyp.has_value());
    EXPECT_EQ(segment.ftyp->m_majorBrand, FourCc("iso6"));
    EXPECT_EQ(segment.ftyp->m_compatibleBrands, (std::vector<std::uint32_t>{FourCc("iso6"), FourCc("mp41")}));
    ASSERT_TRUE(segment.moov.has_value());
    EXPECT_EQ(segment.moov->m_movieHeader.m_timescale, 1000u);
    EXPECT_EQ(segment.moov->m_movieHeader.m_nextTrackId, 2u);
    ASSERT_EQ(segment.moov->m_tracks.size(), 1u);

    const Mp4::Track& track = segment.moov->m_tracks[0];
    EXPECT_EQ(track.m_trackHeader.m_trackId, 1u);
    EXPECT_EQ(track.m_trackHeader.m_alternateGroup, 1);
    EXPECT_EQ(track.m_trackHeader.m_flags, 7u);
    EXPECT_EQ(track.m_media.m_mediaHeader.m_timescale, 48000u);
    // Each letter is held as its distance from 0x60: 'u' is 0x75, so 21; 'n' is 0x6E, so 14; 'd'
    // is 0x64, so 4.
    EXPECT_EQ(track.m_media.m_mediaHeader.m_language, (std::array<std::uint8_t, 3>{21, 14, 4}));  // "und"
    EXPECT_EQ(track.m_media.m_handler.m_handlerType, FourCc("soun"));
    EXPECT_EQ(track.m_media.m_handler.m_name, "SoundHandler");
    EXPECT_EQ(track.m_media.m_mediaInformation.m_soundMediaHeader.m_type, FourCc("smhd"));

    const Mp4::SampleDescription& stsd = Description(segment);
    EXPECT_EQ(stsd.m_entryCount, 1u);
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(stsd.m_mhaSampleEntry.has_value());
    EXPECT_EQ(stsd.m_mhaSampleEntry->m_type, FourCc("mhm1"));
    EXPECT_EQ(stsd.m_mhaSampleEntry->m_dataReferenceIndex, 1);
    EXPECT_EQ(stsd.m_mhaSampleEntry->m_channelcount, 2);
    // The rate is 16.16 fixed point, with the hertz in the upper half. 48000 << 16 is 3145728000,
    // which fits 32 bits unsigned but not signed, hence the `u`.
    EXPECT_EQ(stsd.m_mhaSampleEntry->m_samplerate, 48000u << 16);
    // The configuration box before it is passed over; the set is read.
    ASSERT_TRUE(stsd.m_mhaSampleEntry->m_compatibilitySet.has_value());
    EXPECT_EQ(stsd.m_mhaSampleEntry->m_compatibilitySet->m_compatibleSetIndication,
              (std::vector<std::uint32_t>{11, 12, 13}));
}

TEST(Mp4Boxes, EveryMpegHEntryCodeIsReadAndOtherEntriesAreNot)
{
    const std::pair<const char*, std::uint32_t> codes[] = {
        {"mha1", FourCc("mha1")}, {"mha2", FourCc("mha2")}, {"mhm1", FourCc("mhm1")}, {"mhm2", FourCc("mhm2")}};
    for (const auto& [code, type] : codes) {
        const auto [ok, segment] = Walk(InitSegment(MhaP({12}), code));
        ASSERT_TRUE(ok) << code;
        ASSERT_TRUE(Description(segment).m_mhaSampleEntry.has_value()) << code;
        EXPECT_EQ(Description(segment).m_mhaSampleEntry->m_type, type);
    }
    // An entry with another code is no error: the walk still succeeds and just leaves the MPEG-H
    // entry unset.
    const auto [ok, segment] = Walk(InitSegment(MhaP({12}), "mp4a"));
    ASSERT_TRUE(ok);
    EXPECT_FALSE(Description(segment).m_mhaSampleEntry.has_value());
}

TEST(Mp4Boxes, AnEntryWithoutCompatibilitySetLeavesItAbsent)
{
    const auto [ok, segment] = Walk(InitSegment(MhaC(13)));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(Description(segment).m_mhaSampleEntry.has_value());
    EXPECT_FALSE(Description(segment).m_mhaSampleEntry->m_compatibilitySet.has_value());
}

// The fixed part of the box takes 32 bytes: 8 of header, 4 of version and flags, 4 predefined, 4
// of handler type and 12 reserved. What is left is the name, less its last byte, which is dropped
// even when it is not zero. So 38 bytes leave 6 and give "Video", while 33 leave 1 and give an
// empty name.
TEST(Mp4Boxes, TheHandlerNameRunsToTheEndOfItsBox)
{
    struct Case {
        Bytes box;
        std::string name;
    };
    const Case cases[] = {
        {Hdlr("vide", "Video"), "Video"},           // size 38: name and terminator
        {Hdlr("vide", "", false), ""},               // size 32: no name bytes
        {Hdlr("vide", "V", false), ""},              // size 33: the one byte is the terminator
    };
    for (const Case& c : cases) {
        ByteReader reader(c.box.data(), c.box.size());
        Mp4::Handler handler;
        ASSERT_TRUE(Mp4::TryParseBox(reader, handler));
        EXPECT_EQ(handler.m_name, c.name) << c.box.size();
        EXPECT_EQ(reader.Remaining(), 0u);
    }
}

TEST(Mp4Boxes, BoxHeadersWithLargeSizeAndUserType)
{
    // A size field of 1 says that the real size follows the type as a 64-bit number. Here that
    // number is 16, which is the two 8-byte parts of the header and no payload.
    Bytes large{0, 0, 0, 1, 'f', 'r', 'e', 'e'};
    Put(large, 16, 8);
    const Mp4::Box largeBox(ByteReader(large.data(), large.size()));
    EXPECT_EQ(largeBox.m_largesize, 16u);
    EXPECT_EQ(largeBox.HeaderSize(), 16u);

    // A `uuid` box carries 16 more bytes of type after its header. Checking the last of them, and
    // that nothing remains, shows that the whole field was consumed.
    Bytes uuid = MakeBox("uuid", Bytes(16, 0xAB));
    ByteReader reader(uuid.data(), uuid.size());
    Mp4::Box uuidBox;
    uuidBox.Parse(reader);
    EXPECT_EQ(uuidBox.m_usertype[15], 0xAB);
    EXPECT_EQ(reader.Remaining(), 0u);

    // A size field of zero is refused by exception, not taken as a box that runs to the end of the
    // data.
    const Bytes empty{0, 0, 0, 0, 'm', 'o', 'o', 'v'};
    EXPECT_THROW(Mp4::Box(ByteReader(empty.data(), empty.size())), Mp4::BoxEmptyException);
}

TEST(Mp4Boxes, TheLookupReadsOnlyItsOwnCodes)
{
    // Seven bytes cannot hold a box header. The lookup answers false and leaves the reader where
    // it was, so a caller can still try something else at the same position; the same holds for
    // the foreign code below.
    const Bytes seven{0, 0, 0, 7, 'h', 'd', 'l'};
    ByteReader shortReader(seven.data(), seven.size());
    Mp4::Handler handler;
    EXPECT_FALSE(Mp4::TryParseBox(shortReader, handler));
    EXPECT_EQ(shortReader.Remaining(), 7u);

    const Bytes other = MakeBox("free", {});
    ByteReader otherReader(other.data(), other.size());
    EXPECT_FALSE(Mp4::TryParseBox(otherReader, handler));
    EXPECT_EQ(otherReader.Remaining(), 8u);

    // With the right code but a size of zero the lookup throws instead of answering false, so
    // callers have to expect both outcomes.
    const Bytes zero{0, 0, 0, 0, 'h', 'd', 'l', 'r'};
    ByteReader zeroReader(zero.data(), zero.size());
    EXPECT_THROW(Mp4::TryParseBox(zeroReader, handler), Mp4::BoxEmptyException);
}

TEST(Mp4Boxes, TheWalkRejectsBadBuffersAsAWhole)
{
    const Bytes init = InitSegment(MhaP({11}));
    // Cuts the file type box off the front by its length, which relies on `InitSegment` starting
    // with the same box that `Ftyp()` builds.
    const Bytes moovOnly(init.begin() + static_cast<std::ptrdiff_t>(Ftyp().size()), init.end());
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
    };
    // The two trailing-zero cases differ because three bytes are too few for a header and are
    // ignored, while eight make up a header whose size is zero. In the last case the bad size sits
    // one level down, and it still surfaces as a false result, not as an exception.
    const Case cases[] = {
        {"empty", {}, false},
        {"seven bytes", Bytes(init.begin(), init.begin() + 7), false},
        {"starts with moov", moovOnly, false},
        {"free box between", Join({Ftyp(), MakeBox("free", Bytes(5, 0)), moovOnly}), true},
        {"three trailing zero bytes", Join({init, Bytes(3, 0)}), true},
        {"eight trailing zero bytes", Join({init, Bytes(8, 0)}), false},
        {"last box past the end", Bytes(init.begin(), init.end() - 1), false},
        {"zero-size child in moov", Join({Ftyp(), MakeBox("moov", Bytes{0, 0, 0, 0, 'm', 'v', 'h', 'd'})}), false},
    };
    for (const Case& c : cases) {
        const auto [ok, segment] = Walk(c.bytes);
        EXPECT_EQ(ok, c.ok) << c.what;
        // A refusal clears boxes that had already been read: with eight trailing zeros both `ftyp`
        // and `moov` were complete before the walk failed.
        if (!ok) {
            EXPECT_FALSE(segment.moov.has_value()) << c.what;
            EXPECT_FALSE(segment.ftyp.has_value()) << c.what;
        }
    }
}

TEST(Mp4Boxes, ASecondMovieBoxReplacesTheFirst)
{
    // The two movies differ in timescale, entry code and compatibility set, so the checks can tell
    // which one was kept. One track in the result rules out a merge, which would give two.
    const Bytes first = MakeBox("moov", Join({Mvhd(1000), AudioTrak(Stsd({MhaEntry("mha1", MhaP({11}))}))}));
    const Bytes second = MakeBox("moov", Join({Mvhd(600), AudioTrak(Stsd({MhaEntry("mhm1", MhaP({12}))}))}));
    const auto [ok, segment] = Walk(Join({Ftyp(), first, second}));
    ASSERT_TRUE(ok);
    EXPECT_EQ(segment.moov->m_movieHeader.m_timescale, 600u);
    EXPECT_EQ(segment.moov->m_tracks.size(), 1u);
    EXPECT_EQ(Description(segment).m_mhaSampleEntry->m_compatibilitySet->m_compatibleSetIndication,
              (std::vector<std::uint32_t>{12}));
}

TEST(Mp4Boxes, TheTimescaleTakesTheMediaBeforeTheMovie)
{
    // Both timescales are set in the first call and the media's wins; a media timescale of zero
    // falls back to the movie's 1000. With no boxes at all the answer is 10000000 ticks a second,
    // or 100 ns each.
    EXPECT_EQ(Walk(InitSegment(MhaP({11}), "mhm1", 1000, 48000)).second.GetTimescale(), 48000u);
    EXPECT_EQ(Walk(InitSegment(MhaP({11}), "mhm1", 1000, 0)).second.GetTimescale(), 1000u);
    EXPECT_EQ(Mp4Segment().GetTimescale(), 10000000u);
}

TEST(Mp4Boxes, AnEntryCountBeyondTheDataFailsWithoutSizingTheList)
{
    Bytes rest;
    // The count claims 2147483647 entries and no entry follows. Parsing has to fail on the missing
    // data, and the empty list afterwards shows that the count was not used to size it up front.
    Put(rest, 0x7FFFFFFF, 4);
    const Bytes stsd = MakeBox("stsd", FullBoxBody(0, 0, rest));
    ByteReader reader(stsd.data(), stsd.size());
    Mp4::SampleDescription description;
    EXPECT_THROW(description.Parse(reader), OutOfBoundsException);
    EXPECT_TRUE(description.m_entries.empty());
}

TEST(Mp4Boxes, CutAndCorruptedSegmentsNeverReadOutOfBounds)
{
    const Bytes init = InitSegment(Join({MhaC(13), MhaP({11, 12})}));
    const std::size_t ftyp = Ftyp().size();
    for (std::size_t length = 0; length < init.size(); ++length) {
        // A copy of exactly `length` bytes, so that the sanitizers see any read past it. Only a
        // cut that leaves the file type box and less than a box header behind it is whole.
        const Bytes cut(init.begin(), init.begin() + static_cast<std::ptrdiff_t>(length));
        const auto [ok, segment] = Walk(cut);
        // The file type box is 24 bytes here: 8 of header, 4 each for major brand and minor
        // version, and two 4-byte brands. Lengths 24 to 31 therefore succeed; from 32 on the
        // movie's header is readable but its size points past the cut.
        EXPECT_EQ(ok, length >= ftyp && length < ftyp + 8) << length;
        EXPECT_FALSE(segment.moov.has_value()) << length;
    }
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(23);
    for (int round = 0; round < 2000; ++round) {
        // Each round starts from the intact segment, so damage does not pile up. At most four
        // bytes change, since an index can come up twice.
        Bytes damaged = init;
        for (int flips = 0; flips < 4; ++flips) {
            damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
        }
        Walk(damaged);  // must return, whatever it makes of the bytes
    }
}

}  // namespace Mp4BoxesTestLocal
