#pragma once
// The document's ATSC 3.0 part: the latest snapshot of the analysis (the link-layer signalling,
// the service-layer signalling, the services and their stream descriptions), the physical-layer
// record of an STL tunnel, and the four trees the views show (parameters, services, signalling,
// streams), rebuilt from them by the refresh bits that name them. GUI thread only: the snapshots
// arrive as messages, and the views read the trees on the same thread.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/atsc3/trees/Atsc3Trees.h"
#include "Quillonview/gentree/GenTree.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class IDecService;
namespace TableDecoder {
class Mp2TableDecoder;
}

class Atsc3DocumentState {
public:
    // Refresh bits of the ATSC 3.0 results.
    static constexpr std::uint32_t kHintStreams = 0x2000;
    static constexpr std::uint32_t kHintServices = 0x4000;
    static constexpr std::uint32_t kHintSignaling = 0x8000;
    static constexpr std::uint32_t kHintL1 = 0x10000;
    static constexpr std::uint32_t kHintSnapshot = kHintStreams | kHintServices | kHintSignaling;

    Atsc3DocumentState();
    ~Atsc3DocumentState();

    // The decoder that names the MPEG-H packets of the stream lines (none: those lines are left out).
    void SetMhasDecoder(TableDecoder::Mp2TableDecoder* decoder) { m_mhasDecoder = decoder; }
    // The input the streams tree's root is named after (input kind, ATSC 3.0 packet format).
    void SetInput(std::int32_t inputKind, std::int32_t packetFormat);

    // WM_APP+0x2D: the snapshot's four parts become the document's (moved, not copied: the snapshot
    // is freed afterwards). Returns the refresh bits.
    std::uint32_t TakeSnapshot(Atsc3::Snapshot&& snapshot);
    // The L1 record of an input status with ATSC 3.0 receiver values. Returns the refresh bit.
    std::uint32_t TakeL1(const Zqapi::ZqAtsc3L1Data& l1);
    // A new analysis: every store empty, no physical-layer record, the four trees without a root.
    void Reset();
    // Rebuilds the trees that the hint names, in the order streams, signalling, services,
    // parameters.
    void RebuildTrees(std::uint32_t hint);

    // One decoding service per service (in service-id order) that offers an audio or a video
    // stream, keyed by the service id; the first of equal ids is kept.
    std::map<std::int32_t, std::unique_ptr<IDecService>> MakeDecodeServices() const;

    const Atsc3::Snapshot& Results() const { return m_results; }
    // The physical-layer record; null until an STL input gave one.
    const Zqapi::ZqAtsc3L1Data* L1() const { return m_hasL1 ? &m_l1 : nullptr; }
    Atsc3Trees::Atsc3DocumentTrees& Trees() { return m_trees; }
    const Atsc3Trees::Atsc3DocumentTrees& Trees() const { return m_trees; }

private:
    Atsc3::Snapshot m_results;
    Zqapi::ZqAtsc3L1Data m_l1;
    bool m_hasL1 = false;
    TableDecoder::Mp2TableDecoder* m_mhasDecoder = nullptr;
    std::u16string m_streamsRootLabel = u"Streams";
    Atsc3Trees::Atsc3DocumentTrees m_trees;
};
