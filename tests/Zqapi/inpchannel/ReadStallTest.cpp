// The blocking read's rule, on a FIFO made of counters: a read lasts while bytes come however
// slowly, ends with a time-out when they stop coming or reception stops, takes at once what is
// already there, and passes on a failed load query or copy.

#include "Zqapi/inpchannel/ReadStall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace ReadStallTestLocal {
namespace {

using namespace Zqapi;

// A FIFO that holds `load` bytes and receives `step` more at every query, until `limit` bytes
// have arrived in all.
struct Fifo {
    std::int32_t load = 0, step = 0, limit = 1 << 30;
    std::int32_t arrived = 0;
    std::vector<std::int32_t> copies;
    ZQAPI_RESULT failQuery = ZQAPI_OK, failCopy = ZQAPI_OK;

    ZQAPI_RESULT Load(std::int32_t& bytes)
    {
        if (ZqFailed(failQuery)) return failQuery;
        const std::int32_t more = std::min(step, limit - arrived);
        arrived += more;
        load += more;
        bytes = load;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT Copy(std::uint8_t*, std::int32_t n)
    {
        if (ZqFailed(failCopy)) return failCopy;
        copies.push_back(n);
        load -= n;
        return ZQAPI_OK;
    }
};

ZQAPI_RESULT ReadFrom(Fifo& f, std::int32_t count, std::int32_t piece, bool running = true, int stallMs = 200)
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count) + 1);
    ReadStall stall(stallMs, 0);
    return stall.ReadInPieces(
        buffer.data(), count, piece, [&](std::int32_t& b) { return f.Load(b); },
        [&](std::uint8_t* to, std::int32_t n) { return f.Copy(to, n); }, [&] { return running; });
}

TEST(ReadStall, BytesThatKeepComingAreWaitedForInPieces)
{
    // One byte a query: far slower than the pieces, but never still.
    Fifo f;
    f.step = 1;
    ASSERT_EQ(ReadFrom(f, 2500, 1000), ZQAPI_OK);
    EXPECT_EQ(f.copies, (std::vector<std::int32_t>{1000, 1000, 500}));
}

TEST(ReadStall, WhatIsThereIsTakenAtOnceEvenWithReceptionStopped)
{
    Fifo f;
    f.load = 5000;
    ASSERT_EQ(ReadFrom(f, 3000, 1000, false), ZQAPI_OK);
    EXPECT_EQ(f.copies, (std::vector<std::int32_t>{3000}));
}

TEST(ReadStall, AReadEndsWhenNothingComesOrReceptionStops)
{
    struct Case {
        const char* what;
        std::int32_t load, step, limit;
        bool running;
        std::vector<std::int32_t> copies;
    };
    const Case cases[] = {
        {"silent from the start", 0, 0, 0, true, {}},
        {"silent after the first piece", 0, 100, 1500, true, {1000}},
        {"stopped", 10, 1, 1 << 30, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fifo f;
        f.load = c.load;
        f.step = c.step;
        f.limit = c.limit;
        EXPECT_EQ(ReadFrom(f, 3000, 1000, c.running), ZQAPI_E_TIMEOUT);
        EXPECT_EQ(f.copies, c.copies);
    }
}

TEST(ReadStall, FailuresOfTheFifoEndTheRead)
{
    Fifo query;
    query.failQuery = ZQAPI_E_DEV_DRIVER;
    EXPECT_EQ(ReadFrom(query, 100, 100), ZQAPI_E_DEV_DRIVER);
    Fifo copy;
    copy.load = 100;
    copy.failCopy = ZQAPI_E_INVALID_BUF;
    EXPECT_EQ(ReadFrom(copy, 100, 100), ZQAPI_E_INVALID_BUF);
}

TEST(ReadStall, TheStallTimeCountsFromTheLastChange)
{
    ReadStall stall(50, 0);
    EXPECT_TRUE(stall.Note(0));
    // A changing level is never stalled.
    for (std::int64_t level = 1; level < 1000; ++level) ASSERT_TRUE(stall.Note(level));
    // The same level for longer than the stall time is.
    bool stalled = false;
    for (int i = 0; i < 1000000 && !stalled; ++i) {
        stalled = !stall.Note(999);
        if (!stalled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(stalled);
    // A piece taken starts the count again.
    stall.Progressed();
    EXPECT_TRUE(stall.Note(999));
}

}  // namespace
}  // namespace ReadStallTestLocal
