#pragma once
// The Smooth Streaming manifest as information-tree lines: a "Stream: " line with the manifest URL
// and the presentation's properties, one node per StreamIndex and below it one per QualityLevel.

#include "Quillonview/ott/manifest/OttManifest.h"

#include <cstdint>

class GenTreeNode;

namespace OttTree {

void AddSmoothStreamingTree(GenTreeNode& parent, const Ott::Hss::SmoothStreamingMedia& manifest,
                            const Ott::OttManifest& record);
// One StreamIndex node; `index` counts from 1 in the listed order.
void AddStreamIndexNode(GenTreeNode& node, const Ott::Hss::Stream& stream, bool live, bool isProtected,
                        std::uint64_t dvrWindow, std::uint64_t duration, int index);
// One QualityLevel node; `chunkLength` is all ones when the stream has none.
void AddQualityLevelNode(GenTreeNode& node, const Ott::Hss::Track& track, const Ott::Hss::Stream& stream,
                         bool isProtected, std::uint64_t chunkLength);

// The listed order of the StreamIndex nodes: by their Type texts, ascending ("audio", "text",
// "video"); streams of one Type keep the manifest's order.
bool CompareStreamType(const Ott::Hss::Stream& a, const Ott::Hss::Stream& b);
// Ascending Bitrate; a QualityLevel without one comes last.
bool CompareTrackBitrate(const Ott::Hss::Track& a, const Ott::Hss::Track& b);

}  // namespace OttTree
