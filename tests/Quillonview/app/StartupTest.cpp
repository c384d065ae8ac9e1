#include "Quillonview/app/AppRegistry.h"
#include "Quillonview/app/SystemInfo.h"
#include "platform/os/RegistryStore.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

namespace StartupTestLocal {

namespace {

std::vector<uint8_t> Compress(const std::string& text)
{
    uLongf size = compressBound(uLong(text.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())), Z_OK);
    out.resize(size);
    return out;
}

TEST(LegalNotices, TextsUpToTheBufferAreWholeAndLongerOnesAreCut)
{
    struct Case {
        size_t length;
        size_t limit;
        size_t expected;
    };
    for (Case c : {Case{100, 100, 100}, Case{99, 100, 99}, Case{101, 100, 100}, Case{524288, kLegalNoticesLimit, 524288}}) {
        std::string text(c.length, 'x');
        text.back() = 'y';
        const auto z = Compress(text);
        const std::string out = InflateLegalNotices(z.data(), z.size(), c.limit);
        ASSERT_EQ(out.size(), c.expected) << c.length << " into " << c.limit;
        EXPECT_EQ(out, text.substr(0, c.expected));
    }
    const uint8_t junk[] = {1, 2, 3, 4};
    EXPECT_TRUE(InflateLegalNotices(junk, sizeof junk, 100).empty());
    EXPECT_TRUE(InflateLegalNotices(nullptr, 0, 100).empty());
}

TEST(AppRegistry, AnOlderVersionClearsTheWorkspaceSubkeysOnly)
{
    struct Case {
        const char16_t* stored;   // null: no value
        bool cleared;
    };
    for (Case c : {Case{nullptr, true}, Case{u"2.0.24", true}, Case{u"2.0.25", false}, Case{u"2.1", false},
                   Case{u"10", false}, Case{u"1.99.99", true}}) {
        const auto file = std::filesystem::temp_directory_path() / "qv-registry-test.txt";
        std::filesystem::remove(file);
        {
            Platform::RegistryStore store(file);
            if (c.stored)
                store.SetString(kRegistrySettingsSection, kRegistryAppVersion, c.stored);
            store.SetString(u"GUI Settings\\Workspace\\Pane", u"x", u"1");
            store.SetString(kRegistryWorkspace, kRegistryWindowPlacement, u"1,2,3,4,0");
            EXPECT_EQ(CleanUpOldRegistry(store, u"1.0.0"), c.cleared);
            EXPECT_EQ(store.KeyExists(u"GUI Settings\\Workspace"), !c.cleared);
            EXPECT_TRUE(store.GetString(kRegistryWorkspace, kRegistryWindowPlacement).has_value())
                << "values directly in the section stay";
            EXPECT_EQ(store.GetString(kRegistrySettingsSection, kRegistryAppVersion).value_or(u""), u"1.0.0");
        }
        std::filesystem::remove(file);
    }
    EXPECT_EQ(PackedAppVersion(u"2.0.25"), 0x20019);
    EXPECT_EQ(PackedAppVersion(u"3"), 3 * 65536);
}

TEST(AppRegistry, WindowPlacementValues)
{
    const WindowPlacement p{-10, 20, 800, 600, true};
    EXPECT_EQ(ParseWindowPlacementValue(FormatWindowPlacement(p)), p);
    for (const char16_t* bad : {u"", u"1,2,3,4", u"1,2,0,4,0", u"1,2,3,-4,0", u"a,2,3,4,0", u"1,2,3,4,0,9"})
        EXPECT_FALSE(ParseWindowPlacementValue(bad).has_value());
}

}  // namespace

}  // namespace StartupTestLocal
