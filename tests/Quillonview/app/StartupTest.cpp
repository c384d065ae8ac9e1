/*
 * Checks what the program settles about its surroundings when it starts: unpacking the legal
 * notices, judging the driver versions, and tidying the stored settings. The version tests cover
 * two halves of one path: simulated devices are installed and collected into a SystemInfo, and
 * hand-made SystemInfo values are then turned into a warning, an error or neither. The registry
 * tests work on a store in a temporary file. Some state outlives a test unless it is undone,
 * namely the process-wide simulated devices and that file, so both are cleared where they are
 * used.
 */
#include "Quillonview/app/AppRegistry.h"
#include "Quillonview/app/SystemInfo.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/os/RegistryStore.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>

namespace StartupTestLocal {

namespace {

std::vector<uint8_t> Compress(const std::string& text)
{
    // The size goes in as the room available and comes back as the length written, which is why
    // the buffer is cut down afterwards.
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
        // The last character differs, so a loss at the end shows: 101 characters into 100 must
        // give 100 times x without the y, while 100 into 100 must still end in y.
        text.back() = 'y';
        const auto z = Compress(text);
        const std::string out = InflateLegalNotices(z.data(), z.size(), c.limit);
        ASSERT_EQ(out.size(), c.expected) << c.length << " into " << c.limit;
        EXPECT_EQ(out, text.substr(0, c.expected));
    }
    // These bytes are no valid zlib header, so the result is an empty text and not a partial one.
    const uint8_t junk[] = {1, 2, 3, 4};
    EXPECT_TRUE(InflateLegalNotices(junk, sizeof junk, 100).empty());
    EXPECT_TRUE(InflateLegalNotices(nullptr, 0, 100).empty());
}

// The drivers' versions as the device library reports those of the installed drivers.
TEST(SystemInfo, DriverVersionsComeFromTheDeviceLibrary)
{
    using namespace Platform::Devices;
    ::unsetenv("QUILLONVIEW_SIMULATED_DEVICES");
    const std::string xml = R"(<catalogue><zqeservice/><driver name="Zqa" version="4.28.7.283"/>
      <driver name="ZqPcie" version="2.1.0.7"/><driver name="Zqu" version="4.15.1.3"/>
      <device family="pcie" type="2180" serial="2180000001" firmware="7" bus="3" slot="2">
        <port caps="52 86" mac="00:14:f4:00:00:01"/></device>
      <device family="pci" type="140" serial="140000001" firmware="3" bus="4" slot="1">
        <port caps="52 86" mac="00:14:f4:00:00:02"/></device>
      <device family="usb" type="245" serial="245000001" firmware="2" usb="10">
        <port caps="52 86" mac="00:14:f4:00:00:03"/></device></catalogue>)";
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue(xml, catalogue, error)) << error;
    // The simulated devices are shared by the whole process. They are cleared right after
    // collecting, before the first check, and the second collection below relies on that.
    SimDevices::Instance().Install(catalogue);
    const SystemInfo info = CollectSystemInfo();
    SimDevices::Instance().Clear();
    const auto quad = [](const VersionQuad& v) { return std::vector<int32_t>{v.major, v.minor, v.bugFix, v.build}; };
    // This version is not in the catalogue above: it is the library's own, which is why it stays
    // known when no driver is installed.
    EXPECT_EQ(quad(info.zqapi), (std::vector<int32_t>{6, 5, 0, 229}));
    EXPECT_EQ(quad(info.zqa), (std::vector<int32_t>{4, 28, 7, 283}));
    EXPECT_EQ(quad(info.zqPcie), (std::vector<int32_t>{2, 1, 0, 7}));
    EXPECT_EQ(quad(info.zqu), (std::vector<int32_t>{4, 15, 1, 3}));
    EXPECT_FALSE(info.zqaNw.IsKnown()) << "no network driver here";

    // Without drivers every driver version is unknown; the library's own stays known.
    const SystemInfo none = CollectSystemInfo();
    EXPECT_FALSE(none.zqa.IsKnown());
    EXPECT_FALSE(none.zqPcie.IsKnown());
    EXPECT_FALSE(none.zqu.IsKnown());
    EXPECT_TRUE(none.zqapi.IsKnown());
}

