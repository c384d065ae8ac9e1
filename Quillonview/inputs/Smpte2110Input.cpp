/*
 * Turns frames popped from two receive FIFOs into renderer calls, after working out from the data
 * itself what format each flow carries. The free functions at the top are pure arithmetic on
 * copied facts. The reader's own thread takes one queued message per pass, then moves the audio
 * and the video flow each through its state: 1 collects frames until a format fits, 2 streams
 * them, and silence or a frame that doesn't fit goes back to 1. The analyzer is shared between
 * threads: its mutex covers the stream list and the renderer pointer.
 */
#include "Quillonview/inputs/Smpte2110Input.h"

#include "Quillonview/foundation/IpEndpoint.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Zqapi/public/ZqRtpClock.h"
#include "Zqapi/public/device/ZqDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

// Steady time, so the silence and status periods don't jump when the wall clock is set. It isn't
// comparable with the rxNs values, which come from the FIFO frames.
int64_t St2110NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Ten pictures at four depths fill the 40 rows. The index k isn't checked, so a new picture or
// depth needs the array size changed with it, here and in the header.
std::array<St2110VideoFormat, 40> St2110BuildFormats()
{
    struct Picture {
        int32_t width, height, lines0, lines1, scan;
    };
    // Interlaced pictures list the lines of each field, which can differ: 487 lines split into 244
    // and 243. Progressive ones put all lines in the first entry and 0 in the second.
    constexpr Picture pictures[] = {
        {720, 480, 240, 240, 2},     {720, 487, 244, 243, 2},     {720, 576, 288, 288, 2},
        {1920, 1080, 540, 540, 2},   {2048, 1080, 540, 540, 2},   {1280, 720, 720, 0, 1},
        {1920, 1080, 1080, 0, 1},    {2048, 1080, 1080, 0, 1},    {3840, 2160, 2160, 0, 1},
        {4096, 2160, 2160, 0, 1},
    };
    std::array<St2110VideoFormat, 40> rows{};
    std::size_t k = 0;
    for (const Picture& p : pictures)
        for (const int32_t depth : {8, 10, 12, 16}) {
            St2110VideoFormat& r = rows[k++];
            r.lines[0] = p.lines0;
            r.lines[1] = p.lines1;
            // 4:2:2 averages two samples a pixel. 1920 wide at 10 bits gives 1920 * 2 * 10 / 8 =
            // 4800 bytes a line, so a 540-line field holds 2592000 bytes.
            r.lineBytes = p.width * 2 * depth / 8;
            r.bytes[0] = p.lines0 * r.lineBytes;
            r.bytes[1] = p.lines1 * r.lineBytes;
            r.width = p.width;
            r.height = p.height;
            r.depth = depth;
            r.scan = p.scan;
        }
    return rows;
}

}  // namespace

// ---- Detection ----

const std::array<St2110VideoFormat, 40>& St2110VideoFormats()
{
    // Built on first use and then kept for the program's life, so the row pointers MatchSt2110Row
    // returns stay valid.
    static const std::array<St2110VideoFormat, 40> rows = St2110BuildFormats();
    return rows;
}

// Compares periods, not rates, and yields a table entry however far off the interval is. A mean of
// 33360000 ns lies 26667 ns from 30/1 but only 6667 ns from 30000/1001, so the latter wins.
St2110FrameRate ClosestSt2110Rate(double meanIntervalNs)
{
    St2110FrameRate best = kSt2110FrameRates[0];
    // A negative distance means no rate has been compared yet.
    double bestDistance = -1;
    for (const St2110FrameRate& r : kSt2110FrameRates) {
        const double period = static_cast<double>(r.denominator) * 1e9 / static_cast<double>(r.numerator);
        const double distance = std::fabs(period - meanIntervalNs);
        if (bestDistance < 0 || distance < bestDistance) {
            best = r;
            bestDistance = distance;
        }
    }
    return best;
}

// Copies out what detection needs, so a frame can go back to its FIFO before the facts are judged.
// The frame kind is set to 0, the value the table rows carry by default.
St2110FrameFacts FactsOf(const AvFifo::FrameImpl& f)
{
    return {0, f.m_Size, f.GetNumLines(), f.m_FieldIndex, f.m_RtpTimestamp, static_cast<int64_t>(f.m_RxTime.ToNanoseconds())};
}

const St2110VideoFormat* MatchSt2110Row(const St2110FrameFacts& f)
{
    // The field number indexes the two-entry arrays of a row, so other values must be turned away
    // first.
    if (f.field != 0 && f.field != 1) return nullptr;
    for (const St2110VideoFormat& r : St2110VideoFormats())
        if (r.frameKind == f.frameKind && r.bytes[f.field] == f.size && r.lines[f.field] == f.lines) return &r;
    return nullptr;
}

