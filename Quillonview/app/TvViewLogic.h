#pragma once
// What the video view shows and decides, apart from its window: the idle texts, the sizes at the
// display scale, the volume mapping, the full-screen monitor, the information strip's texts and
// the selection last started.

#include "Quillonview/app/DecodingCategory.h"
#include "Quillonview/playback/OttDecoding.h"

class CQvxOptions;

#include <cstdint>
#include <string>
#include <vector>

namespace TvViewLogic {

inline constexpr std::uint32_t kBackground = 0xEBFFFB;
inline constexpr std::uint32_t kCaptionBackground = 0xFFDBBF;
inline constexpr std::uint32_t kSeparator = 0xA0A0A0;
// Commands the view sends.
inline constexpr std::uint32_t kToggleFullScreen = 32980;
inline constexpr std::uint32_t kZapNext = 32976;
inline constexpr std::uint32_t kZapPrevious = 32977;

// Whether the information strip is drawn above the picture while decoding: always with a video
// stream in the graph; without one (audio only) for every input kind but OTT, whose view then
// shows only the state of the audio.
bool ShowsStrip(std::int32_t videoType, std::int32_t inputKind);
// The display monitors as the full-screen choice lists them: the primary one (its index in the
// given list) first, the others by ascending left edge.
std::vector<MonitorInfo> OrderMonitors(std::vector<MonitorInfo> monitors, std::size_t primary);
// The message box of an SDL renderer that could not be made: "Renderer Exception: %hs" with the
// exception's text, "Unknown exception" when it has none.
std::u16string RendererExceptionText(const char* what);
// The line shown while nothing is decoded.
std::u16string IdleText(bool decodingEnabled, std::int32_t inputKind);
// A length at 96 dots per inch at the display scale, rounded.
int Scaled(float scale, int pixels);
// The audio renderer's volume for an option level 0-100, in hundredths of a decibel.
long VolumeToHundredthsDb(int level);
// The rectangle full screen covers: the monitor of that index, for -1 the first monitor other
// than the current one, else (or when there is none) the current one.
MonitorInfo FullScreenTarget(const std::vector<MonitorInfo>& monitors, const MonitorInfo& current, int index);

// The monitor the options keep when full screen is switched: an index of the monitor list, or -1
// for "Other Display"; anything else becomes 0.
int FullScreenMonitorOption(int index, std::size_t monitorCount);

// Which video options differ between two option sets (all of them when forced).
struct VideoOptionDiff {
    bool resolution = false;
    bool hwAcceleration = false;
    bool fullScreen = false;  // the flag or the monitor
    bool volume = false;
    bool operator==(const VideoOptionDiff&) const = default;
};
VideoOptionDiff CompareVideoOptions(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force);

struct StripTexts {
    std::u16string service, resolution, rate, codec;
};
// The strip's texts for a transport-stream service: its name, else its display name, else
// "Unknown"; the resolution when both sides are known; the rate when known.
StripTexts MakeStripTexts(const std::u16string& name, const std::u16string& displayName, std::uint64_t width,
                          std::uint64_t height, std::uint64_t bitRate, const std::u16string& codec);
// What the strip reads of the decoded service for the other input kinds: the service's video
// format and decode type, and (transport streams) the PID record of its video stream.
struct StripFacts {
    bool hasVideo = false;                         // the service has a video stream
    std::uint64_t formatWidth = 0, formatHeight = 0;   // the service's video format
    std::int32_t videoType = 0;                    // the service's video decode type
    std::uint64_t pidBitRate = 0;                  // the video PID's bit rate
    std::uint64_t pidWidth = 0, pidHeight = 0;     // the size its description found (0: none)
    std::u16string pidCodec;                       // the short name of its stream type
};
// The strip's texts by input kind: transport streams (0-3) the PID record's rate, size and codec;
// ATSC 3.0 (5, 6) the video format's size and "AVC" (type 2) or "HEVC" (type 6), no rate; the
// other kinds (SMPTE ST 2110, DAB) the service text alone.
StripTexts MakeKindStripTexts(std::int32_t inputKind, const std::u16string& name, const std::u16string& displayName,
                              const StripFacts& facts);
// The strip's texts for an OTT presentation: the id of the video Representation playing, and
// from the manifest's Representation of that id (null: none, and every text stays empty) its
// size, its bandwidth and "AVC" when its codecs text names AVC ("avc1." in it, or "H264").
StripTexts MakeOttStripTexts(const std::u16string& videoRepresentationId,
                             const DecoderGraph::OttVideoRepresentation* representation);

// What was started last; a start with an equal selection changes nothing.
struct StartedSelection {
    bool remote = false;
    std::int32_t serviceId = -1;
    std::int32_t audioId = -1;
    std::int32_t videoId = -1;
    std::int32_t videoType = 0;
    double aspectX = 1.0, aspectY = 1.0;
    std::int32_t width = 0, height = 0;
    double frameRate = 0;
    std::int32_t audioType = 0;
    bool operator==(const StartedSelection&) const = default;
};

}  // namespace TvViewLogic
