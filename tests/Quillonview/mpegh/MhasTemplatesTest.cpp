// The built-in MHAS template document: it loads with the program's documents, and every packet the
// library writes decodes through it with no error line.

#include "MhasScenes.h"

#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/tabledecoder/Evaluator.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"

#include <functional>
#include <random>

namespace MhasTemplatesTestLocal {

using namespace MhasTest;

namespace {

// Loads the two template documents and restyles the MPEG-H templates. A load error marks the test
// as failed but still returns the decoder, so the caller runs on and may report further failures
// that follow from the first.
std::unique_ptr<TableDecoder::Mp2TableDecoder> MhasDecoder()
{
    auto decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    TableDecoder::TemplateSources sources;
    sources.builtIn = {{315, u"Mp2PsiTempl.xml"}, {317, u"MhasTempl.xml"}};
    try {
        decoder->LoadTemplates(sources);
        // Restyling works on templates that are already loaded, so it has to come after
        // LoadTemplates. It is skipped when loading throws.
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
                // A node counts once, however many of its columns are in the error colour.
                break;
            }
        }
        // The children are searched whether or not the node itself was counted, so nested errors
        // add up.
        count += ErrorLines(*child);
    }
    return count;
}

// Takes a whole packet with its header. An error line is reported as a non-fatal failure together
// with the dump, and the dump is returned so that the caller can look for texts in it.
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
    // The types run from 0 to 22 without 4 and 5, about which the test says nothing.
    for (const int type : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}) {
        EXPECT_NE(decoder->FindDescriptorVariant(type, -1, 1, TableDecoder::kStandardMpegH), nullptr) << type;
    }
    EXPECT_NE(decoder->FindDescriptorVariant(-1, 0, 1, TableDecoder::kStandardMpegH), nullptr);
    EXPECT_NE(decoder->FindDescriptorVariant(-1, 1, 1, TableDecoder::kStandardMpegH), nullptr);
}

TEST(MhasTemplates, TheWrittenPacketsDecodeWithoutErrorLines)
{
    auto decoder = MhasDecoder();
    // Three signal groups of different types. A fourth is added below by hand, because Config
    // gives its channel groups the reference layout and this one needs a layout of its own.
    mmt::SMpegh3daConfig config = Config({{0, 6}, {1, 2}, {3, 4}});
    auto own = std::make_shared<mmt::SSpeakerConfig3d>();
    own->speakerLayoutType = 1;
    // The count and the speaker list are filled separately, so they have to be kept equal by hand.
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
    // Two entries, to match the two presets of the scene below.
    extension->presetExtensions.resize(2);
    // The groups cover elements 0 to 5, then 6 and 7, then 8, without overlap. Groups 2 and 3 form
    // the switch group, and group 3 is off by default because group 2 is the default member.
    Asi::SAudioSceneInfo scene =
        Scene({ConjunctGroup(1, 0, 6), ListedGroup(2, {6, 7}), ConjunctGroup(3, 8, 1, false)}, {SwitchGroup(1, {2, 3}, 2)},
              {Preset(1, 1, {{1, true}, {2, false}}), Preset(2, 4, {{127, false}})},
              {{2, 0, content}, {0, 0, Description(0, 1, LanguageCode('e', 'n', 'g'), "Main")}, {8, 0, extension}});
    // The flags set from here on switch on optional fields, so that the templates also have to
    // follow the longer forms of a group and of a condition.
    scene.groups[0].mae_allowGainInteractivity = true;
    scene.groups[0].mae_interactivityMinGain = 51;
    scene.groups[0].mae_interactivityMaxGain = 6;
    scene.groups[1].mae_allowPositionInteractivity = true;
    // The first condition of the first preset is on and therefore has a condition object. The
    // second is off, and its pointer is null.
    scene.groupPresets[0].conditions[0]->condition->mae_groupPresetGainFlag = true;
    scene.groupPresets[0].conditions[0]->condition->mae_groupPresetGain = 197;

    const std::string configText = Decode(*decoder, ConfigPacket(config));
    EXPECT_NE(configText.find("Low complexity profile, level 2"), std::string::npos) << configText;
    const std::string sceneText = Decode(*decoder, AsiPacket(scene));
    EXPECT_NE(sceneText.find("Audio scene information"), std::string::npos) << sceneText;
    // The results of the next calls are dropped, since Decode itself checks for error lines.
    Decode(*decoder, mmt::writeSyncPacket());
    Decode(*decoder, FramePacket(1, 20));
    Decode(*decoder, mmt::writeMhasPacket(17, 1, {0xA0, 0x0A}));
    Decode(*decoder, mmt::writeMhasPacket(9, 1, {0x12, 0x34}));
    Decode(*decoder, mmt::writeMhasPacket(0, 0, {0, 0, 0}));
    Decode(*decoder, mmt::writeMhasPacket(14, 1, {0x00}));
    // Type 300 lies beyond the types that have a template, so its payload must appear as plain
    // data and still give no error line. It also exercises the longest form of the escaped type
    // field: 7 + 255 + 38.
    const std::string unknown = Decode(*decoder, mmt::writeMhasPacket(300, 1, {1, 2}));
    EXPECT_NE(unknown.find("Data  0x01 0x02"), std::string::npos) << unknown;
}

