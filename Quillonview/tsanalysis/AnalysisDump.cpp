/*
 * Runs the stream analyser over a transport stream and turns its records into a plain result, JSON
 * or decoded table text. The source is read twice: a scan finds the packet size, the rate from
 * PCRs and the packet counts per PID, then the run feeds the analyser in small steps, with clocks
 * driven by the stream itself. Both passes go through SourceWindow, and in the scan GridWalk
 * carries the packet position from one window to the next. The dump holds its own copies, so the
 * writers at the end need no analyser.
 */
#include "Quillonview/tsanalysis/AnalysisDump.h"

#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"

#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/tsanalysis/AnalysisDumpSource.h"
#include "Quillonview/tsanalysis/PcrRateEstimator.h"
#include "Quillonview/tsanalysis/Tp.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"
#include "platform/os/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The clocks of a dump follow the stream: the tick count and the wall clock are the stream time of
// the analyser being run, so the timed passes come as often as they would in real time.
thread_local const TsAnalyser* g_running = nullptr;

// The bytes a dump reads at a time, whatever the size of the file; the smallest still holds the
// packet-size detection and any read step of a low-rate stream.
constexpr std::size_t kChunkSize = 1 << 20;
constexpr std::size_t kMinChunkSize = 4096;

// 0 asks for the default of 1 MiB; anything else is raised to the minimum, so 1000 becomes 4096
// and 65536 stays.
std::size_t ChunkSize(std::size_t requested)
{
    return requested == 0 ? kChunkSize : std::max(requested, kMinChunkSize);
}

// Milliseconds of stream time cut to 32 bits, so the count wraps after about 49.7 days. It takes
// no argument and finds its analyser through g_running; with no run on this thread it gives 0.
std::uint32_t StreamTicks()
{
    return g_running == nullptr ? 0u : static_cast<std::uint32_t>(g_running->GetCurrentTime().GetNs() / 1'000'000);
}

