/*
 * Rebuilds the segments of one media channel and reads samples and stream information out of them.
 * The assembler collects packets into objects; the one with the initialisation TOI is kept and
 * walked, and the others are treated as media segments that need its movie box. A segment is
 * walked, its samples extracted, stamped when a sink is set, joined for the audio or video parser
 * and finally delivered. The codec of the stream decides which extractor and parser exist, so
 * UpdateStream rebuilds them when it changes.
 */
#include "Quillonview/atsc3/route/RouteStreamAnalyzer.h"

#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoBsParser.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/foundation/StreamTime.h"
#include "Quillonview/mp4/EsExtractor.h"
#include "Quillonview/mpegh/MhasReassembly.h"
#include "Quillonview/playback/MediaSink.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"

#include <chrono>
#include <limits>

namespace Atsc3 {
namespace {

// The audio kind that also gets MHAS information and a table decoder.
constexpr std::uint32_t kMpegHKind = 3;

// Kind 21 is excluded whatever class it maps to, so a stream of that kind gets no video parser.
bool IsVideoKind(std::uint32_t kind)
{
    return StreamClassOfKind(kind, kStreamClassUnknown) == kStreamClassVideo && kind != 21;
}

bool IsAudioKind(std::uint32_t kind)
{
    return StreamClassOfKind(kind, kStreamClassUnknown) == kStreamClassAudio;
}

// Wall-clock time, used as the reference time of MHAS packets; the arrival times of segments come
// from the caller and must not be mixed with it.
std::int64_t SystemNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

RouteStreamAnalyzer::RouteStreamAnalyzer(const Service& service, const StreamInfo& stream, std::uint32_t initToi,
                                         const TableDecoder::ApplicationDecoders* decoders)
    : StreamAnalyzer(service, stream), m_initToi(initToi), m_decoders(decoders)
{
    CreateProcessors();
}

RouteStreamAnalyzer::~RouteStreamAnalyzer() = default;

// Makes the extractor and at most one parser for the current codec. Existing parsers of the other
// class are not removed here, so UpdateStream clears them before it calls this.
void RouteStreamAnalyzer::CreateProcessors()
{
    if (!m_stream.codec)
        return;
    const std::uint32_t kind = m_stream.codec->streamKind;
    try {
        m_extractor = EsExtractor::Create(kind);
    } catch (const std::exception&) {
        m_extractor.reset();  // no extractor for this kind: objects are still reassembled
    }
    if (IsVideoKind(kind)) {
        std::unique_ptr<Ves::VideoBsParser> parser;
        Ves::CreateVideoParser(kind, &parser);
        m_videoParser = std::move(parser);
    } else if (IsAudioKind(kind)) {
        m_audioParser = EsParser::CreateAudioParser(kind);
        if (kind == kMpegHKind) {
            m_mhasInfo = std::make_unique<RawMhasEsInfo>();
            // UpdateStream leaves the decoder alone, so a stream that returns to this kind keeps
            // the one it has and the templates are not copied again.
            if (m_decoders && !m_mhasDecoder) {
                m_mhasDecoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
                m_decoders->CopyLightInto(*m_mhasDecoder);
            }
        } else {
            m_mhasInfo.reset();
        }
    }
}

void RouteStreamAnalyzer::UpdateStream(const StreamInfo& stream)
{
    const auto& oldCodec = m_stream.codec;
    const auto& newCodec = stream.codec;
    // Both references are compared before m_stream is assigned, because oldCodec refers into it
    // and would show the new codec afterwards. Only the codec's presence, kind and profile count:
    // an update that differs in bandwidth alone returns here and leaves m_stream as it was.
    const bool changed = oldCodec.has_value() != newCodec.has_value() ||
                         (oldCodec && (oldCodec->streamKind != newCodec->streamKind ||
                                       oldCodec->profile != newCodec->profile));
    if (!changed)
        return;
    m_stream = stream;
    if (!newCodec)
        return;
    const std::uint32_t kind = newCodec->streamKind;
    m_extractor.reset();
    // The parser of the other class would stay; it goes too: a stale audio parser, asked
    // first, would read the video units of a stream that became video, and its picture would
    // never be described.
    if (IsVideoKind(kind) || IsAudioKind(kind)) {
        m_videoParser.reset();
        m_audioParser.reset();
        m_mhasInfo.reset();
    } else {
        try {
            m_extractor = EsExtractor::Create(kind);
        } catch (const std::exception&) {
        }
        return;
    }
    CreateProcessors();
}

std::unique_ptr<RawMhasEsInfo> RouteStreamAnalyzer::GetRawMhasInfo() const
{
    if (!m_mhasInfo)
        return nullptr;
    // The caller gets its own copy, which later packets do not alter. Clone returns the base type,
    // so ownership is released and wrapped again as the derived type.
    std::unique_ptr<EsInfo> copy = m_mhasInfo->Clone();
    return std::unique_ptr<RawMhasEsInfo>(static_cast<RawMhasEsInfo*>(copy.release()));
}

RouteStreamAnalyzer::Counters RouteStreamAnalyzer::GetCounters() const
{
    // The abandoned count lives in the assembler and is filled into the copy on request.
    Counters counters = m_counters;
    counters.abandonedObjects = m_assembler.AbandonedCount();
    return counters;
}

// At most one of the two parsers is set, so the order of the tests does not affect the result.
std::uint8_t RouteStreamAnalyzer::MediaKind() const noexcept
{
    if (m_videoParser)
        return AvTimeStamp::MediaVideo;
    if (m_audioParser)
        return AvTimeStamp::MediaAudio;
    return AvTimeStamp::MediaOther;
}

void RouteStreamAnalyzer::HandlePacket(const std::uint8_t* payload, std::size_t size, std::int64_t receiveTime)
{
    m_assembler.AddPacket(payload, size, receiveTime);
    if (m_assembler.HasCompleted()) {
        const std::uint32_t toi = m_assembler.CompletedToi().value_or(0);
        if (toi == m_initToi) {
            m_initSegment = m_assembler.TakeCompleted();
            ++m_counters.initSegments;
            auto [ok, walked] = ParseMp4Segment(
                m_initSegment.data(),
                static_cast<std::int32_t>(std::min<std::size_t>(m_initSegment.size(), std::numeric_limits<std::int32_t>::max())));
            // Cleared first, so that an initialisation segment that fails to parse does not leave
            // the walk of an earlier one in use. Media segments then take the joined path below.
            m_initWalk.reset();
            if (ok)
                m_initWalk = std::move(walked);
        } else {
            // Taking the object moves only its bytes; the arrival times are separate fields, so
            // the order in which the arguments are evaluated does not matter.
            HandleMediaSegment(m_assembler.TakeCompleted(), m_assembler.FirstArrival(), m_assembler.LastArrival());
        }
    }
    // Runs on every packet, not just on completed objects, so entries also expire while a segment
    // is still being collected.
    if (m_mhasInfo)
        m_mhasInfo->DropExpiredEntries();
}

void RouteStreamAnalyzer::HandleMediaSegment(std::vector<std::uint8_t> segment, std::int64_t firstArrival,
                                             std::int64_t lastArrival)
{
    // The initialisation segment was walked when it came; a media segment is walked alone and
    // given its movie box, which saves copying it behind the initialisation bytes. A segment that
    // addresses its samples by absolute file offsets (an explicit base data offset) counts its
    // offsets from the initialisation segment's first byte, so it is walked joined to it.
    bool valid = false;
    Mp4Segment walked;
    if (m_initWalk && m_initWalk->moov && segment.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        auto [ok, alone] = ParseMp4Segment(segment.data(), static_cast<std::int32_t>(segment.size()));
        bool absolute = false;
        // One track fragment with an explicit base is enough to send the whole segment down the
        // joined path. With 1000 initialisation bytes, a base offset of 1200 means byte 200 of the
        // segment; in the joined buffer it is index 1200.
        for (const Mp4::MovieFragment& fragment : alone.moofs)
            for (const Mp4::TrackFragment& track : fragment.m_trackFragments)
                absolute = absolute || (track.m_header.m_flags & Mp4::TrackFragmentHeader::kBaseDataOffset) != 0;
        // A segment with a movie box of its own is not given the stored one; it is walked joined
        // as well.
        if (ok && !alone.moov && !absolute) {
            alone.moov = m_initWalk->moov;
            if (!alone.ftyp)
                alone.ftyp = m_initWalk->ftyp;
            walked = std::move(alone);
            valid = true;
        }
    }
    if (!valid) {
        m_segmentBuffer.clear();
        m_segmentBuffer.reserve(m_initSegment.size() + segment.size());
        m_segmentBuffer.insert(m_segmentBuffer.end(), m_initSegment.begin(), m_initSegment.end());
        m_segmentBuffer.insert(m_segmentBuffer.end(), segment.begin(), segment.end());
        // The parser takes a signed 32-bit length. A longer buffer is not parsed, so valid stays
        // false and the segment counts as bad.
        if (m_segmentBuffer.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            auto [ok, joined] =
                ParseMp4Segment(m_segmentBuffer.data(), static_cast<std::int32_t>(m_segmentBuffer.size()));
            valid = ok;
            walked = std::move(joined);
        }
    }
    m_assembler.Recycle(std::move(segment));
    if (!valid) {
        ++m_counters.badSegments;
        return;
    }
    // Counted before the extractor is looked for, so a channel without one still shows its
    // segments, with no samples.
    ++m_counters.mediaSegments;
    if (!m_extractor)
        return;
    const auto mediaType = static_cast<AvTimeStamp::TMediaType>(MediaKind());
    std::vector<MediaSample> samples = m_extractor->Extract(walked);
    if (samples.empty())
        return;
    m_counters.samples += samples.size();
    // Pairs the segment's first decode time with the arrival of its last packet, the moment it
    // became complete. The offset read for the stamps below thus already includes this segment.
    m_mediaClock.AddSample(static_cast<std::uint8_t>(mediaType), samples.front().m_decodeTime, lastArrival);

    if (m_sink) {
        AvTimeStampPtr first = CreateAvTimeStamp(nullptr, mediaType);
        first->reason = AvTimeStamp::RouteStreamAnalyser;
        first->pesTime = firstArrival;  // the segment's first and last packet
        first->ottFilterTime = lastArrival;
        const std::int64_t firstDecode = samples.front().m_decodeTime;
        const std::int64_t created = first->creationTime;
        // The first record's sequence number would be raised by one as well; the records made
        // here are local (sequence 0), and raised to 1 the first samples of every segment would
        // all name one stored record, whose stage the decoding side then overwrites for all of
        // them. It stays; the derived records carry the number after it.
        const std::int32_t sequence = first->sequence + 1;
        const std::int64_t clockOffset = m_mediaClock.ExpectedArrivalOffset();
        // The first sample uses the first record itself; the others get records derived from it
        // that carry their index. With a first decode time of 1000000, a sample at 1400000 gets a
        // media time of created plus 400000 times 100, so plus 40000000, and the first sample gets
        // created itself.
        for (std::size_t i = 0; i < samples.size(); ++i) {
            MediaSample& sample = samples[i];
            AvTimeStampPtr stamp =
                i == 0 ? first
                       : CreateAvTimeStampWithParent(nullptr, first, sequence, static_cast<std::int32_t>(i), mediaType);
            stamp->dts = sample.m_decodeTime;
            stamp->pts = sample.m_presentationTime;
            // Decode times are the stream's: a hostile step holds the instant at the end of the range.
            stamp->mediaTime = StreamTime::SaturatingAdd(
                created, StreamTime::SaturatingMul(StreamTime::SaturatingSub(sample.m_decodeTime, firstDecode), 100));
            stamp->offsetOverride = clockOffset;
            sample.m_timeStamp = std::move(stamp);
        }
    }

    // The observer is called while the samples are still here, with their stamps when a sink is
    // set; the delivery at the end moves them away.
    if (m_unitObserver)
        m_unitObserver(samples);

    // A member, so its memory is reused from segment to segment. The sizes are summed first, so
    // that the buffer grows at most once.
    std::vector<std::uint8_t>& data = m_unitBuffer;
    data.clear();
    std::size_t total = 0;
    for (const MediaSample& sample : samples)
        total += sample.m_data.size();
    data.reserve(total);
    for (const MediaSample& sample : samples)
        data.insert(data.end(), sample.m_data.begin(), sample.m_data.end());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(data.size(), std::numeric_limits<std::int32_t>::max()));

