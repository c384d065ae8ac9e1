#include "fuzz/FuzzInput.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace CorpusReplayTestLocal {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(QV_SOURCE_DIR) / "fuzz" / "corpus";
// The seeds cut from the shared captures, written by the setup entry before the replay; empty or
// missing when the captures are not there.
const fs::path kSeeds = QV_FUZZ_SEEDS;

std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);
}

class CorpusReplay : public ::testing::TestWithParam<QvFuzz::Target> {};

// Each file of the target's corpus goes through it once; a crash or a sanitizer report ends the
// test where it happens, with the file's name in the trace.
TEST_P(CorpusReplay, EveryFileOfTheCorpusRuns)
{
    const QvFuzz::Target& target = GetParam();
    const fs::path folder = kCorpus / target.name;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::vector<fs::path> files;
    std::set<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
            names.insert(entry.path().filename());
        }
    ASSERT_FALSE(files.empty()) << "no seed in " << folder;
    // The generated folder holds the committed seeds the script makes as well: each is read once.
    const fs::path generated = kSeeds / target.name;
    if (fs::is_directory(generated))
        for (const fs::directory_entry& entry : fs::directory_iterator(generated))
            if (entry.is_regular_file() && !names.count(entry.path().filename()))
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::vector<std::uint8_t> bytes = ReadAll(file);
        ASSERT_EQ(bytes.size(), fs::file_size(file));
        EXPECT_EQ(target.entry(bytes.data(), bytes.size()), 0);
    }
    // Inputs at the edges: nothing, and one byte.
    const std::uint8_t one = 0x47;
    EXPECT_EQ(target.entry(&one, 0), 0);
    EXPECT_EQ(target.entry(&one, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(QvFuzz::Targets()),
                         [](const ::testing::TestParamInfo<QvFuzz::Target>& info) { return std::string(info.param.name); });

// A corpus folder that no target reads would never be replayed.
TEST(CorpusFolders, EachBelongsToATarget)
{
    std::set<std::string> names;
    for (const QvFuzz::Target& target : QvFuzz::Targets())
        names.insert(target.name);
    for (const fs::path& corpus : {kCorpus, kSeeds}) {
        if (!fs::is_directory(corpus))
            continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
            if (entry.is_directory()) {
                EXPECT_TRUE(names.count(entry.path().filename().string())) << entry.path();
            }
        }
    }
}

}  // namespace CorpusReplayTestLocal
