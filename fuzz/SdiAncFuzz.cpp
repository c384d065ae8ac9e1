// SDI ancillary data as a frame channel hands it over: HANC or VANC words of one frame of a
// video standard, in which the classic parser finds the ST 291 packets (flags, DID, SDID, data
// counts, check sums; SD in one stream, HD in interleaved C and Y streams) and indexes them, and
// ST 272 audio de-embedded from SD audio data packets. The first byte picks the standard and the
// ANC space, the second the first line; the rest are 10-bit words, two bytes each, little-endian.

#include "fuzz/FuzzInput.h"

#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/AncParser.h"

#include <algorithm>
#include <vector>

int QvFuzz_SdiAnc(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    static const std::int32_t kStandards[] = {89, 88, 67, 72, 85};
    const Zqapi::MxFramePropsSdi props(Zqapi::ZqVideoStandard{kStandards[(data[0] & 0x7F) % 5], 0});
    const std::int32_t space = (data[0] & 0x80) != 0 ? 4 : 2;
    std::vector<std::uint16_t> words((size - 2) / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>((data[2 + 2 * i] | data[3 + 2 * i] << 8) & 0x3FF);
    const auto parser = Zqapi::AncParser::Create(props);
    if (parser == nullptr) return 0;
    Zqapi::AncCacheToc toc;
    const auto count = static_cast<std::int32_t>(words.size());
    parser->Parse(words.data(), count, 128, space, toc, data[1], 0);
    std::uint32_t sum = static_cast<std::uint32_t>(toc.NumRecords());
    // The words as one audio data packet, in each sample format.
    for (std::int32_t format = 0; format < 3; ++format) {
        std::uint8_t samples[4 * 64];
        std::int32_t room = 64, mask = 0xF;
        Zqapi::SdAncParser::GetAudio(samples, room, mask, format, words.data(), count);
        const std::int32_t written = std::min<std::int32_t>(room * (format == 0 ? 2 : format == 1 ? 3 : 4), sizeof samples);
        for (std::int32_t i = 0; i < written; ++i) sum += samples[i];
    }
    QvFuzz::Keep(sum);
    return 0;
}
