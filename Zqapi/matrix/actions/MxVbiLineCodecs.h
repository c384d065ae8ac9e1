#pragma once
// Line 21 captions (two bytes per field on 525-line video) and wide-screen signalling (625-line
// video) drawn on and read from one 8-bit video line. The receive side reads the luma plane of a
// one-line buffer; the transmit side writes the luma plane and fills the chroma plane (8-bit Cb
// and Cr interleaved, as wide as the luma plane) with 128.

#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>

namespace Zqapi {

// One video line: the luma plane, the chroma plane (may be null for the decoders) and the
// samples per line (720 for SD), which bounds every read and write.
struct MxVbiLineBuf {
    std::uint8_t* m_Luma = nullptr;
    std::uint8_t* m_Chroma = nullptr;
    std::int32_t m_Width = 0;
};

// The records are the frame's line 21 and WSS records of one field.

// Finds a caption pair on the line: a clock run-in, the start bits and 16 data bits. Without a
// valid signal the record keeps what it held. 0 always.
ZQAPI_RESULT Line21Decode(ZqMxLine21& record, const MxVbiLineBuf& line);
// Reads the run-in, the start code and up to 14 biphase bits; the record is cleared first and
// holds 4, 8, 11 or 14 bits (the WSS groups) when at least 4 were read. 0 always.
ZQAPI_RESULT WssDecode(ZqMxWss& record, const MxVbiLineBuf& line);
// Draws the run-in, then (with the valid flag set) the start bits and both bytes. 0 always.
ZQAPI_RESULT Line21Encode(const ZqMxLine21& record, const MxVbiLineBuf& line);
// Draws run-in, start code and the record's bits (state 1 with bits to send), else a black line.
// 0 always.
ZQAPI_RESULT WssEncode(const ZqMxWss& record, const MxVbiLineBuf& line);

// The 221 samples of the caption clock run-in.
constexpr std::int32_t kLine21RunInSamples = 221;
extern const std::uint8_t kLine21RunIn[kLine21RunInSamples];

}  // namespace Zqapi
