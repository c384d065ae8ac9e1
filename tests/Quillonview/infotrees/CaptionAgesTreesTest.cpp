// Caption ages of a file analysed in one pass, far faster than real time: an MPEG-2 video stream
// whose CEA-608 captions stop 20 s into its 200 s. The PID tree, as `qv-tsdump --trees` prints
// it, gives the age on the stream's own clock (about three minutes), not on the wall clock the
// analysis ran by (which saw both within a blink).

#include "Quillonview/infotrees/DocumentTreesDump.h"

#include "StreamAnalysis.h"
#include "TsBuild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

namespace CaptionAgesTreesTestLocal {

using namespace InfoTreeTest;

namespace {

constexpr std::uint16_t kPmtPid = 0x100;
constexpr std::uint16_t kVideoPid = 0x101;

// An MPEG-2 access unit's headers: 720x576 4:3 at 25 Hz with its sequence extension, the ATSC
// caption user data (CC1: a control code pair, then padding) when asked, and a picture header.
Bytes AccessUnit(bool captions)
{
    Bytes es = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0xFF, 0xFF, 0xE0, 0x00,
                0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};
    if (captions) {
        es.insert(es.end(), {0x00, 0x00, 0x01, 0xB2, 'G', 'A', '9', '4', 0x03, 0xC2, 0xFF,
                             0xFC, 0x94, 0x20, 0xFC, 0x80, 0x80, 0xFF});
    }
    es.insert(es.end(), {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8});
    return es;
}

// One access unit a second for `seconds` seconds, the first `captioned` of them with captions,
// each in its own PES with the PCR of its second, and null packets; PAT and PMT every ten
// seconds.
Bytes VideoStream(int seconds, int captioned)
{
    const Bytes pat = Section(0x00, 1, {0x00, 0x01, static_cast<std::uint8_t>(0xE0 | (kPmtPid >> 8)), kPmtPid & 0xFF});
    const Bytes pmt = Section(0x02, 1,
                              {static_cast<std::uint8_t>(0xE0 | (kVideoPid >> 8)), kVideoPid & 0xFF, 0xF0, 0x00, 0x02,
                               static_cast<std::uint8_t>(0xE0 | (kVideoPid >> 8)), kVideoPid & 0xFF, 0xF0, 0x00});
    Bytes ts;
    std::uint8_t patCc = 0, pmtCc = 0, videoCc = 0;
    for (int second = 0; second < seconds; ++second) {
        if (second % 10 == 0) {
            Bytes psi = {0x00};
            psi.insert(psi.end(), pat.begin(), pat.end());
            Packetize(ts, 0, psi, patCc);
            psi = {0x00};
            psi.insert(psi.end(), pmt.begin(), pmt.end());
            Packetize(ts, kPmtPid, psi, pmtCc);
        }
        Bytes pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00};
        const Bytes es = AccessUnit(second < captioned);
        pes.insert(pes.end(), es.begin(), es.end());
        Packetize(ts, kVideoPid, pes, videoCc, std::uint64_t(second + 1) * 27'000'000);
        // Null packets, so that the dump's read steps stay well below a second of the stream.
        for (int i = 0; i < 6; ++i) {
            Bytes null = {0x47, 0x1F, 0xFF, 0x10};
            null.resize(188, 0xFF);
            ts.insert(ts.end(), null.begin(), null.end());
        }
    }
    return ts;
}

}  // namespace

std::string PidTree(const Bytes& ts)
{
    std::string text;
    Analyse(ts, [&](TsAnalyser& analyser) {
        text = DumpDocumentTrees(analyser.GetPidDatabase(), analyser.GetTsInfoDatabase(), analyser.GetRawTables(),
                                 &BuiltInDecoder(), analyser.GetStandard());
    });
    return text;
}

TEST(CaptionAgesTrees, AFileAnalysedFasterThanRealTimeAgesItsCaptionsByItsOwnClock)
{
    const std::string text = PidTree(VideoStream(200, 20));
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex("CC1:  absent (\\d+) min (\\d+)s"))) << text;
    const int age = std::stoi(match[1]) * 60 + std::stoi(match[2]);
    EXPECT_GE(age, 175) << text;
    EXPECT_LE(age, 185) << text;
    EXPECT_EQ(text.find("present"), std::string::npos) << text;
}

TEST(CaptionAgesTrees, CaptionsToTheEndStayPresent)
{
    // The stream's description never changes, so the kept record is not replaced; the times of
    // its captions follow all the same.
    const std::string text = PidTree(VideoStream(200, 200));
    EXPECT_NE(text.find("CC1:  present"), std::string::npos) << text;
    EXPECT_EQ(text.find("absent "), std::string::npos) << text;
}

}  // namespace CaptionAgesTreesTestLocal
