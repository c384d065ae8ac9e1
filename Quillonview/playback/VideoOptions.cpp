/*
 * Applies changed options to the graph in a fixed order: resolution, acceleration, volume. Each
 * step tests the graph's state afresh, so with both of the first two set the graph is rerun and
 * then started again, and the volume goes to whatever graph results.
 */
#include "Quillonview/playback/VideoOptions.h"

#include "Quillonview/playback/Mp2TsDecoderGraph.h"

namespace DecoderGraph {

VideoOptionResult ApplyVideoOptionChanges(Mp2TsDecoderGraph& graph, const VideoOptionChanges& changes)
{
    VideoOptionResult result;
    if (changes.resolution && graph.IsCreated() && graph.VideoType() != kVideoH264 &&
        graph.IsVideoAvailable(kVideoMpeg2) && graph.State() != State_Stopped) {
        graph.StopGraph();
        graph.RunGraph();
        result.reran = true;
    }
    if (changes.hwAcceleration && graph.IsCreated() && graph.State() != State_Stopped) {
        // Start stops the graph and clears the selection first: take copies.
        const VideoFormat video = graph.CurrentVideoFormat();
        const AudioFormat audio = graph.CurrentAudioFormat();
        graph.Start(graph.VideoPid(), graph.VideoType(), video, graph.AudioPid(), graph.AudioType(), audio);
        result.restarted = true;
    }
    // No state test here: the result is whatever SetVolume reports.
    if (changes.volume)
        result.volumeSet = graph.SetVolume(changes.volumeHundredthsDb);
    return result;
}

}  // namespace DecoderGraph