// The first frame names the candidate row and each later one must match the same row; a single
// stray frame makes the whole attempt fail.
std::optional<St2110VideoDetection> DetectSt2110VideoFormat(const std::vector<St2110FrameFacts>& frames)
{
    if (frames.size() < 3) return std::nullopt;
    const St2110VideoFormat* candidate = MatchSt2110Row(frames.front());
    if (candidate == nullptr) return std::nullopt;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const St2110VideoFormat* r = MatchSt2110Row(frames[i]);
        if (r == nullptr || !(*r == *candidate)) return std::nullopt;
    }
    St2110VideoDetection d;
    d.row = *candidate;
    d.scan = candidate->scan;
    // Two neighbouring frames with one RTP timestamp were sampled at the same instant, which tells
    // segmented frames from true interlace. Only d.scan changes; the row keeps the scan value of
    // the table.
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i].rtp == frames[i - 1].rtp) d.scan = 3;
    // N frames span N - 1 intervals: three frames over 80 ms give 40 ms, hence 25/1. For
    // interlaced rows a FIFO frame is one field, so the result is the field rate.
    const double mean =
        static_cast<double>(frames.back().rxNs - frames.front().rxNs) / static_cast<double>(frames.size() - 1);
    const St2110FrameRate rate = ClosestSt2110Rate(mean);
    d.numerator = rate.numerator;
    d.denominator = rate.denominator;
    return d;
}

// The slope of a least-squares line of RTP ticks over receive seconds. Packets 1 ms and 48 ticks
// apart give 48000.
double FitSt2110RtpClock(const std::vector<St2110PacketFacts>& packets)
{
    if (packets.size() < 2) return 0;
    // Seconds since the first packet against RTP ticks since it (unwrapped packet to packet).
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    double ticks = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // The unsigned difference wraps, and the signed cast turns it into a small step: from
        // 0xFFFFFFF0 to 0x00000020 is +48. A packet out of order counts as a negative step instead
        // of a huge jump.
        if (i > 0) ticks += static_cast<double>(static_cast<int32_t>(packets[i].rtp - packets[i - 1].rtp));
        const double x = static_cast<double>(packets[i].rxNs - packets[0].rxNs) / 1e9;
        sx += x;
        sy += ticks;
        sxx += x * x;
        sxy += x * ticks;
    }
    const double n = static_cast<double>(packets.size());
    // Zero when all packets share one receive time; a slope would then divide by zero.
    const double spread = sxx - sx * sx / n;
    if (spread <= 0) return 0;
    return (sxy - sx * sy / n) / spread;
}

namespace {

// At 0.5 % the bands are 48000 ± 240 and 44100 ± 220.5, and those of the four clocks don't
// overlap, so at most one clock fits a flow.
constexpr double kSt2110ClockTolerance = 0.005;

bool St2110ClockFits(double fitted, int32_t h)
{
    return std::fabs(fitted - h) <= kSt2110ClockTolerance * h;
}

}  // namespace

// Runs the estimate itself first, so a caller may pass the same packets without checking. The
// tests after it then look for the step at which the estimate gave up.
std::string DescribeSt2110AudioMismatch(const std::vector<St2110PacketFacts>& packets)
{
    if (!EstimateSt2110AudioFormat(packets).empty()) return {};
    if (packets.size() < 3) return "too few packets";
    const double fitted = FitSt2110RtpClock(packets);
    if (fitted <= 0) return "the packets' receive times do not advance";
    bool clock = false;
    for (const int32_t h : {48000, 32000, 44100, 96000}) clock = clock || St2110ClockFits(fitted, h);
    char text[200];
    if (!clock)
        std::snprintf(text, sizeof text,
                      "the RTP clock runs at %.0f Hz against the receive times, none of 48000, 32000, 44100 and 96000 Hz",
                      fitted);
    else
        std::snprintf(text, sizeof text,
                      "the payload rate fits no whole number of channels of 16, 20, 24 or 32 bits at the RTP clock");
    return text;
}

