// The per-packet road of TsAnalyser: continuity, errors, PCR, scrambling, PES starts, the
// elementary-stream analysis, ISDB-T layers, T2-MI bandwidth and the bit-rate counters.
#include "Quillonview/tsanalysis/TsAnalyser.h"

#include "Quillonview/tsanalysis/AnalysisMessages.h"
#include "Quillonview/tsanalysis/Crc32Mpeg2.h"
#include "Quillonview/foundation/TempString.h"

#include <algorithm>

namespace {

// A T2-MI packet: 6 header bytes, at most 8192 payload bytes, 4 CRC bytes.
constexpr std::size_t kT2miMaxPacket = 8202;
constexpr std::size_t kT2miHeader = 6;
constexpr std::uint8_t kT2miTimestamp = 0x20;
// A PES is parsed early once this much payload has been collected.
constexpr std::size_t kEarlyParsePayload = 16384;
// A duplicate packet is sent right behind its original; the same counter again after longer
// than this (stream time) is no repetition but a break: a file played in a loop, or a player
// looping one, brings back a PID that has one packet per loop with its counter unchanged.
constexpr std::int64_t kDuplicateWindowNs = 1'000'000'000;

// PES packets of these stream_ids have no optional header: the payload follows the 6-byte header.
bool HasNoOptionalHeader(std::uint8_t streamId)
{
    switch (streamId) {
    case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
        return true;
    default:
        return false;
    }
}

// Where the payload of the PES collected so far begins; false while the header is not complete.
bool FindPesPayload(const std::uint8_t* data, std::size_t length, std::size_t& start)
{
    if (length < 4) {
        return false;
    }
    if (HasNoOptionalHeader(data[3])) {
        start = 6;
    } else {
        if (length < 9) {
            return false;
        }
        start = 9u + data[8];
    }
    return start <= length;
}

// A video PES is probed for where its parser stops reading while this much of it is stored; in
// practice that point (AVC: the first slice) comes within the first packet or two.
constexpr std::size_t kReadExtentProbeBytes = 2048;

// Stores no more of the PES than its video parser will read; the rest is only counted, so the
// PES still ends, and is parsed early, where it did.
void ProbeReadExtent(PidAnalysisState& state, PesBuffer& pes)
{
    std::size_t start = 0;
    if (!FindPesPayload(pes.GetData(), pes.GetLength(), start)) {
        return;
    }
    const std::size_t payload = pes.GetLength() - start;
    const std::size_t extent = state.videoParser->ReadExtent(pes.GetData() + start, payload);
    if (extent < payload) {
        pes.KeepOnly(start + extent);
    }
}

inline void KeepWhatTheParserReads(PidAnalysisState& state, PesBuffer& pes)
{
    if (state.videoParser && pes.IsKeepingAll() && pes.GetLength() <= kReadExtentProbeBytes) {
        ProbeReadExtent(state, pes);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Elementary-stream kinds

int EsKind::FromStreamType(std::uint32_t streamType, std::uint32_t privateDataKind)
{
    switch (streamType & 0xFFFF) {
    case 0x01: case 0x02: case 0x80: return kMpegVideo;
    case 0x03: case 0x04: return kMpegAudio;
    case 0x06:
        switch (privateDataKind) {
        case 0x01: return kAc3;
        case 0x02: return kTeletext;
        case 0x10: return kEac3;
        case 0x20: return kAc4;
        default: return kNone;
        }
    case 0x0F: return kAdts;
    case 0x11: return kLatm;
    case 0x1B: return kAvc;
    case 0x21: return kJ2k;
    case 0x24: return kHevc;
    case 0x2D: case 0x2E: return kMpegH;
    case 0x32: return kVideoNoParser;
    case 0x42: return kAvs;
    case 0x81: return kAc3;
    case 0x87: return kEac3;
    case 0x99: return kAc4;
    case 0xD2: return kAvs2;
    case 0xD4: return kVideoD4;
    case 0xD6: return kVideoD6;
    case 0xEA: return kVc1;
    default: return kNone;
    }
}

bool EsKind::IsVideo(int kind)
{
    return kind == kVideoNoParser || (kind >= kMpegVideo && kind <= kJ2k) || (kind >= kAvs && kind <= kVideoD6);
}

bool EsKind::IsAudio(int kind)
{
    return kind == kMpegAudio || kind == kMpegH || kind == kAc3 || kind == kEac3 || kind == kAc4 || kind == kAdts ||
           kind == kLatm;
}

// ---------------------------------------------------------------------------------------------
// Per-PID state

PidAnalysisState::PidAnalysisState()
{
    Reset();
}

void PidAnalysisState::Reset()
{
    seen = false;
    firstArrival = TsRefTime();
    lastArrival = TsRefTime();
    packets = 0;
    lastCc = 0;
    ccErrors = 0;
    scramblingControl = 0;
    scrambledPackets = 0;
    packetsWithoutPesStart = 0;
    previousCc = 15;
    streamId = -1;
    isdbLayerFlags = 0;
    bufferResetBit = 0;
    std::fill(std::begin(layerIndices), std::end(layerIndices), 0);
    pes.reset();
    audioParser.reset();
    videoParser.reset();
    esKind = EsKind::kNone;
    t2miState = 0;
    t2miPacket.clear();
    t2miPayloadBytes = 0;
    t2miNextCc = -1;
    t2Bandwidth = -1;
    t2miTracked = false;
}

// ---------------------------------------------------------------------------------------------
// One packet

void TsAnalyser::ProcessPacket(const TsPacketRef& packet, bool& duplicate)
{
    const Tp tp = packet.View();
    const std::uint32_t pid = packet.pid & 0x1FFF;
    PidAnalysisState& state = m_states[pid];
    Pid& record = m_pidDatabase[pid];

    duplicate = false;
    bool discontinuity = false;
    const std::int32_t cc = tp.GetCc();

    // The first packet of a new run follows nothing.
    const bool runStart = state.run != m_run;
    state.run = m_run;

    // Continuity: the null PID, a signalled discontinuity and a new run are exempt.
    if (pid == Tp::kNullPid || tp.GetDiscontinuity() || runStart) {
        discontinuity = true;
    } else if (!tp.HasPayload()) {
        // Without payload the counter must not move.
        if (cc != state.lastCc) {
            ++state.ccErrors;
            discontinuity = true;
            if (state.seen) {
                m_checker->OnContinuityError(static_cast<int>(pid), state.lastCc, cc);
            }
        }
    } else {
        const std::int32_t expected = (state.lastCc + 1) & 0x0F;
        if (cc != expected) {
            bool error = true;
            if (cc != state.lastCc) {
                state.ccErrors += 1;
            } else if (cc == state.previousCc) {
                // A second repetition of the same counter.
                state.ccErrors += 2;
            } else if (state.seen && packet.arrival - state.lastArrival > kDuplicateWindowNs) {
                state.ccErrors += 1;
            } else {
                // One repetition is a legal duplicate packet.
                duplicate = true;
                error = false;
            }
            if (error) {
                discontinuity = true;
                if (state.seen) {
                    m_checker->OnContinuityError(static_cast<int>(pid), expected, cc);
                }
            }
        }
    }
    state.previousCc = state.lastCc;
    state.lastCc = cc;

    // The first packet of a PID is judged against nothing.
    if (!state.seen) {
        state.previousCc = (cc - 1) & 0x0F;
        state.ccErrors = 0;
        state.packets = 0;
        state.scrambledPackets = 0;
        state.streamId = -1;
        state.seen = true;
        MarkActive(pid);
        state.firstArrival = packet.arrival;
        state.lastArrival = packet.arrival;
        duplicate = false;
    }

    if (tp.GetTei() && m_checker->IsEnabled() &&
        m_checker->IndicatorAcceptsPid(Tr101290::kIndicatorTransportError, static_cast<int>(pid))) {
        m_checker->Report(Tr101290::kIndicatorTransportError,
                          TempString(u"Transport_error_indicator on PID %d is set", static_cast<int>(pid)),
                          static_cast<int>(pid));
    }

    m_pcrAnalyser.ProcessPacket(packet, m_normalisedRate);

    if (tp.IsScrambled()) {
        ++state.scrambledPackets;
        state.scramblingControl = tp.GetScrambling();
    }

    // PES start: a clear packet with payload_unit_start_indicator whose payload opens with a start code.
    bool pesStart = false;
    if (!tp.IsScrambled() && tp.GetPusi() && !tp.HasAfOverflow()) {
        const std::size_t start = tp.GetHeaderSize();
        const std::uint8_t* p = packet.bytes;
        if (start + 4 <= Tp::kSize && p[start] == 0 && p[start + 1] == 0 && p[start + 2] == 1) {
            state.streamId = p[start + 3];
            state.packetsWithoutPesStart = 0;
            pesStart = true;
        }
    }
    if (!pesStart) {
        ++state.packetsWithoutPesStart;
    }

    if (!duplicate) {
        AnalyseElementaryStream(packet, discontinuity);
    }

    if (m_trailerLocked || state.isdbLayerFlags != 0 || state.bufferResetBit != 0) {
        TrackIsdbLayers(packet, state);
    }

    // Only a clear private-data stream can carry T2-MI; on any other PID the tracking just keeps
    // its state at rest, which it already is unless the PID carried T2-MI before.
    const bool t2miCandidate = record.kind == Pid::kKindElementaryStream && (record.streamType & 0xFFFF) == 0x06;
    if (t2miCandidate || state.t2miTracked) {
        const bool changed = TrackT2miTimestamps(packet);
        state.t2miTracked = !state.T2miAtRest();
        if (changed) {
            PostT2miBandwidthList();
        }
    }

    m_bitrateAnalyser.CountPacket(pid);
    ++state.packets;

    if (packet.arrival - state.lastArrival > m_pidQuietNs && m_checker->IsEnabled()) {
        const std::uint32_t kind = record.kind;
        const bool notElementary = kind == 0 || kind == Pid::kKindTables || kind == Pid::kKindCa || kind == Pid::kKindIsdbIip;
        m_checker->OnPidPacket(packet.arrival, static_cast<int>(pid),
                               notElementary ? -1 : static_cast<int>(record.streamType), state.lastArrival);
    }
    state.lastArrival = packet.arrival;
}

// ---------------------------------------------------------------------------------------------
// ISDB-T layers

void TsAnalyser::TrackIsdbLayers(const TsPacketRef& packet, PidAnalysisState& state)
{
    if (!m_trailerLocked) {
        if (state.isdbLayerFlags != 0 || state.bufferResetBit != 0) {
            state.isdbLayerFlags = 0;
            state.bufferResetBit = 0;
            std::fill(std::begin(state.layerIndices), std::end(state.layerIndices), 0);
        }
        return;
    }
    const std::uint8_t* p = packet.bytes;
    const int indicator = p[189] >> 4;
    std::uint32_t flag = 0x40;
    int slot = PidAnalysisState::kLayerOther;
    switch (indicator) {
    case 0: flag = 0x01; slot = PidAnalysisState::kLayerIndicator0; break;
    case 1: flag = 0x02; slot = PidAnalysisState::kLayerA; break;
    case 2: flag = 0x04; slot = PidAnalysisState::kLayerB; break;
    case 3: flag = 0x08; slot = PidAnalysisState::kLayerC; break;
    case 8: flag = 0x20; slot = PidAnalysisState::kLayerIip; break;
    default: break;
    }
    state.isdbLayerFlags |= flag;
    state.layerIndices[slot] = packet.index;
    if (indicator == 8) {
        IsdbTmccInfo info;
        ParseIsdbIip(p, info);
        m_tsInfo.UpdateIsdbTmcc(true, info);
    }
    state.bufferResetBit = static_cast<std::uint8_t>((p[188] >> 4) & 0x01);
}

bool ParseIsdbIip(const std::uint8_t* p, IsdbTmccInfo& info)
{
    info.iipPid = ((p[1] & 0x1F) << 8) | p[2];
    info.currentMode = (p[7] >> 6) & 0x03;
    info.currentGuardInterval = (p[7] >> 4) & 0x03;
    info.nextMode = (p[7] >> 2) & 0x03;
    info.nextGuardInterval = p[7] & 0x03;
    info.alertFlag = static_cast<std::uint8_t>((p[8] >> 1) & 0x01);
    info.partialReception = static_cast<std::uint8_t>(p[8] & 0x01);

    IsdbTmccInfo::Layer& a = info.layers[0];
    a.modulation = (p[9] >> 5) & 0x07;
    a.codingRate = (p[9] >> 2) & 0x07;
    a.interleaving = ((p[9] & 0x03) << 1) | (p[10] >> 7);
    a.segments = (p[10] >> 3) & 0x0F;

    IsdbTmccInfo::Layer& b = info.layers[1];
    b.modulation = p[10] & 0x07;
    b.codingRate = (p[11] >> 5) & 0x07;
    b.interleaving = (p[11] >> 2) & 0x07;
    b.segments = ((p[11] & 0x03) << 2) | (p[12] >> 6);

    IsdbTmccInfo::Layer& c = info.layers[2];
    c.modulation = (p[12] >> 3) & 0x07;
    c.codingRate = p[12] & 0x07;
    c.interleaving = (p[13] >> 5) & 0x07;
    c.segments = (p[13] >> 1) & 0x0F;

    // 15 segments marks a layer that is not in use.
    for (IsdbTmccInfo::Layer& layer : info.layers) {
        if (layer.segments == 15) {
            layer.segments = 0;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Elementary streams

void TsAnalyser::AnalyseElementaryStream(const TsPacketRef& packet, bool discontinuity)
{
    const Tp tp = packet.View();
    const std::uint32_t pid = packet.pid & 0x1FFF;
    Pid& record = m_pidDatabase[pid];
    if (tp.IsScrambled() || record.kind != Pid::kKindElementaryStream) {
        return;
    }
    PidAnalysisState& state = m_states[pid];
    // The kind of the record's stream type, worked out again only when the type changes.
    if (record.streamType != state.kindStreamType || record.privateDataKind != state.kindPrivateData) {
        state.kindStreamType = record.streamType;
        state.kindPrivateData = record.privateDataKind;
        state.kindOfType = EsKind::FromStreamType(record.streamType, record.privateDataKind);
    }
    const int kind = state.kindOfType;
    if (kind == EsKind::kNone) {
        return;
    }
    if (kind != state.esKind) {
        state.esKind = kind;
        state.pes.reset();
        state.audioParser.reset();
        state.videoParser.reset();
        record.audioValid = false;
        record.videoValid = false;
    }
    if (discontinuity && state.pes) {
        state.pes->Reset();
    }
    if (discontinuity && kind == EsKind::kTeletext) {
        m_teletext->Interrupted(static_cast<int>(pid));
    }
    if (!state.pes) {
        state.pes = std::make_unique<PesBuffer>();
    }
    PesBuffer& pes = *state.pes;
    bool notConsumed = false;

    if (!tp.GetPusi()) {
        pes.Append(tp, notConsumed);
        std::size_t start = 0;
        if (!FindPesPayload(pes.GetData(), pes.GetLength(), start)) {
            return;
        }
        KeepWhatTheParserReads(state, pes);
        if (pes.GetCollectedLength() - start < kEarlyParsePayload) {
            return;
        }
        // A long PES is parsed early; the rest of it is refused until the next start.
    }

    bool changed = false;
    if (pes.GetState() != PesBuffer::State::Empty) {
        std::size_t start = 0;
        if (FindPesPayload(pes.GetData(), pes.GetLength(), start)) {
            changed = ParseEsPayload(pes.GetData() + start, pes.GetLength() - start, pid, packet.arrival);
        }
    }
    pes.Reset();
    if (tp.GetPusi()) {
        pes.Append(tp, notConsumed);
        KeepWhatTheParserReads(state, pes);
    }

    if (changed) {
        for (TsInfoDatabase::Iterator it = m_tsInfo.Begin(); it.IsValid(); ++it) {
            if (it->HasComponent(static_cast<std::int32_t>(pid))) {
                it->changed = true;
            }
        }
        m_tsInfo.changed = true;
    }
}

bool TsAnalyser::ParseEsPayload(const std::uint8_t* bytes, std::size_t length, std::uint32_t pid, TsRefTime arrival)
{
    PidAnalysisState& state = m_states[pid & 0x1FFF];
    Pid& record = m_pidDatabase[pid & 0x1FFF];
    const int kind = state.esKind;

    if (EsKind::IsVideo(kind)) {
        if (!state.videoParser) {
            state.videoParser = m_esParsers->MakeVideoParser(kind);
        }
        // Caption channels are timed by the stream's own clock, in whole seconds counted from 1
        // (0 stands for no time): a file analysed faster than real time then shows how long ago
        // in the stream a channel was last seen. The kept record follows the clock and the
        // captions' times with every payload, whether or not its description changed.
        const std::int64_t captionClock = m_currentTime.GetNs() / 1'000'000'000 + 1;
        if (state.videoParser) {
            state.videoParser->SetCaptionClock(captionClock);
        }
        VideoEsInfo info;
        if (state.videoParser && length >= 4 && state.videoParser->Parse(bytes, static_cast<std::int32_t>(length), &info) != 0) {
            if (record.videoValid) {
                record.video.ccClock = captionClock;
            }
            return false;
        }
        const bool changed = !(info == record.video);
        if (changed || !record.videoValid) {
            record.video = info;
            record.videoValid = true;
            record.changed = true;
            record.audioValid = false;
        } else {
            record.video.MergeCaptions(info);
        }
        record.video.ccClock = captionClock;
        return changed;
    }

    if (EsKind::IsAudio(kind)) {
        if (!state.audioParser) {
            state.audioParser = m_esParsers->CreateAudioParser(kind);
        }
        AudioEsInfo info;
        bool changed = false;
        if (!(state.audioParser && length >= 4 && state.audioParser->Parse(bytes, static_cast<std::int32_t>(length), info) != 0)) {
            changed = !(info == record.audio);
            if (changed || !record.audioValid) {
                record.audio = info;
                record.audioValid = true;
                record.changed = true;
                record.videoValid = false;
            }
        }
        if (kind == EsKind::kMpegH) {
            // The MHAS packets are collected whatever the audio parser made of the payload.
            if (!record.esDetail) {
                record.esDetail = m_mhas->CreateRawMhasEsInfo();
            }
            if (record.esDetail) {
                m_mhas->AssembleMhasPackets(*record.esDetail, bytes, length, arrival);
            }
            record.changed = true;
        }
        return changed;
    }

    if (kind == EsKind::kTeletext && state.pes) {
        m_teletext->FilterPes(static_cast<int>(pid & 0x1FFF), *state.pes);
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// T2-MI timestamps

bool TsAnalyser::TrackT2miTimestamps(const TsPacketRef& packet)
{
    const Tp tp = packet.View();
    const std::uint32_t pid = packet.pid & 0x1FFF;
    PidAnalysisState& state = m_states[pid];
    const Pid& record = m_pidDatabase[pid];
    const std::int32_t before = state.t2Bandwidth;

    if (tp.IsScrambled() || record.kind != Pid::kKindElementaryStream || (record.streamType & 0xFFFF) != 0x06) {
        state.t2miState = 0;
        state.t2miPacket.clear();
        state.t2miPayloadBytes = 0;
        state.t2miNextCc = -1;
        state.t2Bandwidth = -1;
        return before != -1;
    }
    // A packet without payload carries no T2-MI bytes and does not advance the counter.
    if (!tp.HasPayload()) {
        return false;
    }
    if (state.t2miPacket.capacity() < kT2miMaxPacket) {
        state.t2miPacket.reserve(kT2miMaxPacket);
    }

    const std::uint8_t* payload = tp.GetPayload();
    const std::size_t size = tp.GetPayloadSize();
    const std::int32_t cc = tp.GetCc();
    if (state.t2miNextCc != -1 && cc != state.t2miNextCc) {
        state.t2miState = 0;
    }
    state.t2miNextCc = (cc + 1) & 0x0F;

    if (!tp.GetPusi()) {
        if (state.t2miState != 0) {
            RunT2miBytes(state, payload, size);
        }
    } else if (size != 0) {
        const std::size_t pointer = std::min<std::size_t>(payload[0], size - 1);
        if (state.t2miState != 0) {
            RunT2miBytes(state, payload + 1, pointer);
        }
        state.t2miState = 1;
        RunT2miBytes(state, payload + 1 + pointer, size - 1 - pointer);
    }
    return before != state.t2Bandwidth;
}

void TsAnalyser::RunT2miBytes(PidAnalysisState& state, const std::uint8_t* bytes, std::size_t count)
{
    std::vector<std::uint8_t>& t2 = state.t2miPacket;
    std::size_t i = 0;
    while (state.t2miState != 0) {
        if (state.t2miState == 1) {
            t2.clear();
            state.t2miState = 2;
        }
        if (i == count) {
            return;
        }
        if (state.t2miState == 2) {
            const std::size_t take = std::min(kT2miHeader - t2.size(), count - i);
            t2.insert(t2.end(), bytes + i, bytes + i + take);
            i += take;
            if (t2.size() == kT2miHeader) {
                // payload_len is in bits.
                state.t2miPayloadBytes = (static_cast<std::uint32_t>(t2[4]) * 256 + t2[5] + 7) / 8;
                state.t2miState = 3;
            }
            continue;
        }
        const std::size_t total = kT2miHeader + state.t2miPayloadBytes + 4;
        const std::size_t take = std::min(total - t2.size(), count - i);
        t2.insert(t2.end(), bytes + i, bytes + i + take);
        i += take;
        if (t2.size() < total) {
            continue;
        }
        if (Crc32Mpeg2(t2.data(), t2.size()) != 0) {
            // Where a damaged packet ended is not known: collecting starts again at the next
            // payload unit start.
            state.t2Bandwidth = -1;
            state.t2miState = 0;
            return;
        }
        if (t2[0] == kT2miTimestamp && state.t2miPayloadBytes >= 1) {
            const std::int32_t bw = t2[kT2miHeader] & 0x0F;
            state.t2Bandwidth = bw <= 5 ? bw : -1;
        }
        state.t2miState = 1;
    }
}
