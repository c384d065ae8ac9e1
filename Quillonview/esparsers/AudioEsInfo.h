#pragma once
// What the analyzer knows about one audio elementary stream, as far as its parser understood it.
// A field counts only while its bit is set in `flags`; `kind` is always compared. Holders compare
// a fresh record with the kept one and report it only when they differ.
//
// The AC-4 table of contents (bit 0x10000000) joins this record with its parser. Under bit
// 0x40000000 the record shares the MPEG-H stream description that the MHAS parser made.

#include "Quillonview/mpegh/mhasparserlib/src/mhasinfowrapper.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AudioEsInfo {
    enum Flags : std::uint32_t {
        kBitrate = 0x1,
        kSampleRate = 0x2,
        kAudioMode = 0x4,
        kCopyright = 0x8,
        kOriginal = 0x10,
        kChannelCount = 0x40,
        kMpegVersion = 0x100,
        kMpegLayer = 0x200,
        kAacProfile = 0x10000,
        kAacObjectType = 0x20000,
        kDialogueNormalization = 0x1000000,
        kDownmixMode = 0x2000000,
        kAc4Toc = 0x10000000,
        kMpegH = 0x40000000,
    };

    bool operator==(const AudioEsInfo& other) const;
    bool operator!=(const AudioEsInfo& other) const { return !(*this == other); }

    std::uint32_t flags = 0;
    std::uint32_t bitrate = 0;      // bit/s
    std::uint32_t sampleRate = 0;   // Hz
    // Audio-mode code (the channel layout names of GetAudioChannelLayoutName): 1..4 MPEG audio
    // modes, 5..22 AC-3 and E-AC-3 layouts (5 + 2 x acmod + lfeon), 34..40 AAC channel
    // configurations (33 + channel_configuration), 0 no recognised layout.
    std::uint32_t audioMode = 0;
    bool copyright = false;
    bool original = false;
    std::uint32_t channelCount = 0;
    std::uint32_t kind = 0;
    std::uint32_t mpegVersion = 0;  // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5 (ADTS: 1 MPEG-2, 2 MPEG-4)
    std::uint32_t mpegLayer = 0;    // 1 to 3
    std::uint32_t aacProfile = 0;   // MPEG-2 AAC: 1 Main, 2 LC, 3 SSR, 0 other
    std::uint32_t aacObjectType = 0;           // MPEG-4 audio object type 1..4, 0 other
    std::uint32_t aacExtensionObjectType = 0;  // the same for the extension type
    // The last LOAS frame the LATM parser accepted (never compared).
    std::vector<std::uint8_t> latmFrame;
    std::int32_t dialogueNormalization = 0;  // dB, negative
    std::uint32_t downmixMode = 0;           // 0 not indicated, 1 Lt/Rt, 2 Lo/Ro, 3 reserved
    // The MPEG-H stream description; every successful parse makes a new one, so two records
    // compare equal only while they share the very same description.
    std::shared_ptr<mmt::CMhasInfoWrapper::SMhasBufferInfo> mpeghInfo;
    std::vector<std::int32_t> mpeghCompatibleProfileLevels;
    // Presets the holder marks unavailable (never compared).
    std::vector<std::int32_t> mpeghUnavailablePresetIds;
};

// The number of channels an audio-mode code stands for (LFE counted), 0 when the code names none.
std::uint32_t AudioModeChannelCount(std::uint32_t audioMode);
