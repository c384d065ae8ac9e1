#pragma once
// The Smooth Streaming client manifest as written: the root, one Stream per StreamIndex, its
// QualityLevel tracks and c chunks, and the Protection headers. Chunk times, fragment URLs and
// the choice of quality levels are the downloader's.

#include "Quillonview/foundation/XmlObject.h"

#include <string_view>
#include <vector>

namespace Ott::Hss {

inline constexpr std::uint64_t kDefaultTimeScale = 10000000;

class Track : public XmlObject {  // "QualityLevel"
public:
    Track();
    void CreateChild(const XmlObject&) override {}
};

class TrackFragment : public XmlObject {  // "f"
public:
    TrackFragment();
    void CreateChild(const XmlObject&) override {}
};

class StreamFragment : public XmlObject {  // "c"
public:
    StreamFragment();
    void CreateChild(const XmlObject& child) override;
    std::vector<TrackFragment> m_trackFragments;
};

class Stream : public XmlObject {  // "StreamIndex"
public:
    Stream();
    void CreateChild(const XmlObject& child) override;
    std::vector<Track> m_tracks;
    std::vector<StreamFragment> m_fragments;
};

class ProtectionHeader : public XmlObject {
public:
    ProtectionHeader();
    void CreateChild(const XmlObject&) override {}
};

class Protection : public XmlObject {
public:
    Protection();
    void CreateChild(const XmlObject& child) override;
    std::vector<ProtectionHeader> m_headers;
};

class SmoothStreamingMedia : public XmlObject {
public:
    // Reads a TimeScale of 10000000 until a document gives its own.
    SmoothStreamingMedia();
    void CreateChild(const XmlObject& child) override;
    std::vector<Stream> m_streams;
    Protection m_protection;
};

class HSSParser : public XmlParser {
public:
    void ParseChildren(XmlObject& parent) override;

private:
    std::int32_t m_depth = 0;
};

// Throws XmlException "Error: XML Doc not valid", "Error: Can't find root node." or "Error: XML
// nesting too deep".
SmoothStreamingMedia ParseSmoothStreamingDocument(std::u16string_view text);

}  // namespace Ott::Hss
