/*
 * Sorts delivered access units by elementary-stream kind into the graph's audio or video push. The
 * graph pointer is borrowed and must outlive the sink.
 */
#include "Quillonview/playback/MediaSink.h"

#include "Quillonview/playback/Mp2TsDecoderGraph.h"

namespace DecoderGraph {

int MediaSink::Route(std::int32_t kind)
{
    switch (kind) {
    case 1: case 2: case 3: case 5: case 6: case 7: case 14: case 15:
        return 1;
    case 4: case 8: case 9: case 10: case 11: case 12: case 13: case 16: case 17: case 18: case 19:
        return 2;
    default:
        return 0;
    }
}

void MediaSink::Deliver(std::vector<MediaSample> samples, MediaStreamDescription description)
{
    switch (Route(description.kind)) {
    case 1:
        m_graph->PushAudioSamples(samples);
        break;
    case 2:
        m_graph->PushVideoSamples(samples);
        break;
    default:
        break;
    }
    // The pushes already empty the vector; this covers samples of an unrouted kind.
    samples.clear();
}

}  // namespace DecoderGraph
