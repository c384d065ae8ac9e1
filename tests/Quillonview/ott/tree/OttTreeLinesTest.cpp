// The text helpers of the manifest trees, as tables: durations, codec names, frame rates,
// loudspeaker lists and audio purposes, with the texts that are not what they should be.

#include "Quillonview/ott/tree/DashManifestTree.h"
#include "Quillonview/ott/tree/OttTreeLines.h"

#include <gtest/gtest.h>

#include <string>

namespace OttTreeLinesTestLocal {

using namespace OttTree;

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

TEST(OttTreeLines, DurationsKeepTheirHours)
{
    const struct {
        std::uint64_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},
        {3723500, "01:02:03.500"},
        {90000000, "25:00:00.000"},      // a day and an hour: the hours do not wrap
        {360000000000ull, "100000:00:00.000"},
        {59999, "00:00:59.999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(FormatDurationMs(c.ms)), c.text) << c.ms;
}

TEST(OttTreeLines, IsoDurationTexts)
{
    const struct {
        const char16_t* text;
        const char* shown;
    } cases[] = {
        {u"PT25H", "25:00:00.000"},
        {u"PT1H2M3S", "01:02:03.000"},
        {u"PT1H2M3.5S", "01:02:03.500"},
        {u"PT0S", "00:00:00.000"},
        {u"P1D", "24:00:00.000"},
        {u"PT1.92S", "00:00:01.920"},
        // Texts that are no duration show as written.
        {u"soon", "soon"},
        {u"PT", "PT"},
        {u"PT-5S", "PT-5S"},
        {u"1H", "1H"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(FormatIsoDurationText(c.text)), c.shown) << Narrow(c.text);
}

TEST(OttTreeLines, CodecNames)
{
    const struct {
        const char16_t* codecs;
        const char* name;
    } cases[] = {
        {u"", ""},
        {u"mp4a.40.2", "AAC LC"},
        {u"mp4a.40.5", "SBR"},
        {u"mp4a.40.29", "PS"},
        {u"mp4a.40.x", "AAC"},          // not a digit where the object type stands
        {u"mp4a.40.2x", "AAC"},
        {u"mp4a.40", "AAC"},
        {u"avc1.64001f,mp4a.40.2", "AAC"},  // the audio rule comes first
        {u"ac-4.02.01.00", "AC-4"},
        {u"avc1.640028", "AVC"},
        {u"hev1.1.6.L93.B0", "HEVC"},
        {u"hvc1.2.4.L120.B0", "HEVC"},
        {u"AACL", "AAC"},
        {u"WMAP", "WMA Professional"},
        {u"H264", "AVC"},
        {u"WVC1", "VC-1"},
        {u"ec-3", "E-AC3"},
        {u"wvtt", "wvtt"},              // no codec entry: the text itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(GetManifestCodecName(c.codecs)), c.name) << Narrow(c.codecs);
}

TEST(OttTreeLines, FrameRates)
{
    const struct {
        const char16_t* text;
        double rate;
        const char* shown;
    } cases[] = {
        {u"30000/1001", 30000.0 / 1001.0, "29.97"},
        {u"25", 25, "25.00"},
        {u"50/1", 50, "50.00"},
        {u"", 0, ""},
        // Not frame rates: shown as written, and the parser says so with a negative value.
        {u"abc", -1, "abc"},
        {u"30/0", -1, "30/0"},
        {u"30/", -1, "30/"},
        {u"/25", -1, "/25"},
        {u"-25", -1, "-25"},
        {u"29.97", -1, "29.97"},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ParseFrameRate(c.text), c.rate) << Narrow(c.text);
        EXPECT_EQ(Narrow(FormatFrameRate(c.text)), c.shown) << Narrow(c.text);
    }
    EXPECT_EQ(Narrow(FormatFixed2(60000.0 / 1001.0)), "59.94");
}

TEST(OttTreeLines, SpeakerLists)
{
    const struct {
        std::uint32_t mask;
        const char* text;
    } cases[] = {
        {0xA00000, "L, R, Ls, Rs"},
        {0xE20000, "L, R, C, Ls, Rs, LFE"},
        {0x3F, ""},  // only the bits below 6
        {0x40, "Vhl, Vhr"},
        {0xFF000000u, ""},
        {0xFFFFFFu, "L, R, C, Ls, Rs, Lb, Rb, Tfl, Tfr, Tbl, Tbr, LFE, TL, TR, Tsl, Tsr, Tfc, Tbc, Tc, LFE2, "
                    "Bfl, Bfr, Bfc, Cb, Lscr, Rscr, Lw, Rw, Vhl, Vhr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(MakeSpeakerListText(c.mask)), c.text) << std::hex << c.mask;
}

TEST(OttTreeLines, AudioPurposesAndNumbers)
{
    EXPECT_EQ(Narrow(GetAudioPurposeText(6)), "Main program audio");
    EXPECT_EQ(Narrow(GetAudioPurposeText(1)), "Audio description for the visually impaired");
    EXPECT_EQ(Narrow(GetAudioPurposeText(7)), "Clean feed (no effects mix)");
    EXPECT_EQ(GetAudioPurposeText(0), u"");
    EXPECT_EQ(GetAudioPurposeText(9), u"");

    std::uint64_t value = 7;
    EXPECT_TRUE(ReadWholeNumber(u"E20000", value, 16));
    EXPECT_EQ(value, 0xE20000u);
    for (const char16_t* bad : {u"", u"+1", u"-1", u" 1", u"1 ", u"99999999999999999999999", u"0x10"})
        EXPECT_FALSE(ReadWholeNumber(bad, value)) << Narrow(bad);
    EXPECT_FALSE(ReadWholeNumber(u"G1", value, 16));
}

}  // namespace OttTreeLinesTestLocal
