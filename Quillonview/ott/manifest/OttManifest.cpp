/*
 * Turns manifest text into an OttManifest by running the Smooth Streaming and DASH parsers in
 * turn, using an exception from one as the sign that the text is not its format.
 */
#include "Quillonview/ott/manifest/OttManifest.h"

#include "Quillonview/ott/manifest/DashParser.h"

#include <chrono>

namespace Ott {

std::int64_t CurrentSystemTime()
{
    using namespace std::chrono;
    return duration_cast<duration<std::int64_t, std::ratio<1, 10000000>>>(system_clock::now().time_since_epoch())
        .count();
}

OttManifest ParseOttManifest(std::u16string_view text, std::u16string_view url)
{
    OttManifest manifest;
    manifest.m_url = std::u16string(url);
    try {
        manifest.m_smoothStreamingMedia = Hss::ParseSmoothStreamingDocument(text);
        manifest.m_kind = kManifestSmoothStreaming;
        return manifest;
    } catch (...) {
        // Not Smooth Streaming: try DASH.
    }
    try {
        // Parsed into a local first, so a throw leaves m_mpd as constructed.
        Dash::MPD mpd = Dash::ParseMpdDocument(text);
        mpd.m_parseTime = CurrentSystemTime();
        manifest.m_mpd = std::move(mpd);
        manifest.m_kind = kManifestDash;
        manifest.m_mpdType = manifest.m_mpd.GetType() == u"dynamic" ? kMpdDynamic : kMpdStatic;
    } catch (...) {
        manifest.m_kind = kManifestNone;
    }
    return manifest;
}

}  // namespace Ott
