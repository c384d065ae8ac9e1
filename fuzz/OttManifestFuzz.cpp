// A fetched DASH or Smooth Streaming manifest read as the OTT engine reads it, and for DASH every
// Representation's segments made by the timeline: the initialisation segment, the first entries of
// a counted list, and the window before a fixed wall-clock time of a list computed on demand.

#include "fuzz/FuzzInput.h"

#include "Quillonview/ott/manifest/DashTimeline.h"
#include "Quillonview/ott/manifest/OttDump.h"
#include "Quillonview/ott/manifest/OttManifest.h"

#include <algorithm>

int QvFuzz_OttManifest(const std::uint8_t* data, std::size_t size)
{
    const std::u16string text =
        Ott::ManifestText(std::string_view(reinterpret_cast<const char*>(data), size));
    const Ott::OttManifest manifest = Ott::ParseOttManifest(text, u"http://origin.example/live/manifest.mpd");
    if (manifest.m_kind != Ott::kManifestDash)
        return 0;
    // 2026-01-01T00:00:00Z in 100 ns units since 1970, and the minute before it.
    constexpr std::int64_t kAt = 17672256000000000;
    constexpr std::int64_t kWindow = 600000000;
    Ott::DashTimeline timeline;
    timeline.Update(Ott::GetMpdBaseUrl(manifest.m_url, manifest.m_mpd), manifest.m_mpd);
    std::vector<std::u16string> ids;
    for (const auto& [id, generator] : timeline.m_generators) {
        ids.push_back(id);
        (void)generator->GetInitialization();
        (void)generator->SegmentAtTime(kAt);
    }
    for (const std::u16string& id : ids) {
        const std::int64_t count = timeline.GetSegmentCount(id);
        if (count >= 0) {
            for (std::int64_t i = 0; i < std::min<std::int64_t>(count, 8); ++i)
                (void)timeline.GetSegment(id, static_cast<std::uint64_t>(i));
            (void)timeline.GetSegment(id, static_cast<std::uint64_t>(count));
        } else {
            (void)timeline.GetSegments(id, kAt - kWindow, kAt);
        }
    }
    return 0;
}
