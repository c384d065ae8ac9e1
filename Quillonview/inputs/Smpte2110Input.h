#pragma once
// Input kind 7: one SMPTE ST 2110 video flow (ST 2110-20, uncompressed 4:2:2) and one audio flow
// (ST 2110-30, PCM) from a network port of a function-block card, through the device library's
// two ST 2110 receive FIFOs. The reader detects the video format among the 40 rows of
// St2110VideoFormats() and the audio format from packet sizes and RTP timestamps, registers the
// flows with the analyzer, and hands pictures and samples to the renderer the decoding side
// connected (Smpte2110Renderer). The analyzer keeps the stream list (with the measured frame
// rate) and posts it to the main window as the SMPTE 2110 snapshot. Nothing goes through the
// transport-stream path.

#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/inputs/InputFactory.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Zqapi/public/inpchannel/ZqRxFifo.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Zqapi {
class ZqDevice;
}

// One flow: id 0 the video, 1 the audio; kind 1 video, 0 audio.
struct EsStreamEntry {
    int32_t id = 0;
    int32_t kind = 0;
    uint32_t address = 0;  // IPv4, network order in memory
    int32_t port = 0;
    VideoEsInfo video;
    AudioEsInfo audio;
    int32_t audioBitDepth = 0;
    int32_t videoFormatCode = -1;  // 0 8-bit 4:2:2, 1 10-bit 4:2:2, -1 none
};

// WM_APP+0x2E: the stream list (the main window frees it).
// A flow that data arrives on but that detection cannot place, and why.
struct St2110Undetected {
    int32_t id = 0;    // 0 the video flow, 1 the audio flow
    int32_t kind = 0;  // 1 video, 0 audio
    uint32_t address = 0;
    int32_t port = 0;
    std::string reason;
    bool operator==(const St2110Undetected&) const = default;
};

struct Smpte2110StreamList : MessageRecord {
    std::vector<EsStreamEntry> streams;
    std::vector<St2110Undetected> undetected;
};

// Where the pictures and the sound go: the decoding side's renderer (an SDL output in the
// program, a counting one in the tools). Its calls come from the reader thread.
class Smpte2110Renderer {
public:
    virtual ~Smpte2110Renderer() = default;
    virtual void OpenAudio(int sampleRate, int bitsPerSample, int channels, bool bigEndian) = 0;
    virtual void QueueAudio(const uint8_t* data, size_t size) = 0;
    // videoFormat 0 8-bit UYVY, 1 10-bit 4:2:2 in 5-byte groups.
    virtual void SetVideoFormat(int width, int height, int videoFormat) = 0;
    virtual void ShowFrame(const uint8_t* data, size_t size) = 0;
    virtual void ShowFields(const uint8_t* first, const uint8_t* second, size_t size) = 0;
};

// WM_APP+0x0E for this input: the decoding record of every input kind, its last word the renderer
// to feed (the analyzer frees the record). A record meant for another kind, met while the kind
// changes, is read within its bounds and names no renderer (nor this one a feed).
DecoderFeedRecord* MakeSmpte2110RendererRecord(Smpte2110Renderer* renderer);
Smpte2110Renderer* Smpte2110RendererOf(const DecoderFeedRecord& record);

// ---- Detection ----

struct St2110VideoFormat {
    int32_t frameKind = 0;
    int32_t lines[2] = {0, 0};
    int32_t lineBytes = 0;
    int32_t bytes[2] = {0, 0};
    int32_t width = 0;
    int32_t height = 0;
    int32_t sampling = 2;  // 4:2:2
    int32_t depth = 0;
    int32_t scan = 0;      // 1 progressive, 2 interlaced
    int32_t extra[2] = {0, 1};
    bool operator==(const St2110VideoFormat&) const = default;
};
const std::array<St2110VideoFormat, 40>& St2110VideoFormats();

