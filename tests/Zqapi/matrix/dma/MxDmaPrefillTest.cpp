// The output stage's pre-fill of the buffer an output transmits first: on every channel of the
// port, the whole frame's horizontal blanking (timing references and blanking, no packets), the
// vertical blanking around each field's picture and black video, all into that buffer; 12G and
// 6G links are written as their 3G and HD 1080-line twins and put back; a failure ends the fill.

#include <gtest/gtest.h>

#include "DmaStageFakes.h"

#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"

#include <cstring>
#include <string>
#include <vector>

namespace MxDmaPrefillTestLocal {

using namespace DmaStageFakes;

struct Write {
    std::string m_Kind;  // "hanc", "vanc", "video"
    std::int64_t m_Frame = -1;
    std::int32_t m_DataFormat = 0;
    std::int32_t m_First = 0, m_Lines = 0;
    std::int32_t m_Field = 0;
    std::vector<std::uint8_t> m_Bytes;
};

// A transmit channel that keeps what is written into it and the I/O standards it is set to.
class RecordingChannel : public FakeChannel {
public:
    RecordingChannel(std::int32_t port, std::int32_t ioStd, std::int32_t sub)
        : FakeChannel(true, 2172, port), m_IoStd(ioStd), m_Sub(sub)
    {
    }
    ZQAPI_RESULT WriteAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t) override
    {
        return Keep(tr.Space() == 2 ? "hanc" : "vanc", tr, 0, tr.TimingRef() == (tr.Space() == 2 ? 1 : 0));
    }
    ZQAPI_RESULT WriteVideo(ZqFrameBufTrParsVideo& tr, std::int32_t) override
    {
        return Keep("video", tr, tr.Field(), tr.Scaling() == 1 && tr.Stride() == -1);
    }
    ZQAPI_RESULT ReadIoConfig(HdIoConfig& config) override
    {
        if (config.m_Group != ZQAPI_IOCONFIG_IOSTD)
            return ZQAPI_E_INVALID_ARG;
        config.m_Value = m_IoStd;
        config.m_SubValue = m_Sub;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT WriteIoConfig(const HdIoConfig& config) override
    {
        if (config.m_Group != ZQAPI_IOCONFIG_IOSTD)
            return ZQAPI_E_INVALID_ARG;
        m_IoStd = config.m_Value;
        m_Sub = config.m_SubValue;
        m_Log.push_back("iostd " + std::to_string(m_IoStd) + " " + std::to_string(m_Sub));
        return ZQAPI_OK;
    }

    std::int32_t m_IoStd, m_Sub;
    std::vector<std::string> m_Log;  // I/O standards set and transfers, in order
    std::vector<Write> m_Writes;
    std::int32_t m_FailAt = -1;      // the transfer (0-based) that fails
    std::int32_t m_BadAddresses = 0;  // transfers of memory or sizes off the card's alignment

private:
    ZQAPI_RESULT Keep(const char* kind, const ZqFrameBufTrPars& tr, std::int32_t field, bool shape)
    {
        if (std::int32_t(m_Writes.size()) == m_FailAt)
            return ZQAPI_E_DEVICE;
        if (reinterpret_cast<std::uintptr_t>(tr.m_pBuf) % 32 != 0 || tr.m_BufSize % 32 != 0 || !shape)
            ++m_BadAddresses;
        Write w;
        w.m_Kind = kind;
        w.m_Frame = tr.m_Frame;
        w.m_DataFormat = tr.m_DataFormat;
        w.m_First = tr.m_StartLine;
        w.m_Lines = tr.m_NumLines;
        w.m_Field = field;
        w.m_Bytes.assign(tr.m_pBuf, tr.m_pBuf + tr.m_BufSize);
        m_Writes.push_back(std::move(w));
        m_Log.push_back(kind);
        return ZQAPI_OK;
    }
};

class PrefillStage : public OnFakes<MxOutpDma> {
public:
    RecordingChannel& AddRecording(std::int32_t port, std::int32_t ioStd, std::int32_t sub)
    {
        auto c = std::make_unique<RecordingChannel>(port, ioStd, sub);
        RecordingChannel& r = *c;
        m_Channels.push_back(std::move(c));
        return r;
    }
};

std::uint16_t Word(const std::vector<std::uint8_t>& b, std::size_t i)
{
    return std::uint16_t(b[2 * i] | b[2 * i + 1] << 8);
}

// HD blanking words: C and Y interleaved, C first.
bool BlankWords(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (Word(b, i) != (i % 2 == 0 ? 0x200 : 0x040))
            return false;
    return true;
}

// A timing reference of both streams at word `at`: 3FF 3FF 000 000 000 000 XYZ XYZ, with the
// protection bits of the XYZ word right and its H bit as asked (1 EAV, 0 SAV).
bool Trs(const std::vector<std::uint8_t>& b, std::size_t at, bool eav)
{
    static const std::uint16_t head[6] = {0x3FF, 0x3FF, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 6; ++i)
        if (Word(b, at + i) != head[i])
            return false;
    const std::uint16_t xyz = Word(b, at + 6);
    const bool f = xyz & 0x100, v = xyz & 0x080, h = xyz & 0x040;
    const std::uint16_t p = std::uint16_t((v ^ h) << 5 | (f ^ h) << 4 | (f ^ v) << 3 | (f ^ v ^ h) << 2);
    return Word(b, at + 7) == xyz && (xyz & 0x200) != 0 && (xyz & 0x3) == 0 && (xyz & 0x3C) == p && h == eav;
}

struct Expect {
    std::int32_t m_Lines;        // of the link frame
    std::int32_t m_HancWords;    // a line: EAV, line number, CRC, HANC, SAV
    std::int32_t m_VideoSyms;    // a line of active video
    std::vector<std::pair<std::int32_t, std::int32_t>> m_Vanc;   // first line, lines
    std::vector<std::pair<std::int32_t, std::int32_t>> m_Video;  // per field: first line, lines
};

TEST(DmaOutputPrefill, EveryChannelGetsBlankingAndBlackIntoTheBuffer)
{
    struct Case {
        const char* name;
        std::int32_t code, linkStd, channels;
        std::int32_t ioStd, sub;      // the channels' I/O standard
        std::int32_t twinStd, twinSub;  // what the fill runs in; -1 unchanged
        Expect expect;
    };
    // 2640 samples a line at 25 and 50 Hz, 2200 at 30 Hz; 1920 of them active.
    const Expect p1080{1125, 2 * 720, 3840, {{1, 41}, {1122, 4}}, {{42, 1080}}};
    const Expect i1080{1125, 2 * 720, 3840, {{1, 20}, {561, 3}, {564, 20}, {1124, 2}}, {{21, 540}, {584, 540}}};
    for (const Case& c :
         {Case{"2160p25 on four HD links", 64, 1, 4, ZQAPI_IOSTD_HDSDI, 72, -1, -1, p1080},
          Case{"2160p50 on one 12G link, filled as 3G 1080p50", 50, 3, 1, ZQAPI_IOSTD_12GSDI, 50, ZQAPI_IOSTD_3GSDI, 56,
               p1080},
          Case{"2160p30 on one 6G link, filled as HD 1080p30", 66, 2, 1, ZQAPI_IOSTD_6GSDI, 66, ZQAPI_IOSTD_HDSDI, 74,
               Expect{1125, 2 * 280, 3840, {{1, 41}, {1122, 4}}, {{42, 1080}}}},
          Case{"1080i50", 67, -1, 1, ZQAPI_IOSTD_HDSDI, 67, -1, -1, i1080}}) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        PrefillStage output;
        output.Bind(&host, 0);
        output.SetStandard(c.code, c.linkStd);
        std::vector<RecordingChannel*> links;
        for (std::int32_t port = 1; port <= c.channels; ++port)
            links.push_back(&output.AddRecording(port, c.ioStd, c.sub));
        ASSERT_EQ(output.PrefillBuffers(5), ZQAPI_OK);
        const Expect& e = c.expect;
        for (RecordingChannel* link : links) {
            std::vector<std::string> log;
            if (c.twinStd >= 0)
                log.push_back("iostd " + std::to_string(c.twinStd) + " " + std::to_string(c.twinSub));
            log.push_back("hanc");
            log.insert(log.end(), e.m_Vanc.size(), "vanc");
            log.insert(log.end(), e.m_Video.size(), "video");
            if (c.twinStd >= 0)
                log.push_back("iostd " + std::to_string(c.ioStd) + " " + std::to_string(c.sub));
            ASSERT_EQ(link->m_Log, log);
            EXPECT_EQ(link->m_BadAddresses, 0);
            for (const Write& w : link->m_Writes) {
                SCOPED_TRACE(w.m_Kind + " from " + std::to_string(w.m_First));
                EXPECT_EQ(w.m_Frame, 5);
            }
            // The horizontal blanking without packets: every line its EAV, line number and CRC
            // words, blanking and its SAV.
            const Write& hanc = link->m_Writes[0];
            EXPECT_EQ(hanc.m_DataFormat, 128);
            EXPECT_EQ(hanc.m_First, 1);
            EXPECT_EQ(hanc.m_Lines, e.m_Lines);
            const std::size_t lineWords = std::size_t(e.m_HancWords);
            ASSERT_EQ(hanc.m_Bytes.size(), (std::size_t(e.m_Lines) * lineWords * 2 + 31) / 32 * 32);
            std::int32_t badLines = 0;
            for (std::int32_t l = 0; l < e.m_Lines; ++l) {
                const std::size_t at = std::size_t(l) * lineWords;
                // Line number words (bits 2 to 8 of the first, 9 and 10 of the second), then CRCs.
                const std::int32_t number = (Word(hanc.m_Bytes, at + 8) >> 2 & 0x7F) |
                                            (Word(hanc.m_Bytes, at + 10) >> 2 & 0xF) << 7;
                const bool good = Trs(hanc.m_Bytes, at, true) && number == l + 1 &&
                                  Word(hanc.m_Bytes, at + 9) == Word(hanc.m_Bytes, at + 8) &&
                                  BlankWords(hanc.m_Bytes, at + 16, at + lineWords - 8) &&
                                  Trs(hanc.m_Bytes, at + lineWords - 8, false);
                badLines += good ? 0 : 1;
            }
            EXPECT_EQ(badLines, 0) << "lines with more than timing references, line numbers and blanking";
            // The vertical blanking around each field's picture, blank.
            for (std::size_t k = 0; k < e.m_Vanc.size(); ++k) {
                const Write& v = link->m_Writes[1 + k];
                EXPECT_EQ(v.m_DataFormat, 128);
                EXPECT_EQ(v.m_First, e.m_Vanc[k].first);
                EXPECT_EQ(v.m_Lines, e.m_Vanc[k].second);
                EXPECT_EQ(v.m_Bytes.size(), std::size_t(v.m_Lines) * std::size_t(e.m_VideoSyms) * 2);
                EXPECT_TRUE(BlankWords(v.m_Bytes, 0, v.m_Bytes.size() / 2));
            }
            // Black video in 8-bit symbols.
            for (std::size_t k = 0; k < e.m_Video.size(); ++k) {
                const Write& v = link->m_Writes[1 + e.m_Vanc.size() + k];
                EXPECT_EQ(v.m_DataFormat, 32);
                EXPECT_EQ(v.m_Field, std::int32_t(k) + 1);
                EXPECT_EQ(v.m_First, e.m_Video[k].first);
                EXPECT_EQ(v.m_Lines, e.m_Video[k].second);
                ASSERT_GE(v.m_Bytes.size(), std::size_t(v.m_Lines) * std::size_t(e.m_VideoSyms));
                std::int32_t notBlack = 0;
                for (std::size_t i = 0; i < v.m_Bytes.size(); ++i)
                    notBlack += v.m_Bytes[i] != (i % 2 == 0 ? 128 : 16) ? 1 : 0;
                EXPECT_EQ(notBlack, 0);
            }
        }
    }
}

