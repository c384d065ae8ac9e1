// Raw VBI lines through the memoryless input stage on the SDI receive port of a simulated
// second-generation device: a 625-line and a 525-line row with raw VBI lines configured give, in
// every frame, those lines' words (the active part of the line, as 16-bit words) exactly as the
// simulated port sent them: blanking lines from the VANC buffer, picture lines from the raw VBI
// buffer of the frame; lines outside the list give no entry. And the conversion context alone,
// fed lines that differ on every line and in every frame.

#include <gtest/gtest.h>

#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/matrix/convert/MxPreProcContext.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"
#include "Zqapi/matrix/memless/MxProcessMemless.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimSdiSignal.h"
#include "tests/LegalV210.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace MxRawVbiMemlessTestLocal {

using namespace Zqapi;
namespace fs = std::filesystem;

constexpr std::int64_t kSerial = 2178000076;
constexpr std::size_t kV210Line = 1920;  // 720 pixels

// A v210 picture of legal 10-bit samples (4 to 1019), different on every line.
std::vector<std::uint8_t> MakePicture(std::size_t lines)
{
    return QvTest::LegalV210Picture(kV210Line * lines, 76);
}

struct Standard {
    std::int32_t code;
    std::size_t activeLines;
    // Frame line numbers: blanking lines (one carrying the payload identifier) and picture lines
    // of both fields.
    std::vector<std::int32_t> rawVbiLines;
    std::vector<std::int32_t> otherLines;  // lines that are not in the list
};

void PrintTo(const Standard& s, std::ostream* out)
{
    *out << "code " << s.code;
}

// What the callbacks saw.
struct Seen {
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    const std::vector<std::uint16_t>* m_Words = nullptr;  // one frame as the port sent it
    std::int32_t m_WordsPerLine = 0;
    std::int32_t m_BlankingWords = 0;
    std::vector<std::int32_t> m_Lines;  // the configured lines
    std::vector<std::int32_t> m_Others;
    std::int32_t m_Good = 0;   // frames whose entries equal the port's words
    std::int32_t m_Wrong = 0;  // synchronised frames with an entry missing, extra or different
    std::string m_FirstFault;

    std::string Check(ZqMxFrame& frame) const
    {
        std::vector<MxAncLineEntry> entries;
        if (frame.GetConfiguredRawVbiLines(entries) != ZQAPI_OK)
            return "GetConfiguredRawVbiLines failed";
        if (entries.size() != m_Lines.size())
            return std::to_string(entries.size()) + " entries present of " + std::to_string(m_Lines.size());
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const MxAncLineEntry& e = entries[k];
            if (e.m_Line != m_Lines[k] || e.m_PxFmt != MX_PXFMT_UYVY16 || e.m_Data == nullptr)
                return "entry " + std::to_string(k) + " is line " + std::to_string(e.m_Line);
            const std::int32_t active = m_WordsPerLine - m_BlankingWords;
            if (e.m_WordsPerLine != active)
                return "line " + std::to_string(e.m_Line) + ": " + std::to_string(e.m_WordsPerLine) + " words";
            const std::uint16_t* sent =
                m_Words->data() + std::size_t(e.m_Line - 1) * std::size_t(m_WordsPerLine) + std::size_t(m_BlankingWords);
            std::vector<std::uint16_t> got(static_cast<std::size_t>(active));
            std::memcpy(got.data(), e.m_Data, got.size() * 2);
            for (std::size_t s = 0; s < got.size(); ++s)
                if (got[s] != sent[s])
                    return "line " + std::to_string(e.m_Line) + " word " + std::to_string(s) + ": " +
                           std::to_string(got[s]) + " against " + std::to_string(sent[s]);
        }
        entries.clear();
        if (frame.GetRawVbiLines(m_Others, entries) != ZQAPI_OK || !entries.empty())
            return "lines outside the list give entries";
        return {};
    }

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        ZqMxFrame* frame = data->m_Rows.empty() ? nullptr : data->m_Rows[0].m_CurFrame;
        if (frame == nullptr || frame->m_Status != 0)
            return;
        const std::string fault = seen.Check(*frame);
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        if (fault.empty()) {
            ++seen.m_Good;
        } else {
            ++seen.m_Wrong;
            if (seen.m_FirstFault.empty())
                seen.m_FirstFault = fault;
        }
        seen.m_Changed.notify_all();
    }
};

