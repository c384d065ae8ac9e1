#include "Quillonview/tabledecoder/ValueMapping.h"

#include <gtest/gtest.h>

#include "Quillonview/tabledecoder/templates/TemplateTestUtil.h"

namespace ValueMappingTestLocal {

using namespace TableDecoder;
using TemplateTest::N;

namespace {

// One mapping named "m" per listed standard, each mapping value 1 to a text naming its standard.
ValueMappingMap MappingsFor(std::initializer_list<std::int32_t> standards)
{
    ValueMappingMap map;
    for (std::int32_t s : standards) {
        ValueMapping m;
        m.name = u"m";
        m.standard = s;
        m.values[1].text = u"std" + WideText::Int32ToText(s);
        map.emplace(ItemKey<std::u16string>(s, u"m", false), std::move(m));
    }
    return map;
}

std::int32_t StandardOf(const ValueMapping* m) { return m ? m->standard : -1; }

}  // namespace

TEST(ValueMappingLookup, PrimaryAndSecondaryFallback)
{
    struct Case {
        std::initializer_list<std::int32_t> present;
        std::int32_t asked;
        std::int32_t primary;    // -1: none
        std::int32_t secondary;  // -1: none
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 6}, 0, 0, -1},
        {{0, 1}, 1, 1, 0},
        {{0}, 1, 0, -1},
        {{1}, 1, 1, -1},
        {{0, 1, 2}, 2, 2, 0},
        {{0, 1}, 2, 1, 0},        // DVB-RCS falls back to DVB first
        {{0}, 2, 0, -1},
        {{0, 1, 4}, 4, 4, 0},
        {{0, 1}, 4, 1, 0},        // ISDB falls back to DVB first
        {{0, 1, 4}, 5, 4, 0},     // 5 is looked up like 4
        {{0, 1}, 3, 0, -1},       // ATSC never falls back to DVB
        {{0, 3}, 3, 3, 0},
        {{0, 1}, 6, 0, -1},
        {{6}, 6, 6, -1},
        {{0, 8}, 8, 8, 0},
        {{0, 1, 9}, 9, -1, -1},   // "none" finds nothing at all
        {{0}, -1, -1, -1},
        {{}, 1, -1, -1},
    };
    for (const Case& c : cases) {
        const ValueMappingMap map = MappingsFor(c.present);
        const ValueMapping* secondary = reinterpret_cast<const ValueMapping*>(&map);  // must be overwritten
        const ValueMapping* primary = FindValueMapping(map, u"m", c.asked, &secondary);
        EXPECT_EQ(StandardOf(primary), c.primary) << "asked " << c.asked;
        EXPECT_EQ(StandardOf(secondary), c.secondary) << "asked " << c.asked;
    }
}

TEST(ValueMappingLookup, ValuesBeforeRangesAndSecondaryCompletesPrimary)
{
    ValueMappingMap map;
    ValueMapping mpeg;
    mpeg.name = u"stream_type";
    mpeg.standard = 0;
    mpeg.values[2].text = u"MPEG-2 video";
    mpeg.values[0x1B].text = u"AVC";
    map.emplace(ItemKey<std::u16string>(0, u"stream_type", false), mpeg);

    ValueMapping dvb;
    dvb.name = u"stream_type";
    dvb.standard = 1;
    dvb.values[2].text = u"DVB own";
    dvb.ranges.push_back({0x80, 0xFF, TextFormat{u"user private", false, 0, -1}});
    dvb.ranges.push_back({0x90, 0x9F, TextFormat{u"never: overlapped", false, 0, -1}});
    dvb.values[0x85].text = u"exact";
    map.emplace(ItemKey<std::u16string>(1, u"stream_type", false), dvb);

    auto text = [&](std::int32_t value, std::int32_t standard) {
        const TextFormat* f = FindValueString(map, u"stream_type", value, standard);
        return f ? N(f->text) : std::string("<null>");
    };
    EXPECT_EQ(text(2, 1), "DVB own");
    EXPECT_EQ(text(0x1B, 1), "AVC");            // from the mpeg mapping through the secondary
    EXPECT_EQ(text(0x85, 1), "exact");          // an exact value beats a range
    EXPECT_EQ(text(0x95, 1), "user private");   // overlapping ranges: the first listed
    EXPECT_EQ(text(0x1B, 2), "AVC");
    EXPECT_EQ(text(0x95, 0), "<null>");
    EXPECT_EQ(text(2, 3), "MPEG-2 video");      // ATSC has none: the mpeg mapping
    EXPECT_EQ(text(2, 9), "<null>");
    EXPECT_EQ(text(7, 1), "<null>");
}

}  // namespace ValueMappingTestLocal
