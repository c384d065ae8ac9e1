#pragma once
// The decoding graph's own events as the video view handles them on its thread: the MPEG-H
// decoder's reconfiguration request (0x8001, acted on only while MPEG-H audio is decoded) and the
// video decoder's new output format (0x8002: the renderer is reconnected with the format the
// decoder now delivers). Every other event is read and dropped.

#include "Quillonview/playback/DecodeFormats.h"
#include "platform/media/Com.h"

#include <cstdint>

namespace DecoderGraph {

class Mp2TsDecoderGraph;

// What handling the events needs of a graph.
class IGraphEventTarget {
public:
    virtual ~IGraphEventTarget() = default;
    // One waiting event; false when none is left.
    virtual bool GetEvent(long* code, std::intptr_t* param1, std::intptr_t* param2) = 0;
    virtual std::int32_t AudioType() const = 0;
    virtual void StopGraph() = 0;
    virtual void RunGraph() = 0;
    virtual void DetachAllRenderers() = 0;
    virtual VideoFormat GetVideoOutputFormat() = 0;
    virtual void SetCurrentVideoFormat(const VideoFormat& format) = 0;
    virtual bool ConnectVideoRenderer() = 0;
    // The MPEG-H decoder filter, or null.
    virtual IUnknown* MpegHDecoder() = 0;
};

// What one pass did.
struct GraphEventCounts {
    int events = 0;          // events read
    int reconfigured = 0;    // MPEG-H reconfigurations (graph stopped and run again)
    int formatChanges = 0;   // renderer reconnections
    bool operator==(const GraphEventCounts&) const = default;
};

// Reads every waiting event and acts on it.
GraphEventCounts HandleGraphEvents(IGraphEventTarget& graph);

// The decoding graph as an event target.
class GraphEventTarget final : public IGraphEventTarget {
public:
    explicit GraphEventTarget(Mp2TsDecoderGraph& graph) : m_graph(graph) {}
    bool GetEvent(long* code, std::intptr_t* param1, std::intptr_t* param2) override;
    std::int32_t AudioType() const override;
    void StopGraph() override;
    void RunGraph() override;
    void DetachAllRenderers() override;
    VideoFormat GetVideoOutputFormat() override;
    void SetCurrentVideoFormat(const VideoFormat& format) override;
    bool ConnectVideoRenderer() override;
    IUnknown* MpegHDecoder() override;

private:
    Mp2TsDecoderGraph& m_graph;
};

}  // namespace DecoderGraph
