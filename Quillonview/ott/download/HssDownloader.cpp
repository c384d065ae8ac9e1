#include "Quillonview/ott/download/HssDownloader.h"

#include "Quillonview/foundation/WideString.h"

#include <algorithm>
#include <thread>

namespace Ott {

using namespace Ott::Hss;

namespace {

constexpr std::uint64_t kAbsentNumber = ~std::uint64_t{0};

bool ReplaceFirst(std::u16string& text, std::u16string_view placeholder, const std::u16string& value)
{
    const std::size_t at = text.find(placeholder);
    if (at != std::u16string::npos)
        text.replace(at, placeholder.size(), value);
    return at != std::u16string::npos;
}

}  // namespace

std::vector<FragmentEntry> BuildFragmentList(const Stream& stream)
{
    std::vector<FragmentEntry> list;
    for (const StreamFragment& chunk : stream.m_fragments) {
        if (list.size() >= kMaxFragmentEntries)
            break;
        FragmentEntry entry;
        const std::uint64_t t = chunk.GetNumberAttribute(u"t");
        entry.startTime = t != kAbsentNumber ? t : (list.empty() ? 0 : list.back().endTime);
        const std::uint64_t d = chunk.GetNumberAttribute(u"d");
        entry.duration = d != kAbsentNumber ? d : 0;
        entry.endTime = entry.startTime + entry.duration;
        list.push_back(entry);
        const std::uint64_t r = chunk.GetNumberAttribute(u"r");
        if (r != kAbsentNumber && r > 1) {
            for (std::uint64_t k = 1; k < r && list.size() < kMaxFragmentEntries; ++k) {
                FragmentEntry next;
                next.startTime = list.back().endTime;
                next.duration = entry.duration;
                next.endTime = next.startTime + next.duration;
                list.push_back(next);
            }
        }
    }
    return list;
}

HSSDownloader::HSSDownloader(TemplateSource templates, IHttpClient* client) : OttDownloader(templates, client) {}

HSSDownloader::~HSSDownloader() { Stop(); }

void HSSDownloader::SetManifest(const OttManifest& manifest)
{
    OttDownloader::SetManifest(manifest);
    TakeManifest(manifest.m_smoothStreamingMedia);
}

void HSSDownloader::TakeManifest(SmoothStreamingMedia manifest)
{
    m_manifest = std::move(manifest);
    m_fragments.clear();
    for (const Stream& stream : m_manifest.m_streams)
        m_fragments[stream.GetAttribute(u"Url")] = BuildFragmentList(stream);
}

std::u16string HSSDownloader::MakeFragmentUrl(const Stream& stream, std::uint64_t bitrate, std::uint64_t startTime)
{
    std::u16string url = stream.GetAttribute(u"Url");
    ReplaceFirst(url, u"{bitrate}", WideText::UInt64ToText(bitrate));
    // Servers write the start time's placeholder with a blank or with an underscore.
    if (!ReplaceFirst(url, u"{start time}", WideText::UInt64ToText(startTime)))
        ReplaceFirst(url, u"{start_time}", WideText::UInt64ToText(startTime));
    return url;
}

bool HSSDownloader::IsLive(const SmoothStreamingMedia& manifest) { return manifest.GetAttribute(u"IsLive") == u"TRUE"; }

void HSSDownloader::PollManifest()
{
    ++m_polls;
    const HttpResponse response = Client().Get(m_manifestUrl, u"", Cancel());
    if (!response.Succeeded())
        return;  // the previous manifest stays
    try {
        TakeManifest(ParseSmoothStreamingDocument(DecodeHttpText(response.body)));
    } catch (...) {
    }
}

// Each stream moves on by the start time of the fragment it fetched last, not by a shared
// fragment number: a re-polled live manifest drops its oldest chunks, and a number would then
// point at other fragments (some fetched twice, others never). The manifest is polled again near
// the live edge at most once per kManifestPollInterval (polled on every 5 ms turn, a live
// presentation would ask the server for its manifest two hundred times a second), and a
// presentation that is not live ends once every fragment was requested rather than turning idle
// for good.
void HSSDownloader::Run()
{
    if (m_fragments.empty())
        TakeManifest(m_manifest);  // a Stop emptied the lists
    m_nextStart.clear();
    auto lastPoll = std::chrono::steady_clock::time_point{};
    while (IsRunning()) {
        bool fetchedAny = false;
        bool nearLiveEdge = false;
        for (const Stream& stream : m_manifest.m_streams) {
            if (!IsRunning())
                break;
            const std::u16string key = stream.GetAttribute(u"Url");
            const std::vector<FragmentEntry>& list = m_fragments[key];
            std::uint64_t& next = m_nextStart[key];
            const auto it = std::find_if(list.begin(), list.end(),
                                         [&](const FragmentEntry& e) { return e.startTime >= next; });
            if (list.end() - it <= 3)
                nearLiveEdge = true;
            if (it == list.end())
                continue;
            const FragmentEntry entry = *it;
            for (const Track& track : stream.m_tracks) {
                if (!IsRunning())
                    break;
                const std::u16string url = m_baseUrl + u"/" + MakeFragmentUrl(stream, track.GetNumberAttribute(u"Bitrate"), entry.startTime);
                const HttpResponse response = Client().Get(url, u"", Cancel());
                if (response.Succeeded())
                    ++m_answered;
                else if (response.error != HttpError::Cancelled)
                    ++m_failed;
            }
            // A chunk of no duration still moves on.
            next = entry.endTime > entry.startTime ? entry.endTime : entry.startTime + 1;
            fetchedAny = true;
        }
        const bool live = IsLive(m_manifest);
        if (!live && !fetchedAny)
            return;  // every fragment of the presentation was requested
        const auto now = std::chrono::steady_clock::now();
        if (live && nearLiveEdge && now - lastPoll >= kManifestPollInterval) {
            lastPoll = now;
            PollManifest();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace Ott
