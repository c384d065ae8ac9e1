// The MPEG-H audio parser over the generated scene stream: no description until the wrapper has
// one, then a shared description that stays the same object while its content does, and the
// records it fills.

#include "MhasScenes.h"

#include "Quillonview/esinfo/EsInfoPresenter.h"
#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/esparsers/MhasParser.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"

#include <fstream>
#include <iterator>

namespace MhasParserTestLocal {

using namespace MhasTest;

namespace {

Bytes SceneStream()
{
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/mpegh/scene.mhas", std::ios::binary);
    EXPECT_TRUE(in);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Tree(const AudioEsInfo& record)
{
    GenTreeNode root;
    CreateEsInfoPresenter(record)->Present(root);
    return TableDecoder::DumpChildrenText(root);
}

}  // namespace

TEST(MhasParser, NoDescriptionUntilTheWrapperHasOneThenTheSameOneWhileNothingChanges)
{
    auto parser = EsParser::CreateAudioParser(EsStreamKind::kMpegH);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(parser->GetKind(), EsStreamKind::kMpegH);

    const Bytes stream = SceneStream();
    ASSERT_GT(stream.size(), 16u);
    AudioEsInfo record;
    record.flags = AudioEsInfo::kBitrate;
    record.bitrate = 1234;
    // The first few bytes cannot hold a configuration and what follows it.
    EXPECT_EQ(parser->Parse(stream.data(), 4, record), EsParser::MHASParser::kNoDescription);
    EXPECT_EQ(record.flags, AudioEsInfo::kBitrate);
    EXPECT_EQ(record.mpeghInfo, nullptr);

    ASSERT_EQ(parser->Parse(stream.data() + 4, static_cast<std::int32_t>(stream.size() - 4), record), 0);
    EXPECT_EQ(record.flags, AudioEsInfo::kMpegH);
    EXPECT_EQ(record.kind, EsStreamKind::kMpegH);
    ASSERT_NE(record.mpeghInfo, nullptr);
    EXPECT_EQ(record.mpeghInfo->usacSamplingFrequency, 48000);

    EXPECT_NE(Tree(record).find("Audio Configuration  Low complexity L2, 48kHz\n"), std::string::npos);

    // The holders pass a fresh record each time: while the stream repeats what it said, the
    // records share the description and compare equal, so nothing is reported anew.
    AudioEsInfo again;
    ASSERT_EQ(parser->Parse(nullptr, 0, again), 0);
    EXPECT_EQ(again.mpeghInfo, record.mpeghInfo);
    EXPECT_EQ(again, record);
    AudioEsInfo repeated;
    ASSERT_EQ(parser->Parse(stream.data(), static_cast<std::int32_t>(stream.size()), repeated), 0);
    EXPECT_EQ(repeated.mpeghInfo, record.mpeghInfo) << "the same configuration and scene once more";
    EXPECT_EQ(repeated, record);

    // Another configuration (another profile, and no scene after it): a new description.
    const Bytes other = Concat({ConfigPacket(Config({{0, 6}}, 6, 0x0D)), FramePacket()});
    AudioEsInfo changed;
    ASSERT_EQ(parser->Parse(other.data(), static_cast<std::int32_t>(other.size()), changed), 0);
    ASSERT_NE(changed.mpeghInfo, nullptr);
    EXPECT_NE(changed.mpeghInfo, record.mpeghInfo);
    EXPECT_NE(changed, record);
    EXPECT_EQ(changed.mpeghInfo->mpegh3daProfileLevelIndication, 0x0D);
    EXPECT_EQ(Tree(repeated), Tree(record));
}

TEST(MhasParser, DescriptionsCompareByContent)
{
    using Info = mmt::CMhasInfoWrapper::SMhasBufferInfo;
    mmt::CMhasInfoWrapper wrapper;
    wrapper.feed(SceneStream());
    ASSERT_TRUE(wrapper.isMhasInfoAvailable());
    const Info a = wrapper.getMhasBufferInfo();
    Info b = a;
    EXPECT_EQ(a, b);
    // Copies of the shared parts with equal content are equal; any changed value is not.
    b.referenceLayout = std::make_shared<mmt::SSpeakerConfig3d>(*a.referenceLayout);
    ASSERT_FALSE(b.signalGroups.empty());
    b.signalGroups[0] = std::make_shared<mmt::SSignalGroup>(*a.signalGroups[0]);
    EXPECT_EQ(a, b);
    b.signalGroups[0]->numberOfSignals += 1;
    EXPECT_NE(a, b);
    b = a;
    b.referenceLayout = std::make_shared<mmt::SSpeakerConfig3d>(*a.referenceLayout);
    b.referenceLayout->CICPspeakerLayoutIdx = static_cast<std::uint8_t>(b.referenceLayout->CICPspeakerLayoutIdx + 1);
    EXPECT_NE(a, b);
    b = a;
    ASSERT_FALSE(b.groups.empty());
    b.groups.begin()->second.mae_defaultOnOff ^= 1;
    EXPECT_NE(a, b);
    b = a;
    b.configurationRead = !a.configurationRead;
    EXPECT_NE(a, b);
    b = a;
    b.parserWasReset = !a.parserWasReset;
    EXPECT_NE(a, b);
}

TEST(MhasParser, GarbageGivesNoDescriptionAndLeavesTheRecord)
{
    EsParser::MHASParser parser;
    AudioEsInfo record;
    const Bytes garbage(300, 0xFF);
    EXPECT_EQ(parser.Parse(garbage.data(), static_cast<std::int32_t>(garbage.size()), record),
              EsParser::MHASParser::kNoDescription);
    EXPECT_EQ(record, AudioEsInfo{});
    EXPECT_EQ(parser.Parse(nullptr, -5, record), EsParser::MHASParser::kNoDescription);
}

}  // namespace MhasParserTestLocal
