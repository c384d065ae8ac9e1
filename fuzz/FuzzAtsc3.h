#pragma once
// One ATSC 3.0 analysis for one fuzz input, as the ATSC 3.0 input's analyzer thread runs it: the
// ROUTE and MMT analyses registered (once per process), datagrams handed in with a clock that
// advances a millisecond a datagram, and at the end the MPUs still held processed and the four
// trees of the document built and composed as the views show them.

#include "fuzz/FuzzInput.h"

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/atsc3/LowLevelSignaling.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace QvFuzz {

// The tunnel address and port the link-layer targets send to.
inline constexpr Ipv4Address kTunnelAddress{239, 0, 0, 1};
inline constexpr std::uint16_t kTunnelPort = 30000;

class Atsc3Run {
public:
    explicit Atsc3Run(Atsc3::EncapsulationMode mode);

    // A whole IPv4 datagram (in the tunnel modes: the datagram around a link-layer packet).
    void Datagram(const std::uint8_t* data, std::size_t size);
    // The payload of a UDP datagram to `destination`:`port`.
    void Udp(const Ipv4Address& destination, std::uint16_t port, const std::uint8_t* payload, std::size_t size);
    // Ends the input: flushes the service analyzers and builds and composes the trees, with the
    // L1 record of a tunnel when there is one.
    void Finish(const Zqapi::ZqAtsc3L1Data* l1 = nullptr);

    Atsc3::Analyzer analyzer{nullptr};

private:
    Atsc3::EncapsulationMode m_mode;
    std::int64_t m_time = 0;
    std::vector<std::uint8_t> m_datagram;
};

// Reads records of "destination address (4 bytes), port (2 bytes), payload" and calls `each` with
// the three of every record; records shorter than six bytes are left out.
template <class Each>
void ForEachUdpRecord(const std::uint8_t* data, std::size_t size, Each&& each)
{
    Records records(data, size);
    const std::uint8_t* record = nullptr;
    std::size_t length = 0;
    while (records.Next(record, length)) {
        if (length < 6)
            continue;
        const Ipv4Address destination{record[0], record[1], record[2], record[3]};
        const auto port = static_cast<std::uint16_t>(record[4] << 8 | record[5]);
        each(destination, port, record + 6, length - 6);
    }
}

// Runs an input whose first record is the text of an SLT and whose further records are
// "destination address, port, payload" on the flows of the services it declares: the SLT goes
// compressed to the LLS flow (so that those services get their analyzers), then `each` sees every
// flow packet before the analysis takes it, and the run is finished.
template <class Each>
void RunSltAndFlows(const std::uint8_t* data, std::size_t size, Each&& each)
{
    Atsc3Run run(Atsc3::kEncapsulationIp);
    Records records(data, size);
    const std::uint8_t* slt = nullptr;
    std::size_t sltLength = 0;
    if (!records.Next(slt, sltLength))
        return;
    const std::vector<std::uint8_t> lls = LlsPayload(1, std::string_view(reinterpret_cast<const char*>(slt), sltLength));
    run.Udp(Atsc3::kLlsAddress, Atsc3::kLlsPort, lls.data(), lls.size());
    const std::size_t used = 2 + sltLength;
    ForEachUdpRecord(data + used, size - used,
                     [&](const Ipv4Address& destination, std::uint16_t port, const std::uint8_t* packet,
                         std::size_t length) {
                         each(packet, length);
                         run.Udp(destination, port, packet, length);
                     });
    run.Finish();
}

}  // namespace QvFuzz
