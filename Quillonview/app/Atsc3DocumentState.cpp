/*
 * Holds the latest ATSC 3.0 analysis results and turns them into the four display trees.
 * TakeSnapshot and TakeL1 only store data and return refresh bits; nothing is rebuilt until those
 * bits reach RebuildTrees. Reset drops results and trees together, so no tree outlives the data it
 * was built from. MakeDecodeServices reads the same stored results.
 */
#include "Quillonview/app/Atsc3DocumentState.h"

#include "Quillonview/atsc3/Atsc3DecService.h"

#include <exception>

Atsc3DocumentState::Atsc3DocumentState() = default;

Atsc3DocumentState::~Atsc3DocumentState() = default;

void Atsc3DocumentState::SetInput(std::int32_t inputKind, std::int32_t packetFormat)
{
    m_streamsRootLabel = Atsc3Trees::StreamsRootLabel(inputKind, packetFormat);
}

std::uint32_t Atsc3DocumentState::TakeSnapshot(Atsc3::Snapshot&& snapshot)
{
    m_results.lowLevelSignaling = std::move(snapshot.lowLevelSignaling);
    m_results.signalingDatabase = std::move(snapshot.signalingDatabase);
    m_results.services.clear();
    // Swapping with the list just cleared hands the new services over without copying them and
    // leaves the snapshot an empty list.
    m_results.services.swap(snapshot.services);
    m_results.streamDatabase = std::move(snapshot.streamDatabase);
    return kHintSnapshot;
}

std::uint32_t Atsc3DocumentState::TakeL1(const Zqapi::ZqAtsc3L1Data& l1)
{
    m_l1 = l1;
    m_hasL1 = true;
    return kHintL1;
}

// The decoder pointer and the streams root label are kept, so a new analysis of the same input
// needs no second SetInput or SetMhasDecoder.
void Atsc3DocumentState::Reset()
{
    m_results = Atsc3::Snapshot();
    m_l1 = {};
    m_hasL1 = false;
    m_trees.parameters.Clear();
    m_trees.services.Clear();
    m_trees.signaling.Clear();
    m_trees.streams.Clear();
}

// Each bit is tested on its own, so one hint can rebuild several trees, and a std::exception from
// one builder does not stop the others.
void Atsc3DocumentState::RebuildTrees(std::uint32_t hint)
{
    Atsc3Trees::StreamDescriptions descriptions;
    descriptions.database = &m_results.streamDatabase;
    descriptions.mhasDecoder = m_mhasDecoder;
    // This runs on the GUI thread: a tree whose building fails is left without a root (its view
    // shows its placeholder) rather than letting the failure through.
    const auto build = [](GenTree& tree, const auto& builder) {
        try {
            builder();
        } catch (const std::exception&) {
            tree.Clear();
        }
    };
    if (hint & kHintStreams)
        build(m_trees.streams, [&] {
            Atsc3Trees::BuildAtsc3StreamsTree(m_trees.streams, m_results, descriptions, m_streamsRootLabel);
        });
    if (hint & kHintSignaling)
        build(m_trees.signaling, [&] { Atsc3Trees::BuildAtsc3SignalingTree(m_trees.signaling, m_results); });
    if (hint & kHintServices)
        build(m_trees.services, [&] { Atsc3Trees::BuildAtsc3ServicesTree(m_trees.services, m_results, descriptions); });
    // Without a stored record the bit is ignored, so the parameters tree keeps no root instead of
    // showing default values.
    if ((hint & kHintL1) && m_hasL1)
        build(m_trees.parameters, [&] { Atsc3Trees::BuildAtsc3L1Tree(m_trees.parameters, m_l1); });
}

std::map<std::int32_t, std::unique_ptr<IDecService>> Atsc3DocumentState::MakeDecodeServices() const
{
    std::map<std::int32_t, std::unique_ptr<IDecService>> services;
    for (const Atsc3::Service& service : Atsc3::GetSortedServices(m_results.services)) {
        auto entry = std::make_unique<Atsc3::DecService>(service, &m_results.streamDatabase);
        // Skipped before its id is entered, so a service without streams does not block a later
        // one with the same id.
        if (!entry->OffersStreams())
            continue;
        const std::int32_t id = entry->GetProgramNumber();
        // The id is read beforehand because entry is moved from here; emplace leaves an existing
        // key alone, which keeps the first of equal ids.
        services.emplace(id, std::move(entry));
    }
    return services;
}