TEST(MhasTemplates, TheLightDecoderAcceptsWrittenConfigurationsAndRefusesCutOnes)
{
    auto full = MhasDecoder();
    TableDecoder::Mp2TableDecoder light;
    TableDecoder::DeriveLightDecoder(*full, light);
    // CheckMpegHPacket takes the packet type as an argument and the bare payload, whereas
    // DecodeMpegHPacket reads the header itself.
    const Bytes payload = mmt::writeMpegh3daConfig(Config({{0, 6}, {1, 3}}));
    EXPECT_TRUE(light.CheckMpegHPacket(1, TableDecoder::BitCursor(payload.data(), payload.size())));
    const Bytes cut(payload.begin(), payload.end() - 2);
    EXPECT_FALSE(light.CheckMpegHPacket(1, TableDecoder::BitCursor(cut.data(), cut.size())));
    Bytes longer = payload;
    // One byte too many is refused just as missing bytes are: the configuration has to fill the
    // payload.
    longer.push_back(0);
    EXPECT_FALSE(light.CheckMpegHPacket(1, TableDecoder::BitCursor(longer.data(), longer.size())));
}

TEST(MhasTemplates, APayloadThatDoesNotFitIsShownRawAsAMismatch)
{
    auto decoder = MhasDecoder();
    GenTreeNode root;
    // Type 9 decodes cleanly with two bytes in the test above. The third byte is what causes the
    // mismatch.
    const Bytes packet = mmt::writeMhasPacket(9, 1, {0x12, 0x34, 0x56});
    // Called directly and not through Decode, whose check for error lines has no place where a
    // mismatch is expected.
    decoder->DecodeMpegHPacket(root, TableDecoder::BitCursor(packet.data(), packet.size()));
    const std::string text = TableDecoder::DumpChildrenText(root);
    EXPECT_NE(text.find("Size mismatch"), std::string::npos) << text;
    EXPECT_NE(text.find("Data  0x12 0x34 0x56"), std::string::npos) << text;
}

namespace {

// Bit fields in order, each {value, width}, padded to a byte and wrapped in an MHAS packet.
Bytes Packet(std::uint32_t type, std::initializer_list<std::pair<std::uint64_t, std::uint32_t>> fields)
{
    // Each value has to fit its width. As an example, {1000, 16} alone gives the payload bytes
    // 0x03 0xE8.
    mmt::BitSink sink;
    for (const auto& [value, width] : fields) {
        sink.put(value, width);
    }
    sink.align();
    return mmt::writeMhasPacket(type, 1, sink.bytes());
}

// A stereo configuration whose one extension is a compatible profile-level set of levels 3 and 4.
Bytes ConfigPayloadWithCompatibleSet()
{
    // The fields add up to 86 bits, which the final align pads to 88, or 11 bytes. Several counts
    // are stored less one: {1, 5} means two signals and {1, 4} two sets. The extension length of 3
    // bytes has to match its content, 4 + 4 + 8 + 8 = 24 bits, and must be changed with it.
    mmt::BitSink sink;
    for (const auto& [value, width] : std::initializer_list<std::pair<std::uint64_t, std::uint32_t>>{
             {0x0D, 8}, {3, 5}, {1, 3}, {0, 1}, {0, 1},  // profile, 48 kHz, 1024 samples, reserved, delay
             {0, 2}, {2, 6},                             // CICP layout 2
             {0, 5}, {0, 3}, {1, 5}, {0, 1},             // one channel group of two signals
             {0, 4}, {0, 1}, {0, 2}, {0, 4},             // one plain single-channel element
             {1, 1}, {0, 2}, {7, 4}, {3, 4},             // one extension: type 7, 3 bytes
             {1, 4}, {0, 4}, {0x0D, 8}, {0x0E, 8}}) {    // two sets: levels 3 and 4
        sink.put(value, width);
    }
    sink.align();
    return sink.bytes();
}

}  // namespace

