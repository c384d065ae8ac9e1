// Teletext of a real broadcast: the subtitles of the capture, page by page as they were filed,
// against the subtitle file that an independent toolkit extracted from the same capture.

#include "Quillonview/teletext/TtDecoderMap.h"
#include "Quillonview/teletext/TtPageDump.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "platform/os/Utf8.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace TtRealStreamTestLocal {

using namespace Teletext;

namespace {

std::string PeerFile(const std::string& relative)
{
    return std::string(QV_SHARED_TESTDATA) + "/peer/" + relative;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);
}

// The texts of a subtitle file, one entry per cue, lines joined with '\n'.
std::vector<std::string> ReadSrtTexts(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> texts;
    std::string line, text;
    int state = 0;   // 0 number, 1 times, 2 text
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (state == 0) {
            if (!line.empty())
                state = 1;
        } else if (state == 1) {
            state = 2;
            text.clear();
        } else if (line.empty()) {
            texts.push_back(text);
            state = 0;
        } else {
            text += (text.empty() ? "" : "\n") + line;
        }
    }
    if (state == 2 && !text.empty())
        texts.push_back(text);
    return texts;
}

// A decoder that writes down the text of each new version of one page as it is filed.
class SubtitleRecorder final : public ZQTeletext {
public:
    SubtitleRecorder(std::int32_t pid, std::uint16_t page, std::vector<std::string>& texts)
        : ZQTeletext(pid), m_page(page), m_texts(texts)
    {
    }

protected:
    void OnPageAdded(const TtPage& page) override { Record(page); }
    void OnPageReplaced(const TtPage& page) override { Record(page); }

private:
    void Record(const TtPage& page)
    {
        if ((TtPage::MakeKey(page.page, 0) >> 16) != m_page || page.changeState != kChanged)
            return;
        std::string text;
        for (const auto& [row, line] : ComposePageText(page)) {
            std::string utf8 = Platform::Utf16ToUtf8(line);
            utf8.erase(0, utf8.find_first_not_of(' '));
            if (row == 0 || utf8.empty())
                continue;
            text += (text.empty() ? "" : "\n") + utf8;
        }
        if (!text.empty() && (m_texts.empty() || m_texts.back() != text))
            m_texts.push_back(text);
    }

    std::uint32_t m_page;
    std::vector<std::string>& m_texts;
};

// A decoder that writes down the text of rows 1 to 24 of one page every time it is filed anew.
class PageVersions final : public ZQTeletext {
public:
    PageVersions(std::int32_t pid, std::uint16_t page, std::vector<std::string>& versions)
        : ZQTeletext(pid), m_page(page), m_versions(versions)
    {
    }

protected:
    void OnPageAdded(const TtPage& page) override { Record(page); }
    void OnPageReplaced(const TtPage& page) override { Record(page); }

private:
    void Record(const TtPage& page)
    {
        if (page.page != m_page || page.changeState != kChanged)
            return;
        std::string text;
        for (const auto& [row, line] : ComposePageText(page)) {
            if (row >= 1 && row <= 24)
                text += Platform::Utf16ToUtf8(line) + "\n";
        }
        m_versions.push_back(text);
    }

    std::uint16_t m_page;
    std::vector<std::string>& m_versions;
};

}  // namespace

TEST(TtRealStream, SubtitlesOfTheCaptureEqualTheReferenceSubtitles)
{
    const std::string ts = PeerFile("input/test-012.ts");
    const std::string srt = PeerFile("reference/test-012/test-012.srt");
    if (!std::filesystem::exists(ts) || !std::filesystem::exists(srt))
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;

    std::vector<std::string> texts;
    TtDecoderMap map([&texts](std::int32_t pid) { return std::make_unique<SubtitleRecorder>(pid, 0x889, texts); });
    AnalysisDumpOptions options;
    options.teletext = &map;
    RunAnalysisDump(ReadBytes(ts), options);

    const std::vector<std::string> expected = ReadSrtTexts(srt);
    ASSERT_EQ(expected.size(), 9u);
    EXPECT_EQ(texts, expected);
}

TEST(TtRealStream, TheDumpListsTheMagazinePagesWithTheirTexts)
{
    const std::string ts = PeerFile("input/test-012.ts");
    if (!std::filesystem::exists(ts))
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    TtDecoderMap map;
    AnalysisDumpOptions options;
    options.teletext = &map;
    RunAnalysisDump(ReadBytes(ts), options);
    const std::string dump = DumpTeletextPages(map);
    // The index page of the service, with the French national characters.
    EXPECT_NE(dump.find("page 101/00 subcode 0000 national 4"), std::string::npos);
    EXPECT_NE(dump.find("Sous-titrage français"), std::string::npos);
    EXPECT_NE(dump.find("Déprogrammation"), std::string::npos);
    EXPECT_NE(dump.find("pid 1068 (0x042C)"), std::string::npos);
}

// The program plays a file in a loop. Where the capture comes round again, its first packets
// carry rows of a programme guide page of magazine 5 whose header went with the packets cut at
// the end of the file; in serial transmission every magazine shares one page in assembly, and
// there page 100 was being received. Every version of page 100 filed must be page 100.
TEST(TtRealStream, PlayingTheCaptureInALoopFilesOnlyWholePages)
{
    const std::string ts = PeerFile("input/test-012.ts");
    if (!std::filesystem::exists(ts))
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    std::vector<std::uint8_t> bytes = ReadBytes(ts);
    const std::size_t once = bytes.size();
    for (int pass = 1; pass < 3; ++pass)
        bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(once));

    std::vector<std::string> versions;
    TtDecoderMap map([&versions](std::int32_t pid) { return std::make_unique<PageVersions>(pid, 0x100, versions); });
    AnalysisDumpOptions options;
    options.teletext = &map;
    RunAnalysisDump(bytes, options);

    ASSERT_GE(versions.size(), 1u);
    EXPECT_NE(versions.front().find("20.50 DOUZE HOMMES EN COL"), std::string::npos) << versions.front();
    for (const std::string& version : versions)
        EXPECT_TRUE(version == versions.front()) << "page 100 filed with other rows:\n" << version;
    // Nothing was filed under the number of a time filling header.
    const ZQTeletext* decoder = map.FindDecoder(1068);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->transmissionMode, 1);
    for (const auto& [key, page] : decoder->pages)
        EXPECT_NE(key & 0xFF0000, 0xFF0000u) << std::hex << key;
}

}  // namespace TtRealStreamTestLocal
