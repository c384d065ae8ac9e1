// The window through which simulated ports read their input files: a recording past 64 MiB (a
// sparse file, so the disk holds only its few written packets) gives its last packets as written,
// a port playing in order and looping reads each window once per pass, and a file cut short after
// it was opened gives no bytes where it ended.

#include "platform/devices/SimFileWindow.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace SimFileWindowTestLocal {
namespace {

using Platform::Devices::SimFileWindow;

std::vector<std::uint8_t> Packet(std::uint64_t index)
{
    std::vector<std::uint8_t> p(188, 0xFF);
    p[0] = 0x47;
    for (int i = 0; i < 8; ++i) p[4 + i] = static_cast<std::uint8_t>(index >> (8 * i));
    return p;
}

void WriteAt(std::fstream& f, std::uint64_t index)
{
    const auto p = Packet(index);
    f.seekp(static_cast<std::streamoff>(index * 188));
    f.write(reinterpret_cast<const char*>(p.data()), 188);
}

TEST(SimFileWindow, AFileBeyond64MiBGivesItsLastPacketsAsWritten)
{
    PlatformTest::ScratchFolder scratch;
    const std::string path = (scratch / "big.ts").string();
    const std::uint64_t packets = (std::uint64_t{80} << 20) / 188;  // 80 MiB
    {
        std::ofstream create(path, std::ios::binary);
    }
    std::filesystem::resize_file(path, packets * 188);
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        for (std::uint64_t k : {std::uint64_t{0}, std::uint64_t{1}, (std::uint64_t{64} << 20) / 188 + 1, packets - 1})
            WriteAt(f, k);
    }
    SimFileWindow w;
    ASSERT_TRUE(w.Open(path));
    EXPECT_EQ(w.Size(), packets * 188);
    for (std::uint64_t k : {(std::uint64_t{64} << 20) / 188 + 1, packets - 1, std::uint64_t{1}}) {
        const std::uint8_t* p = w.At(k * 188, 188);
        ASSERT_NE(p, nullptr) << k;
        EXPECT_EQ(std::vector<std::uint8_t>(p, p + 188), Packet(k)) << k;
    }
    // Nothing past the end, and no more than a window at a time.
    EXPECT_EQ(w.At(packets * 188 - 100, 188), nullptr);
    EXPECT_EQ(w.At(0, SimFileWindow::kDefaultWindow + 1), nullptr);
}

TEST(SimFileWindow, PlayingInOrderReadsEachWindowOncePerPass)
{
    PlatformTest::ScratchFolder scratch;
    const std::string path = (scratch / "small.ts").string();
    const std::uint64_t packets = 1000;
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
        for (std::uint64_t k = 0; k < packets; ++k) WriteAt(f, k);
    }
    SimFileWindow w(188 * 64);  // 64 packets a window
    ASSERT_TRUE(w.Open(path));
    for (int pass = 0; pass < 2; ++pass)
        for (std::uint64_t k = 0; k < packets; ++k) {
            const std::uint8_t* p = w.At(k * 188, 188);
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(std::vector<std::uint8_t>(p, p + 188), Packet(k));
        }
    EXPECT_EQ(w.Refills(), 2u * ((packets + 63) / 64));

    // Cut short after the open: the bytes that are gone are not made up.
    std::filesystem::resize_file(path, 188 * 100);
    SimFileWindow cut(188 * 64);
    ASSERT_TRUE(cut.Open((scratch / "small.ts").string()));
    std::filesystem::resize_file(path, 188 * 10);
    EXPECT_NE(cut.At(0, 188), nullptr);
    EXPECT_EQ(cut.At(188 * 50, 188), nullptr);
}

}  // namespace
}  // namespace SimFileWindowTestLocal
