#pragma once
// Codec information that the initialisation segment of an MP4 track carries, read into the
// track's audio record. The plain reader takes nothing; codecs whose sample entry says more
// derive from it.

struct AudioEsInfo;
struct Mp4Segment;

class Mp4InfoParser {
public:
    virtual ~Mp4InfoParser() = default;

    virtual void ReadCodecInfo(const Mp4Segment& initSegment, AudioEsInfo& record);
};
