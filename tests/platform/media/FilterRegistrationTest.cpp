// The filter registry: what a description becomes in the store and reads back as, replacing and
// removing one filter's entry without touching another's, and descriptions that cannot be written.
#include "platform/media/FilterRegistration.h"
#include "platform/media/MediaType.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace FilterRegistrationTestLocal {

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed with everything in it at the end of the scope.
// Declare it before any store on its file: locals go in reverse order, so the store is destroyed
// while the folder still exists.
struct ScratchStore {
    ScratchStore()
    {
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/qv-filterreg-XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    ~ScratchStore() { fs::remove_all(folder); }
    fs::path File() const { return folder / "FilterRegistry.txt"; }
    fs::path folder;
};

constexpr CLSID kFirst = MakeGuid("{11111111-2222-3333-4444-555555555555}");
constexpr CLSID kSecond = MakeGuid("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
constexpr CLSID kPeer = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");

const RegPinType kInTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};
const RegPinType kOutTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NV12}};
// The first two pins are opposite in all four flags, and the third has neither a connection nor
// types. Tests take slices by pointer and count: kPins + 2 with a count of 1 is "Bare" alone.
const RegPin kPins[] = {
    {nullptr, FALSE, FALSE, FALSE, TRUE, &CLSID_NULL, nullptr, 2, kInTypes},
    {u"Out", TRUE, TRUE, TRUE, FALSE, &kPeer, u"Peer In", 1, kOutTypes},
    {u"Bare", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 0, nullptr},
};

TEST(FilterRegistration, ADescriptionReadsBackWithItsPinsAndTypesInOrder)
{
    ScratchStore scratch;
    const RegFilter filters[] = {{&kFirst, u"First filter", kMeritNormal, 3, kPins},
                                 {&kSecond, u"Second filter", kMeritDoNotUse, 1, kPins + 2}};
    {
        // The block destroys this store before the file is opened again, so the values checked
        // below cannot come from its memory.
        Platform::RegistryStore store(scratch.File());
        ASSERT_EQ(RegisterFilters(store, filters, 2), S_OK);
    }
    // A fresh store reads what the file holds.
    Platform::RegistryStore store(scratch.File());
    const auto first = ReadRegisteredFilter(store, kFirst);
    ASSERT_TRUE(first);
    // Null does not survive the round trip: a null name reads back as empty text, and the null
    // CLSID pointer of "Bare" as CLSID_NULL, just like the first pin, which does point to
    // CLSID_NULL.
    RegisteredFilter expected;
    expected.clsid = kFirst;
    expected.name = u"First filter";
    // Written as a number and not as kMeritNormal, so that a changed constant fails here.
    expected.merit = 0x600000;
    expected.pins = {
        {u"", false, false, false, true, CLSID_NULL, u"",
         {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}, {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT}}},
        {u"Out", true, true, true, false, kPeer, u"Peer In", {{MEDIATYPE_Video, MEDIASUBTYPE_NV12}}},
        {u"Bare", false, true, false, false, CLSID_NULL, u"", {}},
    };
    EXPECT_EQ(*first, expected);
    const auto second = ReadRegisteredFilter(store, kSecond);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->merit, 0x200000u);
    ASSERT_EQ(second->pins.size(), 1u);
    EXPECT_EQ(second->pins[0].name, u"Bare");
}

TEST(FilterRegistration, RegisteringAgainReplacesAndUnregisteringRemovesOnlyThatFilter)
{
    ScratchStore scratch;
    Platform::RegistryStore store(scratch.File());
    const RegFilter wide[] = {{&kFirst, u"First", kMeritNormal, 3, kPins}};
    const RegFilter narrow[] = {{&kFirst, u"First again", kMeritUnlikely, 1, kPins + 1}};
    const RegFilter other[] = {{&kSecond, u"Second", kMeritNormal, 1, kPins}};
    // The second filter is registered between the two registrations of the first, so the
    // replacement happens with a neighbour's entry present.
    ASSERT_EQ(RegisterFilters(store, wide, 1), S_OK);
    ASSERT_EQ(RegisterFilters(store, other, 1), S_OK);
    ASSERT_EQ(RegisterFilters(store, narrow, 1), S_OK);
    auto first = ReadRegisteredFilter(store, kFirst);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, u"First again");
    // The pins of the earlier registration are gone, not merged.
    ASSERT_EQ(first->pins.size(), 1u);
    EXPECT_EQ(first->pins[0].name, u"Out");

    EXPECT_EQ(UnregisterFilters(store, narrow, 1), S_OK);
    EXPECT_FALSE(ReadRegisteredFilter(store, kFirst));
    EXPECT_TRUE(ReadRegisteredFilter(store, kSecond));
    // Removing what is not there is no failure.
    EXPECT_EQ(UnregisterFilters(store, narrow, 1), S_OK);
}

TEST(FilterRegistration, DescriptionsWithoutIdOrNameWriteNothing)
{
    ScratchStore scratch;
    Platform::RegistryStore store(scratch.File());
    const RegFilter good = {&kFirst, u"Good", kMeritNormal, 1, kPins};
    const RegFilter noId[] = {good, {nullptr, u"No id", kMeritNormal, 0, nullptr}};
    const RegFilter noName[] = {good, {&kSecond, nullptr, kMeritNormal, 0, nullptr}};
    // A count of 2 with a null pin list is refused, while a count of 0 with a null type list, as
    // in "Bare", is accepted.
    const RegFilter noPins[] = {good, {&kSecond, u"No pins", kMeritNormal, 2, nullptr}};
    // Each array starts with a valid entry. Writing entries one by one until the bad one would
    // leave kFirst in the store, which the last check rules out.
    EXPECT_EQ(RegisterFilters(store, noId, 2), E_POINTER);
    EXPECT_EQ(RegisterFilters(store, noName, 2), E_POINTER);
    EXPECT_EQ(RegisterFilters(store, noPins, 2), E_POINTER);
    EXPECT_FALSE(ReadRegisteredFilter(store, kFirst));
}

TEST(FilterRegistration, TheRegistryFileIsInTheConfigFolder)
{
    ScratchStore scratch;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards old
    // only tells a variable that was unset from one that was set, even to empty text.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", scratch.folder.c_str(), 1);
    const RegFilter filters[] = {{&kFirst, u"First", kMeritNormal, 1, kPins}};
    EXPECT_EQ(RegisterFiltersInRegistry(filters, 1, true), S_OK);
    const fs::path file = FilterRegistryFile();
    // Three steps up from the file: it lies two folders below the config folder.
    EXPECT_EQ(file.parent_path().parent_path().parent_path(), scratch.folder);
    EXPECT_TRUE(ReadRegisteredFilter(Platform::RegistryStore(file), kFirst));
    EXPECT_EQ(RegisterFiltersInRegistry(filters, 1, false), S_OK);
    EXPECT_FALSE(ReadRegisteredFilter(Platform::RegistryStore(file), kFirst));
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace

}  // namespace FilterRegistrationTestLocal
