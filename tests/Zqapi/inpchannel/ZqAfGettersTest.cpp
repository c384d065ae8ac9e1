// The function object's PAL getters over a collection of proxies made in the test: caching,
// class checks, absent roles and the driver-version check.

#include "Zqapi/hal/ZqAf.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace ZqAfGettersTestLocal {
namespace {

using namespace Zqapi;

// An access object whose driver is too old for the block types it is told.
class FakeDal : public IZqDal {
public:
    ZQAPI_RESULT CheckBlockDriverVersion(std::int32_t blockTypeId) override
    {
        ++m_Checks;
        return m_TooOld.count(blockTypeId) != 0 ? ZQAPI_E_DRIVER_INCOMP : ZQAPI_OK;
    }
    std::set<std::int32_t> m_TooOld;
    int m_Checks = 0;
};

class ZqAfGetters : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Af.Proxies().Add(std::make_unique<ZqProxyCDMAC>("RX", 0, 11));
        m_Af.Proxies().Add(std::make_unique<ZqProxySDIRX>("RX", 0, 12));
        m_Af.Proxies().Add(std::make_unique<ZqProxyASIRX>("RX", 0, 13));
        m_Af.Proxies().Add(std::make_unique<ZqProxyTSRXFMT>("RX", 0, 14));
        // A block whose proxy is not of its block's class.
        m_Af.Proxies().Add(std::make_unique<ZqProxy>(ZQ_BLOCK_SWITCH, "RX", 0, 15));
    }
    FakeDal m_Dal;
    ZqAf m_Af{&m_Dal};
};

TEST_F(ZqAfGetters, SecondCallHandsOutTheCachedObject)
{
    ZqPalCDMAC_Rx* first = nullptr;
    ASSERT_EQ(m_Af.GetPalCdmacRx(&first, "RX"), ZQAPI_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetProxy()->m_BlockId, 11);
    ZqPalCDMAC_Rx* second = nullptr;
    ASSERT_EQ(m_Af.GetPalCdmacRx(&second, "RX"), ZQAPI_OK);
    EXPECT_EQ(second, first);
    EXPECT_EQ(m_Dal.m_Checks, 1);  // the cached PAL needs no second check

    // A transparent getter hands out a copy of the proxy that lives in the PAL.
    ZqProxyASIRX* asi = nullptr;
    ASSERT_EQ(m_Af.GetPalTransparentAsiRx(&asi, "RX"), ZQAPI_OK);
    ASSERT_NE(asi, nullptr);
    EXPECT_NE(asi, m_Af.Proxies().Find({ZQ_BLOCK_ASIRX, "RX"}));
    EXPECT_EQ(asi->m_BlockId, 13);
    EXPECT_EQ(asi->m_Role, "RX");
    ZqProxyASIRX* again = nullptr;
    ASSERT_EQ(m_Af.GetPalTransparentAsiRx(&again, "RX"), ZQAPI_OK);
    EXPECT_EQ(again, asi);
}

