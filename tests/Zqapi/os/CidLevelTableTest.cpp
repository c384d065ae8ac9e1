// The carrier-ID level table: a falling curve from 0 dB at the largest magnitude to -27 dB.

#include "Zqapi/os/CidLevelTable.h"

#include <gtest/gtest.h>

namespace CidLevelTableTestLocal {
namespace {

using Zqapi::CidLevelTable;

TEST(CidLevelTable, RunsFromTheLargestMagnitudeToTheSmallest)
{
    ASSERT_EQ(CidLevelTable.size(), 18u);
    EXPECT_EQ(CidLevelTable.front().m_Magnitude, 270);
    EXPECT_EQ(CidLevelTable.front().m_LevelDb, 0);
    EXPECT_EQ(CidLevelTable.back().m_Magnitude, 14);
    EXPECT_EQ(CidLevelTable.back().m_LevelDb, -27);
    // Every point has a smaller magnitude and a lower level than the one before, so that a search
    // from the front finds the first point at or below a magnitude.
    for (std::size_t i = 1; i < CidLevelTable.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(CidLevelTable[i].m_Magnitude, CidLevelTable[i - 1].m_Magnitude);
        EXPECT_LT(CidLevelTable[i].m_LevelDb, CidLevelTable[i - 1].m_LevelDb);
    }
}

}  // namespace
}  // namespace CidLevelTableTestLocal
