/*
 * Renders a parsed manifest as JSON text and reads the two inputs such a dump needs, a time and
 * the manifest's bytes. OttManifestToJson opens the object and lets DumpDash or DumpSmooth append
 * members according to the manifest's kind. Both walk the tree once and collect flat lists, in
 * which an entry carries the indexes of its parents instead of being nested. The helpers return
 * finished JSON values, and a caller that needs more members removes the closing brace, appends
 * them and closes the object again.
 */
#include "Quillonview/ott/manifest/OttDump.h"

#include "Quillonview/foundation/IsoTime.h"
#include "Quillonview/foundation/StreamTime.h"
#include "Quillonview/ott/manifest/DashTimeline.h"

#include "platform/os/Utf8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Ott {

namespace {

// Escapes what JSON forbids inside a string, working on UTF-8 bytes; bytes from 0x80 up pass
// through, so multi-byte characters stay whole.
std::string Quote(std::u16string_view text)
{
    const std::string utf8 = Platform::Utf16ToUtf8(text);
    std::string out = "\"";
    // The byte has to be unsigned: as a negative char, a byte of 0x80 or more would pass the test
    // for being below 0x20 and be escaped.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// The attributes of an element by their manifest names: text as strings (declared text attributes
// the element did not carry are left out), numbers and booleans as the model reads them.
std::string Attributes(const XmlObject& element, const std::string& prefix = {})
{
    std::string out = "{" + prefix;
    // The prefix is a ready-made member list without a trailing comma. When there is one, the
    // first attribute already needs a separator before it.
    bool first = prefix.empty();
    const auto add = [&](const std::u16string& name, const std::string& value) {
        out += first ? "" : ", ";
        first = false;
        out += Quote(name) + ": " + value;
    };
    for (const auto& [name, value] : element.textAttributes)
        if (!value.empty())
            add(name, Quote(value));
    for (const auto& [name, value] : element.numberAttributes)
        add(name, std::to_string(value));
    // An absent boolean reads as false, as the model keeps it.
    for (const auto& [name, value] : element.boolAttributes)
        add(name, value ? "true" : "false");
    if (!element.text.empty())
        add(u"#text", Quote(element.text));
    return out + "}";
}

std::string Template(const Dash::SegmentTemplate& t)
{
    // A template that is absent itself but has timeline entries is still written, so those entries
    // are not lost.
    if (!Dash::IsPresent(t) && t.m_segmentTimeline.m_segments.empty())
        return "null";
    std::string out = Attributes(t);
    // Reopens the object to add "S". If only "{" is left there were no attributes, and a comma
    // would make the JSON invalid.
    out.pop_back();
    out += out.size() > 1 ? ", " : "";
    out += "\"S\": [";
    for (std::size_t i = 0; i < t.m_segmentTimeline.m_segments.size(); ++i)
        out += (i ? ", " : "") + Attributes(t.m_segmentTimeline.m_segments[i]);
    return out + "]}";
}

std::string Segment(const TimelineSegment& s)
{
    return "{\"url\": " + Quote(s.url) + ", \"range\": " + Quote(s.byteRange) + ", \"start\": [" +
           std::to_string(s.startTime.value) + ", " + std::to_string(s.startTime.timescale) + "], \"duration\": [" +
           std::to_string(s.duration.value) + ", " + std::to_string(s.duration.timescale) +
           "], \"wallClock\": " + std::to_string(s.wallClockTime) + "}";
}

std::string Index(const char* name, std::size_t value)
{
    return std::string("\"") + name + "\": " + std::to_string(value);
}

void DumpDash(const OttManifest& manifest, bool segments, std::int64_t at, std::string& out)
{
    const Dash::MPD& mpd = manifest.m_mpd;
    // Stays empty unless segments are wanted; the later uses of it are behind the same flag.
    DashTimeline timeline;
    if (segments)
        timeline.Update(GetMpdBaseUrl(manifest.m_url, mpd), mpd);
    std::string periods, sets, representations;
    // A list computed on demand is shown for the window before `at`.
    // The depth comes from the manifest: one beyond the range is as long as time itself.
    const double depth = ParseIsoDurationSeconds(mpd.GetTimeShiftBufferDepth()) * 1e7;
    // Seconds times 1e7 gives 100-ns units, so PT30S becomes 300000000. A depth without a checked
    // integer value becomes kMax if positive and 0 otherwise.
    std::int64_t window = StreamTime::CheckedTruncate(depth).value_or(depth > 0 ? StreamTime::kMax : 0);
    // With no positive depth the window is 600000000 units of 100 ns, which is 60 seconds.
    if (window <= 0)
        window = 600000000;
    for (std::size_t p = 0; p < mpd.m_periods.size(); ++p) {
        const Dash::Period& period = mpd.m_periods[p];
        periods += (p ? ",\n    " : "") + Attributes(period);
        for (std::size_t a = 0; a < period.m_adaptationSets.size(); ++a) {
            const Dash::AdaptationSet& set = period.m_adaptationSets[a];
            std::string s = Attributes(set, Index("period", p));
            s.pop_back();
            s += ", \"segmentTemplate\": " + Template(set.m_segmentTemplate) + "}";
            // The list runs across all periods, so the separator depends on whether it is still
            // empty; the index a restarts at 0 in each period and would miss commas.
            sets += (sets.empty() ? "" : ",\n    ") + s;
            for (const Dash::Representation& representation : set.m_representations) {
                std::string r = Attributes(representation, Index("period", p) + ", " + Index("adaptationSet", a));
                r.pop_back();
                r += ", \"segmentTemplate\": " + Template(representation.m_segmentTemplate);
                if (segments) {
                    const std::u16string id = representation.GetId();
                    const std::int64_t count = timeline.GetSegmentCount(id);
                    const auto it = timeline.m_generators.find(id);
                    // Without a generator for this id, a default InitSegment is written, so the
                    // "init" member is present either way.
                    const InitSegment init = it == timeline.m_generators.end() ? InitSegment()
                                                                               : it->second->GetInitialization();
                    r += ", \"segmentCount\": " + std::to_string(count);
                    r += ", \"init\": {\"url\": " + Quote(init.url) + ", \"range\": " + Quote(init.byteRange) + "}";
                    std::vector<TimelineSegment> list;
                    // A count of 0 or more is a list that can be read by index, 3 giving segments
                    // 0 to 2. A negative count means there is no such list, and segments are
                    // requested by time from at - window to at, the subtraction saturating instead
                    // of overflowing.
                    if (count >= 0) {
                        for (std::int64_t i = 0; i < count; ++i)
                            list.push_back(timeline.GetSegment(id, static_cast<std::uint64_t>(i)));
                    } else {
                        list = timeline.GetSegments(id, StreamTime::SaturatingSub(at, window), at);
                    }
                    r += ", \"segments\": [";
                    for (std::size_t i = 0; i < list.size(); ++i)
                        r += (i ? ",\n        " : "\n        ") + Segment(list[i]);
                    r += "]";
                    // Asks the generator directly, so it needs one to exist as well as a dynamic
                    // manifest.
                    if (mpd.IsDynamic() && it != timeline.m_generators.end())
                        r += ", \"atTime\": " + Segment(it->second->SegmentAtTime(at));
                }
                representations += (representations.empty() ? "" : ",\n    ") + r + "}";
            }
        }
    }
    // Starts with a comma because it continues the object that OttManifestToJson has left open
    // after "url".
    out += ",\n  \"periods\": [\n    " + periods + "],\n  \"adaptationSets\": [\n    " + sets +
           "],\n  \"representations\": [\n    " + representations + "]";
}

void DumpSmooth(const Hss::SmoothStreamingMedia& media, std::string& out)
{
    // Tracks and chunks of all streams share two flat lists; their "stream" member, the index s,
    // is what ties an entry to its stream.
    std::string streams, levels, chunks;
    for (std::size_t s = 0; s < media.m_streams.size(); ++s) {
        const Hss::Stream& stream = media.m_streams[s];
        streams += (s ? ",\n    " : "") + Attributes(stream);
        for (const Hss::Track& track : stream.m_tracks)
            levels += (levels.empty() ? "" : ",\n    ") + Attributes(track, Index("stream", s));
        for (const Hss::StreamFragment& chunk : stream.m_fragments)
            chunks += (chunks.empty() ? "" : ",\n    ") + Attributes(chunk, Index("stream", s));
    }
    out += ",\n  \"root\": " + Attributes(media) + ",\n  \"streams\": [\n    " + streams +
           "],\n  \"qualityLevels\": [\n    " + levels + "],\n  \"chunks\": [\n    " + chunks + "]";
}

}  // namespace

std::optional<std::int64_t> ParseDumpTime(std::string_view text)
{
    if (const std::int64_t parsed = ParseIsoDateTime(Platform::Utf8ToUtf16(std::string(text))); parsed != 0)
        return parsed;
    const std::string number(text);
    char* end = nullptr;
    const double seconds = std::strtod(number.c_str(), &end);
    // The whole text must be consumed, so "12x" is refused. Empty text needs its own test, because
    // there strtod stops at the start, which is also the end.
    if (number.empty() || end != number.c_str() + number.size())
        return std::nullopt;
    // NaN fails both comparisons.
    if (!(seconds >= kFirstDumpSecond && seconds <= kLastDumpSecond))
        return std::nullopt;
    // Whole seconds exactly (a double holds them all in this range), the fraction truncated to 100 ns.
    const double whole = std::trunc(seconds);
    // Splitting keeps precision: seconds times 1e7 can exceed the 2^53 up to which a double holds
    // every integer. 1.5 gives 10000000 + 5000000 = 15000000, and -1.5 gives -15000000 because
    // both parts keep the sign.
    return static_cast<std::int64_t>(whole) * 10000000 + static_cast<std::int64_t>((seconds - whole) * 1e7);
}

std::string OttManifestToJson(const OttManifest& manifest, bool segments, std::int64_t at)
{
    std::string out = "{\n  \"kind\": " + std::to_string(manifest.m_kind) + ",\n  \"mpdType\": " +
                      std::to_string(manifest.m_mpdType) + ",\n  \"url\": " + Quote(manifest.m_url);
    // A manifest of another kind gets just the three members above and is still a complete JSON
    // object.
    if (manifest.m_kind == kManifestDash)
        DumpDash(manifest, segments, at, out);
    else if (manifest.m_kind == kManifestSmoothStreaming)
        DumpSmooth(manifest.m_smoothStreamingMedia, out);
    return out + "\n}\n";
}

std::u16string ManifestText(std::string_view bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string text;
        // Pairs are read low byte first: FF FE 3C 00 gives the one character U+003C. An odd last
        // byte has no partner and is dropped.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
        return text;
    }
    // The mark is removed before conversion so that it does not become the first character of the
    // text.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return Platform::Utf8ToUtf16(bytes);
}

}  // namespace Ott
