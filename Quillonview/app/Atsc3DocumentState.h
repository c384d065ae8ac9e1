#pragma once
// The document's ATSC 3.0 part: the copies of the analysis that the latest snapshot brought (the
// link-layer signalling, the service-layer signalling, the services and their stream
// descriptions), the physical-layer record of an STL tunnel, and the four trees the views show
// (physical layer, services, signalling, streams). GUI thread only: the snapshots arrive as
// messages, and the views read the trees on the same thread.
//
// The trees are built by the builders handed in (the tree code lives with the ATSC 3.0 trees); a
// tree whose builder is not set stays empty.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/gentree/GenTree.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class IDecService;

class Atsc3DocumentState {
public:
    // Refresh bits of the ATSC 3.0 results.
    static constexpr std::uint32_t kHintStreams = 0x2000;
    static constexpr std::uint32_t kHintServices = 0x4000;
    static constexpr std::uint32_t kHintSignaling = 0x8000;
    static constexpr std::uint32_t kHintL1 = 0x10000;
    static constexpr std::uint32_t kHintSnapshot = kHintStreams | kHintServices | kHintSignaling;

    // Each builder replaces (or deletes) the root of the tree it is given from the stores.
    using Builder = std::function<void(const Atsc3DocumentState& state, GenTree& tree)>;
    struct Builders {
        Builder streams;
        Builder signaling;
        Builder services;
        Builder l1;
    };

    Atsc3DocumentState();
    ~Atsc3DocumentState();

    void SetBuilders(Builders builders) { m_builders = std::move(builders); }

    // WM_APP+0x2D: the snapshot's four parts become the document's (moved, not copied: the snapshot
    // is freed afterwards). Returns the refresh bits.
    std::uint32_t TakeSnapshot(Atsc3::Snapshot&& snapshot);
    // The L1 record of an input status with ATSC 3.0 receiver values. Returns the refresh bit.
    std::uint32_t TakeL1(const Zqapi::ZqAtsc3L1Data& l1);
    // A new analysis: every store empty, no physical-layer record, the four trees without a root.
    void Reset();
    // Rebuilds the trees that the hint names, in the order streams, signalling, services,
    // physical layer.
    void RebuildTrees(std::uint32_t hint);

    // One decoding service per service (in service-id order) that offers an audio or a video
    // stream, keyed by the service id; the first of equal ids is kept.
    std::map<std::int32_t, std::unique_ptr<IDecService>> MakeDecodeServices() const;

    const Atsc3::LowLevelSignaling& LowLevelSignaling() const { return m_lowLevelSignaling; }
    const Atsc3::ServiceSignalingDatabase& SignalingDatabase() const { return m_signalingDatabase; }
    const std::map<Atsc3::ServiceId, Atsc3::Service>& Services() const { return m_services; }
    const Atsc3::StreamDatabase& StreamDatabase() const { return m_streamDatabase; }
    // The physical-layer record; null until an STL input gave one.
    const Zqapi::ZqAtsc3L1Data* L1() const { return m_hasL1 ? &m_l1 : nullptr; }

    GenTree& L1Tree() { return m_l1Tree; }
    GenTree& ServicesTree() { return m_servicesTree; }
    GenTree& SignalingTree() { return m_signalingTree; }
    GenTree& StreamsTree() { return m_streamsTree; }
    const GenTree& L1Tree() const { return m_l1Tree; }
    const GenTree& ServicesTree() const { return m_servicesTree; }
    const GenTree& SignalingTree() const { return m_signalingTree; }
    const GenTree& StreamsTree() const { return m_streamsTree; }

private:
    Builders m_builders;
    Atsc3::LowLevelSignaling m_lowLevelSignaling;
    Atsc3::ServiceSignalingDatabase m_signalingDatabase;
    std::map<Atsc3::ServiceId, Atsc3::Service> m_services;
    Atsc3::StreamDatabase m_streamDatabase;
    Zqapi::ZqAtsc3L1Data m_l1;
    bool m_hasL1 = false;
    GenTree m_l1Tree;
    GenTree m_servicesTree;
    GenTree m_signalingTree;
    GenTree m_streamsTree;
};
