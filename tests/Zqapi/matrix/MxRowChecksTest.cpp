// The row checks of the stages: which configurations an input or an output can take on its
// video standard, each failure with its own code, as one table.

#include <gtest/gtest.h>

#include "Zqapi/matrix/process/MxRowChecks.h"

#include <functional>
#include <string>
#include <vector>

namespace MxRowChecksTestLocal {

using namespace Zqapi;

// These codes go unchanged into the first member of ZqVideoStandard, so they must agree with the
// numbering MxVidStdPropsSdi understands. A code it rejects stops the test at the IsValid
// assertion instead of giving a misleading result.
constexpr std::int32_t k2160p50 = 50;
// Serves the rows that need a progressive picture: weave is refused on it, and a first line of
// 5000 for field 2 passes because that field is not checked.
constexpr std::int32_t k1080p50 = 56;
constexpr std::int32_t k1080i50 = 67;
// The two SD codes are not interchangeable: teletext on an input is accepted with 625 lines and
// refused with 525.
constexpr std::int32_t k525i = 88;
constexpr std::int32_t k625i = 89;

// Rows fill this by position, so the member order is part of the table. The standard and the link
// share a type, and swapping them would still compile.
struct Case {
    const char* name;
    // The value -1 stands for no valid standard, and the loop relies on it being the sole value
    // for which IsValid() is false.
    std::int32_t standard;
    // Matters for the 2160 rows, which pass 0 or 3; the others pass -1. It also changes how many
    // payload identifiers fit: four are accepted on 2160 with link 0, while two are already
    // refused on 1080i with -1.
    std::int32_t link;
    // Selects the direction to check, which can change the verdict for the same edit: m_Scaling 2
    // over whole fields is accepted on an input and refused on an output.
    bool input;
    // Holds captureless lambdas as well as Raw and Aux by name. Video needs a lambda around it,
    // because its default argument is not part of its function type and it would not match a
    // one-parameter signature.
    std::function<void(ZqMxRowConfig&)> edit;
    ZQAPI_RESULT expected;
};

// Everything except m_Enable keeps the defaults of ZqMxRowConfig, so an edit names just what its
// row is about. Changing a default in that type can therefore change the outcome of many rows.
ZqMxRowConfig Enabled()
{
    ZqMxRowConfig c;
    c.m_Enable = true;
    return c;
}

// Leaves m_Raw at its defaults, which have to be acceptable by themselves since "raw 1080i" uses
// this function as its whole edit.
void Raw(ZqMxRowConfig& c)
{
    c.m_RawEnable = true;
}

// Rows about other video settings use the default format 1, so that the format is not what fails.
// Rows about the format pass their own: on an output 16 is accepted, 15 and 17 are not.
void Video(ZqMxRowConfig& c, std::uint32_t format = 1)
{
    c.m_VideoEnable = true;
    c.m_Video.m_PixelFormat = format;
}

// Turns on the ancillary part without choosing a service. Input rows then set a service's
// m_Enable, output rows its m_Mode.
void Aux(ZqMxRowConfig& c)
{
    c.m_AncEnable = true;
}

TEST(MxRowChecks, InputAndOutputConfigurationsOnTheirStandard)
{
    // Accepted and refused neighbours often sit side by side to pin a limit from both sides, so
    // keep such pairs together when changing one. Some settings also pull against each other:
    // weave passes with a line alignment of 64 and fails without it, whereas zero copy fails with
    // that same alignment.
    const std::vector<Case> cases = {
        // The row as a whole.
        {"disabled row", k1080i50, -1, true, [](ZqMxRowConfig& c) { c.m_Enable = false; }, ZQAPI_E_NOT_SUPPORTED},
        {"nothing enabled", k1080i50, -1, true, [](ZqMxRowConfig&) {}, ZQAPI_OK},
        {"raw with video", k1080i50, -1, true, [](ZqMxRowConfig& c) { Raw(c); Video(c); }, ZQAPI_E_CONFIG_RAW},
        {"raw with audio", k1080i50, -1, false, [](ZqMxRowConfig& c) { Raw(c); c.m_AudioEnable = true; }, ZQAPI_E_CONFIG_RAW},
        {"no standard", -1, -1, true, [](ZqMxRowConfig& c) { Video(c); }, ZQAPI_E_NO_VIDSTD},
        // Raw SDI.
        {"raw 1080i", k1080i50, -1, true, Raw, ZQAPI_OK},
        {"raw mode 1", k1080i50, -1, true, [](ZqMxRowConfig& c) { Raw(c); c.m_RawMode = 1; }, ZQAPI_E_CONFIG_RAW},
        {"raw 2160 on four links", k2160p50, 0, true, Raw, ZQAPI_E_CONFIG_RAW_SDI},
        {"raw 2160 on one 12G link", k2160p50, 3, false, Raw, ZQAPI_E_CONFIG_RAW_SDI},
        {"raw alignment 768", k1080i50, -1, true, [](ZqMxRowConfig& c) { Raw(c); c.m_Raw.m_LineAlignment = 768; }, ZQAPI_E_CONFIG_RAW_SDI},
        {"raw alignment 0", k1080i50, -1, true, [](ZqMxRowConfig& c) { Raw(c); c.m_Raw.m_LineAlignment = 0; }, ZQAPI_E_CONFIG_RAW_SDI},
        {"raw alignment 256", k1080i50, -1, true, [](ZqMxRowConfig& c) { Raw(c); c.m_Raw.m_LineAlignment = 256; }, ZQAPI_OK},
        {"raw last line", k1080i50, -1, true, [](ZqMxRowConfig& c) { Raw(c); c.m_Raw.m_FirstLine = 1125; c.m_Raw.m_NumLines = 1; }, ZQAPI_OK},
        {"raw beyond the frame", k1080i50, -1, true, [](ZqMxRowConfig& c) { Raw(c); c.m_Raw.m_FirstLine = 1125; c.m_Raw.m_NumLines = 2; }, ZQAPI_E_CONFIG_RAW_SDI},
        {"raw first line 0", k1080i50, -1, true, [](ZqMxRowConfig& c) { Raw(c); c.m_Raw.m_FirstLine = 0; }, ZQAPI_E_CONFIG_RAW_SDI},
        {"raw no range", k1080i50, -1, true, [](ZqMxRowConfig& c) { Raw(c); c.m_Raw.m_FirstLine = 0; c.m_Raw.m_NumLines = 0; }, ZQAPI_OK},
        {"raw count -2", k1080i50, -1, true, [](ZqMxRowConfig& c) { Raw(c); c.m_Raw.m_NumLines = -2; }, ZQAPI_E_CONFIG_RAW_SDI},
        {"raw 16-bit", k625i, -1, true, [](ZqMxRowConfig& c) { Raw(c); c.m_Raw.m_Format = 2; }, ZQAPI_OK},
        {"raw symbol format 3", k625i, -1, true, [](ZqMxRowConfig& c) { Raw(c); c.m_Raw.m_Format = 3; }, ZQAPI_E_CONFIG_RAW_SDI},
        // Video.
        {"video 1080i", k1080i50, -1, true, [](ZqMxRowConfig& c) { Video(c); }, ZQAPI_OK},
        {"half size from line 5", k1080i50, -1, true,
         [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_Scaling = 2; c.m_Video.m_FirstLine1 = 5; }, ZQAPI_E_CONFIG_VIDEO},
        {"half size of the whole fields", k1080i50, -1, true, [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_Scaling = 2; }, ZQAPI_OK},
        {"scaling 4", k1080i50, -1, true, [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_Scaling = 4; }, ZQAPI_E_CONFIG_VIDEO},
        {"output half size", k1080i50, -1, false, [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_Scaling = 2; }, ZQAPI_E_CONFIG_VIDEO},
        {"field 2 beyond its lines", k1080i50, -1, true,
         [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_FirstLine2 = 500; c.m_Video.m_NumLines2 = 42; }, ZQAPI_E_CONFIG_VIDEO},
        {"field 2 to its last line", k1080i50, -1, true,
         [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_FirstLine2 = 500; c.m_Video.m_NumLines2 = 41; }, ZQAPI_OK},
        {"field 2 of a progressive picture unchecked", k1080p50, -1, true,
         [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_FirstLine2 = 5000; }, ZQAPI_OK},
        {"plane alignment 8192", k1080i50, -1, true, [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_BufferAlignment = 8192; }, ZQAPI_E_CONFIG_VIDEO},
        {"plane alignment 4096", k1080i50, -1, true, [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_BufferAlignment = 4096; }, ZQAPI_OK},
        {"zero copy", k1080i50, -1, true, [](ZqMxRowConfig& c) { Video(c); c.m_VideoZeroCopy = true; }, ZQAPI_OK},
        {"zero copy aligned 64", k1080i50, -1, true,
         [](ZqMxRowConfig& c) { Video(c); c.m_VideoZeroCopy = true; c.m_Video.m_LineAlignment = 64; }, ZQAPI_E_CONFIG_VIDEO_ZEROCOPY},
        {"zero copy of V210", k1080i50, -1, false, [](ZqMxRowConfig& c) { Video(c, 16); c.m_VideoZeroCopy = true; }, ZQAPI_E_CONFIG_VIDEO_ZEROCOPY},
        {"weave", k1080i50, -1, true, [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_Weave = true; c.m_Video.m_LineAlignment = 64; }, ZQAPI_OK},
        {"weave unaligned", k1080i50, -1, true, [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_Weave = true; }, ZQAPI_E_CONFIG_VIDEO_WEAVE},
        {"weave of a progressive picture", k1080p50, -1, false,
         [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_Weave = true; c.m_Video.m_LineAlignment = 64; }, ZQAPI_E_CONFIG_VIDEO_WEAVE},
        {"weave of part of a field", k1080i50, -1, true,
         [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_Weave = true; c.m_Video.m_LineAlignment = 64; c.m_Video.m_NumLines1 = 100; }, ZQAPI_E_CONFIG_VIDEO_WEAVE},
        {"unknown pixel format in", k1080i50, -1, true, [](ZqMxRowConfig& c) { Video(c, 99); c.m_Video.m_FirstLine1 = 1; }, ZQAPI_E_CONFIG_VIDEO},
        {"output pixel format 15", k1080i50, -1, false, [](ZqMxRowConfig& c) { Video(c, 15); }, ZQAPI_E_CONFIG_VIDEO},
        {"output pixel format 17", k1080i50, -1, false, [](ZqMxRowConfig& c) { Video(c, 17); }, ZQAPI_E_CONFIG_VIDEO},
        {"output V210", k1080i50, -1, false, [](ZqMxRowConfig& c) { Video(c, 16); }, ZQAPI_OK},
        {"the flag that must be clear", k1080i50, -1, true, [](ZqMxRowConfig& c) { Video(c); c.m_Video.m_Reserved = 1; }, ZQAPI_E_CONFIG_VIDEO},
        // Audio: 16 channels on a 1.5 Gb/s link, 32 on a 3 Gb/s one.
        {"audio defaults", k1080i50, -1, true, [](ZqMxRowConfig& c) { c.m_AudioEnable = true; }, ZQAPI_OK},
        {"channel 3 twice", k1080i50, -1, true,
         [](ZqMxRowConfig& c) { c.m_AudioEnable = true; c.m_AudioChannels = {{3, true, 0, 1, 0}, {3, true, 0, 1, 0}}; }, ZQAPI_E_CONFIG_AUDIO},
        {"a group taken in part", k1080i50, -1, true,
         [](ZqMxRowConfig& c) {
             c.m_AudioEnable = true;
             c.m_AudioTemplate.m_Mode = 0;
             // Channels 4 to 7 form one group of four, and listing 4 alone leaves it incomplete.
             c.m_AudioChannels = {{4, true, 0, 1, 0}};
         },
         ZQAPI_E_CONFIG_AUDIO},
        {"a group taken whole", k1080i50, -1, true,
         [](ZqMxRowConfig& c) {
             c.m_AudioEnable = true;
             c.m_AudioTemplate.m_Mode = 0;
             // Channel 7 is listed but disabled, and the group still counts as whole: what matters
             // is that the channel is present, not that it is enabled.
             c.m_AudioChannels = {{4, true, 0, 1, 0}, {5, true, 0, 1, 0}, {6, true, 0, 1, 0}, {7, false, 0, 1, 0}};
         },
         ZQAPI_OK},
        {"channel 16 on HD", k1080i50, -1, true, [](ZqMxRowConfig& c) { c.m_AudioEnable = true; c.m_AudioChannels = {{16, true, 0, 1, 0}}; }, ZQAPI_E_CONFIG_AUDIO},
        {"channel 31 on 3G", k1080p50, -1, true,
         [](ZqMxRowConfig& c) { c.m_AudioEnable = true; c.m_AudioChannels = {{31, true, 0, 1, 0}}; }, ZQAPI_OK},
        {"mode 3", k1080i50, -1, false, [](ZqMxRowConfig& c) { c.m_AudioEnable = true; c.m_AudioTemplate.m_Mode = 3; }, ZQAPI_E_CONFIG_AUDIO},
        {"format 3 of an enabled channel", k1080i50, -1, false,
         [](ZqMxRowConfig& c) { c.m_AudioEnable = true; c.m_AudioTemplate = {0, true, 0, 1, 3}; }, ZQAPI_E_CONFIG_AUDIO},
        {"format 3 of a disabled channel", k1080i50, -1, false,
         [](ZqMxRowConfig& c) { c.m_AudioEnable = true; c.m_AudioTemplate = {0, false, 0, 1, 3}; }, ZQAPI_OK},
        // Ancillary services, input.
        {"aux value that must be 0", k625i, -1, true, [](ZqMxRowConfig& c) { Aux(c); c.m_AncReserved = 1; }, ZQAPI_E_CONFIG_AUX},
        {"VITC on 1080 lines", k1080i50, -1, true, [](ZqMxRowConfig& c) { Aux(c); c.m_Vitc.m_Enable = true; }, ZQAPI_E_CONFIG_AUX_VITC},
        {"line 21 on 1080 lines", k1080i50, -1, true, [](ZqMxRowConfig& c) { Aux(c); c.m_Line21.m_Enable = true; c.m_Vitc.m_Enable = true; }, ZQAPI_E_CONFIG_AUX_LINE21},
        {"WSS on 625 lines", k625i, -1, true, [](ZqMxRowConfig& c) { Aux(c); c.m_Wss.m_Enable = true; }, ZQAPI_OK},
        {"teletext on 525 lines", k525i, -1, true, [](ZqMxRowConfig& c) { Aux(c); c.m_Teletext.m_Enable = true; }, ZQAPI_E_CONFIG_AUX_TELETEXT},
        {"teletext on 625 lines", k625i, -1, true, [](ZqMxRowConfig& c) { Aux(c); c.m_Teletext.m_Enable = true; }, ZQAPI_OK},
        {"raw VBI line 0", k625i, -1, true,
         [](ZqMxRowConfig& c) { Aux(c); c.m_RawVbi.m_Enable = true; c.m_RawVbiLines = {7, 0}; }, ZQAPI_E_CONFIG_AUX_RAWVBI},
        {"video index lines of their fields", k625i, -1, true,
         [](ZqMxRowConfig& c) { Aux(c); c.m_VideoIndex.m_Enable = true; c.m_VideoIndexLines[0] = 19; c.m_VideoIndexLines[1] = 332; }, ZQAPI_OK},
        {"video index field-2 line for field 1", k625i, -1, true,
         [](ZqMxRowConfig& c) { Aux(c); c.m_VideoIndex.m_Enable = true; c.m_VideoIndexLines[0] = 332; }, ZQAPI_E_CONFIG_AUX_VIDINDEX},
        {"VITC on a picture line", k625i, -1, true,
         [](ZqMxRowConfig& c) { Aux(c); c.m_Vitc.m_Enable = true; c.m_VitcLines[1] = 400; }, ZQAPI_E_CONFIG_AUX_VITC},
        // Ancillary services, output.
        {"every mode 2 on 1080 lines", k1080i50, -1, false,
         [](ZqMxRowConfig& c) {
             Aux(c);
             // The braces hold pointers to members of the row's own configuration, so the loop
             // changes that configuration and not copies of the services.
             for (ZqMxAncService* s : {&c.m_Anc, &c.m_VideoIndex, &c.m_Wss, &c.m_Line21, &c.m_Teletext, &c.m_Vitc, &c.m_RawVbi})
                 s->m_Mode = 2;
         },
         ZQAPI_OK},
        {"defaults on 1080 lines", k1080i50, -1, false, Aux, ZQAPI_OK},
        {"ANC mode 3", k1080i50, -1, false, [](ZqMxRowConfig& c) { Aux(c); c.m_Anc.m_Mode = 3; }, ZQAPI_E_CONFIG_AUX_ANC},
        {"line 21 mode 0 on 1080 lines", k1080i50, -1, false, [](ZqMxRowConfig& c) { Aux(c); c.m_Line21.m_Mode = 0; }, ZQAPI_E_CONFIG_AUX_LINE21},
        {"line 21 mode 0 on 525 lines", k525i, -1, false, [](ZqMxRowConfig& c) { Aux(c); c.m_Line21.m_Mode = 0; }, ZQAPI_OK},
        {"teletext mode 1 on 525 lines", k525i, -1, false, [](ZqMxRowConfig& c) { Aux(c); c.m_Teletext.m_Mode = 1; }, ZQAPI_E_CONFIG_AUX_TELETEXT},
        {"WSS mode -1", k625i, -1, false, [](ZqMxRowConfig& c) { Aux(c); c.m_Wss.m_Mode = -1; }, ZQAPI_E_CONFIG_AUX_WSS},
        {"raw VBI mode 0 line 626", k625i, -1, false,
         [](ZqMxRowConfig& c) { Aux(c); c.m_RawVbi.m_Mode = 0; c.m_RawVbiLines = {626}; }, ZQAPI_E_CONFIG_AUX_RAWVBI},
        {"one identifier per link", k1080i50, -1, false, [](ZqMxRowConfig& c) { Aux(c); c.m_PayloadIds = {1}; }, ZQAPI_OK},
        {"two identifiers for one link", k1080i50, -1, false, [](ZqMxRowConfig& c) { Aux(c); c.m_PayloadIds = {1, 2}; }, ZQAPI_E_CONFIG_AUX_VPID},
        {"four identifiers for four links", k2160p50, 0, false, [](ZqMxRowConfig& c) { Aux(c); c.m_PayloadIds = {1, 2, 3, 4}; }, ZQAPI_OK},
        {"VITC mode 0 line in the picture", k625i, -1, false,
         [](ZqMxRowConfig& c) { Aux(c); c.m_Vitc.m_Mode = 0; c.m_VitcLines[0] = 100; }, ZQAPI_E_CONFIG_AUX_VITC},
    };
    for (const Case& c : cases) {
        const MxVidStdPropsSdi standard(ZqVideoStandard{c.standard, 0}, c.link);
        // A mismatch here ends the whole test and skips the remaining rows, since a verdict on a
        // wrongly built standard would mean nothing.
        ASSERT_EQ(standard.IsValid(), c.standard != -1) << c.name;
        // Built anew for each row, so no edit can leak into the next one.
        ZqMxRowConfig config = Enabled();
        // Runs after m_Enable is set, which lets "disabled row" clear it again.
        c.edit(config);
        // A failure here does not stop the loop, so one run reports all rows that differ, each
        // with its name and direction.
        EXPECT_EQ(MxRowChecks(standard, c.input).CheckRowConfig(config), c.expected)
            << c.name << (c.input ? " (input)" : " (output)");
    }
}

}  // namespace MxRowChecksTestLocal
