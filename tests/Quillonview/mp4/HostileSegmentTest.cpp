// Damaged copies of real segments through the walker and every extractor: cut at every length,
// bits flipped at random, and box sizes replaced by hostile values. Each copy ends in a false
// flag, a list (empty or not) or one of the exceptions the extractors pass on, never in a crash,
// a hang or a huge allocation (the sanitizer build refuses allocations above 64 MiB here).

#include "Quillonview/mp4/EsExtractor.h"
#include "tests/FileBytes.h"
#include "tests/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace HostileSegmentTestLocal {
namespace {

#if defined(QV_TEST_ASAN)
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=64:allocator_may_return_null=0";
}
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFixture(const std::string& name)
{
    return QvTest::ReadFileBytes<Bytes>(std::filesystem::path(QV_SOURCE_DIR) / "tests/fixtures/mp4" / name);
}

Bytes Joined(const std::string& name)
{
    Bytes bytes = ReadFixture(name + "-init.m4s");
    const Bytes media = ReadFixture(name + "-seg-1.m4s");
    bytes.insert(bytes.end(), media.begin(), media.end());
    return bytes;
}

// Runs the walker and, when it succeeds, every extractor; the exceptions the extractors pass on
// are taken, anything else fails the test. Gives the number of units made.
std::size_t Survive(const Bytes& bytes)
{
    const auto [ok, segment] = ParseMp4Segment(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (!ok) {
        EXPECT_TRUE(segment.moofs.empty() && segment.mdats.empty() && !segment.moov && !segment.ftyp);
        return 0;
    }
    std::size_t units = 0;
    for (std::uint32_t kind : {3u, 7u, 10u, 12u, 14u}) {
        try {
            const std::vector<MediaSample> samples = EsExtractor::Create(kind)->Extract(segment);
            units += samples.size();
            EXPECT_TRUE(kind != 10 || samples.size() <= 10000);
        } catch (const OutOfBoundsException&) {
        } catch (const std::bad_optional_access&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "kind " << kind << ": " << e.what();
        }
    }
    return units;
}

// Positions of the box headers in the bytes: a size field followed by four letters of a code.
std::vector<std::size_t> HeaderPositions(const Bytes& bytes)
{
    std::vector<std::size_t> positions;
    auto letter = [](std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' '; };
    for (std::size_t p = 0; p + 8 <= bytes.size(); ++p) {
        if (letter(bytes[p + 4]) && letter(bytes[p + 5]) && letter(bytes[p + 6]) && letter(bytes[p + 7]) &&
            bytes[p] == 0 && bytes[p + 1] < 0x10) {
            positions.push_back(p);
        }
    }
    return positions;
}

void PutSize(Bytes& bytes, std::size_t p, std::uint32_t size)
{
    bytes[p] = static_cast<std::uint8_t>(size >> 24);
    bytes[p + 1] = static_cast<std::uint8_t>(size >> 16);
    bytes[p + 2] = static_cast<std::uint8_t>(size >> 8);
    bytes[p + 3] = static_cast<std::uint8_t>(size);
}

class HostileSegment : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(HostileSegment, CutCopiesNeverCrash)
{
    const Bytes whole = Joined(GetParam());
    ASSERT_GT(whole.size(), 1000u);
    EXPECT_GT(Survive(whole), 0u);
    // Every length through the init segment and the fragment's boxes, then every 7th.
    for (std::size_t length = 0; length < whole.size(); length += length < 1500 ? 1 : 7) {
        Survive(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    }
}

TEST_P(HostileSegment, MangledSizesNeverCrash)
{
    const Bytes whole = Joined(GetParam());
    const std::vector<std::size_t> headers = HeaderPositions(whole);
    ASSERT_GT(headers.size(), 20u);
    for (const std::size_t p : headers) {
        const std::uint32_t size = (std::uint32_t(whole[p]) << 24) | (std::uint32_t(whole[p + 1]) << 16) |
                                   (std::uint32_t(whole[p + 2]) << 8) | whole[p + 3];
        for (const std::uint32_t hostile : {0u, 1u, 4u, 7u, 8u, size - 1, size + 1, size * 2, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            Bytes copy = whole;
            PutSize(copy, p, hostile);
            Survive(copy);
        }
    }
    // Counts and 64-bit sizes: the words after each header set to all ones.
    for (const std::size_t p : headers) {
        for (std::size_t word = 8; word <= 20 && p + word + 4 <= whole.size(); word += 4) {
            Bytes copy = whole;
            PutSize(copy, p + word, 0xFFFFFFFFu);
            Survive(copy);
        }
    }
}

TEST_P(HostileSegment, FlippedBitsNeverCrash)
{
    const Bytes whole = Joined(GetParam());
    std::mt19937 random(41);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int rounds = 0;
    while (rounds < 200 || (rounds < 20000 && std::chrono::steady_clock::now() < until)) {
        Bytes copy = whole;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            // Mostly in the boxes before the media data, where the structure is.
            const std::size_t span = random() % 4 == 0 ? copy.size() : std::min<std::size_t>(copy.size(), 1500);
            copy[random() % span] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        }
        Survive(copy);
        ++rounds;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileSegment, ::testing::Values("h264", "hevc", "aac48"));

}  // namespace
}  // namespace HostileSegmentTestLocal
