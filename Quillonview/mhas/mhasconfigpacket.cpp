/*
 * Turns the payload of a configuration packet into an SMpegh3daConfig in one forward pass of a bit
 * reader, so the order of the reads is the order of the fields in the stream. The constructor and
 * setPayload both end in parseMpegh3daConfig, which reads the header, rejects what is not
 * supported, derives the output rate and frame length, and then reads the reference layout and the
 * signal groups. The layout has to come first because groups without a layout of their own share
 * that object. A value that is not accepted ends the parse with an exception and leaves the record
 * partly filled.
 */
#include "Quillonview/mhas/mhasconfigpacket.h"

#include "Quillonview/mhas/bitparserwrapper.h"
#include "Quillonview/mhas/mhaslog.h"

#include <stdexcept>

namespace mmt {

// ---- constant tables -------------------------------------------------------------------------------

namespace {

// Core sampling frequency by usacSamplingFrequencyIndex; 0 for reserved indices.
constexpr std::int32_t kSamplingFrequencies[31] = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350, 0,     0,     57600,
    51200, 40000, 38400, 34150, 28800, 25600, 20000, 19200, 17075, 14400, 12800, 9600,  0,    0,     0};

// Output rate divided by coded rate: 64000 * 1.5 is 96000, 16000 * 3 is 48000. Rates missing here
// are refused. 58800, 29400 and 14700 are not in kSamplingFrequencies and can come only from an
// explicitly coded rate.
const std::map<std::int32_t, double> RESAMPLING_RATIOS = {
    {96000, 1.0}, {88200, 1.0}, {64000, 1.5}, {58800, 1.5}, {48000, 1.0}, {44100, 1.0},
    {32000, 1.5}, {29400, 1.5}, {24000, 2.0}, {22050, 2.0}, {16000, 3.0}, {14700, 3.0},
};

// Speakers by CICP layout index, LFE channels included: layout 6 is 5.1 and counts 6. A missing
// index is an error for parseSpeakerConfig3d and 0 for cicpLayoutSpeakerCount.
const std::map<std::uint32_t, std::uint32_t> NUM_SPEAKERS = {
    {1, 1},  {2, 2},  {3, 3},   {4, 4},  {5, 5},   {6, 6},   {7, 8},   {8, 2},   {9, 3},   {10, 4},
    {11, 7}, {12, 8}, {13, 24}, {14, 8}, {15, 12}, {16, 10}, {17, 12}, {18, 14}, {19, 12}, {20, 14},
};

// Azimuth by CICP loudspeaker index; indices 11, 12 and above 42 have none.
constexpr std::int16_t kNoAzimuth = 1000;
// The mark 1000 lies outside -180 to 180, so it cannot be mistaken for an angle.
constexpr std::int16_t kCicpAzimuth[43] = {
    30,  -30, 0,   0,   110,  -110, 22,  -22, 135, -135, 180, kNoAzimuth, kNoAzimuth, 90,  -90,
    60,  -60, 30,  -30, 0,    135,  -135, 180, 90, -90,  0,   45,         45,         -45, 0,
    110, -110, 45, -45, 45,   -45,  -45, 26,  -26, 13,   -13, 150,        -150};

// Degrees by loudspeaker index. An index outside the listed ranges gives 0, also one beyond the
// azimuth table. Index 17 gives 35 here and 30 in kCicpAzimuth: upper layer, front left.
std::int8_t CicpElevation(std::uint32_t index)
{
    if (index == 3 || index == 36 || (index >= 26 && index <= 29)) {
        return -15;
    }
    if ((index >= 17 && index <= 24) || (index >= 30 && index <= 33)) {
        return 35;
    }
    return index == 25 ? 90 : 0;
}

bool CicpIsLfe(std::uint32_t index) { return index == 3 || index == 26 || index == 36; }

// Type 0 is a table index and takes its count from NUM_SPEAKERS. The other types code the count;
// type 1 follows it with loudspeaker indices, type 2 with full descriptions, and type 3 with
// nothing more.
void parseSpeakerConfig3d(BitParserWrapper& reader, SSpeakerConfig3d& layout)
{
    layout.speakerLayoutType = reader.readU8(2);
    if (layout.speakerLayoutType == 0) {
        const std::uint8_t cicpSpeakerLayoutIdx = reader.readU8(6);
        layout.CICPspeakerLayoutIdx = cicpSpeakerLayoutIdx;
        MHAS_CHECK(NUM_SPEAKERS.count(cicpSpeakerLayoutIdx) != 0, std::runtime_error, "No valid cicp index found.");
        layout.numSpeakers = NUM_SPEAKERS.at(cicpSpeakerLayoutIdx);
        return;
    }
    // Coded as count minus one, so a coded 0 is one speaker.
    layout.numSpeakers = static_cast<std::uint32_t>(reader.readEscapedValue(5, 8, 16) + 1);
    if (layout.speakerLayoutType == 1) {
        for (std::uint32_t i = 0; i < layout.numSpeakers; ++i) {
            layout.CICPspeakerIdx.push_back(reader.readU8(7));
        }
    } else if (layout.speakerLayoutType == 2) {
        // One flag for the whole list: steps of 1 degree if set, else of 5 degrees.
        const bool angularPrecision = reader.readBool();
        for (std::uint32_t i = 0; i < layout.numSpeakers; ++i) {
            SSpeakerDescription speaker;
            if (reader.readBool()) {
                speaker.CICPspeakerIdx = reader.readU8(7);
                // Seven bits reach 127, so the bound has to be tested before the table is read. A
                // speaker without a table azimuth keeps 0.
                if (speaker.CICPspeakerIdx < 43 && kCicpAzimuth[speaker.CICPspeakerIdx] != kNoAzimuth) {
                    speaker.azimuthAngle = kCicpAzimuth[speaker.CICPspeakerIdx];
                }
                // This also decides whether a pair bit is read below, so a wrong azimuth here
                // would shift every later field.
                speaker.canHaveSymmetricPair = speaker.azimuthAngle != 0 && speaker.azimuthAngle != 180;
                speaker.elevationAngle = CicpElevation(speaker.CICPspeakerIdx);
                speaker.isLFE = CicpIsLfe(speaker.CICPspeakerIdx);
            } else {
                const std::uint8_t elevationClass = reader.readU8(2);
                if (elevationClass == 1) {
                    speaker.elevationAngle = 35;
                } else if (elevationClass == 2) {
                    speaker.elevationAngle = -15;
                } else if (elevationClass == 3) {
                    int angle = angularPrecision ? reader.readU8(7) : reader.readU8(5) * 5;
                    // A sign bit exists only for a non-zero angle; the && keeps it from being read
                    // otherwise. A coarse value of 6 gives 30, or -30 with the sign bit set.
                    if (angle != 0 && reader.readBool()) {
                        angle = -angle;
                    }
                    speaker.elevationAngle = static_cast<std::int8_t>(angle);
                }
                int azimuthAngle = 0;
                if (!angularPrecision) {
                    const std::uint8_t value = reader.readU8(6);
                    // Six bits reach 63, but 36 * 5 is already 180.
                    MHAS_CHECK(value <= 36, std::runtime_error, "Azimuth angle index out of range.");
                    azimuthAngle = value * 5;
                } else {
                    azimuthAngle = reader.readU8(8);
                    MHAS_CHECK(azimuthAngle <= 180, std::runtime_error, "Azimuth angle index out of range.");
                }
                // 0 and 180 degrees have no mirrored position, so the stream holds neither a sign
                // bit nor a pair bit for them.
                if (azimuthAngle != 0 && azimuthAngle != 180) {
                    if (reader.readBool()) {
                        azimuthAngle = -azimuthAngle;
                    }
                    speaker.canHaveSymmetricPair = true;
                }
                speaker.azimuthAngle = static_cast<std::int16_t>(azimuthAngle);
                speaker.isLFE = reader.readBool();
            }
            layout.speakerDescriptions.push_back(speaker);
            // A set bit says that the mirrored speaker exists too; it is counted in numSpeakers
            // but has no description of its own. A count of 5 made of a centre and two pairs takes
            // i through 0, 1 and 3 and leaves three descriptions.
            if (speaker.canHaveSymmetricPair && reader.readBool()) {
                ++i;
            }
        }
    }
}

// signalCounter runs on through all groups of one configuration, so each group takes the indices
// that follow those of the group before it.
void parseSignalGroup(BitParserWrapper& reader, SSignalGroup& group, const std::shared_ptr<SSpeakerConfig3d>& reference,
                      std::uint8_t& signalCounter)
{
    const std::uint8_t type = reader.readU8(3);
    group.numberOfSignals = static_cast<std::uint32_t>(reader.readEscapedValue(5, 8, 16) + 1);
    auto giveSignals = [&](std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            group.signalIndices.push_back(signalCounter++);
        }
    };
    switch (type) {
    case 0:
        group.signalGroupType = type;
        group.channelSignalCount += group.numberOfSignals;
        if (reader.readBool()) {
            group.audioChannelLayout = std::make_shared<SSpeakerConfig3d>();
            parseSpeakerConfig3d(reader, *group.audioChannelLayout);
        } else {
            // Shares the object instead of copying it; a change to the reference layout would show
            // in each such group.
            group.audioChannelLayout = reference;
        }
        giveSignals(group.numberOfSignals);
        break;
    case 1:
        group.signalGroupType = type;
        group.objectSignalCount += group.numberOfSignals;
        giveSignals(group.numberOfSignals);
        break;
    case 3:
        group.signalGroupType = type;
        group.hoaSignalCount += group.numberOfSignals;
        // An HOA group takes one index however many signals it has: after 6 channels, an HOA group
        // of 16 signals gets only index 6.
        giveSignals(1);
        break;
    default:
        MHAS_CHECK(false, std::runtime_error, "Signal group type %d is not supported.", type);
    }
}

