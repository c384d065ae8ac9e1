#pragma once
// What the matrix ANC parser and builder read and write of a frame: the row configuration, the video standard, the frame's number and level-B line order, one table
// of contents of ANC packets per link with the word store user packets are written into, the
// audio channels with their entries and services, the frame's teletext, VITC and video-index
// records, and two further pairs of small records.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "Zqapi/sdi/MxAncVocabulary.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/MxRowConfig.h"
#include "Zqapi/sdi/ZqMxTimecode.h"

namespace Zqapi {

// A frame's audio channel entry, one per absolute channel number.
struct MxAudioChannelEntry {
    ZqMxAudioChannel* m_Channel = nullptr;
    std::int32_t m_SampleFormat = 0;  // 0 PCM, 1 ready-made sample words, 2 data that is not PCM (sent with V)
    std::int32_t m_PassThrough = 0;   // 1: carried as packets of the table of contents
    bool m_Enabled = false;
    bool m_KeepInvalid = false;  // samples with V set are taken on reception
};

struct MxAudioServiceInfo {
    bool m_Enabled = false;
    std::vector<std::int32_t> m_Channels;  // absolute channel numbers
    std::int32_t m_SampleRate = 48000;
    std::int32_t m_AudioFrame = 0;  // 1-based place in the audio cadence; other values (0): none
};

// Further per-frame records the frame carries beside the VBI records; nothing of the ANC parser or
// builder reads them. Only the third byte of a byte record has a default; its first two start at 0
// here as well rather than indeterminate.
struct MxFrameValues3 {
    std::array<std::int32_t, 3> m_Values{};
};
struct MxFrameBytes3 {
    std::array<std::uint8_t, 3> m_Bytes{};
};

struct MxTeletextLine {
    std::int32_t m_Line = -1;
    std::array<std::uint8_t, 42> m_Data{};
};

class MxFrameData {
public:
    MxFrameData() = default;
    MxFrameData(const MxFrameData&) = delete;
    MxFrameData& operator=(const MxFrameData&) = delete;
    virtual ~MxFrameData() = default;

    // Channel objects with `capacity` sample words of their own for every channel of `links`
    // links of the standard, each with an enabled entry.
    void AllocateAudio(std::int32_t links, std::int32_t capacity);
    // A word store of its own for user packets.
    void AllocateWordStore(std::int64_t words);
    // Empties the tables of contents, the word store, the channels' samples, the received
    // teletext and the VBI records for a new frame.
    void ResetForFrame();

    const ZqMxRowConfig* m_RowConfig = nullptr;
    MxVidStdPropsSdi m_VidStd;
    std::int64_t m_SeqNum = 0;
    std::int32_t m_LevelBOrder = 2;  // 2: link A on odd lines, 1: on even lines
    MxAncToc m_Toc[4];
    std::vector<MxAudioChannelEntry> m_AudioEntries;
    MxAncWordStore m_WordStore;
    std::vector<MxAudioServiceInfo> m_AudioServices;
    std::vector<MxTeletextLine> m_TeletextTx;
    std::vector<MxTeletextLine> m_TeletextRx;
    ZqMxVideoIndex m_VidIndex[2];
    ZqMxVitc m_Vitc[2];
    MxFrameValues3 m_Values3[2];
    MxFrameBytes3 m_Bytes3[2];
    std::vector<ZqMxAudioChannel> m_AudioChannels;

private:
    std::vector<std::vector<std::uint32_t>> m_AudioStorage;
    std::vector<std::uint16_t> m_WordStorage;
};

}  // namespace Zqapi
