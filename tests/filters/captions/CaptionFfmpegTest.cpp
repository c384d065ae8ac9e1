// The CEA-608 decoder against ffmpeg's caption decoder: an H.264 stream carries a script of
// pop-on captions as A/53 caption data; ffmpeg turns the stream's CC1 into subtitles, and the
// screens our decoder shows for the same byte pairs must hold the same texts in the same order.
#include "filters/common/captions/CaptionDecoder.h"
#include "filters/common/A53Sei.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace CaptionFfmpegTestLocal {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

bool RunCommand(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes ReadFile(const fs::path& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::uint8_t WithParity(std::uint8_t b)
{
    b &= 0x7F;
    int ones = 0;
    for (int i = 0; i < 7; ++i)
        ones += (b >> i) & 1;
    return ones % 2 == 0 ? std::uint8_t(b | 0x80) : b;
}


using Pair = std::pair<std::uint8_t, std::uint8_t>;

// The pairs of one caption: load, place on a row, write, and show at the end of caption; control
// codes twice, as broadcasters send them.
void Caption(std::vector<Pair>& script, const std::vector<std::pair<Pair, std::string>>& rows)
{
    const auto control = [&](std::uint8_t a, std::uint8_t b) {
        script.emplace_back(WithParity(a), WithParity(b));
        script.emplace_back(WithParity(a), WithParity(b));
    };
    control(0x14, 0x20);   // resume caption loading
    control(0x14, 0x2E);   // erase the memory being loaded
    for (const auto& [preamble, text] : rows) {
        control(preamble.first, preamble.second);
        for (std::size_t i = 0; i < text.size(); i += 2)
            script.emplace_back(WithParity(std::uint8_t(text[i])),
                                i + 1 < text.size() ? WithParity(std::uint8_t(text[i + 1])) : std::uint8_t(0x80));
    }
    control(0x14, 0x2F);   // end of caption: show it
}

// The rows of a screen, columns 1 to 32, trailing blanks removed; empty rows left out.
std::vector<std::string> ScreenRows(const CCDecoder::CaptionMemory& m)
{
    std::vector<std::string> rows;
    for (int r = 0; r < CCDecoder::Rows; ++r) {
        std::u16string line;
        for (int c = 1; c <= CCDecoder::LastColumn; ++c)
            line.push_back(m.characters[r][c] ? char16_t(m.characters[r][c]) : u' ');
        const auto last = line.find_last_not_of(u" \u00A0");
        if (last == std::u16string::npos)
            continue;
        rows.push_back(Utf8(line.substr(0, last + 1)));
    }
    return rows;
}

// The text blocks of a subtitle file, each a list of lines: the font and placement marks taken
// out, hard blanks made blanks, trailing blanks removed. The decoders differ in one glyph by
// design: the music note (0x11 0x37) is U+266B here and U+266A in ffmpeg.
std::vector<std::vector<std::string>> SrtBlocks(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::vector<std::string>> blocks;
    std::string line;
    int state = 0;   // 0 number, 1 times, 2 text
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            state = 0;
            continue;
        }
        if (state == 0) {
            state = 1;
        } else if (state == 1) {
            state = 2;
            blocks.emplace_back();
        } else {
            for (const std::string mark : {"<font face=\"Monospace\">", "</font>", "{\\an7}"})
                for (std::size_t at; (at = line.find(mark)) != std::string::npos;)
                    line.erase(at, mark.size());
            for (std::size_t at; (at = line.find("\\h")) != std::string::npos;)
                line.replace(at, 2, " ");
            for (std::size_t at; (at = line.find("\u266A")) != std::string::npos;)
                line.replace(at, 3, "\u266B");
            const auto last = line.find_last_not_of(' ');
            blocks.back().push_back(last == std::string::npos ? "" : line.substr(0, last + 1));
        }
    }
    return blocks;
}

