#include "Zqapi/public/CpuFeatures.h"
#include "Zqapi/public/ZqTimeOfDay.h"
#include "Zqapi/public/ZqUtilities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace ZqValueUtilitiesTestLocal {

using namespace Zqapi;

namespace {

TEST(ZqTimeOfDay, ArithmeticSaturates)
{
    const ZqTimeOfDay five{5, 0};
    const ZqTimeOfDay a = five.Minus(7000000000LL);
    EXPECT_EQ(a.m_Seconds, 0u);
    EXPECT_EQ(a.m_Nanoseconds, 0u);
    const ZqTimeOfDay b = ZqTimeOfDay{1, 999999999} + 1;
    EXPECT_EQ(b.m_Seconds, 2u);
    EXPECT_EQ(b.m_Nanoseconds, 0u);
    EXPECT_EQ(ZqTimeOfDay::DiffNanoseconds({1, 0}, {2, 500}), -1000000500LL);
    const ZqTimeOfDay top = ZqTimeOfDay{0xFFFFFFFFu, 999999000}.Plus(5000);
    EXPECT_EQ(top.m_Seconds, 0xFFFFFFFFu);
    EXPECT_EQ(top.m_Nanoseconds, 999999999u);
    // A negative amount goes the other way.
    const ZqTimeOfDay c = five.Plus(-1500000000LL);
    EXPECT_EQ(c.m_Seconds, 3u);
    EXPECT_EQ(c.m_Nanoseconds, 500000000u);
    const ZqTimeOfDay d = five.Minus(-250);
    EXPECT_EQ(d.m_Nanoseconds, 250u);
    ZqTimeOfDay e = five;
    e.AddNanoseconds(INT64_MIN);
    EXPECT_EQ(e.ToNanoseconds(), 0u);
    EXPECT_EQ(ZqTimeOfDay::FromNanosecondsU(3000000007ULL).m_Seconds, 3u);
    EXPECT_EQ(ZqTimeOfDay::FromNanoseconds(3000000007LL).m_Nanoseconds, 7u);
}

TEST(ZqUtilities, HashStringDjb2)
{
    EXPECT_EQ(HashStringDjb2(nullptr), 5381u);
    EXPECT_EQ(HashStringDjb2(""), 5381u);
    EXPECT_EQ(HashStringDjb2("a"), 177670u);
    EXPECT_EQ(HashStringDjb2("ab"), 177670u * 33 + 'b');
    // Bytes above 127 count as negative, as signed characters.
    EXPECT_EQ(HashStringDjb2("\xff"), 5381u * 33 - 1);
}

TEST(ZqUtilities, AlignedBlocks)
{
    for (std::size_t alignment : {8u, 16u, 64u, 4096u}) {
        void* p = AlignedMalloc(alignment, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
        std::memset(p, 0xAB, 100);
        void* base = nullptr;
        std::memcpy(&base, static_cast<char*>(p) - 8, 8);
        EXPECT_LE(reinterpret_cast<std::uintptr_t>(base) + 8, reinterpret_cast<std::uintptr_t>(p));
        AlignedFree(p);
    }
    EXPECT_EQ(AlignedMalloc(48, 10), nullptr);
    EXPECT_EQ(AlignedMalloc(64, SIZE_MAX - 10), nullptr);
    AlignedFree(nullptr);
}

TEST(ZqUtilities, LinkAndVideoStandards)
{
    for (int l : {-1, 0, 1, 2, 3})
        EXPECT_EQ(CheckLinkStd(l), ZQAPI_OK) << l;
    for (int l : {-2, 4})
        EXPECT_EQ(CheckLinkStd(l), ZQAPI_E_INVALID_LINKSTD) << l;
    struct Case {
        int vid, variant;
        bool ok;
    };
    const Case cases[] = {{-1, 0, true},  {50, 0, true},  {87, 0, true},  {88, 0, true},  {88, 1, true},
                          {89, 0, true},  {89, 2, true},  {88, 2, false}, {89, 1, false}, {50, 1, false},
                          {49, 0, false}, {90, 0, false}, {-2, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(CheckVidStdPars({c.vid, c.variant}), c.ok ? ZQAPI_OK : ZQAPI_E_INVALID_VIDSTD) << c.vid << "," << c.variant;
}

TEST(CpuFeatures, AgreesWithTheKernel)
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    std::set<std::string> flags;
    while (std::getline(info, line)) {
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            for (std::string w; words >> w;)
                flags.insert(w);
            break;
        }
    }
    if (flags.empty())
        GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    CpuFeatures f;
    f.m_HasAvx2 = true;  // detection starts from all false
    DetectCpuFeatures(f);
    EXPECT_EQ(f.m_HasSse2, flags.count("sse2") == 1);
    EXPECT_EQ(f.m_HasSse3, flags.count("pni") == 1);
    EXPECT_EQ(f.m_HasSsse3, flags.count("ssse3") == 1);
    EXPECT_EQ(f.m_HasSse41, flags.count("sse4_1") == 1);
    EXPECT_EQ(f.m_HasSse42, flags.count("sse4_2") == 1);
    EXPECT_EQ(f.m_HasAvx, flags.count("avx") == 1);
    EXPECT_EQ(f.m_HasAvx2, flags.count("avx2") == 1);
}

}  // namespace

}  // namespace ZqValueUtilitiesTestLocal
