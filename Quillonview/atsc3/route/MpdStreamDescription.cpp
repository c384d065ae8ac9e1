/*
 * Walks the first Period of an MPD in document order until a Representation matches the channel,
 * copies its properties into the caller's StreamInfo and stops. The id is compared first; only
 * when it differs is the initialisation template expanded and compared with the file name. Codec,
 * frame rate and picture size come from the AdaptationSet, with the Representation as fallback.
 * Rates written as text go through one tolerant integer reader, so a malformed one does not throw.
 * No state is kept between calls.
 */
#include "Quillonview/atsc3/route/MpdStreamDescription.h"

#include "Quillonview/ott/manifest/CodecsString.h"
#include "Quillonview/ott/manifest/DashTimeline.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace Atsc3 {

std::u16string ExpandSegmentTemplate(std::u16string_view text, std::u16string_view representationId,
                                     std::uint64_t bandwidth)
{
    // Text without a dollar sign has nothing to substitute, so it is returned unchanged and cannot
    // be refused. Otherwise "v-$RepresentationID$.mp4" with id "1" gives "v-1.mp4".
    if (text.find(u'$') == std::u16string_view::npos)
        return std::u16string(text);
    return Ott::SubstituteTemplateIdentifiers(text, representationId, 0, bandwidth, 0);
}

bool HasContentProtection(const Ott::Dash::RepresentationBase& element)
{
    return !element.m_contentProtections.empty();
}

namespace {

// A decimal int as std::stoi reads it (blanks and a sign first, digits up to the first other
// character); none when the text does not begin with a number that fits. Such a text would throw
// out of the service building, which would then stop with the streams after this one never
// made; the value is left absent instead (likewise a template width that is refused names no
// file).
std::optional<std::int32_t> ReadMpdInteger(std::u16string_view text)
{
    std::string narrow;
    // Each UTF-16 unit outside ASCII becomes '?', which ends the number. A plain cast would keep
    // only the low byte, and U+0131 would pass as the digit '1'.
    for (const char16_t c : text.substr(0, 64))
        narrow.push_back(c < 0x80 && c != 0 ? static_cast<char>(c) : '?');
    try {
        return std::stoi(narrow);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<double> ReadFrameRate(std::u16string_view text)
{
    const std::size_t slash = text.find(u'/');
    if (slash == std::u16string_view::npos) {
        const auto value = ReadMpdInteger(text);
        return value ? std::optional<double>(*value) : std::nullopt;
    }
    const auto numerator = ReadMpdInteger(text.substr(0, slash));
    const auto denominator = ReadMpdInteger(text.substr(slash + 1));
    if (!numerator || !denominator)
        return std::nullopt;
    // Both parts become double before the division: "30000/1001" gives about 29.97, where integer
    // division would give 29.
    return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

void FillFromRepresentation(const Ott::Dash::AdaptationSet& set, const Ott::Dash::Representation& representation,
                            StreamInfo& entry)
{
    entry.isProtected = HasContentProtection(set);

    std::u16string kind = set.GetContentType();
    // Without a content type, the part of the set's MIME type before the slash decides:
    // "video/mp4" gives "video". A kind such as "application" sets no class here and leaves that
    // to the codec.
    if (kind.empty()) {
        kind = set.GetMimeType();
        const std::size_t slash = kind.find(u'/');
        if (slash != std::u16string::npos)
            kind.resize(slash);
    }
    if (kind == u"video")
        entry.streamClass = kStreamClassVideo;
    else if (kind == u"audio")
        entry.streamClass = kStreamClassAudio;
    else if (kind == u"text")
        entry.streamClass = kStreamClassText;

    std::vector<CodecsEntry> codecs = Ott::ParseCodecsString(set.GetCodecs());
    if (codecs.empty())
        codecs = Ott::ParseCodecsString(representation.GetCodecs());
    if (!codecs.empty()) {
        // Only the first codec of the list is described. It also supplies the class, but just
        // where that is still unknown; a class set above or by the caller stays.
        const CodecsEntry& first = codecs.front();
        entry.codec = StreamCodec{first.m_fourCc, static_cast<std::uint32_t>(first.m_kind), first.m_profile};
        if (entry.streamClass == kStreamClassUnknown)
            entry.streamClass = StreamClassOfKind(static_cast<std::uint32_t>(first.m_kind), kStreamClassUnknown);
    }

    entry.bandwidth = static_cast<std::uint32_t>(representation.GetBandwidth());

    std::u16string frameRate = set.GetFrameRate();
    if (frameRate.empty())
        frameRate = representation.GetFrameRate();
    if (!frameRate.empty())
        entry.frameRate = ReadFrameRate(frameRate);

    // A width or height that is all ones after the cast, as -1 would be, counts as absent in the
    // set, and the Representation's value replaces it. A 0 is kept as given.
    constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
    const auto width = static_cast<std::uint32_t>(set.GetWidth());
    entry.width = width == kAllOnes ? static_cast<std::uint32_t>(representation.GetWidth()) : width;
    const auto height = static_cast<std::uint32_t>(set.GetHeight());
    entry.height = height == kAllOnes ? static_cast<std::uint32_t>(representation.GetHeight()) : height;

    const std::u16string sampling = representation.GetAudioSamplingRate();
    if (!sampling.empty()) {
        const std::size_t blank = sampling.find(u' ');
        const auto asRate = [](std::optional<std::int32_t> v) {
            return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
        };
        // Two rates with a blank between them are a range: "44100 48000" fills the minimum and
        // maximum and leaves samplingRate alone, while "48000" fills samplingRate only.
        if (blank != std::u16string::npos) {
            entry.minSamplingRate = asRate(ReadMpdInteger(std::u16string_view(sampling).substr(0, blank)));
            entry.maxSamplingRate = asRate(ReadMpdInteger(std::u16string_view(sampling).substr(blank + 1)));
        } else {
            entry.samplingRate = asRate(ReadMpdInteger(sampling));
        }
    }
}

}  // namespace

void DescribeStreamFromMpd(const Ott::Dash::MPD& mpd, std::u16string_view contentInfo,
                           std::u16string_view contentLocation, StreamInfo& entry)
{
    if (mpd.m_periods.empty())
        return;
    const Ott::Dash::Period& period = mpd.m_periods.front();
    for (const Ott::Dash::AdaptationSet& set : period.m_adaptationSets) {
        for (const Ott::Dash::Representation& representation : set.m_representations) {
            std::u16string initialization = set.m_segmentTemplate.GetInitialization();
            if (initialization.empty())
                initialization = representation.m_segmentTemplate.GetInitialization();
            const std::u16string id = representation.GetId();
            bool matches = id == contentInfo;
            if (!matches) {
                // The try covers a single Representation, so a refused template does not end the
                // search and the following ones are still compared.
                try {
                    matches = ExpandSegmentTemplate(initialization, id, representation.GetBandwidth()) ==
                              contentLocation;
                } catch (const std::exception&) {
                    matches = false;  // a width that is refused names no file
                }
            }
            if (matches) {
                FillFromRepresentation(set, representation, entry);
                return;
            }
        }
    }
}

}  // namespace Atsc3
