// The PID sets the timed passes walk, and the ring walk the rate extremes use.
#include "Quillonview/tsanalysis/CyclicList.h"
#include "Quillonview/tsanalysis/PidBitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace PidBitmapTestLocal {

namespace {

// Checks that walking a PidBitmap gives each marked PID once in ascending order, and that the
// ForEach of CyclicList visits the same values in the same order as an indexed walk. Walk copies
// the range into a vector, so one expectation covers a whole traversal.
std::vector<std::uint32_t> Walk(const PidBitmap& bits)
{
    std::vector<std::uint32_t> out;
    for (const std::uint32_t pid : PidsOf(bits)) {
        out.push_back(pid);
    }
    return out;
}

} // namespace

TEST(PidBitmap, WalksTheSetPidsInAscendingOrder)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> marked;
        std::vector<std::uint32_t> walked;
    };
    // Marks 63, 64, 127 and 128 lie on either side of 64-bit word borders, and 0x2000 | 0x11 must
    // lose bit 13 and land on 0x11.
    const Case cases[] = {
        {"none", {}, {}},
        {"word edges", {64, 63, 0, 8191, 127, 128}, {0, 63, 64, 127, 128, 8191}},
        {"twice is once", {0x100, 0x100, 0x1FFF}, {0x100, 0x1FFF}},
        {"13 bits only", {0x2000 | 0x11}, {0x11}},
    };
    for (const Case& c : cases) {
        PidBitmap bits = {};
        for (const std::uint32_t pid : c.marked) {
            SetPid(bits, pid);
        }
        EXPECT_EQ(Walk(bits), c.walked) << c.name;
        for (const std::uint32_t pid : c.walked) {
            EXPECT_TRUE(HasPid(bits, pid)) << c.name << " " << pid;
        }
    }
    PidBitmap all;
    all.fill(~std::uint64_t{0});
    EXPECT_EQ(Walk(all).size(), 8192u);
}

TEST(CyclicList, ForEachVisitsOldestFirstAcrossTheWrap)
{
    // For a ring made with 5, these counts leave it empty, part full, just full, one past full and
    // more than twice round.
    for (std::size_t appended : {0u, 3u, 5u, 6u, 13u}) {
        CyclicList<int> ring(5);
        for (std::size_t i = 0; i < appended; ++i) {
            ring.Append(static_cast<int>(i));
        }
        std::vector<int> byIndex;
        for (std::size_t i = 0; i < ring.Count(); ++i) {
            byIndex.push_back(ring.At(i));
        }
        std::vector<int> walked;
        ring.ForEach([&](int v) { walked.push_back(v); });
        EXPECT_EQ(walked, byIndex) << appended << " appended";
    }
}

}  // namespace PidBitmapTestLocal
