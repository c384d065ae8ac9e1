// Modulator limits: the built-in property table of the 5820 and 5869 modulators (typed in here
// from its own description), the limit codes with their variants and fall-back, the maximum level
// for given modulation parameters, and the level offsets.

#include "Zqapi/os/ModLimits.h"
#include "Zqapi/swdemod/ModControl.h"
#include "Zqapi/swdemod/ModPars.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ModLimitsTest {

using namespace Zqapi;

// One property name with the value expected for each device: t5820 is compared with lookups at
// (5820, 2, 1), t5869 with lookups at (5869, 0, 1).
struct Typed {
    const char* name;
    std::int64_t t5820, t5869;
};
const Typed kTyped[] = {
    {"MOD_LEVEL_MAX", -90, -20},           {"MOD_LEVEL_RANGE", 230, 700},
    {"MOD_LEVEL_RANGE_DIGITAL", 230, 1300}, {"MOD_LEVEL_STEP_SIZE", 1, 1},
    {"MOD_FREQ_ABSMAX", 1180, 3275},        {"MOD_FREQ_ABSMIN", 20, 15},
    {"MOD_FREQ_MAX", 1002, 3225},           {"MOD_FREQ_MIN", 36, 32},
    {"MOD_SAMPRATE_SRC_ABSMAX", 10937499, 125000000}, {"MOD_SAMPRATE_SRC_ABSMIN", 100000, 20000},
    {"MOD_SAMPRATE_SRC_MAX", 10937499, 125000000},    {"MOD_SAMPRATE_SRC_MIN", 100000, 100000},
    {"MOD_SAMPRATE_HW_ABSMAX", 9375000, 125000000},   {"MOD_SAMPRATE_HW_ABSMIN", 4687500, 20000},
    {"MOD_SAMPRATE_HW_MAX", 9375000, 125000000},      {"MOD_SAMPRATE_HW_MIN", 4687500, 100000},
    {"MOD_HW_RFPLL", 0, 5869},              {"MOD_HW_SYM_SAMP_GEN", 58202, 5869},
    {"MOD_LEVEL_NUM_ATTN", 0, 3},           {"MOD_HW_SAMP_PACKING", 0, 5869},
    {"MOD_SFN_HW_DELAY", -1, 0},            {"MOD_SFN_FW_DELAY", -1, 0},
    {"MOD_HW_HAS_AD9789", 1, 0},            {"MOD_HW_HAS_SEL_INTPOL", 0, 0},
    {"MOD_HW_HAS_PROG_INTPOL", 0, 0},       {"MOD_HW_HAS_SYMIQ_MAPPING", 0, 0},
    {"MOD_LEVEL_HAS_VGA", 1, 0},
};

// A first fill happens once per process, so this test has to stay ahead of the others that look up
// properties; gtest runs a suite's tests in the order they are defined unless told to shuffle.
TEST(ModLimits, FirstFillUnderEightThreads)
{
    // The table is filled by whichever thread comes first; all of them see it whole.
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            // Spinning until all eight have counted themselves in makes the first lookups overlap;
            // without it an early thread could fill the table before the others exist.
            while (ready.load() < 8) {
            }
            std::int64_t v = 0;
            // Threads 0 to 7 take rows 0 to 7, so each asks for a different property and a partly
            // filled table shows up as a missing or wrong row.
            const Typed& row = kTyped[t % std::size(kTyped)];
            if (GetBuiltInModProperty(5869, 0, 1, row.name, v) != ZQAPI_OK || v != row.t5869)
                ++wrong;
            // 54 is the 27 rows of kTyped times two devices; a row added there changes this number
            // too.
            if (BuiltInModPropertyCount() != 54)
                ++wrong;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0, wrong.load());
}

