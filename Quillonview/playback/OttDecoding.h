#pragma once
// Decoding of OTT presentations on the graph: the OTT engine's ready access units go straight to
// the graph's OTT source pins, and a progress tick keeps the seek bar and ends a static
// presentation at its duration.
//
// The OTT download engine is not part of this program yet: the view drives whatever implements
// IOttDecodingEngine, and without one an OTT input cannot be decoded.

#include "Quillonview/playback/DecodeFormats.h"
#include "filters/common/MediaSample.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace DecoderGraph {

class Mp2TsDecoderGraph;

// What the manifest says about a video Representation, for the video view's strip.
struct OttVideoRepresentation {
    std::uint64_t width = 0;   // the Representation's, else its set's; 0 when neither says
    std::uint64_t height = 0;
    std::uint64_t bandwidth = 0;
    std::u16string codecs;     // the Representation's codecs text, else its set's
};

// The OTT engine as the video view drives it.
class IOttDecodingEngine {
public:
    using SampleCallback = std::function<void(std::vector<MediaSample>&)>;
    using RepresentationObserver = std::function<void(const std::u16string&)>;
    virtual ~IOttDecodingEngine() = default;
    // Stops the downloader and waits for it (no detached stop).
    virtual void StopDownloader() = 0;
    // Called on the engine's worker with the ready units of one medium (empty: none is called).
    virtual void SetAudioSampleCallback(SampleCallback callback) = 0;
    virtual void SetVideoSampleCallback(SampleCallback callback) = 0;
    virtual void StartDownloader() = 0;
    // Read under the engine's manifest lock: the "mediaPresentationDuration" of a DASH manifest in
    // seconds (0 when there is none or the manifest is not DASH), the manifest status (2 for a
    // dynamic MPD) and whether the downloader runs.
    virtual double PresentationDurationSeconds() = 0;
    virtual int ManifestStatus() = 0;
    virtual bool DownloaderRunning() = 0;
    // Called on a downloader thread with the id of the Representation now received, when it
    // changes (empty: none is called). An engine that cannot tell calls nothing.
    virtual void SetVideoRepresentationObserver(RepresentationObserver) {}
    virtual void SetAudioRepresentationObserver(RepresentationObserver) {}
    // The video Representation `id` of the first Period of the current manifest; false when there
    // is none (or the engine cannot tell).
    virtual bool FindVideoRepresentation(const std::u16string& /*id*/, OttVideoRepresentation& /*out*/) { return false; }
};

// Restarts the graph, starts it for the selection (no PIDs: the units come ready) and binds the
// engine's sample callbacks to the graph's pushes around a downloader restart. False when the
// graph does not run.
bool StartOttDecoding(Mp2TsDecoderGraph& graph, IOttDecodingEngine& engine, bool remote, std::int32_t videoType,
                      const VideoFormat& videoFormat, std::int32_t audioType, const AudioFormat& audioFormat);
// Unbinds the callbacks (after the downloader stopped, or before the graph goes).
void StopOttSamples(IOttDecodingEngine& engine);

// What one progress tick does.
struct OttTick {
    bool seek = false;         // send the position to the seek bar
    std::int64_t seconds = 0;  // the position in whole seconds
    bool stop = false;         // the presentation is over: stop decoding
    bool operator==(const OttTick&) const = default;
};
// The tick at a position of the graph: the seek bar while decoding with a running downloader; the
// end once the position reaches the duration, unless the manifest is dynamic (status 2) or the
// duration is not known (0).
OttTick OttProgressTick(double durationSeconds, std::int64_t positionNs, bool decoding, bool downloaderRunning,
                        int manifestStatus);

}  // namespace DecoderGraph
