/*
 * Finds a base id's group in a table built on first use and picks the image size that fits the
 * display scale. The overload without a scale reads DpiScaleFactor at each call, so a changed
 * factor counts from the next lookup.
 */
#include "Quillonview/app/ScaledResources.h"

#include <array>
#include <cmath>
#include <map>
#include <vector>

float DpiScaleFactor = 1.0f;

namespace {

struct Group {
    ScaledResource base;
    std::vector<ScaledResource> entries;   // ascending size
};

const std::map<int32_t, Group>& Table()
{
    static const std::map<int32_t, Group> table = [] {
        std::map<int32_t, Group> t;
        // Ids run on from the base in the order of the sizes: base 3700 gives 3700 for 16 pixels
        // up to 3706 for 64.
        auto add = [&t](int32_t base, const std::vector<int32_t>& sizes) {
            Group g;
            for (size_t i = 0; i < sizes.size(); ++i)
                g.entries.push_back({base + int32_t(i), sizes[i]});
            g.base = g.entries.front();
            t.emplace(base, std::move(g));
        };
        const std::vector<int32_t> eight = {16, 20, 24, 28, 32, 40, 48, 64};
        const std::vector<int32_t> seven = {16, 20, 24, 32, 40, 48, 64};
        const std::vector<int32_t> large = {24, 32, 40, 48, 60, 64, 96};
        for (int32_t b : {3600, 3608})
            add(b, eight);
        for (int32_t b = 3700; b <= 3777; b += 7)
            add(b, seven);
        for (int32_t b = 3784; b <= 3819; b += 7)
            add(b, large);
        for (int32_t b : {3900, 3908, 3916, 3924})
            add(b, eight);
        return t;
    }();
    return table;
}

}  // namespace

ScaledResource SelectScaledResource(int32_t baseId)
{
    return SelectScaledResource(baseId, DpiScaleFactor);
}

ScaledResource SelectScaledResource(int32_t baseId, float scale)
{
    auto it = Table().find(baseId);
    if (it == Table().end())
        return {baseId, 0};
    const Group& g = it->second;
    // With base size 16 and scale 1.75 this is 28: a group of eight sizes gives 28, one of seven
    // gives 24.
    const auto wanted = int32_t(std::lround(double(g.base.pixelSize) * double(scale)));
    ScaledResource result = g.base;
    for (const ScaledResource& e : g.entries)
        if (e.pixelSize <= wanted && e.pixelSize > result.pixelSize)
            result = e;
    return result;
}
