/*
 * Connects an OTT engine to the decoder graph and works out what each progress tick does. Samples
 * flow through callbacks bound while the downloader is stopped; the tick is computed from its
 * arguments alone.
 */
#include "Quillonview/playback/OttDecoding.h"

#include "Quillonview/playback/Mp2TsDecoderGraph.h"

namespace DecoderGraph {

bool StartOttDecoding(Mp2TsDecoderGraph& graph, IOttDecodingEngine& engine, bool remote, std::int32_t videoType,
                      const VideoFormat& videoFormat, std::int32_t audioType, const AudioFormat& audioFormat)
{
    graph.Restart(remote);
    const bool running = graph.Start(-1, videoType, videoFormat, -1, audioType, audioFormat);
    engine.StopDownloader();
    // Both lambdas hold the graph by reference, so StopOttSamples must unbind them before the
    // graph is destroyed.
    engine.SetAudioSampleCallback([&graph](std::vector<MediaSample>& units) { graph.PushAudioSamples(units); });
    engine.SetVideoSampleCallback([&graph](std::vector<MediaSample>& units) { graph.PushVideoSamples(units); });
    engine.StartDownloader();
    return running;
}

void StopOttSamples(IOttDecodingEngine& engine)
{
    engine.SetAudioSampleCallback({});
    engine.SetVideoSampleCallback({});
}

OttTick OttProgressTick(double durationSeconds, std::int64_t positionNs, bool decoding, bool downloaderRunning,
                        int manifestStatus)
{
    OttTick tick;
    if (decoding && downloaderRunning) {
        tick.seek = true;
        // Integer division drops the fraction: 2,999,999,999 ns gives 2.
        tick.seconds = positionNs / 1000000000;
    }
    // An unknown duration (not DASH, or no duration attribute) is no end: the presentation plays
    // every segment it has.
    if (!(durationSeconds > 0))
        return tick;
    const double durationNs = durationSeconds * 1e9;
    if (double(positionNs) < durationNs)
        return tick;
    // With a 10.5 s duration, position 10,500,000,000 ns gets here and stops unless the status is
    // 2; a seek set above still stands.
    tick.stop = manifestStatus != 2;
    return tick;
}

}  // namespace DecoderGraph
