// The per-sample helpers of the 2160-line tests (Mx4kTestPictures.h): built optimised in every
// build, as they walk every sample of whole 2160-line pictures and captures.

#include "tests/Zqapi/matrix/dma/Mx4kTestPictures.h"
#include "tests/LegalV210.h"

namespace Mx4kTest {

std::vector<std::uint8_t> RandomPicture()
{
    return QvTest::LegalV210Picture(kV210Line * kRows, 2164);
}

std::vector<std::uint8_t> V210OfUyvy8(const std::vector<std::uint8_t>& uyvy)
{
    std::vector<std::uint8_t> v210(kV210Line * kRows);
    for (std::size_t row = 0; row < kRows; ++row)
        for (std::size_t w = 0; w < kV210Line / 4; ++w) {
            // A line's 10240 / 4 = 2560 words take three samples each, 7680 in all, which is
            // exactly kUyvyLine, so no word is padding. The size of `uyvy` is not checked: it must
            // hold kUyvyLine * kRows bytes.
            const std::uint8_t* x = uyvy.data() + row * kUyvyLine + 3 * w;
            // Each sample sits two bits up in its ten-bit field, which multiplies it by four: 128,
            // 16, 128 become 512, 64, 512, the word 0x20010200.
            const std::uint32_t v = std::uint32_t(x[0]) << 2 | std::uint32_t(x[1]) << 12 | std::uint32_t(x[2]) << 22;
            std::memcpy(v210.data() + row * kV210Line + 4 * w, &v, 4);
        }
    return v210;
}

bool CaptureFrames(const std::vector<std::uint8_t>& capture, std::vector<std::vector<std::uint8_t>>& frames,
                   std::int64_t* tenBitWords)
{
    using namespace Platform::Devices;
    SimSdiRaster raster;
    if (!SimSdiFbRasterOf(kStd2160p25, raster))
        return false;
    const std::size_t words = std::size_t(raster.WordsPerLine());
    const std::size_t frameBytes = words * std::size_t(raster.m_Lines) * 2;
    const std::size_t blanking = std::size_t(raster.BlankingWords());
    frames.clear();
    // A partial frame at the end is ignored, and a capture shorter than one frame gives true with
    // no frames.
    for (std::size_t at = 0; at + frameBytes <= capture.size(); at += frameBytes) {
        std::vector<std::uint8_t> active(kLinkBytes);
        std::uint8_t* const out = active.data();
        std::size_t n = 0;
        std::int64_t tenBit = 0;
        for (std::int32_t row = 0; row < raster.m_Lines; ++row) {
            if (!SimSdiRasterActive(raster, SimSdiRasterLine(raster, row)))
                continue;
            const std::uint8_t* line = capture.data() + at + (std::size_t(row) * words + blanking) * 2;
            // One output byte comes from each 16-bit word, so `n` counts both. The limit keeps
            // surplus active words from running past `active`; they are dropped unnoticed.
            const std::size_t take = words > blanking ? std::min(words - blanking, kLinkBytes - n) : 0;
            for (std::size_t k = 0; k < take; ++k) {
                const unsigned v = unsigned(line[2 * k]) | unsigned(line[2 * k + 1]) << 8;
                tenBit += (v & 3u) != 0;
                out[n + k] = std::uint8_t(v >> 2);
            }
            n += take;
            // Frames finished before this one stay in `frames` on failure.
            if (tenBit != 0 && tenBitWords == nullptr)
                return false;
        }
        // Adds to the caller's value, which must be initialised, and does so even for a frame
        // refused just below as too short.
        if (tenBitWords != nullptr)
            *tenBitWords += tenBit;
        if (n != kLinkBytes)
            return false;
        frames.push_back(std::move(active));
    }
    return true;
}

}  // namespace Mx4kTest