class MxRawVbiMemless : public ::testing::TestWithParam<Standard> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvmxvbiXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        m_Picture = MakePicture(GetParam().activeLines);
        std::ofstream(m_Dir / "p.v210", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_Picture.data()), std::streamsize(m_Picture.size()));
        const std::string code = std::to_string(GetParam().code);
        const std::string xml = "<catalogue>\n  <device family=\"bb2\" type=\"2178\" serial=\"" + std::to_string(kSerial) +
                                "\"><bb2 version=\"6.5.0\"/>\n    <port><sdi standard=\"" + code + "\" picture=\"" +
                                (m_Dir / "p.v210").string() + "\"/></port>\n  </device>\n</catalogue>\n";
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
        Platform::Devices::SimDevices::Instance().Install(catalogue);
        ASSERT_EQ(m_Device.AttachToSerial(kSerial), ZQAPI_OK);
        m_Port = std::make_unique<ZqMxPort>(ZqVideoStandard{GetParam().code, 0}, -1);
        ASSERT_EQ(m_Port->AddPort(&m_Device, 1), ZQAPI_OK);
        // The frame the port sends: the picture and blanking do not change from frame to frame
        // (no tone), so frame 0 stands for all of them.
        ASSERT_TRUE(m_Signal.Init(GetParam().code, m_Picture, {}, 0, {}, error)) << error;
        m_Signal.Frame(0, m_Words);
    }
    void TearDown() override
    {
        m_Port.reset();
        m_Device.Detach();
        Platform::Devices::SimDevices::Instance().Clear();
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }

    static ZqMxRowConfig RawVbiRow(const std::vector<std::int32_t>& lines)
    {
        ZqMxRowConfig row;
        row.m_Enable = true;
        row.m_VideoEnable = true;  // the picture lines of the list come with the video's lines
        row.m_Video.m_PixelFormat = 16;
        row.m_AncEnable = true;
        row.m_Anc.m_Mode = 0;
        row.m_RawVbi.m_Enable = true;
        row.m_RawVbiLines = lines;
        return row;
    }

    fs::path m_Dir;
    std::vector<std::uint8_t> m_Picture;
    Platform::Devices::SimSdiSignal m_Signal;
    std::vector<std::uint16_t> m_Words;
    ZqDevice m_Device;
    std::unique_ptr<ZqMxPort> m_Port;
};

TEST_P(MxRawVbiMemless, ConfiguredLinesCarryTheWordsThePortSent)
{
    const Standard& standard = GetParam();
    const Platform::Devices::SimSdiRaster& raster = m_Signal.Raster();
    ASSERT_EQ(m_Words.size(), std::size_t(raster.WordsPerLine()) * std::size_t(raster.m_Lines));
    Seen seen;
    seen.m_Words = &m_Words;
    seen.m_WordsPerLine = raster.WordsPerLine();
    seen.m_BlankingWords = raster.BlankingWords();
    seen.m_Lines = standard.rawVbiLines;
    seen.m_Others = standard.otherLines;
    // The fixture itself: the picture lines differ from each other and from the blanking lines
    // (whose active part the simulated port leaves blank: its payload identifier goes in the
    // HANC), so that an entry filled from another line shows.
    std::set<std::vector<std::uint16_t>> distinct;
    std::size_t pictureLines = 0;
    const MxFramePropsSdi props(ZqVideoStandard{standard.code, 0});
    for (std::int32_t l : seen.m_Lines) {
        const auto* p = m_Words.data() + std::size_t(l - 1) * std::size_t(seen.m_WordsPerLine) + std::size_t(seen.m_BlankingWords);
        distinct.insert(std::vector<std::uint16_t>(p, p + (seen.m_WordsPerLine - seen.m_BlankingWords)));
        pictureLines += props.IsVideoLine(l) ? 1 : 0;
    }
    ASSERT_GE(pictureLines, 4u);
    ASSERT_EQ(distinct.size(), pictureLines + 1);

    MxProcessMemless process;
    ASSERT_EQ(process.AttachRowToInput(0, *m_Port->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, RawVbiRow(standard.rawVbiLines)), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    bool got = false;
    {
        std::unique_lock<std::mutex> lock(seen.m_Lock);
        got = seen.m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return seen.m_Good >= 4 || seen.m_Wrong >= 8; });
    }
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    EXPECT_TRUE(got) << "frames with every configured line as sent; first fault: " << seen.m_FirstFault;
    EXPECT_EQ(seen.m_Wrong, 0) << seen.m_FirstFault;
}

INSTANTIATE_TEST_SUITE_P(
    SdStandards, MxRawVbiMemless,
    ::testing::Values(
        // 625 lines: blanking lines of both fields (9 and 322 the payload identifier's), 23 and 336
        // the first picture lines of the fields (23 also the WSS line), 100 and 400 inside.
        Standard{89, 576, {7, 9, 22, 23, 100, 322, 336, 400, 624}, {8, 10, 24, 323}},
        // 525 lines (frame line 1 is SDI line 4): 10 carries the payload identifier (SDI line
        // 13), 17 and 280 are the fields' first picture lines, 18 the line-21 caption line.
        Standard{88, 487, {2, 10, 16, 17, 18, 150, 273, 280, 300}, {3, 11, 19, 274}}),
    [](const ::testing::TestParamInfo<Standard>& info) { return "Code" + std::to_string(info.param.code); });

// 10-bit symbols packed least significant bit first, as the receive ring holds them.
std::vector<std::uint8_t> Pack10(const std::uint16_t* v, std::size_t n)
{
    std::vector<std::uint8_t> out((n * 10 + 7) / 8 + 8, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t b = 0; b < 10; ++b)
            if ((v[i] >> b) & 1)
                out[(i * 10 + b) / 8] |= std::uint8_t(1u << ((i * 10 + b) % 8));
    return out;
}