TEST(SystemInfo, DriversBelowTheirMinimumWarnAndIncompatibleOnesStop)
{
    // The base for the cases below, each of which replaces one driver's version and leaves the
    // other two good enough, so a warning can be traced to that driver.
    SystemInfo recent;
    recent.zqa = {4, 28, 7, 283};
    recent.zqu = {4, 15, 2, 90};
    recent.zqPcie = {2, 0, 3, 333};
    struct Case {
        const char* what;
        VersionQuad SystemInfo::*driver;
        VersionQuad version;
        bool warns;
    };
    const Case cases[] = {
        {"all at their minimum", &SystemInfo::zqa, {4, 28, 7, 283}, false},
        {"Zqa one build older", &SystemInfo::zqa, {4, 28, 7, 282}, true},
        {"Zqa newer minor, older build", &SystemInfo::zqa, {4, 29, 0, 0}, false},
        {"Zqu older bug-fix", &SystemInfo::zqu, {4, 15, 1, 999}, true},
        {"ZqPcie older major", &SystemInfo::zqPcie, {1, 9, 9, 999}, true},
        {"ZqPcie unknown", &SystemInfo::zqPcie, {0, 0, 0, 0}, false},
        {"Zqu with a negative part is unknown", &SystemInfo::zqu, {4, -1, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SystemInfo info = recent;
        info.*c.driver = c.version;
        const SystemCheck check = CheckSystemRequirements(info, false);
        EXPECT_TRUE(check.error.empty()) << c.what;
        EXPECT_EQ(!check.warning.empty(), c.warns) << c.what;
    }

    SystemInfo old = recent;
    old.zqa = {4, 20, 1, 0};
    // Unknown, so it is not what causes the warning, yet the text names all three drivers and
    // prints this one as v0.0.0 Build 0.
    old.zqu = {0, 0, 0, 0};
    EXPECT_EQ(CheckSystemRequirements(old, false).warning,
              u"Warning: The version of the Zqa (v4.20.1 Build 0), Zqu (v0.0.0 Build 0) or ZqPcie (v2.0.3 Build 333) "
              u"device drivers are not compatible with this program. Please install the latest version of the "
              u"Zqa/Zqu/ZqPcie drivers.");
    // The library's verdict stops the start-up, whatever the versions.
    const SystemCheck stop = CheckSystemRequirements(recent, true);
    EXPECT_TRUE(stop.warning.empty());
    EXPECT_EQ(stop.error,
              u"The version of the Zqa (v4.28.7 Build 283), Zqu (v4.15.2 Build 90) or ZqPcie (v2.0.3 Build 333) "
              u"device drivers are  not compatible with this program. Please install the latest version of the "
              u"Zqa/Zqu/ZqPcie drivers.");
}

TEST(AppRegistry, AnOlderVersionClearsTheWorkspaceSubkeysOnly)
{
    struct Case {
        const char16_t* stored;   // null: no value
        bool cleared;
    };
    // The limit is 2.0.25, and the parts are compared as numbers: as text "10" would sort before
    // "2.0.25" and be cleared. A missing version counts as older.
    for (Case c : {Case{nullptr, true}, Case{u"2.0.24", true}, Case{u"2.0.25", false}, Case{u"2.1", false},
                   Case{u"10", false}, Case{u"1.99.99", true}}) {
        const auto file = std::filesystem::temp_directory_path() / "qv-registry-test.txt";
        std::filesystem::remove(file);
        {
            // The inner block ends the store's life before its file is removed.
            Platform::RegistryStore store(file);
            if (c.stored)
                store.SetString(kRegistrySettingsSection, kRegistryAppVersion, c.stored);
            // One value lies in a subkey and the next directly in a section; only the first may
            // disappear.
            store.SetString(u"GUI Settings\\Workspace\\Pane", u"x", u"1");
            store.SetString(kRegistryWorkspace, kRegistryWindowPlacement, u"1,2,3,4,0");
            EXPECT_EQ(CleanUpOldRegistry(store, u"1.0.0"), c.cleared);
            EXPECT_EQ(store.KeyExists(u"GUI Settings\\Workspace"), !c.cleared);
            EXPECT_TRUE(store.GetString(kRegistryWorkspace, kRegistryWindowPlacement).has_value())
                << "values directly in the section stay";
            // The current version is written in both cases, whether or not anything was cleared.
            EXPECT_EQ(store.GetString(kRegistrySettingsSection, kRegistryAppVersion).value_or(u""), u"1.0.0");
        }
        std::filesystem::remove(file);
    }
    // 2 x 65536 + 25 = 0x20019. Parts that are not given count as zero, so "3" is exactly 3 x
    // 65536.
    EXPECT_EQ(PackedAppVersion(u"2.0.25"), 0x20019);
    EXPECT_EQ(PackedAppVersion(u"3"), 3 * 65536);
}

TEST(AppRegistry, WindowPlacementValues)
{
    // The negative first number must survive the round trip, as a window may lie left of the main
    // screen.
    const WindowPlacement p{-10, 20, 800, 600, true};
    EXPECT_EQ(ParseWindowPlacementValue(FormatWindowPlacement(p)), p);
    // Refused are too few or too many numbers, text that is no number, and a third or fourth
    // number that is zero or negative.
    for (const char16_t* bad : {u"", u"1,2,3,4", u"1,2,0,4,0", u"1,2,3,-4,0", u"a,2,3,4,0", u"1,2,3,4,0,9"})
        EXPECT_FALSE(ParseWindowPlacementValue(bad).has_value());
}

}  // namespace

}  // namespace StartupTestLocal
