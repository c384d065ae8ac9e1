// Video lines of the vertical interval as the line readers decode them: on an SD VANC line of
// 1440 words (chroma, luma, ...) teletext (system B), VITC and the video-index line; on one 8-bit
// luma line the line 21 captions and wide-screen signalling. The first byte picks the readers and
// the line number the teletext record is given; the rest is the line: in 10-bit words (two bytes
// each, little-endian) for the SD readers, as 8-bit luma samples (each the top bits of a 10-bit
// sample too, the chroma blank) when bit 7 is set, and always as 8-bit luma for line 21 and WSS,
// the line as wide as the input (at most 720 samples are read).

#include "fuzz/FuzzInput.h"

#include "Zqapi/matrix/actions/MxVbiLineCodecs.h"
#include "Zqapi/sdi/MxAncParser.h"

#include <algorithm>
#include <vector>

int QvFuzz_VbiLines(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint8_t option = data[0];
    const std::uint8_t* line = data + 1;
    const std::size_t length = size - 1;
    std::uint32_t sum = 0;

    std::vector<std::uint16_t> words(1440);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if ((option & 0x80) != 0)
            words[i] = i % 2 == 0 ? 0x200 : static_cast<std::uint16_t>(i / 2 < length ? line[i / 2] << 2 : 0x040);
        else
            words[i] = 2 * i + 1 < length ? static_cast<std::uint16_t>((line[2 * i] | line[2 * i + 1] << 8) & 0x3FF)
                                          : static_cast<std::uint16_t>(i % 2 == 0 ? 0x200 : 0x040);
    }
    std::vector<Zqapi::MxTeletextLine> teletext;
    Zqapi::MxAncParseContext context;
    context.m_Line = 6 + (option & 0x0F);
    context.m_TeletextOut = &teletext;
    Zqapi::MxSdAncParser::ReadTeletextLine(context, words.data());
    for (const Zqapi::MxTeletextLine& t : teletext)
        for (std::uint8_t b : t.m_Data) sum += b;
    Zqapi::ZqMxVitc vitc;
    sum += static_cast<std::uint32_t>(Zqapi::MxSdAncParser::ReadVitcLine(context, words.data(), vitc));
    Zqapi::ZqMxVideoIndex index;
    sum += static_cast<std::uint32_t>(Zqapi::MxSdAncParser::ReadVidIndexLine(context, words.data(), index));

    // The 8-bit readers get a copy as wide as the input, so that a read past its end is seen.
    std::vector<std::uint8_t> luma(line, line + length);
    const Zqapi::MxVbiLineBuf buf{luma.empty() ? nullptr : luma.data(), nullptr, static_cast<std::int32_t>(luma.size())};
    Zqapi::ZqMxLine21 captions;
    Zqapi::Line21Decode(captions, buf);
    sum += captions.m_Valid ? captions.m_Bytes[0] + captions.m_Bytes[1] : 0u;
    Zqapi::ZqMxWss wss;
    Zqapi::WssDecode(wss, buf);
    sum += static_cast<std::uint32_t>(wss.m_Bits + wss.m_NumBits);
    QvFuzz::Keep(sum);
    return 0;
}
