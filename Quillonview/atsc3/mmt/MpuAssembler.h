#pragma once
// The media of one MMT asset (one packet_id of a service): the MPU fragments of its MMTP packets
// are gathered per MPU sequence number, each complete MPU is rebuilt as a fragmented-MP4 segment
// (MPU metadata, movie fragment metadata, the MFUs with their hint headers), its access units are
// extracted, timed by the MPU timestamps of the MP table, handed to a sample handler and parsed
// into the stream's audio or video information.
//
// An MPU is known complete once fragments of a later MPU arrived in all three kinds: MPU E is
// then processed when all three parts of it are there, and every gathered fragment but those of
// E + 1 is discarded, whether E was complete or not. The maps are bounded (kMaxMpus sequence
// numbers each, kMaxBytes together, the oldest dropped first), so a stream whose MPU metadata
// never arrives cannot grow them without end.

#include "Quillonview/atsc3/mmt/MpTable.h"
#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "filters/common/MediaSample.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class EsExtractor;
namespace Ves {
class VideoBsParser;
}
namespace EsParser {
class AudioBsParser;
}

namespace Atsc3 {

// An NTP time (32 bits of seconds, 32 of fraction) in 100-ns units, as the stream analyzers time
// their MPUs: S x 10^7 for a fraction of 0, else trunc(((S x 10^15 + f x 232831) / 10^15) x 10^7)
// in double precision.
std::int64_t MpuTimeFromNtp(std::uint64_t ntp);

class MpuAssembler {
public:
    static constexpr std::size_t kMaxMpus = 8;
    static constexpr std::size_t kMaxBytes = 64u * 1024 * 1024;
    // A presentation time not refreshed for this long (ns) is forgotten.
    static constexpr std::int64_t kTimestampLifetime = 3'500'000'000;

    // The samples of one processed MPU, its time T (100 ns, already added to every sample) and
    // the receive time of the packet that completed it. The handler may move the samples away.
    using SampleHandler = std::function<void(std::vector<MediaSample>& samples, std::int64_t mpuTime,
                                             std::int64_t receiveTime)>;

    // `kind` is the stream kind of the asset's codec (none: fragments are gathered and dropped,
    // nothing is extracted). A kind without extractor or parser keeps none.
    explicit MpuAssembler(std::optional<std::uint32_t> kind);
    MpuAssembler(const MpuAssembler&) = delete;
    MpuAssembler& operator=(const MpuAssembler&) = delete;
    ~MpuAssembler();

    // Sets the presentation times of the listed MPUs (taken at `now`, steady-clock ns), then
    // drops those older than kTimestampLifetime.
    void SetMpuTimestamps(const std::vector<MpuTimestamp>& timestamps, std::int64_t now);

    // One MMTP packet of the asset. Malformed headers throw before anything is kept; an MPU whose
    // processing fails is discarded and the error passed on.
    void HandlePacket(const std::uint8_t* data, std::size_t size, std::int64_t receiveTime);

    // At the end of the input: processes every MPU that has all three parts, in order, and
    // forgets the rest.
    void Flush(std::int64_t receiveTime);

    void SetSampleHandler(SampleHandler handler) { m_handler = std::move(handler); }
    // Receives the access units of each processed MPU joined, as the ES parsers read them.
    using UnitsHandler = std::function<void(const std::vector<std::uint8_t>& units)>;
    void SetUnitsHandler(UnitsHandler handler) { m_unitsHandler = std::move(handler); }

    std::shared_ptr<VideoEsInfo> GetVideoInfo() const { return m_videoInfo; }
    std::shared_ptr<AudioEsInfo> GetAudioInfo() const { return m_audioInfo; }
    bool HasVideoParser() const { return m_videoParser != nullptr; }
    bool HasAudioParser() const { return m_audioParser != nullptr; }

    // For the tests and the dump: the sequence numbers gathered per kind, the bytes held, the
    // MPUs processed and the presentation time known for an MPU.
    std::vector<std::int32_t> PendingMpus(std::uint8_t fragmentType) const;
    std::size_t HeldBytes() const { return m_heldBytes; }
    std::uint64_t ProcessedMpus() const { return m_processed; }
    std::optional<std::int32_t> LastProcessedMpu() const { return m_lastProcessed; }
    std::optional<std::uint64_t> FindTimestamp(std::int32_t sequenceNumber) const;

    // The segment that an MPU's three parts make: the metadata, the movie fragment metadata with
    // its media data header replaced by one that counts exactly the MFU bytes, then those bytes.
    static void BuildSegment(const std::vector<std::uint8_t>& metadata, const std::vector<std::uint8_t>& fragment,
                             const std::vector<std::uint8_t>& mfus, std::vector<std::uint8_t>& out);

private:
    using FragmentMap = std::map<std::int32_t, std::vector<std::uint8_t>>;

    FragmentMap& MapOf(std::uint8_t fragmentType) { return m_maps[fragmentType]; }
    void Append(std::uint8_t fragmentType, std::int32_t sequenceNumber, const std::uint8_t* data, std::size_t size);
    void Erase(FragmentMap& map, FragmentMap::iterator it);
    void EnforceBounds();
    void ProcessReady(std::int64_t receiveTime);
    void Process(std::int32_t sequenceNumber, const std::vector<std::uint8_t>& metadata,
                 const std::vector<std::uint8_t>& fragment, const std::vector<std::uint8_t>& mfus,
                 std::int64_t receiveTime);
    void Recycle(std::vector<std::uint8_t>&& bytes);

    FragmentMap m_maps[3];
    std::size_t m_heldBytes = 0;
    std::vector<std::vector<std::uint8_t>> m_spare;  // emptied lists kept for the next MPUs
    std::vector<std::uint8_t> m_segment;
    std::vector<std::uint8_t> m_units;
    std::map<std::int32_t, std::pair<std::uint64_t, std::int64_t>> m_timestamps;
    std::unique_ptr<EsExtractor> m_extractor;
    std::unique_ptr<Ves::VideoBsParser> m_videoParser;
    std::unique_ptr<EsParser::AudioBsParser> m_audioParser;
    std::shared_ptr<VideoEsInfo> m_videoInfo;
    std::shared_ptr<AudioEsInfo> m_audioInfo;
    SampleHandler m_handler;
    UnitsHandler m_unitsHandler;
    std::uint64_t m_processed = 0;
    std::optional<std::int32_t> m_lastProcessed;
};

}  // namespace Atsc3
