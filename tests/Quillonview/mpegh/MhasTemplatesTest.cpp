// The built-in MHAS template document: it loads with the program's documents, and every packet the
// library writes decodes through it with no error line.

#include "MhasScenes.h"

#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/tabledecoder/Evaluator.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"

#include <functional>

using namespace MhasTest;

namespace {

std::unique_ptr<TableDecoder::Mp2TableDecoder> MhasDecoder()
{
    auto decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    TableDecoder::TemplateSources sources;
    sources.builtIn = {{315, u"Mp2PsiTempl.xml"}, {317, u"MhasTempl.xml"}};
    try {
        decoder->LoadTemplates(sources);
        TableDecoder::RestyleMpegH(decoder->Templates());
    } catch (const std::u16string& error) {
        ADD_FAILURE() << "MhasTempl.xml does not load: " << std::string(error.begin(), error.end());
    }
    return decoder;
}

// Lines shown in the error colour, anywhere below the node.
int ErrorLines(const GenTreeNode& node)
{
    int count = 0;
    for (const GenTreeNode* child : node.Children()) {
        for (const auto& column : child->Item().m_column) {
            if (column.m_colour == TableDecoder::kErrorColour && !column.m_text.empty()) {
                ++count;
                break;
            }
        }
        count += ErrorLines(*child);
    }
    return count;
}

std::string Decode(TableDecoder::Mp2TableDecoder& decoder, const Bytes& packet)
{
    GenTreeNode root;
    decoder.DecodeMpegHPacket(root, TableDecoder::BitCursor(packet.data(), packet.size()));
    EXPECT_EQ(ErrorLines(root), 0) << TableDecoder::DumpChildrenText(root);
    return TableDecoder::DumpChildrenText(root);
}

}  // namespace

TEST(MhasTemplates, EveryPacketTypeHasItsTemplate)
{
    auto decoder = MhasDecoder();
    for (const int type : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}) {
        EXPECT_NE(decoder->FindDescriptorVariant(type, -1, 1, TableDecoder::kStandardMpegH), nullptr) << type;
    }
    EXPECT_NE(decoder->FindDescriptorVariant(-1, 0, 1, TableDecoder::kStandardMpegH), nullptr);
    EXPECT_NE(decoder->FindDescriptorVariant(-1, 1, 1, TableDecoder::kStandardMpegH), nullptr);
}

TEST(MhasTemplates, TheWrittenPacketsDecodeWithoutErrorLines)
{
    auto decoder = MhasDecoder();
    mmt::SMpegh3daConfig config = Config({{0, 6}, {1, 2}, {3, 4}});
    auto own = std::make_shared<mmt::SSpeakerConfig3d>();
    own->speakerLayoutType = 1;
    own->numSpeakers = 2;
    own->CICPspeakerIdx = {0, 1};
    auto stereo = std::make_shared<mmt::SSignalGroup>();
    stereo->signalGroupType = 0;
    stereo->numberOfSignals = 2;
    stereo->audioChannelLayout = own;
    config.signals3d.signalGroups.push_back(stereo);
    auto content = std::make_shared<Asi::SAudioSceneContentDataBlock>();
    content->contentDataBlocks.push_back({1, LanguageCode('e', 'n', 'g'), true, 2});
    auto extension = std::make_shared<Asi::SAudioSceneGrpPresetEx>();
    extension->presetExtensions.resize(2);
    Asi::SAudioSceneInfo scene =
        Scene({ConjunctGroup(1, 0, 6), ListedGroup(2, {6, 7}), ConjunctGroup(3, 8, 1, false)}, {SwitchGroup(1, {2, 3}, 2)},
              {Preset(1, 1, {{1, true}, {2, false}}), Preset(2, 4, {{127, false}})},
              {{2, 0, content}, {0, 0, Description(0, 1, LanguageCode('e', 'n', 'g'), "Main")}, {8, 0, extension}});
    scene.groups[0].mae_allowGainInteractivity = true;
    scene.groups[0].mae_interactivityMinGain = 51;
    scene.groups[0].mae_interactivityMaxGain = 6;
    scene.groups[1].mae_allowPositionInteractivity = true;
    scene.groupPresets[0].conditions[0]->condition->mae_groupPresetGainFlag = true;
    scene.groupPresets[0].conditions[0]->condition->mae_groupPresetGain = 197;

    const std::string configText = Decode(*decoder, ConfigPacket(config));
    EXPECT_NE(configText.find("Low complexity profile, level 2"), std::string::npos) << configText;
    const std::string sceneText = Decode(*decoder, AsiPacket(scene));
    EXPECT_NE(sceneText.find("Audio scene information"), std::string::npos) << sceneText;
    Decode(*decoder, mmt::writeSyncPacket());
    Decode(*decoder, FramePacket(1, 20));
    Decode(*decoder, mmt::writeMhasPacket(17, 1, {0xA0, 0x0A}));
    Decode(*decoder, mmt::writeMhasPacket(9, 1, {0x12, 0x34}));
    Decode(*decoder, mmt::writeMhasPacket(0, 0, {0, 0, 0}));
    Decode(*decoder, mmt::writeMhasPacket(14, 1, {0x00}));
    const std::string unknown = Decode(*decoder, mmt::writeMhasPacket(300, 1, {1, 2}));
    EXPECT_NE(unknown.find("Data  0x01 0x02"), std::string::npos) << unknown;
}

TEST(MhasTemplates, TheLightDecoderAcceptsWrittenConfigurationsAndRefusesCutOnes)
{
    auto full = MhasDecoder();
    TableDecoder::Mp2TableDecoder light;
    TableDecoder::DeriveLightDecoder(*full, light);
    const Bytes payload = mmt::writeMpegh3daConfig(Config({{0, 6}, {1, 3}}));
    EXPECT_TRUE(light.CheckMpegHPacket(1, TableDecoder::BitCursor(payload.data(), payload.size())));
    const Bytes cut(payload.begin(), payload.end() - 2);
    EXPECT_FALSE(light.CheckMpegHPacket(1, TableDecoder::BitCursor(cut.data(), cut.size())));
    Bytes longer = payload;
    longer.push_back(0);
    EXPECT_FALSE(light.CheckMpegHPacket(1, TableDecoder::BitCursor(longer.data(), longer.size())));
}

TEST(MhasTemplates, APayloadThatDoesNotFitIsShownRawAsAMismatch)
{
    auto decoder = MhasDecoder();
    GenTreeNode root;
    const Bytes packet = mmt::writeMhasPacket(9, 1, {0x12, 0x34, 0x56});
    decoder->DecodeMpegHPacket(root, TableDecoder::BitCursor(packet.data(), packet.size()));
    const std::string text = TableDecoder::DumpChildrenText(root);
    EXPECT_NE(text.find("Size mismatch"), std::string::npos) << text;
    EXPECT_NE(text.find("Data  0x12 0x34 0x56"), std::string::npos) << text;
}
