#include "Quillonview/app/TvViewLogic.h"

#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/foundation/NumberFormat.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/playback/DecodeFormats.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace TvViewLogic {

bool ShowsStrip(std::int32_t videoType, std::int32_t inputKind)
{
    return videoType != kVideoNone || inputKind != 4;
}

std::vector<MonitorInfo> OrderMonitors(std::vector<MonitorInfo> monitors, std::size_t primary)
{
    if (primary < monitors.size())
        std::rotate(monitors.begin(), monitors.begin() + std::ptrdiff_t(primary), monitors.begin() + std::ptrdiff_t(primary) + 1);
    if (monitors.size() > 1)
        std::stable_sort(monitors.begin() + (primary < monitors.size() ? 1 : 0), monitors.end(),
                         [](const MonitorInfo& a, const MonitorInfo& b) { return a.left < b.left; });
    return monitors;
}

std::u16string RendererExceptionText(const char* what)
{
    const std::string text = what != nullptr && *what != 0 ? what : "Unknown exception";
    return u"Renderer Exception: " + WideText::FromUtf8(text);
}

std::u16string IdleText(bool decodingEnabled, std::int32_t inputKind)
{
    if (!decodingEnabled)
        return u"Decoder failed to initialize. Decoding has been disabled";
    if (inputKind == 4)
        return u"Not decoding. Right-click to start decoding";
    return u"No service selected. Right-click to select a service";
}

int Scaled(float scale, int pixels)
{
    return int(std::roundf(scale * float(pixels)));
}

long VolumeToHundredthsDb(int level)
{
    if (level <= 0)
        return -10000;
    if (level > 100)
        level = 100;
    return long(double(level) / 100.0 * 3000.0 - 3000.0);
}

MonitorInfo FullScreenTarget(const std::vector<MonitorInfo>& monitors, const MonitorInfo& current, int index)
{
    if (index >= 0 && std::size_t(index) < monitors.size())
        return monitors[std::size_t(index)];
    if (index == -1)
        for (const MonitorInfo& m : monitors)
            if (m.left != current.left || m.top != current.top || m.right != current.right ||
                m.bottom != current.bottom)
                return m;
    return current;
}

int FullScreenMonitorOption(int index, std::size_t monitorCount)
{
    if (index == -1 || (index >= 0 && std::size_t(index) < monitorCount))
        return index;
    return 0;
}

VideoOptionDiff CompareVideoOptions(const CQvxOptions& o, const CQvxOptions& n, bool force)
{
    VideoOptionDiff d;
    d.resolution = force || o.quarterResolution != n.quarterResolution;
    d.hwAcceleration = force || o.hwAcceleration != n.hwAcceleration;
    d.fullScreen = force || o.fullScreen != n.fullScreen || o.fullScreenMonitor != n.fullScreenMonitor;
    d.volume = force || o.volume != n.volume;
    return d;
}

StripTexts MakeStripTexts(const std::u16string& name, const std::u16string& displayName, std::uint64_t width,
                          std::uint64_t height, std::uint64_t bitRate, const std::u16string& codec)
{
    StripTexts t;
    t.service = !name.empty() ? name : !displayName.empty() ? displayName : u"Unknown";
    if (width && height) {
        const std::string r = std::to_string(width) + "x" + std::to_string(height);
        t.resolution.assign(r.begin(), r.end());
    }
    if (bitRate)
        t.rate = FormatBitrate(bitRate);
    t.codec = codec;
    return t;
}

StripTexts MakeKindStripTexts(std::int32_t inputKind, const std::u16string& name, const std::u16string& displayName,
                              const StripFacts& facts)
{
    if (inputKind >= 0 && inputKind <= 3 && facts.hasVideo)
        return MakeStripTexts(name, displayName, facts.pidWidth, facts.pidHeight, facts.pidBitRate, facts.pidCodec);
    if ((inputKind == 5 || inputKind == 6) && facts.hasVideo) {
        const std::u16string codec = facts.videoType == kVideoH264 ? u"AVC" : facts.videoType == kVideoHevc ? u"HEVC" : u"";
        return MakeStripTexts(name, displayName, facts.formatWidth, facts.formatHeight, 0, codec);
    }
    return MakeStripTexts(name, displayName, 0, 0, 0, u"");
}

StripTexts MakeOttStripTexts(const std::u16string& videoRepresentationId,
                             const DecoderGraph::OttVideoRepresentation* representation)
{
    StripTexts t;
    if (!representation)
        return t;
    t.service = videoRepresentationId;
    if (representation->width && representation->height) {
        const std::string r = std::to_string(representation->width) + "x" + std::to_string(representation->height);
        t.resolution.assign(r.begin(), r.end());
    }
    if (representation->bandwidth)
        t.rate = FormatBitrate(representation->bandwidth);
    if (representation->codecs.find(u"avc1.") != std::u16string::npos || representation->codecs == u"H264")
        t.codec = u"AVC";
    return t;
}

}  // namespace TvViewLogic
