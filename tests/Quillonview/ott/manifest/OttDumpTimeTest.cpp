// The dump's wall-clock argument and the window it asks segments for: a time outside the years
// 0000 to 9999 is refused, whatever number text it is written as, and a manifest's window longer
// than time itself is held at the ends of the range instead of overflowing.

#include "Quillonview/ott/manifest/OttDump.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace OttDumpTimeTestLocal {

namespace {

using namespace Ott;

TEST(OttDumpTime, DateTimesAndSecondsWithinTheYearsZeroToNineThousandNineHundredNinetyNine)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> hns;
    };
    const Case cases[] = {
        {"2024-01-01T00:00:00Z", 17040672000000000},
        {"2024-01-01T01:00:00+01:00", 17040672000000000},
        {"1704067200", 17040672000000000},
        {"1.5", 15000000},
        {"-1", -10000000},
        {"253402300799", 2534023007990000000},   // 9999-12-31T23:59:59Z
        {"-62167219200", -621672192000000000},   // 0000-01-01T00:00:00Z
        {"253402300800", std::nullopt},
        {"-62167219201", std::nullopt},
        {"9.3e11", std::nullopt},  // 9.3e18 units: past 2^63
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"", std::nullopt},
        {"12abc", std::nullopt},
        {"tomorrow", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDumpTime(c.text), c.hns) << c.text;
}

TEST(OttDumpTime, AWindowLongerThanTimeIsHeldAtTheStartOfTheRange)
{
    // A live manifest whose time-shift buffer reaches back past the start of 64-bit time.
    for (const char* depth : {"P1000000000000Y", "PT100S"}) {
        const std::string mpd = std::string(
                                    "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"dynamic\" "
                                    "availabilityStartTime=\"2024-01-01T00:00:00Z\" timeShiftBufferDepth=\"") +
                                depth +
                                "\"><Period start=\"PT0S\"><AdaptationSet mimeType=\"video/mp4\">"
                                "<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"s-$Number$.m4s\"/>"
                                "<Representation id=\"v\" bandwidth=\"1\"/></AdaptationSet></Period></MPD>";
        const OttManifest manifest = ParseOttManifest(std::u16string(mpd.begin(), mpd.end()), u"http://h/a.mpd");
        ASSERT_EQ(manifest.m_kind, kManifestDash) << depth;
        const std::int64_t at = *ParseDumpTime("2024-01-01T00:01:00Z");
        const std::string json = OttManifestToJson(manifest, true, at);
        // The window starts before the availability start at most: the first segment is number 1.
        EXPECT_NE(json.find("s-1.m4s"), std::string::npos) << depth;
        EXPECT_NE(json.find("s-30.m4s"), std::string::npos) << depth;
    }
}

}  // namespace

}  // namespace OttDumpTimeTestLocal
