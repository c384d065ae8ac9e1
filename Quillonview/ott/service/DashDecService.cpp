/*
 * Builds the list of decodable streams from the first Period of a parsed MPD and answers the
 * decoder's questions about the selected ones. The constructor filters the Representations once
 * and numbers the survivors; after that only the two selected indexes change. Both start at -1, so
 * a Select call has to find a stream before the name, codec and format queries return anything but
 * empty or default values. Those queries look the selected stream up again on each call and derive
 * the answer from its stored AdaptationSet and Representation. The helpers turn manifest text into
 * numbers and fall back to neutral values when it cannot be read.
 */
#include "Quillonview/ott/service/DashDecService.h"
#include "Quillonview/ott/manifest/DashTimeline.h"

#include "Quillonview/foundation/CodecNames.h"
#include "Quillonview/ott/manifest/CodecsString.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

namespace Ott::Dash {

namespace {

// The whole text as an unsigned decimal number that fits 32 bits.
bool ReadDashDecimal32(std::u16string_view text, std::uint32_t& value)
{
    // Ten digits are enough for 4294967295, and the length limit also keeps the 64-bit sum below
    // from overflowing. Longer text is refused even when the extra digits are leading zeros.
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t v = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    // Ten digits can still exceed 32 bits: 4294967295 is accepted, 4294967296 is not. On failure
    // `value` stays untouched.
    if (v > 0xFFFFFFFFu)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// "x:y" with two decimal numbers filling the whole text; 0:0 otherwise.
std::pair<double, double> ParseDashRatio(std::u16string_view text)
{
    const std::size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos)
        return {0, 0};
    // Only digits and dots reach strtod, so signs, exponents, hexadecimal, "inf" and "nan" are
    // refused beforehand. The end pointer must reach the end of the text, which rejects "1.2.3"
    // and a lone dot.
    auto number = [](std::u16string_view part, double& out) {
        if (part.empty() || part.size() > 64)
            return false;
        std::string narrow;
        for (const char16_t c : part) {
            if (!((c >= u'0' && c <= u'9') || c == u'.'))
                return false;
            narrow += static_cast<char>(c);
        }
        char* end = nullptr;
        out = std::strtod(narrow.c_str(), &end);
        return end == narrow.c_str() + narrow.size() && std::isfinite(out);
    };
    double x = 0;
    double y = 0;
    // The split is at the first colon, so "1:2:3" fails on its second part "2:3". One bad half
    // discards both, and callers never get a half-filled ratio.
    if (!number(text.substr(0, colon), x) || !number(text.substr(colon + 1), y))
        return {0, 0};
    return {x, y};
}

// The Representation's own value wins over the set's, and 0 means unknown. A value of its own that
// exceeds the signed 32-bit range also gives 0; the set's value is not tried then.
std::int32_t DashDimension(std::uint64_t own, std::uint64_t ofSet)
{
    const std::uint64_t value = own != kAbsent ? own : ofSet != kAbsent ? ofSet : 0;
    return value > 0x7FFFFFFF ? 0 : static_cast<std::int32_t>(value);
}

// The first entry with a known kind decides, and unknown entries before it are skipped. Video and
// audio numbers overlap (2 is AVC for video but AC-3 for audio), so the result means nothing
// without the `video` flag that produced it. 0 means no match.
std::int32_t DashDecoderType(const std::vector<CodecsEntry>& codecs, bool video)
{
    for (const CodecsEntry& entry : codecs) {
        if (video) {
            switch (entry.m_kind) {
            case kCodecKindAvc: return 2;
            case kCodecKindVc1: return 3;
            case kCodecKindHevc: return 6;
            default: break;
            }
        } else {
            switch (entry.m_kind) {
            case kCodecKindMpegH: return 8;
            case kCodecKindAc3: return 2;
            case kCodecKindEac3: return 3;
            case kCodecKindAc4: return 4;
            case kCodecKindAac:
            case kCodecKindHeAac: return 6;
            default: break;
            }
        }
    }
    return 0;
}

// A supported codec on either level is enough, because manifests may write the codecs attribute on
// the set or on the Representation. An EssentialProperty on either level excludes the stream.
bool IsOfferedRepresentation(const Period& period, const AdaptationSet& set, const Representation& rep)
{
    const bool supported = HasSupportedCodec(ParseCodecsString(set.GetCodecs())) ||
                           HasSupportedCodec(ParseCodecsString(rep.GetCodecs()));
    // One addressed only by a SegmentList, which the timeline does not read, is not offered: it
    // would start decoding and fetch nothing.
    const bool listOnly = (IsPresent(rep.m_segmentList) || IsPresent(set.m_segmentList) ||
                           !rep.m_segmentList.m_segmentUrls.empty() || !set.m_segmentList.m_segmentUrls.empty()) &&
                          !DashTimeline::Addresses(period, set, rep);
    return supported && set.m_essentialProperties.empty() && rep.m_essentialProperties.empty() && !listOnly;
}

}  // namespace

// ---- streams ----------------------------------------------------------------------------------------

DecStream::DecStream(const AdaptationSet& set, const Representation& representation, std::int32_t index)
    : m_adaptationSet(set), m_representation(representation), m_index(index)
{
}

std::u16string DecStream::GetDisplayName(int) const
{
    return m_representation.GetId();
}

// The set is consulted whenever the Representation's text yields no entries, not only when the
// attribute is missing.
std::vector<CodecsEntry> DecStream::GetCodecs() const
{
    std::vector<CodecsEntry> codecs = ParseCodecsString(m_representation.GetCodecs());
    if (codecs.empty())
        codecs = ParseCodecsString(m_adaptationSet.GetCodecs());
    return codecs;
}

// ---- formats ------------------------------------------------------------------------------------------

DashVideoFormat MakeDashVideoFormat(const AdaptationSet& set, const Representation& rep)
{
    // Width and height are both overwritten below, so the 720x576 defaults survive only in a
    // format that was never filled, as GetDashVideoFormat returns without a selection.
    DashVideoFormat format;
    const std::u16string frameRate = rep.GetFrameRate();
    const std::size_t slash = frameRate.find(u'/');
    std::uint32_t num = 0;
    std::uint32_t den = 1;
    // "30000/1001" gives 30000 over 1001 and "25" gives 25 over 1. "29.97" is not a whole number,
    // so the rate stays 0/0. `num` may already be written when the denominator fails, hence the
    // separate flag.
    const bool rateRead = slash == std::u16string::npos
                              ? ReadDashDecimal32(frameRate, num)
                              : ReadDashDecimal32(std::u16string_view(frameRate).substr(0, slash), num) &&
                                    ReadDashDecimal32(std::u16string_view(frameRate).substr(slash + 1), den) && den != 0;
    if (rateRead && num != 0) {
        format.frameRateNum = num;
        format.frameRateDen = den;
    }
    format.width = DashDimension(rep.GetWidth(), set.GetWidth());
    format.height = DashDimension(rep.GetHeight(), set.GetHeight());
    format.sampleAspect = ParseDashRatio(rep.GetSar());
    const std::u16string par = rep.GetAttribute(u"par");
    format.displayAspect = ParseDashRatio(par.empty() ? set.GetPar() : par);

    // Reduces the size to its smallest ratio: 1920x1080 has the divisor 120 and becomes 16:9. The
    // divisor is 0 only when both sides are 0, and the division is skipped then.
    const std::int64_t g = std::gcd(static_cast<std::int64_t>(format.width), static_cast<std::int64_t>(format.height));
    if (g != 0)
        format.pictureAspect = {double(format.width / g), double(format.height / g)};

    // A missing or unreadable par is derived from the picture size and the sample aspect ratio.
    // One zero side is enough to count as missing.
    if (format.displayAspect.first == 0 || format.displayAspect.second == 0) {
        const auto [sx, sy] = format.sampleAspect;
        const auto [px, py] = format.pictureAspect;
        if (format.height == 0) {
            format.displayAspect = {1, 1};
        } else if (sx != 0 && sy != 0 && !(sx == 1 && sy == 1)) {
            // The factor 100 keeps two decimals of a fractional sample aspect through the rounding
            // that gcd needs. 720x576 with sar 64:45 has picture aspect 5:4, so x is 32000, y is
            // 18000, the divisor 2000 and the result 16:9. If both round to 0 there is no divisor,
            // and the picture aspect is used.
            const double x = px * sx * 100;
            const double y = py * sy * 100;
            const std::int64_t h = std::gcd(std::llround(x), std::llround(y));
            format.displayAspect = h != 0 ? std::pair<double, double>{x / double(h), y / double(h)}
                                          : format.pictureAspect;
        } else {
            // Square pixels, also when the sample aspect ratio is missing or unreadable.
            format.displayAspect = format.pictureAspect;
        }
    }
    return format;
}

DecAudioFormat MakeDashAudioFormat(const AdaptationSet& set, const Representation& rep)
{
    DecAudioFormat format;
    const std::uint64_t bandwidth = rep.GetBandwidth();
    // An absent or larger bandwidth leaves the default bit rate in place.
    if (bandwidth != kAbsent && bandwidth <= 0x7FFFFFFF)
        format.bitRate = static_cast<std::uint32_t>(bandwidth);
    std::u16string rate = rep.GetAudioSamplingRate();
    if (rate.empty())
        rate = set.GetAudioSamplingRate();
    // A rate with a blank in it is a range rather than one value; it is not read and ends as the
    // 44100 default below.
    std::uint32_t hz = 0;
    if (rate.find(u' ') == std::u16string::npos && !ReadDashDecimal32(rate, hz))
        hz = 0;
    // The halving applies only when the Representation's own codecs text is exactly this one:
    // 48000 becomes 24000. It must come before the default, which would otherwise be halved too.
    if (rep.GetCodecs() == u"mp4a.40.29")
        hz /= 2;
    format.samplingFrequency = hz == 0 ? 44100 : hz;
    return format;
}

// ---- the service --------------------------------------------------------------------------------------

DecService::DecService(const MPD& mpd)
{
    if (mpd.m_periods.empty())
        return;
    const Period& period = mpd.m_periods.front();
    // The index advances only for offered streams, so video gets 0, 2, 4 and audio 1, 3, 5 without
    // gaps. One number therefore names a stream across both lists.
    std::int32_t videoIndex = 0;
    for (const AdaptationSet& set : period.GetVideoAdaptationSets()) {
        if (!set.m_contentProtections.empty())
            continue;
        for (const Representation& rep : set.m_representations) {
            if (IsOfferedRepresentation(period, set, rep)) {
                m_videoStreams.emplace_back(set, rep, videoIndex);
                videoIndex += 2;
            }
        }
    }
    std::int32_t audioIndex = 1;
    for (const AdaptationSet& set : period.GetAudioAdaptationSets()) {
        if (!set.m_contentProtections.empty())
            continue;
        for (const Representation& rep : set.m_representations) {
            if (IsOfferedRepresentation(period, set, rep)) {
                m_audioStreams.emplace_back(set, rep, audioIndex);
                audioIndex += 2;
            }
        }
    }
}

// The pointer refers into the list and is valid only while that list is unchanged. The constructor
// hands out no negative index, so the initial -1 finds nothing.
const DecStream* DecService::Find(const std::vector<DecStream>& list, std::int32_t index)
{
    for (const DecStream& stream : list) {
        if (stream.m_index == index)
            return &stream;
    }
    return nullptr;
}

// Returns the position in the list, while `selected` receives the stream's index. With audio
// indexes 1, 3, 5, asking for 3 returns 1 and selects 3. Asking for 9 returns 0 and selects 1 with
// fallBack; without it, it returns 3 (the list size) and selects -1, dropping the earlier
// selection.
std::size_t DecService::Select(const std::vector<DecStream>& list, std::int32_t index, bool fallBack,
                               std::int32_t& selected)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].m_index == index) {
            selected = index;
            return i;
        }
    }
    if (fallBack && !list.empty()) {
        selected = list.front().m_index;
        return 0;
    }
    selected = -1;
    return list.size();
}

