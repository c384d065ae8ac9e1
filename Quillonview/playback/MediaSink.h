#pragma once
// Where an analyser that extracts access units itself hands them to the decoding graph without
// knowing it: audio kinds go to the graph's audio push, video kinds to its video push, anything
// else is dropped.

#include "filters/common/MediaSample.h"
#include "filters/common/AvTimeStamp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DecoderGraph {

// An access unit with its record, as the OTT source filter takes it.
using MediaSample = ::MediaSample;

// The stream the samples belong to; the sink reads only the elementary-stream kind.
struct MediaStreamDescription {
    std::int32_t id = 0;
    std::int32_t kind = 0;
    std::u16string name;
};

class IMediaSink {
public:
    virtual ~IMediaSink() = default;
    // Takes the samples over; nothing of them is left with the caller afterwards.
    virtual void Deliver(std::vector<MediaSample> samples, MediaStreamDescription description) = 0;
};

class Mp2TsDecoderGraph;

class MediaSink final : public IMediaSink {
public:
    explicit MediaSink(Mp2TsDecoderGraph* graph) : m_graph(graph) {}
    void Deliver(std::vector<MediaSample> samples, MediaStreamDescription description) override;

    // 1 audio, 2 video, 0 dropped, for an elementary-stream kind.
    static int Route(std::int32_t kind);

private:
    Mp2TsDecoderGraph* m_graph;
};

}  // namespace DecoderGraph
