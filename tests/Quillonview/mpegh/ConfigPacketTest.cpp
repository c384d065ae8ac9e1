// The configuration packet: profile and sampling rules, loudspeaker layouts and signal groups.

#include "MhasTestUtil.h"

#include "Quillonview/mhas/mhasconfigpacket.h"

#include <bitset>

namespace ConfigPacketTestLocal {

using namespace MhasTest;
using mmt::SMpegh3daConfig;

namespace {

std::string Bin(std::uint64_t value, int bits)
{
    // Puts the highest bit first, so Bin(5, 4) gives 0101. Bits of the value above the given width
    // are dropped without notice, so the caller has to pick a width that holds it.
    std::string text;
    for (int i = bits - 1; i >= 0; --i) {
        text += ((value >> i) & 1u) ? '1' : '0';
    }
    return text + " ";
}

// PLI, sampling index (with its explicit frequency for 31), coreSbrFrameLengthIndex 1, reserved,
// receiverDelayCompensation; then the layout and signal-group bits given.
std::string Head(int pli, int index, int explicitFrequency = 0, int coreSbr = 1)
{
    std::string bits = Bin(pli, 8) + Bin(index, 5);
    // The 24-bit frequency is present only behind index 31; with another index the argument is
    // ignored. Head(0x0B, 3) is thus 8 + 5 + 3 + 1 + 1 = 18 bits long.
    if (index == 31) {
        bits += Bin(explicitFrequency, 24);
    }
    return bits + Bin(coreSbr, 3) + "0 1 ";
}

// A CICP stereo layout and one object group of one signal.
const std::string kStereoAndOneObject = "00 000010 " "00000 " "001 00000 ";

SMpegh3daConfig Parse(const std::string& bits)
{
    const Bytes payload = FromBits(bits);
    SMpegh3daConfig config;
    mmt::CMhasConfigPacket::parseMpegh3daConfig(payload.data(), payload.data() + payload.size(), config);
    return config;
}

}  // namespace

// ---- profile, level and sampling ---------------------------------------------------------------------

struct SamplingCase {
    const char* name;
    int pli;
    int index;
    int explicitFrequency;
    std::int32_t output;       // -1: the configuration is refused
    std::int32_t frameLength;
    // The exception text when output is -1, otherwise the expected warning. Empty in an accepted
    // case means that nothing may be logged.
    std::string thrownOrWarning;
};

class ConfigSampling : public testing::TestWithParam<SamplingCase> {};

TEST_P(ConfigSampling, DerivesTheOutputOrRefuses)
{
    const SamplingCase& c = GetParam();
    LogCapture log;
    SMpegh3daConfig config;
    const std::string thrown = Thrown([&] { config = Parse(Head(c.pli, c.index, c.explicitFrequency) + kStereoAndOneObject); });
    // A refused case ends here: config was never assigned, so there are no derived values to
    // compare, and the log is left unchecked.
    if (c.output < 0) {
        EXPECT_EQ(thrown, c.thrownOrWarning);
        return;
    }
    ASSERT_EQ(thrown, "none");
    EXPECT_EQ(config.outputSamplingFrequency, c.output);
    EXPECT_EQ(config.outputFrameLength, c.frameLength);
    EXPECT_TRUE(config.receiverDelayCompensation);
    if (c.thrownOrWarning.empty()) {
        EXPECT_TRUE(log.lines.empty());
    } else {
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(LogCapture::TagLevel(log.lines[0]), "mhasp:W");
        EXPECT_EQ(LogCapture::Message(log.lines[0]), c.thrownOrWarning);
    }
}

const char* const kWarn48 = "Ambiguous resampling ratio found. Assuming output sampling frequency of 48000.";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigSampling,
    testing::Values(
        SamplingCase{"pli_0B_48k", 0x0B, 3, 0, 48000, 1024, ""},
        SamplingCase{"pli_0D_32k_ratio_1_5", 0x0D, 5, 0, 48000, 1536, ""},
        SamplingCase{"pli_0D_16k_ratio_3", 0x0D, 8, 0, 48000, 3072, ""},
        SamplingCase{"pli_0F_48k_warns", 0x0F, 3, 0, 48000, 1024, kWarn48},
        SamplingCase{"pli_14_32k_warns", 0x14, 5, 0, 48000, 1536, kWarn48},
        SamplingCase{"pli_0F_96k", 0x0F, 0, 0, 96000, 1024, ""},
        SamplingCase{"pli_0B_explicit_29400", 0x0B, 31, 29400, 44100, 1536, ""},
        SamplingCase{"pli_10_passes", 0x10, 3, 0, 48000, 1024, ""},
        SamplingCase{"pli_0C_96k_refused", 0x0C, 0, 0, -1, 0, "runtime_error: Invalid sampling frequency found."},
        SamplingCase{"pli_0B_12k_unknown", 0x0B, 9, 0, -1, 0, "runtime_error: Unknown sampling frequency found."},
        SamplingCase{"reserved_index", 0x0B, 13, 0, -1, 0, "runtime_error: Unknown sampling frequency found."},
        SamplingCase{"pli_0A", 0x0A, 3, 0, -1, 0, "runtime_error: Unsupported profile level indication"},
        SamplingCase{"pli_15", 0x15, 3, 0, -1, 0, "runtime_error: Unsupported profile level indication"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigPacket, RefusesAnotherCoreFrameLengthAndAnEmptyPayload)
{
    LogCapture log;
    EXPECT_EQ(Thrown([&] { Parse(Head(0x0B, 3, 0, 2) + kStereoAndOneObject); }),
              "runtime_error: Wrong coreSbrFrameLengthIndex found.");
    EXPECT_EQ(Thrown([&] { Parse(""); }), "runtime_error: Invalid payload provided.");
    // The 18 bits of Head end before the layout, so this fails in a guarded read for lack of data
    // and not on a rule about the content.
    EXPECT_EQ(Thrown([&] { Parse(Head(0x0B, 3)); }), "invalid_argument: Not enough bits left in bitparser.");
}

// ---- loudspeaker layouts ---------------------------------------------------------------------------

TEST(ConfigLayout, CicpLayoutIndicesGiveTheirLoudspeakerCounts)
{
    LogCapture log;
    for (const auto& [index, speakers] : {std::pair{6, 6u}, std::pair{11, 7u}, std::pair{13, 24u}, std::pair{20, 14u}}) {
        // Layout type 00 is followed by a 6-bit index, and the loudspeaker count follows from that
        // index, not from a field of its own. The tail is one object group of one signal, as both
        // counts are stored less one.
        const SMpegh3daConfig config = Parse(Head(0x0B, 3) + "00 " + Bin(index, 6) + "00000 001 00000");
        EXPECT_EQ(config.referenceLayout->speakerLayoutType, 0u);
        EXPECT_EQ(config.referenceLayout->CICPspeakerLayoutIdx, index);
        EXPECT_EQ(config.referenceLayout->numSpeakers, speakers) << index;
    }
    // Index 20 is accepted above, so 21 is the first refused at the upper end. The 6-bit field can
    // carry both bad values, so the parser has to check the range.
    for (const int index : {0, 21}) {
        EXPECT_EQ(Thrown([&] { Parse(Head(0x0B, 3) + "00 " + Bin(index, 6) + "00000 001 00000"); }),
                  "runtime_error: No valid cicp index found.");
    }
}

TEST(ConfigLayout, ACicpLoudspeakerListKeepsEveryIndex)
{
    // Layout type 01 holds the count less one, 00010 for three, and then 7 bits per loudspeaker.
    // The order 2, 0, 1 would expose a list that is sorted or that drops index 0.
    const SMpegh3daConfig config = Parse(Head(0x0B, 3) + "01 00010 " + Bin(2, 7) + Bin(0, 7) + Bin(1, 7) + "00000 001 00000");
    EXPECT_EQ(config.referenceLayout->numSpeakers, 3u);
    EXPECT_EQ(config.referenceLayout->CICPspeakerIdx, (std::vector<std::uint8_t>{2, 0, 1}));
}

TEST(ConfigLayout, FlexibleLoudspeakersByIndexAndByAngles)
{
    // angularPrecision 0; four loudspeakers:
    //   CICP index 3 (LFE, azimuth 0, elevation -15): no pair bit;
    //   angles: elevation class 3, 7 x 5 = 35 degrees down, azimuth 6 x 5 = 30 to the right, not LFE,
    //           with its symmetric pair (counts twice);
    //   angles: elevation class 0, azimuth index 36 (180 degrees): no direction bit, no pair bit.
    const std::string speakers = "1 0000011 "
                                 "0 11 00111 1 000110 1 0 1 "
                                 "0 00 100100 0 ";
    const SMpegh3daConfig config = Parse(Head(0x0B, 3) + "10 00011 0 " + speakers + "00000 001 00000");
    const auto& layout = *config.referenceLayout;
    // Three descriptions make four loudspeakers, because the symmetric pair is stored once and
    // counted twice. Reading has to stop on the number of loudspeakers; a fourth description would
    // eat into the signal groups.
    EXPECT_EQ(layout.numSpeakers, 4u);
    ASSERT_EQ(layout.speakerDescriptions.size(), 3u);
    const auto& lfe = layout.speakerDescriptions[0];
    // The stream holds only the index for this loudspeaker, so its angles and LFE flag are derived
    // from the index.
    EXPECT_EQ(lfe.CICPspeakerIdx, 3u);
    EXPECT_TRUE(lfe.isLFE);
    EXPECT_EQ(lfe.elevationAngle, -15);
    EXPECT_FALSE(lfe.canHaveSymmetricPair);
    const auto& pair = layout.speakerDescriptions[1];
    // 255 marks a loudspeaker given by angles and without a CICP index. Down and right are
    // negative, hence -35 and -30 below.
    EXPECT_EQ(pair.CICPspeakerIdx, 255u);
    EXPECT_EQ(pair.elevationAngle, -35);
    EXPECT_EQ(pair.azimuthAngle, -30);
    EXPECT_TRUE(pair.canHaveSymmetricPair);
    const auto& back = layout.speakerDescriptions[2];
    EXPECT_EQ(back.azimuthAngle, 180);
    EXPECT_FALSE(back.canHaveSymmetricPair);
    ASSERT_EQ(config.signals3d.signalGroups.size(), 1u) << "the signal groups follow right after the last bit";
    EXPECT_EQ(config.signals3d.signalGroups[0]->signalGroupType, 1u);
}

TEST(ConfigLayout, FlexibleAzimuthIndicesAboveTheRangeAreRefused)
{
    LogCapture log;
    // 100101 is 37, and 37 x 5 = 185 degrees exceeds 180, while 36 passed in the test above. The
    // layout and group bits after the angle keep the data long enough for the range check to be
    // what fails.
    EXPECT_EQ(Thrown([&] { Parse(Head(0x0B, 3) + "10 00000 0 0 00 100101 0 00000 001 00000"); }),
              "runtime_error: Azimuth angle index out of range.");
    // Precision 1: 8-bit azimuth of 181.
    EXPECT_EQ(Thrown([&] { Parse(Head(0x0B, 3) + "10 00000 1 0 00 10110101 0 00000 001 00000"); }),
              "runtime_error: Azimuth angle index out of range.");
}

// ---- signal groups ---------------------------------------------------------------------------------

TEST(ConfigSignals, IndicesAreHandedOutInOrderAndHoaTakesOne)
{
    // 5.1 reference; channels of 6 (reference layout), objects of 4, HOA of 9.
    const SMpegh3daConfig config =
        Parse(Head(0x0B, 3) + "00 000110 " + "00010 " + "000 00101 0 " + "001 00011 " + "011 01000 ");
    // 00010 announces 2 + 1 groups, of types 0, 1 and 3. The single 0 bit after the channel count
    // says that no own layout follows, so that group points at the reference layout object itself.
    const auto& signals = config.signals3d;
    ASSERT_EQ(signals.signalGroups.size(), 3u);
    EXPECT_EQ(signals.signalGroups[0]->audioChannelLayout, config.referenceLayout) << "shares the reference layout";
    EXPECT_EQ(signals.signalGroups[0]->channelSignalCount, 6u);
    EXPECT_EQ(signals.signalGroups[1]->objectSignalCount, 4u);
    EXPECT_EQ(signals.signalGroups[2]->hoaSignalCount, 9u);
    EXPECT_EQ(signals.signalGroups[2]->signalIndices, (std::vector<std::uint8_t>{10}));
    // 6 channels, 4 objects and 1 entry for HOA make 11. The nine HOA signals share index 10, so
    // the map size is not the sum of the signal counts.
    ASSERT_EQ(signals.signalMap.size(), 11u);
    for (std::uint8_t i = 0; i < 6; ++i) {
        EXPECT_EQ(signals.signalMap.at(i).group, signals.signalGroups[0]);
        EXPECT_EQ(signals.signalMap.at(i).position, i);
    }
    for (std::uint8_t i = 6; i < 10; ++i) {
        EXPECT_EQ(signals.signalMap.at(i).group, signals.signalGroups[1]);
        // The position restarts at 0 in a new group: map index 9 is position 3 of the objects.
        EXPECT_EQ(signals.signalMap.at(i).position, i - 6);
    }
    EXPECT_EQ(signals.signalMap.at(10).group, signals.signalGroups[2]);
    EXPECT_EQ(signals.signalGroups[2]->groupIndex, 2u);
}

TEST(ConfigSignals, AChannelGroupMayCarryItsOwnLayout)
{
    const SMpegh3daConfig config = Parse(Head(0x0B, 3) + "00 000110 " + "00000 " + "000 00001 1 00 000010 ");
    const auto& group = *config.signals3d.signalGroups[0];
    ASSERT_NE(group.audioChannelLayout, nullptr);
    // This compares pointers, so it proves a separate layout object. Its index 2, against 6 in the
    // reference, shows that it was filled from the bits after the 1 flag.
    EXPECT_NE(group.audioChannelLayout, config.referenceLayout);
    EXPECT_EQ(group.audioChannelLayout->CICPspeakerLayoutIdx, 2u);
}

TEST(ConfigSignals, UnsupportedSignalGroupTypesAreNamed)
{
    LogCapture log;
    // Type 2 lies between the accepted types 1 and 3, so an upper limit on the type alone would
    // not catch it.
    EXPECT_EQ(Thrown([&] { Parse(Head(0x0B, 3) + "00 000010 00000 010 00000"); }),
              "runtime_error: Signal group type 2 is not supported.");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Signal group type 2 is not supported."), std::string::npos);
}

// ---- packet ----------------------------------------------------------------------------------------

TEST(ConfigPacket, WrittenConfigurationsReadBackAndSetPayloadKeepsTheOldOnFailure)
{
    SMpegh3daConfig written;
    written.mpegh3daProfileLevelIndication = 0x0C;
    written.usacSamplingFrequencyIndex = 3;
    written.coreSbrFrameLengthIndex = 1;
    written.usacSamplingFrequency = 48000;
    written.referenceLayout = std::make_shared<mmt::SSpeakerConfig3d>();
    written.referenceLayout->speakerLayoutType = 0;
    written.referenceLayout->CICPspeakerLayoutIdx = 6;
    auto channels = std::make_shared<mmt::SSignalGroup>();
    channels->signalGroupType = 0;
    channels->numberOfSignals = 6;
    // Sharing the pointer mirrors what the parser builds for a channel group that has no layout of
    // its own.
    channels->audioChannelLayout = written.referenceLayout;
    written.signals3d.signalGroups.push_back(channels);
    const Bytes bytes = mmt::writeMhasPacket(1, 1, mmt::writeMpegh3daConfig(written));

    mmt::ByteIter begin = bytes.data();
    auto packet = mmt::createMhasPacket(begin, bytes.data() + bytes.size());
    // The raw pointer refers to the object that packet owns, so packet has to stay alive until the
    // last check. The cast gives null if the packet was created as another type.
    auto* config = dynamic_cast<mmt::CMhasConfigPacket*>(packet.get());
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->packetName(), "Config-Packet");
    EXPECT_EQ(config->config().mpegh3daProfileLevelIndication, 0x0C);
    // The written structure never set numSpeakers; the 6 is derived again from layout index 6
    // while reading.
    EXPECT_EQ(config->config().referenceLayout->numSpeakers, 6u);
    EXPECT_EQ(config->config().signals3d.signalGroups.at(0)->numberOfSignals, 6u);

    LogCapture log;
    // A copy is needed here, since a reference could change together with the packet and make the
    // last comparison pointless.
    const Bytes old = config->payload();
    const Bytes bad = {0x0A, 0x19, 0x00};
    EXPECT_EQ(Thrown([&] { config->setPayload(bad.data(), bad.data() + bad.size()); }),
              "runtime_error: Unsupported profile level indication");
    // The first byte of the bad payload is profile 0x0A, which is refused. The old bytes must
    // still be in place afterwards, so setPayload may not give them up before the new ones have
    // parsed.
    EXPECT_EQ(config->payload(), old);
}

}  // namespace ConfigPacketTestLocal
