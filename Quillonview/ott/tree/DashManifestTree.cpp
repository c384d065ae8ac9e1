/*
 * Turns a parsed MPD into display nodes: presentation, then Periods, adaptation sets and
 * Representations, each level adding its own lines before calling the next. Lines for absent
 * attributes are mostly left out by small helpers, so the callers pass values on without testing
 * them. Values missing on one level, such as the kind, MIME type or codecs, are borrowed from a
 * neighbouring level for headings and icons. The optional decoding result is handed down unchanged
 * and used only at a Representation, where the elementary stream details go under the node whose
 * id is being decoded. The manifest and the decoding result are only read.
 */
#include "Quillonview/ott/tree/DashManifestTree.h"

#include "Quillonview/esinfo/EsInfoPresenter.h"
#include "Quillonview/esinfo/EsInfoPresenterBasicVideo.h"
#include "Quillonview/foundation/IsoTime.h"
#include "Quillonview/foundation/NumberFormat.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/foundation/TempString.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/gentree/GenTreeNode.h"
#include "Quillonview/mpegh/EsInfoPresenterRawMhas.h"
#include "Quillonview/ott/tree/OttTreeLines.h"

#include <ctime>
#include <limits>

namespace OttTree {

using namespace Ott::Dash;

namespace {

// AddAdaptationSetNode reads only Accessibility descriptors of this scheme; their value is the
// code that GetAudioPurposeText translates.
constexpr std::u16string_view kAudioPurposeScheme = u"urn:tva:metadata:cs:AudioPurposeCS:2007";
// The channel-configuration scheme whose value is a hexadecimal loudspeaker mask.
constexpr std::u16string_view kChannelMaskScheme = u"tag:dolby.com,2015:dash:audio_channel_configuration:2015";

// kAbsent marks an attribute that was not written, so 0 counts as a real value and is shown.
bool IsDashNumber(std::uint64_t value)
{
    return value != kAbsent;
}

// The casts match the %llu format, since a 64-bit integer type is plain unsigned long on some
// platforms.
std::u16string DashResolution(std::uint64_t width, std::uint64_t height)
{
    return FormatWide(u"%llux%llu", static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
}

// "video/mp4" gives "video". Text without a slash comes back whole, because substr accepts npos as
// a length, and empty text stays empty.
std::u16string BeforeSlash(std::u16string_view text)
{
    return std::u16string(text.substr(0, text.find(u'/')));
}

// An empty value adds no line. Callers rely on this to pass optional attributes straight through.
void AddDashLine(GenTreeNode& node, std::u16string_view label, std::u16string_view value)
{
    if (!value.empty())
        node.AddChild(MakeLabelValueExtraItem(label, value));
}

void AddDashNumber(GenTreeNode& node, std::u16string_view label, std::uint64_t value)
{
    if (IsDashNumber(value))
        node.AddChild(MakeNumberLine(label, value));
}

// The test is on the manifest text, before formatting, so a written duration gets its line
// whatever the formatted form looks like.
void AddDashDuration(GenTreeNode& node, std::u16string_view label, std::u16string_view text)
{
    if (!text.empty())
        node.AddChild(MakeLabelValueExtraItem(label, FormatIsoDurationText(text)));
}

// A sampling rate read as Hz, or the text as written when it is not a number that fits.
std::u16string FrequencyText(std::u16string_view text)
{
    std::uint64_t hz = 0;
    // The number is read in 64 bits and checked before the cast, which would otherwise cut
    // 4294967296 down to 0.
    if (!ReadWholeNumber(text, hz) || hz > std::numeric_limits<std::uint32_t>::max())
        return std::u16string(text);
    return FormatFrequency(static_cast<std::uint32_t>(hz));
}

// A set may give a range: "32000 48000" becomes a minimum and a maximum line, while a single value
// gives one line. The split is at the first blank.
void AddSamplingRateLines(GenTreeNode& node, std::u16string_view text)
{
    if (text.empty())
        return;
    const std::size_t blank = text.find(u' ');
    if (blank == std::u16string_view::npos) {
        node.AddChild(MakeLabelValueExtraItem(u"Sampling rate: ", FrequencyText(text)));
        return;
    }
    node.AddChild(MakeLabelValueExtraItem(u"Min sampling rate: ", FrequencyText(text.substr(0, blank))));
    node.AddChild(MakeLabelValueExtraItem(u"Max sampling rate: ", FrequencyText(text.substr(blank + 1))));
}

// The kind must be exactly "video" or "audio"; other text, also empty, gets the general icon. The
// protection state comes from the set, so its Representations show the same state as the set
// itself.
std::int32_t KindImage(std::u16string_view kind, const AdaptationSet& set)
{
    const std::int32_t base = kind == u"video" ? kImageVideo : kind == u"audio" ? kImageAudio : kImageOther;
    return GetStateIcon(base, set.m_contentProtections.empty() ? 0 : 1);
}

// The lines an adaptation set and a Representation share, from "Profiles: " on.
void AddCommonLines(GenTreeNode& node, const RepresentationBase& element, std::u16string_view resolution,
                    std::u16string_view mimeType, std::u16string_view codecs)
{
    // Resolution, MIME type and codecs are parameters because the adaptation set may pass values
    // borrowed from a Representation; the rest is read from the element itself. Both node types
    // get the same line order this way.
    AddDashLine(node, u"Profiles: ", element.GetProfiles());
    AddDashLine(node, u"Resolution: ", resolution);
    AddDashLine(node, u"Sar: ", element.GetSar());
    AddDashLine(node, u"Frame rate: ", FormatFrameRate(element.GetFrameRate()));
    AddSamplingRateLines(node, element.GetAudioSamplingRate());
    AddDashLine(node, u"Mime type: ", mimeType);
    AddDashLine(node, u"Segment profiles: ", element.GetSegmentProfiles());
    AddDashLine(node, u"Codecs: ", codecs);
    AddDashLine(node, u"Maximum SAP period: ", element.GetMaximumSapPeriod());
    AddDashLine(node, u"Start with SAP: ", element.GetStartWithSap());
    AddDashLine(node, u"Max playout rate: ", element.GetMaxPlayoutRate());
    AddDashNumber(node, u"Coding dependency: ", element.GetCodingDependency());
    AddDashLine(node, u"Scan type: ", element.GetScanType());
}

// Matches by Representation id, the name DecStream reports for its stream. Video and audio are
// tested separately, so either can be added without the other.
void PresentDecodedStreams(GenTreeNode& repNode, std::u16string_view id, const DecodedStreams& decoded)
{
    if (!decoded.hasSelection)
        return;
    if (decoded.videoStreamName == id && decoded.video) {
        EsInfoPresenterBasicVideo presenter(decoded.video);
        presenter.Present(repNode);
    }
    if (decoded.audioStreamName == id) {
        if (decoded.audio) {
            // The decoding result is const and shared by the whole tree, so the preset ids are
            // filled into a copy.
            AudioEsInfo copy = *decoded.audio;
            copy.mpeghUnavailablePresetIds = decoded.nonMainPreselectionTags;
            CreateEsInfoPresenter(copy)->Present(repNode);
        }
        // Independent of the block above: the raw MHAS details appear even when there is no
        // general audio information, but need both the data and its decoder.
        if (decoded.rawMhas && decoded.mhasDecoder) {
            EsInfoPresenterRawMhas presenter(*decoded.rawMhas, *decoded.mhasDecoder);
            presenter.Present(repNode);
        }
    }
}

// The start of a Period of a live presentation as local calendar time; empty when it cannot be
// converted.
std::u16string LiveStartText(std::u16string_view start, std::u16string_view availabilityStartTime)
{
    const double seconds = ParseIsoDurationSeconds(start);
    const std::int64_t ast = ParseIsoDateTime(availabilityStartTime);
    constexpr double kLimit = 1e11;  // about 3000 years either way
    // Written as a negated range so that NaN, for which every comparison is false, is refused as
    // well. The limit also keeps the product below at 1e18 or less, which fits 64 bits.
    if (!(seconds > -kLimit && seconds < kLimit))
        return {};
    // The sum is in units of 100 ns, ten million to the second. A start of 30 seconds adds
    // 300000000 units, which become 30 again after the division; fractions of a second are
    // dropped.
    const std::int64_t t = (static_cast<std::int64_t>(seconds * 10000000.0) + ast) / 10000000;
    const std::time_t when = static_cast<std::time_t>(t);
    std::tm local{};
    // localtime_r writes into the local structure instead of a shared static one. It returns null
    // when the year cannot be represented, and the empty result makes the caller leave out the
    // line.
    if (localtime_r(&when, &local) == nullptr)
        return {};
    char buffer[1024];
    // The pattern gives date, "T" and time without a zone. The output is plain ASCII, so each char
    // can be widened directly to UTF-16.
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%FT%T", &local);
    return std::u16string(buffer, buffer + n);
}

}  // namespace

std::u16string GetAudioPurposeText(std::uint64_t code)
{
    static constexpr const char16_t* kTexts[] = {
        u"Audio description for the visually impaired",
        u"Audio description for the hearing impaired",
        u"Supplemental commentary",
        u"Director's commentary",
        u"Educational notes",
        u"Main program audio",
        u"Clean feed (no effects mix)",
    };
    // Codes start at 1 and the table at 0: code 6 reads entry 5, "Main program audio". The check
    // must come first, as code 0 would wrap around in the subtraction. Other codes give empty
    // text, for which AddDashLine adds nothing.
    if (code < 1 || code > 7)
        return {};
    return kTexts[code - 1];
}

// Names the format only when all MIME types written on the set and its Representations agree. A
// set without one whose Representations all say "text/vtt" gives the WebVTT name; one differing
// Representation gives empty text.
std::u16string GetSubtitleFormatName(const AdaptationSet& set)
{
    std::u16string common;
    bool any = false;
    // Returns false only on a conflict. An empty type is passed over, and the first written one
    // becomes the type that the others are compared with.
    auto take = [&](const std::u16string& mime) {
        if (mime.empty())
            return true;
        if (!any) {
            common = mime;
            any = true;
            return true;
        }
        return mime == common;
    };
    if (!take(set.GetMimeType()))
        return {};
    for (const Representation& rep : set.m_representations) {
        if (!take(rep.GetMimeType()))
            return {};
    }
    if (common == u"text/vtt")
        return u"WebVTT Subtitles";
    if (common == u"application/ttml+xml")
        return u"TTML Subtitles";
    return {};
}

void AddDashManifestTree(GenTreeNode& parent, const MPD& mpd, std::u16string_view source,
                         const DecodedStreams* decoded)
{
    // For the ATSC 3 source the lines go directly under `parent`, without a stream heading or
    // method line. For other sources `node` moves to the new heading, and everything below hangs
    // there.
    GenTreeNode* node = &parent;
    if (source != kAtsc3Source) {
        node = parent.AddChild(MakeHeadingLine(u"Stream:", source, kImageStream));
        node->AddChild(MakeDashMethodItem(u"Stream Method: "));
    }
    // Only the exact text "dynamic" counts as live; a missing type is shown as VOD.
    if (mpd.GetType() == u"dynamic")
        node->AddChild(MakeLabelValueExtraItem(u"Type: ", std::u16string_view(u"Live")));
    else
        node->AddChild(MakeVodItem(u"Type: "));
    AddDashLine(*node, u"Id: ", mpd.GetAttribute(u"id"));
    AddDashLine(*node, u"Profiles: ", mpd.GetAttribute(u"profiles"));
    AddDashLine(*node, u"Availability start time: ", mpd.GetAvailabilityStartTime());
    AddDashLine(*node, u"Availability end time: ", mpd.GetAttribute(u"availabilityEndTime"));
    AddDashLine(*node, u"Publish time: ", mpd.GetAttribute(u"publishTime"));
    AddDashDuration(*node, u"Media presentation duration: ", mpd.GetMediaPresentationDuration());
    AddDashDuration(*node, u"Minimum update period: ", mpd.GetMinimumUpdatePeriod());
    AddDashDuration(*node, u"Min buffer time: ", mpd.GetMinBufferTime());
    AddDashDuration(*node, u"Time shift buffer depth: ", mpd.GetTimeShiftBufferDepth());
    AddDashDuration(*node, u"Suggested presentation delay: ", mpd.GetAttribute(u"suggestedPresentationDelay"));
    AddDashDuration(*node, u"Max segment duration: ", mpd.GetAttribute(u"maxSegmentDuration"));
    AddDashDuration(*node, u"Max subsegment duration: ", mpd.GetAttribute(u"maxSubsegmentDuration"));
    AddProgramInformationNodes(*node, mpd.m_programInformation);
    // Counts all Periods from 1, including those with an id, so the number in a fallback label is
    // the Period's real place in the manifest.
    unsigned index = 1;
    for (const Period& period : mpd.m_periods)
        AddPeriodNode(*node, mpd, period, mpd.IsDynamic(), index++, decoded);
}

void AddProgramInformationNodes(GenTreeNode& node, const std::vector<ProgramInformation>& infos)
{
    // Returns before the heading is made, so a manifest without this element gets no empty node.
    // With several, only the first is shown.
    if (infos.empty())
        return;
    const ProgramInformation& info = infos.front();
    GenTreeNode* heading = node.AddChild(MakeHeadingLine(u"Program information:", {}, kImageProgramInformation));
    AddDashLine(*heading, u"Lang: ", info.GetAttribute(u"lang"));
    AddDashLine(*heading, u"More information URL: ", info.GetAttribute(u"moreInformationURL"));
    AddDashLine(*heading, u"Title: ", info.m_title.text);
    AddDashLine(*heading, u"Source: ", info.m_source.text);
    AddDashLine(*heading, u"Copyright: ", info.m_copyright.text);
}

void AddPeriodNode(GenTreeNode& node, const MPD& mpd, const Period& period, bool dynamic, unsigned index,
                   const DecodedStreams* decoded)
{
    const std::u16string id = period.GetId();
    const std::u16string start = period.GetStart();
    const std::u16string duration = period.GetDuration();
    // An id "intro" gives "Period intro"; the second Period without an id gives "Period 2".
    const std::u16string label =
        id.empty() ? std::u16string(TempString(u"Period %d", static_cast<int>(index)).view()) : u"Period " + id;
    GenTreeNode* periodNode = node.AddChild(MakeHeadingLine(label, {}, kImagePeriod));
    // A start at zero says nothing new and is left out, but only in the spelling "PT0S"; other
    // spellings of zero still get a line.
    if (!start.empty() && start != u"PT0S") {
        // In a live presentation the start is an offset from the availability start time and is
        // shown as clock time. Otherwise it is shown as a duration.
        if (dynamic)
            AddDashLine(*periodNode, u"Start: ", LiveStartText(start, mpd.GetAvailabilityStartTime()));
        else
            AddDashDuration(*periodNode, u"Start: ", start);
    }
    AddDashDuration(*periodNode, u"Duration: ", duration);
    // Counts the Representations of all sets, including protected ones and others that DecService
    // does not offer for decoding.
    std::uint32_t profiles = 0;
    for (const AdaptationSet& set : period.m_adaptationSets)
        profiles += static_cast<std::uint32_t>(set.m_representations.size());
    periodNode->AddChild(MakeNumberLine(u"Total profiles: ", profiles));
    // Place of the set within its Period, from 1, used in the heading when the set has no id.
    unsigned position = 1;
    for (const AdaptationSet& set : period.m_adaptationSets)
        AddAdaptationSetNode(*periodNode, set, position++, decoded);
}

void AddAdaptationSetNode(GenTreeNode& periodNode, const AdaptationSet& set, unsigned position,
                          const DecodedStreams* decoded)
{
    // The kind is looked for in the content type, then in the set's MIME type, then in the first
    // Representation that has one. Only that last step also replaces `mimeType`, so the set's
    // "Mime type: " line then shows the Representation's. A set with a content type but no MIME
    // type gets no such line.
    std::u16string kind = set.GetContentType();
    std::u16string mimeType = set.GetMimeType();
    if (kind.empty())
        kind = BeforeSlash(mimeType);
    if (kind.empty()) {
        for (const Representation& rep : set.m_representations) {
            const std::u16string repMime = rep.GetMimeType();
            if (!repMime.empty()) {
                kind = BeforeSlash(repMime);
                mimeType = repMime;
                break;
            }
        }
    }
    // Only the first Representation is asked, so when codecs differ within the set, this line and
    // the heading show the first one's.
    std::u16string codecs = set.GetCodecs();
    if (codecs.empty() && !set.m_representations.empty())
        codecs = set.m_representations.front().GetCodecs();
    // The subtitle name is tried only when the codecs give no name, as with plain text tracks that
    // have no codecs attribute.
    std::u16string value = GetManifestCodecName(codecs);
    if (value.empty())
        value = GetSubtitleFormatName(set);
    // The id is an unsigned number of up to 64 bits: written as a signed 32-bit "%d", an id of
    // 3000000000 (seen in real manifests) would read as a negative number.
    const std::uint64_t id = set.GetId();
    // An id of 0 is a real id and is shown as 0; only an absent one is replaced by the position.
    const TempString label(u"Adaptation set %llu: ", static_cast<unsigned long long>(IsDashNumber(id) ? id : position));
    GenTreeNode* setNode = periodNode.AddChild(MakeHeadingLine(label.view(), value, KindImage(kind, set)));

    // IsOfferedRepresentation refuses such a set as well, so this line tells the user why its
    // streams cannot be selected.
    if (!set.m_essentialProperties.empty())
        setNode->AddChild(MakeValueOnlyItem(u"Decoding supplemental streams is not supported"));
    AddDashNumber(*setNode, u"Id: ", id);
    AddDashNumber(*setNode, u"Group: ", set.GetGroup());
    AddDashLine(*setNode, u"Lang: ", set.GetLang());
    AddDashLine(*setNode, u"Content type: ", kind);
    AddDashLine(*setNode, u"Par: ", set.GetPar());
    // The limits are shown only in pairs: with just one of the two written, neither line appears.
    // The resolution and frame rate limits below follow the same rule.
    if (IsDashNumber(set.GetMinBandwidth()) && IsDashNumber(set.GetMaxBandwidth())) {
        setNode->AddChild(MakeNumberLine(u"Min bandwidth: ", set.GetMinBandwidth()));
        setNode->AddChild(MakeNumberLine(u"Max bandwidth: ", set.GetMaxBandwidth()));
    }
    if (IsDashNumber(set.GetMinWidth()) && IsDashNumber(set.GetMinHeight()))
        AddDashLine(*setNode, u"Minimum resolution: ", DashResolution(set.GetMinWidth(), set.GetMinHeight()));
    if (IsDashNumber(set.GetMaxWidth()) && IsDashNumber(set.GetMaxHeight()))
        AddDashLine(*setNode, u"Maximum resolution: ", DashResolution(set.GetMaxWidth(), set.GetMaxHeight()));
    if (!set.GetMinFrameRate().empty() && !set.GetMaxFrameRate().empty()) {
        AddDashLine(*setNode, u"Min frame rate: ", set.GetMinFrameRate());
        AddDashLine(*setNode, u"Max frame rate: ", set.GetMaxFrameRate());
    }
    // Added without the empty test of AddDashLine, so this line appears for each set.
    setNode->AddChild(MakeLabelValueExtraItem(u"Segment alignment: ", set.GetSegmentAlignment()));
    // Declared a number, but manifests often write true or false here (the schema allows both).
    // Read as a number such a text is 0, and "0" would say the opposite of a manifest that wrote
    // true; so the text the number reading could not take is shown as written.
    const std::uint64_t subsegmentAlignment = set.GetSubsegmentAlignment();
    // The order matters: text that could not be read as a number comes first, then a number, and
    // the boolean reading only when neither is there. A set that wrote "true" gets that word, and
    // one that wrote 1 gets the number.
    if (const std::u16string written = set.GetUnreadNumberText(u"subsegmentAlignment"); !written.empty())
        setNode->AddChild(MakeLabelValueExtraItem(u"Subsegment alignment: ", std::u16string_view(written)));
    else if (IsDashNumber(subsegmentAlignment))
        setNode->AddChild(MakeNumberLine(u"Subsegment alignment: ", subsegmentAlignment));
    else
        setNode->AddChild(MakeLabelValueExtraItem(u"Subsegment alignment: ",
                                                  set.GetBoolAttribute(u"subsegmentAlignment")));
    AddDashNumber(*setNode, u"Subsegment starts with SAP: ", set.GetSubsegmentStartsWithSap());
    // Both branches add a line, so a set that does not switch is shown as false rather than left
    // without an entry.
    if (set.GetBitstreamSwitching())
        setNode->AddChild(MakeLabelValueExtraItem(u"Bitstream switching: ", std::u16string_view(u"True")));
    else
        setNode->AddChild(MakeFalseItem(u"Bitstream switching: "));
    const std::u16string resolution = IsDashNumber(set.GetWidth()) && IsDashNumber(set.GetHeight())
                                          ? DashResolution(set.GetWidth(), set.GetHeight())
                                          : std::u16string();
    // `mimeType` and `codecs` are the values found above, possibly a Representation's, not the
    // set's own attributes.
    AddCommonLines(*setNode, set, resolution, mimeType, codecs);

    // Each matching descriptor can add its own "Type: " line. A value that is not a number, or a
    // code without a text, adds none.
    for (const Descriptor& accessibility : set.m_accessibilities) {
        if (accessibility.GetAttribute(u"schemeIdUri") != kAudioPurposeScheme)
            continue;
        std::uint64_t code = 0;
        if (ReadWholeNumber(accessibility.GetAttribute(u"value"), code))
            AddDashLine(*setNode, u"Type: ", GetAudioPurposeText(code));
    }
    // The Representations come last, so their nodes stand below the set's own lines.
    for (const Representation& rep : set.m_representations)
        AddRepresentationNode(*setNode, rep, set, decoded);
}

GenTreeNode& AddRepresentationNode(GenTreeNode& setNode, const Representation& rep, const AdaptationSet& set,
                                   const DecodedStreams* decoded)
{
    const std::uint64_t bandwidth = rep.GetBandwidth();
    const std::u16string bandwidthText = IsDashNumber(bandwidth) ? FormatBitrate(bandwidth) : std::u16string();
    const bool hasResolution = IsDashNumber(rep.GetWidth()) && IsDashNumber(rep.GetHeight());
    const std::u16string resolution = hasResolution ? DashResolution(rep.GetWidth(), rep.GetHeight()) : std::u16string();
    // The set's codecs are asked first here, the reverse of DecStream::GetCodecs. This affects
    // only the heading; the "Codecs: " line below shows what the Representation itself wrote.
    std::u16string codecName = GetManifestCodecName(set.GetCodecs());
    if (codecName.empty())
        codecName = GetManifestCodecName(rep.GetCodecs());
    // After the content type, the Representation's own MIME type comes before the set's, since it
    // is the more specific one.
    std::u16string kind = set.GetContentType();
    if (kind.empty())
        kind = BeforeSlash(rep.GetMimeType());
    if (kind.empty())
        kind = BeforeSlash(set.GetMimeType());

    // Without a bandwidth the brackets hold what is known, and nothing when nothing is.
    std::u16string extra;
    // A size and a bandwidth are joined as "(1280x720, bandwidth)"; with one of them missing, the
    // other stands alone without the comma. In the second branch one part is empty, so plain
    // joining is enough.
    if (!resolution.empty() && !bandwidthText.empty())
        extra = u"(" + resolution + u", " + bandwidthText + u")";
    else if (!resolution.empty() || !bandwidthText.empty())
        extra = u"(" + resolution + bandwidthText + u")";
    const std::u16string id = rep.GetId();
    // The heading's value column holds the codec name, two blanks before it even when it is empty.
    GenTreeItem heading = MakeRepresentationHeadingItem(id + u":", 0, extra);
    // The item is built with image 0 and gets its real icon here, before it is added to the tree.
    heading.m_image = KindImage(kind, set);
    heading.m_column[1].m_text = u"  " + codecName;
    GenTreeNode& repNode = *setNode.AddChild(heading);

    // `decoded` is null when nothing has been decoded, and this is the only place that reads it.
    // The stream details are added before the attribute lines and so stand above them.
    if (decoded)
        PresentDecodedStreams(repNode, id, *decoded);

    AddDashLine(repNode, u"Id:", id);
    AddDashLine(repNode, u"Bandwidth: ", bandwidthText);
    AddDashNumber(repNode, u"Quality ranking: ", rep.GetQualityRanking());
    AddDashLine(repNode, u"Dependency id: ", rep.GetDependencyId());
    AddDashLine(repNode, u"Media stream structure id: ", rep.GetMediaStreamStructureId());
    AddCommonLines(repNode, rep, resolution, rep.GetMimeType(), rep.GetCodecs());

    // Descriptors of other schemes are passed over, because their values are not loudspeaker
    // masks.
    for (const AudioChannelConfiguration& configuration : rep.m_audioChannelConfigurations) {
        if (configuration.GetAttribute(u"schemeIdUri") != kChannelMaskScheme)
            continue;
        const std::u16string value = configuration.GetAttribute(u"value");
        std::uint64_t mask = 0;
        // Base 16 is required: "F801" is the mask 0xF801, and a value such as "0003" would look
        // the same in decimal. The range check precedes the cast to 32 bits. Text that is no such
        // mask is shown as written.
        if (ReadWholeNumber(value, mask, 16) && mask <= 0xFFFFFFFFu)
            repNode.AddChild(MakeLabelValueExtraItem(u"Audio channels: ",
                                                     MakeSpeakerListText(static_cast<std::uint32_t>(mask))));
        else
            AddDashLine(repNode, u"Audio channels: ", value);
    }
    // The node is returned so that a caller can add more below it; AddAdaptationSetNode has no use
    // for it and ignores the result.
    return repNode;
}

}  // namespace OttTree