// Finds the clock first, then divides the payload bit rate by clock and depth and keeps the depths
// that leave a whole number of channels.
std::vector<St2110AudioCandidate> EstimateSt2110AudioFormat(const std::vector<St2110PacketFacts>& packets)
{
    std::vector<St2110AudioCandidate> out;
    if (packets.size() < 3) return out;
    // An even count leaves out its last packet.
    const std::size_t n = packets.size() % 2 == 0 ? packets.size() - 1 : packets.size();
    double bytes = 0;
    // The last packet of the window is left out of the sum: n packets span n - 1 intervals, so the
    // bytes of n - 1 packets belong to that span.
    for (std::size_t i = 0; i + 1 < n; ++i) bytes += packets[i].size;
    const St2110PacketFacts& first = packets.front();
    const St2110PacketFacts& last = packets[n - 1];
    const double span = std::fabs(static_cast<double>(last.rxNs - first.rxNs)) / 1e9;
    if (span <= 0) return out;
    const double fitted = FitSt2110RtpClock(std::vector<St2110PacketFacts>(packets.begin(), packets.begin() + n));
    for (const int32_t h : {48000, 32000, 44100, 96000}) {
        const auto at = [h](const St2110PacketFacts& p) {
            return Zqapi::RtpTimestampToTime(p.rtp, Zqapi::ZqTimeOfDay::FromNanoseconds(p.rxNs), h);
        };
        // The length of the window when the RTP timestamps are read as ticks of clock h. The
        // payload rate is taken over this span, not over the two receive times.
        const double clockSpan = std::fabs(static_cast<double>(Zqapi::ZqTimeOfDay::DiffNanoseconds(at(last), at(first)))) / 1e9;
        if (clockSpan <= 0) continue;
        const double rate = bytes * 8 / clockSpan;
        // A clock is taken when the RTP clock fitted against all receive times lies within 0.5 %
        // of it, not when the payload rate at that clock comes within 100 bit/s of the rate over
        // the first and last receive times: two receive times carry the arrival jitter of a
        // sound flow, which puts that rate far more than 100 bit/s off, and the flow would never
        // leave detection.
        if (!St2110ClockFits(fitted, h)) continue;
        // The order of depths is the order of preference, since the reader takes the first
        // candidate. 2304000 bit/s at 48000 Hz fits 2 channels of 24 bits and also 3 of 16, while
        // 20 and 32 bits give 2.4 and 1.5 and drop out; 24 bits wins.
        for (const int32_t d : {24, 16, 20, 32}) {
            const double m = rate / (static_cast<double>(h) * d);
            const double nearest = std::round(m);
            // An ST 2110-30 flow has 1 to 64 channels and at least one sample a packet.
            if (std::fabs(m - nearest) < 0.001 && nearest >= 1 && nearest <= kSt2110MaxAudioChannels) {
                const auto channels = static_cast<int32_t>(nearest);
                // Packets of 288 bytes with 2 channels of 24 bits hold 288 * 8 / 2 / 24 = 48
                // samples. StreamAudio later computes the expected packet size back from this
                // number.
                const int32_t samples = last.size * 8 / channels / d;
                if (samples >= 1) out.push_back({h, d, channels, samples});
            }
        }
    }
    return out;
}

// ---- The processing object ----

DecoderFeedRecord* MakeSmpte2110RendererRecord(Smpte2110Renderer* renderer)
{
    auto* record = new DecoderFeedRecord;
    record->word3 = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(renderer));
    return record;
}

Smpte2110Renderer* Smpte2110RendererOf(const DecoderFeedRecord& record)
{
    return reinterpret_cast<Smpte2110Renderer*>(static_cast<uintptr_t>(record.word3));
}

Smpte2110InputAnalyzer::Smpte2110InputAnalyzer(IMessageHandler* handler) : m_handler(handler), m_ring(1000) {}

// Taking the mutex waits for a renderer call in progress on another thread to finish.
Smpte2110InputAnalyzer::~Smpte2110InputAnalyzer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_renderer = nullptr;
}

// True for any id, including those Handle ignores; wParam isn't used.
bool Smpte2110InputAnalyzer::Post(uint32_t id, uint64_t, uint64_t lParam)
{
    Handle(id, lParam);
    return true;
}

int32_t Smpte2110InputAnalyzer::Send(uint32_t id, uint64_t, uint64_t lParam)
{
    Handle(id, lParam);
    return 0;
}

// Blocks are dropped: pictures and sound reach the renderer through WithRenderer, not through the
// ring buffer.
void Smpte2110InputAnalyzer::PushData(std::vector<uint8_t>) {}

int32_t Smpte2110InputAnalyzer::Handle(uint32_t id, uint64_t lParam)
{
    switch (id) {
    case WM_APP_SNAPSHOT_REQUEST: {
        // The request belongs to this handler and is freed unread; its arrival is the whole
        // message.
        delete reinterpret_cast<SnapshotRequest*>(lParam);
        auto* list = new Smpte2110StreamList;
        // Streams and Undetected each take the mutex, which isn't recursive, so it must not be
        // held here. The two lists may come from slightly different moments.
        list->streams = Streams();
        list->undetected = Undetected();
        // The list belongs to the receiver only once Post has accepted it; otherwise it is freed
        // here.
        if (m_handler == nullptr || !m_handler->Post(WM_APP_SMPTE2110_SNAPSHOT, 0, reinterpret_cast<uint64_t>(list)))
            delete list;
        return 0;
    }
    case WM_APP_SET_DECODER_FEED: {
        // Owned from here on, so every return below frees the record. A null lParam disconnects
        // the renderer.
        std::unique_ptr<DecoderFeedRecord> record(reinterpret_cast<DecoderFeedRecord*>(lParam));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_renderer = record ? Smpte2110RendererOf(*record) : nullptr;
        if (m_renderer == nullptr) return 0;
        // Replays the formats already known, since a renderer connected in mid-stream would
        // otherwise get data without a format. These calls run on the posting thread, under the
        // mutex. A flow just registered may still show zeros; its Update call follows with the
        // real values.
        for (const EsStreamEntry& s : m_streams) {
            if (s.kind == 0)
                m_renderer->OpenAudio(static_cast<int>(s.audio.sampleRate), s.audioBitDepth,
                                      static_cast<int>(s.audio.channelCount), true);
            else
                m_renderer->SetVideoFormat(s.video.width, s.video.height, s.videoFormatCode);
        }
        return 0;
    }
    // Once this returns, no renderer call is running and none starts until another feed is set,
    // because they are all made under the same mutex.
    case WM_APP_CLEAR_DECODER_FEED: {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_renderer = nullptr;
        return 0;
    }
    default: return 0;
    }
}

