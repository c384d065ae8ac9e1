#pragma once
// The sample description of a track and the sample entries read from it: the generic audio,
// visual, hint and metadata entries, the AVC, HEVC, MPEG-4 and MPEG-H entries with their
// configuration records, and the small boxes that entries hold. The configuration of a coded
// entry is found among all of its children, whatever stands before it (bit rate, colour,
// pixel aspect boxes).

#include "Quillonview/mp4/Box.h"
#include "Quillonview/mp4/Descriptors.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Mp4 {

class SampleEntry : public Box {
public:
    // Box header, six reserved bytes, data_reference_index.
    void Parse(ByteReader& reader) override;

    std::array<std::uint8_t, 6> m_reserved{};
    std::uint16_t m_dataReferenceIndex = 0;
};

class PixelAspectRatio : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("pasp")};
    void Parse(ByteReader& reader) override;

    std::uint32_t m_hSpacing = 0;
    std::uint32_t m_vSpacing = 0;
};

class CleanAperture : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("clap")};
    void Parse(ByteReader& reader) override;

    std::uint32_t m_cleanApertureWidthN = 0;
    std::uint32_t m_cleanApertureWidthD = 0;
    std::uint32_t m_cleanApertureHeightN = 0;
    std::uint32_t m_cleanApertureHeightD = 0;
    std::uint32_t m_horizOffN = 0;
    std::uint32_t m_horizOffD = 0;
    std::uint32_t m_vertOffN = 0;
    std::uint32_t m_vertOffD = 0;
};

class VisualSampleEntry : public SampleEntry {
public:
    // The sample-entry fields, the visual fields, then "clap" and "pasp" when they are the first
    // children, in that order.
    void Parse(ByteReader& reader) override;

    std::uint16_t m_preDefined = 0;
    std::uint16_t m_reserved1 = 0;
    std::array<std::uint32_t, 3> m_preDefined2{};
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    std::uint32_t m_horizresolution = 0;  // 16.16 fixed point as read
    std::uint32_t m_vertresolution = 0;
    std::uint32_t m_reserved2 = 0;
    std::uint16_t m_frameCount = 0;
    std::array<std::uint8_t, 32> m_compressorname{};
    std::uint16_t m_depth = 0;
    std::int16_t m_preDefined3 = 0;
    CleanAperture m_cleanAperture;
    PixelAspectRatio m_pixelAspectRatio;

    // The fields only, no child (the derived entries read their children after them).
    void ParseFields(ByteReader& reader);
};

class AudioSampleEntry : public SampleEntry {
public:
    // The sample-entry fields, 8 reserved bytes, channelcount, samplesize, 2 + 2 bytes passed
    // over, samplerate (16.16 fixed point as read). No child is read here.
    void Parse(ByteReader& reader) override;

    std::uint16_t m_channelcount = 0;
    std::uint16_t m_samplesize = 0;
    std::uint32_t m_samplerate = 0;
};

// "hint" as a generic entry: every byte after the box header.
class HintSampleEntry : public SampleEntry {
public:
    void Parse(ByteReader& reader) override;

    std::vector<std::uint8_t> m_data;
};

// "meta" standing as a sample entry: the sample-entry fields only.
class MetaDataSampleEntry : public SampleEntry {
};

// "m4ds": the header only.
class MPEG4ExtensionDescriptorsBox : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("m4ds")};
};

// The AVC decoder configuration record ("avcC", also read from "avcn").
class AVCConfigurationBox : public Box {
public:
    static constexpr std::array<std::uint32_t, 2> kCodes{FourCc("avcC"), FourCc("avcn")};

    // The record; the extension of the high profiles (100, 110, 122, 144) is read when its
    // first byte has its six reserved bits set. Does not move to the end of the box.
    void Parse(ByteReader& reader) override;

    std::uint8_t m_configurationVersion = 0;
    std::uint8_t m_AVCProfileIndication = 0;
    std::uint8_t m_profileCompatibility = 0;
    std::uint8_t m_AVCLevelIndication = 0;
    std::int32_t m_reserved1 = 0;
    std::int32_t m_lengthSizeMinusOne = 0;
    std::int32_t m_reserved2 = 0;
    std::int32_t m_numOfSequenceParameterSets = 0;
    std::vector<std::vector<std::uint8_t>> m_sequenceParameterSets;
    std::uint16_t m_sequenceParameterSetLength = 0;
    std::vector<std::uint8_t> m_sequenceParameterSetNALUnit;
    std::uint8_t m_numOfPictureParameterSets = 0;
    std::vector<std::vector<std::uint8_t>> m_pictureParameterSets;
    std::uint16_t m_pictureParameterSetLength = 0;
    std::vector<std::uint8_t> m_pictureParameterSetNALUnit;
    std::int32_t m_chromaFormat = 0;
    std::int32_t m_bitDepthLumaMinus8 = 0;
    std::int32_t m_bitDepthChromaMinus8 = 0;
    std::uint8_t m_numOfSequenceParameterSetExt = 0;
    std::vector<std::vector<std::uint8_t>> m_sequenceParameterSetExts;
    std::uint16_t m_sequenceParameterSetExtLength = 0;
    std::vector<std::uint8_t> m_sequenceParameterSetExtNALUnit;
};

struct HevcNalUnit {
    std::uint16_t nalUnitLength = 0;
    std::vector<std::uint8_t> nalUnit;
};

struct HevcNalArray {
    std::uint8_t arrayCompleteness = 0;
    std::uint8_t nalUnitType = 0;
    std::uint16_t numNalus = 0;
    std::vector<HevcNalUnit> nalUnits;
};

