/*
 * Drains the graph's event queue in one pass and stops the graph around each reaction that
 * reconfigures a filter or swaps the renderer. The loop works only against IGraphEventTarget;
 * GraphEventTarget forwards its calls to an Mp2TsDecoderGraph held by reference, which must
 * outlive it.
 */
#include "Quillonview/playback/GraphEvents.h"

#include "Quillonview/playback/MpegHDecoderControl.h"
#include "Quillonview/playback/Mp2TsDecoderGraph.h"
#include "filters/common/IZqDsVidDecControl.h"

namespace DecoderGraph {

GraphEventCounts HandleGraphEvents(IGraphEventTarget& graph)
{
    GraphEventCounts counts;
    long code = 0;
    std::intptr_t p1 = 0, p2 = 0;
    // GetEvent does not wait, so the pass ends as soon as the queue is empty.
    while (graph.GetEvent(&code, &p1, &p2)) {
        ++counts.events;
        if (code == EC_ZQ_MPEGH_RECONFIGURE && graph.AudioType() == kAudioMpegH) {
            graph.StopGraph();
            ReconfigureMpegHDecoder(graph.MpegHDecoder());
            graph.RunGraph();
            ++counts.reconfigured;
        } else if (code == EC_ZQ_VIDDEC_FORMAT_CHANGE) {
            // The order matters: renderers are detached with the graph stopped, and the decoder's
            // new format is set before ConnectVideoRenderer, which works from the graph's current
            // format and picks a renderer again.
            graph.StopGraph();
            graph.DetachAllRenderers();
            graph.SetCurrentVideoFormat(graph.GetVideoOutputFormat());
            graph.ConnectVideoRenderer();
            graph.RunGraph();
            ++counts.formatChanges;
        }
        // The parameters of these events carry no references: nothing to free.
    }
    return counts;
}

bool GraphEventTarget::GetEvent(long* code, std::intptr_t* param1, std::intptr_t* param2)
{
    return m_graph.GetEvent(code, param1, param2);
}

std::int32_t GraphEventTarget::AudioType() const
{
    return m_graph.AudioType();
}

void GraphEventTarget::StopGraph()
{
    m_graph.StopGraph();
}

void GraphEventTarget::RunGraph()
{
    m_graph.RunGraph();
}

void GraphEventTarget::DetachAllRenderers()
{
    m_graph.DetachAllRenderers();
}

VideoFormat GraphEventTarget::GetVideoOutputFormat()
{
    return m_graph.GetVideoOutputFormat();
}

void GraphEventTarget::SetCurrentVideoFormat(const VideoFormat& format)
{
    m_graph.SetCurrentVideoFormat(format);
}

bool GraphEventTarget::ConnectVideoRenderer()
{
    return m_graph.ConnectVideoRenderer();
}

IUnknown* GraphEventTarget::MpegHDecoder()
{
    return m_graph.MpegHDecoder();
}

}  // namespace DecoderGraph