TEST(ModLimits, BuiltInTableAsTyped)
{
    // Lookups by name cannot notice a property that the table has and kTyped lacks; the count can.
    EXPECT_EQ(2 * std::size(kTyped), BuiltInModPropertyCount());
    for (const Typed& row : kTyped) {
        std::int64_t v = 0;
        ASSERT_EQ(ZQAPI_OK, GetBuiltInModProperty(5820, 2, 1, row.name, v)) << row.name;
        EXPECT_EQ(row.t5820, v) << row.name;
        ASSERT_EQ(ZQAPI_OK, GetBuiltInModProperty(5869, 0, 1, row.name, v)) << row.name;
        EXPECT_EQ(row.t5869, v) << row.name;
    }
    std::int64_t v = 0;
    // Each of these three lookups spoils one part of a key that is otherwise found: the second
    // argument (0 for 2), the third (2 for 1), and the name, where a mere prefix of MOD_LEVEL_MAX
    // must not match.
    EXPECT_EQ(ZQAPI_E_NOT_FOUND, GetBuiltInModProperty(5820, 0, 1, "MOD_LEVEL_MAX", v));
    EXPECT_EQ(ZQAPI_E_NOT_FOUND, GetBuiltInModProperty(5869, 0, 2, "MOD_LEVEL_MAX", v));
    EXPECT_EQ(ZQAPI_E_NOT_FOUND, GetBuiltInModProperty(5869, 0, 1, "MOD_LEVEL", v));
}

TEST(ModLimits, LimitCodesOnBuiltInDevices)
{
    BuiltInModDevice m5869{5869, 0}, m5820{5820, 2};
    struct Case {
        BuiltInModDevice* device;
        int port, code;
        ZQAPI_RESULT result;
        // For the failing cases this is 77, the value preset before the call, which shows that a
        // refused or missing limit leaves the output untouched.
        std::int32_t value;
    } cases[] = {
        {&m5869, 0, 4, ZQAPI_OK, 3275},  {&m5869, 0, 21, ZQAPI_OK, 1300}, {&m5869, 0, 10, ZQAPI_E_NOT_SUPPORTED, 77},
        {&m5869, 0, 15, ZQAPI_OK, 125000000}, {&m5869, 1, 4, ZQAPI_E_NOT_FOUND, 77}, {&m5820, 0, 1, ZQAPI_OK, -90},
        {&m5820, 0, 9, ZQAPI_OK, 4687500}, {&m5820, 0, 17, ZQAPI_E_NOT_SUPPORTED, 77}, {&m5820, 0, 0, ZQAPI_E_NOT_SUPPORTED, 77},
    };
    for (const Case& k : cases) {
        std::int32_t value = 77;
        EXPECT_EQ(k.result, GetModLimit(&BuiltInModDevice::Read, k.device, k.port, k.code, false, value))
            << k.device->m_Type << " code " << k.code;
        EXPECT_EQ(k.value, value) << k.device->m_Type << " code " << k.code;
    }
}

// A HAL's property store of one port, as a map.
struct Store {
    std::map<std::string, std::int64_t> values;
    // Names in the order they were requested, misses included, so a test can prove both the
    // fall-back order and that nothing was read.
    std::vector<std::string> asked;
    // Has the reader signature GetModLimit expects, with the Store passed as the user pointer. The
    // port is ignored, so the same values answer for every port.
    static ZQAPI_RESULT Read(void* user, int, const char* name, std::int64_t& value)
    {
        auto* s = static_cast<Store*>(user);
        s->asked.push_back(name);
        const auto it = s->values.find(name);
        if (it == s->values.end())
            return ZQAPI_E_NOT_FOUND;
        value = it->second;
        return ZQAPI_OK;
    }
};

