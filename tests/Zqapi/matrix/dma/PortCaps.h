#pragma once
// The capabilities an I/O configuration value gives a simulated port, as its catalogue lists
// them.

#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace MxDmaTest {

inline std::vector<int> CapsOf(std::int32_t group, std::int32_t value, std::int32_t sub)
{
    Zqapi::ZqCapSet set;
    EXPECT_EQ(Zqapi::IoConfigTable::Instance().CapSetOf(group, value, sub, set), Zqapi::ZQAPI_OK);
    std::vector<int> caps;
    for (int c = 0; c < 256; ++c)
        if (set.Has(c))
            caps.push_back(c);
    return caps;
}

// The capabilities of the I/O standard that carries video standard `code`.
inline std::vector<int> CapsOfStandard(std::int32_t code)
{
    std::int32_t value = -1, sub = -1;
    EXPECT_EQ(Zqapi::VidStdToIoStd(Zqapi::ZqVideoStandard{code, 0}, -1, value, sub), Zqapi::ZQAPI_OK) << code;
    return CapsOf(Zqapi::ZQAPI_IOCONFIG_IOSTD, value, sub);
}

}  // namespace MxDmaTest
