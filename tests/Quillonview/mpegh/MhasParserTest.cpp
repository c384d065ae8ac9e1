// The MPEG-H audio parser over the generated scene stream: no description until the wrapper has
// one, then a fresh shared description per successful call, and the records it fills.

#include "MhasScenes.h"

#include "Quillonview/esinfo/EsInfoPresenter.h"
#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/esparsers/MhasParser.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"

#include <fstream>
#include <iterator>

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

TEST(MhasParser, NoDescriptionUntilTheWrapperHasOneThenAFreshOnePerCall)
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

    AudioEsInfo again = record;
    EXPECT_EQ(again, record);  // sharing the very same description
    ASSERT_EQ(parser->Parse(nullptr, 0, again), 0);
    EXPECT_NE(again.mpeghInfo, record.mpeghInfo);
    EXPECT_NE(again, record);  // a new description is a change, even with equal content
    EXPECT_EQ(Tree(again), Tree(record));
    EXPECT_NE(Tree(record).find("Audio Configuration  Low complexity L2, 48kHz\n"), std::string::npos);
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