TEST(DmaOutputPrefill, AnUnknownTwinOrAFailedTransferEndsTheFill)
{
    {
        // A 12G link whose sub-value is not a 2160-line standard: nothing switched or written.
        FakeHost host;
        PrefillStage output;
        output.Bind(&host, 0);
        output.SetStandard(50, 3);
        RecordingChannel& link = output.AddRecording(1, ZQAPI_IOSTD_12GSDI, 67);
        EXPECT_EQ(output.PrefillBuffers(3), ZQAPI_E_NOT_SUPPORTED);
        EXPECT_TRUE(link.m_Log.empty());
    }
    {
        // The second link's video fails: the fill stops there, the later links get nothing, and
        // a switched link is put back.
        FakeHost host;
        PrefillStage output;
        output.Bind(&host, 0);
        output.SetStandard(64, 1);
        std::vector<RecordingChannel*> links;
        for (std::int32_t port = 1; port <= 4; ++port)
            links.push_back(&output.AddRecording(port, ZQAPI_IOSTD_HDSDI, 72));
        links[1]->m_FailAt = 3;
        EXPECT_EQ(output.PrefillBuffers(3), ZQAPI_E_DEVICE);
        EXPECT_EQ(links[0]->m_Writes.size(), 4u);
        EXPECT_EQ(links[1]->m_Writes.size(), 3u);
        EXPECT_TRUE(links[2]->m_Log.empty());
        EXPECT_TRUE(links[3]->m_Log.empty());

        PrefillStage twelve;
        twelve.Bind(&host, 1);
        twelve.SetStandard(50, 3);
        RecordingChannel& link = twelve.AddRecording(1, ZQAPI_IOSTD_12GSDI, 50);
        link.m_FailAt = 0;
        EXPECT_EQ(twelve.PrefillBuffers(3), ZQAPI_E_DEVICE);
        EXPECT_EQ(link.m_Log, (std::vector<std::string>{"iostd 32 56", "iostd 31 50"}));
    }
}

}  // namespace MxDmaPrefillTestLocal
