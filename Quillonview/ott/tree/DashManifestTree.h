#pragma once
// The DASH manifest as information-tree lines: a "Stream:" line naming where the manifest came
// from, the presentation's properties, its program information, one node per Period, below it one
// node per adaptation set and below that one per Representation. Under the Representations being
// decoded, the elementary-stream descriptions the decoders found are shown as well.

#include "Quillonview/ott/manifest/DashElements.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class GenTreeNode;
class RawMhasEsInfo;
struct AudioEsInfo;
struct VideoEsInfo;

namespace TableDecoder {
class Mp2TableDecoder;
}

namespace OttTree {

// What the decoding side reports about the streams it decodes; every part is optional. Nothing is
// owned: the records must stay alive and unchanged while a tree is built.
struct DecodedStreams {
    bool hasSelection = false;           // a decode service is selected
    std::u16string videoStreamName;      // the id of the Representation decoded for video
    std::u16string audioStreamName;      // the id of the Representation decoded for audio
    const VideoEsInfo* video = nullptr;
    const AudioEsInfo* audio = nullptr;
    // MPEG-H preselections the manifest marks other than "main".
    std::vector<std::int32_t> nonMainPreselectionTags;
    const RawMhasEsInfo* rawMhas = nullptr;
    TableDecoder::Mp2TableDecoder* mhasDecoder = nullptr;  // decodes the raw MHAS packets
};

// The source text of a manifest carried by broadcast signalling: no stream lines.
inline constexpr std::u16string_view kAtsc3Source = u"ATSC3";

// The whole tree below `parent`. `source` is the manifest URL; with exactly "ATSC3" the
// presentation lines go directly under `parent`.
void AddDashManifestTree(GenTreeNode& parent, const Ott::Dash::MPD& mpd, std::u16string_view source,
                         const DecodedStreams* decoded = nullptr);
// The same under the name other trees use for it.
inline void PresentDashManifest(GenTreeNode& node, const Ott::Dash::MPD& mpd, std::u16string_view streamName,
                                const DecodedStreams* decoded = nullptr)
{
    AddDashManifestTree(node, mpd, streamName, decoded);
}

// The program information node of the first entry, if any.
void AddProgramInformationNodes(GenTreeNode& node, const std::vector<Ott::Dash::ProgramInformation>& infos);
// One Period node; `index` counts the Periods from 1.
void AddPeriodNode(GenTreeNode& node, const Ott::Dash::MPD& mpd, const Ott::Dash::Period& period, bool dynamic,
                   unsigned index, const DecodedStreams* decoded = nullptr);
// One adaptation set node with its Representations; `position` counts the sets from 1.
void AddAdaptationSetNode(GenTreeNode& periodNode, const Ott::Dash::AdaptationSet& set, unsigned position,
                          const DecodedStreams* decoded = nullptr);
// One Representation node; returns it.
GenTreeNode& AddRepresentationNode(GenTreeNode& setNode, const Ott::Dash::Representation& rep,
                                   const Ott::Dash::AdaptationSet& set, const DecodedStreams* decoded = nullptr);

// "WebVTT Subtitles" or "TTML Subtitles" when the set and its Representations agree on one of
// those mime types; otherwise empty.
std::u16string GetSubtitleFormatName(const Ott::Dash::AdaptationSet& set);

// The text of an audio purpose code (1 to 7); empty for other codes.
std::u16string GetAudioPurposeText(std::uint64_t code);

}  // namespace OttTree
