#include "Quillonview/atsc3/ServiceKeys.h"
#include "Quillonview/atsc3/ServiceRecord.h"

#include <gtest/gtest.h>

#include <map>

namespace ServiceKeysTestLocal {

using namespace Atsc3;
using Atsc3::Service;

TEST(ServiceKeys, OrderIsSourceDestinationPortStream)
{
    // Sorted as the keys must come out of a map: the address bytes are in network order, so
    // 10.0.0.2 comes before 172.16.0.1 although its last byte is larger.
    const std::vector<StreamKey> sorted = {
        {{{0, 0, 0, 0}, {239, 255, 10, 1}, 51001}, 0},
        {{{0, 0, 0, 0}, {239, 255, 10, 1}, 51001}, 256},
        {{{0, 0, 0, 0}, {239, 255, 10, 1}, 51002}, 0},
        {{{0, 0, 0, 0}, {239, 255, 20, 9}, 100}, 0},
        {{{10, 0, 0, 2}, {224, 0, 0, 1}, 1}, 0},
        {{{172, 16, 0, 1}, {224, 0, 0, 1}, 1}, 0},
    };
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(sorted[i], sorted[i + 1]);
        EXPECT_EQ(CompareServiceId(sorted[i].service, sorted[i].service), 0);
        if (sorted[i].service != sorted[i + 1].service) {
            EXPECT_EQ(CompareServiceId(sorted[i].service, sorted[i + 1].service), -1);
            EXPECT_EQ(CompareServiceId(sorted[i + 1].service, sorted[i].service), 1);
        }
    }
    // Port 0xFFFF after 0x00FF (unsigned).
    EXPECT_LT((ServiceId{{}, {1, 2, 3, 4}, 0x00FF}), (ServiceId{{}, {1, 2, 3, 4}, 0xFFFF}));
}

TEST(ServiceKeys, FlowOfAServiceListEntry)
{
    const auto slt = ParseSlt(
        u"<SLT><Service serviceId=\"1\"><BroadcastSvcSignaling slsProtocol=\"2\" slsDestinationIpAddress=\"239.255.10.1\""
        u" slsDestinationUdpPort=\"51001\" slsSourceIpAddress=\"172.16.200.1\"/></Service>"
        u"<Service serviceId=\"2\"><BroadcastSvcSignaling slsProtocol=\"1\" slsDestinationIpAddress=\"239.255.10.1\""
        u" slsDestinationUdpPort=\"51001\"/></Service><Service serviceId=\"3\"/></SLT>");
    ASSERT_TRUE(slt);
    ASSERT_EQ(slt->services.size(), 3u);
    const auto a = SignalingFlowOf(slt->services[0]);
    const auto b = SignalingFlowOf(slt->services[1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, (ServiceId{{172, 16, 200, 1}, {239, 255, 10, 1}, 51001}));
    EXPECT_EQ(*b, (ServiceId{{0, 0, 0, 0}, {239, 255, 10, 1}, 51001}));
    EXPECT_FALSE(SignalingFlowOf(slt->services[2]));
    // Two keys for one flow: both match its datagrams, the one without source comes first.
    EXPECT_TRUE(a->MatchesFlow({239, 255, 10, 1}, 51001));
    EXPECT_TRUE(b->MatchesFlow({239, 255, 10, 1}, 51001));
    EXPECT_FALSE(a->MatchesFlow({239, 255, 10, 1}, 51002));
    std::map<ServiceId, int> services{{*a, 1}, {*b, 2}};
    EXPECT_EQ(services.begin()->second, 2);
}

}  // namespace ServiceKeysTestLocal
