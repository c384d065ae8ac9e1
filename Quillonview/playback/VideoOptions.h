#pragma once
// The video options the decoding graph follows while it plays: the picture resolution (full or
// quarter) and hardware acceleration make a running graph start over, the volume goes to the
// audio renderer.
//
// The video decoder of this program decodes in software at full resolution only: a change of
// either option restarts the running graph (so a decoder that reads them would take them over),
// but the pictures stay the same.

#include <cstdint>

namespace DecoderGraph {

class Mp2TsDecoderGraph;

struct VideoOptionChanges {
    bool resolution = false;      // the resolution mode changed (or the options are forced)
    bool hwAcceleration = false;  // hardware acceleration changed (or forced)
    bool volume = false;          // the volume changed (or forced)
    long volumeHundredthsDb = 0;  // the new volume: 0 full, -10000 silence
};

// What the graph did.
struct VideoOptionResult {
    bool reran = false;      // stopped and run again for the resolution
    bool restarted = false;  // the current selection started again for the acceleration
    bool volumeSet = false;
    bool operator==(const VideoOptionResult&) const = default;
};

// The resolution reruns a created graph that is not stopped, unless it decodes H.264 or has no
// video decoding; the acceleration starts the current selection again on a created graph that is
// not stopped; the volume goes to the audio renderer of a created graph.
VideoOptionResult ApplyVideoOptionChanges(Mp2TsDecoderGraph& graph, const VideoOptionChanges& changes);

}  // namespace DecoderGraph