// The conversion context alone, fed lines whose active words differ on every line and in every
// frame: each configured line's entry holds its own line's words (a VANC row or a raw VBI row
// taken from a neighbour would show), in frame after frame; with the row's ANC mode other than 0
// the lines are not raw VBI lines and no entry is present.
TEST(MxRawVbiContext, EveryConfiguredLineHoldsItsOwnWordsInEveryFrame)
{
    struct Case {
        std::int32_t code;
        std::vector<std::int32_t> lines;
        std::int32_t ancMode;
    };
    const Case cases[] = {
        {89, {6, 7, 21, 22, 23, 24, 310, 311, 320, 335, 336, 623, 625}, 0},
        {88, {1, 9, 15, 16, 17, 18, 260, 262, 270, 279, 280, 522, 525}, 0},
        {89, {7, 23}, 1},
    };
    MxThreadPool pool;
    ASSERT_EQ(pool.Start(3, "MxPreProc Worker", {}), ZQAPI_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " ANC mode " + std::to_string(c.ancMode));
        const MxVidStdPropsSdi vs(ZqVideoStandard{c.code, 0}, -1);
        ZqMxRowConfig config;
        config.m_Enable = true;
        config.m_VideoEnable = true;
        config.m_Video.m_PixelFormat = 16;
        config.m_AncEnable = true;
        config.m_Anc.m_Mode = c.ancMode;
        config.m_RawVbi.m_Enable = true;
        config.m_RawVbiLines = c.lines;
        MxFrameCollCache cache;
        MxRowConfig* rowConfig = new MxRowConfig(config);
        cache.AddRow(rowConfig, 0);
        rowConfig->Release();
        cache.m_VidStd = vs;
        ASSERT_EQ(cache.Init(1, 0), ZQAPI_OK);
        MxFrameCollection* collection = cache.Get(0, 0, 0);
        ASSERT_NE(collection, nullptr);
        IMxFrame* frame = collection->m_Frames[0];
        MxPreProcContext context;
        ASSERT_EQ(context.Build(&pool, vs, config, frame), ZQAPI_OK);
        const MxFramePropsSdi& t = vs.m_FrameProps;
        const std::int32_t lines = t.GetNumLinesChecked();
        const std::int32_t blanking = t.GetNumHancSyms(true), active = t.GetNumVideoSyms();
        std::vector<std::uint16_t> hancWords(std::size_t(blanking), 0x200);
        const std::vector<std::uint8_t> hanc = Pack10(hancWords.data(), hancWords.size());
        for (std::int32_t pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE("frame " + std::to_string(pass));
            // Legal words (4 to 1019), a pattern of the line and the frame.
            std::vector<std::vector<std::uint16_t>> words(static_cast<std::size_t>(lines));
            std::vector<std::vector<std::uint8_t>> packed(static_cast<std::size_t>(lines));
            for (std::int32_t l = 1; l <= lines; ++l) {
                auto& w = words[std::size_t(l - 1)];
                w.resize(std::size_t(active));
                for (std::int32_t k = 0; k < active; ++k)
                    w[std::size_t(k)] = std::uint16_t(4 + (l * 37 + k * 11 + pass * 101) % 1016);
                packed[std::size_t(l - 1)] = Pack10(w.data(), w.size());
            }
            frame->ResetForPeriod();
            ASSERT_EQ(context.StartFrame(frame), ZQAPI_OK);
            std::int32_t completed = 0;
            for (std::int32_t l = 1; l <= lines; ++l) {
                MxSdiLineDesc d;
                d.m_Hanc[0] = {blanking, const_cast<std::uint8_t*>(hanc.data())};
                d.m_Active = {active, packed[std::size_t(l - 1)].data()};
                d.m_Vanc[0] = d.m_Active;
                ASSERT_EQ(context.FeedLine(l, d, completed), ZQAPI_OK) << l;
            }
            EXPECT_EQ(completed, lines);
            EXPECT_EQ(context.Pending(), 0u);
            std::vector<MxAncLineEntry> entries;
            ASSERT_EQ(frame->GetConfiguredRawVbiLines(entries), ZQAPI_OK);
            if (c.ancMode != 0) {
                EXPECT_TRUE(entries.empty());
                continue;
            }
            ASSERT_EQ(entries.size(), c.lines.size());
            for (std::size_t k = 0; k < entries.size(); ++k) {
                const MxAncLineEntry& e = entries[k];
                ASSERT_EQ(e.m_Line, c.lines[k]);
                ASSERT_EQ(e.m_WordsPerLine, active) << e.m_Line;
                ASSERT_NE(e.m_Data, nullptr);
                std::vector<std::uint16_t> got(static_cast<std::size_t>(active));
                std::memcpy(got.data(), e.m_Data, got.size() * 2);
                EXPECT_EQ(got, words[std::size_t(e.m_Line - 1)]) << "line " << e.m_Line;
            }
        }
        EXPECT_EQ(context.StopAll(), ZQAPI_OK);
        collection->Release();
    }
}

}  // namespace MxRawVbiMemlessTestLocal
