// A row's configuration completed for its standard: audio channels filled in group by group from
// the template, line counts and alignments, the SD ancillary lines and the all-kinds switch; the
// merged regions of rows sharing a transfer; the reference count.

#include <gtest/gtest.h>

#include "Zqapi/sdi/MxRowConfig.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

#include <cstdint>
#include <vector>

namespace MxRowConfigTestLocal {

using namespace Zqapi;

constexpr std::int32_t k1080i50 = 67;
constexpr std::int32_t k1080p50 = 56;
constexpr std::int32_t k2160p50 = 50;
constexpr std::int32_t k525i = 88;
constexpr std::int32_t k625i = 89;

MxVidStdPropsSdi Standard(std::int32_t code)
{
    return MxVidStdPropsSdi(ZqVideoStandard{code, 0}, code == k2160p50 ? 0 : -1);
}

// A configuration completed for a standard; the caller's object stays as it was.
MxRowConfig* Completed(const ZqMxRowConfig& config, std::int32_t code)
{
    auto* row = new MxRowConfig(config);
    row->ApplyDefaults(Standard(code));
    return row;
}

struct ChannelView {
    std::int32_t channel;
    bool enable;
    std::int32_t mode;
    bool operator==(const ChannelView&) const = default;
};

std::vector<ChannelView> Channels(const MxRowConfig& row)
{
    std::vector<ChannelView> view;
    for (const ZqMxAudioChannelConfig& c : row.m_AudioChannels)
        view.push_back({c.m_Channel, c.m_Enable, c.m_Mode});
    return view;
}

TEST(MxRowConfig, AudioGroupsAreCompletedFromTheTemplate)
{
    ZqMxRowConfig config;
    config.m_AudioEnable = true;
    config.m_AudioChannels = {{5, true, 0, 0, 0}, {6, true, 0, 0, 0}};
    MxRowConfig* row = Completed(config, k1080i50);
    // Channels 4 and 7 join group 1; the disabled template gives them mode 0. Group 0 stays empty.
    EXPECT_EQ(Channels(*row), std::vector<ChannelView>({{5, true, 0}, {6, true, 0}, {4, false, 0}, {7, false, 0}}));
    row->Release();

    // An enabled template in mode 1 keeps its mode; a disabled entry with a mode of its own in a
    // configured group gets a second entry.
    config.m_AudioTemplate = {0, true, 0, 1, 24};
    config.m_AudioChannels = {{8, true, 0, 0, 0}, {9, false, 0, 1, 0}, {0, true, 0, 1, 0}};
    row = Completed(config, k1080i50);
    EXPECT_EQ(Channels(*row), std::vector<ChannelView>({{8, true, 0},
                                                        {9, false, 1},
                                                        {0, true, 1},
                                                        {9, true, 1},
                                                        {10, true, 1},
                                                        {11, true, 1}}));
    EXPECT_EQ(row->m_AudioChannels.back().m_Format, 24);
    row->Release();

    // Audio disabled: nothing added.
    config.m_AudioEnable = false;
    row = Completed(config, k1080i50);
    EXPECT_EQ(row->m_AudioChannels.size(), 3u);
    row->Release();
}

TEST(MxRowConfig, VideoAndRawLinesAndAlignments)
{
    struct Case {
        std::int32_t standard;
        std::int32_t firstLine1, firstLine2;
        std::int32_t lineAlignment, bufferAlignment;
        std::int32_t numLines1, numLines2;
        std::int32_t lineAlignmentOut, bufferAlignmentOut;
    };
    const Case cases[] = {
        {k1080i50, 1, 1, 48, -1, 540, 540, 96, 96},
        {k1080i50, 11, 2, 64, -1, 530, 539, 64, 64},
        {k1080p50, 1, 1, -1, 20, 1080, -1, -1, 160},
        {k1080p50, 1, 1, 0, 0, 1080, -1, 0, 0},
        {k625i, 1, 1, 32, 128, 288, 288, 32, 128},
        {k525i, 1, 1, -1, -1, 244, 243, -1, -1},
        {k2160p50, 1, 1, -1, -1, 2160, -1, -1, -1},
    };
    for (const Case& c : cases) {
        ZqMxRowConfig config;
        config.m_VideoEnable = true;
        config.m_Video.m_PixelFormat = 16;
        config.m_Video.m_FirstLine1 = c.firstLine1;
        config.m_Video.m_FirstLine2 = c.firstLine2;
        config.m_Video.m_LineAlignment = c.lineAlignment;
        config.m_Video.m_BufferAlignment = c.bufferAlignment;
        MxRowConfig* row = Completed(config, c.standard);
        EXPECT_EQ(row->m_Video.m_NumLines1, c.numLines1) << c.standard;
        EXPECT_EQ(row->m_Video.m_NumLines2, c.numLines2) << c.standard;
        EXPECT_EQ(row->m_Video.m_LineAlignment, c.lineAlignmentOut) << c.standard;
        EXPECT_EQ(row->m_Video.m_BufferAlignment, c.bufferAlignmentOut) << c.standard;
        row->Release();
    }

    ZqMxRowConfig raw;
    raw.m_RawEnable = true;
    raw.m_Raw.m_FirstLine = 21;
    raw.m_Raw.m_LineAlignment = 48;
    MxRowConfig* row = Completed(raw, k1080i50);
    EXPECT_EQ(row->m_Raw.m_NumLines, 1125 - 21 + 1);
    EXPECT_EQ(row->m_Raw.m_LineAlignment, 96);
    // Applied once: a second call changes nothing.
    row->m_Raw.m_NumLines = 7;
    row->ApplyDefaults(Standard(k625i));
    EXPECT_EQ(row->m_Raw.m_NumLines, 7);
    EXPECT_TRUE(row->DefaultsApplied());
    row->Release();
}

TEST(MxRowConfig, AncillaryLinesAndTheAllKindsSwitch)
{
    ZqMxRowConfig config;
    config.m_AncEnable = true;
    config.m_AncAll = true;

    MxRowConfig* hd = Completed(config, k1080i50);
    EXPECT_TRUE(hd->m_Anc.m_Enable);
    for (const ZqMxAncService* s : {&hd->m_VideoIndex, &hd->m_Wss, &hd->m_Line21, &hd->m_Teletext, &hd->m_Vitc, &hd->m_RawVbi})
        EXPECT_FALSE(s->m_Enable);
    EXPECT_EQ(hd->m_VitcLines[0], -1);
    EXPECT_TRUE(hd->m_RawVbiLines.empty());
    hd->Release();

    struct Case {
        std::int32_t standard;
        std::int32_t index1, index2, vitc1, vitc2;
        std::size_t vbiLines;
        std::int32_t firstVbi, lastVbi;
    };
    // The field-blanking lines before the first active line of each field.
    const Case cases[] = {{k625i, 19, 332, 9, 322, 22 + 23, 1, 335}, {k525i, 11, 274, 11, 274, 0, 0, 0}};
    for (const Case& c : cases) {
        MxRowConfig* sd = Completed(config, c.standard);
        EXPECT_EQ(sd->m_VideoIndexLines[0], c.index1) << c.standard;
        EXPECT_EQ(sd->m_VideoIndexLines[1], c.index2) << c.standard;
        EXPECT_EQ(sd->m_VitcLines[0], c.vitc1) << c.standard;
        EXPECT_EQ(sd->m_VitcLines[1], c.vitc2) << c.standard;
        for (const ZqMxAncService* s : {&sd->m_Anc, &sd->m_VideoIndex, &sd->m_Wss, &sd->m_Line21, &sd->m_Teletext, &sd->m_Vitc, &sd->m_RawVbi})
            EXPECT_TRUE(s->m_Enable) << c.standard;
        const MxFramePropsSdi& frame = Standard(c.standard).m_FrameProps;
        std::size_t blanking = 0;
        for (const MxSdiFieldLines& f : frame.m_Fields)
            blanking += static_cast<std::size_t>(f.m_FirstVideoLine - f.m_FirstLine);
        ASSERT_EQ(sd->m_RawVbiLines.size(), blanking) << c.standard;
        EXPECT_EQ(sd->m_RawVbiLines.front(), frame.m_Fields[0].m_FirstLine);
        EXPECT_EQ(sd->m_RawVbiLines.back(), frame.m_Fields[1].m_FirstVideoLine - 1);
        if (c.vbiLines != 0) {
            EXPECT_EQ(sd->m_RawVbiLines.size(), c.vbiLines);
            EXPECT_EQ(sd->m_RawVbiLines.front(), c.firstVbi);
            EXPECT_EQ(sd->m_RawVbiLines.back(), c.lastVbi);
        }
        sd->Release();
    }

    // Lines given by the application stay.
    config.m_VitcLines[0] = 14;
    config.m_RawVbiLines = {7, 8};
    MxRowConfig* kept = Completed(config, k625i);
    EXPECT_EQ(kept->m_VitcLines[0], 14);
    EXPECT_EQ(kept->m_VitcLines[1], 322);
    EXPECT_EQ(kept->m_RawVbiLines, std::vector<std::int32_t>({7, 8}));
    kept->Release();
}

TEST(MxRowConfig, MergedRegions)
{
    ZqMxRawRegion a{2, 10, 20, 64}, b{2, 5, 10, 128};
    ZqMxRawRegion m = MergeRawRegion(a, b);
    EXPECT_EQ(m.m_FirstLine, 5);
    EXPECT_EQ(m.m_NumLines, 25);
    EXPECT_EQ(m.m_Format, 2);
    EXPECT_EQ(m.m_LineAlignment, 128);
    b.m_NumLines = -1;
    b.m_Format = 16;
    m = MergeRawRegion(a, b);
    EXPECT_EQ(m.m_NumLines, -1);
    EXPECT_EQ(m.m_Format, 1);

    MxDmaRegion v1, v2;
    v1.m_FirstLine1 = 3;
    v1.m_NumLines1 = 100;
    v1.m_FirstLine2 = 1;
    v1.m_NumLines2 = -1;
    v1.m_Scaling = 3;
    v1.m_PixelFormat = 16;
    v1.m_LineAlignment = 96;
    v1.m_Weave = true;
    v2.m_FirstLine1 = 50;
    v2.m_NumLines1 = 100;
    v2.m_FirstLine2 = 4;
    v2.m_NumLines2 = 10;
    v2.m_Scaling = 2;
    v2.m_PixelFormat = 11;
    v2.m_BufferAlignment = 256;
    const MxDmaRegion v = MergeVideoRegion(v1, v2, 1);
    EXPECT_EQ(v.m_FirstLine1, 3);
    EXPECT_EQ(v.m_NumLines1, 147);
    EXPECT_EQ(v.m_FirstLine2, 1);
    EXPECT_EQ(v.m_NumLines2, -1);
    EXPECT_EQ(v.m_Scaling, 2u);
    EXPECT_EQ(v.m_PixelFormat, 1u);
    EXPECT_EQ(v.m_LineAlignment, 96);
    EXPECT_EQ(v.m_BufferAlignment, 256);
    EXPECT_FALSE(v.m_Weave);
    v2.m_PixelFormat = 16;
    v2.m_Scaling = 1;
    EXPECT_EQ(MergeVideoRegion(v1, v2, 1).m_PixelFormat, 16u);
    EXPECT_EQ(MergeVideoRegion(v1, v2, 1).m_Scaling, 1u);
}

TEST(MxRowConfig, CountedCopyAndDefaults)
{
    ZqMxRowConfig config;
    config.m_NumFrames = 3;
    config.m_AudioChannels = {{1, true, 7, 0, 0}};
    auto* row = new MxRowConfig(config);
    EXPECT_EQ(row->RefCount(), 1);
    EXPECT_EQ(row->m_NumFrames, 3u);
    EXPECT_EQ(row->m_AudioChannels[0].m_Reserved, 7);
    row->AddRef();
    row->Release();
    EXPECT_EQ(row->RefCount(), 1);
    row->Release();  // deleted: a leak or a double free shows under the sanitizer

    const ZqMxRowConfig defaults;
    EXPECT_EQ(defaults.m_Raw.m_Format, 1);
    EXPECT_EQ(defaults.m_Anc.m_Mode, 1);
    EXPECT_EQ(defaults.m_Teletext.m_Mode, 2);
    EXPECT_EQ(defaults.m_AudioTemplate.m_Mode, 1);
    EXPECT_EQ(defaults.m_Video.m_PixelFormat, 0u);
}

}  // namespace MxRowConfigTestLocal
