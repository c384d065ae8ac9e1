// The free helpers of the OS layer and the critical-section guard.

#include "Zqapi/os/IXpSync.h"
#include "Zqapi/os/XpHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <chrono>
#include <climits>
#include <thread>
#include <unistd.h>

namespace XpHelpersTestLocal {

using namespace Zqapi;

TEST(XpHelpers, SprintfRefusesNullsAndReportsWhatDoesNotFit)
{
    char buf[8];
    // Filling the buffer with 'x' makes an unwanted write visible, as the refused calls must leave
    // it untouched.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(XpSprintf(nullptr, 8, "%d", 1), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(XpSprintf(buf, 8, nullptr), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(XpSprintf(buf, -1, "a"), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(buf[0], 'x');  // nothing written

    // The size is what the call is told, and a null kept means that there is no string to read
    // back. "12345678" needs nine bytes with its terminator, so size 8 keeps seven characters and
    // reports the rest as not fitting.
    struct Case {
        int size;
        const char* text;
        ZQAPI_RESULT result;
        const char* kept;
    } cases[] = {
        {8, "1234567", ZQAPI_OK, "1234567"},
        {8, "12345678", ZQAPI_E_BUF_TOO_SMALL, "1234567"},
        {1, "", ZQAPI_OK, ""},
        {1, "a", ZQAPI_E_BUF_TOO_SMALL, ""},
        {0, "", ZQAPI_E_BUF_TOO_SMALL, nullptr},
    };
    for (const Case& c : cases) {
        char out[16];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(XpSprintf(out, c.size, "%s", c.text), c.result) << c.size << " " << c.text;
        if (c.kept != nullptr) {
            EXPECT_STREQ(out, c.kept);
        }
        // The array is longer than the sizes in the table, so this is the first byte the call must
        // not touch. For size 0 it is out[0], which shows that not even a terminator was written.
        EXPECT_EQ(out[c.size], 'x') << "wrote past the size";
    }
    char num[24];
    EXPECT_EQ(XpI64ToA(INT64_MIN, num, sizeof num), ZQAPI_OK);
    EXPECT_STREQ(num, "-9223372036854775808");
    // INT64_MIN is 20 characters long and needs 21 bytes with the terminator, so 24 is enough and
    // 20 is one short.
    EXPECT_EQ(XpI64ToA(INT64_MIN, num, 20), ZQAPI_E_BUF_TOO_SMALL);
}

TEST(XpHelpers, WideFormattingAndConversions)
{
    wchar_t w[8];
    EXPECT_EQ(XpSwprintf(w, 8, L"%d-%ls", 42, L"ab"), ZQAPI_OK);
    EXPECT_STREQ(w, L"42-ab");
    EXPECT_EQ(XpSwprintf(w, 3, L"%d", 1234), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(XpSwprintf(nullptr, 3, L"%d", 1), ZQAPI_E_INVALID_ARG);

    // The literal is split before the "e" because a hex escape takes in the hex digits that follow
    // it. The text mixes sequences of one to four bytes.
    const char* utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9D\x84\x9E";  // "Grüße € 𝄞"
    wchar_t wide[16];
    ASSERT_EQ(XpNarrowToWide(wide, utf8, 16), ZQAPI_OK);
    EXPECT_STREQ(wide, L"Gr\u00fc\u00dfe \u20ac \U0001D11E");
    char back[32];
    ASSERT_EQ(XpWideToNarrow(back, wide, sizeof back), ZQAPI_OK);
    EXPECT_STREQ(back, utf8);
    // A character that does not fit whole is not cut.
    EXPECT_EQ(XpWideToNarrow(back, L"ab\u20ac", 5), ZQAPI_E_BUF_TOO_SMALL);
    // The euro sign takes three bytes, which makes six with "ab" and the terminator. Two of the
    // three would have fitted in the five, yet none is written.
    EXPECT_STREQ(back, "ab");
    EXPECT_EQ(XpNarrowToWide(wide, "abcd", 4), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_STREQ(wide, L"abc");
    // Broken sequences and overlong forms become U+FFFD, one per bad lead.
    ASSERT_EQ(XpNarrowToWide(wide, "a\xC3" "b\xC0\xAF" "c\xFF", 16), ZQAPI_OK);
    // The lead C3 has no continuation byte, C0 AF is an overlong pair and FF never starts a
    // sequence, so these three give one replacement character apiece and the letters between them
    // survive.
    EXPECT_STREQ(wide, L"a\ufffdb\ufffdc\ufffd");
    EXPECT_EQ(XpNarrowToWide(wide, nullptr, 16), ZQAPI_E_INVALID_ARG);
}

TEST(XpHelpers, WtoI64)
{
    // Leading blanks and one sign are skipped, digits are read up to the first other character,
    // and text without digits gives 0. Values out of range stop at the nearest limit instead of
    // wrapping.
    struct Case {
        const wchar_t* text;
        std::int64_t value;
    } cases[] = {
        {L"0", 0},
        {L"  -42", -42},
        {L"\t+7x", 7},
        {L"abc", 0},
        {L"", 0},
        {L"-", 0},
        {L"9223372036854775807", INT64_MAX},
        {L"-9223372036854775808", INT64_MIN},
        {L"9223372036854775808", INT64_MAX},
        {L"-99999999999999999999", INT64_MIN},
        {L"12 34", 12},
    };
    for (const Case& c : cases) EXPECT_EQ(XpWtoI64(c.text), c.value) << c.value;
    EXPECT_EQ(XpWtoI64(nullptr), 0);
}

TEST(XpHelpers, StrNICmp)
{
    EXPECT_EQ(XpStrNICmp("ABCdef", "abcDEF", 6), 0);
    EXPECT_EQ(XpStrNICmp("ABC", "abd", 2), 0);
    EXPECT_LT(XpStrNICmp("ABC", "abd", 3), 0);
    EXPECT_GT(XpStrNICmp("abc", "ab", 5), 0);
    EXPECT_EQ(XpStrNICmp("ab", "AB", 10), 0);  // stops at the terminator
}

TEST(XpHelpers, Atomics)
{
    std::int32_t v = 0;
    // The second argument is the expected value, the third the new one, and the result is what was
    // there before. With 3 stored, the expected 0 does not match, so nothing changes.
    EXPECT_EQ(XpAtomicCompareExchange(&v, 0, -1), 0);
    EXPECT_EQ(v, -1);
    v = 3;
    EXPECT_EQ(XpAtomicCompareExchange(&v, 0, -1), 3);
    EXPECT_EQ(v, 3);
    v = 1;
    // Decrement and increment return the new value, exchange the old one.
    EXPECT_EQ(XpAtomicDecrement(&v), 0);
    EXPECT_EQ(XpAtomicIncrement(&v), 1);
    EXPECT_EQ(XpAtomicExchange(&v, 9), 1);
    EXPECT_EQ(v, 9);

    std::int32_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) XpAtomicIncrement(&counter);
        });
    for (auto& t : threads) t.join();
    // Four threads of 20000 steps make 80000; a lost update would leave less.
    EXPECT_EQ(counter, 80000);
}

