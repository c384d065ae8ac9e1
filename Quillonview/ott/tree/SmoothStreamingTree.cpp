/*
 * Builds the subtree of one Smooth Streaming manifest: a stream heading with the presentation's
 * lines, below it one node per stream and below that one per track. Control runs from
 * AddSmoothStreamingTree through AddStreamIndexNode to AddQualityLevelNode; facts found higher up,
 * such as protection and chunk length, travel down as arguments. Numbers equal to kNone are
 * treated as not given. Streams and tracks are sorted in copies, so the manifest keeps its own
 * order.
 */
#include "Quillonview/ott/tree/SmoothStreamingTree.h"

#include "Quillonview/foundation/NumberFormat.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/foundation/TempString.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/gentree/GenTreeNode.h"
#include "Quillonview/ott/tree/OttTreeLines.h"

#include <algorithm>
#include <limits>

namespace OttTree {

using namespace Ott::Hss;

namespace {

// All 64 bits set stands for "no value". 0 stays an ordinary number, so code that cannot use 0
// tests for it separately.
constexpr std::uint64_t kNone = ~std::uint64_t{0};

bool HasSmoothNumber(std::uint64_t value)
{
    return value != kNone;
}

std::int32_t StreamImage(const Stream& stream, bool isProtected)
{
    // The type is compared exactly; anything but "video" or "audio" gets the general image.
    const std::u16string type = stream.GetAttribute(u"Type");
    const std::int32_t base = type == u"video" ? kImageVideo : type == u"audio" ? kImageAudio : kImageOther;
    return GetStateIcon(base, isProtected ? 1 : 0);
}

std::u16string SmoothDecimal(std::uint64_t value)
{
    return FormatWide(u"%llu", static_cast<unsigned long long>(value));
}

void AddSmoothLine(GenTreeNode& node, std::u16string_view label, std::u16string_view value)
{
    // Dropping empty values here lets callers pass attributes and formatted text without checking
    // them first.
    if (!value.empty())
        node.AddChild(MakeLabelValueExtraItem(label, value));
}

}  // namespace

// Text order puts "audio" before "text" before "video"; under the stable sort, streams of one type
// keep their manifest order.
bool CompareStreamType(const Stream& a, const Stream& b)
{
    return a.GetAttribute(u"Type") < b.GetAttribute(u"Type");
}

bool CompareTrackBitrate(const Track& a, const Track& b)
{
    // The comparison is unsigned, so a track whose bitrate is kNone sorts after those with a known
    // one.
    return a.GetNumberAttribute(u"Bitrate") < b.GetNumberAttribute(u"Bitrate");
}

void AddSmoothStreamingTree(GenTreeNode& parent, const SmoothStreamingMedia& manifest, const Ott::OttManifest& record)
{
    const bool live = manifest.GetAttribute(u"IsLive") == u"TRUE";
    // A single protection header marks the icons of all streams and tracks, since the flag is
    // handed down unchanged.
    const bool isProtected = !manifest.m_protection.m_headers.empty();
    const std::uint64_t dvrWindow = manifest.GetNumberAttribute(u"DVRWindowLength");
    std::uint64_t timeScale = manifest.GetNumberAttribute(u"TimeScale");
    // Zero would be the divisor in the duration below, and kNone would shrink the result to almost
    // nothing.
    if (timeScale == 0 || !HasSmoothNumber(timeScale))
        timeScale = kDefaultTimeScale;
    const std::uint64_t duration = manifest.GetNumberAttribute(u"Duration");

    GenTreeNode* node = parent.AddChild(MakeHeadingLine(u"Stream: ", record.m_url, kImageStream));
    node->AddChild(MakeSmoothMethodItem(u"Stream method: "));
    if (live)
        node->AddChild(MakeLabelValueExtraItem(u"Type: ", std::u16string_view(u"Live")));
    else
        node->AddChild(MakeVodItem(u"Type: "));
    if (duration != 0 && HasSmoothNumber(duration)) {
        // 6000000000 ticks at 10000000 per second are 600 s, or 600000 ms, shown as 00:10:00.000.
        // Working in double avoids the overflow that multiplying a large 64-bit tick count by 1000
        // could cause.
        const double ms = static_cast<double>(duration) / static_cast<double>(timeScale) * 1000.0;
        node->AddChild(MakeLabelValueExtraItem(u"Duration: ", FormatDurationMs(static_cast<std::uint64_t>(ms))));
    }
    std::uint32_t profiles = 0;
    for (const Stream& stream : manifest.m_streams)
        profiles += static_cast<std::uint32_t>(stream.m_tracks.size());
    node->AddChild(MakeNumberLine(u"Total profiles: ", profiles));

    std::vector<Stream> streams = manifest.m_streams;
    std::stable_sort(streams.begin(), streams.end(), CompareStreamType);
    // The numbers follow the sorted order, not the manifest's.
    int index = 1;
    for (const Stream& stream : streams)
        AddStreamIndexNode(*node, stream, live, isProtected, dvrWindow, duration, index++);
}

void AddStreamIndexNode(GenTreeNode& node, const Stream& stream, bool live, bool isProtected,
                        std::uint64_t dvrWindow, std::uint64_t duration, int index)
{
    std::uint64_t timeScale = stream.GetNumberAttribute(u"TimeScale");
    if (timeScale == 0 || !HasSmoothNumber(timeScale))
        timeScale = kDefaultTimeScale;
    std::uint64_t chunks = stream.GetNumberAttribute(u"Chunks");
    // Without a usable count the listed fragments are counted; if there are none either, the
    // division below is skipped.
    if (chunks == 0 || !HasSmoothNumber(chunks))
        chunks = stream.m_fragments.size();
    std::uint64_t chunkLength = kNone;
    // Live streams are measured over the DVR window, others over the duration. Integer division
    // drops fractions: 6000000000 / 300 / 10000000 gives 2 seconds. Without a usable total
    // chunkLength stays kNone and the tracks show no chunk length.
    if (chunks != 0) {
        const std::uint64_t total = live ? dvrWindow : duration;
        if (total != 0 && HasSmoothNumber(total))
            chunkLength = total / chunks / timeScale;
    }
    // The first track in manifest order names the codec, whatever the bitrate sort below does;
    // front() on an empty vector would be undefined, hence the test.
    const std::u16string value =
        stream.m_tracks.empty() ? std::u16string() : GetManifestCodecName(stream.m_tracks.front().GetAttribute(u"FourCC"));
    GenTreeNode* streamNode = node.AddChild(
        MakeHeadingLine(TempString(u"StreamIndex %d:", index).view(), value, StreamImage(stream, isProtected)));
    AddSmoothLine(*streamNode, u"Name:", stream.GetAttribute(u"Name"));
    AddSmoothLine(*streamNode, u"Type:", stream.GetAttribute(u"Type"));
    AddSmoothLine(*streamNode, u"Language:", stream.GetAttribute(u"Language"));
    const std::uint64_t displayWidth = stream.GetNumberAttribute(u"DisplayWidth");
    const std::uint64_t displayHeight = stream.GetNumberAttribute(u"DisplayHeight");
    if (HasSmoothNumber(displayWidth) && HasSmoothNumber(displayHeight))
        AddSmoothLine(*streamNode, u"Display resolution (WxH):", SmoothDecimal(displayWidth) + u"x" + SmoothDecimal(displayHeight));

    std::vector<Track> tracks = stream.m_tracks;
    std::stable_sort(tracks.begin(), tracks.end(), CompareTrackBitrate);
    for (const Track& track : tracks)
        AddQualityLevelNode(*streamNode, track, stream, isProtected, chunkLength);
}

void AddQualityLevelNode(GenTreeNode& node, const Track& track, const Stream& stream, bool isProtected,
                         std::uint64_t chunkLength)
{
    const std::u16string fourCc = track.GetAttribute(u"FourCC");
    const std::u16string codecName = GetManifestCodecName(fourCc);
    const std::uint64_t bitrate = track.GetNumberAttribute(u"Bitrate");
    const std::u16string bitrateText = HasSmoothNumber(bitrate) ? FormatBitrate(bitrate) : std::u16string();
    const std::uint64_t maxWidth = track.GetNumberAttribute(u"MaxWidth");
    const std::uint64_t maxHeight = track.GetNumberAttribute(u"MaxHeight");
    const std::u16string resolution =
        HasSmoothNumber(maxWidth) && HasSmoothNumber(maxHeight)
            ? FormatWide(u"%llux%llu", static_cast<unsigned long long>(maxWidth),
                         static_cast<unsigned long long>(maxHeight))
            : std::u16string();
    // Without a bitrate the brackets hold what is known, and nothing when nothing is.
    std::u16string extra;
    // In the second branch exactly one of the two texts is filled, so joining them needs no comma:
    // 1280x720 alone gives (1280x720).
    if (!resolution.empty() && !bitrateText.empty())
        extra = u"(" + resolution + u", " + bitrateText + u")";
    else if (!resolution.empty() || !bitrateText.empty())
        extra = u"(" + resolution + bitrateText + u")";
    const std::uint64_t trackIndex = track.GetNumberAttribute(u"Index");
    const int number = HasSmoothNumber(trackIndex) ? static_cast<int>(trackIndex) : 0;
    GenTreeItem heading =
        MakeHeadingLine(TempString(u"Quality %d: ", number).view(), {}, StreamImage(stream, isProtected), extra);
    // Written straight into the column, so the name stands exactly as GetManifestCodecName
    // returned it, without the blanks a heading value gets.
    heading.m_column[1].m_text = codecName;
    GenTreeNode* trackNode = node.AddChild(heading);

    const std::u16string type = stream.GetAttribute(u"Type");
    const std::u16string chunkText =
        HasSmoothNumber(chunkLength) ? SmoothDecimal(chunkLength) + u" seconds" : std::u16string();
    // Streams of other types get the heading alone.
    if (type == u"video") {
        AddSmoothLine(*trackNode, u"Resolution (WxH): ", resolution);
        AddSmoothLine(*trackNode, u"FourCC: ", fourCc);
        AddSmoothLine(*trackNode, u"Bitrate: ", bitrateText);
        AddSmoothLine(*trackNode, u"Chunk length: ", chunkText);
    } else if (type == u"audio") {
        AddSmoothLine(*trackNode, u"FourCC: ", fourCc);
        const std::uint64_t packetSize = track.GetNumberAttribute(u"PacketSize");
        if (HasSmoothNumber(packetSize))
            AddSmoothLine(*trackNode, u"Packet size: ", SmoothDecimal(packetSize) + u" bytes");
        const std::uint64_t bitsPerSample = track.GetNumberAttribute(u"BitsPerSample");
        // MakeNumberLine prints whatever number it gets, so kNone must be kept out here;
        // AddSmoothLine can drop only empty text.
        if (HasSmoothNumber(bitsPerSample))
            trackNode->AddChild(MakeNumberLine(u"Bits per sample: ", bitsPerSample));
        const std::uint64_t samplingRate = track.GetNumberAttribute(u"SamplingRate");
        if (HasSmoothNumber(samplingRate))
            AddSmoothLine(*trackNode, u"Sampling rate: ", FormatFrequency(static_cast<std::uint32_t>(samplingRate)));
        AddSmoothLine(*trackNode, u"Chunk length: ", chunkText);
        const std::uint64_t channels = track.GetNumberAttribute(u"Channels");
        if (HasSmoothNumber(channels))
            trackNode->AddChild(MakeNumberLine(u"Channels: ", channels));
        const std::uint64_t audioTag = track.GetNumberAttribute(u"AudioTag");
        if (HasSmoothNumber(audioTag))
            trackNode->AddChild(MakeNumberLine(u"Audio tag: ", audioTag));
    }
}

}  // namespace OttTree