// The caller must hold m_mutex. The list keeps its nodes in place, so the pointer stays good until
// that entry is removed.
EsStreamEntry* Smpte2110InputAnalyzer::Find(int32_t id)
{
    for (EsStreamEntry& s : m_streams)
        if (s.id == id) return &s;
    return nullptr;
}

std::vector<EsStreamEntry> Smpte2110InputAnalyzer::Streams() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_streams.begin(), m_streams.end()};
}

void Smpte2110InputAnalyzer::SetUndetected(int32_t id, int32_t kind, uint32_t address, int32_t port, std::string reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // At most one entry per id: the old one goes first, whether or not a new reason replaces it.
    std::erase_if(m_undetected, [id](const St2110Undetected& u) { return u.id == id; });
    if (!reason.empty()) m_undetected.push_back({id, kind, address, port, std::move(reason)});
}

std::vector<St2110Undetected> Smpte2110InputAnalyzer::Undetected() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_undetected;
}

// Must come before the Update call for the same id, which does nothing when the entry is missing.
// A flow registered here also leaves the undetected list.
void Smpte2110InputAnalyzer::SetStream(int32_t id, int32_t kind, uint32_t address, int32_t port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_undetected, [id](const St2110Undetected& u) { return u.id == id; });
    if (EsStreamEntry* s = Find(id)) {
        // The same flow again keeps its entry with all the details measured so far.
        if (s->kind == kind && s->address == address && s->port == port) return;
        s->video = VideoEsInfo();
        s->kind = kind;
        s->address = address;
        s->port = port;
        return;
    }
    EsStreamEntry e;
    e.id = id;
    e.kind = kind;
    e.address = address;
    e.port = port;
    m_streams.push_back(std::move(e));
}

void Smpte2110InputAnalyzer::RemoveStream(int32_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams.remove_if([id](const EsStreamEntry& s) { return s.id == id; });
    // Id 0 is the video. Old receive times would put the gap of a restart into the next mean
    // interval and give a wrong rate.
    if (id == 0) m_frameTimes.clear();
}

void Smpte2110InputAnalyzer::UpdateVideoStream(const St2110VideoDetection& d)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EsStreamEntry* s = Find(0);
    if (s == nullptr) return;
    VideoEsInfo& v = s->video;
    v.width = d.row.width;
    v.height = d.row.height;
    v.flags |= VideoEsInfo::kSize | VideoEsInfo::kBitDepth;
    v.bitDepthLuma = v.bitDepthChroma = static_cast<uint32_t>(d.row.depth);
    if (d.numerator > 0 && d.denominator > 0) {
        // A first value from a few frames; TrackFrameRate replaces it once its window is full.
        v.frameRate = static_cast<double>(d.numerator) / d.denominator;
        v.flags |= VideoEsInfo::kFrameRate;
    }
    v.scanType = static_cast<uint32_t>(d.scan);
    v.flags |= VideoEsInfo::kScanType;
    const int32_t sampling = d.row.sampling;
    v.chromaFormat = sampling == 1 || sampling == 2 || sampling == 99 ? sampling : 0;
    v.flags |= VideoEsInfo::kChroma;
    // The table rows are all sampling 2, so 8 bits gives 0, 10 bits gives 1, and 12 and 16 bits
    // give -1. The renderer is told the -1 too.
    s->videoFormatCode = sampling == 2 && d.row.depth == 8 ? 0 : sampling == 2 && d.row.depth == 10 ? 1 : -1;
    if (m_renderer != nullptr) m_renderer->SetVideoFormat(v.width, v.height, s->videoFormatCode);
}

void Smpte2110InputAnalyzer::UpdateAudioStream(const St2110AudioCandidate& c)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EsStreamEntry* s = Find(1);
    if (s == nullptr) return;
    s->audio.sampleRate = static_cast<uint32_t>(c.sampleRate);
    // Payload bits per second: 24 * 48000 * 2 = 2304000, without packet headers.
    s->audio.bitrate = static_cast<uint32_t>(int64_t{c.depth} * c.sampleRate * c.channels);
    s->audio.channelCount = static_cast<uint32_t>(c.channels);
    s->audio.flags |= AudioEsInfo::kSampleRate | AudioEsInfo::kBitrate | AudioEsInfo::kChannelCount;
    s->audioBitDepth = c.depth;
    // ST 2110-30 sends PCM samples in network byte order, hence big-endian.
    if (m_renderer != nullptr) m_renderer->OpenAudio(c.sampleRate, c.depth, c.channels, true);
}

