#pragma once
// The transfer records of the frame buffer: what part of which frame moves between the caller's
// buffer and a port's frame ring. Every record names the frame, the buffer and its size (in: the
// capacity, out: the bytes moved), the lines (1-based SDI lines) and the data format (32 8-bit,
// 64 10-bit packed, 128 16-bit symbols, 256 10-bit packed in the other bit order); its transfer
// type says which of the four kinds it is, and four integers of the kind follow in constructor
// order.

#include <cstdint>

namespace Zqapi {

constexpr std::int32_t ZQAPI_FBTR_VIDEO = 0;
constexpr std::int32_t ZQAPI_FBTR_ANC = 1;
constexpr std::int32_t ZQAPI_FBTR_RAW = 2;
constexpr std::int32_t ZQAPI_FBTR_ANC2 = 3;

struct ZqFrameBufTrPars {
    ZqFrameBufTrPars(std::int32_t type, std::int64_t frame, std::uint8_t* buffer, std::int32_t bufSize,
                     std::int32_t dataFormat, std::int32_t startLine, std::int32_t numLines, std::int32_t int0,
                     std::int32_t int1, std::int32_t int2, std::int32_t int3) noexcept
        : m_TrType(type), m_Frame(frame), m_pBuf(buffer), m_BufSize(bufSize), m_DataFormat(dataFormat),
          m_StartLine(startLine), m_NumLines(numLines), m_Int{int0, int1, int2, int3}
    {
    }
    virtual ~ZqFrameBufTrPars() = default;

    std::int32_t m_TrType;
    std::int64_t m_Frame;
    std::uint8_t* m_pBuf;
    std::int32_t m_BufSize;
    std::int32_t m_DataFormat;
    std::int32_t m_StartLine;
    std::int32_t m_NumLines;
    std::int32_t m_Int[4];  // the kind's integers
};

// Whole lines: the raw selector (0) and the raw option (-1).
struct ZqFrameBufTrParsRaw : ZqFrameBufTrPars {
    ZqFrameBufTrParsRaw(std::int64_t frame, std::uint8_t* buffer, std::int32_t bufSize, std::int32_t dataFormat,
                        std::int32_t startLine, std::int32_t numLines, std::int32_t selector = 0,
                        std::int32_t option = -1) noexcept
        : ZqFrameBufTrPars(ZQAPI_FBTR_RAW, frame, buffer, bufSize, dataFormat, startLine, numLines, selector, option, 0,
                           0)
    {
    }
    std::int32_t Selector() const noexcept { return m_Int[0]; }
    std::int32_t Option() const noexcept { return m_Int[1]; }
};

// The colour layout of a video transfer's samples: Cb Y Cr Y as on the link (0), Y Cb Y Cr (3);
// any other value asks for the luma symbols alone.
constexpr std::int32_t ZQAPI_FBTR_VIDFMT_UYVY = 0;
constexpr std::int32_t ZQAPI_FBTR_VIDFMT_YUYV = 3;

// Active video: the field the start line lies in (1 or 2), the scaling (1 full, 2 half, 3
// quarter), a line stride in bytes (-1: packed lines) and the colour layout (above).
struct ZqFrameBufTrParsVideo : ZqFrameBufTrPars {
    ZqFrameBufTrParsVideo(std::int64_t frame, std::uint8_t* buffer, std::int32_t bufSize, std::int32_t dataFormat,
                          std::int32_t startLine, std::int32_t numLines, std::int32_t field = 1,
                          std::int32_t scaling = 1, std::int32_t stride = -1,
                          std::int32_t videoFormat = ZQAPI_FBTR_VIDFMT_UYVY) noexcept
        : ZqFrameBufTrPars(ZQAPI_FBTR_VIDEO, frame, buffer, bufSize, dataFormat, startLine, numLines, field, scaling,
                           stride, videoFormat)
    {
    }
    std::int32_t Field() const noexcept { return m_Int[0]; }
    std::int32_t Scaling() const noexcept { return m_Int[1]; }
    std::int32_t Stride() const noexcept { return m_Int[2]; }
    std::int32_t VideoFormat() const noexcept { return m_Int[3]; }
};

// Ancillary data of the first form: the ancillary space (2 HANC, 4 VANC).
struct ZqFrameBufTrParsAnc : ZqFrameBufTrPars {
    ZqFrameBufTrParsAnc(std::int64_t frame, std::uint8_t* buffer, std::int32_t bufSize, std::int32_t dataFormat,
                        std::int32_t startLine, std::int32_t numLines, std::int32_t space) noexcept
        : ZqFrameBufTrPars(ZQAPI_FBTR_ANC, frame, buffer, bufSize, dataFormat, startLine, numLines, space, 0, 0, 0)
    {
    }
    std::int32_t Space() const noexcept { return m_Int[0]; }
};

// Ancillary data: the space (2 HANC, 4 VANC), the timing-reference flag (EAV and SAV included),
// the split flag (HD C and Y into two buffers) with the second buffer and its size.
struct ZqFrameBufTrParsAnc2 : ZqFrameBufTrPars {
    ZqFrameBufTrParsAnc2(std::int64_t frame, std::uint8_t* buffer, std::int32_t bufSize, std::int32_t dataFormat,
                         std::int32_t startLine, std::int32_t numLines, std::int32_t space, std::int32_t timingRef = 0,
                         std::int32_t split = 0, std::uint8_t* buffer2 = nullptr, std::int32_t bufSize2 = 0) noexcept
        : ZqFrameBufTrPars(ZQAPI_FBTR_ANC2, frame, buffer, bufSize, dataFormat, startLine, numLines, space, timingRef,
                           split, 0),
          m_pBuf2(buffer2), m_BufSize2(bufSize2)
    {
    }
    std::int32_t Space() const noexcept { return m_Int[0]; }
    std::int32_t TimingRef() const noexcept { return m_Int[1]; }
    std::int32_t Split() const noexcept { return m_Int[2]; }

    std::uint8_t* m_pBuf2;
    std::int32_t m_BufSize2;
};

}  // namespace Zqapi