struct St2110FrameRate {
    int32_t numerator;
    int32_t denominator;
};
inline constexpr std::array<St2110FrameRate, 8> kSt2110FrameRates = {
    {{60, 1}, {60000, 1001}, {50, 1}, {30, 1}, {30000, 1001}, {25, 1}, {24, 1}, {24000, 1001}}};
// The rate whose period is closest to the mean interval (the first of equals).
St2110FrameRate ClosestSt2110Rate(double meanIntervalNs);

// What detection reads of a FIFO frame.
struct St2110FrameFacts {
    int32_t frameKind = 0;
    int32_t size = 0;
    int32_t lines = 0;
    int32_t field = 0;
    uint32_t rtp = 0;
    int64_t rxNs = 0;
};
St2110FrameFacts FactsOf(const AvFifo::FrameImpl& frame);
// The first row the frame matches, or null.
const St2110VideoFormat* MatchSt2110Row(const St2110FrameFacts& frame);

struct St2110VideoDetection {
    St2110VideoFormat row;
    int32_t scan = 0;  // 1 progressive, 2 interlaced, 3 segmented frames
    int32_t numerator = 0;
    int32_t denominator = 0;
};
// At least 3 frames of one row; none otherwise.
std::optional<St2110VideoDetection> DetectSt2110VideoFormat(const std::vector<St2110FrameFacts>& frames);

struct St2110AudioCandidate {
    int32_t sampleRate = 0;
    int32_t depth = 0;
    int32_t channels = 0;
    int32_t samplesPerPacket = 0;
    bool operator==(const St2110AudioCandidate&) const = default;
};
struct St2110PacketFacts {
    int32_t size = 0;
    uint32_t rtp = 0;
    int64_t rxNs = 0;
};
inline constexpr int32_t kSt2110MaxAudioChannels = 64;
// The formats that fit the packets' sizes, receive times and RTP timestamps, best first: 1 to 64
// channels, at least one sample a packet. A clock rate is taken when the RTP clock fitted against
// the receive times over the window (a least-squares line, so that ordinary arrival jitter
// averages out) lies within 0.5 % of it.
std::vector<St2110AudioCandidate> EstimateSt2110AudioFormat(const std::vector<St2110PacketFacts>& packets);
// The RTP clock rate (ticks per second) fitted against the receive times; 0 when the packets
// cannot tell (fewer than 2, or all received at once).
double FitSt2110RtpClock(const std::vector<St2110PacketFacts>& packets);
// Why EstimateSt2110AudioFormat finds nothing for these packets (empty when it finds a format).
std::string DescribeSt2110AudioMismatch(const std::vector<St2110PacketFacts>& packets);

// ---- The processing object ----

class Smpte2110InputAnalyzer : public InputAnalyzer {
public:
    explicit Smpte2110InputAnalyzer(IMessageHandler* handler);
    ~Smpte2110InputAnalyzer() override;

    // Both run the message at once on the caller's thread.
    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override;
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override;
    void PushData(std::vector<uint8_t> block) override;
    RawByteBuffer& GetRingBuffer() override { return m_ring; }

    void SetStream(int32_t id, int32_t kind, uint32_t address, int32_t port);
    void RemoveStream(int32_t id);
    void UpdateVideoStream(const St2110VideoDetection& detection);
    void UpdateAudioStream(const St2110AudioCandidate& candidate);
    // A flow whose data detection cannot place (listed apart, with the reason, until the flow is
    // detected or the input closes); an empty reason forgets it.
    void SetUndetected(int32_t id, int32_t kind, uint32_t address, int32_t port, std::string reason);
    std::vector<St2110Undetected> Undetected() const;
    void TrackFrameRate(const St2110FrameFacts& frame);
    std::vector<EsStreamEntry> Streams() const;

    // The renderer, under the stream mutex (null when none): the reader pushes through it.
    template <class F>
    void WithRenderer(F&& f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_renderer != nullptr) f(*m_renderer);
    }

