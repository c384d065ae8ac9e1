/*
 * Drives one analyzer through one input: the constructor sets its encapsulation, Udp wraps
 * payloads and passes them to Datagram, and Finish turns the result into document trees. Finish
 * comes last, since it snapshots what the earlier datagrams left in the analyzer.
 */
#include "fuzz/FuzzAtsc3.h"

#include "Quillonview/atsc3/protocols/Atsc3Protocols.h"
#include "Quillonview/atsc3/trees/Atsc3Trees.h"

namespace QvFuzz {

Atsc3Run::Atsc3Run(Atsc3::EncapsulationMode mode) : m_mode(mode)
{
    static const bool registered = [] {
        // No table decoders: the MHAS packets of MPEG-H streams stay unfiled.
        Atsc3::RegisterAtsc3Protocols(nullptr);
        return true;
    }();
    (void)registered;
    analyzer.SetEncapsulation(mode, kTunnelAddress, kTunnelPort);
}

void Atsc3Run::Datagram(const std::uint8_t* data, std::size_t size)
{
    // The clock steps before the call, so the first datagram carries 10000 (one millisecond)
    // rather than zero.
    m_time += 10000;
    analyzer.HandleDatagram(data, size, m_time);
}

void Atsc3Run::Udp(const Ipv4Address& destination, std::uint16_t port, const std::uint8_t* payload, std::size_t size)
{
    MakeUdpDatagram(destination, port, payload, size, m_datagram);
    Datagram(m_datagram.data(), m_datagram.size());
}

void Atsc3Run::Finish(const Zqapi::ZqAtsc3L1Data* l1)
{
    // Flushing precedes the snapshot so that what it releases can still reach the trees.
    analyzer.FlushServiceAnalyzers(m_time);
    Atsc3::Snapshot snapshot = analyzer.TakeSnapshot();
    Atsc3Trees::RefreshStreamDescriptions(analyzer, snapshot);
    Atsc3Trees::Atsc3DocumentTrees trees;
    Atsc3Trees::StreamDescriptions descriptions;
    // Points into the local snapshot, which must therefore outlive the tree building.
    descriptions.database = &snapshot.streamDatabase;
    // A file input (kind 6) in the run's encapsulation, as the document labels it.
    Atsc3Trees::BuildAtsc3DocumentTrees(trees, snapshot, l1, descriptions, Atsc3Trees::StreamsRootLabel(6, m_mode));
    (void)Atsc3Trees::DumpAtsc3TreesText(trees);
}

}  // namespace QvFuzz
