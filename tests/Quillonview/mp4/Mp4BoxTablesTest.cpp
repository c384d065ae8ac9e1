// The box classes one by one on bytes written for each case: the field tables, the version and
// flag variants, the configuration records and descriptors, and counts that promise more than
// their box holds.

#include "Mp4Writer.h"

#include "Quillonview/mp4/Mp4Segment.h"
#include "Quillonview/mp4/TryParseBox.h"

#include <gtest/gtest.h>

#include <functional>

namespace Mp4BoxTablesTestLocal {

using namespace Mp4Test;
using Mp4::FourCc;

namespace {

// Parses `bytes` as a T and checks that it read exactly `consumed` bytes (all by default).
template <class T>
T Parse(const Bytes& bytes, std::optional<std::size_t> consumed = std::nullopt)
{
    // An exception from box.Parse leaves this helper before the position check, so a caller can
    // wrap the whole call in EXPECT_THROW. Passing `consumed` is for boxes that end with bytes the
    // parser leaves unread.
    ByteReader reader(bytes.data(), bytes.size());
    T box;
    box.Parse(reader);
    // Checks where the reader stopped as well as what was stored, so a child box or padding that
    // no field assertion mentions still has to be passed over exactly. A mismatch is recorded, and
    // the box is returned for the caller's own checks.
    EXPECT_EQ(reader.Position(), consumed.value_or(bytes.size()));
    return box;
}

// Writes each value as `width` bytes, high byte first, which is the order of MP4 fields. Words({0,
// 9}) therefore also serves as one 64-bit field holding 9.
Bytes Words(std::initializer_list<std::uint64_t> values, int width = 4)
{
    Bytes out;
    for (std::uint64_t v : values) {
        Put(out, v, width);
    }
    return out;
}

}  // namespace

TEST(Mp4BoxTables, MovieTrackAndMediaHeadersByVersion)
{
    struct Case {
        int version;
        std::uint64_t creation;
    };
    // Only version 1 has 8-byte times; version 2 is expected to read like version 0. The version 1
    // creation time 0x123456789 needs 33 bits, so a 4-byte read would lose its top digit and shift
    // every later field.
    for (const Case c : {Case{1, 0x123456789ull}, Case{0, 0x12345678ull}, Case{2, 0x12345678ull}}) {
        const int width = c.version == 1 ? 8 : 4;
        Bytes rest;
        Put(rest, c.creation, width);
        Put(rest, 7, width);
        Put(rest, 600, 4);
        Put(rest, 9, width);
        // 76 zero bytes stand for the rate, volume, reserved bytes, matrix and predefined words.
        // The next track id comes right after them, so the 3 checked below is found only if the
        // whole run is skipped with the right length.
        Put(rest, 0, 4 + 2 + 2 + 8 + 36 + 24);
        Put(rest, 3, 4);
        const auto mvhd = Parse<Mp4::MovieHeader>(MakeBox("mvhd", FullBoxBody(c.version, 0, rest)));
        EXPECT_EQ(mvhd.m_creationTime, c.creation) << c.version;
        EXPECT_EQ(mvhd.m_modificationTime, 7u);
        EXPECT_EQ(mvhd.m_timescale, 600u);
        EXPECT_EQ(mvhd.m_duration, 9u);
        EXPECT_EQ(mvhd.m_nextTrackId, 3u);
    }
    Bytes tkhd;
    Put(tkhd, 0, 8);
    Put(tkhd, 5, 4);
    Put(tkhd, 0, 4 + 4 + 8 + 8 + 36);
    // Width and height are 16.16 fixed point, and the box keeps them raw: 320 is stored and
    // compared as 320 << 16, not as 320.
    Put(tkhd, 320u << 16, 4);
    Put(tkhd, 180u << 16, 4);
    const auto track = Parse<Mp4::TrackHeader>(MakeBox("tkhd", FullBoxBody(0, 3, tkhd)));
    EXPECT_EQ(track.m_trackId, 5u);
    EXPECT_EQ(track.m_width, 320u << 16);
    EXPECT_EQ(track.m_height, 180u << 16);
    const auto mdhd = Parse<Mp4::MediaHeader>(Mdhd(48000, 0x55C4));
    // The language is three 5-bit values below one padding bit. 0x55C4 is 0 10101 01110 00100,
    // which gives 21, 14 and 4. The box keeps these numbers without adding the 0x60 that would
    // turn them into letters.
    EXPECT_EQ(mdhd.m_language, (std::array<std::uint8_t, 3>{21, 14, 4}));
    EXPECT_EQ(mdhd.m_timescale, 48000u);
}

TEST(Mp4BoxTables, TrackChildrenEditListMetaAndReferences)
{
    // A version 1 edit entry takes 20 bytes: 8 for the duration, 8 for the media time and 4 for
    // the rate. The rate 0x00010000 splits into the integer 1 and the fraction 0, and the first
    // media time is 2^32 so that a 32-bit read would yield 0.
    Bytes elst = Words({2});
    for (const auto& [duration, time] : {std::pair{100ull, 0x100000000ull}, std::pair{200ull, 5ull}}) {
        Put(elst, duration, 8);
        Put(elst, time, 8);
        Put(elst, 0x00010000, 4);
    }
    const Bytes edts = MakeBox("edts", MakeBox("elst", FullBoxBody(1, 0, elst)));
    const Bytes tref = MakeBox("tref", MakeBox("hint", Words({2})));
    const Bytes pitm = MakeBox("pitm", FullBoxBody(0, 0, Bytes{0, 1}));
    const Bytes ilst = MakeBox("ilst", MakeBox("data", FullBoxBody(0, 1, Bytes(7, 0))));
    const Bytes meta = MakeBox("meta", FullBoxBody(0, 0, Join({Hdlr("mdir", ""), pitm, ilst})));
    const Bytes mdia = MakeBox("mdia", Join({Mdhd(1000), Hdlr("vide", "Video")}));
    // The nine bytes of 1 in udta form no valid child box, since their size field would be
    // 0x01010101. The track has to get past them to reach meta, which comes last.
    const Bytes trak = MakeBox("trak", Join({Tkhd(1), tref, edts, mdia, MakeBox("udta", Bytes(9, 1)), meta}));
    const auto track = Parse<Mp4::Track>(trak);
    ASSERT_EQ(track.m_edit.m_editList.m_entryCount, 2u);
    EXPECT_EQ(track.m_edit.m_editList.m_segmentDuration, (std::vector<std::uint64_t>{100, 200}));
    EXPECT_EQ(track.m_edit.m_editList.m_mediaTime, (std::vector<std::uint64_t>{0x100000000ull, 5}));
    EXPECT_EQ(track.m_edit.m_editList.m_mediaRateInteger, (std::vector<std::uint16_t>{1, 1}));
    EXPECT_EQ(track.m_trackReference.m_type, FourCc("tref"));
    EXPECT_EQ(track.m_media.m_handler.m_name, "Video");
    EXPECT_EQ(track.m_userData.m_type, FourCc("udta"));
    // The meta box reads its handler; the item list after the primary item box is not reached.
    EXPECT_EQ(track.m_meta.m_handler.m_handlerType, FourCc("mdir"));
    // A type of 0 means the child was never parsed. The position check in Parse still holds for
    // the whole track, so the unread rest of the meta box is skipped, not left in front of the
    // reader.
    EXPECT_EQ(track.m_meta.m_itemList.m_type, 0u);

    // Data references: url (flag 1), urn with its two texts.
    const Bytes url = MakeBox("url ", FullBoxBody(0, 1, {}));
    const Bytes urn = MakeBox("urn ", FullBoxBody(0, 0, Bytes{'n', 0, 'l', 'o', 'c', 0}));
    const auto dinf = Parse<Mp4::DataInformation>(MakeBox("dinf", MakeBox("dref", FullBoxBody(0, 0, Join({Words({2}), url, urn})))));
    ASSERT_EQ(dinf.m_dataReference.m_entries.size(), 2u);
    // Through the data reference only the common part of an entry, its type and flags, is checked.
    // The two zero-terminated texts of the urn are checked by parsing that box alone as a
    // DataEntryUrn.
    EXPECT_EQ(dinf.m_dataReference.m_entries[0].m_flags, 1u);
    EXPECT_EQ(dinf.m_dataReference.m_entries[1].m_type, FourCc("urn "));
    const auto urnBox = Parse<Mp4::DataEntryUrn>(urn);
    EXPECT_EQ(urnBox.m_name, "n");
    EXPECT_EQ(urnBox.m_location, "loc");
}

TEST(Mp4BoxTables, MovieHoldsTracksInOrderAndItsExtends)
{
    Bytes mehd;
    Put(mehd, 5000, 4);
    const Bytes mvex = MakeBox("mvex", Join({MakeBox("mehd", FullBoxBody(0, 0, mehd)), Trex(7, 1024), Trex(9, 2048)}));
    // No assertion looks at iods. It stands between the movie header and the tracks, so the tracks
    // are found only if the movie steps over a child it has no check for here.
    const Bytes iods = MakeBox("iods", Bytes(8, 0));
    const Bytes moov = MakeBox("moov", Join({Mvhd(1000), iods, AudioTrak(Stsd({}), 48000, 1), AudioTrak(Stsd({}), 44100, 2), mvex}));
    const auto movie = Parse<Mp4::Movie>(moov);
    ASSERT_EQ(movie.m_tracks.size(), 2u);
    EXPECT_EQ(movie.m_tracks[1].m_trackHeader.m_trackId, 2u);
    EXPECT_EQ(movie.m_tracks[1].m_media.m_mediaHeader.m_timescale, 44100u);
    EXPECT_EQ(movie.m_movieExtends.m_header.m_fragmentDuration, 5000u);
    EXPECT_EQ(movie.m_movieExtends.m_trackExtends.m_trackId, 7u);  // the first one
    EXPECT_EQ(movie.m_movieExtends.m_trackExtends.m_defaultSampleDuration, 1024u);
    // The extends header is optional: a mvex box that holds nothing but a trex parses too.
    EXPECT_EQ(Parse<Mp4::MovieExtends>(MakeBox("mvex", Trex(4))).m_trackExtends.m_trackId, 4u);
}

TEST(Mp4BoxTables, SampleTableChildren)
{
    // Two pairs of sample count and delta: 10 samples of 1024, then 1 sample of 512. The counts
    // and the deltas are split into separate vectors, of which the deltas are compared below.
    const Bytes stts = MakeBox("stts", FullBoxBody(0, 0, Words({2, 10, 1024, 1, 512})));
    // A common sample size of 0 means that a table of single sizes follows, so 100 samples need
    // 100 four-byte words, the 400 bytes here. With any other common size there would be no table.
    const Bytes stsz = MakeBox("stsz", FullBoxBody(0, 0, Join({Words({0, 100}), Bytes(400, 1)})));
    // The 64-bit offsets come before stsc and stco, so the sample table has to consume them fully
    // to find the two boxes after them.
    const Bytes co64 = MakeBox("co64", FullBoxBody(0, 0, Join({Words({1}), Bytes(8, 0)})));
    const Bytes stsc = MakeBox("stsc", FullBoxBody(0, 0, Words({1, 1, 5, 1})));
    const Bytes stco = MakeBox("stco", FullBoxBody(0, 0, Words({2, 100, 200})));
    const auto table = Parse<Mp4::SampleTable>(MakeBox("stbl", Join({Stsd({}), stts, stsz, co64, stsc, stco})));
    EXPECT_EQ(table.m_timeToSample.m_sampleDelta, (std::vector<std::uint32_t>{1024, 512}));
    EXPECT_EQ(table.m_sampleSize.m_sampleCount, 100u);
    EXPECT_EQ(table.m_sampleToChunk.m_entries.at(0).samplesPerChunk, 5u);
    EXPECT_EQ(table.m_chunkOffset.m_chunkOffset, (std::vector<std::uint32_t>{100, 200}));
    // An empty sample table is accepted, and its children keep type 0, the sign of a box that was
    // not met.
    EXPECT_EQ(Parse<Mp4::SampleTable>(MakeBox("stbl", {})).m_sampleDescription.m_type, 0u);

    struct Stz2 {
        int fieldSize;
        std::uint32_t count;
        Bytes sizes;
        std::vector<std::uint16_t> expected;
    };
    // With 4-bit fields both halves of each byte become entries, so a count of 3 in two bytes
    // gives four sizes: 0x12 and 0x3F become 1, 2, 3 and 15. With 16 bits, {1, 0} is 256. A field
    // size of 12 reads no size bytes and gives one zero for each counted sample.
    const Stz2 cases[] = {
        {4, 3, {0x12, 0x3F}, {1, 2, 3, 15}},
        {8, 3, {5, 6, 7}, {5, 6, 7}},
        {16, 2, {1, 0, 0, 9}, {256, 9}},
        {12, 3, {}, {0, 0, 0}},
    };
    for (const Stz2& c : cases) {
        Bytes rest{0, 0, 0, static_cast<std::uint8_t>(c.fieldSize)};
        Put(rest, c.count, 4);
        Append(rest, c.sizes);
        EXPECT_EQ(Parse<Mp4::CompactSampleSize>(MakeBox("stz2", FullBoxBody(0, 0, rest))).m_entrySize, c.expected) << c.fieldSize;
    }
    // A count beyond its own box fails at that box, though the buffer goes on.
    const Bytes shortStts = Join({MakeBox("stts", FullBoxBody(0, 0, Words({2, 10, 1024}))), Bytes(64, 0)});
    // The stts box promises two pairs, 16 bytes, but holds one pair of 8. The 64 zero bytes after
    // it could supply the second pair, so the throw shows that the limit is the end of the box and
    // not the end of the buffer.
    EXPECT_THROW(Parse<Mp4::SampleTable>(MakeBox("stbl", shortStts)), OutOfBoundsException);
}

TEST(Mp4BoxTables, CountsBeyondTheDataFailBeforeAnythingIsSized)
{
    const Bytes huge = Words({0x7FFFFFFF});
    struct Case {
        const char* what;
        Bytes box;
        std::function<void(const Bytes&)> parse;
    };
    // Wraps a fresh box of any type in a function of one signature, so a single table can drive
    // all the classes. The lambda is mutable because Parse writes into the box it captured.
    auto expectThrow = [](auto box) {
        return [box](const Bytes& bytes) mutable {
            ByteReader reader(bytes.data(), bytes.size());
            EXPECT_THROW(box.Parse(reader), OutOfBoundsException);
        };
    };
    // A version 0 index without any reference after its fixed fields. The 16-bit count of 65535
    // entries at 12 bytes each would need 786420 bytes.
    Bytes sidx = Words({1, 90000, 0, 0});
    Append(sidx, Bytes{0, 0, 0xFF, 0xFF});
    // The least obvious cases are the trun with flags 0 and the stz2 with field size 5. Their
    // entries take no bytes, so running out of data cannot stop the loop, and the count itself has
    // to be refused. Small counts of this kind stay valid: the stz2 with field size 12 and count 3
    // in SampleTableChildren parses. In the hvcC case one array of type 32 announces 65535 units
    // and the data ends there.
    const Case cases[] = {
        {"trun", MakeBox("trun", FullBoxBody(0, 0x300, huge)), expectThrow(Mp4::TrackFragmentRun())},
        {"trun without sample fields", MakeBox("trun", FullBoxBody(0, 0, huge)), expectThrow(Mp4::TrackFragmentRun())},
        {"stts", MakeBox("stts", FullBoxBody(0, 0, huge)), expectThrow(Mp4::DecodingTimeToSample())},
        {"stsc", MakeBox("stsc", FullBoxBody(0, 0, huge)), expectThrow(Mp4::SampleToChunk())},
        {"stco", MakeBox("stco", FullBoxBody(0, 0, huge)), expectThrow(Mp4::ChunkOffset())},
        {"elst", MakeBox("elst", FullBoxBody(1, 0, huge)), expectThrow(Mp4::EditList())},
        {"stz2", MakeBox("stz2", FullBoxBody(0, 0, Join({Bytes{0, 0, 0, 16}, huge}))), expectThrow(Mp4::CompactSampleSize())},
        {"stz2 of an odd field size", MakeBox("stz2", FullBoxBody(0, 0, Join({Bytes{0, 0, 0, 5}, huge}))),
         expectThrow(Mp4::CompactSampleSize())},
        {"sidx", MakeBox("sidx", FullBoxBody(0, 0, sidx)), expectThrow(Mp4::SegmentIndex())},
        {"dref", MakeBox("dref", FullBoxBody(0, 0, huge)), expectThrow(Mp4::DataReference())},
        {"hvcC", MakeBox("hvcC", Join({Bytes(22, 0), Bytes{1, 0x20, 0xFF, 0xFF}})), expectThrow(Mp4::HevcConfiguationBox())},
    };
    for (const Case& c : cases) {
        // The throwing assertion sits in one shared lambda, so without this trace a failure would
        // not tell which box it came from.
        SCOPED_TRACE(c.what);
        c.parse(c.box);
    }
    // Remainders below zero read nothing: boxes too small for their own fixed fields.
    Bytes ftyp = MakeBox("ftyp", Bytes(8, 'a'));
    // The box declares 12 bytes but its fixed fields take 16, so the remainder for brands is -4.
    // It has to count as zero; as an unsigned number it would be a huge brand count. The fixed
    // fields are still read in full, up to byte 16.
    ftyp[3] = 12;
    EXPECT_TRUE(Parse<Mp4::FileType>(ftyp).m_compatibleBrands.empty());
    Bytes pdin = MakeBox("pdin", FullBoxBody(0, 0, {}));
    pdin[3] = 9;  // one byte short of its own header
    EXPECT_TRUE(Parse<Mp4::ProgressiveDownloadInfo>(pdin).m_rate.empty());
    Bytes url = MakeBox("url ", FullBoxBody(0, 1, {}));
    // The header of a url box takes 12 bytes, so a declared 10 leaves -2 bytes for the text and
    // the location stays empty.
    url[3] = 10;
    EXPECT_TRUE(Parse<Mp4::DataEntryUrl>(url).m_location.empty());
}

TEST(Mp4BoxTables, FileLevelAndIndexBoxes)
{
    struct Brands {
        std::size_t size;
        std::size_t brands;
    };
    // Brands take whole groups of 4 bytes after the first 16. Size 26 leaves 10 bytes, which give
    // two brands and 2 bytes that stay unread, hence the expected position 16 + 4 * 2 = 24.
    for (const Brands c : {Brands{24, 2}, Brands{26, 2}, Brands{16, 0}}) {
        Bytes ftyp = MakeBox("ftyp", Join({Bytes{'i', 's', 'o', '6'}, Bytes(4, 0), Bytes(c.size - 16, 'x')}));
        EXPECT_EQ(Parse<Mp4::FileType>(ftyp, 16 + 4 * c.brands).m_compatibleBrands.size(), c.brands) << c.size;
    }
    // The words after the header are pairs of rate and delay. The fifth word, 7, has no partner
    // and is left unread: 12 header bytes and two pairs of 8 end at 28 of 32 bytes.
    const auto pdin = Parse<Mp4::ProgressiveDownloadInfo>(MakeBox("pdin", FullBoxBody(0, 0, Words({1000, 5, 2000, 3, 7}))),
                                                          std::size_t{28});
    EXPECT_EQ(pdin.m_rate, (std::vector<std::uint32_t>{1000, 2000}));
    EXPECT_EQ(pdin.m_initialDelay, (std::vector<std::uint32_t>{5, 3}));

    Bytes sidx = Words({1, 90000});
    Put(sidx, 0x100000000ull, 8);
    Put(sidx, 7, 8);
    Append(sidx, Bytes{0, 0, 0, 2});
    // The first word packs a 1-bit type over a 31-bit size: 0x80001000 is type 1 and size 4096.
    // The last word packs 1 bit for the SAP start, 3 bits for its type and 28 for its delta:
    // 0x90000000 gives 1, 1 and 0, while 0x40000005 on the next line gives 0, 4 and 5.
    Append(sidx, Bytes{0x80, 0x00, 0x10, 0x00, 0, 0, 0x0B, 0xB8, 0x90, 0, 0, 0});
    Append(sidx, Bytes{0x00, 0x00, 0x20, 0x00, 0, 0, 0x0B, 0xB8, 0x40, 0, 0, 5});
    const auto index = Parse<Mp4::SegmentIndex>(MakeBox("sidx", FullBoxBody(1, 0, sidx)));
    EXPECT_EQ(index.m_earliestPresentationTime, 0x100000000ull);
    EXPECT_EQ(index.m_firstOffset, 7u);
    ASSERT_EQ(index.m_references.size(), 2u);
    EXPECT_EQ(index.m_references[0].referenceType, 1u);
    EXPECT_EQ(index.m_references[0].referencedSize, 4096u);
    EXPECT_EQ(index.m_references[0].subsegmentDuration, 3000u);
    EXPECT_EQ(index.m_references[0].startsWithSap, 1u);
    EXPECT_EQ(index.m_references[0].sapType, 1u);
    EXPECT_EQ(index.m_references[1].sapType, 4u);
    EXPECT_EQ(index.m_references[1].sapDeltaTime, 5u);
}

TEST(Mp4BoxTables, FragmentBoxesByVersionAndFlags)
{
    // trun: version 1 widens the offset with its sign, version 0 without.
    const Bytes fields = Join({Words({1, 0x20}), Words({1000, 50, 0xFFFFFFFE})});
    // Flags 0xB01 announce a data offset, then a duration, a size and a composition offset for
    // each sample. The same word 0xFFFFFFFE is -2 in version 1 and 4294967294 in version 0, so the
    // field has to be wider than 32 bits to hold both.
    EXPECT_EQ(Parse<Mp4::TrackFragmentRun>(MakeBox("trun", FullBoxBody(1, 0xB01, fields))).m_samples.at(0).compositionTimeOffset, -2);
    EXPECT_EQ(Parse<Mp4::TrackFragmentRun>(MakeBox("trun", FullBoxBody(0, 0xB01, fields))).m_samples.at(0).compositionTimeOffset,
              0xFFFFFFFEll);
    // First sample flags replace the first sample's own.
    const auto flagged = Parse<Mp4::TrackFragmentRun>(MakeBox("trun", FullBoxBody(0, 0x405, Words({2, 8, 0x2000000, 0x10000, 0x10001}))));
    EXPECT_EQ(flagged.m_dataOffset, 8);
    // The first sample's own flags, 0x10000, are still in the data and must be read before they
    // are replaced; otherwise the second sample would get 0x10000 in place of 0x10001.
    EXPECT_EQ(flagged.m_samples.at(0).flags, 0x2000000u);
    EXPECT_EQ(flagged.m_samples.at(1).flags, 0x10001u);
    // First sample flags with a count of 0: the value is read and kept on the run, but there is no
    // first sample to write it into.
    const auto none = Parse<Mp4::TrackFragmentRun>(MakeBox("trun", FullBoxBody(0, 0x004, Words({0, 0x2000000}))));
    EXPECT_TRUE(none.m_samples.empty());
    EXPECT_EQ(none.m_firstSampleFlags, 0x2000000u);

    const auto bare = Parse<Mp4::TrackFragmentHeader>(Tfhd(3, 0x020000));
    EXPECT_EQ(bare.m_trackId, 3u);
    // Flags 0x3B are 0x01, 0x02, 0x08, 0x10 and 0x20, so all five optional fields follow the track
    // id. The base data offset is the only one of 8 bytes, written as the words 0 and 9.
    const auto full = Parse<Mp4::TrackFragmentHeader>(MakeBox("tfhd", FullBoxBody(0, 0x3B, Join({Words({3}), Words({0, 9}), Words({2, 1024, 300, 0x101})}))));
    EXPECT_EQ(full.m_baseDataOffset, 9u);
    EXPECT_EQ(full.m_sampleDescriptionIndex, 2u);
    EXPECT_EQ(full.m_defaultSampleDuration, 1024u);
    EXPECT_EQ(full.m_defaultSampleSize, 300u);
    EXPECT_EQ(full.m_defaultSampleFlags, 0x101u);
    EXPECT_EQ(Parse<Mp4::TrackFragmentBaseMediaDecodeTime>(Tfdt(77, 0)).m_baseMediaDecodeTime, 77u);
    // Only version 1 has an 8-byte time. Version 2 is read with 4 bytes, like version 0.
    EXPECT_EQ(Parse<Mp4::TrackFragmentBaseMediaDecodeTime>(MakeBox("tfdt", FullBoxBody(2, 0, Words({78})))).m_baseMediaDecodeTime, 78u);
    EXPECT_EQ(Parse<Mp4::TrackFragmentBaseMediaDecodeTime>(Tfdt(0x100000001ull, 1)).m_baseMediaDecodeTime, 0x100000001ull);

    // Every run of a track fragment, and every track fragment of a movie fragment, is kept.
    const Bytes sdtp = MakeBox("sdtp", FullBoxBody(0, 0, Bytes{0x10, 0x20}));
    const Bytes traf = MakeBox("traf", Join({Tfhd(1), Tfdt(5), Trun({{1, 2}}, 0), Trun({{3, 4}, {5, 6}}, 2), sdtp}));
    const auto fragment = Parse<Mp4::TrackFragment>(traf);
    ASSERT_EQ(fragment.m_runs.size(), 2u);
    EXPECT_EQ(fragment.m_runs[1].m_samples.size(), 2u);
    const auto moof = Parse<Mp4::MovieFragment>(MakeBox("moof", Join({Mfhd(4), traf, traf})));
    EXPECT_EQ(moof.m_header.m_sequenceNumber, 4u);
    EXPECT_EQ(moof.m_trackFragments.size(), 2u);
}

TEST(Mp4BoxTables, MediaDataIsMeasuredByItsSize)
{
    EXPECT_EQ(Parse<Mp4::MediaData>(Mdat({})).m_length, 0u);
    const auto copied = Parse<Mp4::MediaData>(Mdat({1, 2, 3}));
    const Mp4::MediaData copy = copied;
    EXPECT_EQ(copy.m_payload.get(), copied.m_payload.get());  // copies share the payload
    EXPECT_EQ(*copy.m_payload, (Bytes{1, 2, 3}));
    // A size field of 1 moves the real size into the 8 bytes after the type. That size includes
    // both parts of the header: 19 = 8 + 8 + 3 payload bytes.
    Bytes large{0, 0, 0, 1, 'm', 'd', 'a', 't'};
    Put(large, 19, 8);
    Append(large, Bytes{7, 8, 9});
    EXPECT_EQ(*Parse<Mp4::MediaData>(large).m_payload, (Bytes{7, 8, 9}));
    struct Bad {
        const char* what;
        Bytes box;
    };
    // The header still says 1000 after the cut, so 992 payload bytes are promised and 492 are
    // there.
    Bytes cut = Mdat(Bytes(1000 - 8, 0));
    cut.resize(500);
    Bytes tiny = Mdat({});
    tiny[3] = 4;  // shorter than its own header: never a 4 GiB payload
    // The long header alone takes 16 bytes, so a 64-bit size of 8 would give a payload of -8
    // bytes. It has to be refused before the subtraction is used as a length.
    Bytes tinyLarge{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 8};
    for (const Bad& c : {Bad{"size 1000, 500 bytes", cut}, Bad{"size 4", tiny}, Bad{"large size 8", tinyLarge}}) {
        ByteReader reader(c.box.data(), c.box.size());
        Mp4::MediaData media;
        EXPECT_THROW(media.Parse(reader), OutOfBoundsException) << c.what;
    }
}

TEST(Mp4BoxTables, AvcAndHevcConfigurationRecords)
{
    // A length of 300 is 0x012C and needs both bytes of the 16-bit length field; reading one byte
    // would give 44 or 1 and misplace the picture set after it.
    const Bytes sps300(300, 0x67), pps4{0x68, 1, 2, 3};
    const auto baseline = Parse<Mp4::AVCConfigurationBox>(AvcC({sps300}, {pps4}, 4, 66));
    EXPECT_EQ(baseline.m_lengthSizeMinusOne, 3);
    ASSERT_EQ(baseline.m_sequenceParameterSets.size(), 1u);
    EXPECT_EQ(baseline.m_sequenceParameterSets[0], sps300);
    EXPECT_EQ(baseline.m_pictureParameterSets, (std::vector<Bytes>{pps4}));
    // High profile: the extension after 0xFD (chroma 1), then the bit depths and its count.
    const auto high = Parse<Mp4::AVCConfigurationBox>(AvcC({{0x67}}, {{0x68}}, 4, 100, Bytes{0xFD, 0xF9, 0xFA, 1, 0, 1, 0x6E}));
    // The three bytes carry reserved one bits above their values, which have to be masked off:
    // 0xFD & 3 is 1, 0xF9 & 7 is 1 and 0xFA & 7 is 2. Then come a count of 1, the length 0x0001
    // and the single byte 0x6E.
    EXPECT_EQ(high.m_chromaFormat, 1);
    EXPECT_EQ(high.m_bitDepthLumaMinus8, 1);
    EXPECT_EQ(high.m_bitDepthChromaMinus8, 2);
    EXPECT_EQ(high.m_sequenceParameterSetExts, (std::vector<Bytes>{{0x6E}}));
    // A high-profile record that ends with its picture sets has no extension.
    EXPECT_EQ(Parse<Mp4::AVCConfigurationBox>(AvcC({{0x67}}, {{0x68}}, 4, 100)).m_chromaFormat, 0);

    const Bytes vps{0x40, 1}, sps(300, 0x42), pps{0x44, 1};
    const auto hevc = Parse<Mp4::HevcConfiguationBox>(HvcC({{32, {vps}}, {33, {sps}}, {34, {pps}}}, 4));
    EXPECT_EQ(hevc.m_generalProfileIdc, 1u);
    EXPECT_EQ(hevc.m_generalLevelIdc, 93u);
    EXPECT_EQ(hevc.m_chromaFormat, 1u);
    EXPECT_EQ(hevc.m_lengthSizeMinusOne, 3u);
    ASSERT_EQ(hevc.m_arrays.size(), 3u);
    EXPECT_EQ(hevc.m_arrays[1].nalUnitType, 33u);
    EXPECT_EQ(hevc.m_arrays[1].nalUnits.at(0).nalUnit, sps);
}

TEST(Mp4BoxTables, SampleDescriptionEntries)
{
    // The two entries differ only in the second byte of their sequence set, which lets the check
    // below tell which of them was kept.
    const Bytes avcA = VisualEntry("avc1", AvcC({{0x67, 1}}, {{0x68}}));
    const Bytes avcB = VisualEntry("avc1", AvcC({{0x67, 2}}, {{0x68}}));
    const auto two = Parse<Mp4::SampleDescription>(Stsd({avcA, avcB}));
    EXPECT_EQ(two.m_entries.size(), 2u);
    // An avc1 entry is counted in the list, but its place there stays blank with type 0. The
    // content goes to m_avcSampleEntry, where a later entry replaces an earlier one, so the set
    // ending in 2 is found.
    EXPECT_EQ(two.m_entries[0].m_type, 0u);
    EXPECT_EQ(two.m_avcSampleEntry.m_avcConfig.m_sequenceParameterSets.at(0), (Bytes{0x67, 2}));
    EXPECT_EQ(two.m_avcSampleEntry.m_width, 320u);

    Bytes soun;
    Put(soun, 0, 6);
    Put(soun, 3, 2);
    Put(soun, 0, 20);
    const auto generic = Parse<Mp4::SampleDescription>(Stsd({MakeBox("soun", soun)}));
    // Unlike avc1, this entry is kept in the list itself, with its type and data reference index.
    // The 20 bytes after the index have no check of their own but must be consumed.
    EXPECT_EQ(generic.m_entries.at(0).m_type, FourCc("soun"));
    EXPECT_EQ(generic.m_entries.at(0).m_dataReferenceIndex, 3u);

    // An MPEG-4 visual entry finds its configuration boxes in any order among other children.
    const Bytes mp4v = VisualEntry("mp4v", Join({MakeBox("btrt", Bytes(12, 0)), HvcC({{33, {{0x42}}}}), Esds({0x11, 0x90})}));
    const auto visual = Parse<Mp4::SampleDescription>(Stsd({mp4v}));
    EXPECT_EQ(visual.m_mp4VisualSampleEntry.m_hevcConfig.m_arrays.size(), 1u);
    EXPECT_EQ(visual.m_mp4VisualSampleEntry.m_esd.m_esDescriptor.m_decConfigDescr.m_audioSpecificConfig.m_audioObjectType, 2u);
    // A pixel aspect box first is read as well.
    const auto pasp = Parse<Mp4::AVCSampleEntry>(VisualEntry("avc1", Join({MakeBox("pasp", Words({4, 3})), AvcC({{0x67}}, {{0x68}})})));
    EXPECT_EQ(pasp.m_pixelAspectRatio.m_hSpacing, 4u);
    EXPECT_EQ(pasp.m_avcConfig.m_type, FourCc("avcC"));

    // A second entry 100 bytes beyond the data.
    Bytes beyond = Stsd({avcA, avcA});
    beyond.resize(beyond.size() - 100);
    // The outer size is made to match the shortened buffer, so only the second entry's own size
    // reaches too far, and the error is invalid_argument, not OutOfBoundsException. Only the low
    // size byte is rewritten, so the box must stay below 256 bytes before and after the cut.
    beyond[3] = static_cast<std::uint8_t>(beyond.size());
    ByteReader reader(beyond.data(), beyond.size());
    Mp4::SampleDescription description;
    EXPECT_THROW(description.Parse(reader), std::invalid_argument);
}

TEST(Mp4BoxTables, AudioSpecificConfigurations)
{
    struct Case {
        const char* what;
        Bytes asc;
        std::uint8_t type;
        std::uint8_t index;
        std::uint8_t channels;
        std::uint8_t extension;
        std::uint8_t sbr;
        const char* error;
    };
    // The fields are packed as 5 bits of type, 4 of frequency index and 4 of channels: 0x12 0x10
    // gives 2, 4 and 2. In the SBR case the leading type is 5, which becomes the extension type;
    // index 7, channels 2, a second index 4 and the real type 2 follow. A type of 31 escapes to 32
    // plus the next 6 bits, here 32 + 0.
    const Case cases[] = {
        {"AAC LC", {0x12, 0x10}, 2, 4, 2, 0, 0, nullptr},
        {"SBR over LC", {0x2B, 0x92, 0x08, 0x00}, 2, 7, 2, 5, 1, nullptr},
        {"escape to type 32", {0xF8, 0x00, 0x00}, 32, 0, 0, 0, 0, "NotImplementedException: MPEG_1_2_SpecificConfig is not implemented"},
        {"LC without channel configuration", {0x12, 0x00}, 2, 4, 0, 0, 0,
         "NotImplementedException: program_config_element is not implemented"},
    };
    for (const Case& c : cases) {
        Bytes descriptor{0x05, static_cast<std::uint8_t>(c.asc.size())};
        Append(descriptor, c.asc);
        ByteReader reader(descriptor.data(), descriptor.size());
        Mp4::AudioSpecificConfig config;
        if (c.error != nullptr) {
            // A plain EXPECT_THROW would not compare the message, so the exception is caught by
            // hand. One of another type would leave the test body and fail the test.
            try {
                config.Parse(reader);
                ADD_FAILURE() << c.what;
            } catch (const Mp4::NotImplementedException& e) {
                EXPECT_STREQ(e.what(), c.error) << c.what;
            }
            continue;
        }
        config.Parse(reader);
        EXPECT_EQ(config.m_audioObjectType, c.type) << c.what;
        EXPECT_EQ(config.m_samplingFrequencyIndex, c.index) << c.what;
        EXPECT_EQ(config.m_channelConfiguration, c.channels) << c.what;
        EXPECT_EQ(config.m_extensionAudioObjectType, c.extension) << c.what;
        EXPECT_EQ(config.m_sbrPresentFlag, c.sbr) << c.what;
        EXPECT_EQ(config.m_ga.frameLength, 1024) << c.what;
        EXPECT_EQ(reader.Remaining(), 0u) << c.what;
    }
    // One-byte and four-byte sizes.
    for (const Bytes& header : {Bytes{0x04, 0x05}, Bytes{0x04, 0x80, 0x80, 0x80, 0x05}}) {
        // Each size byte carries 7 bits, and its top bit says that another follows. 0x80 0x80 0x80
        // 0x05 therefore means 5, the same as a single 0x05.
        const Bytes bytes = Join({header, Bytes(5, 0)});
        ByteReader reader(bytes.data(), bytes.size());
        Mp4::BaseDescriptor descriptor;
        descriptor.Parse(reader);
        EXPECT_EQ(descriptor.m_size, 5);
    }
}

TEST(Mp4BoxTables, DescriptorTrees)
{
    // An ES descriptor with an OCR stream id, a decoder configuration with two bytes nobody
    // reads after its audio configuration, then the sync layer configuration.
    const Bytes dcd{0x04, 19, 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 2, 0x11, 0x90, 0xEE, 0xEE};
    // The 32 bytes are 2 for predefined and flags, 8 for two resolutions, 6 for lengths and packed
    // bits, 8 for the time scale and two durations that durationFlag brings, and 8 for the start
    // times. Those take 32 bits each because the time stamp length is 32.
    Bytes sl{0x06, 32, 0x00, 0x01};  // predefined 0, durationFlag only: the start times follow
    Append(sl, Words({90000, 0}));
    Append(sl, Bytes{32, 0, 0, 0, 0, 0});
    Append(sl, Words({48000}));
    Append(sl, Bytes{0, 1, 0, 1});
    Append(sl, Words({5, 6}));
    // The 5 bytes counted besides the two children are the id, the flags and the stream id 0x1234,
    // which is present because flag 0x20 is set. The sum is 60; a one-byte size can hold at most
    // 127.
    Bytes es{0x03, static_cast<std::uint8_t>(5 + dcd.size() + sl.size()), 0, 7, 0x20, 0x12, 0x34};
    Append(es, dcd);
    Append(es, sl);
    const auto esds = Parse<Mp4::ESD>(MakeBox("esds", FullBoxBody(0, 0, es)));
    const Mp4::ESDescriptor& d = esds.m_esDescriptor;
    EXPECT_EQ(d.m_ES_ID, 7u);
    EXPECT_EQ(d.m_OCR_ES_Id, 0x1234u);
    EXPECT_EQ(d.m_decConfigDescr.m_objectTypeIndication, 0x40u);
    EXPECT_EQ(d.m_decConfigDescr.m_streamType, 5);
    EXPECT_EQ(d.m_decConfigDescr.m_audioSpecificConfig.m_audioObjectType, 2u);
    // These values come out right only if the reader jumped to the declared end of the decoder
    // configuration. Going on from the last byte it used would take 0xEE for the next descriptor
    // tag.
    EXPECT_EQ(d.m_slConfigDescr.m_durationFlag, 1u);
    EXPECT_EQ(d.m_slConfigDescr.m_timeStampResolution, 90000u);
    EXPECT_EQ(d.m_slConfigDescr.m_timeScale, 48000u);
    EXPECT_EQ(d.m_slConfigDescr.m_timeStampLength, 32u);
    EXPECT_EQ(d.m_slConfigDescr.m_startDecodingTimeStamp, 5u);
    EXPECT_EQ(d.m_slConfigDescr.m_startCompositionTimeStamp, 6u);

    const Bytes predefined{0x06, 1, 0x02};
    ByteReader reader(predefined.data(), predefined.size());
    Mp4::SLConfigDescriptor two;
    two.Parse(reader);
    // Predefined value 2 has no fields after it, so the flag is set by the parser itself and not
    // read from the data.
    EXPECT_EQ(two.m_useTimeStampsFlag, 1u);
    EXPECT_EQ(reader.Remaining(), 0u);
}

}  // namespace Mp4BoxTablesTestLocal