std::time_t StreamSeconds()
{
    return g_running == nullptr ? 0 : static_cast<std::time_t>(g_running->GetCurrentTime().GetNs() / 1'000'000'000);
}

// Looks for four sync bytes one packet apart, from each offset within a packet, and tries 188
// before 204. The size test comes before any read, so fewer than 752 bytes, or none with a null
// pointer, give the fallback of 188.
std::uint32_t DetectPacketSize(const std::uint8_t* data, std::size_t size)
{
    for (std::uint32_t candidate : {188u, 204u}) {
        for (std::size_t offset = 0; offset < candidate && offset + 4 * candidate <= size; ++offset) {
            bool ok = true;
            for (int i = 0; i < 4 && ok; ++i) {
                ok = data[offset + i * candidate] == 0x47;
            }
            if (ok) {
                return candidate;
            }
        }
    }
    return 188;
}

// Whether any PID has the two gate averages its rate needs.
bool AnyRateMeasured(const BitrateAnalyser& rates)
{
    for (std::uint32_t pid = 0; pid < BitrateAnalyser::kPidCount; ++pid) {
        if (rates.GetStats(pid).history.Count() >= 2) {
            return true;
        }
    }
    return false;
}

// Adds 0.5 to round to the nearest: 2 of 3 packets at 10,000,000 give 6,666,667. A total of 0
// gives 0 instead of a division by zero.
std::uint32_t ShareOfRate(std::uint32_t rate, std::uint64_t packets, std::uint64_t total)
{
    return total == 0 ? 0u : static_cast<std::uint32_t>(static_cast<double>(rate) * packets / total + 0.5);
}

// The first match wins, so the order ranks the roles: a PID that carries both an elementary stream
// and tables is described as the stream. The IIP test wants kind to equal its value exactly, where
// the tests before it look at single bits.
std::string Describe(const Pid& record, int standard)
{
    std::u16string text;
    if ((record.kind & Pid::kKindElementaryStream) != 0) {
        text = GetStreamTypeLongName(record.streamType, record.streamId, static_cast<std::int32_t>(record.privateDataKind),
                                     standard);
    } else if ((record.kind & Pid::kKindTables) != 0) {
        text = FormatPidTableTypes(record.tableMask, standard);
    } else if ((record.kind & Pid::kKindCa) != 0) {
        text = record.caKind == 2 ? u"EMM" : u"ECM";
    } else if (record.kind == Pid::kKindIsdbIip) {
        text = u"IIP";
    } else if (record.pid == 0x1FFF) {
        text = u"Null packets";
    } else {
        text = u"Unreferenced";
    }
    return Platform::Utf16ToUtf8(text);
}

// ---------------------------------------------------------------------------------------------
// The parsed elementary stream of a PID

const char* EsCodecName(std::uint32_t kind)
{
    switch (kind) {
    case 2: return "mpeg_audio";
    case 5: return "ac3";
    case 6: return "eac3";
    case 7: return "ac4";
    case 3: return "mpegh";
    case 9: return "mpeg2_video";
    case 10: return "avc";
    case 11: return "vc1";
    case 12: return "hevc";
    case 13: return "jpeg2000";
    case 14: return "aac_adts";
    case 15: return "aac_latm";
    case 16: return "avs";
    case 17: return "avs2";
    default: return "unknown";
    }
}

// Six significant digits without trailing zeros: 30000/1001 gives 29.97 and 25 gives 25.
std::string JsonNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Builds one JSON object, or an empty string when neither a video nor an audio description is
// usable; AnalysisDumpToJson then leaves out the es key. Audio is looked at only when there is no
// usable video. Apart from the codec, a member is written only when its flag is set, so a missing
// key does not mean 0.
std::string EsToJson(const Pid& record)
{
    std::string out;
    // The text so far tells whether this is the first member, which opens the brace, or a later
    // one, which needs a comma. The value goes in as it is, so strings must pass through quoted
    // first.
    auto add = [&](const char* key, const std::string& value) {
        out += out.empty() ? "{" : ", ";
        out += '"';
        out += key;
        out += "\": ";
        out += value;
    };
    // Adds no escapes, which is enough for the fixed names and formatted numbers it gets here;
    // service names go through JsonQuote instead.
    auto quoted = [](const std::string& text) {
        std::string out(1, '"');
        out.append(text);
        out.push_back('"');
        return out;
    };
    if (record.videoValid && record.video.kind != 0) {
        const VideoEsInfo& v = record.video;
        add("codec", quoted(EsCodecName(v.kind)));
        if (v.flags & VideoEsInfo::kSize) {
            add("width", std::to_string(v.width));
            add("height", std::to_string(v.height));
        }
        if (v.flags & VideoEsInfo::kFrameRate) {
            add("frame_rate", JsonNumber(v.frameRate));
        }
        if (v.flags & VideoEsInfo::kScanType) {
            static const char* const kScan[] = {"unknown", "progressive", "interlaced", "psf"};
            add("scan", quoted(v.scanType < 4 ? kScan[v.scanType] : "unknown"));
        }
        if (v.flags & VideoEsInfo::kSampleRatio) {
            add("sar", quoted(JsonNumber(v.sarWidth) + ":" + JsonNumber(v.sarHeight)));
        }
        if (v.flags & VideoEsInfo::kDisplayRatio) {
            add("dar", quoted(JsonNumber(v.darWidth) + ":" + JsonNumber(v.darHeight)));
        }
        if (v.flags & VideoEsInfo::kProfileLevel) {
            add("profile", std::to_string(v.profile));
            add("level", std::to_string(v.level));
        }
        if (v.flags & VideoEsInfo::kChroma) {
            const char* chroma = v.chromaFormat == 1 ? "4:2:0" : v.chromaFormat == 2 ? "4:2:2"
                               : (v.chromaFormat == 3 || v.chromaFormat == 99) ? "4:4:4"
                               : v.chromaFormat == 100 ? "4:0:0" : "?";
            add("chroma", quoted(chroma));
        }
        if (v.flags & VideoEsInfo::kBitDepth) {
            add("bit_depth", std::to_string(v.bitDepthLuma));
        }
        if (v.flags & VideoEsInfo::kColour) {
            std::string codes(1, '[');
            codes.append(std::to_string(v.colour_primaries)).append(", ");
            codes.append(std::to_string(v.transfer_characteristics)).append(", ");
            codes.append(std::to_string(v.matrix_coefficients)).push_back(']');
            add("colour", codes);
        }
    } else if (record.audioValid && record.audio.kind != 0) {
        const AudioEsInfo& a = record.audio;
        add("codec", quoted(EsCodecName(a.kind)));
        if (a.flags & AudioEsInfo::kAacProfile) {
            add("profile", std::to_string(a.aacProfile));
        }
        if (a.flags & AudioEsInfo::kAacObjectType) {
            add("object_type", std::to_string(a.aacObjectType));
        }
        if (a.flags & AudioEsInfo::kMpegLayer) {
            add("layer", std::to_string(a.mpegLayer));
        }
        if (a.flags & AudioEsInfo::kSampleRate) {
            add("sample_rate", std::to_string(a.sampleRate));
        }
        if (a.flags & AudioEsInfo::kAudioMode) {
            add("channels", std::to_string(AudioModeChannelCount(a.audioMode)));
            add("mode", std::to_string(a.audioMode));
        }
        if (a.flags & AudioEsInfo::kBitrate) {
            add("bitrate", std::to_string(a.bitrate));
        }
    }
    if (!out.empty()) {
        out += "}";
    }
    return out;
}

} // namespace


