#pragma once
// Draws the displayed memory of one caption channel into a BGRA image (straight alpha, rows top
// down, 4 bytes a pixel), and reports the rectangles that bound what was drawn so that only those
// areas need blending over the picture.
//
// Text is drawn with FreeType from a monospaced font file, squeezed horizontally so that every
// character takes exactly one caption cell and one text line is exactly one row high. The face is
// DejaVu Sans Mono, which the dependencies install: the typewriter and console families a
// desktop of another system offers first are not fonts of this one. When no
// font file can be opened, backgrounds and underlines are still drawn but no glyphs
// (`CaptionFonts::Ready()` says which).
//
// The image stays in BGRA: conversion to the output picture's pixel family is the caller's.

#include "filters/common/captions/CaptionDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace CCDecoder {

// What the caption thread asks to be drawn: channel 0 off; 1..4 CC1..CC4; 5, 6 the text services
// of fields 1 and 2. Width and height are the output picture's, aspect x:y its display ratio.
struct CaptionRenderParams {
    std::int32_t channel = 1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t aspectX = 0;
    std::int32_t aspectY = 0;
    std::int32_t pixelFormat = 0;
};

// Same layout as a Win32 RECT: the converter reads it as one.
struct CaptionRect {
    std::int32_t left, top, right, bottom;
};

struct CaptionImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;   // width * height * 4

    void Reset(int w, int h);
    std::uint8_t* Pixel(int x, int y) { return &bgra[(std::size_t(y) * width + x) * 4]; }
    const std::uint8_t* Pixel(int x, int y) const { return &bgra[(std::size_t(y) * width + x) * 4]; }
};

// Where the caption cells lie on a picture.
struct CaptionGeometry {
    bool wide = false;
    double rowHeight = 0;
    double cellWidth = 0;
    double x0 = 0;      // left of column 0
    double y0 = 0;      // top of row 0
    double width = 0;   // columns 0..33

    static CaptionGeometry For(int width, int height, int aspectX);
    double ColumnX(int column) const { return x0 + column * cellWidth; }
    double RowY(int row) const { return y0 + row * rowHeight; }
};

// The monospaced regular and italic faces, sized for one geometry.
class CaptionFonts {
public:
    CaptionFonts();
    ~CaptionFonts();
    CaptionFonts(const CaptionFonts&) = delete;
    CaptionFonts& operator=(const CaptionFonts&) = delete;

    // Sizes the faces for the geometry; nothing happens when it equals the last set-up.
    void Setup(double cellWidth, double rowHeight, const std::string& regularPath = {},
               const std::string& italicPath = {});
    void Reset();

    bool Ready() const { return faces_[0] != nullptr; }
    FT_FaceRec_* FaceFor(std::uint32_t attribute);   // italic when the attribute says so
    double Scale() const { return scale_; }
    double Ascent() const { return ascent_; }
    double EmSize() const { return emSize_; }
    bool Hint() const { return hint_; }

    static std::string DefaultRegular();
    static std::string DefaultItalic();

private:
    FT_LibraryRec_* library_ = nullptr;
    FT_FaceRec_* faces_[2] = {nullptr, nullptr};
    double scale_ = 1.0;
    double rowHeight_ = -1, cellWidth_ = -1;
    double ascent_ = 0, emSize_ = 0;
    bool hint_ = false;
    std::string paths_[2];
};

// Alphas of what the renderer draws.
constexpr std::uint8_t TextAlpha = 255;
constexpr std::uint8_t OpaqueBackgroundAlpha = 120;
constexpr std::uint8_t SemiTransparentBackgroundAlpha = 60;

// Draws `memory` over a cleared `image`; appends one rectangle per drawn row segment.
void DrawCaptions(CaptionImage& image, CaptionFonts& fonts, const CaptionRenderParams& params,
                  const CaptionMemory& memory, std::vector<CaptionRect>& rects);

// The displayed memory of channel n (1 CC1 .. 4 CC4, 5 and 6 the text services); any other number
// gives CC1.
CaptionMemory& ChannelByNumber(FieldDecoder& field1, FieldDecoder& field2, int n);

// A new image of the parameters' size: the selected channel drawn, or all transparent for channel 0.
CaptionImage RenderCaptions(const CaptionRenderParams& params, FieldDecoder& field1, FieldDecoder& field2,
                            std::vector<CaptionRect>& rects, CaptionFonts& fonts);

}  // namespace CCDecoder
