#pragma once
// The document's four ATSC 3.0 information trees, built headless from a snapshot of the analysis
// (and, for the physical layer, from the L1 record of an STLTP input): "Parameters" (bootstrap,
// L1-Basic, L1-Detail with its subframes and PLPs), "Services" (services with their streams),
// "Signaling" (link-layer and low-level signalling and every service's fragments) and the
// streams tree (the flows). The views show copies of them through the compositions below, which
// also put the placeholder lines in when a tree is empty.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/gentree/GenTree.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Ott::Dash {
class MPD;
}
namespace TableDecoder {
class Mp2TableDecoder;
}
namespace Zqapi {
struct ZqAtsc3L1Data;
}

namespace Atsc3 {
struct MpTable;
struct MptAsset;
}  // namespace Atsc3

namespace Atsc3Trees {

// User values of the roots (the views match the roots by them).
inline constexpr std::int64_t kServicesTreeId = 9;
inline constexpr std::int64_t kStreamsTreeId = 10;
inline constexpr std::int64_t kSignalingTreeId = 11;
inline constexpr std::int64_t kParametersTreeId = 12;

// Placeholder texts of the views.
inline constexpr std::u16string_view kNoServices = u"No services found";
inline constexpr std::u16string_view kNoSignaling = u"No signaling found";
inline constexpr std::u16string_view kNoStreams = u"No streams found";

// What the stream lines read besides the stream record: the elementary-stream descriptions of
// the snapshot and, for raw MPEG-H descriptions, the document's table decoder (may be null: then
// those lines are left out). Nothing is owned.
struct StreamDescriptions {
    const Atsc3::StreamDatabase* database = nullptr;
    TableDecoder::Mp2TableDecoder* mhasDecoder = nullptr;
};

// The analysis keeps a stream's descriptions from the last time its service was built; this reads
// the current ones of every audio and video stream from the service analyzers into the
// snapshot's copy, so that a snapshot shows what the stream analyzers know now.
void RefreshStreamDescriptions(const Atsc3::Analyzer& analyzer, Atsc3::Snapshot& snapshot);

// ---- the document's trees; each replaces the whole tree ----

// "Signaling"; left empty when the snapshot holds nothing to show.
void BuildAtsc3SignalingTree(GenTree& tree, const Atsc3::Snapshot& snapshot);
// "Parameters" from the L1 record; "No parameters" below it while the bandwidth is not known.
void BuildAtsc3L1Tree(GenTree& tree, const Zqapi::ZqAtsc3L1Data& l1);
// "Services" with each service and its streams; left empty without services.
void BuildAtsc3ServicesTree(GenTree& tree, const Atsc3::Snapshot& snapshot,
                            const StreamDescriptions& descriptions);
// The flows: the LLS flow, then one group per service with its streams. The root is labelled
// `rootLabel` (see StreamsRootLabel) and stays even without children.
void BuildAtsc3StreamsTree(GenTree& tree, const Atsc3::Snapshot& snapshot, const StreamDescriptions& descriptions,
                           std::u16string_view rootLabel);

// The streams root's label by the input: "ALP" for an ATSC 3.0 RF input (kind 4); for an IP or
// file input (kinds 5 and 6) "ALP" with packet format 0 and "STLTP" with 2; else "Streams".
std::u16string StreamsRootLabel(std::int32_t inputKind, std::int32_t packetFormat);

// ---- the nodes the trees are made of ----

GenTreeNode* AddAtsc3ServiceNode(GenTreeNode& parent, const Atsc3::Service& service);
void AddAtsc3StreamNode(GenTreeNode& parent, const Atsc3::StreamInfo& stream, const StreamDescriptions& descriptions);
void AddSltServiceNode(GenTreeNode& parent, const Atsc3::SltService& service);
void AddSltInetUrlNode(GenTreeNode& parent, const Atsc3::SltInetUrl& url);
void AddAtsc3MpdNode(GenTreeNode& serviceNode, const Ott::Dash::MPD& mpd);
void AddMmtMpTableNode(GenTreeNode& parent, const Atsc3::MpTable& table);
void AddMmtIdMappingNode(GenTreeNode& assetNode, const Atsc3::MptAsset& asset);

// RFC 5952 text of an IPv6 address in network byte order ("2001:db8::1").
std::u16string FormatIpv6Address(const std::array<std::uint8_t, 16>& address);

// Texts of the physical-layer codes ("Unknown" outside their tables).
std::u16string Atsc3AdditionalParityText(std::int32_t code);
std::u16string Atsc3BandwidthText(std::int32_t code);
std::u16string Atsc3FecModeText(std::int32_t code);
std::u16string Atsc3FftSizeText(std::int32_t code);
std::u16string Atsc3FrameLengthModeText(std::int32_t code);
std::u16string Atsc3GuardIntervalText(std::int32_t code);
std::u16string Atsc3PaprText(std::int32_t code);
std::u16string Atsc3PreamblePilotText(std::int32_t code);
std::u16string Atsc3TimeInfoText(std::int32_t flag);
std::u16string Atsc3TimeText(std::int32_t flag, std::int32_t seconds, std::int32_t ms, std::int32_t us, std::int32_t ns);

// ---- what the views show ----

// The services view: "ATSC 3.0" with copies of the parameters tree (when it has a root), the
// services tree (or "No services found") and the signalling tree (or "No signaling found").
void ComposeAtsc3ServicesView(GenTree& out, const GenTree& parameters, const GenTree& services,
                              const GenTree& signaling);
// The streams view works on the document's streams tree itself: a "Streams" root when it has
// none, and "No streams found" when the root has no children (added once).
void ComposeAtsc3StreamsView(GenTree& streams);
// Adapter states 2 and 3 (disconnected) and 4 (in use): the view's heading ("ATSC 3.0" for the
// services view, "Streams" for the streams view) with the adapter's text below it.
void ComposeAtsc3AdapterPlaceholder(GenTree& out, bool streamsView, std::u16string_view text);

// The four trees together, as the document keeps them.
struct Atsc3DocumentTrees {
    GenTree parameters;
    GenTree services;
    GenTree signaling;
    GenTree streams;
};
// Builds all four; without an L1 record the parameters tree stays empty.
void BuildAtsc3DocumentTrees(Atsc3DocumentTrees& trees, const Atsc3::Snapshot& snapshot,
                             const Zqapi::ZqAtsc3L1Data* l1, const StreamDescriptions& descriptions,
                             std::u16string_view streamsRootLabel);
// The two views' compositions of the trees as indented text (the services view, then the streams
// view), for the developer tools and the tests.
std::string DumpAtsc3TreesText(const Atsc3DocumentTrees& trees);

}  // namespace Atsc3Trees
