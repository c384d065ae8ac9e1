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
std::vector<std::uint8_t> RandomPicture();

// An 8-bit UYVY picture of kWidth x kRows in v210: each sample in the upper eight of its ten bits.
std::vector<std::uint8_t> V210OfUyvy8(const std::vector<std::uint8_t>& uyvy);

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
bool CaptureFrames(const std::vector<std::uint8_t>& capture, std::vector<std::vector<std::uint8_t>>& frames,
                   std::int64_t* tenBitWords = nullptr);

}  // namespace Mx4kTest
