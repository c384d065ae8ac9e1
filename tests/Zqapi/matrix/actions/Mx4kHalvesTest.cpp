// Square division of a window across the middle of a 2160-line picture: the top pair of links
// holds fewer of its lines than the bottom pair (lines 1000 to 1199: 81 and 119). The combines
// into V210 and planar 16-bit 4:2:2 and the split from V210 move every line of both pairs, in
// the base transform and in the SSSE3 one, against the samples placed by hand: a picture line's
// left half from the left link of its pair, its right half from the right link.

#include <gtest/gtest.h>

#include "Zqapi/pixelconv/MxTransform.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace Mx4kHalvesTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;

constexpr std::int32_t kTop = 81, kBottom = 119, kLines = kTop + kBottom;
constexpr std::size_t kLinkSamples = 3840, kSamples = 2 * kLinkSamples;  // Cb Y Cr Y ... of a line
constexpr std::size_t kPackedLine = kLinkSamples * 10 / 8;               // 4800
constexpr std::size_t kV210Line = kSamples / 3 * 4;                      // 10240

using Samples = std::vector<std::uint16_t>;  // a line

std::vector<std::uint8_t> Packed10(const Samples& s)
{
    std::vector<std::uint8_t> out(s.size() * 10 / 8, 0);
    for (std::size_t i = 0; i < s.size(); ++i)
        for (int b = 0; b < 10; ++b)
            if ((s[i] >> b) & 1u)
                out[(10 * i + std::size_t(b)) / 8] |= std::uint8_t(1u << ((10 * i + std::size_t(b)) % 8));
    return out;
}

std::vector<std::uint8_t> V210(const Samples& s)
{
    std::vector<std::uint8_t> out(s.size() / 3 * 4);
    for (std::size_t w = 0; w < s.size() / 3; ++w) {
        const std::uint32_t v = std::uint32_t(s[3 * w]) | std::uint32_t(s[3 * w + 1]) << 10 | std::uint32_t(s[3 * w + 2]) << 20;
        std::memcpy(out.data() + 4 * w, &v, 4);
    }
    return out;
}

// Links 0 to 3 (rows kTop, kTop, kBottom, kBottom) of random samples and the picture they make.
struct Window {
    Window()
    {
        std::mt19937 random(1199);
        std::uniform_int_distribution<int> sample(4, 1019);
        for (int k = 0; k < 4; ++k)
            for (std::int32_t r = 0; r < (k < 2 ? kTop : kBottom); ++r) {
                Samples line(kLinkSamples);
                for (std::uint16_t& s : line)
                    s = std::uint16_t(sample(random));
                links[k].push_back(line);
            }
        for (std::int32_t y = 0; y < kLines; ++y) {
            const int pair = y < kTop ? 0 : 2;
            const std::int32_t row = y < kTop ? y : y - kTop;
            Samples line = links[pair][std::size_t(row)];
            line.insert(line.end(), links[pair + 1][std::size_t(row)].begin(), links[pair + 1][std::size_t(row)].end());
            picture.push_back(line);
        }
    }
    std::vector<Samples> links[4];
    std::vector<Samples> picture;
};

// Bytes of `rows` lines of `lineBytes` each at `stride`, and their plane.
struct Plane {
    Plane(std::int32_t width, std::int32_t rows, std::size_t stride) : bytes(stride * std::size_t(rows), 0xEE)
    {
        desc.Data = bytes.data();
        desc.Width = width;
        desc.Height = rows;
        desc.Stride = std::int32_t(stride);
    }
    std::vector<std::uint8_t> bytes;
    MxPlaneDesc desc;
};

std::vector<std::unique_ptr<MxTransform>> Transforms()
{
    std::vector<std::unique_ptr<MxTransform>> t;
    t.push_back(std::make_unique<MxTransform>());
    t.push_back(std::make_unique<MxTransformSsse3>());
    return t;
}

