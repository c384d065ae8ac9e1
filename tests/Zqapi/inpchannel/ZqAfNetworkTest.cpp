// The network function's accessors over proxies made in the test: the pipe PAL and the proxy
// share one cached object in one order and refuse each other in the other, absent roles, an empty
// function, and the driver check that caches nothing when it fails.

#include "Zqapi/hal/ZqAf.h"

#include <gtest/gtest.h>

#include <set>

namespace ZqAfNetworkTestLocal {

using namespace Zqapi;

class NwDal : public IZqDal {
public:
    ZQAPI_RESULT CheckBlockDriverVersion(std::int32_t blockTypeId) override
    {
        ++m_Checks;
        return m_TooOld.count(blockTypeId) != 0 ? ZQAPI_E_DRIVER_INCOMP : ZQAPI_OK;
    }
    std::set<std::int32_t> m_TooOld;
    int m_Checks = 0;
};

TEST(ZqAfNetwork, PipeThenProxy)
{
    NwDal dal;
    ZqAf af(&dal);
    af.Proxies().Add(std::make_unique<ZqProxyNw>("", 1, 21));
    ZqPalPipe_Nw* pipe = nullptr;
    ASSERT_EQ(af.GetPalPipe_Nw(&pipe, ""), ZQAPI_OK);
    ASSERT_NE(pipe, nullptr);
    ZqPalPipe_Nw* again = nullptr;
    ASSERT_EQ(af.GetPalPipe_Nw(&again, ""), ZQAPI_OK);
    EXPECT_EQ(again, pipe);
    EXPECT_EQ(dal.m_Checks, 1);
    ZqProxyNw* proxy = nullptr;
    ASSERT_EQ(af.GetProxyNw(&proxy, ""), ZQAPI_OK);
    EXPECT_EQ(proxy, pipe->GetProxy());
    EXPECT_EQ(proxy->m_BlockId, 21);
    EXPECT_EQ(proxy->m_PortIndex, 1);
    EXPECT_EQ(proxy->m_BlockTypeId, ZQ_BLOCK_NW);
    EXPECT_NE(proxy, af.Proxies().Find({ZQ_BLOCK_NW, ""}));  // a copy of the identity
}

TEST(ZqAfNetwork, ProxyThenPipeAndTheFailures)
{
    NwDal dal;
    ZqAf af(&dal);
    ZqProxyNw* proxy = nullptr;
    ZqPalPipe_Nw* pipe = nullptr;
    // Before the function has proxies.
    EXPECT_EQ(af.GetProxyNw(&proxy, ""), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(af.GetPalPipe_Nw(&pipe, ""), ZQAPI_E_NOT_FOUND);
    af.Proxies().Add(std::make_unique<ZqProxyNw>("", 0, 7));
    af.Proxies().Add(std::make_unique<ZqProxy>(ZQ_BLOCK_NW, "plain", 0, 8));  // not a network proxy
    EXPECT_EQ(af.GetProxyNw(&proxy, "other"), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(af.GetProxyNw(&proxy, "plain"), ZQAPI_E_NOT_FOUND);
    // A driver too old: the error, and nothing cached.
    dal.m_TooOld.insert(ZQ_BLOCK_NW);
    EXPECT_EQ(af.GetPalPipe_Nw(&pipe, ""), ZQAPI_E_DRIVER_INCOMP);
    EXPECT_EQ(pipe, nullptr);
    EXPECT_EQ(af.Pals().Size(), 0u);
    dal.m_TooOld.clear();
    ASSERT_EQ(af.GetProxyNw(&proxy, ""), ZQAPI_OK);
    ZqProxyNw* same = nullptr;
    ASSERT_EQ(af.GetProxyNw(&same, ""), ZQAPI_OK);
    EXPECT_EQ(same, proxy);
    // The plain PAL made first is no pipe.
    EXPECT_EQ(af.GetPalPipe_Nw(&pipe, ""), ZQAPI_E_INTERNAL);
    EXPECT_EQ(pipe, nullptr);
    EXPECT_EQ(af.GetPalPipe_Nw(nullptr, ""), ZQAPI_E_INVALID_ARG);
}

}  // namespace ZqAfNetworkTestLocal