// ---------------------------------------------------------------------------------------------
// Packet grids and the PCR rate

namespace {

// One packet grid over bytes that arrive in pieces: the grid starts at the first sync byte found
// while `lead` bytes from it still fit in the file (or where that search gives up), and a packet
// counts while `need` bytes of it fit in the file. The same rules as one loop over the whole file.
class GridWalk {
public:
    // m_searchEnd is one past the last offset from which lead bytes fit: with 1000 bytes and a
    // lead of 752 it is 249, so 248 is the last offset tried. A file shorter than the lead gets 0,
    // and the walk starts at offset 0 without looking for a sync byte.
    GridWalk(std::uint32_t step, std::uint32_t lead, std::uint32_t need, std::uint64_t size)
        : m_step(step), m_need(need), m_size(size), m_searchEnd(size >= lead ? size - lead + 1 : 0)
    {
    }

    // Walks what [base, base + length) holds of the file from offset `at` on; f(packet bytes).
    template <class F>
    void Feed(const std::uint8_t* base, std::uint64_t at, std::size_t length, F&& f)
    {
        // Pieces must go forward and begin no later than Next(), because m_next - at is an
        // unsigned index into the piece. m_started and m_next last between calls, so a packet cut
        // by the end of one piece is handled when the next brings it whole.
        const std::uint64_t end = at + length;
        for (; !m_started; ++m_next) {
            // Two ways out without a sync byte: at the end of the search the grid starts where it
            // stands, while at the end of the piece the search waits for the next one.
            if (m_next >= m_searchEnd || m_next >= end) {
                m_started = m_next >= m_searchEnd;
                if (!m_started) {
                    return;
                }
                break;
            }
            if (base[m_next - at] == 0x47) {
                m_started = true;
                break;
            }
        }
        // The file end decides whether a packet counts, the piece end only whether it is here yet.
        // The grid does not shift after a bad packet, so f has to check the sync byte itself if it
        // matters. With a step of 204 and a need of 188, a last packet without its 16 trailing
        // bytes still counts.
        for (; m_next + m_need <= m_size && m_next + m_need <= end; m_next += m_step) {
            f(base + (m_next - at));
        }
    }
    // The first byte this walk still needs.
    std::uint64_t Next() const { return m_next; }

private:
    std::uint32_t m_step;
    std::uint32_t m_need;
    std::uint64_t m_size;
    std::uint64_t m_searchEnd;
    bool m_started = false;
    std::uint64_t m_next = 0;
};

// Reads until `size` bytes are in or the source ends.
std::size_t Fill(IAnalysisDumpSource& source, std::uint8_t* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = source.Read(buffer + done, size - done);
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

// A window on the source that moves forward from the first byte: in place where the source has
// views, else copied into a buffer of a chunk or more, with the bytes still needed moved to its
// front.
class SourceWindow {
public:
    // The source must stand at its first byte before the first MoveTo, since the window begins at
    // 0 and the buffered way reads on from wherever the source is.
    SourceWindow(IAnalysisDumpSource& source, std::size_t chunk)
        : m_source(source), m_chunk(chunk), m_views(source.HasViews())
    {
        if (!m_views) {
            m_buffer.resize(chunk);
        }
    }

    // Starts the window at `from` (within the window or at its end) with at least `wanted` bytes
    // where the source has them; false when no byte came in beyond the old end.
    bool MoveTo(std::uint64_t from, std::size_t wanted)
    {
        // In the buffered case, from must lie between Start() and End(): before the start, kept
        // would exceed what the window holds, and past the end, the bytes read would be filed
        // under the wrong offset.
        const std::uint64_t oldEnd = m_start + m_length;
        const std::size_t size = std::max(m_chunk, wanted);
        if (m_views) {
            std::size_t length = size;
            m_data = m_source.View(from, length);
            m_start = from;
            m_length = m_data == nullptr ? 0 : length;
        } else {
            const std::size_t kept = from < oldEnd ? static_cast<std::size_t>(oldEnd - from) : 0;
            if (m_buffer.size() < size) {
                // At least doubles the buffer, so a run whose unconsumed bytes pile up does not
                // reallocate at each step. The held bytes survive the resize, but the storage may
                // move, so m_data is set again below.
                m_buffer.resize(std::max(size, 2 * m_buffer.size()));
            }
            // With 4096 bytes held from 0 in a buffer of that size and from at 4000, 96 bytes move
            // to the front, 4000 more are read behind them and the window ends at 8096. The ranges
            // can overlap, hence memmove.
            std::memmove(m_buffer.data(), m_buffer.data() + (m_length - kept), kept);
            m_start = from;
            m_length = kept + Fill(m_source, m_buffer.data() + kept, m_buffer.size() - kept);
            m_data = m_buffer.data();
        }
        // A window that shifts but gains no byte past the old end gives false, which is how the
        // scan loop learns that the source is used up.
        return m_start + m_length > oldEnd;
    }
    const std::uint8_t* Data() const { return m_data; }
    std::uint64_t Start() const { return m_start; }
    std::size_t Length() const { return m_length; }
    std::uint64_t End() const { return m_start + m_length; }

private:
    IAnalysisDumpSource& m_source;
    std::size_t m_chunk;
    bool m_views;
    std::vector<std::uint8_t> m_buffer;
    const std::uint8_t* m_data = nullptr;
    std::uint64_t m_start = 0;
    std::size_t m_length = 0;
};

} // namespace

AnalysisDumpScan ScanAnalysisDumpSource(IAnalysisDumpSource& source, std::size_t chunkSize)
{
    AnalysisDumpScan scan;
    if (!source.Rewind()) {
        return scan;
    }
    const std::uint64_t size = source.Size();
    const std::size_t chunk = ChunkSize(chunkSize);
    SourceWindow window(source, chunk);
    window.MoveTo(0, chunk);
    scan.packetSize = DetectPacketSize(window.Data(), window.Length());
    GridWalk pcrGrid(scan.packetSize, 4 * scan.packetSize, 188, size);
    // Both grids are counted because the dump uses the packet size the analyser reports after the
    // run; RunAnalysisDump then picks the matching counts.
    GridWalk grids[2] = {GridWalk(188, 188, 188, size), GridWalk(204, 204, 204, size)};
    PcrRateEstimator pcrs;
    while (window.Length() != 0) {
        const std::uint8_t* data = window.Data();
        const std::uint64_t at = window.Start();
        const std::size_t held = window.Length();
        pcrGrid.Feed(data, at, held, [&](const std::uint8_t* p) { pcrs.Packet(p); });
        for (int g = 0; g < 2; ++g) {
            std::uint64_t& total = scan.packets[g];
            std::uint64_t* counts = scan.pidPackets[g].data();
            grids[g].Feed(data, at, held, [&](const std::uint8_t* p) {
                if (p[0] == 0x47) {
                    // The PID is the low 5 bits of byte 1 followed by byte 2: 0x41, 0x00 gives
                    // 0x0100. A grid position without a sync byte counts neither here nor in the
                    // total.
                    ++counts[((p[1] & 0x1Fu) << 8) | p[2]];
                    ++total;
                }
            });
        }
        // Go on from the first byte a walk still needs (less than a packet back).
        const std::uint64_t keep = std::min({pcrGrid.Next(), grids[0].Next(), grids[1].Next(), window.End()});
        // The smallest position is kept so that no walk loses bytes. The window's end is one of
        // the candidates because a walk may already stand past it: a step of 204 that needed only
        // 188 bytes can overshoot by up to 16.
        if (!window.MoveTo(keep, chunk)) {
            break;
        }
    }
    scan.rate = pcrs.Rate();
    return scan;
}

std::uint32_t EstimateRateFromPcrs(const std::uint8_t* data, std::size_t size, std::uint32_t packetSize)
{
    // The same grid settings as in the scan, fed as one piece, so a buffer gives the rate the scan
    // would find for that packet size.
    GridWalk grid(packetSize, 4 * packetSize, 188, size);
    PcrRateEstimator pcrs;
    grid.Feed(data, 0, size, [&](const std::uint8_t* p) { pcrs.Packet(p); });
    return pcrs.Rate();
}

// ---------------------------------------------------------------------------------------------
// The run

AnalysisDump RunAnalysisDump(const std::vector<std::uint8_t>& bytes, const AnalysisDumpOptions& options)
{
    AnalysisDumpMemory source(bytes);
    return RunAnalysisDump(source, options);
}

AnalysisDump RunAnalysisDump(IAnalysisDumpSource& source, const AnalysisDumpOptions& options)
{
    return RunAnalysisDump(source, ScanAnalysisDumpSource(source, options.chunkSize), options);
}

// Sets up the analyser, feeds it the source in steps and copies its records into the dump. The
// scan must belong to the same source, since its rate and packet counts are used without being
// checked against the bytes read here.
AnalysisDump RunAnalysisDump(IAnalysisDumpSource& source, const AnalysisDumpScan& scan, const AnalysisDumpOptions& options)
{
    AnalysisDump dump;
    const std::uint32_t packetSize = scan.packetSize;
    dump.tsBitrate = scan.rate;

    std::unique_ptr<TsAnalyser> own;
    // An analyser from the options outlives the call; one made here is destroyed on return, so the
    // finished callback is the last chance to look at it.
    TsAnalyser* analyser = options.analyser;
    if (analyser == nullptr) {
        own = std::make_unique<TsAnalyser>();
        analyser = own.get();
    }
    // The old pointer is put back after the last pass, so a run started inside another on the same
    // thread leaves the outer run its clocks.
    const TsAnalyser* previous = g_running;
    g_running = analyser;
    TsAnalyserBinding binding;
    binding.tickCount = &StreamTicks;
    binding.wallClock = &StreamSeconds;
    binding.checker = options.checker;
    binding.teletext = options.teletext;
    binding.mhas = options.mhas;
    binding.owner = options.owner;
    analyser->Bind(binding);
    analyser->GetPcrAnalyser().SetGraphPid(options.pcrPid);
    analyser->GetTableProcessor().SetTableIdExtProbe(options.probe);
    if (options.sectionPidLists != nullptr) {
        analyser->GetTableProcessor().SetSectionPidLists(*options.sectionPidLists);
    }
    if (options.standard != 0) {
        analyser->SetStandard(options.standard);
    }
    analyser->SetCharacterTable(options.characterTable);
    analyser->Reset();
    // The scan's rate is scaled from 188 bytes per packet: at 204, 18,800,000 becomes 20,400,000.
    // The product is taken in 64 bits, as it would overflow 32 from about 21,000,000 on.
    if (dump.tsBitrate != 0) {
        // The rate the analysis works with is that of the packets as they are, 188 or 204 bytes.
        analyser->SetTsRate(static_cast<std::uint32_t>(static_cast<std::uint64_t>(dump.tsBitrate) * packetSize / 188));
    }

    std::uint32_t readSize = options.readSize;
    if (readSize == 0 && dump.tsBitrate == 0) {
        // No stream time: small steps, each followed by the PID pass (below).
        readSize = 7 * packetSize;
    }
    // A step is a hundredth of a second of stream, cut to whole packets but at least seven:
    // 20,000,000 bits per second make 25,000 bytes, which hold 132 packets of 188, so 24,816
    // bytes.
    if (readSize == 0) {
        const std::uint32_t rate = analyser->GetTsRate();
        readSize = std::max<std::uint32_t>(7 * packetSize, rate / 8 / 100 / packetSize * packetSize);
    }
    // The analysis reads the file again from the start, a read step at a time; what a step leaves
    // unconsumed is presented again with the next one. The window holds the bytes from the
    // current position on.
    std::uint64_t position = 0;
    // Bytes already shown but not consumed. They are added to the step so that each turn reaches
    // further into the file: with 1316 shown and 1128 consumed, 188 are pending and the next end
    // is 1128 + 188 + 1316 = 2632.
    std::size_t pending = 0;
    SourceWindow window(source, ChunkSize(options.chunkSize));
    // The scan may have left the source at its end. If the rewind fails, size is 0 and the loop is
    // not entered.
    const bool rewound = source.Rewind();
    const std::uint64_t size = rewound ? source.Size() : 0;
    while (position < size) {
        const std::uint64_t end = std::min<std::uint64_t>(size, position + pending + readSize);
        if (end > window.End()) {
            window.MoveTo(position, static_cast<std::size_t>(end - position));
        }
        // A source that ended before its size: the analysis ends with it.
        const std::uint64_t last = std::min(end, window.End());
        if (last <= position) {
            break;
        }
        const std::uint32_t length = static_cast<std::uint32_t>(last - position);
        const std::uint32_t consumed = analyser->ProcessBuffer(window.Data() + (position - window.Start()), length);
        analyser->OnTimer();
        if (dump.tsBitrate == 0) {
            // Without PCRs the stream has no time of its own and the timed PID pass would not come
            // before the end; it runs after every step instead, so that the streams a PMT
            // announces are followed from then on.
            analyser->UpdatePids();
        }
        // With nothing consumed, the next turn shows the same bytes again with readSize more. When
        // the file or the source has no more to give, that would repeat forever, so the run ends.
        if (consumed == 0) {
            if (last == size || last < end) {
                break;
            }
            pending = length;
            continue;
        }
        position += consumed;
        pending = static_cast<std::size_t>(last - position);
    }
    // A last pass for what came in since the previous one. It runs before g_running is put back,
    // so that a clock read during it still gives this stream's time.
    analyser->UpdatePids();
    g_running = previous;

    // Packets as the tool sees them, on the analyser's grid.
    dump.packetSize = analyser->GetPacketSize();
    // The index follows the order of the scan's grids: 0 for 188 and 1 for 204. A packet size
    // other than 204 uses the first.
    const int grid = dump.packetSize == 204 ? 1 : 0;
    const std::vector<std::uint64_t>& packets = scan.pidPackets[grid];
    dump.packets = scan.packets[grid];

    const int standard = analyser->GetStandard();
    const PidDatabase& pids = analyser->GetPidDatabase();
    // A file shorter than one bit-rate window closes no gate: each PID then gets its share of the
    // packets at the transport rate.
    const bool windowClosed = AnyRateMeasured(analyser->GetBitrateAnalyser());
    for (std::size_t pid = 0; pid < PidDatabase::kPidCount; ++pid) {
        const Pid& record = pids[pid];
        // A PID with a known role but no packets stays in the list.
        if (packets[pid] == 0 && record.kind == 0) {
            continue;
        }
        AnalysisDump::PidEntry entry;
        entry.pid = static_cast<std::int32_t>(pid);
        entry.packets = packets[pid];
        entry.ccErrors = record.ccErrors;
        entry.scrambled = record.scrambled;
        entry.hasPcr = record.hasPcr;
        // The choice is made for the whole dump, not per PID: once any PID has a measured rate,
        // all take the analyser's figure. Otherwise 300 of 1000 packets at 10,000,000 give
        // 3,000,000.
        entry.bitrate = windowClosed ? record.bitRate : ShareOfRate(dump.tsBitrate, packets[pid], dump.packets);
        entry.description = Describe(record, standard);
        entry.es = EsToJson(record);
        dump.pids.push_back(std::move(entry));
    }

    TsInfoDatabase& services = analyser->GetTsInfoDatabase();
    dump.tsId = services.transportStreamId;
    for (auto service = services.Begin(); service.IsValid(); ++service) {
        AnalysisDump::ServiceEntry entry;
        entry.id = service->programNumber;
        entry.name = Platform::Utf16ToUtf8(service->name);
        entry.provider = Platform::Utf16ToUtf8(service->provider);
        entry.type = service->serviceType;
        entry.pmtPid = service->pmtPid;
        entry.pcrPid = service->pcrPid;
        for (const ServiceComponent& c : service->components) {
            entry.streams.push_back({c.pid, c.streamType & 0xFFFF});
        }
        dump.services.push_back(std::move(entry));
    }

    for (auto table = analyser->GetRawTables().Begin(); table.IsValid(); ++table) {
        AnalysisDump::TableEntry entry;
        entry.pid = table->pid;
        entry.tableId = table->table_id;
        entry.tableIdExt = table->table_id_ext;
        entry.version = table->version;
        entry.sections = table->GetSectionCount();
        entry.repetitionRate = table->repetitionRate;
        // Bytes are copied only on request and only from complete sections, so the sections copied
        // can be fewer than the table has.
        if (options.keepSections) {
            for (const RawTableSegment& segment : table->Segments()) {
                for (std::int32_t i = 0; i < segment.GetSlotCount(); ++i) {
                    const RawSection* section = segment.Slot(i);
                    if (section->GetState() == SectionState::Complete) {
                        entry.sectionBytes.emplace_back(
                            section->GetSectionNumber(),
                            std::vector<std::uint8_t>(section->Data(), section->Data() + section->GetLength()));
                    }
                }
            }
        }
        dump.tables.push_back(std::move(entry));
    }
    // The dump is already filled, so what the callback does to the analyser does not reach it. The
    // stream clocks no longer follow this analyser here.
    if (options.finished)
        options.finished(*analyser);
    return dump;
}

// ---------------------------------------------------------------------------------------------
// JSON

std::string JsonQuote(const std::string& utf8)
{
    std::string out = "\"";
    // Taking each byte as unsigned keeps those from 0x80 up out of the control range below, so
    // multibyte UTF-8 characters are copied unchanged.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                // A control byte such as 0x1B becomes a backslash, u and 001B: six characters and
                // the closing null, which fit the buffer.
                std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string AnalysisDumpToJson(const AnalysisDump& dump)
{
    std::string out;
    auto number = [&](const char* key, auto value, bool comma = true) {
        out += '"';
        out += key;
        out += "\": ";
        out += std::to_string(value);
        if (comma) {
            out += ", ";
        }
    };
    auto text = [&](const char* key, const std::string& value, bool comma = true) {
        out += '"';
        out += key;
        out += "\": ";
        out += JsonQuote(value);
        if (comma) {
            out += ", ";
        }
    };
    out += "{\n  ";
    number("packet_size", dump.packetSize);
    number("packets", dump.packets);
    number("ts_id", dump.tsId);
    number("ts_bitrate", dump.tsBitrate, false);
    out += ",\n  \"pids\": [";
    for (std::size_t i = 0; i < dump.pids.size(); ++i) {
        const AnalysisDump::PidEntry& p = dump.pids[i];
        out += i == 0 ? "\n    {" : ",\n    {";
        number("pid", p.pid);
        number("packets", p.packets);
        number("cc_errors", p.ccErrors);
        number("scrambled", p.scrambled);
        out += "\"has_pcr\": ";
        out += p.hasPcr ? "true, " : "false, ";
        number("bitrate", p.bitrate);
        // The es text is already a JSON object and goes in without quoting; the comma after the
        // description depends on whether it follows.
        text("description", p.description, p.es.empty() ? false : true);
        if (!p.es.empty()) {
            out += "\"es\": ";
            out += p.es;
        }
        out += "}";
    }
    out += "\n  ],\n  \"services\": [";
    for (std::size_t i = 0; i < dump.services.size(); ++i) {
        const AnalysisDump::ServiceEntry& s = dump.services[i];
        out += i == 0 ? "\n    {" : ",\n    {";
        number("id", s.id);
        text("name", s.name);
        text("provider", s.provider);
        number("type", s.type);
        number("pmt_pid", s.pmtPid);
        number("pcr_pid", s.pcrPid);
        out += "\"streams\": [";
        for (std::size_t j = 0; j < s.streams.size(); ++j) {
            out += j == 0 ? "{" : ", {";
            number("pid", s.streams[j].pid);
            number("stream_type", s.streams[j].streamType, false);
            out += "}";
        }
        out += "]}";
    }
    out += "\n  ],\n  \"tables\": [";
    for (std::size_t i = 0; i < dump.tables.size(); ++i) {
        const AnalysisDump::TableEntry& t = dump.tables[i];
        out += i == 0 ? "\n    {" : ",\n    {";
        number("pid", t.pid);
        number("table_id", t.tableId);
        number("table_id_ext", t.tableIdExt);
        number("version", t.version);
        number("sections", t.sections, false);
        out += "}";
    }
    out += "\n  ],\n  \"tr101290\": {";
    // RunAnalysisDump does not fill this list; when it is empty, the object is closed at once as
    // {}.
    for (std::size_t i = 0; i < dump.tr101290.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        out += JsonQuote(dump.tr101290[i].first);
        out += ": ";
        out += std::to_string(dump.tr101290[i].second);
    }
    out += dump.tr101290.empty() ? "}\n}\n" : "\n  }\n}\n";
    return out;
}

// Every stored table, decoded by its template (a hex dump where none fits), one block per table.
std::string DumpDecodedTables(const AnalysisDump& dump, TableDecoder::Mp2TableDecoder& decoder)
{
    std::string out;
    for (const AnalysisDump::TableEntry& entry : dump.tables) {
        TableDecoder::RawTableInput table;
        table.pid = entry.pid;
        table.tableId = entry.tableId;
        table.version = entry.version;
        table.repetitionRate = entry.repetitionRate;
        table.tableIdExt[0] = entry.tableIdExt;
        for (const auto& [number, bytes] : entry.sectionBytes)
            table.sections.push_back({number, bytes});
        char header[128];
        std::snprintf(header, sizeof header, "PID 0x%04X table_id 0x%02X table_id_ext %d version %d sections %d\n",
                      static_cast<unsigned>(entry.pid), static_cast<unsigned>(entry.tableId), entry.tableIdExt,
                      entry.version, entry.sections);
        out += header;
        // Without section bytes, because the run had keepSections off or no section was complete,
        // the header line is all that is printed.
        if (table.sections.empty())
            continue;
        // The table's name as its template gives it.
        const TableDecoder::TableIdEntry* idEntry = nullptr;
        const TableDecoder::TableTemplate* tableTemplate = decoder.FindTableTemplate(entry.tableId, false, &idEntry);
        // A missing template leaves out only this name line; the table still goes to DecodeTable,
        // with a null template.
        if (tableTemplate != nullptr && idEntry != nullptr)
            out += Platform::Utf16ToUtf8(idEntry->shortName.text) + " (" + Platform::Utf16ToUtf8(tableTemplate->m_name) +
                   ")\n";
        GenTree tree;
        decoder.DecodeTable(table, tableTemplate, tree);
        if (tree.GetRoot() != nullptr)
            out += TableDecoder::DumpChildrenText(*tree.GetRoot());
    }
    return out;
}
