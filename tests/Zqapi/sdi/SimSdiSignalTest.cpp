// The device library's SDI code against the simulated port's signal, whose encoder is written from
// the interface standards and shares no code with it: timing references and line numbers where
// the timing tables put them, frame alignment, the ST 352 identifier naming the standard, every
// packet found with a right checksum, the tone de-embedded as a contiguous run over consecutive
// frames (the 525-line case over its five-frame sequence), VANC packets on their lines, and the
// picture's samples equal to FFmpeg's planar 10-bit rendering of the same source.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/AncParser.h"
#include "Zqapi/sdi/MxAncVocabulary.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/SdiTiming.h"
#include "Zqapi/sdi/ZqSmpte352Id.h"
#include "platform/devices/SimSdiSignal.h"
#include "tests/FileBytes.h"
#include "tests/SdiLineCrc.h"

namespace SimSdiSignalTestLocal {

using namespace Zqapi;
using Platform::Devices::SimSdiSignal;
using Platform::Devices::SimSdiVancPacket;

namespace {

constexpr std::int32_t kGroupDidWords[4] = {0x2FF, 0x1FD, 0x1FB, 0x2F9};

std::vector<std::int32_t> Tone(std::size_t times, int channels)
{
    std::vector<std::int32_t> t(times * std::size_t(channels));
    std::uint32_t x = 12345;
    for (auto& v : t) {
        x = x * 1103515245u + 12345u;
        v = std::int32_t(x & 0xFFFFFF00u);
    }
    return t;
}

// The HANC of a raw frame (each line's words up to the end of its SAV) and the VANC runs (SAV and
// active words of the blanking lines before and after each field's video), as a frame channel
// hands them to the cache.
struct AncSpaces {
    std::vector<std::uint16_t> hanc;
    std::vector<std::uint16_t> vanc;
    std::vector<std::pair<std::int32_t, std::int32_t>> vancRuns;  // first line, words
};

AncSpaces Cut(const MxFramePropsSdi& p, const std::vector<std::uint16_t>& frame)
{
    AncSpaces a;
    const std::int32_t perLine = p.GetNumSymsPerLine();
    const std::int32_t blanking = p.GetNumHancSyms(true);
    for (std::int32_t j = 0; j < p.GetNumLines(); ++j)
        a.hanc.insert(a.hanc.end(), frame.begin() + j * perLine, frame.begin() + j * perLine + blanking);
    for (const MxSdiFieldLines& f : p.m_Fields) {
        for (const auto& run : {std::pair(f.m_FirstLine, f.m_FirstVideoLine - 1), std::pair(f.m_LastVideoLine + 1, f.m_LastLine)}) {
            if (run.second < run.first)
                continue;
            const std::size_t at = a.vanc.size();
            for (std::int32_t line = run.first; line <= run.second; ++line) {
                const auto start = frame.begin() + (line - 1) * perLine + blanking - p.m_NumSavSyms;
                a.vanc.insert(a.vanc.end(), start, start + p.m_NumSavSyms + p.GetNumVideoSyms());
            }
            a.vancRuns.emplace_back(run.first, std::int32_t(a.vanc.size() - at));
        }
    }
    return a;
}

struct Case {
    std::int32_t code;
    int frames;
};

TEST(SimulatedSdiSignal, ParsedByTheDeviceLibrary)
{
    const Case cases[] = {{67, 2}, {72, 1}, {85, 1}, {89, 2}, {88, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        const std::vector<std::int32_t> tone = Tone(48000, 16);
        std::vector<SimSdiVancPacket> vanc(1);
        vanc[0].m_Line = c.code == 88 ? 15 : 12;
        vanc[0].m_Did = 0x61;
        vanc[0].m_Sdid = 0x02;
        vanc[0].m_Data = {1, 2, 3, 0xFF, 0x80};
        SimSdiSignal signal;
        std::string error;
        ASSERT_TRUE(signal.Init(c.code, {}, tone, 16, vanc, error)) << error;
        const MxFramePropsSdi props(ZqVideoStandard{c.code, 0});
        ASSERT_EQ(signal.FrameWords(), std::int64_t(props.GetNumSymsPerFrame()));
        // The 525-line frame begins at line 4; the device library counts its lines from there.
        const std::int32_t lineOffset = c.code == 88 ? 3 : 0;
        const auto parser = AncParser::Create(props);
        std::vector<std::vector<std::uint8_t>> audio(4);
        for (std::int64_t k = 0; k < c.frames; ++k) {
            std::vector<std::uint16_t> frame;
            signal.Frame(k, frame);
            // Timing references where the tables put them, and the frame aligned.
            const std::int32_t perLine = props.GetNumSymsPerLine();
            const std::int32_t step = props.IsHd() ? 2 : 1;
            for (std::int32_t line = 1; line <= props.GetNumLines(); ++line) {
                const std::uint16_t* w = frame.data() + std::int64_t(line - 1) * perLine;
                ASSERT_EQ(w[3 * step], props.GetTrsXyzWord(line, 1)) << "EAV of line " << line;
                ASSERT_EQ(w[props.GetNumHancSyms(true) - 1], props.GetTrsXyzWord(line, 0)) << "SAV of line " << line;
            }
            std::vector<std::uint8_t> bytes(frame.size() * 2);
            std::memcpy(bytes.data(), frame.data(), bytes.size());
            EXPECT_EQ(CheckSdiFrameSync(bytes.data(), std::int64_t(bytes.size()), {c.code, 0}, 0x80), ZQAPI_OK);

            const AncSpaces spaces = Cut(props, frame);
            AncCachePcie cache(&props);
            cache.SetFrame(k);
            ASSERT_EQ(parser->Parse(spaces.hanc.data(), std::int32_t(spaces.hanc.size()), 128, 2, cache.Toc(), 1, 0), ZQAPI_OK);
            std::size_t at = 0;
            for (const auto& run : spaces.vancRuns) {
                ASSERT_EQ(parser->Parse(spaces.vanc.data() + at, run.second, 128, 4, cache.Toc(), run.first, 0), ZQAPI_OK);
                at += std::size_t(run.second);
            }
            // Every packet's checksum: the sum of DID to the last user word, bit 9 = not bit 8.
            AncCacheToc& toc = cache.Toc();
            int payloadIds = 0, vancFound = 0;
            for (std::int32_t i = 0; i < toc.NumRecords(); ++i) {
                const AncCacheRecord& r = toc.Record(i);
                std::uint32_t sum = 0;
                for (std::int32_t n = 3; n < r.m_Length - 1; ++n)
                    sum += r.Word(n) & 0x1FF;
                sum &= 0x1FF;
                ASSERT_EQ(r.Word(r.m_Length - 1), sum | ((sum & 0x100) ? 0u : 0x200u)) << "DID " << r.m_Did;
                if (r.m_Did == 0x41 && r.m_SdidOrDbn == 0x01) {
                    ++payloadIds;
                    std::uint32_t id = 0;
                    for (int b = 0; b < 4; ++b)
                        id |= std::uint32_t(r.Word(6 + b) & 0xFF) << (8 * b);
                    const MxVidStdPropsSdi named{ZqSmpte352Id(id)};
                    EXPECT_EQ(named.m_VidStd.m_VidStd, c.code) << std::hex << id;
                    EXPECT_EQ(r.m_AncKind, 2);
                }
                if (r.m_Did == 0x61) {
                    ++vancFound;
                    EXPECT_EQ(r.m_AncKind, 4);
                    EXPECT_EQ(r.m_Line, vanc[0].m_Line - lineOffset);
                    EXPECT_EQ(r.m_SdidOrDbn, 0x02);
                    ASSERT_EQ(r.m_Length, 5 + 7);
                    for (int b = 0; b < 5; ++b)
                        EXPECT_EQ(r.Word(6 + b) & 0xFF, vanc[0].m_Data[std::size_t(b)]);
                }
            }
            EXPECT_EQ(payloadIds, props.IsInterlaced() ? 2 : 1);
            EXPECT_EQ(vancFound, 1);
            for (int g = 0; g < 4; ++g) {
                std::vector<std::uint8_t> out(1 << 16);
                std::int32_t size = std::int32_t(out.size()), mask = 0xF;
                ASSERT_EQ(cache.GetAudio(parser.get(), out.data(), size, 2, mask, kGroupDidWords[g]), ZQAPI_OK);
                EXPECT_EQ(mask, 0xF);
                EXPECT_EQ(size, signal.AudioSamples(k) * 16) << "group " << g + 1 << " frame " << k;
                audio[std::size_t(g)].insert(audio[std::size_t(g)].end(), out.begin(), out.begin() + size);
            }
        }
        // The tone, run on from frame to frame: 24 bits in HD, the upper 20 in SD.
        const std::uint32_t keep = props.IsHd() ? 0xFFFFFF00u : 0xFFFFF000u;
        for (int g = 0; g < 4; ++g) {
            const std::vector<std::uint8_t>& got = audio[std::size_t(g)];
            ASSERT_EQ(got.size(), std::size_t(signal.AudioStart(c.frames)) * 16);
            for (std::size_t t = 0; t < got.size() / 16; ++t)
                for (int ch = 0; ch < 4; ++ch) {
                    std::uint32_t v;
                    std::memcpy(&v, got.data() + 16 * t + 4 * std::size_t(ch), 4);
                    ASSERT_EQ(v, std::uint32_t(tone[t * 16 + std::size_t(4 * g + ch)]) & keep)
                        << "group " << g + 1 << " channel " << ch + 1 << " sample " << t;
                }
        }
    }
}

TEST(SimulatedSdiSignal, RefusesWhatItCannotGenerate)
{
    SimSdiSignal signal;
    std::string error;
    EXPECT_TRUE(signal.Init(56, {}, {}, 0, {}, error));   // 3G level A: the 1080-line raster at 50 Hz
    EXPECT_FALSE(signal.Raster().m_Interlaced);
    EXPECT_FALSE(signal.Init(50, {}, {}, 0, {}, error));
    EXPECT_FALSE(signal.Init(67, {}, Tone(10, 6), 6, {}, error));
    std::vector<SimSdiVancPacket> onPicture(1);
    onPicture[0].m_Line = 100;
    EXPECT_FALSE(signal.Init(67, {}, {}, 0, onPicture, error));
    EXPECT_TRUE(signal.Init(67, {}, {}, 0, {}, error));
}

// 3G level B at 50 and 59.94 Hz: a frame's 1125 lines carry the level-A raster's picture and
// timing references, each line its own number; link A's lines are the odd ones in even frames and
// the even ones in odd frames. Each link carries one ST 352 identifier (type 0x8A, byte 4 bit 6
// the link) that the device library reads as the level-B standard, the audio only on link A's
// lines (the frame's samples in all), and each line's CRC covers its link's previous line, two
// lines back, across the frame boundary.
TEST(SimulatedSdiSignal, LevelBLinesAlternateBetweenTheLinks)
{
    for (const std::int32_t code : {57, 59}) {
        SCOPED_TRACE("code " + std::to_string(code));
        // Two pictures, shown in turn.
        std::vector<std::uint8_t> picture(2 * 5120 * 1080);
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = std::uint8_t(i * 7 + i / 5120);
        const std::vector<std::int32_t> tone = Tone(48000, 4);
        SimSdiSignal levelB, levelA;
        std::string error;
        ASSERT_TRUE(levelB.Init(code, picture, tone, 4, {}, error)) << error;
        ASSERT_TRUE(levelA.Init(code - 1, picture, {}, 0, {}, error)) << error;
        const MxFramePropsSdi props(ZqVideoStandard{code, 0});
        ASSERT_TRUE(props.Is3gLevelB());
        ASSERT_EQ(levelB.FrameWords(), std::int64_t(props.GetNumSymsPerFrame()));
        const std::int32_t perLine = props.GetNumSymsPerLine(), blank = props.GetNumHancSyms(true);
        std::vector<std::vector<std::uint16_t>> frames(3);
        for (std::int64_t k = 0; k < 3; ++k)
            levelB.Frame(k, frames[std::size_t(k)]);
        for (std::int64_t k = 0; k < 3; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const std::vector<std::uint16_t>& f = frames[std::size_t(k)];
            std::vector<std::uint16_t> a;
            levelA.Frame(k, a);
            std::vector<std::int32_t> ids;  // byte 4 of each identifier, by the link of its line
            std::int32_t samples[2] = {0, 0};
            for (std::int32_t line = 1; line <= 1125; ++line) {
                const std::uint16_t* w = f.data() + std::int64_t(line - 1) * perLine;
                const bool linkA = (line % 2 == 1) == (k % 2 == 0);
                ASSERT_EQ(w[6], props.GetTrsXyzWord(line, 1)) << line;
                ASSERT_EQ(((w[8] >> 2) & 0x7F) | ((w[10] >> 2) & 0xF) << 7, line) << "line number";
                ASSERT_TRUE(std::equal(w + blank, w + perLine, a.begin() + std::int64_t(line - 1) * perLine + blank))
                    << "the picture of line " << line;
                // The CRC of each stream: the active words of the line two back, then this EAV and LN.
                // Frame 0's first two lines: the blanking lines that end every frame (frame 1's).
                const std::int64_t back = std::int64_t(line - 1) - 2;
                const std::uint16_t* prev = back >= 0 ? f.data() + back * perLine
                                                      : frames[std::size_t((k + 1) % 2)].data() + (back + 1125) * perLine;
                for (int s = 0; s < 2; ++s) {
                    std::uint32_t crc = 0;
                    for (std::int32_t i = blank + s; i < perLine; i += 2)
                        crc = QvTest::SdiLineCrc(crc, prev[i]);
                    for (int i = 0; i < 6; ++i)
                        crc = QvTest::SdiLineCrc(crc, w[2 * i + s]);
                    ASSERT_EQ((w[12 + s] & 0x1FF) | (w[14 + s] & 0x1FF) << 9, crc) << "CRC of line " << line;
                }
                // The HANC's packets: audio (C stream, DID 0xE7) and identifiers (Y stream).
                for (int s = 0; s < 2; ++s) {
                    for (std::int32_t i = 16 + s; i + 12 < blank - 8; i += 2) {
                        if (w[i] != 0 || w[i + 2] != 0x3FF || w[i + 4] != 0x3FF)
                            continue;
                        const std::int32_t did = w[i + 6] & 0xFF, dc = w[i + 10] & 0xFF;
                        if (s == 0 && did == 0xE7)
                            ++samples[linkA ? 0 : 1];
                        if (s == 1 && did == 0x41 && (w[i + 8] & 0xFF) == 0x01 && dc == 4) {
                            std::uint32_t id = 0;
                            for (int b = 0; b < 4; ++b)
                                id |= std::uint32_t(w[i + 12 + 2 * b] & 0xFF) << (8 * b);
                            EXPECT_EQ(id & 0xFFFFFF, 0x00408Au | std::uint32_t(code == 57 ? 9 : 10) << 8) << std::hex << id;
                            EXPECT_EQ(MxVidStdPropsSdi{ZqSmpte352Id(id)}.m_VidStd.m_VidStd, code) << std::hex << id;
                            ids.push_back(std::int32_t(id >> 24) | (linkA ? 0 : 0x100));
                        }
                        i += 2 * (6 + dc);
                    }
                }
            }
            // Line 10 carries the identifier of its link, line 11 that of the other.
            EXPECT_EQ(ids, (std::vector<std::int32_t>{k % 2 == 0 ? 0x141 : 0x01, k % 2 == 0 ? 0x01 : 0x141}))
                << "link A's identifier (byte 4 0x01) on a line of link A, link B's (0x41) on one of link B";
            EXPECT_EQ(samples[0], levelB.AudioSamples(k));
            EXPECT_EQ(samples[1], 0);
        }
    }
}

// The picture's samples: a v210 frame from FFmpeg in the active lines, field 1 taking the even
// picture lines, equal to FFmpeg's own planar 10-bit rendering of the same frame.
TEST(SimulatedSdiSignal, ActiveVideoIsThePicture)
{
    namespace fs = std::filesystem;
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = fs::path(QV_BINARY_DIR) / "zqapi_sdi" / ("picture-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 "
                           "-frames:v 1 ";
    // The planar frame first, then the v210 frame made of exactly its samples.
    ASSERT_EQ(std::system((ff + "-pix_fmt yuv422p10le -f rawvideo '" + (dir / "p10").string() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv422p10le -s 720x576 -i '" +
                           (dir / "p10").string() + "' -c:v v210 -f rawvideo '" + (dir / "v210").string() + "'")
                              .c_str()),
              0);
    const auto read = [](const fs::path& p) {
        return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(p);
    };
    const std::vector<std::uint8_t> v210 = read(dir / "v210"), p10 = read(dir / "p10");
    fs::remove_all(dir);
    ASSERT_EQ(p10.size(), std::size_t(720 * 576 * 2 * 2));

    SimSdiSignal signal;
    std::string error;
    ASSERT_TRUE(signal.Init(89, v210, {}, 0, {}, error)) << error;
    std::vector<std::uint16_t> frame;
    signal.Frame(0, frame);
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    // v210 keeps samples out of the timing-reference codes: 0-3 and 1020-1023 become 4 and 1019.
    const auto plane = [&](std::size_t offset, std::size_t i) {
        return std::clamp<std::uint16_t>(std::uint16_t(p10[offset + 2 * i] | p10[offset + 2 * i + 1] << 8), 4, 1019);
    };
    for (int row = 0; row < 576; ++row) {
        const std::int32_t line = row % 2 == 0 ? 23 + row / 2 : 336 + row / 2;
        const std::uint16_t* w = frame.data() + std::int64_t(line - 1) * props.GetNumSymsPerLine() + props.GetNumHancSyms(true);
        for (int x = 0; x < 720; x += 2) {
            const std::size_t y0 = std::size_t(row) * 720 + std::size_t(x);
            const std::size_t c0 = std::size_t(row) * 360 + std::size_t(x / 2);
            ASSERT_EQ(w[2 * x], plane(720 * 576 * 2, c0)) << "Cb, row " << row << " x " << x;
            ASSERT_EQ(w[2 * x + 1], plane(0, y0)) << "Y, row " << row << " x " << x;
            ASSERT_EQ(w[2 * x + 2], plane(720 * 576 * 2 + 360 * 576 * 2, c0)) << "Cr, row " << row << " x " << x;
            ASSERT_EQ(w[2 * x + 3], plane(0, y0 + 1)) << "Y, row " << row << " x " << x + 1;
        }
    }
}

}  // namespace

}  // namespace SimSdiSignalTestLocal
