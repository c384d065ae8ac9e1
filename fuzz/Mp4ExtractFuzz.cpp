// The access units of a fragmented MP4 buffer cut by the extractor of one stream kind, as the DASH
// downloader and the ROUTE and MMT analyses cut them. The first byte picks the kind (MPEG-H, AC-4,
// AVC, HEVC, AAC); the rest is the buffer.

#include "fuzz/FuzzInput.h"

#include "Quillonview/mp4/EsExtractor.h"
#include "Quillonview/mp4/Mp4Segment.h"

#include <climits>
#include <exception>

int QvFuzz_Mp4Extract(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size - 1 > INT_MAX)
        return 0;
    static const std::uint32_t kKinds[] = {3, 7, 10, 12, 14};
    const std::uint32_t kind = kKinds[data[0] % 5];
    const auto [ok, segment] = ParseMp4Segment(data + 1, static_cast<std::int32_t>(size - 1));
    if (!ok)
        return 0;
    try {
        const std::vector<MediaSample> units = EsExtractor::Create(kind)->Extract(segment);
        for (const MediaSample& unit : units)
            (void)unit.m_data.size();
    } catch (const std::exception&) {
        // A segment the extractor refuses: how every caller sees a bad segment.
    }
    return 0;
}
