// The MPEG-H codec information of an MP4 initialisation segment: the compatibility set of the
// first track's sample entry reaches the audio record, and nothing else of the record changes.

#include "Mp4Writer.h"

#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/MpegHMp4InfoParser.h"
#include "Quillonview/mp4/Mp4Segment.h"

#include <gtest/gtest.h>

#include <optional>

namespace MpegHMp4InfoParserTestLocal {

using namespace Mp4Test;

namespace {

// A failed parse marks the test as failed but does not stop it, so the caller still gets a
// segment. The std::move is needed because a structured binding is not moved implicitly on return;
// without it the boxes would be copied.
Mp4Segment Segment(const Bytes& bytes)
{
    auto [ok, segment] = ParseMp4Segment(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_TRUE(ok);
    return std::move(segment);
}

}  // namespace

TEST(MpegHMp4InfoParser, CopiesTheCompatibilitySetAndNothingElse)
{
    AudioEsInfo record;
    record.flags = AudioEsInfo::kMpegH;
    record.kind = 3;
    // The 99 has to disappear, since the set replaces the old list and is not added to it. The 13
    // of the mhaC box must stay out too.
    record.mpeghCompatibleProfileLevels = {99};
    MpegHMp4InfoParser parser;
    parser.ReadCodecInfo(Segment(InitSegment(Join({MhaC(13), MhaP({11, 12})}))), record);
    EXPECT_EQ(record.mpeghCompatibleProfileLevels, (std::vector<std::int32_t>{11, 12}));
    EXPECT_EQ(record.flags, AudioEsInfo::kMpegH);
    EXPECT_EQ(record.kind, 3u);
    EXPECT_EQ(record.mpeghInfo, nullptr);
}

TEST(MpegHMp4InfoParser, LeavesTheListWithoutSetEntryOrTrack)
{
    const Bytes noTrack = Join({Ftyp(), MakeBox("moov", Mvhd(1000))});
    // This entry does carry a mhaP box, so the list stays at 13 only if the reader checks the
    // entry's code.
    const Bytes otherEntry = InitSegment(MhaP({11}), "mp4a");
    for (const Bytes& bytes : {InitSegment(MhaC(13)), otherEntry, noTrack}) {
        AudioEsInfo record;
        record.mpeghCompatibleProfileLevels = {13};
        MpegHMp4InfoParser parser;
        parser.ReadCodecInfo(Segment(bytes), record);
        EXPECT_EQ(record.mpeghCompatibleProfileLevels, (std::vector<std::int32_t>{13}));
    }
}

TEST(MpegHMp4InfoParser, ASegmentWithoutMovieThrowsAndThePlainReaderReadsNothing)
{
    Mp4Segment empty;
    // One record goes through both readers, so the empty list at the end covers the call that
    // throws as well as the plain one.
    AudioEsInfo record;
    MpegHMp4InfoParser parser;
    EXPECT_THROW(parser.ReadCodecInfo(empty, record), std::bad_optional_access);

    Mp4InfoParser plain;
    plain.ReadCodecInfo(Segment(InitSegment(MhaP({11}))), record);
    EXPECT_TRUE(record.mpeghCompatibleProfileLevels.empty());
}

}  // namespace MpegHMp4InfoParserTestLocal