void parseSignals3d(BitParserWrapper& reader, SSignals3d& signals, const std::shared_ptr<SSpeakerConfig3d>& reference)
{
    // Coded minus one in five bits, which gives 1 to 32 groups.
    signals.numSignalGroups = static_cast<std::uint8_t>(reader.readU8(5) + 1);
    std::uint8_t signalCounter = 0;
    for (std::uint32_t g = 0; g < signals.numSignalGroups; ++g) {
        auto group = std::make_shared<SSignalGroup>();
        parseSignalGroup(reader, *group, reference, signalCounter);
        group->groupIndex = static_cast<std::uint8_t>(g);
        for (std::size_t j = 0; j < group->signalIndices.size(); ++j) {
            // Reverse lookup from a signal index. With 2 channels followed by 3 objects, index 3
            // leads to the second group at position 1.
            signals.signalMap[group->signalIndices[j]] = SSignalRef{group, static_cast<std::uint8_t>(j)};
        }
        signals.signalGroups.push_back(group);
    }
}

}  // namespace

std::uint32_t cicpLayoutSpeakerCount(std::uint32_t index)
{
    const auto it = NUM_SPEAKERS.find(index);
    return it == NUM_SPEAKERS.end() ? 0 : it->second;
}

// ---- packet ----------------------------------------------------------------------------------------

