// The top-level boxes of a fragmented MP4 buffer (an initialisation segment and a media segment
// joined, as the DASH downloader joins them) walked as the downloader and the ROUTE and MMT
// analyses walk them, and the per-fragment values the extractors read from the result.

#include "fuzz/FuzzInput.h"

#include "Quillonview/mp4/EsExtractor.h"
#include "Quillonview/mp4/Mp4Segment.h"

#include <climits>
#include <exception>

int QvFuzz_Mp4Boxes(const std::uint8_t* data, std::size_t size)
{
    if (size > INT_MAX)
        return 0;
    const auto [ok, segment] = ParseMp4Segment(data, static_cast<std::int32_t>(size));
    (void)segment.GetTimescale();
    for (const Mp4::MovieFragment& fragment : segment.moofs) {
        (void)GetBaseMediaDecodeTime(fragment);
        (void)GetDefaultSampleDuration(fragment);
        (void)GetTrunSamples(fragment);
        try {
            (void)GetAvcSps(fragment, segment);
            (void)GetAvcPps(fragment, segment);
            (void)GetAvcNalLengthSize(fragment, segment);
        } catch (const std::exception&) {
            // No movie box: the documented refusal.
        }
    }
    // The MMT road reads a hint sample header in front of each sample.
    try {
        (void)ParseMmtHintSample(data, size);
    } catch (const std::exception&) {
    }
    (void)ok;
    return 0;
}
