#pragma once
// Composition of a stored teletext page into a grid of cells: the rows with their spacing
// attributes, the character sets in force and the size rules of double height and width.

#include "Quillonview/teletext/TtCharsets.h"
#include "Quillonview/teletext/TtPage.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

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

// One page link of the Magazine Organisation Table or of X/27/4-5. A page number whose low
// byte is 0xFF means no page.
struct TtPageLink {
    bool present = true;
    std::uint16_t page = 0x00FF;
    std::uint8_t highestSubpage = 0;
    // Default objects (POP and GPOP links): bits 0-1 type, 2-5 subpage, 6 pointer row, 7-8
    // triplet group, 9 upper half.
    std::uint32_t defaultObject[2] = {0, 0};

    bool HasPage() const { return (page & 0xFF) != 0xFF; }
};

// The page's DRCS, GDRCS, POP and GPOP links.
struct TtPageLinks {
    TtPageLink drcs;
    TtPageLink gdrcs;
    TtPageLink pop;
    TtPageLink gpop;
    // Bit 0 fallback, bits 1-2 side panels, bit 3 black background (from the POP link).
    std::uint32_t flags = 1;
    bool level35Enabled = false;
};

// A coloured key link of X/27/0: page number (magazine in bits 8-10) and subcode.
struct TtFlofLink {
    std::uint16_t page = 0x00FF;
    std::uint16_t subcode = 0;
};

// An object waiting for its pass: where its definition lies and where it goes.
struct TtObjectInvocation {
    const TtPage* page = nullptr;
    int row = 0;       // 1 to 25, or 26 plus the X/26 designation code
    int triplet = 0;   // 0 to 12
    int type = 0;      // 1 active, 2 adaptive, 3 passive
    bool localAllowed = false;
    int originColumn = 0;
    int originRow = 0;
    const char16_t* g0Set = nullptr;
    const char16_t* g2Set = nullptr;
};

constexpr int kComposedRows = 25;

// A rectangle in window pixels: left and top included, right and bottom excluded.
struct TtRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const TtRect&) const = default;
};

constexpr int kComposedColumns = 56;

// The composed page: codes and attribute words of 25 rows by 56 columns (left panel, 40 main
// columns, right panel).
struct TtComposedPage {
    std::uint16_t chars[kComposedRows][kComposedColumns];
    std::uint32_t attrs[kComposedRows][kComposedColumns];
    const TtPage* drcsSource[kComposedRows][kComposedColumns];
    std::vector<TtObjectInvocation> adaptiveInvocations;
    std::vector<TtObjectInvocation> passiveInvocations;
    std::uint32_t defaultAttr = 7;
    std::uint32_t rowFlags[kComposedRows] = {};
    int mainColumn = 0;
    int rightPanelColumn = 40;
    int leftPanelWidth = 0;
    int rightPanelWidth = 0;
    const TtPage* gdrcsPage = nullptr;
    const TtPage* drcsPage = nullptr;
    // The cell size of the last layout (0 until the page is laid out after a composition).
    double cellWidth = 0;
    double cellHeight = 0;
    // How the page fits into a window: the share of the width (with side panels: of
    // panelHorizontalFill) and of the height it may take, the width to height range per 40
    // columns, and the smallest page height. A factor of 0 is not applied.
    double verticalFill = 0.9;
    double horizontalFill = 0.9;
    double panelHorizontalFill = 0.97;
    double minAspect = 4.0 / 3.0;
    double maxAspect = 4.0 / 3.0;
    std::int32_t minPageHeight = 225;

    TtComposedPage() { Reset(); }
    // Empties the cells and the object lists; the layout factors stay.
    void Reset();

    // One row's main columns as text: characters as they are, mosaics as block characters,
    // covered cells and attribute cells as spaces; trailing spaces cut.
    std::u16string RowText(int row) const;
};

// Where the composer finds other pages (objects, DRCS) and magazine packets.
class ZQTeletextViewBase {
public:
    using LogCallback = void (*)(void* context, int level, const char16_t* text);

    virtual ~ZQTeletextViewBase() = default;
    // The stored page with exactly this key (magazine bits 0 read as 8), or null.
    virtual const TtPage* GetPage(std::uint32_t key) const = 0;
    // The stored M/29 packet of a magazine (low three bits) and designation code, or null.
    virtual const std::uint8_t* GetMagazinePacket(int magazine, int designation) const = 0;

    // Where the composer's commentary on enhancement data goes; unset, nothing is formatted.
    LogCallback logCallback = nullptr;
    void* logContext = nullptr;
};

class TtComposer;

