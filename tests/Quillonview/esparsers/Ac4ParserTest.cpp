// The AC-4 audio parser: sync frames found in a block, the TOC parser's result converted into the
// audio record, frames that the TOC parser refuses, and the record's equality over AC-4 parts.

#include "Ac4TestWriter.h"

#include "Quillonview/esparsers/Ac4Parser.h"
#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/esparsers/EsResult.h"

#include <gtest/gtest.h>

namespace Ac4ParserTestLocal {

namespace {

using namespace Ac4Test;

ContentType Lang(const std::string& tag, int classifier)
{
    ContentType c;
    c.present = true;
    c.classifier = classifier;
    c.language = true;
    c.tag = Tag(tag);
    return c;
}

// A first-syntax frame with music and effects, dialogue and associated audio (three substreams)
// and a second, single-substream presentation.
Frame ThreeSubstreams(int sequence)
{
    Frame f;
    f.version = 1;
    f.sequence = sequence;
    PresentationV0 p;
    p.config = 3;
    p.id = 4;
    for (int k = 0; k < 3; ++k) {
        ChannelSubstream s;
        s.channelMode = k == 0 ? 26 : 2;
        s.index = k;
        s.content = Lang(k == 2 ? "de" : "en", k == 0 ? 1 : k == 1 ? 4 : 2);
        p.substreams.push_back(s);
    }
    PresentationV0 q;
    ChannelSubstream s;
    s.channelMode = 26;
    s.index = 0;
    q.substreams = {s};
    f.v0 = {p, q};
    SubstreamMetadata me;
    me.channelMode = 26;
    me.dialnormBits = 100;
    SubstreamMetadata dialogue;
    dialogue.channelMode = 2;
    dialogue.dialogue = true;
    dialogue.dialogMaxGain = 2;
    SubstreamMetadata assoc;
    assoc.channelMode = 2;
    assoc.associated = true;
    assoc.scaleMain = 30;
    f.substreams = {SubstreamBody(me), SubstreamBody(dialogue), SubstreamBody(assoc)};
    return f;
}

TEST(Ac4Parser, FactoryAndNoSyncWord)
{
    auto p = EsParser::CreateAudioParser(EsStreamKind::kAc4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetKind(), EsStreamKind::kAc4);
    AudioEsInfo record;
    record.bitrate = 5;
    const Bytes noise(200, 0x5A);
    EXPECT_EQ(p->Parse(noise.data(), static_cast<std::int32_t>(noise.size()), record), EsResult::kNotFound);
    EXPECT_EQ(p->Parse(noise.data(), 3, record), EsResult::kInvalidBuffer);
    EXPECT_EQ(record.bitrate, 5u);
    EXPECT_EQ(record.kind, 0u);
}

TEST(Ac4Parser, ConvertsTheTableOfContents)
{
    EsParser::Ac4Parser p;
    AudioEsInfo record;
    record.flags = AudioEsInfo::kBitrate;
    const Bytes block = SyncFrame(RawFrame(ThreeSubstreams(1)), false);
    ASSERT_EQ(p.Parse(block.data(), static_cast<std::int32_t>(block.size()), record), 0);
    EXPECT_EQ(record.kind, EsStreamKind::kAc4);
    EXPECT_EQ(record.flags, static_cast<std::uint32_t>(AudioEsInfo::kAc4Toc));
    const AudioEsInfo::Ac4Toc& toc = record.ac4Toc;
    EXPECT_EQ(toc.sync_word, AC4_SYNC_WORD_NO_CRC);
    EXPECT_FALSE(toc.crc_error);
    EXPECT_EQ(toc.frame_size, static_cast<std::int64_t>(block.size() - 4));
    EXPECT_EQ(toc.bitstream_version, 1);
    EXPECT_EQ(toc.frame_rate_index, AC4_FRAME_RATE_25);
    EXPECT_EQ(toc.fs_index, AC4_FS_48000);
    EXPECT_EQ(toc.n_substreams, 3);
    EXPECT_EQ(toc.program_uuid.size(), 16u);
    ASSERT_EQ(toc.substreams.size(), 32u);
    ASSERT_EQ(toc.presentations.size(), 2u);

    const AudioEsInfo::Ac4PresInfo& pr = toc.presentations[0];
    EXPECT_EQ(pr.presentation_index, 0);
    EXPECT_EQ(pr.presentation_id, 4);
    EXPECT_EQ(pr.presentation_kind, 7);
    EXPECT_EQ(pr.presentation_type, AC4_PRESENTATION_MAIN_AND_ASSOCIATED);
    EXPECT_EQ(pr.substream_indexes, (std::vector<std::int32_t>{0, 1, 2}));
    ASSERT_EQ(pr.content_types.size(), 3u);
    EXPECT_EQ(pr.content_types[1].content_classifier, 4);
    EXPECT_EQ(pr.content_types[2].language_tag_bytes, Tag("de"));
    ASSERT_EQ(pr.emdf_infos.size(), 1u);
    EXPECT_EQ(pr.emdf_infos[0].protection_length_primary, 1);
    EXPECT_EQ(pr.emdf_payloads.size(), 1u);
    EXPECT_EQ(toc.presentations[1].presentation_index, 1);
    EXPECT_EQ(toc.presentations[1].substream_indexes, (std::vector<std::int32_t>{0}));

    const AudioEsInfo::Ac4SubstrInfo& me = toc.substreams[0];
    EXPECT_EQ(me.substream_slot, 0);
    EXPECT_EQ(me.channel_mode, AC4_CH_5_0);
    EXPECT_EQ(me.role, 1);
    EXPECT_DOUBLE_EQ(me.dialnorm, -25.0);
    EXPECT_EQ(toc.substreams[1].role, 2);
    EXPECT_TRUE(toc.substreams[1].b_dialog);
    EXPECT_EQ(toc.substreams[1].dialog_max_gain, 9);
    EXPECT_EQ(toc.substreams[2].role, 3);
    EXPECT_TRUE(toc.substreams[2].assoc_mix_info.b_scale_main);
    EXPECT_NEAR(toc.substreams[2].assoc_mix_info.scale_main, -9.0, 1e-5);
    EXPECT_EQ(toc.substreams[3].channel_mode, AC4_CH_UNDEFINED);
    EXPECT_EQ(toc.substreams[31].substream_slot, 31);
    EXPECT_EQ(toc.substreams[31].data_size, 0);
}

TEST(Ac4Parser, CrcErrorsAreReportedAndRefusedFramesKeepTheRecord)
{
    EsParser::Ac4Parser p;
    AudioEsInfo record;
    Bytes block = SyncFrame(RawFrame(ThreeSubstreams(1)), true);
    block.back() ^= 0x01;  // the CRC no longer matches
    ASSERT_EQ(p.Parse(block.data(), static_cast<std::int32_t>(block.size()), record), 0);
    EXPECT_EQ(record.ac4Toc.sync_word, AC4_SYNC_WORD_CRC);
    EXPECT_TRUE(record.ac4Toc.crc_error);
    EXPECT_EQ(record.ac4Toc.presentations.size(), 2u);

    // The next frame passes its check: the records differ.
    AudioEsInfo next = record;
    const Bytes second = SyncFrame(RawFrame(ThreeSubstreams(2)), true);
    ASSERT_EQ(p.Parse(second.data(), static_cast<std::int32_t>(second.size()), next), 0);
    EXPECT_FALSE(next.ac4Toc.crc_error);
    EXPECT_EQ(next.ac4Toc.sequence_counter, 2);
    EXPECT_NE(next, record);

    // A frame the TOC parser refuses is an error, and the caller's record stays as it was: the
    // kept one, or the fresh one a holder passes (which it then does not take).
    Frame broken = ThreeSubstreams(3);
    broken.version = 3;
    const Bytes third = SyncFrame(RawFrame(broken), true);
    AudioEsInfo kept = next;
    EXPECT_EQ(p.Parse(third.data(), static_cast<std::int32_t>(third.size()), kept), EsResult::kNotFound);
    EXPECT_EQ(kept, next);
    EXPECT_EQ(kept.ac4Toc.sequence_counter, 2);
    AudioEsInfo fresh;
    EXPECT_EQ(p.Parse(third.data(), static_cast<std::int32_t>(third.size()), fresh), EsResult::kNotFound);
    EXPECT_EQ(fresh, AudioEsInfo());
    EXPECT_EQ(fresh.kind, 0u);
}

TEST(Ac4Parser, FramesOfAnUnchangedStreamGiveEqualRecords)
{
    // Each case parses two frames of a stream, then a third one changed as the case says; the
    // records of the last two are equal when nothing moved but the sequence counter. (The second
    // frame is the first that knows the I-frame interval.)
    struct Case {
        const char* name;
        void (*change)(Frame&);
        bool equal;
    };
    const Case cases[] = {
        {"the next frame", [](Frame&) {}, true},
        {"another dialogue normalization", [](Frame& f) {
             SubstreamMetadata me;
             me.channelMode = 26;
             me.dialnormBits = 90;
             f.substreams[0] = SubstreamBody(me);
         }, false},
        {"more audio data: the substream's bit rate moves", [](Frame& f) {
             SubstreamMetadata me;
             me.channelMode = 26;
             me.dialnormBits = 100;
             me.audioBytes = 40;
             f.substreams[0] = SubstreamBody(me);
         }, false},
        {"another language", [](Frame& f) { f.v0[0].substreams[2].content = Lang("fr", 2); }, false},
        {"another frame rate", [](Frame& f) { f.frameRateIndex = 3; }, false},
    };
    for (const Case& c : cases) {
        EsParser::Ac4Parser p;
        AudioEsInfo second;
        for (int sequence = 1; sequence <= 2; ++sequence) {
            const Bytes frame = SyncFrame(RawFrame(ThreeSubstreams(sequence)), false);
            second = AudioEsInfo();
            ASSERT_EQ(p.Parse(frame.data(), static_cast<std::int32_t>(frame.size()), second), 0) << c.name;
        }
        Frame f = ThreeSubstreams(3);
        c.change(f);
        AudioEsInfo third;
        const Bytes frame = SyncFrame(RawFrame(f), false);
        ASSERT_EQ(p.Parse(frame.data(), static_cast<std::int32_t>(frame.size()), third), 0) << c.name;
        EXPECT_EQ(third.ac4Toc.sequence_counter, 3) << c.name;
        EXPECT_EQ(second == third, c.equal) << c.name;
        EXPECT_EQ(second != third, !c.equal) << c.name;
    }
}

TEST(Ac4Parser, RecordEqualityCoversTheAc4Part)
{
    EsParser::Ac4Parser p;
    AudioEsInfo a;
    const Bytes block = SyncFrame(RawFrame(ThreeSubstreams(1)), false);
    ASSERT_EQ(p.Parse(block.data(), static_cast<std::int32_t>(block.size()), a), 0);
    AudioEsInfo b = a;
    EXPECT_EQ(a, b);
    b.ac4Toc.substreams[2].assoc_mix_info.scale_main += 0.5;
    EXPECT_NE(a, b);
    b = a;
    b.ac4Toc.presentations[0].presentation_name = u"x";
    EXPECT_NE(a, b);
    // The sequence counter alone moves with every frame: it is not compared; everything else is.
    b = a;
    b.ac4Toc.sequence_counter += 1;
    EXPECT_EQ(a, b);
    b.ac4Toc.frame_size += 7;
    EXPECT_NE(a, b);
    b = a;
    b.ac4Toc.substreams[1].data_size += 7;
    EXPECT_NE(a, b);
    b = a;
    b.ac4Toc.crc_error = !a.ac4Toc.crc_error;
    EXPECT_NE(a, b);
    b = a;
    b.ac4Toc.iframe_interval += 1;
    EXPECT_NE(a, b);
    // The bit-rate estimate counts by the middle of its bounds, the rate the views show, and not
    // at all while it is unavailable.
    b = a;
    b.ac4Toc.bitrate_estimation_status = AC4_BITRATE_VALID;
    b.ac4Toc.bitrate_min = 54000;
    b.ac4Toc.bitrate_max = 54400;
    AudioEsInfo c = b;
    c.ac4Toc.bitrate_min = 54100;
    c.ac4Toc.bitrate_max = 54300;
    EXPECT_EQ(b, c);
    c.ac4Toc.bitrate_max = 54500;
    EXPECT_NE(b, c);
    b.ac4Toc.bitrate_estimation_status = AC4_BITRATE_UNAVAILABLE;
    c.ac4Toc.bitrate_estimation_status = AC4_BITRATE_UNAVAILABLE;
    EXPECT_EQ(b, c);
    b = a;
    b.flags = 0;
    a.flags = 0;
    b.ac4Toc.bitstream_version = 99;
    EXPECT_EQ(a, b);  // without its bit the AC-4 part is not compared
}

}  // namespace

}  // namespace Ac4ParserTestLocal