CMhasConfigPacket::CMhasConfigPacket(ByteIter& begin, ByteIter end) : CMhasPacket(begin, end)
{
    // The base constructor has already read the type and the payload at this point.
    MHAS_CHECK(EMhasPacketType(packetType()) == EMhasPacketType::PACTYP_MPEGH3DACFG, std::invalid_argument,
               "Invalid packet type.");
    const std::vector<std::uint8_t>& bytes = rawPayload();
    parseMpegh3daConfig(bytes.data(), bytes.data() + bytes.size(), m_config);
}

void CMhasConfigPacket::setPayload(ByteIter begin, ByteIter end)
{
    // Parsing appends to vectors and leaves some fields untouched, so old values would mix with
    // the new ones without this reset. The stored bytes are replaced only after the parse has
    // succeeded.
    m_config = SMpegh3daConfig{};
    parseMpegh3daConfig(begin, end, m_config);
    CMhasPacket::setPayload(begin, end);
}

void CMhasConfigPacket::parseMpegh3daConfig(ByteIter begin, ByteIter end, SMpegh3daConfig& config)
{
    MHAS_CHECK(begin < end, std::runtime_error, "Invalid payload provided.");
    BitParserWrapper reader(begin, end);
    const std::uint8_t profileLevelIndication = reader.readU8(8);
    config.mpegh3daProfileLevelIndication = profileLevelIndication;
    config.usacSamplingFrequencyIndex = reader.readU8(5);
    std::int32_t samplingFrequency = 0;
    // 31 announces an explicit rate of 24 bits. The table ends at index 30, so this test also
    // keeps the lookup in range.
    if (config.usacSamplingFrequencyIndex == 31) {
        samplingFrequency = static_cast<std::int32_t>(reader.readU32(24));
    } else {
        samplingFrequency = kSamplingFrequencies[config.usacSamplingFrequencyIndex];
    }
    config.usacSamplingFrequency = samplingFrequency;
    const std::uint8_t coreSbrFrameLengthIndex = reader.readU8(3);
    config.coreSbrFrameLengthIndex = coreSbrFrameLengthIndex;
    // Has to be consumed, or the flag after it would be read from the wrong bit.
    reader.readBool();  // reserved
    config.receiverDelayCompensation = reader.readBool();

    MHAS_CHECK(profileLevelIndication >= 0x0B && profileLevelIndication <= 0x14, std::runtime_error,
               "Unsupported profile level indication");
    MHAS_CHECK(coreSbrFrameLengthIndex == 1, std::runtime_error, "Wrong coreSbrFrameLengthIndex found.");
    // Only these two levels may go above 48000. The warnings change nothing, as the table below
    // gives what they announce: 48000 * 1 and 32000 * 1.5 are both 48000, 44100 * 1 and 29400 *
    // 1.5 both 44100.
    if (profileLevelIndication == 0x0F || profileLevelIndication == 0x14) {
        if (samplingFrequency == 48000 || samplingFrequency == 32000) {
            logMessage("mhasp", "W", "Ambiguous resampling ratio found. Assuming output sampling frequency of 48000.");
        } else if (samplingFrequency == 44100 || samplingFrequency == 29400) {
            logMessage("mhasp", "W", "Ambiguous resampling ratio found. Assuming output sampling frequency of 44100.");
        }
    } else {
        MHAS_CHECK(samplingFrequency <= 48000, std::runtime_error, "Invalid sampling frequency found.");
    }
    // Also catches reserved indices: their rate of 0 passes the upper limit but has no ratio.
    MHAS_CHECK(RESAMPLING_RATIOS.count(samplingFrequency) > 0, std::runtime_error, "Unknown sampling frequency found.");
    const double ratio = RESAMPLING_RATIOS.at(samplingFrequency);
    // The ratios are exact in binary, so the casts lose nothing: 32000 gives 48000 and a frame of
    // 1536 samples, 16000 gives 48000 and 3072.
    config.outputSamplingFrequency = static_cast<std::int32_t>(samplingFrequency * ratio);
    config.outputFrameLength = static_cast<std::int32_t>(ratio * 1024);

    // A new object for each parse, so holders of an earlier layout do not see it change.
    config.referenceLayout = std::make_shared<SSpeakerConfig3d>();
    parseSpeakerConfig3d(reader, *config.referenceLayout);
    parseSignals3d(reader, config.signals3d, config.referenceLayout);
}

}  // namespace mmt