// Nine receive times enclose eight intervals. At 25 frames a second they span 320 ms, and 320 / 8
// = 40 ms gives 25/1. The result snaps to one of the known rates, so jitter doesn't show.
void Smpte2110InputAnalyzer::TrackFrameRate(const St2110FrameFacts& frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameTimes.push_back(frame.rxNs);
    while (m_frameTimes.size() > 9) m_frameTimes.pop_front();
    if (m_frameTimes.size() < 9) return;
    const St2110FrameRate r = ClosestSt2110Rate(static_cast<double>(m_frameTimes.back() - m_frameTimes.front()) / 8.0);
    if (EsStreamEntry* s = Find(0)) {
        s->video.frameRate = static_cast<double>(r.numerator) / r.denominator;
        s->video.flags |= VideoEsInfo::kFrameRate;
    }
}

// ---- The input object ----

Smpte2110InputReader::Smpte2110InputReader(IMessageHandler* handler, Smpte2110InputAnalyzer* analyzer)
    : m_handler(handler), m_analyzer(analyzer), m_videoDevice(std::make_unique<Zqapi::ZqDevice>()),
      m_audioDevice(std::make_unique<Zqapi::ZqDevice>())
{
    // Port -1 until the first tuning, so that it always counts as a change.
    m_videoPath.pars.m_DstPort = m_audioPath.pars.m_DstPort = -1;
    // Started last: Run uses the devices, the paths and the queue at once, so they must be
    // complete.
    m_thread = std::thread([this] { Run(); });
}

// The join comes before Close because the FIFOs, frames and states have no lock of their own and
// belong to the thread while it runs. Close also calls the analyzer, which must therefore outlive
// the reader.
Smpte2110InputReader::~Smpte2110InputReader()
{
    m_running.store(false);
    if (m_thread.joinable()) m_thread.join();
    try {
        Close();
    } catch (const std::exception&) {
        // Tearing down: nothing left to tell.
    }
}

// Only what decides which flow arrives is compared. All 16 address bytes count, though Tune writes
// just the first four.
bool Smpte2110InputReader::Path::Same(const AvFifo::IpPars& p, bool r) const
{
    return std::memcmp(pars.m_DstIp, p.m_DstIp, 16) == 0 && pars.m_DstPort == p.m_DstPort && rtp == r;
}

// The lParam is kept as a bare pointer that Handle reads later and never frees, so a poster must
// keep what it points to alive until the thread has taken the message.
bool Smpte2110InputReader::Post(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running.load() || m_messages.size() > kMaxMessages) return false;
    m_messages.push_back({id, wParam, lParam, nullptr});
    return true;
}

int32_t Smpte2110InputReader::Send(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    // The reader thread would wait for an answer that only it can give.
    if (std::this_thread::get_id() == m_thread.get_id()) return -1;
    // Lives on this stack while the queue holds its address, so this function must not return
    // between queuing the message and the end of the wait.
    MessageReply reply;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A thread that ended (on an error) answers at once.
        if (!m_running.load()) return -1;
        if (m_messages.size() > kMaxMessages) return 0;
        m_messages.push_back({id, wParam, lParam, &reply});
    }
    return reply.Wait();
}

// One pass takes at most one message and then serves both flows, so a full queue can't hold up
// streaming. The mutex is released before Handle runs, leaving other threads free to post
// meanwhile.
void Smpte2110InputReader::Run()
{
    try {
        while (m_running.load()) {
            int handled = 0;
            QueuedMessage message;
            bool taken = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_messages.empty()) {
                    message = m_messages.front();
                    m_messages.pop_front();
                    taken = true;
                }
            }
            if (taken) {
                const int32_t result = Handle(message);
                if (message.reply != nullptr) message.reply->Signal(result);
            }
            // Separate tests, not else branches: a flow detected in this pass starts streaming in
            // the same pass.
            if (m_audioState == 1) SetUpAudio();
            if (m_audioState == 2) handled += StreamAudio();
            if (m_videoState == 1) SetUpVideo();
            if (m_videoState == 2) handled += StreamVideo();
            const int64_t now = St2110NowMs();
            if (now - m_lastStatus > kStatusPeriodMs) {
                // Lock means that at least one frame was streamed since the last status. Frames
                // consumed by detection don't count, so a flow without a fitting format reports no
                // lock.
                PostStatus(m_handledSinceStatus + handled > 0);
                m_handledSinceStatus = 0;
                m_lastStatus = now;
            } else {
                m_handledSinceStatus += handled;
            }
            // Sleeps only when there was neither a message nor a streamed frame; while detecting,
            // this makes the FIFOs polled about every 10 ms.
            if (handled == 0 && !taken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } catch (const std::exception&) {
        // A device-library error ends the thread; what waits is answered below.
    }
    std::deque<QueuedMessage> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared under the same mutex as the swap. Post and Send test it under that mutex, so no
        // message can enter the queue after it has been emptied here.
        m_running.store(false);
        left.swap(m_messages);
    }
    // No endless waits: every message still queued is answered at once.
    for (const QueuedMessage& m : left)
        if (m.reply != nullptr) m.reply->Signal(-1);
}