// The interpreter state of the page's own enhancement data or of one object.
struct TtObjectContext {
    int type = 0;   // 0 the page's own data, 1 active, 2 adaptive, 3 passive
    bool localAllowed = true;
    int minRow = 0;
    int row = 0;
    int column = 0;   // 0-39 main area, 40-55 right panel, 56-71 left panel
    int previousColumn = 0;
    int originRow = 0;
    int originColumn = 0;
    std::uint32_t attr = 7;
    std::uint32_t attrMask = 0;
    const TtPage* gdrcsPage = nullptr;
    const TtPage* drcsPage = nullptr;
    std::uint32_t lastMask = 0;
    int lastColumn = -1;
    const char16_t* g0Set = nullptr;
    const char16_t* g2Set = nullptr;
    bool originPending = false;
    int modifierRow = 0;
    int modifierColumn = 0;
    TtComposedPage* out = nullptr;
    int columnOffset = 0;
    int firstColumn = 0;
    int endColumn = 40;
    int lastLoggedRow = -1;

    // Chooses the area (main, right or left panel) that holds a triplet column.
    void SelectArea(int originCol);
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
    // The font family the renderer draws text with (empty: the application's).
    std::u16string fontName;
    std::set<std::uint32_t> requestedPages;
    TtPageLinks pageLinks;
    int leftPanelWidth = 0;
    int rightPanelWidth = 0;
    std::uint8_t rowColour = 0;
    std::uint8_t screenColour = 0;
    std::uint8_t rowColours[26] = {};
    bool row24Enabled = false;
    int g0Designation = -1;
    int secondG0Designation = -1;
    bool blackBackgroundSubstitution = false;
    int colourRemap = 0;
    std::uint32_t clut[32] = {};
    std::uint32_t dclut4Normal[4] = {};
    std::uint32_t dclut4Global[4] = {};
    std::uint32_t dclut16Normal[16] = {};
    std::uint32_t dclut16Global[16] = {};
    // 0 to 5, one step every 250 ms.
    std::uint32_t flashPhase = 0;
    // Where the page was last laid out in its window (empty before the first layout).
    TtRect pageRect;
    int openObjects = 0;
    int objectCount = 0;
    TtFlofLink flofLinks[6];
    std::uint8_t linkControl = 15;
    const char16_t* g0Set = nullptr;
    const char16_t* g2Set = nullptr;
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
    // A page from the page source by key (magazine 0 read as 8), remembered in requestedPages.
    const TtPage* RequestPage(std::uint32_t key);

    // Page and magazine functions: character set designations, side panels, screen and row
    // colours, colour maps and DRCS colour maps of X/28 and M/29.
    void ReadPageFunctions();
    enum PageFunctionSource { kX28_0, kX28_4, kM29_0, kM29_4 };
    bool ReadPageFunctionPacket(const std::uint8_t* packet, PageFunctionSource which);
    bool ReadColourMap(const std::uint8_t* packet, PageFunctionSource which);
    bool ReadDrcsColourMaps(const std::uint8_t* packet);
    // The coloured key links and link control byte of X/27/0.
    void ReadLinkControl();
    // The page's entry in its magazine's Magazine Organisation Table.
    void ApplyMot();
    // The links of X/27/4 and X/27/5.
    void ReadCompositionalLinks();

    // Enhancement data: the page's own X/26 triplets, objects and their invocations.
    void ParseLocalEnhancements(TtComposedPage& out);
    bool InterpretTriplet(TtObjectContext& ctx, const std::uint8_t* triplet);
    void InvokeObject(TtObjectContext& ctx, int type, std::uint32_t key, int pointerRow, int pointerPosition,
                      int originColumn, int originRow);
    void InvokeLocalObject(TtObjectContext& ctx, int type, int designation, int triplet, int originColumn,
                           int originRow);
    void InvokeDefaultObject(TtComposedPage& out, int type, const TtPageLink& link, int number, bool gpop);
    void RunObject(TtComposedPage& out, const TtObjectInvocation& invocation);

    // Sends a formatted diagnostic to the page source's log sink, when there is one.
    void Log(const char16_t* format, ...) const;
    bool Logging() const { return pageSource != nullptr && pageSource->logCallback != nullptr; }

private:
    void StartObject(TtObjectContext& ctx, const TtObjectInvocation& invocation);
    void QueueInvocation(TtObjectContext& ctx, const TtObjectInvocation& invocation);
    void ApplyFullRowColour(TtComposedPage& out, int row, std::uint32_t colour);
    std::uint8_t Level1Code(const TtComposedPage& out, int row, int column) const;
    void PlaceCharacter(TtObjectContext& ctx, std::uint16_t code, std::uint32_t kind, const TtPage* drcs);
    void ApplyAttributes(TtObjectContext& ctx, std::uint32_t mask, std::uint32_t value, int mode);
    void ApplyAdaptive(TtObjectContext& ctx);
    void ResetObjectAttributes(TtObjectContext& ctx);

    std::uint32_t ForegroundClut() const;
    std::uint32_t BackgroundClut() const;
    std::uint32_t DefaultBackground() const;
};

}  // namespace Teletext
