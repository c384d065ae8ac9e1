#include "Quillonview/app/Atsc3DocumentState.h"

#include "Quillonview/atsc3/Atsc3DecService.h"

Atsc3DocumentState::Atsc3DocumentState() = default;

Atsc3DocumentState::~Atsc3DocumentState() = default;

std::uint32_t Atsc3DocumentState::TakeSnapshot(Atsc3::Snapshot&& snapshot)
{
    m_lowLevelSignaling = std::move(snapshot.lowLevelSignaling);
    m_signalingDatabase = std::move(snapshot.signalingDatabase);
    m_services.clear();
    m_services.swap(snapshot.services);
    m_streamDatabase = std::move(snapshot.streamDatabase);
    return kHintSnapshot;
}

std::uint32_t Atsc3DocumentState::TakeL1(const Zqapi::ZqAtsc3L1Data& l1)
{
    m_l1 = l1;
    m_hasL1 = true;
    return kHintL1;
}

void Atsc3DocumentState::Reset()
{
    m_lowLevelSignaling = {};
    m_signalingDatabase = {};
    m_services.clear();
    m_streamDatabase = {};
    m_l1 = {};
    m_hasL1 = false;
    m_l1Tree.Clear();
    m_servicesTree.Clear();
    m_signalingTree.Clear();
    m_streamsTree.Clear();
}

void Atsc3DocumentState::RebuildTrees(std::uint32_t hint)
{
    const auto build = [this](const Builder& builder, GenTree& tree) {
        if (builder)
            builder(*this, tree);
    };
    if (hint & kHintStreams)
        build(m_builders.streams, m_streamsTree);
    if (hint & kHintSignaling)
        build(m_builders.signaling, m_signalingTree);
    if (hint & kHintServices)
        build(m_builders.services, m_servicesTree);
    if (hint & kHintL1)
        build(m_builders.l1, m_l1Tree);
}

std::map<std::int32_t, std::unique_ptr<IDecService>> Atsc3DocumentState::MakeDecodeServices() const
{
    std::map<std::int32_t, std::unique_ptr<IDecService>> services;
    for (const Atsc3::Service& service : Atsc3::GetSortedServices(m_services)) {
        auto entry = std::make_unique<Atsc3::DecService>(service, &m_streamDatabase);
        if (!entry->OffersStreams())
            continue;
        const std::int32_t id = entry->GetProgramNumber();
        services.emplace(id, std::move(entry));
    }
    return services;
}