TEST(Mx4kHalves, TheSquareCombinesTakeEveryLineOfBothPairs)
{
    const Window w;
    for (const std::unique_ptr<MxTransform>& t : Transforms()) {
        SCOPED_TRACE(dynamic_cast<MxTransformSsse3*>(t.get()) != nullptr ? "SSSE3" : "base");
        std::vector<std::unique_ptr<Plane>> links;
        MxPlaneList list;
        for (int k = 0; k < 4; ++k) {
            const std::int32_t rows = k < 2 ? kTop : kBottom;
            links.push_back(std::make_unique<Plane>(std::int32_t(kLinkSamples), rows, kPackedLine));
            for (std::int32_t r = 0; r < rows; ++r) {
                const std::vector<std::uint8_t> p = Packed10(w.links[k][std::size_t(r)]);
                std::memcpy(links.back()->bytes.data() + std::size_t(r) * kPackedLine, p.data(), p.size());
            }
            list.push_back(links.back()->desc);
        }

        Plane v210(std::int32_t(kSamples), kLines, kV210Line);
        t->CombineSquareUyvy10ToV210(&list, &v210.desc);
        std::int32_t same = 0;
        while (same < kLines && std::memcmp(v210.bytes.data() + std::size_t(same) * kV210Line,
                                            V210(w.picture[std::size_t(same)]).data(), kV210Line) == 0)
            ++same;
        EXPECT_EQ(same, kLines) << "V210 lines equal to the picture's";

        // Planar: Y of every sample pair's second sample, Cb and Cr of every pixel pair's.
        Plane luma(std::int32_t(kSamples / 2), kLines, kSamples), cb(std::int32_t(kSamples / 4), kLines, kSamples / 2),
            cr(std::int32_t(kSamples / 4), kLines, kSamples / 2);
        MxPlaneList planes = {luma.desc, cb.desc, cr.desc};
        t->CombineSquareUyvy10ToYuv422P16(&list, &planes);
        const auto planarLineIs = [&](std::int32_t y) {
            const Samples& s = w.picture[std::size_t(y)];
            for (std::size_t i = 0; i < kSamples; ++i) {
                const Plane& p = i % 2 == 1 ? luma : i % 4 == 0 ? cb : cr;
                const std::size_t at = i % 2 == 1 ? i / 2 : i / 4;
                std::uint16_t v = 0;
                std::memcpy(&v, p.bytes.data() + std::size_t(y) * std::size_t(p.desc.Stride) + 2 * at, 2);
                if (v != s[i])
                    return false;
            }
            return true;
        };
        same = 0;
        while (same < kLines && planarLineIs(same))
            ++same;
        EXPECT_EQ(same, kLines) << "planar lines equal to the picture's";
    }
}

TEST(Mx4kHalves, TheSquareSplitFillsEveryLineOfBothPairs)
{
    const Window w;
    for (const std::unique_ptr<MxTransform>& t : Transforms()) {
        SCOPED_TRACE(dynamic_cast<MxTransformSsse3*>(t.get()) != nullptr ? "SSSE3" : "base");
        Plane picture(std::int32_t(kSamples), kLines, kV210Line);
        for (std::int32_t y = 0; y < kLines; ++y)
            std::memcpy(picture.bytes.data() + std::size_t(y) * kV210Line, V210(w.picture[std::size_t(y)]).data(), kV210Line);
        std::vector<std::unique_ptr<Plane>> links;
        MxPlaneList list;
        for (int k = 0; k < 4; ++k) {
            links.push_back(std::make_unique<Plane>(std::int32_t(kLinkSamples), k < 2 ? kTop : kBottom, kPackedLine));
            list.push_back(links.back()->desc);
        }
        t->SplitSquareV210ToUyvy10(&picture.desc, &list);
        for (int k = 0; k < 4; ++k) {
            const std::int32_t rows = k < 2 ? kTop : kBottom;
            std::int32_t same = 0;
            while (same < rows && std::memcmp(links[std::size_t(k)]->bytes.data() + std::size_t(same) * kPackedLine,
                                              Packed10(w.links[k][std::size_t(same)]).data(), kPackedLine) == 0)
                ++same;
            EXPECT_EQ(same, rows) << "lines of link " << k << " equal to its part of the picture";
        }
    }
}

}  // namespace Mx4kHalvesTestLocal
