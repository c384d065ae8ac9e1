/*
 * Gathers the fragments of MPUs in three maps, one per fragment type, keyed by sequence number,
 * and turns each complete MPU into timed samples. HandlePacket appends a fragment and then lets
 * ProcessReady decide whether an MPU is finished; Flush does the same job for what is left at the
 * end of the input. Both take the parts out of the maps before calling Process, which builds a
 * segment, extracts samples, shifts them by the MPU's time and updates the stream information.
 * Presentation times have to be set through SetMpuTimestamps before an MPU is processed, or its
 * samples start from 0. The byte count in m_heldBytes must follow every change to the maps, since
 * the memory limit relies on it.
 */
#include "Quillonview/atsc3/mmt/MpuAssembler.h"

#include "Quillonview/atsc3/mmt/MmtpHeaders.h"
#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/esparsers/VideoBsParser.h"
#include "Quillonview/foundation/StreamTime.h"
#include "Quillonview/mp4/EsExtractor.h"
#include "Quillonview/mp4/Mp4Segment.h"

#include <cmath>
#include <utility>

namespace Atsc3 {
namespace {

// The video and audio kinds do not overlap and together cover 1 to 19, so the constructor makes at
// most one parser. Any other kind gets neither.
bool IsMmtVideoKind(std::uint32_t kind)
{
    return kind == 4 || (kind >= 8 && kind <= 13) || (kind >= 16 && kind <= 19);
}

bool IsMmtAudioKind(std::uint32_t kind)
{
    return (kind >= 1 && kind <= 3) || (kind >= 5 && kind <= 7) || kind == 14 || kind == 15;
}

// Reads a big-endian value and checks no bounds: the caller must have four readable bytes at p.
// The casts come before the shifts so that a first byte of 0x80 or more does not run into the sign
// bit of an int.
std::uint32_t MpuBoxU32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void PutMpuBoxU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// The parameter sets of the first track's sample entry as an Annex B byte stream: what the MPU
// metadata alone says of an AVC or HEVC stream.
std::vector<std::uint8_t> MetadataParameterSets(const Mp4Segment& segment)
{
    std::vector<std::uint8_t> out;
    if (!segment.moov || segment.moov->m_tracks.empty())
        return out;
    const Mp4::SampleDescription& d =
        segment.moov->m_tracks.front().m_media.m_mediaInformation.m_sampleTable.m_sampleDescription;
    auto append = [&out](const std::vector<std::uint8_t>& nal) {
        // Each parameter set gets its own four-byte start code, which is how a byte stream parser
        // finds where one unit ends and the next begins.
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    };
    const Mp4::HevcConfiguationBox* hevc = &d.m_hevcSampleEntry.m_hevcConfig;
    // HEVC arrays may sit in either of two sample entries; the second is consulted only when the
    // first has none. If both are empty, the loop below adds nothing.
    if (hevc->m_arrays.empty())
        hevc = &d.m_mp4VisualSampleEntry.m_hevcConfig;
    for (const Mp4::HevcNalArray& array : hevc->m_arrays)
        for (const Mp4::HevcNalUnit& nal : array.nalUnits)
            append(nal.nalUnit);
    for (const Mp4::AVCConfigurationBox* avc :
         {&d.m_avcSampleEntry.m_avcConfig, &d.m_avc2SampleEntry.m_avcConfig, &d.m_avcConfig}) {
        // A type of 0 marks a box that was not filled in. The first filled one is used and ends
        // the search, so the same sets are not appended twice from several places.
        if (avc->m_type == 0)
            continue;
        for (const auto& sps : avc->m_sequenceParameterSets)
            append(sps);
        for (const auto& pps : avc->m_pictureParameterSets)
            append(pps);
        break;
    }
    return out;
}

}  // namespace

std::int64_t MpuTimeFromNtp(std::uint64_t ntp)
{
    const auto seconds = static_cast<std::uint32_t>(ntp >> 32);
    const auto fraction = static_cast<std::uint32_t>(ntp);
    // Whole seconds stay in integer arithmetic and are exact.
    if (fraction == 0)
        return static_cast<std::int64_t>(seconds) * 10'000'000;
    // The factor 232831 is 10^15 / 2^32 rounded up, so results run slightly high: 1 second with
    // fraction 0x80000000 gives 15000007, not 15000000. A tidier formula would change the times
    // produced.
    const double value = (double(seconds) * 1e15 + double(fraction) * 232831.0) / 1e15;
    return static_cast<std::int64_t>(std::trunc(value * 1e7));
}

MpuAssembler::MpuAssembler(std::optional<std::uint32_t> kind)
{
    // Without a kind m_extractor stays null, and Process then returns at once.
    if (!kind)
        return;
    try {
        m_extractor = EsExtractor::Create(*kind);
    } catch (const std::exception&) {
        m_extractor.reset();  // a kind without extractor gathers and drops its fragments
    }
    // The parser is chosen by kind alone, whether or not an extractor could be made, so
    // HasVideoParser can be true while nothing is extracted.
    if (IsMmtVideoKind(*kind))
        m_videoParser = Ves::MakeVideoParser(*kind);
    else if (IsMmtAudioKind(*kind))
        m_audioParser = EsParser::CreateAudioParser(*kind);
}

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs their full definitions.
MpuAssembler::~MpuAssembler() = default;

void MpuAssembler::SetMpuTimestamps(const std::vector<MpuTimestamp>& timestamps, std::int64_t now)
{
    // The cast to a signed key matches the one in HandlePacket, so numbers above 0x7FFFFFFF still
    // find their time. Listing an MPU again replaces its time and restarts its age.
    for (const MpuTimestamp& t : timestamps)
        m_timestamps[static_cast<std::int32_t>(t.mpuSequenceNumber)] = {t.mpuPresentationTime, now};
    for (auto it = m_timestamps.begin(); it != m_timestamps.end();) {
        // An entry aged exactly 3,500,000,000 ns is kept; one nanosecond more removes it. Entries
        // set just above have age 0 and survive.
        if (now - it->second.second > kTimestampLifetime)
            it = m_timestamps.erase(it);
        else
            ++it;
    }
}

std::optional<std::uint64_t> MpuAssembler::FindTimestamp(std::int32_t sequenceNumber) const
{
    const auto it = m_timestamps.find(sequenceNumber);
    if (it == m_timestamps.end())
        return std::nullopt;
    return it->second.first;
}

// The numbers come out in ascending signed order, and a type of 3 or more gives an empty list
// instead of an index past the maps.
std::vector<std::int32_t> MpuAssembler::PendingMpus(std::uint8_t fragmentType) const
{
    std::vector<std::int32_t> keys;
    if (fragmentType < 3)
        for (const auto& entry : m_maps[fragmentType])
            keys.push_back(entry.first);
    return keys;
}

void MpuAssembler::Recycle(std::vector<std::uint8_t>&& bytes)
{
    // A few emptied lists keep their capacity for the next MPUs; large ones are given back.
    constexpr std::size_t kMaxSpare = 3;
    constexpr std::size_t kMaxSpareCapacity = 4u * 1024 * 1024;
    // A list that is refused here is not moved from, so it stays with the caller's object and is
    // freed along with it.
    if (m_spare.size() < kMaxSpare && bytes.capacity() <= kMaxSpareCapacity) {
        bytes.clear();
        m_spare.push_back(std::move(bytes));
    }
}

void MpuAssembler::Erase(FragmentMap& map, FragmentMap::iterator it)
{
    // The size has to be subtracted first, because Recycle may empty the list.
    m_heldBytes -= it->second.size();
    Recycle(std::move(it->second));
    map.erase(it);
}

void MpuAssembler::Append(std::uint8_t fragmentType, std::int32_t sequenceNumber, const std::uint8_t* data,
                          std::size_t size)
{
    // The type indexes m_maps unchecked, so callers must pass 0, 1 or 2.
    FragmentMap& map = MapOf(fragmentType);
    auto it = map.find(sequenceNumber);
    if (it == map.end()) {
        std::vector<std::uint8_t> bytes;
        if (!m_spare.empty()) {
            bytes = std::move(m_spare.back());
            m_spare.pop_back();
        }
        it = map.emplace(sequenceNumber, std::move(bytes)).first;
    }
    // Bytes are joined in order of arrival; nothing here sorts fragments or notices a missing one.
    it->second.insert(it->second.end(), data, data + size);
    m_heldBytes += size;
    // Limits are applied after the insertion, so the entry just written can itself be dropped if
    // its number is the lowest. The iterator must not be used past this call.
    EnforceBounds();
}

void MpuAssembler::EnforceBounds()
{
    // The map is ordered, so begin() is the lowest number: with 1 to 9 held, 1 goes and eight
    // remain.
    for (FragmentMap& map : m_maps)
        while (map.size() > kMaxMpus)
            Erase(map, map.begin());
    while (m_heldBytes > kMaxBytes) {
        // The oldest sequence number held in any map goes from all of them.
        std::optional<std::int32_t> oldest;
        for (const FragmentMap& map : m_maps)
            if (!map.empty() && (!oldest || map.begin()->first < *oldest))
                oldest = map.begin()->first;
        // Without any entry left there is nothing to free, and the loop would otherwise never end.
        if (!oldest)
            break;
        // Removing the number from all three maps keeps an MPU's parts together, since one part
        // alone would only occupy memory.
        for (FragmentMap& map : m_maps) {
            const auto it = map.find(*oldest);
            if (it != map.end())
                Erase(map, it);
        }
    }
}

void MpuAssembler::HandlePacket(const std::uint8_t* data, std::size_t size, std::int64_t receiveTime)
{
    const MmtpHeader header = ParseMmtpHeader(data, size);
    const MpuPayloadHeader mpu = ParseMpuPayloadHeader(header.payload, header.payloadSize);
    // Fragments of a higher type are ignored, which also keeps the index valid for Append.
    if (mpu.fragmentType <= kMpuFragmentMfu)
        Append(mpu.fragmentType, static_cast<std::int32_t>(mpu.mpuSequenceNumber), mpu.data, mpu.dataSize);
    ProcessReady(receiveTime);
}

void MpuAssembler::ProcessReady(std::int64_t receiveTime)
{
    FragmentMap& metadata = m_maps[kMpuFragmentMetadata];
    FragmentMap& fragments = m_maps[kMpuFragmentMovieMetadata];
    FragmentMap& mfus = m_maps[kMpuFragmentMfu];
    // Two numbers in every map mean that a later MPU has begun in all three. With 5 and 6 in each,
    // 5 is processed and 6 stays. A pass leaves at most E + 1 in each map, so one call handles at
    // most one MPU.
    while (metadata.size() >= 2 && fragments.size() >= 2 && mfus.size() >= 2) {
        const std::int32_t e = metadata.begin()->first;
        std::vector<std::uint8_t> m, f, d;
        const bool complete = fragments.count(e) != 0 && mfus.count(e) != 0;
        if (complete) {
            // The exchange leaves empty lists behind in the maps. Their bytes are subtracted here
            // once, and Erase later subtracts 0 for them.
            m = std::exchange(metadata[e], {});
            f = std::exchange(fragments[e], {});
            d = std::exchange(mfus[e], {});
            m_heldBytes -= m.size() + f.size() + d.size();
        }
        // Everything but E + 1 goes before E is processed, so a failing MPU blocks no later one.
        const std::int32_t next = static_cast<std::int32_t>(static_cast<std::uint32_t>(e) + 1);
        for (FragmentMap& map : m_maps)
            for (auto it = map.begin(); it != map.end();) {
                if (it->first == next) {
                    ++it;
                    continue;
                }
                // The iterator steps on before the erase, which invalidates the one it is given.
                const auto victim = it++;
                Erase(map, victim);
            }
        if (complete) {
            try {
                Process(e, m, f, d, receiveTime);
            } catch (...) {
                // The buffers go back to the spare list even on failure; the error then travels on
                // through HandlePacket.
                Recycle(std::move(m));
                Recycle(std::move(f));
                Recycle(std::move(d));
                throw;
            }
            Recycle(std::move(m));
            Recycle(std::move(f));
            Recycle(std::move(d));
        }
    }
}

void MpuAssembler::Flush(std::int64_t receiveTime)
{
    FragmentMap& metadata = m_maps[kMpuFragmentMetadata];
    FragmentMap& fragments = m_maps[kMpuFragmentMovieMetadata];
    FragmentMap& mfus = m_maps[kMpuFragmentMfu];
    std::vector<std::int32_t> ready;
    for (const auto& entry : metadata)
        if (fragments.count(entry.first) && mfus.count(entry.first))
            ready.push_back(entry.first);
    std::vector<std::vector<std::uint8_t>> parts;
    for (const std::int32_t e : ready) {
        // Three lists are stored per MPU in a fixed order, so MPU i finds its parts at 3i, 3i + 1
        // and 3i + 2.
        parts.push_back(std::exchange(metadata[e], {}));
        parts.push_back(std::exchange(fragments[e], {}));
        parts.push_back(std::exchange(mfus[e], {}));
    }
    for (FragmentMap& map : m_maps)
        while (!map.empty())
            Erase(map, map.begin());
    // Erase saw only the emptied lists of the ready MPUs, so the bytes moved into parts are still
    // counted until this reset.
    m_heldBytes = 0;
    for (std::size_t i = 0; i < ready.size(); ++i) {
        try {
            Process(ready[i], parts[3 * i], parts[3 * i + 1], parts[3 * i + 2], receiveTime);
        } catch (const std::exception&) {
            // A broken MPU at the end of the input costs only itself.
        }
    }
}

void MpuAssembler::BuildSegment(const std::vector<std::uint8_t>& metadata, const std::vector<std::uint8_t>& fragment,
                                const std::vector<std::uint8_t>& mfus, std::vector<std::uint8_t>& out)
{
    out.clear();
    out.reserve(metadata.size() + fragment.size() + mfus.size() + 16);
    out.insert(out.end(), metadata.begin(), metadata.end());
    // The three parts would be joined as they stand. The fragment metadata ends with the header
    // of its media data box, sized for the MPU file, not for the MFUs that arrived (their own
    // headers stripped), so the joined box would cover the wrong bytes; its header is written anew.
    std::size_t keep = fragment.size();
    std::size_t pos = 0;
    // Walks the top-level boxes until the media data box. For a 100-byte box followed by that
    // header, keep becomes 100; with 5000 MFU bytes the new header then says 5008. If no such box
    // is found, the whole fragment is kept and the new header follows it.
    while (pos + 8 <= fragment.size()) {
        const std::uint8_t* box = fragment.data() + pos;
        if (MpuBoxU32(box + 4) == MpuBoxU32(reinterpret_cast<const std::uint8_t*>("mdat"))) {
            keep = pos;
            break;
        }
        std::uint64_t boxSize = MpuBoxU32(box);
        // A 32-bit size of 1 means that the real size follows the box type as 64 bits.
        if (boxSize == 1 && pos + 16 <= fragment.size())
            boxSize = (std::uint64_t(MpuBoxU32(box + 8)) << 32) | MpuBoxU32(box + 12);
        // A size below 8 would stall the walk (0 forever), and one past the end would leave the
        // buffer, so either stops the search.
        if (boxSize < 8 || boxSize > fragment.size() - pos)
            break;
        pos += static_cast<std::size_t>(boxSize);
    }
    out.insert(out.end(), fragment.begin(), fragment.begin() + static_cast<std::ptrdiff_t>(keep));
    PutMpuBoxU32(out, static_cast<std::uint32_t>(mfus.size() + 8));
    PutMpuBoxU32(out, MpuBoxU32(reinterpret_cast<const std::uint8_t*>("mdat")));
    out.insert(out.end(), mfus.begin(), mfus.end());
}

void MpuAssembler::Process(std::int32_t sequenceNumber, const std::vector<std::uint8_t>& metadata,
                           const std::vector<std::uint8_t>& fragment, const std::vector<std::uint8_t>& mfus,
                           std::int64_t receiveTime)
{
    if (!m_extractor)
        return;
    BuildSegment(metadata, fragment, mfus, m_segment);
    auto [valid, segment] = ParseMp4Segment(m_segment.data(), static_cast<std::int32_t>(m_segment.size()));
    if (!valid)
        return;
    // An MPU without a known time keeps the samples' own times, as an offset of 0 adds nothing.
    std::int64_t mpuTime = 0;
    if (const auto ntp = FindTimestamp(sequenceNumber))
        mpuTime = MpuTimeFromNtp(*ntp);
    std::vector<MediaSample> samples = m_extractor->Extract(segment);
    if (samples.empty()) {
        // No whole access unit (a recording that ends inside the MPU's first one): a video stream
        // not described yet is described from the parameter sets of the MPU metadata.
        if (m_videoParser && !m_videoInfo) {
            const std::vector<std::uint8_t> sets = MetadataParameterSets(segment);
            VideoEsInfo info;
            if (!sets.empty() &&
                m_videoParser->Parse(sets.data(), static_cast<std::int32_t>(sets.size()), &info) == 0)
                m_videoInfo = std::make_shared<VideoEsInfo>(info);
        }
        return;
    }
    // Counted before the time check below, so an MPU counts even if that check removes all its
    // samples.
    ++m_processed;
    m_lastProcessed = sequenceNumber;
    m_units.clear();
    // The sample times run on from the MPU's time, both from the stream: a sample whose times do
    // not fit is left out, as the extractor leaves out its own.
    std::erase_if(samples, [&](MediaSample& sample) {
        // The sums are checked because both operands come from the stream and could exceed 64
        // bits.
        const auto dts = StreamTime::CheckedAdd(sample.m_decodeTime, mpuTime);
        const auto pts = StreamTime::CheckedAdd(sample.m_presentationTime, mpuTime);
        if (!dts || !pts)
            return true;
        sample.m_decodeTime = *dts;
        sample.m_presentationTime = *pts;
        return false;
    });
    // The units are copied out before m_handler runs, since the handler may move the sample data
    // away.
    for (const MediaSample& sample : samples)
        m_units.insert(m_units.end(), sample.m_data.begin(), sample.m_data.end());
    const auto length = static_cast<std::int32_t>(m_units.size());
    if (m_audioParser) {
        AudioEsInfo info;
        // A new object is made only when the information changed. Holders of the earlier pointer
        // keep an unaltered object, and an equal result leaves the pointer as it was.
        if (m_audioParser->Parse(m_units.data(), length, info) == 0 && (!m_audioInfo || !(*m_audioInfo == info)))
            m_audioInfo = std::make_shared<AudioEsInfo>(info);
        if (m_unitsHandler)
            m_unitsHandler(m_units);
    } else if (m_videoParser) {
        VideoEsInfo info;
        if (m_videoParser->Parse(m_units.data(), length, &info) == 0 && (!m_videoInfo || *m_videoInfo != info))
            m_videoInfo = std::make_shared<VideoEsInfo>(info);
    }
    // Runs last, after the stream information is updated, so a handler that asks for it sees this
    // MPU's state. The list can be empty here.
    if (m_handler)
        m_handler(samples, mpuTime, receiveTime);
}

}  // namespace Atsc3