// The caller owns the copies, and changing them does not affect the service's own streams.
std::vector<std::unique_ptr<IDecStream>> DecService::Copies(const std::vector<DecStream>& list)
{
    std::vector<std::unique_ptr<IDecStream>> copies;
    copies.reserve(list.size());
    for (const DecStream& stream : list)
        copies.push_back(std::make_unique<DecStream>(stream));
    return copies;
}

std::u16string DecService::GetVideoStreamName(int) const
{
    const DecStream* stream = Find(m_videoStreams, m_selectedVideoIndex);
    return stream ? stream->GetDisplayName(-1) : std::u16string();
}

std::u16string DecService::GetAudioStreamName(int) const
{
    const DecStream* stream = Find(m_audioStreams, m_selectedAudioIndex);
    return stream ? stream->GetDisplayName(-1) : std::u16string();
}

std::int32_t DecService::GetVideoCodec() const
{
    const DecStream* stream = Find(m_videoStreams, m_selectedVideoIndex);
    return stream ? DashDecoderType(stream->GetCodecs(), true) : 0;
}

std::int32_t DecService::GetAudioCodec() const
{
    const DecStream* stream = Find(m_audioStreams, m_selectedAudioIndex);
    return stream ? DashDecoderType(stream->GetCodecs(), false) : 0;
}