TEST(ModLimits, HalVariantsAndFallback)
{
    Store store{{{"MOD_SAMPRATE_SRC_MAX", 1000}, {"MOD_SAMPRATE_SRC_MAX_TX_16MHZ", 16000}, {"MOD_LEVEL_RANGE", 230},
                 {"MOD_LEVEL_MAX", -27}, {"MOD_HW_SYM_SAMP_GEN", 604}},
                {}};
    std::int32_t v = 0;
    // Both the plain name and its _TX_16MHZ variant are in the store with different values, so
    // 16000 or 1000 tells which one the flag selected.
    ASSERT_EQ(ZQAPI_OK, GetModLimit(&Store::Read, &store, 0, 15, true, v));
    EXPECT_EQ(16000, v);
    ASSERT_EQ(ZQAPI_OK, GetModLimit(&Store::Read, &store, 0, 15, false, v));
    EXPECT_EQ(1000, v);
    store.asked.clear();
    ASSERT_EQ(ZQAPI_OK, GetModLimit(&Store::Read, &store, 0, 21, false, v));
    EXPECT_EQ(230, v);
    // The digital range is asked for first; the store lacks it, so the plain range of 230 is used.
    // The 5869 has its own digital range, hence 1300 for the same code.
    EXPECT_EQ((std::vector<std::string>{"MOD_LEVEL_RANGE_DIGITAL", "MOD_LEVEL_RANGE"}), store.asked);
    EXPECT_STREQ("MOD_LEVEL_MAX", ModLimitPropertyName(1, true));  // no variant

    // The level for parameters on a HAL device: QAM annex A with 604 loses 30.
    ModControl qam;
    qam.Set(6, 2, 0, 0, nullptr);
    // The store's maximum of -27 plus the offset of -30 gives -57. The offset depends on the 604
    // held under MOD_HW_SYM_SAMP_GEN, so that property must be in the store as well.
    ASSERT_EQ(ZQAPI_OK, GetModLimitForPars(&Store::Read, &store, 0, 1, false, qam, -1, -1, v));
    EXPECT_EQ(-57, v);
    // Invalid parameters give the check's code before any property is read.
    ModControl bad;
    bad.Set(1, 0, 0, 0, nullptr);
    store.asked.clear();
    EXPECT_EQ(ZQAPI_E_INVALID_MODE, GetModLimitForPars(&Store::Read, &store, 0, 1, false, bad, -1, -1, v));
    EXPECT_TRUE(store.asked.empty());
}

TEST(ModLimits, SampleRateLimitsOfAPhaseNoisePort)
{
    Store store{{{"MOD_SAMPRATE_SRC_MAX", 1000}, {"MOD_SAMPRATE_SRC_MAX_TX_16MHZ", 16000}, {"MOD_SAMPRATE_HW_ABSMIN", 7},
                 {"MOD_LEVEL_MAX", -27}},
                {}};
    std::int32_t v = 0;
    // The 16 MHz variant is in the store here too, yet the plain 1000 is returned: this call takes
    // no variant flag.
    ASSERT_EQ(ZQAPI_OK, GetModSampleRateLimit(&Store::Read, &store, 0, 15, v));
    EXPECT_EQ(1000, v);
    ASSERT_EQ(ZQAPI_OK, GetModSampleRateLimit(&Store::Read, &store, 0, 9, v));
    EXPECT_EQ(7, v);
    // Code 16 is a valid sample rate limit whose property the store lacks, so the reader's own
    // result comes back, unlike the unsupported codes below.
    EXPECT_EQ(ZQAPI_E_NOT_FOUND, GetModSampleRateLimit(&Store::Read, &store, 0, 16, v));
    store.asked.clear();
    v = 5;
    // Codes 1 and 21 work with GetModLimit but are not sample rate limits, so they are refused
    // here like the rest, before the store is asked and with v still 5.
    for (int code : {0, 1, 7, 10, 17, 21, 22}) {
        EXPECT_EQ(ZQAPI_E_NOT_SUPPORTED, GetModSampleRateLimit(&Store::Read, &store, 0, code, v)) << code;
        EXPECT_EQ(5, v) << code;
    }
    EXPECT_TRUE(store.asked.empty());
}