TEST(MhasTemplates, SignallingPacketsDecodeFieldByField)
{
    auto decoder = MhasDecoder();
    struct Case {
        const char* what;
        Bytes packet;
        std::vector<std::string> shown;
    };
    // Expected texts are often in another base than the fields: 0x1234 is shown as 4660 and 0x123
    // as 291. Counts may be stored less one, so {1, 7} in the PCM configuration is shown as 2
    // signals.
    const Case cases[] = {
        {"user interaction",
         Packet(12, {{0, 8}, {1, 1}, {100, 10}, {200, 10}, {30, 9}, {60, 9},  // no signature, zoom area
                     {1, 1}, {2, 7}, {3, 5},                                  // advanced, two groups, preset 3
                     {1, 7}, {1, 1}, {0, 1}, {1, 1}, {10, 8}, {5, 6}, {2, 4}, {1, 1}, {40, 7},
                     {2, 7}, {0, 1}, {1, 1}, {0x1234, 16}}),
         {"advanced (preset)", "Zoom azimuth centre  100", "Preset ID  3", "Gain  40", "WIRE output ID  4660"}},
        {"earcon",
         Packet(19, {{0, 7}, {1, 1}, {5, 7}, {2, 4}, {1, 1}, {0, 2}, {2, 7}, {1, 1}, {64, 7},
                     {1, 1}, {0, 4}, {0x656E67, 24}, {2, 8}, {'H', 8}, {'i', 8}}),
         {"Earcon ID  5", "C (0)", "Gain  64", "Text  0x48 0x69"}},
        {"PCM configuration",
         Packet(20, {{1, 7}, {0, 1}, {3, 5}, {1, 3}, {5, 3}, {960, 16}, {1, 7}, {2, 7}, {100, 8}, {2, 2}, {10, 8}}),
         {"Number of PCM signals  2", "48000 Hz", "24 bits", "fixed frame size", "Fixed frame size  960",
          "Attenuation gain  10"}},
        {"PCM data", Packet(21, {{0, 7}, {9, 7}, {0, 2}, {0x01020304, 32}}), {"Signal ID  9", "PCM samples  0x01 0x02 0x03 0x04"}},
        {"loudness",
         Packet(22, {{1, 6}, {1, 2}, {3, 7}, {0, 6}, {0, 7}, {1, 1}, {0x123, 12}, {0, 1},
                     {2, 4}, {1, 4}, {120, 8}, {2, 4}, {3, 2}, {7, 4}, {20, 5}, {1, 4}, {2, 2},
                     {0, 1}, {0, 1}}),
         {"Group ID  3", "Sample peak level  291", "program loudness", "Method value  120", "mixing level",
          "Method value  20", "ITU-R BS.1770-4", "EBU R 128", "accurate", "ceiling"}},
        {"descriptors", Packet(11, {{0x05, 8}, {2, 8}, {0xABCD, 16}, {0x0A, 8}, {0, 8}}),
         {"Descriptor tag  0x05", "Descriptor data  0xAB 0xCD", "Descriptor tag  0x0A"}},
        {"sync gap", Packet(7, {{1000, 16}}), {"Sync spacing length  1000"}},
        {"marker", Packet(8, {{0x01, 8}}), {"Marker bytes  0x01"}},
        {"compatible set", mmt::writeMhasPacket(1, 1, ConfigPayloadWithCompatibleSet()),
         {"ID_CONFIG_EXT_COMPATIBLE_PROFILELVL_SET", "Number of compatible sets  2", "Low complexity profile, level 3",
          "Low complexity profile, level 4"}},
    };
    for (const Case& c : cases) {
        const std::string text = Decode(*decoder, c.packet);
        // Decode has already checked for error lines. A mismatch is looked for by its text as
        // well, so the check does not depend on the colour of that line.
        EXPECT_EQ(text.find("Size mismatch"), std::string::npos) << c.what << "\n" << text;
        for (const std::string& line : c.shown) {
            EXPECT_NE(text.find(line), std::string::npos) << c.what << ": " << line << "\n" << text;
        }
    }
}

TEST(MhasTemplates, TheLightDecoderMeasuresAConfigurationWithExtensions)
{
    auto full = MhasDecoder();
    TableDecoder::Mp2TableDecoder light;
    TableDecoder::DeriveLightDecoder(*full, light);
    const Bytes payload = ConfigPayloadWithCompatibleSet();
    EXPECT_TRUE(light.CheckMpegHPacket(1, TableDecoder::BitCursor(payload.data(), payload.size())));
    // The last level starts at bit 78 and the tenth byte ends at bit 80, so dropping the eleventh
    // byte cuts off the last six bits of that level.
    const Bytes cut(payload.begin(), payload.end() - 1);
    EXPECT_FALSE(light.CheckMpegHPacket(1, TableDecoder::BitCursor(cut.data(), cut.size())));
}

TEST(MhasTemplates, RandomPayloadsOfTheSignallingTypesStayInTheirPacket)
{
    auto decoder = MhasDecoder();
    // The seed is fixed and the sequence of mt19937 is defined by the C++ standard, so a failing
    // payload comes up again on the next run.
    std::mt19937 random(1923);
    for (const std::uint32_t type : {1u, 3u, 7u, 8u, 11u, 12u, 14u, 19u, 20u, 21u, 22u}) {
        for (int round = 0; round < 60; ++round) {
            // Lengths run from 0 to 47, so empty payloads can occur too.
            Bytes payload(random() % 48);
            for (std::uint8_t& byte : payload) {
                byte = static_cast<std::uint8_t>(random());
            }
            const Bytes packet = mmt::writeMhasPacket(type, 1, payload);
            GenTreeNode root;
            decoder->DecodeMpegHPacket(root, TableDecoder::BitCursor(packet.data(), packet.size()));
            // Random payloads may well give error lines or mismatches, which is why Decode is not
            // used. What must hold is that one packet adds exactly one node below the root.
            EXPECT_EQ(root.ChildCount(), 1u) << type;
        }
    }
}

}  // namespace MhasTemplatesTestLocal
