// An STL tunnel as the STLTP input takes it: each record the UDP payload of one tunnel datagram
// (its RTP header first). The demultiplexer's ALP packets go to the analyzer in pseudo datagrams,
// as the STLTP channel builds them, and its L1 record is presented at the end.

#include "fuzz/FuzzAtsc3.h"

#include "Zqapi/swdemod/Stltp.h"

int QvFuzz_Atsc3Stltp(const std::uint8_t* data, std::size_t size)
{
    QvFuzz::Atsc3Run run(Atsc3::kEncapsulationStltp);
    Zqapi::StltpDemux demux([&run](const std::uint8_t* packet, std::size_t length, std::uint8_t) {
        run.Udp(QvFuzz::kTunnelAddress, QvFuzz::kTunnelPort, packet, length);
    });
    QvFuzz::Records records(data, size);
    const std::uint8_t* record = nullptr;
    std::size_t length = 0;
    std::int64_t timeNs = 0;
    while (records.Next(record, length)) {
        timeNs += 1000000;
        demux.HandleTunnelPayload(record, length, timeNs);
    }
    demux.Flush();
    run.Finish(demux.HasL1() ? &demux.L1() : nullptr);
    return 0;
}