void Smpte2110InputReader::PostStatus(bool lock)
{
    if (m_handler == nullptr) return;
    auto* status = new InputStatusMsg;
    status->flags = InputStatusMsg::kLockChanged;
    status->lock = lock;
    if (!m_handler->Post(WM_APP_INPUT_STATUS, 0, reinterpret_cast<uint64_t>(status))) delete status;
}

int32_t Smpte2110InputReader::Handle(const QueuedMessage& message)
{
    switch (message.id) {
    case WM_APP_SELECT_INPUT: {
        const auto* source = reinterpret_cast<const std::u16string*>(message.lParam);
        return source != nullptr ? Open(*source) : 0;
    }
    case WM_APP_SET_TUNING: {
        const auto* record = reinterpret_cast<const InputParamsRecord*>(message.lParam);
        return record != nullptr ? Tune(*record) : 0;
    }
    default: return 0;
    }
}

// The source already open is left running, and so is the present one when the new text isn't a
// hardware source.
int32_t Smpte2110InputReader::Open(const std::u16string& source)
{
    if (source == m_source) return 0;
    uint64_t serial = 0;
    int32_t port = 0;
    if (!SourceUrl::IsHardware(source) || !SourceUrl::ParseHardware(source, serial, port)) return 0;
    m_source = source;
    Close();
    m_serial = serial;
    m_port = port;
    // Each flow has its own device object, both attached to the one card.
    if (Zqapi::ZqFailed(m_audioDevice->AttachToSerial(static_cast<int64_t>(serial))) ||
        Zqapi::ZqFailed(m_videoDevice->AttachToSerial(static_cast<int64_t>(serial))))
        return 4096;
    if (Zqapi::ZqFailed(m_audioDevice->GetNwOperStatus(port, true, false, 0)) ||
        Zqapi::ZqFailed(m_videoDevice->GetNwOperStatus(port, true, false, 0))) {
        Close();
        return 4096;
    }
    try {
        m_audioFifo.Attach(*m_audioDevice, port, 0, 0);
        m_videoFifo.Attach(*m_videoDevice, port, 2, 0);
    } catch (const std::exception&) {
        return 0;
    }
    // Until this is set, Tune only stores its paths; the resets below then start detection with
    // whatever has been stored. Selecting and tuning may thus come in either order.
    m_fifosAttached = true;
    ResetVideo();
    ResetAudio();
    return 0;
}

// The order matters: stop a FIFO, give back the frames still held, then detach it, and detach the
// devices last. Also runs before the first attach, from Open.
void Smpte2110InputReader::Close()
{
    m_audioStarted = false;
    m_audioFifo.Stop();
    for (AvFifo::FrameImpl* f : m_audioCollected) m_audioFifo.ReturnFrame(f);
    m_audioCollected.clear();
    m_analyzer->RemoveStream(1);
    m_audioState = 0;
    m_videoStarted = false;
    m_videoFifo.Stop();
    ReturnCollected();
    m_analyzer->RemoveStream(0);
    m_videoState = 0;
    // An empty reason only removes the entry, so the other arguments don't matter.
    m_analyzer->SetUndetected(0, 1, 0, 0, {});
    m_analyzer->SetUndetected(1, 0, 0, 0, {});
    m_audioFifo.Detach();
    m_videoFifo.Detach();
    m_audioDevice->Detach();
    m_videoDevice->Detach();
    m_fifosAttached = false;
}

bool Smpte2110InputReader::FramesRtp(const InputParamsRecord& record)
{
    // The encapsulation of the addresses typed: everything but plain UDP comes in RTP.
    return record.ip.protocol != IpProtocolUdp;
}