TEST_F(ZqAfGetters, FailuresCacheNothingAndLeaveTheOutNull)
{
    struct Case {
        const char* what;
        std::function<ZQAPI_RESULT(void**)> call;
        ZQAPI_RESULT expected;
    };
    m_Dal.m_TooOld = {ZQ_BLOCK_TSRXFMT};
    const Case cases[] = {
        {"role the function lacks",
         [&](void** o) { return m_Af.GetPalSdiRx(reinterpret_cast<ZqPalSDIRX**>(o), "TX"); }, ZQAPI_E_NOT_FOUND},
        {"block the function lacks",
         [&](void** o) { return m_Af.GetPalBurstFifoRx(reinterpret_cast<ZqPalBURSTFIFO_Rx**>(o), "RX"); },
         ZQAPI_E_NOT_FOUND},
        {"proxy of another class",
         [&](void** o) { return m_Af.GetSwitch(reinterpret_cast<ZqProxySWITCH**>(o), "RX"); }, ZQAPI_E_NOT_FOUND},
        {"driver too old",
         [&](void** o) { return m_Af.GetPalTransparentTsRxFmt(reinterpret_cast<ZqProxyTSRXFMT**>(o), "RX"); },
         ZQAPI_E_DRIVER_INCOMP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        void* out = &m_Dal;
        EXPECT_EQ(c.call(&out), c.expected);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(m_Af.Pals().Size(), 0u);
}

TEST_F(ZqAfGetters, CachedObjectOfAnotherClassIsAnInternalError)
{
    // The cache holds a DMA PAL under the key that the SDI getter asks for.
    m_Af.Pals().Add({ZQ_BLOCK_SDIRX, "RX"},
                    std::make_unique<ZqPalCDMAC_Rx>(static_cast<ZqProxyCDMAC*>(m_Af.Proxies().Find({ZQ_BLOCK_CDMAC, "RX"}))));
    ZqPalSDIRX* sdi = nullptr;
    EXPECT_EQ(m_Af.GetPalSdiRx(&sdi, "RX"), ZQAPI_E_INTERNAL);
    EXPECT_EQ(sdi, nullptr);
}

// The transmit FIFO and 12G demultiplexer of an output function: found by type and role, made
// once, checked against the driver; a stored object of another class, an absent role or a driver
// too old refuse.
TEST(ZqAfTxGetters, TransmitFifoAndDemultiplexerByTypeAndRole)
{
    FakeDal dal;
    ZqAf af{&dal};
    af.Proxies().Add(std::make_unique<ZqProxySDITXF>("", 1, 21));
    af.Proxies().Add(std::make_unique<ZqProxySDIDMX12G>("", 1, 22));
    af.Proxies().Add(std::make_unique<ZqProxySDITXF>("MON", 1, 23));
    ZqProxySDITXF* fifo = nullptr;
    ASSERT_EQ(af.GetSdiTxFifo(fifo, ""), ZQAPI_OK);
    ASSERT_NE(fifo, nullptr);
    EXPECT_EQ(fifo->m_BlockId, 21);
    EXPECT_EQ(fifo->m_PortIndex, 1);
    EXPECT_NE(fifo, af.Proxies().Find({ZQ_BLOCK_SDITXF, ""})) << "the PAL's own copy";
    ZqProxySDITXF* again = nullptr;
    ASSERT_EQ(af.GetSdiTxFifo(again, ""), ZQAPI_OK);
    EXPECT_EQ(again, fifo);
    ASSERT_EQ(af.GetSdiTxFifo(again, "MON"), ZQAPI_OK);
    EXPECT_EQ(again->m_BlockId, 23);
    ZqProxySDIDMX12G* demux = nullptr;
    ASSERT_EQ(af.GetSdiDemux12G(demux, ""), ZQAPI_OK);
    ASSERT_NE(demux, nullptr);
    EXPECT_EQ(demux->m_BlockId, 22);
    EXPECT_EQ(dal.m_Checks, 3);

    EXPECT_EQ(af.GetSdiDemux12G(demux, "MON"), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(demux, nullptr);
    // Under the demultiplexer's key, a PAL of another class.
    af.Pals().Add({ZQ_BLOCK_SDIDMX12G, "X"}, std::make_unique<ZqPalTransparent<ZqProxySDITXF>>(*fifo));
    EXPECT_EQ(af.GetSdiDemux12G(demux, "X"), ZQAPI_E_INTERNAL);
    ZqAf old{&dal};
    old.Proxies().Add(std::make_unique<ZqProxySDITXF>("", 1, 21));
    dal.m_TooOld = {ZQ_BLOCK_SDITXF};
    EXPECT_EQ(old.GetSdiTxFifo(fifo, ""), ZQAPI_E_DRIVER_INCOMP);
    EXPECT_EQ(fifo, nullptr);
    EXPECT_EQ(old.Pals().Size(), 0u);
}

// The IQ receive chain's blocks: the couplers by their role names, the down-sampler and the
// spectral inverter by the empty one; each is checked against the driver under its own block type.
TEST(ZqAfIqGetters, CouplersDownSamplerAndInverterByTypeAndRole)
{
    FakeDal dal;
    ZqAf af{&dal};
    af.Proxies().Add(std::make_unique<ZqProxyDATAC>("IQ_COUPLER", 0, 31));
    af.Proxies().Add(std::make_unique<ZqProxyDATAC>("RAW_ADC_COUPLER", 0, 32));
    af.Proxies().Add(std::make_unique<ZqProxyIQDOWNSRC>("", 0, 33));
    af.Proxies().Add(std::make_unique<ZqProxyIQINV>("", 0, 34));
    ZqProxyDATAC* iq = nullptr;
    ZqProxyDATAC* raw = nullptr;
    ASSERT_EQ(af.GetDataC(&iq, "IQ_COUPLER"), ZQAPI_OK);
    ASSERT_EQ(af.GetDataC(&raw, "RAW_ADC_COUPLER"), ZQAPI_OK);
    ASSERT_NE(iq, nullptr);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(iq->m_BlockId, 31);
    EXPECT_EQ(raw->m_BlockId, 32);
    EXPECT_EQ(raw->m_Role, "RAW_ADC_COUPLER");
    ZqProxyIQDOWNSRC* src = nullptr;
    ASSERT_EQ(af.GetIqDownSrc(&src, ""), ZQAPI_OK);
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->m_BlockId, 33);
    ZqProxyIQINV* inv = nullptr;
    ASSERT_EQ(af.GetIqInv(&inv, ""), ZQAPI_OK);
    ASSERT_NE(inv, nullptr);
    EXPECT_EQ(inv->m_BlockId, 34);
    ZqProxyIQINV* again = nullptr;
    ASSERT_EQ(af.GetIqInv(&again, ""), ZQAPI_OK);
    EXPECT_EQ(again, inv) << "made once";
    EXPECT_EQ(dal.m_Checks, 4);
    EXPECT_EQ(af.GetDataC(&iq, "OTHER"), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(iq, nullptr);

    // The driver check is of the block's own type: an old inverter driver refuses the inverter only.
    ZqAf old{&dal};
    old.Proxies().Add(std::make_unique<ZqProxyIQINV>("", 0, 34));
    old.Proxies().Add(std::make_unique<ZqProxyIQDOWNSRC>("", 0, 33));
    dal.m_TooOld = {36};
    EXPECT_EQ(old.GetIqInv(&inv, ""), ZQAPI_E_DRIVER_INCOMP);
    EXPECT_EQ(inv, nullptr);
    EXPECT_EQ(old.GetIqDownSrc(&src, ""), ZQAPI_OK);
    dal.m_TooOld = {20, 33};  // the block types the device's driver version table names
    EXPECT_EQ(old.GetIqInv(&inv, ""), ZQAPI_OK);
    ZqAf fresh{&dal};
    fresh.Proxies().Add(std::make_unique<ZqProxyDATAC>("IQ_COUPLER", 0, 31));
    fresh.Proxies().Add(std::make_unique<ZqProxyIQDOWNSRC>("", 0, 33));
    EXPECT_EQ(fresh.GetDataC(&iq, "IQ_COUPLER"), ZQAPI_E_DRIVER_INCOMP);
    EXPECT_EQ(fresh.GetIqDownSrc(&src, ""), ZQAPI_E_DRIVER_INCOMP);
}

}  // namespace
}  // namespace ZqAfGettersTestLocal