private:
    int32_t Handle(uint32_t id, uint64_t lParam);
    EsStreamEntry* Find(int32_t id);

    IMessageHandler* m_handler;
    RawByteBuffer m_ring;
    mutable std::mutex m_mutex;  // the renderer and the stream list
    Smpte2110Renderer* m_renderer = nullptr;
    std::list<EsStreamEntry> m_streams;
    std::vector<St2110Undetected> m_undetected;
    std::deque<int64_t> m_frameTimes;  // receive times of the last 9 video frames
};

// ---- The input object ----

class Smpte2110InputReader : public InputReader {
public:
    static constexpr std::size_t kMaxMessages = 256;
    static constexpr int64_t kStatusPeriodMs = 250;
    static constexpr int64_t kSilenceMs = 250;
    // The video FIFO's queue: eight frames, and no more buffers than three of the largest
    // picture hold beside the first (a sender that claims a huge geometry holds little).
    static constexpr int64_t kMaxVideoQueueBytes = 3 * St2110::kMaxVideoFrameBytes;

    Smpte2110InputReader(IMessageHandler* handler, Smpte2110InputAnalyzer* analyzer);
    ~Smpte2110InputReader() override;

    // False when the thread has ended or more than 256 messages wait.
    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override;
    // -1 at once when the thread has ended (on an error), also for a message left queued when it
    // ended; 0 when the queue is over its limit.
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override;
    // The thread ended (on an error, or at destruction).
    bool Ended() const { return !m_running.load(); }
    // Whether a tuning record's flows come framed in RTP: by the encapsulation of its addresses.
    // A change of it starts the flows anew, as a change of address does.
    static bool FramesRtp(const struct InputParamsRecord& record);

private:
    struct Path {
        AvFifo::IpPars pars;
        bool rtp = true;
        bool Same(const AvFifo::IpPars& p, bool r) const;
    };

    void Run();
    int32_t Handle(const QueuedMessage& message);
    int32_t Open(const std::u16string& source);
    void Close();
    int32_t Tune(const struct InputParamsRecord& record);
    int SetUpVideo();
    int StreamVideo();
    void ResetVideo();
    int SetUpAudio();
    int StreamAudio();
    void ResetAudio();
    void ReturnCollected();
    void PostStatus(bool lock);

    IMessageHandler* m_handler;
    Smpte2110InputAnalyzer* m_analyzer;
    std::unique_ptr<Zqapi::ZqDevice> m_videoDevice, m_audioDevice;
    AvFifo::RxFifo m_videoFifo, m_audioFifo;
    bool m_fifosAttached = false;
    bool m_videoStarted = false;
    bool m_audioStarted = false;
    uint64_t m_serial = 0;
    int32_t m_port = 0;
    Path m_videoPath, m_audioPath;
    int32_t m_videoState = 0;  // 0 idle, 1 detecting, 2 streaming
    int32_t m_audioState = 0;
    std::u16string m_source;
    int64_t m_lastStatus = 0, m_lastAudio = 0, m_lastVideo = 0;  // steady ms
    int64_t m_handledSinceStatus = 0;
    std::vector<AvFifo::FrameImpl*> m_collected;  // video frames held for detection or pairing
    std::vector<AvFifo::FrameImpl*> m_audioCollected;
    std::optional<St2110VideoDetection> m_video;
    St2110AudioCandidate m_audio;

    std::atomic<bool> m_running{true};
    std::mutex m_mutex;
    std::deque<QueuedMessage> m_messages;
    std::thread m_thread;
};

// The factory (its name is spelled so).
class Smpte2110nputFactory : public InputFactory {
public:
    std::unique_ptr<InputReader> CreateReader(IMessageHandler* handler, InputAnalyzer* analyzer) override;
    std::unique_ptr<InputAnalyzer> CreateAnalyzer(IMessageHandler* handler) override;
};
