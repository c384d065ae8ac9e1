// ALP packets as the ALP input takes them from its tunnel: each record one link-layer packet (IPv4,
// link-layer signalling with the link mapping table, or other types), sent to the tunnel.

#include "fuzz/FuzzAtsc3.h"

int QvFuzz_Atsc3Alp(const std::uint8_t* data, std::size_t size)
{
    QvFuzz::Atsc3Run run(Atsc3::kEncapsulationAlp);
    QvFuzz::Records records(data, size);
    const std::uint8_t* record = nullptr;
    std::size_t length = 0;
    while (records.Next(record, length))
        run.Udp(QvFuzz::kTunnelAddress, QvFuzz::kTunnelPort, record, length);
    run.Finish();
    return 0;
}