// The flows are compared separately, so a new audio address doesn't interrupt the picture. A
// change of encapsulation restarts both.
int32_t Smpte2110InputReader::Tune(const InputParamsRecord& record)
{
    const bool rtp = FramesRtp(record);
    const auto build = [](uint32_t address, int32_t port) {
        AvFifo::IpPars p;
        std::memcpy(p.m_DstIp, &address, 4);
        p.m_DstPort = port;
        p.m_Reserved1 = 136;
        p.m_Reserved3[1] = 64;
        return p;
    };
    const AvFifo::IpPars video = build(record.ip.destination, record.ip.port);
    const AvFifo::IpPars audio = build(record.ip.destination2, record.ip.port2);
    try {
        if (!m_videoPath.Same(video, rtp)) {
            m_videoPath = {video, rtp};
            if (m_fifosAttached) ResetVideo();
        }
        if (!m_audioPath.Same(audio, rtp)) {
            m_audioPath = {audio, rtp};
            if (m_fifosAttached) ResetAudio();
        }
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}

void Smpte2110InputReader::ReturnCollected()
{
    for (AvFifo::FrameImpl* f : m_collected) m_videoFifo.ReturnFrame(f);
    m_collected.clear();
}

// Back to state 1 with the FIFO stopped and nothing held; the next pass of Run configures it again
// from m_videoPath. Removing stream 0 also empties the frame-rate window.
void Smpte2110InputReader::ResetVideo()
{
    m_videoStarted = false;
    m_videoFifo.Stop();
    ReturnCollected();
    m_analyzer->RemoveStream(0);
    m_videoState = 1;
}

void Smpte2110InputReader::ResetAudio()
{
    m_audioStarted = false;
    m_audioFifo.Stop();
    for (AvFifo::FrameImpl* f : m_audioCollected) m_audioFifo.ReturnFrame(f);
    m_audioCollected.clear();
    m_analyzer->RemoveStream(1);
    m_audioState = 1;
}

// Called on every pass while in state 1. The FIFO is started once, then each call takes at most
// one frame until three are there.
int Smpte2110InputReader::SetUpVideo()
{
    if (!m_videoStarted) {
        // No usable port yet: stays in state 1 and looks again on the next pass. A failed Start is
        // retried the same way.
        if (m_videoPath.pars.m_DstPort <= 0) return 0;
        m_videoFifo.Configure(St2110::VideoPars{0}, 32);
        m_videoFifo.SetIpPars(m_videoPath.pars);
        m_videoFifo.SetMaxSize(8);
        m_videoFifo.SetMaxBytes(kMaxVideoQueueBytes);
        if (!m_videoFifo.Start()) return 0;
        m_videoStarted = true;
    }
    if (m_videoFifo.GetNumFrames() > 0) m_collected.push_back(m_videoFifo.PopFrame());
    if (m_collected.size() < 3) return 0;
    std::vector<St2110FrameFacts> facts;
    for (const AvFifo::FrameImpl* f : m_collected) facts.push_back(FactsOf(*f));
    // The facts are copies, so the frames go back before the verdict; after a failure the next
    // three frames make a fresh attempt.
    ReturnCollected();
    const auto detected = DetectSt2110VideoFormat(facts);
    uint32_t address = 0;
    std::memcpy(&address, m_videoPath.pars.m_DstIp, 4);
    if (!detected) {
        // Shown with the reason while it stays in detection.
        char reason[160];
        // Assumed first: every frame fits some row, but not the same one. The loop replaces it
        // when it finds a frame that fits none.
        std::snprintf(reason, sizeof reason, "the frames fit different formats of the table");
        for (const St2110FrameFacts& f : facts)
            if (MatchSt2110Row(f) == nullptr) {
                std::snprintf(reason, sizeof reason, "frames of %d bytes in %d lines fit no format of the table", f.size,
                              f.lines);
                break;
            }
        m_analyzer->SetUndetected(0, 1, address, m_videoPath.pars.m_DstPort, reason);
        return 0;
    }
    m_analyzer->SetStream(0, 1, address, m_videoPath.pars.m_DstPort);
    m_analyzer->UpdateVideoStream(*detected);
    m_video = detected;
    // Silence is counted from here, not from some earlier stream.
    m_lastVideo = St2110NowMs();
    m_videoState = 2;
    return 0;
}

int Smpte2110InputReader::StreamVideo()
{
    if (m_videoFifo.GetNumFrames() == 0) {
        if (St2110NowMs() - m_lastVideo > kSilenceMs) ResetVideo();
        return 0;
    }
    AvFifo::FrameImpl* f = m_videoFifo.PopFrame();
    m_lastVideo = St2110NowMs();
    const St2110FrameFacts facts = FactsOf(*f);
    const St2110VideoFormat* row = MatchSt2110Row(facts);
    if (row == nullptr || !(*row == m_video->row)) {
        // This frame isn't in m_collected, so ResetVideo wouldn't give it back.
        m_videoFifo.ReturnFrame(f);
        ResetVideo();
        return 1;
    }
    if (m_video->scan == 1) {
        m_analyzer->TrackFrameRate(facts);
        // The renderer reads straight from the FIFO's frame, so the frame may be returned only
        // after this call.
        m_analyzer->WithRenderer(
            [&](Smpte2110Renderer& r) { r.ShowFrame(f->GetData(), static_cast<size_t>(f->m_Size)); });
        m_videoFifo.ReturnFrame(f);
        return 1;
    }
    if (f->m_FieldIndex == 0) {
        // A first field still waiting has lost its partner and is dropped. The new one is held in
        // m_collected until the second field arrives, hence no return to the FIFO here.
        ReturnCollected();
        m_collected.push_back(f);
        return 1;
    }
    // A second field without a first, as at the start of streaming, isn't shown, only returned.
    if (!m_collected.empty() && m_collected.front()->m_FieldIndex == 0) {
        AvFifo::FrameImpl* first = m_collected.front();
        m_analyzer->TrackFrameRate(FactsOf(*first));
        m_analyzer->TrackFrameRate(facts);
        m_analyzer->WithRenderer([&](Smpte2110Renderer& r) {
            // One size serves both fields, so the smaller is used. For 720x487 at 8 bits the
            // fields have 244 and 243 lines of 1440 bytes, and 349920 is passed.
            r.ShowFields(first->GetData(), f->GetData(), static_cast<size_t>(std::min(first->m_Size, f->m_Size)));
        });
        ReturnCollected();
    }
    m_videoFifo.ReturnFrame(f);
    return 1;
}

int Smpte2110InputReader::SetUpAudio()
{
    if (!m_audioStarted) {
        if (m_audioPath.pars.m_DstPort <= 0) return 0;
        // A starting configuration only: the real format comes from the packet sizes and
        // timestamps below.
        m_audioFifo.Configure(St2110::AudioPars{2, 48000}, 32);
        m_audioFifo.SetIpPars(m_audioPath.pars);
        m_audioFifo.SetMaxSize(1600);
        if (!m_audioFifo.Start()) return 0;
        m_audioStarted = true;
    }
    while (m_audioFifo.GetNumFrames() > 0) m_audioCollected.push_back(m_audioFifo.PopFrame());
    // An odd count, so the estimate uses all of it: the bytes of 1000 packets over 1000 intervals,
    // about one second at 1 ms a packet.
    if (m_audioCollected.size() < 1001) return 0;
    std::vector<St2110PacketFacts> facts;
    for (const AvFifo::FrameImpl* f : m_audioCollected)
        facts.push_back({f->m_Size, f->m_RtpTimestamp, static_cast<int64_t>(f->m_RxTime.ToNanoseconds())});
    for (AvFifo::FrameImpl* f : m_audioCollected) m_audioFifo.ReturnFrame(f);
    m_audioCollected.clear();
    const auto candidates = EstimateSt2110AudioFormat(facts);
    uint32_t address = 0;
    std::memcpy(&address, m_audioPath.pars.m_DstIp, 4);
    if (candidates.empty()) {
        // Shown with the reason while it stays in detection.
        m_analyzer->SetUndetected(1, 0, address, m_audioPath.pars.m_DstPort, DescribeSt2110AudioMismatch(facts));
        return 0;
    }
    m_analyzer->SetStream(1, 0, address, m_audioPath.pars.m_DstPort);
    m_analyzer->UpdateAudioStream(candidates.front());
    m_audio = candidates.front();
    m_lastAudio = St2110NowMs();
    m_audioState = 2;
    return 0;
}

int Smpte2110InputReader::StreamAudio()
{
    if (m_audioFifo.GetNumFrames() == 0) {
        if (St2110NowMs() - m_lastAudio > kSilenceMs) ResetAudio();
        return 0;
    }
    int handled = 0;
    // For 48 samples, 2 channels and 24 bits this is 288 bytes. A packet of another size means the
    // sender's format changed, and detection starts over.
    const int32_t expected = m_audio.samplesPerPacket * m_audio.channels * m_audio.depth / 8;
    while (m_audioFifo.GetNumFrames() > 0) {
        AvFifo::FrameImpl* f = m_audioFifo.PopFrame();
        m_lastAudio = St2110NowMs();
        ++handled;
        if (f->m_Size != expected) {
            // Returned before the reset, which gives back only the frames in m_audioCollected.
            m_audioFifo.ReturnFrame(f);
            ResetAudio();
            return handled;
        }
        m_analyzer->WithRenderer(
            [&](Smpte2110Renderer& r) { r.QueueAudio(f->GetData(), static_cast<size_t>(f->m_Size)); });
        m_audioFifo.ReturnFrame(f);
    }
    return handled;
}

// ---- The factory ----

std::unique_ptr<InputReader> Smpte2110nputFactory::CreateReader(IMessageHandler* handler, InputAnalyzer* analyzer)
{
    // The cast isn't checked: the analyzer must be one made by CreateAnalyzer below. The reader
    // keeps the bare pointer and doesn't own it.
    return std::make_unique<Smpte2110InputReader>(handler, static_cast<Smpte2110InputAnalyzer*>(analyzer));
}

std::unique_ptr<InputAnalyzer> Smpte2110nputFactory::CreateAnalyzer(IMessageHandler* handler)
{
    return std::make_unique<Smpte2110InputAnalyzer>(handler);
}