TEST(XpHelpers, SystemFacts)
{
    EXPECT_EQ(XpGetPageSize(), static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(XpGetProcessName(), "test_zqapi_os");
    std::uint32_t before = XpGetTickCount();
    auto t0 = std::chrono::steady_clock::now();
    XpSleepMicroseconds(20000);
    auto slept = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(slept, std::chrono::milliseconds(20));
    // The unsigned difference stays right when the tick counter wraps between the two readings.
    // The bound of 19 leaves one tick of slack.
    EXPECT_GE(static_cast<std::uint32_t>(XpGetTickCount() - before), 19u);
    t0 = std::chrono::steady_clock::now();
    XpSleep(15);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(15));
}

namespace {

// Does no locking: it counts the calls and lets a test choose what Enter returns. A failed Enter
// is counted too.
class CountingSection : public IXpCritSec {
public:
    ZQAPI_RESULT Init() override { return ZQAPI_OK; }
    ZQAPI_RESULT Enter() override
    {
        ++enters;
        return enterResult;
    }
    ZQAPI_RESULT Leave() override
    {
        ++leaves;
        return ZQAPI_OK;
    }
    void Delete() override {}
    int enters = 0;
    int leaves = 0;
    ZQAPI_RESULT enterResult = ZQAPI_OK;
};

}  // namespace

TEST(XpHelpers, CritSecAutoLockLeavesOnceAndOnlyWhatItEntered)
{
    CountingSection s;
    {
        CritSecAutoLock lock(&s);
        EXPECT_EQ(s.enters, 1);
    }
    EXPECT_EQ(s.leaves, 1);
    {
        CritSecAutoLock lock(&s);
        lock.Unlock();
        EXPECT_EQ(s.leaves, 2);
    }
    EXPECT_EQ(s.leaves, 2);  // a cleared flag leaves nothing more
    // From here on Enter fails, so the guard holds nothing and its destructor must not call Leave.
    s.enterResult = ZQAPI_E_NOT_INITIALIZED;
    {
        CritSecAutoLock lock(&s);
        EXPECT_FALSE(lock.IsLocked());
    }
    EXPECT_EQ(s.leaves, 2);
}

TEST(XpHelpers, LayerResultCodesCarryTheirNames)
{
    struct Case {
        ZQAPI_RESULT code;
        std::uint32_t value;
        const char* name;
    } cases[] = {
        {ZQAPI_E_BUF_TOO_SMALL, 4097, "ZQAPI_E_BUF_TOO_SMALL"},
        {ZQAPI_E_IN_USE, 4104, "ZQAPI_E_IN_USE"},
        {ZQAPI_E_INVALID_FLAGS, 4107, "ZQAPI_E_INVALID_FLAGS"},
        {ZQAPI_E_INVALID_MODE, 4108, "ZQAPI_E_INVALID_MODE"},
        {ZQAPI_E_NO_DEVICE, 4112, "ZQAPI_E_NO_DEVICE"},
        {ZQAPI_E_NOT_FOUND, 4118, "ZQAPI_E_NOT_FOUND"},
        {ZQAPI_E_INTERNAL, 4126, "ZQAPI_E_INTERNAL"},
        {ZQAPI_E_TIMEOUT, 4157, "ZQAPI_E_TIMEOUT"},
        {ZQAPI_E_NOT_INITIALIZED, 4223, "ZQAPI_E_NOT_INITIALIZED"},
        {ZQAPI_E_NOT_LOCKED, 4224, "ZQAPI_E_NOT_LOCKED"},
        {ZQAPI_E_NO_PERMISSION, 4225, "ZQAPI_E_NO_PERMISSION"},
        {ZQAPI_E_CANCELLED, 4226, "ZQAPI_E_CANCELLED"},
        {ZQAPI_E_OUT_OF_RESOURCES, 4227, "ZQAPI_E_OUT_OF_RESOURCES"},
    };
    for (const Case& c : cases) {
        // Comparing the number as well makes a renumbered code fail here, even though its name
        // still compiles.
        EXPECT_EQ(c.code, c.value) << c.name;
        EXPECT_STREQ(ZqResultToString(c.code), c.name);
    }
}

}  // namespace XpHelpersTestLocal
