/*
 * Exercises RegistryStore, a tree of keys and typed values kept in one text file. Most tests write
 * through one store, let it go out of scope and open a second on the same path, so that what they
 * read has come from disk and not from memory. The others interrupt a save, delay it, damage the
 * file or write from several threads. Outside an update each change is saved at once, which the
 * crash and update tests depend on.
 */
#include "platform/os/RegistryStore.h"

#include "platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace RegistryStoreTestLocal {

namespace {

using Platform::RegistryStore;
using Platform::RegistryValueType;
using PlatformTest::ScratchFolder;

// Binary mode keeps every byte for exact comparison. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::filesystem::path& path, std::string_view text)
{
    // The temporary stream closes at the end of the statement, so the text is on file before a
    // store opens it.
    std::ofstream(path, std::ios::binary) << text;
}

class RegistryStoreTest : public ::testing::Test {
protected:
    // Stores in one test share this path, while each test has a scratch folder of its own, because
    // the framework builds a new fixture object per test.
    std::filesystem::path File() const { return m_scratch / "Registry.txt"; }
    ScratchFolder m_scratch;
};

TEST_F(RegistryStoreTest, ValuesOfEachKindSurviveAReopen)
{
    {
        RegistryStore store(File());
        ASSERT_TRUE(store.SetString(u"Settings", u"AppVersion", u"2.0.25"));
        ASSERT_TRUE(store.SetDword(u"GUI Settings\\Workspace", u"Flags", 0xFFFFFFFFu));
        ASSERT_TRUE(store.SetBinary(u"GUI Settings\\Workspace", u"Layout", {0x00, 0x7F, 0x80, 0xFF}));
        ASSERT_TRUE(store.SetBinary(u"GUI Settings\\Workspace", u"Empty", {}));
        // A key without values has nothing else in the file to imply it, so it must be recorded
        // for itself.
        ASSERT_TRUE(store.CreateKey(u"GUI Settings\\EmptyKey"));
        // A list of texts keeps its bytes exactly, an odd count included.
        ASSERT_TRUE(store.SetMultiString(u"Adapters", u"UpperBindings", {u'A', 0, 0, 0, 0, 0, 7}));
    }
    RegistryStore store(File());
    EXPECT_EQ(store.GetMultiString(u"Adapters", u"UpperBindings"), (std::vector<std::uint8_t>{u'A', 0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(store.GetValueType(u"Adapters", u"UpperBindings"), RegistryValueType::MultiString);
    // A list of texts is kept as bytes too, yet GetBinary gives nothing for it: the kind has to
    // match, not just the storage.
    EXPECT_FALSE(store.GetBinary(u"Adapters", u"UpperBindings"));
    EXPECT_EQ(store.GetString(u"Settings", u"AppVersion"), u"2.0.25");
    EXPECT_EQ(store.GetDword(u"GUI Settings\\Workspace", u"Flags"), 0xFFFFFFFFu);
    EXPECT_EQ(store.GetBinary(u"GUI Settings\\Workspace", u"Layout"), (std::vector<std::uint8_t>{0x00, 0x7F, 0x80, 0xFF}));
    // An empty value differs from a missing one: the getter must return an empty vector here, not
    // nothing.
    EXPECT_EQ(store.GetBinary(u"GUI Settings\\Workspace", u"Empty"), std::vector<std::uint8_t>{});
    EXPECT_TRUE(store.KeyExists(u"GUI Settings\\EmptyKey"));
    // The names come back sorted, as EmptyKey was created after Workspace.
    EXPECT_EQ(store.EnumerateSubKeys(u"GUI Settings"), (std::vector<std::u16string>{u"EmptyKey", u"Workspace"}));
    // The file is text a person can read.
    const std::string text = ReadFile(File());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("QuillonviewRegistry 1\n", 0), 0u);
    EXPECT_NE(text.find("S AppVersion 2.0.25\n"), std::string::npos) << text;
}

TEST_F(RegistryStoreTest, AnyCharactersInNamesAndValuesSurvive)
{
    // Each text serves as value name, value and key name, so the escaping is tried in all three
    // places.
    const std::u16string awkward[] = {
        u"",                                        // the default value
        u"two words",
        u"100% \\ back\\slash",
        u"line\nbreak\r\ttab",
        std::u16string(u"nul\0inside", 10),
        u"caf\u00E9 \u20AC \U0001F600",
        std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)},  // unpaired surrogates
        u"%u12 %zz %",                              // looks like an escape
        u"K fake key line",
    };
    {
        RegistryStore store(File());
        int i = 0;
        for (const std::u16string& text : awkward) {
            ASSERT_TRUE(store.SetString(u"Values", text, text));
            // An empty text would make the path name Keys itself, so "x" stands in. The running
            // number differs per key, which shows if two of them were merged.
            ASSERT_TRUE(store.SetDword(u"Keys\\" + (text.empty() ? u"x" : text), u"n", static_cast<std::uint32_t>(i++)));
        }
    }
    RegistryStore store(File());
    int i = 0;
    for (const std::u16string& text : awkward) {
        EXPECT_EQ(store.GetString(u"Values", text), text) << i;
        // A '\' in a key name would be a separator, so such keys are nested; they still survive.
        EXPECT_EQ(store.GetDword(u"Keys\\" + (text.empty() ? u"x" : text), u"n"), static_cast<std::uint32_t>(i)) << i;
        ++i;
    }
    // A count equal to the list means that no two awkward names fell together and none was added.
    EXPECT_EQ(store.EnumerateValueNames(u"Values").size(), std::size(awkward));
}

TEST_F(RegistryStoreTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling)
{
    RegistryStore store(File());
    store.SetString(u"GUI Settings\\MainFrame", u"Placement", u"a");
    // Differs from the line before in case alone, so it must overwrite that value and not add a
    // second one.
    store.SetString(u"gui settings\\MAINFRAME", u"PLACEMENT", u"b");
    EXPECT_EQ(store.GetString(u"Gui Settings\\mainframe", u"placement"), u"b");
    EXPECT_EQ(store.EnumerateSubKeys(u""), std::vector<std::u16string>{u"GUI Settings"});
    EXPECT_EQ(store.EnumerateValueNames(u"GUI Settings\\MainFrame"), std::vector<std::u16string>{u"Placement"});
    // Separators are forgiving, as paths built by concatenation tend to be.
    EXPECT_EQ(store.GetString(u"\\GUI Settings\\\\MainFrame\\", u"Placement"), u"b");
}

TEST_F(RegistryStoreTest, GettersAnswerOnlyForTheKindStored)
{
    RegistryStore store(File());
    store.SetDword(u"Settings", u"Value", 7);
    EXPECT_FALSE(store.GetString(u"Settings", u"Value"));
    EXPECT_FALSE(store.GetBinary(u"Settings", u"Value"));
    EXPECT_EQ(store.GetValueType(u"Settings", u"Value"), RegistryValueType::Dword);
    // The same name now holds text, so GetDword has to stop answering with the old 7.
    store.SetString(u"Settings", u"Value", u"7");  // replaces whatever kind was there
    EXPECT_FALSE(store.GetDword(u"Settings", u"Value"));
    EXPECT_EQ(store.GetString(u"Settings", u"Value"), u"7");
    EXPECT_FALSE(store.GetString(u"Missing", u"Value"));
    EXPECT_FALSE(store.GetValueType(u"Settings", u"Missing"));
    EXPECT_TRUE(store.DeleteValue(u"Settings", u"VALUE"));
    // The line before deleted it under another spelling, so nothing is left to delete and the
    // result is false.
    EXPECT_FALSE(store.DeleteValue(u"Settings", u"Value"));
}

TEST_F(RegistryStoreTest, DeleteTreeRemovesTheSubtreeAndNothingElse)
{
    {
        RegistryStore store(File());
        store.SetString(u"GUI Settings", u"Kept", u"value in the section itself");
        store.SetDword(u"GUI Settings\\A", u"v", 1);
        // Creates the whole chain of keys in one call, giving DeleteTree several levels to remove.
        store.SetDword(u"GUI Settings\\A\\Deep\\Deeper", u"v", 2);
        store.SetDword(u"GUI Settings\\B", u"v", 3);
        store.SetString(u"Settings", u"AppVersion", u"2.0.24");

        // Lower case on purpose: deletion finds keys by the same caseless comparison as the
        // getters.
        EXPECT_TRUE(store.DeleteTree(u"GUI Settings\\a"));
        EXPECT_FALSE(store.KeyExists(u"GUI Settings\\A"));
        EXPECT_FALSE(store.KeyExists(u"GUI Settings\\A\\Deep\\Deeper"));
        EXPECT_TRUE(store.KeyExists(u"GUI Settings\\B"));
        EXPECT_FALSE(store.DeleteTree(u"GUI Settings\\A")) << "a missing key";
        EXPECT_FALSE(store.DeleteTree(u"Nowhere\\A"));

        // The start-up clean-up: delete subkey 0 until none is left; values in the section stay.
        store.SetDword(u"GUI Settings\\C\\D", u"v", 4);
        // The list is read again in each round because a deletion changes it. Here B and C remain,
        // so it takes two rounds, and D goes with its parent. The ASSERT also ends the loop if a
        // deletion fails, which would otherwise repeat for ever.
        for (std::vector<std::u16string> keys; !(keys = store.EnumerateSubKeys(u"GUI Settings")).empty();)
            ASSERT_TRUE(store.DeleteTree(u"GUI Settings\\" + keys.front()));
    }
    RegistryStore store(File());
    EXPECT_TRUE(store.EnumerateSubKeys(u"GUI Settings").empty());
    EXPECT_EQ(store.GetString(u"GUI Settings", u"Kept"), u"value in the section itself");
    EXPECT_EQ(store.GetString(u"Settings", u"AppVersion"), u"2.0.24");
    // The empty path means the root, so this clears the store, including the values of keys such
    // as Settings.
    EXPECT_TRUE(store.DeleteTree(u""));
    EXPECT_TRUE(store.EnumerateSubKeys(u"").empty());
    EXPECT_FALSE(store.GetString(u"Settings", u"AppVersion"));
}

TEST_F(RegistryStoreTest, CrashBeforeTheRenameLeavesTheOldContentReadable)
{
    {
        RegistryStore store(File());
        ASSERT_TRUE(store.SetString(u"Settings", u"AppVersion", u"old"));
    }
    const std::string before = ReadFile(File());
    {
        RegistryStore store(File());
        std::filesystem::path seenTemp;
        // The hook is called with the path of the finished new file, before it replaces the old
        // one; returning false stops the save there.
        store.SetSaveHookForTesting([&](const std::filesystem::path& temp) {
            seenTemp = temp;
            return false;  // the process "dies" here
        });
        EXPECT_FALSE(store.SetString(u"Settings", u"AppVersion", u"new"));
        // A failed save does not undo the change, so memory and file differ from here on. Callers
        // learn of it from the return value alone.
        EXPECT_EQ(store.GetString(u"Settings", u"AppVersion"), u"new") << "kept in memory";
        ASSERT_FALSE(seenTemp.empty());
        // Being in the same folder puts both files on one file system, which a rename needs to
        // replace the old file in one step.
        EXPECT_EQ(seenTemp.parent_path(), File().parent_path()) << "the new file must be written beside the old";
        EXPECT_NE(ReadFile(seenTemp).find("S AppVersion new"), std::string::npos) << "the whole new content was synced";
    }
    // Compared after the store is gone, so its destructor has not completed the interrupted save
    // either.
    EXPECT_EQ(ReadFile(File()), before);
    // A half-written leftover from the crash does not disturb the next run.
    WriteFile(m_scratch / "Registry.txt.tmp", "QuillonviewRegistry 1\nK Settings\nS AppVer");
    RegistryStore store(File());
    EXPECT_EQ(store.GetString(u"Settings", u"AppVersion"), u"old");
    // The leftover temporary file is still there, and this save has to succeed in spite of it.
    ASSERT_TRUE(store.SetString(u"Settings", u"AppVersion", u"newer"));
    // A second store reads the file while the first is still open, so the value was written by
    // SetString itself.
    EXPECT_EQ(RegistryStore(File()).GetString(u"Settings", u"AppVersion"), u"newer");
}

TEST_F(RegistryStoreTest, AnUpdateDefersWritingUntilItsEnd)
{
    RegistryStore store(File());
    store.SetDword(u"Settings", u"Before", 1);
    // Taken after a write outside any update, so it holds Before and serves as the state the file
    // must keep.
    const std::string before = ReadFile(File());
    {
        // Opens an update that ends with this block, when the object is destroyed.
        Platform::RegistryUpdate update(store);
        store.SetDword(u"GUI Settings\\Pane1", u"Width", 100);
        store.SetDword(u"GUI Settings\\Pane2", u"Width", 200);
        store.BeginUpdate();  // nested
        store.DeleteValue(u"Settings", u"Before");
        // Ending the inner update reports success although nothing has been written yet; the outer
        // one still holds the changes back.
        EXPECT_TRUE(store.EndUpdate());
        EXPECT_EQ(ReadFile(File()), before) << "written before the outer update ended";
    }
    // The first store is still alive, so the values found here were written by the end of the
    // update and not by a destructor.
    RegistryStore reopened(File());
    EXPECT_EQ(reopened.GetDword(u"GUI Settings\\Pane2", u"Width"), 200u);
    EXPECT_FALSE(reopened.GetDword(u"Settings", u"Before"));
}

TEST_F(RegistryStoreTest, DamagedFilesAreSurvived)
{
    // Damaged records after a good header are skipped one by one.
    WriteFile(File(),
              "QuillonviewRegistry 1\n"
              "K \n"
              "K Settings\n"
              "S AppVersion 2.1\n"
              "D Bad notanumber\n"
              "D TooBig 4294967296\n"
              "B OddHex abc\n"
              "S Broken%zz x\n"
              "X unknown record\n"
              "D Good 42\n"
              "K Bad%\n"
              "S Orphan lost\n"
              "K Other\n"
              "B Bytes 00ff");
    {
        RegistryStore store(File());
        EXPECT_EQ(store.GetString(u"Settings", u"AppVersion"), u"2.1");
        EXPECT_EQ(store.GetDword(u"Settings", u"Good"), 42u);
        // Two names are left. TooBig is 2^32, one more than 32 bits hold, OddHex has three digits,
        // and %zz is no valid escape. Orphan follows a key line that cannot be read and must be
        // dropped with it; were it filed under the last good key, it would show up here.
        EXPECT_EQ(store.EnumerateValueNames(u"Settings"), (std::vector<std::u16string>{u"AppVersion", u"Good"}));
        // The last record has no line end and still counts.
        EXPECT_EQ(store.GetBinary(u"Other", u"Bytes"), (std::vector<std::uint8_t>{0x00, 0xFF}));
        EXPECT_EQ(store.EnumerateSubKeys(u""), (std::vector<std::u16string>{u"Other", u"Settings"}));
    }
    // A file that is not a store at all is moved aside, never overwritten in place.
    WriteFile(File(), "garbage");
    // Opening is enough to move the file aside; no write is needed.
    RegistryStore store(File());
    EXPECT_TRUE(store.EnumerateSubKeys(u"").empty());
    EXPECT_EQ(ReadFile(m_scratch / "Registry.txt.corrupt"), "garbage");
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing)
{
    {
        RegistryStore store(File());
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop changes it. The store is captured by
            // reference, so the threads must be joined before this block ends.
            writers.emplace_back([&store, t] {
                const std::u16string key = u"Thread" + std::u16string(1, static_cast<char16_t>(u'0' + t));
                for (int i = 0; i < 25; ++i) {
                    // The names run from vA to vY, 25 for each thread, under a key of its own.
                    store.SetDword(key, u"v" + std::u16string(1, static_cast<char16_t>(u'A' + i)), static_cast<std::uint32_t>(i));
                    // Reads are mixed in so that they overlap with writes. Their results are
                    // ignored, since Thread0 may not have written yet.
                    store.GetDword(u"Thread0", u"vA");
                    store.EnumerateSubKeys(u"");
                }
            });
        }
        for (std::thread& w : writers)
            w.join();
    }
    // Reopened to count what reached the file: four keys with 25 values, 100 in all. A save that
    // missed another thread's change and came last would leave fewer.
    RegistryStore store(File());
    ASSERT_EQ(store.EnumerateSubKeys(u"").size(), 4u);
    for (const std::u16string& key : store.EnumerateSubKeys(u""))
        EXPECT_EQ(store.EnumerateValueNames(key).size(), 25u);
}

}  // namespace

}  // namespace RegistryStoreTestLocal
