#pragma once
// Composition of a stored teletext page into a grid of cells: the rows with their spacing
// attributes, the character sets in force and the size rules of double height and width.

#include "Quillonview/teletext/TtCharsets.h"
#include "Quillonview/teletext/TtPage.h"

#include <cstdint>
#include <set>
#include <string>

namespace Teletext {

// Bits of a cell's attribute word.
namespace TtCellAttr {
constexpr std::uint32_t kForegroundMask = 0x1F;
constexpr int kBackgroundShift = 5;
constexpr std::uint32_t kBackgroundMask = 0x1F << kBackgroundShift;
constexpr int kSizeShift = 10;
constexpr std::uint32_t kSizeMask = 3u << kSizeShift;
constexpr std::uint32_t kDoubleHeight = 1u << kSizeShift;
constexpr std::uint32_t kDoubleWidth = 2u << kSizeShift;
constexpr std::uint32_t kDoubleSize = 3u << kSizeShift;
constexpr int kFlashModeShift = 12;
constexpr std::uint32_t kFlashMask = 0xFu << kFlashModeShift;   // mode and rate
constexpr std::uint32_t kSeparated = 1u << 16;
constexpr std::uint32_t kBoxed = 1u << 17;
constexpr std::uint32_t kConcealed = 1u << 18;
constexpr std::uint32_t kSecondG0 = 1u << 19;
constexpr std::uint32_t kHold = 1u << 20;
constexpr std::uint32_t kInvert = 1u << 21;
constexpr std::uint32_t kItalics = 1u << 22;
constexpr std::uint32_t kBold = 1u << 23;
constexpr std::uint32_t kProportional = 1u << 24;
constexpr std::uint32_t kUnderline = 1u << 25;
constexpr int kKindShift = 26;
constexpr std::uint32_t kKindMask = 3u << kKindShift;
constexpr std::uint32_t kKindG1 = 1u << kKindShift;
constexpr std::uint32_t kKindG3 = 3u << kKindShift;
constexpr std::uint32_t kDrcs = 1u << 28;
constexpr std::uint32_t kCovered = 1u << 29;
// The bits a double-width character hands to the cell on its right.
constexpr std::uint32_t kCharacterBits = 0x3FFFFFF;

constexpr std::uint32_t Foreground(std::uint32_t attr) { return attr & kForegroundMask; }
constexpr std::uint32_t Background(std::uint32_t attr) { return (attr & kBackgroundMask) >> kBackgroundShift; }
constexpr std::uint32_t Size(std::uint32_t attr) { return (attr & kSizeMask) >> kSizeShift; }
}  // namespace TtCellAttr

constexpr int kComposedRows = 25;
constexpr int kComposedColumns = 56;

// The composed page: codes and attribute words of 25 rows by 56 columns (left panel, 40 main
// columns, right panel).
struct TtComposedPage {
    std::uint16_t chars[kComposedRows][kComposedColumns];
    std::uint32_t attrs[kComposedRows][kComposedColumns];
    const TtPage* drcsSource[kComposedRows][kComposedColumns];
    std::uint32_t defaultAttr = 7;
    std::uint32_t rowFlags[kComposedRows] = {};
    int mainColumn = 0;
    int rightPanelColumn = 40;
    int leftPanelWidth = 0;
    int rightPanelWidth = 0;
    const TtPage* gdrcsPage = nullptr;
    const TtPage* drcsPage = nullptr;

    TtComposedPage() { Reset(); }
    void Reset();

    // One row's main columns as text: characters as they are, mosaics as block characters,
    // covered cells and attribute cells as spaces; trailing spaces cut.
    std::u16string RowText(int row) const;
};

// Where the composer finds other pages (objects, DRCS) and magazine packets.
class ZQTeletextViewBase {
public:
    virtual ~ZQTeletextViewBase() = default;
    virtual const TtPage* GetPage(std::uint32_t key) const = 0;
    virtual const std::uint8_t* GetMagazinePacket(int magazine, int designation) const = 0;
};

class TtComposer {
public:
    // Levels as the views set them: 10, 15, 25 or 35.
    static constexpr int kLevel1 = 10;
    static constexpr int kLevel15 = 15;
    static constexpr int kLevel25 = 25;
    static constexpr int kLevel35 = 35;

    const TtPage* page = nullptr;
    int level = kLevel35;
    int region = 2;
    bool showAttributes = false;
    bool showConcealed = false;
    std::set<std::uint32_t> requestedPages;
    bool level35Enabled = false;
    std::uint8_t rowColour = 0;
    std::uint8_t screenColour = 0;
    std::uint8_t rowColours[26] = {};
    bool row24Enabled = false;
    int g0Designation = -1;
    int secondG0Designation = -1;
    bool blackBackgroundSubstitution = false;
    int colourRemap = 0;
    std::uint32_t clut[32] = {};
    const char16_t* g0Set = nullptr;
    const char16_t* nationalSubset = nullptr;
    const char16_t* secondG0Set = nullptr;
    const char16_t* secondNationalSubset = nullptr;
    const ZQTeletextViewBase* pageSource = nullptr;

    // Composes `page` into `out`; false (and nothing composed) without a page.
    bool Compose(TtComposedPage& out);
    // The Unicode character of a 7-bit code in the primary or the second G0 set.
    char16_t MapG0(std::uint8_t code, bool second) const;
    // The four default colour maps (CLUT 1 entry 0 transparent).
    void ResetDefaultCluts();
    // Decodes one row of level 1 bytes into `count` cells of the composed page from `column`.
    void DecodeLevel1Row(TtComposedPage& out, int row, int column, const std::uint8_t* bytes, int count);

private:
    std::uint32_t ForegroundClut() const;
    std::uint32_t BackgroundClut() const;
    std::uint32_t DefaultBackground() const;
};

}  // namespace Teletext
