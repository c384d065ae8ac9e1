#pragma once
// Line-21 caption decoder: turns the byte pairs of the two NTSC fields into caption memories,
// screens of 15 rows by 32 text columns (plus a margin column on each side) in which every cell
// holds a UTF-16 character and an attribute word.
//
// The decoder is not thread-safe: one thread feeds it, and whoever resets it from another thread
// must hold the same lock the feeding thread holds.

#include <cstdint>

namespace CCDecoder {

constexpr int Rows = 15;
constexpr int Columns = 34;          // column 0 and 33 are margins, 1..32 hold text
constexpr int LastColumn = 32;

// Attribute word of a cell.
namespace Attr {
constexpr std::uint32_t ForegroundMask = 0x7;
constexpr int BackgroundShift = 3;
constexpr std::uint32_t BackgroundMask = 0x7u << BackgroundShift;
constexpr int OpacityShift = 6;
constexpr std::uint32_t OpacityMask = 0x3u << OpacityShift;
constexpr std::uint32_t Underline = 1u << 8;
constexpr std::uint32_t Italics = 1u << 9;
constexpr std::uint32_t Flash = 1u << 10;
constexpr int KindShift = 12;
constexpr std::uint32_t KindMask = 0xFu << KindShift;
constexpr std::uint32_t Default = 0x38;   // white on opaque black, kind 0

constexpr std::uint32_t Foreground(std::uint32_t a) { return a & ForegroundMask; }
constexpr std::uint32_t Background(std::uint32_t a) { return (a & BackgroundMask) >> BackgroundShift; }
constexpr std::uint32_t Opacity(std::uint32_t a) { return (a & OpacityMask) >> OpacityShift; }
constexpr std::uint32_t Kind(std::uint32_t a) { return (a & KindMask) >> KindShift; }
constexpr std::uint32_t WithKind(std::uint32_t a, std::uint32_t k) { return (a & ~KindMask) | (k << KindShift); }
}  // namespace Attr

// Cell kinds: what last wrote a cell.
enum CellKind : std::uint32_t {
    KindEmpty = 0,
    KindCharacter = 1,
    KindPreamble = 2,
    KindBackground = 3,
    KindForegroundBlack = 4,
    KindMidRowColour = 5,
    KindMidRowItalics = 6,
    KindFlash = 7,
};

enum Colour : std::uint32_t { White, Green, Blue, Cyan, Red, Yellow, Magenta, Black };

// RGB of a colour index, 0xRRGGBB.
std::uint32_t ColourRgb(std::uint32_t index);

enum Mode : std::int32_t { RollUp2 = 0, RollUp3 = 1, RollUp4 = 2, PopOn = 3, PaintOn = 4, Text = 5 };

struct CaptionMemory {
    std::uint16_t characters[Rows][Columns];
    std::uint32_t attributes[Rows][Columns];
    bool changed = false;
    std::int32_t renderMode = 5;   // 0..2: roll-up window of 2..4 rows ending at baseRow; else all rows
    std::int32_t baseRow = 14;

    CaptionMemory() { Erase(); }
    void Erase();
    void EraseRow(int row, int fromColumn = 0, int toColumn = Columns - 1);
};

class ChannelDecoder {
public:
    ChannelDecoder(std::int32_t id);
    ChannelDecoder(const ChannelDecoder&) = delete;
    ChannelDecoder& operator=(const ChannelDecoder&) = delete;

    // One pair for this channel, parity already stripped.
    void Decode(std::uint8_t d, std::uint8_t e);
    void Reset();

    CaptionMemory& Displayed() { return *displayed_; }
    const CaptionMemory& Displayed() const { return *displayed_; }
    const CaptionMemory& Memory(int i) const { return memories_[i]; }
    std::int32_t Id() const { return id_; }
    bool IsText() const { return text_; }
    std::int32_t CursorColumn() const { return column_; }
    std::int32_t CursorRow() const { return row_; }
    std::int32_t CurrentMode() const { return mode_; }
    std::int32_t ShownIndex() const { return shown_; }
    std::uint32_t CurrentAttribute() const { return attribute_; }

private:
    void WriteCharacter(std::uint16_t c);
    void ControlCode(std::uint8_t d, std::uint8_t e);
    void Miscellaneous(std::uint8_t e);
    void Preamble(std::uint8_t d, std::uint8_t e);
    void SetCellKind(std::uint32_t kind);
    void PropagateAttributes();
    void StoreAttributeAndSpace();
    void Finish();
    void Forward();
    void Changed();
    void Mark(std::int32_t renderMode);
    void ShowShown();
    void EraseBoth();

    CaptionMemory* displayed_;
    std::int32_t id_;
    bool text_;
    CaptionMemory memories_[2];
    CaptionMemory* write_;
    std::int32_t column_ = 1;
    std::int32_t row_ = 14;
    std::int32_t mode_ = PopOn;
    std::int32_t shown_ = 1;
    std::uint32_t attribute_ = Attr::Default;
};

class FieldDecoder {
public:
    explicit FieldDecoder(std::int32_t field);

    // One pair of this field, as received (parity bits included).
    void Decode(std::uint8_t b1, std::uint8_t b2);

    ChannelDecoder& DataChannel(int i) { return *channels_[i]; }
    ChannelDecoder& TextChannel() { return text_; }
    std::int32_t CurrentDataChannel() const { return dataChannel_; }
    bool TextMode() const { return textMode_; }
    bool XdsActive() const { return xds_; }
    // Leaves text mode and XDS skipping (the last control pair and data channel stay).
    void ClearModes() { textMode_ = false; xds_ = false; }

private:
    ChannelDecoder data1_;
    ChannelDecoder data2_;
    ChannelDecoder* channels_[2];
    ChannelDecoder text_;
    std::uint8_t last1_ = 0;
    std::uint8_t last2_ = 0;
    std::int32_t field_;
    std::int32_t dataChannel_ = 0;
    bool textMode_ = false;
    bool xds_ = false;
};

bool OddParity(std::uint8_t b);

}  // namespace CCDecoder
