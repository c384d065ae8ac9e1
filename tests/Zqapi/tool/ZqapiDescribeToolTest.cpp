// qv-zqapi describe against an encoder of the description format written apart from the
// library (bb2_descriptor.py): a simulated second-generation device serves the encoder's chunks
// and blob as they stand, and describe must show exactly what was encoded, the capabilities
// worked out by hand included.

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ZqapiDescribeToolTestLocal {

namespace {

namespace fs = std::filesystem;

using ZqapiToolTestSupport::ShellRun;

// Standard error without its closing newlines.
ShellRun Shell(const std::string& command, const fs::path& errFile)
{
    ShellRun run = ZqapiToolTestSupport::ShellWithErr(command, errFile);
    while (!run.err.empty() && run.err.back() == '\n') run.err.pop_back();
    return run;
}

std::string Catalogue(const std::map<std::string, std::string>& chunks, const std::string& blob)
{
    std::string xml = "<catalogue><device family=\"bb2\" type=\"2179\" serial=\"2179000007\">";
    for (const auto& [id, file] : chunks) xml += "<chunk id=\"" + id + "\" file=\"" + file + "\"/>";
    if (!blob.empty()) xml += "<blob file=\"" + blob + "\"/>";
    return xml + "</device></catalogue>";
}

ShellRun Describe(const fs::path& dir, const std::string& name, const std::string& catalogue, const std::string& serial)
{
    const fs::path file = dir / (name + ".xml");
    std::ofstream(file) << catalogue;
    return Shell("QUILLONVIEW_SIMULATED_DEVICES='" + file.string() + "' '" + QV_ZQAPI_TOOL + "' describe " + serial,
                 dir / (name + ".err"));
}

}  // namespace

class ZqapiDescribeTool : public ::testing::Test {
protected:
    // The encoder runs once for the suite.
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(s_dir, ignored);
    }
    static void SetUpTestSuite()
    {
        // One folder per process: the shards of the suite run side by side.
        s_dir = fs::path(QV_BINARY_DIR) / ("zqapi_describe_tool." + std::to_string(getpid()));
        fs::remove_all(s_dir);
        fs::create_directories(s_dir);
        const std::string script = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/tool/bb2_descriptor.py";
        s_made = Shell("python3 '" + script + "' make '" + s_dir.string() + "'", s_dir / "make.err").status == 0;
        for (const auto& entry : fs::directory_iterator(s_dir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("chunk_", 0) == 0) s_chunks[name.substr(6, name.size() - 10)] = entry.path().string();
        }
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_made);
        ASSERT_EQ(s_chunks.size(), 17u);
        m_dir = s_dir;
        m_chunks = s_chunks;
    }

    static inline fs::path s_dir;
    static inline bool s_made = false;
    static inline std::map<std::string, std::string> s_chunks;
    fs::path m_dir;
    std::map<std::string, std::string> m_chunks;
};

TEST_F(ZqapiDescribeTool, ShowsExactlyWhatTheEncoderWrote)
{
    const ShellRun run = Describe(m_dir, "device", Catalogue(m_chunks, (m_dir / "blob.bin").string()), "2179000007");
    ASSERT_EQ(run.status, 0) << run.err;
    std::ofstream(m_dir / "actual.json") << run.out;
    const std::string script = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/tool/bb2_descriptor.py";
    const ShellRun check = Shell("python3 '" + script + "' check '" + (m_dir / "expected.json").string() + "' '" +
                                (m_dir / "actual.json").string() + "'",
                            m_dir / "check.err");
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    const ShellRun absent = Describe(m_dir, "absent", Catalogue(m_chunks, ""), "2179000008");
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, "ZQAPI_E_NO_SUCH_DEVICE");
    EXPECT_EQ(Describe(m_dir, "usage", "", "x").status, 2);
}

// The failure path of the tool itself; the hostile chunks one by one are the device library's
// own tests (test_zqapi_bb2).
TEST_F(ZqapiDescribeTool, AFailedAttachNamesItsResult)
{
    std::map<std::string, std::string> chunks = m_chunks;
    chunks["0"] = (m_dir / "hostile" / "version_6_5_1" / "chunk_0.bin").string();
    const ShellRun run = Describe(m_dir, "version", Catalogue(chunks, ""), "2179000007");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ZQAPI_E_FIRMW_INCOMP");
    EXPECT_EQ(run.out, "");
}

}  // namespace ZqapiDescribeToolTestLocal
