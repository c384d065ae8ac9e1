// ROUTE sessions as a ROUTE service receives them. The first record is the text of an SLT (sent
// compressed on the LLS flow, so that the services it declares get their analyzers); every
// further record is "destination address, port, LCT packet" on those services' flows. Each LCT
// header is also read on its own.

#include "fuzz/FuzzAtsc3.h"

#include "Quillonview/atsc3/LowLevelSignaling.h"
#include "Quillonview/atsc3/route/LctHeader.h"
#include "Quillonview/foundation/ByteReader.h"

#include <exception>

int QvFuzz_Atsc3Route(const std::uint8_t* data, std::size_t size)
{
    QvFuzz::Atsc3Run run(Atsc3::kEncapsulationIp);
    QvFuzz::Records records(data, size);
    const std::uint8_t* slt = nullptr;
    std::size_t sltLength = 0;
    if (!records.Next(slt, sltLength))
        return 0;
    const std::vector<std::uint8_t> lls =
        QvFuzz::LlsPayload(1, std::string_view(reinterpret_cast<const char*>(slt), sltLength));
    run.Udp(Atsc3::kLlsAddress, Atsc3::kLlsPort, lls.data(), lls.size());
    const std::size_t used = 2 + sltLength;
    QvFuzz::ForEachUdpRecord(data + used, size - used,
                             [&](const Ipv4Address& destination, std::uint16_t port, const std::uint8_t* packet,
                                 std::size_t length) {
                                 try {
                                     ByteReader reader(packet, length);
                                     (void)Atsc3::ParseLctHeader(reader);
                                 } catch (const std::exception&) {
                                 }
                                 run.Udp(destination, port, packet, length);
                             });
    run.Finish();
    return 0;
}
