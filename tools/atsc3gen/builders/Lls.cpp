/*
 * Builds LLS payloads and a default service list. Both payload builders gzip the XML of each
 * table; the signed form then packs the results through MultiTableBody, which also wraps a
 * finished body again for each level of nesting.
 */
#include "tools/atsc3gen/builders/Lls.h"

#include <stdexcept>

namespace Atsc3Gen {
namespace {

// Count and lengths are fixed-width fields, so more than 255 payloads or a payload above 65535
// bytes throws instead of being cut.
Bytes MultiTableBody(const std::vector<std::pair<std::uint8_t, Bytes>>& payloads, std::size_t signatureBytes,
                     std::uint8_t version)
{
    if (payloads.size() > 255)
        throw std::invalid_argument("too many tables");
    Bytes body{static_cast<std::uint8_t>(payloads.size())};
    for (const auto& [id, bytes] : payloads) {
        if (bytes.size() > 65535)
            throw std::invalid_argument("table too large for a signed multi-table");
        body.push_back(id);
        body.push_back(version);
        PutBe16(body, static_cast<std::uint32_t>(bytes.size()));
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    PutBe16(body, static_cast<std::uint32_t>(signatureBytes));
    // The pattern depends only on the position (0xA5, 0xA4, 0xA7, ...), not on the tables.
    for (std::size_t i = 0; i < signatureBytes; ++i)
        body.push_back(static_cast<std::uint8_t>(0xA5 ^ i));
    return body;
}

}  // namespace

Bytes BuildLlsPayload(const LlsTable& table, std::uint8_t groupId)
{
    // The third byte stores the group count minus one, so 0 means a single group.
    Bytes payload{table.id, groupId, 0, table.version};
    const Bytes compressed = Gzip(table.xml);
    payload.insert(payload.end(), compressed.begin(), compressed.end());
    return payload;
}

Bytes BuildSignedMultiTable(const std::vector<LlsTable>& tables, std::size_t signatureBytes, int nesting,
                            std::uint8_t version)
{
    std::vector<std::pair<std::uint8_t, Bytes>> payloads;
    for (const LlsTable& table : tables)
        payloads.emplace_back(table.id, Gzip(table.xml));
    Bytes body = MultiTableBody(payloads, signatureBytes, version);
    // Each level adds 7 bytes and a signature, so with 64 signature bytes the body grows by 71;
    // the 65535 limit applies to every wrapped body too.
    for (int level = 0; level < nesting; ++level)
        body = MultiTableBody({{254, body}}, signatureBytes, version);
    Bytes payload{254, 0, 0, version};
    payload.insert(payload.end(), body.begin(), body.end());
    return payload;
}

// Only bsid varies; the services, their ports and addresses are fixed text.
std::string DefaultSlt(int bsid)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SLT xmlns=\"tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/SLT/1.0/\" bsid=\"" + std::to_string(bsid) + "\">\n"
           "  <Service serviceId=\"5001\" sltSvcSeqNum=\"0\" protected=\"false\" majorChannelNo=\"50\" minorChannelNo=\"1\""
           " serviceCategory=\"1\" shortServiceName=\"GEN-ROUTE\">\n"
           "    <BroadcastSvcSignaling slsProtocol=\"1\" slsMajorProtocolVersion=\"1\" slsMinorProtocolVersion=\"0\""
           " slsDestinationIpAddress=\"239.255.10.1\" slsDestinationUdpPort=\"5001\" slsSourceIpAddress=\"172.16.200.1\"/>\n"
           "  </Service>\n"
           "  <Service serviceId=\"5002\" sltSvcSeqNum=\"0\" protected=\"false\" majorChannelNo=\"50\" minorChannelNo=\"2\""
           " serviceCategory=\"1\" shortServiceName=\"GEN-MMT\">\n"
           "    <BroadcastSvcSignaling slsProtocol=\"2\" slsMajorProtocolVersion=\"1\" slsMinorProtocolVersion=\"0\""
           " slsDestinationIpAddress=\"239.255.10.2\" slsDestinationUdpPort=\"5002\" slsSourceIpAddress=\"172.16.200.1\"/>\n"
           "  </Service>\n"
           "</SLT>\n";
}

}  // namespace Atsc3Gen
