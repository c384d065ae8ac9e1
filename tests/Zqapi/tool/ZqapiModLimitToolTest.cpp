// qv-zqapi modlimit: the limits of modulator ports on simulated second-generation modulators of
// types 5820 and 5869, whose limits are the built-in table (typed in here from its description),
// and on a classic card whose ports carry their limits as properties (with the TX_16MHZ variants
// of the sample-rate limits); the maximum level for modulation parameters.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <string>

namespace ZqapiModLimitToolTestLocal {

namespace {

using ZqapiToolTestSupport::ShellRun;
using ZqapiToolTestSupport::ShellWithErr;

class ModLimitTool : public ZqapiToolTestSupport::ToolFolderTest {
protected:
    ModLimitTool() : ToolFolderTest("modlimit") {}
    void SetUp() override
    {
        ToolFolderTest::SetUp();
        const std::string mod = R"(<property name="MOD_SAMPRATE_SRC_MAX" value="1000"/>
      <property name="MOD_SAMPRATE_SRC_MAX_TX_16MHZ" value="16000"/><property name="MOD_LEVEL_MAX" value="-27"/>
      <property name="MOD_LEVEL_RANGE" value="230"/><property name="MOD_HW_SYM_SAMP_GEN" value="604"/>)";
        Write("catalogue.xml", R"(<catalogue>
  <device family="bb2" type="5820" subtype="2" serial="5820000001"><bb2 version="6.5.0"/><port/></device>
  <device family="bb2" type="5869" serial="5869000001"><bb2 version="6.5.0"/><port/><port/></device>
  <device family="pcie" type="2115" serial="2115000001">
    <port caps="56 95 185"><io group="0" value="25"/>)" + mod + R"(</port>
    <port caps="56 95"><io group="0" value="25"/>)" + mod + R"(</port>
    <port caps="56"><io group="0" value="25"/></port>
    <port caps="56 96 185"><io group="0" value="25"/>)" + mod + R"(<property name="MOD_SAMPRATE_HW_MIN" value="50"/></port>
  </device>
</catalogue>
)");
    }
    ShellRun Run(const std::string& arguments)
    {
        return ShellWithErr("QUILLONVIEW_SIMULATED_DEVICES=" + Path("catalogue.xml") + " '" + QV_ZQAPI_TOOL + "' modlimit " +
                                arguments,
                            m_dir / "stderr.txt");
    }
    // "limit V" or the result's name.
    std::string Limit(const std::string& arguments)
    {
        const ShellRun run = Run(arguments);
        return run.status == 0 ? run.out.substr(0, run.out.size() - 1) : run.err.substr(0, run.err.size() - 1);
    }
};

TEST_F(ModLimitTool, BuiltInTableOfTheSecondGenerationModulators)
{
    struct Row {
        int code;
        const char* m5820;
        const char* m5869;
    } const rows[] = {
        {1, "-90", "-20"},
        {2, "230", "700"},
        {3, "1", "1"},
        {4, "1180", "3275"},
        {5, "20", "15"},
        {6, "1002", "3225"},
        {7, "36", "32"},
        {8, "9375000", "125000000"},
        {9, "4687500", "20000"},
        {11, "9375000", "125000000"},
        {12, "4687500", "100000"},
        {13, "10937499", "125000000"},
        {14, "100000", "20000"},
        {15, "10937499", "125000000"},
        {16, "100000", "100000"},
        {21, "230", "1300"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Limit("5820000001 1 " + std::to_string(r.code)), std::string("limit ") + r.m5820) << r.code;
        EXPECT_EQ(Limit("5869000001 1 " + std::to_string(r.code)), std::string("limit ") + r.m5869) << r.code;
    }
    for (int code : {0, 10, 17, 18, 19, 20, 22})
        EXPECT_EQ(Limit("5869000001 1 " + std::to_string(code)), "ZQAPI_E_NOT_SUPPORTED") << code;
    // The table holds the first port only.
    EXPECT_EQ(Limit("5869000001 2 4"), "ZQAPI_E_NOT_FOUND");
    EXPECT_EQ(Limit("5869000001 3 4"), "ZQAPI_E_NO_SUCH_PORT");
    // The level for parameters: the 5869 loses 70 above 1000 MHz (not at it); DVB-S on the 5820
    // keeps its level; parameters that fail their check give the check's code.
    EXPECT_EQ(Limit("5869000001 1 1 0 2 0 0 1500000000"), "limit -90");
    EXPECT_EQ(Limit("5869000001 1 1 0 2 0 0 1000000000"), "limit -20");
    EXPECT_EQ(Limit("5820000001 1 1 0 2 0 0 1000000000"), "limit -90");
    EXPECT_EQ(Limit("5820000001 1 4 0 2 0 0 1000000000"), "limit 1180");
    EXPECT_EQ(Limit("5820000001 1 1 1 0 0 0 1000000000"), "ZQAPI_E_INVALID_MODE");
}

TEST_F(ModLimitTool, PortPropertiesOfAClassicCard)
{
    // The sample-rate limits of a TX_16MHZ port come from their variants.
    EXPECT_EQ(Limit("2115000001 1 15"), "limit 16000");
    EXPECT_EQ(Limit("2115000001 2 15"), "limit 1000");
    // Code 21 falls back to the level range; a limit the port does not describe is not found.
    EXPECT_EQ(Limit("2115000001 2 21"), "limit 230");
    EXPECT_EQ(Limit("2115000001 2 4"), "ZQAPI_E_NOT_FOUND");
    // QAM annex A on a port whose symbol generator is 604: 30 below the maximum.
    EXPECT_EQ(Limit("2115000001 2 1"), "limit -27");
    EXPECT_EQ(Limit("2115000001 2 1 6 2 0 0 474000000"), "limit -57");
    // A port without the modulator capability has no limits.
    EXPECT_EQ(Limit("2115000001 3 1"), "ZQAPI_E_NOT_SUPPORTED");
    EXPECT_EQ(Run("2115000001 1").status, 2);
}

TEST_F(ModLimitTool, APhaseNoisePortHasSampleRateLimitsByTheirPlainNames)
{
    // Port 4 has PHASENOISE and TX_16MHZ, no MOD: the variants are never read.
    EXPECT_EQ(Limit("2115000001 4 15"), "limit 1000");
    EXPECT_EQ(Limit("2115000001 4 12"), "limit 50");
    EXPECT_EQ(Limit("2115000001 4 13"), "ZQAPI_E_NOT_FOUND");
    for (int code : {1, 2, 4, 10, 17, 21})
        EXPECT_EQ(Limit("2115000001 4 " + std::to_string(code)), "ZQAPI_E_NOT_SUPPORTED") << code;
    EXPECT_EQ(Limit("2115000001 4 15 6 2 0 0 474000000"), "ZQAPI_E_NOT_SUPPORTED");
}

}  // namespace

}  // namespace ZqapiModLimitToolTestLocal