// The HEVC decoder configuration record ("hvcC").
class HevcConfiguationBox : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("hvcC")};

    // The record, field by field; does not move to the end of the box.
    void Parse(ByteReader& reader) override;

    std::uint8_t m_configurationVersion = 1;
    std::uint8_t m_generalProfileSpace = 0;
    std::uint8_t m_generalTierFlag = 0;
    std::uint8_t m_generalProfileIdc = 0;
    std::uint32_t m_generalProfileCompatibilityFlags = 0;
    std::uint64_t m_generalConstraintIndicatorFlags = 0;
    std::uint8_t m_generalLevelIdc = 0;
    std::uint16_t m_minSpatialSegmentationIdc = 0;
    std::uint8_t m_parallelismType = 0;
    std::uint8_t m_chromaFormat = 0;
    std::uint8_t m_bitDepthLumaMinus8 = 0;
    std::uint8_t m_bitDepthChromaMinus8 = 0;
    std::uint16_t m_avgFrameRate = 0;
    std::uint8_t m_constantFrameRate = 0;
    std::uint8_t m_numTemporalLayers = 0;
    std::uint8_t m_temporalIdNested = 0;
    std::uint8_t m_lengthSizeMinusOne = 0;
    std::uint8_t m_numOfArrays = 0;
    std::vector<HevcNalArray> m_arrays;
};

class AVCSampleEntry : public VisualSampleEntry {
public:
    static constexpr std::array<std::uint32_t, 2> kCodes{FourCc("avc1"), FourCc("avc3")};

    // The visual fields, then every child in a reader of its own: "clap", "pasp", "avcC"/"avcn"
    // and "m4ds" are read wherever they stand.
    void Parse(ByteReader& reader) override;

    AVCConfigurationBox m_avcConfig;
    MPEG4ExtensionDescriptorsBox m_extensions;
};

class AVC2SampleEntry : public VisualSampleEntry {
public:
    static constexpr std::array<std::uint32_t, 2> kCodes{FourCc("avc2"), FourCc("avc4")};

    // As the AVC entry.
    void Parse(ByteReader& reader) override;

    AVCConfigurationBox m_avcConfig;
    MPEG4ExtensionDescriptorsBox m_extensions;
};

class HevcSampleEntry : public VisualSampleEntry {
public:
    static constexpr std::array<std::uint32_t, 2> kCodes{FourCc("hvc1"), FourCc("hev1")};

    // As the AVC entry, with "hvcC".
    void Parse(ByteReader& reader) override;

    HevcConfiguationBox m_hevcConfig;
    MPEG4ExtensionDescriptorsBox m_extensions;
};

class MP4VisualSampleEntry : public VisualSampleEntry {
public:
    static constexpr std::array<std::uint32_t, 2> kCodes{FourCc("mp4v"), FourCc("encv")};

    // The visual fields, then every child in a reader of its own: "esds" and "hvcC" in any order.
    void Parse(ByteReader& reader) override;

    ESD m_esd;
    HevcConfiguationBox m_hevcConfig;
};

class MP4AudioSampleEntry : public AudioSampleEntry {
public:
    static constexpr std::array<std::uint32_t, 2> kCodes{FourCc("mp4a"), FourCc("enca")};

    // The audio fields, then every child in a reader of its own: "esds" wherever it stands.
    void Parse(ByteReader& reader) override;

    ESD m_esd;
};

class MpegSampleEntry : public SampleEntry {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("mp4s")};

    void Parse(ByteReader& reader) override;

    ESD m_esd;
};

// The MPEG-H profile-and-level compatibility set ("mhaP").
class MhaCompatibilitySetBox : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("mhaP")};

    // Header, an 8-bit count and as many 8-bit profile-level indications.
    void Parse(ByteReader& reader) override;

    std::vector<std::uint32_t> m_compatibleSetIndication;
};

// An MPEG-H 3D audio sample entry ("mha1", "mha2", "mhm1", "mhm2").
class MhaSampleEntry : public AudioSampleEntry {
public:
    static constexpr std::array<std::uint32_t, 4> kCodes{FourCc("mha1"), FourCc("mha2"), FourCc("mhm1"),
                                                         FourCc("mhm2")};

    // The audio fields, then each child in a reader of its own: an "mhaP" child is read into
    // m_compatibilitySet (present from then on); every other child, the configuration box
    // "mhaC" included, is passed over.
    void Parse(ByteReader& reader) override;

    std::optional<MhaCompatibilitySetBox> m_compatibilitySet;
};

// The sample description ("stsd").
class SampleDescription : public FullBox {
public:
    // entry_count, then each entry in a reader of its own: the generic "soun", "vide", "hint"
    // and "meta" entries leave their sample-entry header in m_entries, a coded entry fills the
    // member of its kind (the last one of a kind wins). Then the rest of the box is passed over.
    void Parse(ByteReader& reader) override;

    std::uint32_t m_entryCount = 0;
    std::vector<SampleEntry> m_entries;
    AVCConfigurationBox m_avcConfig;
    MPEG4ExtensionDescriptorsBox m_extensions;
    AVCSampleEntry m_avcSampleEntry;
    AVC2SampleEntry m_avc2SampleEntry;
    MP4VisualSampleEntry m_mp4VisualSampleEntry;
    MP4AudioSampleEntry m_mp4AudioSampleEntry;
    MpegSampleEntry m_mpegSampleEntry;
    HevcSampleEntry m_hevcSampleEntry;
    std::optional<MhaSampleEntry> m_mhaSampleEntry;
};

}  // namespace Mp4