DashVideoFormat DecService::GetDashVideoFormat() const
{
    const DecStream* stream = Find(m_videoStreams, m_selectedVideoIndex);
    return stream ? MakeDashVideoFormat(stream->m_adaptationSet, stream->m_representation) : DashVideoFormat{};
}

DecVideoFormat DecService::GetVideoFormat() const
{
    DecVideoFormat format;
    // Without a selection the defaults of DecVideoFormat apply, not the 720x576 of
    // DashVideoFormat.
    if (!Find(m_videoStreams, m_selectedVideoIndex))
        return format;
    const DashVideoFormat dash = GetDashVideoFormat();
    format.width = static_cast<std::uint32_t>(dash.width);
    format.height = static_cast<std::uint32_t>(dash.height);
    format.frameRateNum = dash.frameRateNum;
    format.frameRateDen = dash.frameRateDen;
    const auto [x, y] = dash.displayAspect;
    // The limits keep the rounded values well within 32 bits. Outside them, for example with an
    // unknown width of 0, the default aspect stays.
    if (x > 0 && y > 0 && x < 1e6 && y < 1e6) {
        format.aspectNum = static_cast<std::uint32_t>(std::lround(x));
        format.aspectDen = static_cast<std::uint32_t>(std::lround(y));
    }
    return format;
}

DecAudioFormat DecService::GetAudioFormat() const
{
    const DecStream* stream = Find(m_audioStreams, m_selectedAudioIndex);
    return stream ? MakeDashAudioFormat(stream->m_adaptationSet, stream->m_representation) : DecAudioFormat{};
}

// Video and audio each pass their own selection member, so choosing one leaves the other as it
// was.
std::size_t DecService::SelectVideo(std::int32_t index, bool fallBack)
{
    return Select(m_videoStreams, index, fallBack, m_selectedVideoIndex);
}

std::size_t DecService::SelectAudio(std::int32_t index, bool fallBack)
{
    return Select(m_audioStreams, index, fallBack, m_selectedAudioIndex);
}

}  // namespace Ott::Dash
