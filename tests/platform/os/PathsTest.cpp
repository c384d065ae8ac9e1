/*
 * Points the environment variables that decide the data and configuration folders at a scratch
 * folder, then checks which paths come back and which folders get made on disk. The variables
 * belong to the whole process, so the fixture holds an EnvGuard for each one it changes.
 */
#include "platform/os/Paths.h"

#include "platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

namespace PathsTestLocal {

namespace {

using Platform::DataSubfolder;
using PlatformTest::EnvGuard;
using PlatformTest::ScratchFolder;

class PathsTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the guards below.
    ScratchFolder m_scratch;
    EnvGuard m_home{"HOME"};
    EnvGuard m_own{"QUILLONVIEW_DATA_HOME"};
    EnvGuard m_data{"XDG_DATA_HOME"};
    EnvGuard m_config{"XDG_CONFIG_HOME"};
};

TEST_F(PathsTest, DataFolderTakesTheFirstUsableOfItsThreeSources)
{
    m_home.Set((m_scratch / "home").string());
    m_own.Set((m_scratch / "own").string());
    m_data.Set((m_scratch / "xdg").string());
    EXPECT_EQ(Platform::GetDataFolder(), m_scratch / "own" / "Morvik" / "Quillonview");
    // The documents folder is the bare root, without the two folder levels added for the data
    // folder.
    EXPECT_EQ(Platform::GetCommonDocumentsFolder(), m_scratch / "own");

    m_own.Set("");  // empty counts as unset
    EXPECT_EQ(Platform::GetDataFolder(), m_scratch / "xdg" / "Morvik" / "Quillonview");

    m_own.Set("relative/path");  // not absolute: ignored, as the XDG rules ask
    // With the first two sources out, HOME is left, and .local/share is added to it.
    m_data.Unset();
    EXPECT_EQ(Platform::GetDataFolder(), m_scratch / "home" / ".local" / "share" / "Morvik" / "Quillonview");
}

TEST_F(PathsTest, SubfoldersAreCreatedOnDemand)
{
    m_own.Set(m_scratch.Path().string());
    const std::filesystem::path base = m_scratch.Path() / "Morvik" / "Quillonview";
    const struct {
        DataSubfolder which;
        const char* name;
    } cases[] = {{DataSubfolder::Custom, "Custom"},
                 {DataSubfolder::Profiles, "Profiles"},
                 {DataSubfolder::Rec, "Rec"},
                 {DataSubfolder::Log, "Log"}};
    for (const auto& c : cases) {
        // The call with false must come first: the default argument used further down creates the
        // folder, after which its absence could not be checked.
        EXPECT_EQ(Platform::GetDataSubfolder(c.which, false), base / c.name);
        EXPECT_FALSE(std::filesystem::exists(base / c.name)) << c.name << " made without being asked";
        EXPECT_EQ(Platform::GetDataSubfolder(c.which), base / c.name);
        EXPECT_TRUE(std::filesystem::is_directory(base / c.name)) << c.name;
    }
}

TEST_F(PathsTest, ConfigFolderFollowsXdgConfigHomeElseHome)
{
    m_home.Set((m_scratch / "home").string());
    m_config.Set((m_scratch / "cfg").string());
    EXPECT_EQ(Platform::GetConfigFolder(), m_scratch / "cfg" / "Morvik" / "Quillonview");
    EXPECT_TRUE(std::filesystem::is_directory(m_scratch / "cfg" / "Morvik" / "Quillonview"));
    m_config.Unset();
    EXPECT_EQ(Platform::GetConfigFolder(false), m_scratch / "home" / ".config" / "Morvik" / "Quillonview");
    // Asking with false creates nothing, not even the parent folders.
    EXPECT_FALSE(std::filesystem::exists(m_scratch / "home"));
}

TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable)
{
    const std::filesystem::path folder = Platform::GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.is_absolute());
    // Ties the test to the name of its own executable; renaming that binary means changing this
    // line.
    EXPECT_TRUE(std::filesystem::exists(folder / "test_platform_os"));
}

}  // namespace

}  // namespace PathsTestLocal
