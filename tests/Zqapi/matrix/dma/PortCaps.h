#pragma once
// The capabilities an I/O configuration value gives a simulated port, as its catalogue lists
// them.

#include "Zqapi/os/IoConfigTable.h"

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

}  // namespace MxDmaTest
