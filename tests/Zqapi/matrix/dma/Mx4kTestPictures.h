#pragma once
// The pictures and captures of the 2160-line tests on the simulated PCIe card: a v210 picture of
// random legal samples, an 8-bit UYVY picture in v210, and the active video of an output's
// capture (the 16-bit words of whole frames of the link raster) as 8-bit UYVY.

#include "platform/devices/SimSdiFrameCard.h"
#include "platform/devices/SimSdiSignal.h"
#include "tests/SanitizerBuild.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Mx4kTest {

constexpr std::int32_t kStd2160p25 = 64, kStd1080p25 = 72;
constexpr std::size_t kWidth = 3840, kRows = 2160;
constexpr std::size_t kV210Line = 10240;     // 3840 pixels
constexpr std::size_t kUyvyLine = kWidth * 2;  // 8-bit samples
constexpr std::size_t kLinkWidth = 1920, kLinkRows = 1080;
constexpr std::size_t kLinkBytes = kLinkWidth * kLinkRows * 2;  // an 8-bit UYVY link picture

// The card's frame clock runs this many times slower than 2160p25: each frame moves four links
// through the simulated card and the engine, about a fifth of a second of a core's time in a
// sanitized build, so that a process with a fraction of a busy core still keeps the card's pace.
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
constexpr std::int32_t kSlowdown = 16;
#else
constexpr std::int32_t kSlowdown = 4;
#endif
// Periods of the card's clock a received frame has for its transfers and conversion, on the card's
// clock slowed that many times (13 seconds sanitized, where the clock is slowed further rather
// than the delay made longer: each period of delay holds one more frame collection).
#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
constexpr std::int32_t kReceiveDelay = 5;  // the least a receiving row takes
constexpr std::int32_t kReceiveSlowdown = 4 * kSlowdown;
#else
constexpr std::int32_t kReceiveDelay = 10;
constexpr std::int32_t kReceiveSlowdown = kSlowdown;
#endif
// How a transmitted frame gets out: the delay in the card's periods it has before its period, on
// the card's clock slowed that many times. Each is tried when the frames of the one before did not
// reach the outputs because the engine found them late. The time in hand comes from a slower card
// clock, not from more periods of delay: the row holds a frame collection (57 MB at 2160 lines,
// several times that under the sanitizers) for every period of delay, and a frame's work that
// takes the machine longer than a period is helped by a slower clock alone. Each step at most
// halves the pace, and a case's later runs start from the step an earlier run needed.
struct OutputAttempt {
    std::int32_t m_Delay;
    std::int32_t m_Slowdown;
};
constexpr OutputAttempt kOutputAttempts[] = {{4, kSlowdown}, {4, 2 * kSlowdown}, {4, 4 * kSlowdown}, {6, 8 * kSlowdown}};
// Waits that only guard against a hang, on the card's clock slowed `slowdown` times.
constexpr std::int32_t GuardSeconds(std::int32_t slowdown) { return 15 * slowdown; }
// The receiving cases'.
constexpr std::int32_t kGuardSeconds = GuardSeconds(kReceiveSlowdown);

inline std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> out(f ? std::size_t(f.tellg()) : 0);
    f.seekg(0);
    f.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    return out;
}

inline bool WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

// Hands what the process freed back to the system: a run's frame collections before the next
// run builds its own (the C library keeps what a thread freed for that thread's next allocations,
// and every run has threads of its own).
inline void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

inline bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A v210 picture of legal 10-bit samples (4 to 1019), different on every line and in every
// quarter, so that a line, half or sample pair out of place shows.
inline std::vector<std::uint8_t> RandomPicture()
{
    std::vector<std::uint8_t> picture(kV210Line * kRows);
    std::uint32_t x = 2164;
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        std::uint32_t word = 0;
        for (int s = 0; s < 3; ++s) {
            x = x * 1664525u + 1013904223u;
            word |= (4 + (x >> 8) % 1016) << (10 * s);
        }
        std::memcpy(&picture[i], &word, 4);
    }
    return picture;
}

// An 8-bit UYVY picture of kWidth x kRows in v210: each sample in the upper eight of its ten bits.
inline std::vector<std::uint8_t> V210OfUyvy8(const std::vector<std::uint8_t>& uyvy)
{
    std::vector<std::uint8_t> v210(kV210Line * kRows);
    for (std::size_t row = 0; row < kRows; ++row)
        for (std::size_t w = 0; w < kV210Line / 4; ++w) {
            const std::uint8_t* x = uyvy.data() + row * kUyvyLine + 3 * w;
            const std::uint32_t v = std::uint32_t(x[0]) << 2 | std::uint32_t(x[1]) << 12 | std::uint32_t(x[2]) << 22;
            std::memcpy(v210.data() + row * kV210Line + 4 * w, &v, 4);
        }
    return v210;
}

// Black in 8-bit UYVY: Cb and Cr 128, Y 16 (the first pair so, and every byte the same as the
// one two after it).
inline bool IsBlack(const std::vector<std::uint8_t>& uyvy)
{
    const std::size_t n = uyvy.size();
    if (n == 0)
        return true;
    if (uyvy[0] != 128 || (n > 1 && uyvy[1] != 16))
        return false;
    return n <= 2 || std::memcmp(uyvy.data(), uyvy.data() + 2, n - 2) == 0;
}

// The active video of each frame of a capture (16-bit words, whole frames of the 1080-line link
// raster of a 2160p25 picture) as 8-bit UYVY, a sample's upper eight bits; false when a word has
// its lower two bits set (an 8-bit picture given in v210 has none), or with `tenBitWords` such
// words counted there.
inline bool CaptureFrames(const std::vector<std::uint8_t>& capture, std::vector<std::vector<std::uint8_t>>& frames,
                          std::int64_t* tenBitWords = nullptr)
{
    using namespace Platform::Devices;
    SimSdiRaster raster;
    if (!SimSdiFbRasterOf(kStd2160p25, raster))
        return false;
    const std::size_t words = std::size_t(raster.WordsPerLine());
    const std::size_t frameBytes = words * std::size_t(raster.m_Lines) * 2;
    const std::size_t blanking = std::size_t(raster.BlankingWords());
    frames.clear();
    for (std::size_t at = 0; at + frameBytes <= capture.size(); at += frameBytes) {
        std::vector<std::uint8_t> active(kLinkBytes);
        std::uint8_t* const out = active.data();
        std::size_t n = 0;
        std::int64_t tenBit = 0;
        for (std::int32_t row = 0; row < raster.m_Lines; ++row) {
            if (!SimSdiRasterActive(raster, SimSdiRasterLine(raster, row)))
                continue;
            const std::uint8_t* line = capture.data() + at + (std::size_t(row) * words + blanking) * 2;
            const std::size_t take = words > blanking ? std::min(words - blanking, kLinkBytes - n) : 0;
            for (std::size_t k = 0; k < take; ++k) {
                const unsigned v = unsigned(line[2 * k]) | unsigned(line[2 * k + 1]) << 8;
                tenBit += (v & 3u) != 0;
                out[n + k] = std::uint8_t(v >> 2);
            }
            n += take;
            if (tenBit != 0 && tenBitWords == nullptr)
                return false;
        }
        if (tenBitWords != nullptr)
            *tenBitWords += tenBit;
        if (n != kLinkBytes)
            return false;
        frames.push_back(std::move(active));
    }
    return true;
}

}  // namespace Mx4kTest
