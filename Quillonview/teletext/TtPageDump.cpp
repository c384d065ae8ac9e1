/*
 * Turns stored pages into readable text. DumpTeletextPages walks the decoders and their pages,
 * writes a heading line for each and then appends the rows that ComposePageText returns. That
 * function runs a level 1 composition for one page, so enhancements of higher levels do not show
 * in the dump.
 */
#include "Quillonview/teletext/TtPageDump.h"

#include "Quillonview/teletext/TtComposer.h"
#include "Quillonview/teletext/TtDecoderMap.h"
#include "platform/os/Utf8.h"

#include <cstdio>
#include <memory>

namespace Teletext {

std::vector<std::pair<int, std::u16string>> ComposePageText(const TtPage& page, int region)
{
    TtComposer composer;
    composer.page = &page;
    composer.region = region;
    composer.level = TtComposer::kLevel1;
    auto composed = std::make_unique<TtComposedPage>();
    composer.Compose(*composed);
    std::vector<std::pair<int, std::u16string>> rows;
    // Skipped rows leave gaps in the numbering, which is why the row number travels with its text.
    for (int row = 0; row < kComposedRows; ++row) {
        std::u16string text = composed->RowText(row);
        if (!text.empty())
            rows.emplace_back(row, std::move(text));
    }
    return rows;
}

namespace {

// Every name brings its own leading space, so the result can follow the national option number
// directly and is empty when no listed bit is set. Control 0x28 gives " erase subtitle".
std::string Flags(std::uint32_t control)
{
    static const struct {
        std::uint32_t bit;
        const char* name;
    } kFlags[] = {{kC4ErasePage, "erase"},           {kC5Newsflash, "newsflash"}, {kC6Subtitle, "subtitle"},
                  {kC7SuppressHeader, "no-header"}, {kC8Update, "update"},       {kC9InterruptedSequence, "interrupted"},
                  {kC10InhibitDisplay, "inhibit"},  {kC11MagazineSerial, "serial"}};
    std::string text;
    for (const auto& f : kFlags) {
        if ((control & f.bit) != 0) {
            text += ' ';
            text += f.name;
        }
    }
    return text;
}

}  // namespace

std::string DumpTeletextPages(const TtDecoderMap& map, int region)
{
    std::string out;
    char line[160];
    for (const auto& [pid, decoder] : map.Decoders()) {
        std::snprintf(line, sizeof line, "pid %d (0x%04X): %zu pages\n", pid, static_cast<unsigned>(pid),
                      decoder->pages.size());
        out += line;
        for (const auto& [key, page] : decoder->pages) {
            // The key already holds magazine 8 as 8: 0x08500002 prints as 850/02.
            std::snprintf(line, sizeof line, "page %03X/%02X subcode %04X national %u%s\n", (key >> 16) & 0xFFF,
                          key & 0xFF, page.subcode, page.control & kNationalOptionMask, Flags(page.control).c_str());
            out += line;
            for (const auto& [row, text] : ComposePageText(page, region)) {
                std::snprintf(line, sizeof line, "  %2d|", row);
                out += line;
                // Appended directly instead of through the line buffer, so its 160 bytes do not
                // limit the row text.
                out += Platform::Utf16ToUtf8(text);
                out += '\n';
            }
        }
    }
    return out;
}

}  // namespace Teletext
