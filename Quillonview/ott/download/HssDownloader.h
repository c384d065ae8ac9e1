#pragma once
// The downloader of Smooth Streaming presentations: it keeps the manifest's root and the chunk
// lists of its streams, fetches every stream's fragments in turn for each quality level by the
// stream's URL template, and polls the manifest again while the presentation is live. The
// fragments are fetched and counted; no access units are taken from them.

#include "Quillonview/ott/download/OttDownloader.h"
#include "Quillonview/ott/manifest/HssManifest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Ott {

// The chunk list of a stream: a chunk without "t" starts where the previous one ended; "r" above
// 1 repeats it r - 1 more times. Bounded by kMaxFragmentEntries.
std::vector<FragmentEntry> BuildFragmentList(const Hss::Stream& stream);
inline constexpr std::size_t kMaxFragmentEntries = 100000;

class HSSDownloader : public OttDownloader {
public:
    // A live manifest is fetched again at most this often.
    static constexpr std::chrono::milliseconds kManifestPollInterval{1000};

    explicit HSSDownloader(TemplateSource templates = {}, IHttpClient* client = nullptr);
    ~HSSDownloader() override;

    // The URLs, and the manifest's root with the chunk lists of its streams.
    void SetManifest(const OttManifest& manifest) override;

    // The stream's "Url" with the first "{bitrate}" and then the first "{start time}" replaced.
    static std::u16string MakeFragmentUrl(const Hss::Stream& stream, std::uint64_t bitrate, std::uint64_t startTime);

    // "IsLive" is exactly "TRUE".
    static bool IsLive(const Hss::SmoothStreamingMedia& manifest);

    std::uint64_t FragmentsAnswered() const { return m_answered.load(); }
    std::uint64_t FragmentsFailed() const { return m_failed.load(); }
    std::uint64_t ManifestPolls() const { return m_polls.load(); }

protected:
    void Run() override;

private:
    void TakeManifest(Hss::SmoothStreamingMedia manifest);
    void PollManifest();

    Hss::SmoothStreamingMedia m_manifest;
    // Per stream URL template: the start time of its next fragment to fetch.
    std::map<std::u16string, std::uint64_t> m_nextStart;
    std::atomic<std::uint64_t> m_answered{0};
    std::atomic<std::uint64_t> m_failed{0};
    std::atomic<std::uint64_t> m_polls{0};
};

}  // namespace Ott