TEST(CaptionDecoderAgainstFfmpeg, PopOnCaptionsGiveTheSameTextsAsFfmpegsDecoder)
{
    if (!RunCommand("ffmpeg -version"))
        GTEST_SKIP() << "ffmpeg is needed to make and decode the stream";
    char pattern[] = "/tmp/qv-cc-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{dir};

    // Three captions, the second on two rows with an indent, and a music note.
    std::vector<Pair> script;
    const Pair row15 = {0x14, 0x70}, row14 = {0x14, 0x50}, row13Indent8 = {0x13, 0x54}, row2 = {0x11, 0x70};
    Caption(script, {{row15, "HELLO FROM THE ANALYZER"}});
    for (int i = 0; i < 20; ++i)
        script.emplace_back(0x80, 0x80);
    Caption(script, {{row13Indent8, "TWO ROWS"}, {row14, "of mixed Case, 100%!"}});
    for (int i = 0; i < 20; ++i)
        script.emplace_back(0x80, 0x80);
    std::vector<Pair> third;
    Caption(third, {{row2, "TOP ROW "}});
    // The music note goes in before the end of caption.
    third.insert(third.end() - 2, {WithParity(0x11), WithParity(0x37)});
    third.insert(third.end() - 2, {WithParity(0x11), WithParity(0x37)});
    script.insert(script.end(), third.begin(), third.end());
    for (int i = 0; i < 20; ++i)
        script.emplace_back(0x80, 0x80);
    script.emplace_back(WithParity(0x14), WithParity(0x2C));   // erase displayed memory
    script.emplace_back(WithParity(0x14), WithParity(0x2C));
    for (int i = 0; i < 30; ++i)
        script.emplace_back(0x80, 0x80);

    const int pictures = int(script.size()) + 5;
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=30 -frames:v " + std::to_string(pictures) +
                    " -c:v libx264 -pix_fmt yuv420p -g 300 -bf 0 -bsf:v h264_metadata=aud=insert -f h264 '" +
                    (dir / "v.h264").string() + "'"));
    const Bytes es = ReadFile(dir / "v.h264");
    std::vector<Bytes> units;
    std::size_t start = 0;
    for (std::size_t i = 4; i + 4 <= es.size(); ++i)
        if (i + 4 == es.size() ||
            (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 0 && es[i + 3] == 1 && (es[i + 4] & 0x1F) == 9)) {
            units.emplace_back(es.begin() + std::ptrdiff_t(start),
                               i + 4 == es.size() ? es.end() : es.begin() + std::ptrdiff_t(i));
            start = i;
        }
    ASSERT_EQ(units.size(), std::size_t(pictures));
    Bytes withCaptions;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Pair p = i < script.size() ? script[i] : Pair{0x80, 0x80};
        const Bytes sei = A53Sei({0xFC, p.first, p.second, 0xFD, 0x80, 0x80});
        units[i].insert(units[i].begin() + 6, sei.begin(), sei.end());
        withCaptions.insert(withCaptions.end(), units[i].begin(), units[i].end());
    }
    {
        std::ofstream out(dir / "cc.h264", std::ios::binary);
        out.write(reinterpret_cast<const char*>(withCaptions.data()), std::streamsize(withCaptions.size()));
    }
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -framerate 30 -f h264 -i '" + (dir / "cc.h264").string() +
                    "' -c copy -f mpegts '" + (dir / "cc.ts").string() + "'"));
    ASSERT_TRUE(RunCommand("cd '" + dir.string() + "' && ffmpeg -v error -y -f lavfi -i 'movie=cc.ts[out0+subcc]' -map 0:1 cc.srt"));
    const auto reference = SrtBlocks(dir / "cc.srt");
    ASSERT_FALSE(reference.empty()) << "ffmpeg found no captions";

    // Our decoder on the same pairs: every new non-empty screen of CC1.
    CCDecoder::FieldDecoder field(1);
    std::vector<std::vector<std::string>> screens;
    for (const Pair& p : script) {
        field.Decode(p.first, p.second);
        const std::vector<std::string> rows = ScreenRows(field.DataChannel(0).Displayed());
        if (!rows.empty() && (screens.empty() || screens.back() != rows))
            screens.push_back(rows);
    }
    EXPECT_EQ(screens, reference);
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[1].front(), "        TWO ROWS");
    EXPECT_EQ(screens[2].back(), "TOP ROW \u266B");
}

}  // namespace

}  // namespace CaptionFfmpegTestLocal