TEST(ModLimits, LevelForParametersOnBuiltInDevices)
{
    BuiltInModDevice m5820{5820, 2}, m5869{5869, 0};
    ModControl dvbs;
    dvbs.Set(0, 2, 0, 0, nullptr);
    ZqDrmPars drm{0, 9000};
    ModControl drmControl;
    drmControl.Set(71, -1, -1, -1, &drm);
    std::int32_t v = 0;
    ASSERT_EQ(ZQAPI_OK, GetModLimitForPars(&BuiltInModDevice::Read, &m5820, 0, 1, false, dvbs, 5820, 2, v));
    EXPECT_EQ(-90, v);
    ASSERT_EQ(ZQAPI_OK, GetModLimitForPars(&BuiltInModDevice::Read, &m5820, 0, 1, false, drmControl, 5820, 2, v));
    // The table's -90 less 30 for these parameters; the DVB-S case above has no offset and keeps
    // -90.
    EXPECT_EQ(-120, v);
    // Only the maximum level is adjusted for the parameters: another code returns the table value
    // unchanged.
    ASSERT_EQ(ZQAPI_OK, GetModLimitForPars(&BuiltInModDevice::Read, &m5820, 0, 4, false, drmControl, 5820, 2, v));
    EXPECT_EQ(1180, v);
    // On the 5869 the maximum level also depends on the carrier frequency: 1500 MHz gives -90,
    // while 1000 MHz gives the table's -20.
    dvbs.m_RfFreq = 1500e6;
    ASSERT_EQ(ZQAPI_OK, GetModLimitForPars(&BuiltInModDevice::Read, &m5869, 0, 1, false, dvbs, 5869, 0, v));
    EXPECT_EQ(-90, v);
    dvbs.m_RfFreq = 1000e6;
    ASSERT_EQ(ZQAPI_OK, GetModLimitForPars(&BuiltInModDevice::Read, &m5869, 0, 1, false, dvbs, 5869, 0, v));
    EXPECT_EQ(-20, v);
    EXPECT_EQ(ZQAPI_E_NOT_FOUND, GetModLimitForPars(&BuiltInModDevice::Read, &m5869, 1, 1, false, dvbs, 5869, 0, v));
    ASSERT_EQ(ZQAPI_OK, GetModLevelMaxAtFreq(0, 0, 2000, 2, v));
    EXPECT_EQ(0, v);
}

TEST(ModLimits, LevelOffsets)
{
    ZqAtsc3Pars atsc3;
    ZqDvbS2ModPars s2x;
    s2x.m_ModType = 57;
    s2x.m_CodeRate = 17;
    s2x.m_FecFrame = 0;
    ZqIsdbS3Pars s3;
    struct Case {
        // The offset depends on g as well as on the modulation: type 9 gives 0 at 731, -30 at
        // 58202 and -80 at 5803.
        int type, e0;
        // Points to one of the parameter structs above, or is null for types tested without one;
        // those structs must outlive the loop.
        const void* record;
        int g, offset;
    } cases[] = {
        {69, 0, &atsc3, 5846, -45}, {35, 0, nullptr, 5846, -10}, {34, 0, nullptr, 5846, 0},
        {10, 0, nullptr, 604, -30}, {70, 0, &s3, 5803, 0},       {70, 0, &s3, 5846, -10},
        {0, 0, nullptr, 604, 0},    {57, 0, &s2x, 5846, -10},    {57, 0, &s2x, 604, 0},
        {6, 2, nullptr, 5803, -50}, {7, 3, nullptr, 604, -30},   {9, 0, nullptr, 731, 0},
        {9, 0, nullptr, 5803, -80}, {9, 0, nullptr, 58202, -30}, {53, 0, nullptr, 5846, -30},
        {69, 0, &atsc3, 604, -30},
    };
    for (const Case& k : cases) {
        // A new object for each case keeps the type and record of one case from leaking into the
        // next.
        ModPars p;
        p.SetModControl(k.type, k.e0, 0x22334, 0, k.record);
        EXPECT_EQ(k.offset, p.GetLevelOffset(k.g)) << k.type << " " << k.g;
    }
}

}  // namespace ModLimitsTest