    if (m_audioParser) {
        AudioEsInfo info;
        // A result of 0 means the information can be used. A new object is made only when it
        // differs from the last one, so ten segments with equal content keep one pointer.
        if (m_audioParser->Parse(data.data(), length, info) == 0 && (!m_audioInfo || !(*m_audioInfo == info)))
            m_audioInfo = std::make_shared<const AudioEsInfo>(std::move(info));
        // Does not depend on the parse result above: the packets are filed even when the units
        // gave no audio information.
        if (m_mhasInfo && m_mhasDecoder)
            AssembleMhasPackets(*m_mhasInfo, data.data(), length, TsRefTime(SystemNanoseconds()), *m_mhasDecoder);
    } else if (m_videoParser) {
        VideoEsInfo info;
        // The service analyzer compares this pointer after each packet to decide whether to
        // report, so equal information must not replace it.
        if (m_videoParser->Parse(data.data(), length, &info) == 0 && (!m_videoInfo || !(*m_videoInfo == info)))
            m_videoInfo = std::make_shared<const VideoEsInfo>(std::move(info));
    }

    // Delivery comes last because it gives the samples away, and the parsers have then already
    // seen this segment. Without a codec the description carries zeros and an empty name.
    if (m_sink) {
        DecoderGraph::MediaStreamDescription description;
        description.id = static_cast<std::int32_t>(m_stream.codec ? m_stream.codec->fourCc : 0);
        description.kind = static_cast<std::int32_t>(m_stream.codec ? m_stream.codec->streamKind : 0);
        description.name = m_stream.codec ? m_stream.codec->profile : std::u16string();
        m_sink->Deliver(std::move(samples), std::move(description));
    }
}

}  // namespace Atsc3
