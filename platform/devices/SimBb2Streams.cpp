// The DMA streams of a simulated second-generation device: the caller's buffer as a ring, filled
// from the stream's file by the node's thread while the stream runs.

#include "platform/devices/SimBb2Device.h"
#include "platform/devices/SimSdiRing.h"

#include "platform/devices/include/ZqSimRequests.h"
#include "platform/os/FileBytes.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Platform::Devices {

namespace {

constexpr std::size_t kSimBb2sMaxFile = 64 * 1024 * 1024;

bool SimBb2sLe(const std::vector<std::uint8_t>& in, std::size_t at, std::size_t n, std::int64_t& out)
{
    if (in.size() < at + n) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{in[at + i]} << (8 * i);
    out = n == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v)) : static_cast<std::int64_t>(v);
    return true;
}

void SimBb2sPut32(std::vector<std::uint8_t>& out, std::int32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

}  // namespace

struct SimBb2Node::Stream {
    std::string m_File;
    bool m_Loaded = false;
    std::vector<std::uint8_t> m_Bytes;
    std::uint8_t* m_Buffer = nullptr;
    std::int32_t m_Size = 0;
    std::int32_t m_Write = 0;
    std::int32_t m_Read = 0;
    bool m_Running = false;
    bool m_Lost = false;  // since the last status request
    std::int64_t m_RateBps = 0;
    std::chrono::steady_clock::time_point m_Start;
    std::int64_t m_Played = 0;  // bytes of the file delivered or lost since the start
    std::int64_t m_Losses = 0;
    // An SDR stream: the file holds IQ pairs, packed at each start as the packer is set; the
    // register positions (block, field) of the packer's width and count and the FIFO's counter.
    bool m_Iq = false;
    std::vector<std::uint8_t> m_Pairs;
    std::pair<std::int32_t, std::int32_t> m_Width{-1, -1}, m_Count{-1, -1}, m_Overflows{-1, -1}, m_Mode{-1, -1};
    std::int32_t m_RunValue = -1;          // the packer's "RUN"
    std::int32_t m_PackedWidth = -1, m_PackedCount = -1;
    // An SDI stream: 1 a receive ring filled with the port's frames, 2 a transmit ring drained
    // into the capture; the frames written or drained since the start; the register positions
    // of the frame counter, the PHY's mode and its underflow flag.
    std::int32_t m_SdiDirection = 0;
    SimBb2Stream m_SdiConfig;
    std::unique_ptr<SimSdiRxRing> m_SdiRx;
    bool m_SdiFailed = false;
    std::int32_t m_SdiRateNum = 0, m_SdiRateDen = 1;
    std::int64_t m_SdiFrames = 0;
    std::pair<std::int32_t, std::int32_t> m_SdiCount{-1, -1}, m_SdiPhyMode{-1, -1}, m_SdiUnderflow{-1, -1},
        m_SdiLocked{-1, -1};
    std::vector<std::uint8_t> m_SdiBytes;
    std::int64_t m_SdiEpoch = 0;  // one more at every start
    bool m_SdiSending = false;    // transmit: a frame is on its way out, the lock let go
    std::int32_t m_Port = 0;      // 0-based
    Stream* m_SdiLoopTarget = nullptr;  // transmit: the receive ring the frames loop into
    bool m_SdiLooped = false;           // receive: fed by a transmit port only
    std::vector<std::uint8_t> m_SdiLoopBytes;
    SimSdiTxFrame m_SdiTxFrame;  // the frame sent last (by the one sender m_SdiSending marks)

    void Load()
    {
        if (m_Loaded) return;
        m_Loaded = true;
        if (m_File.empty()) return;
        if (!Platform::ReadFileBytes(m_File, m_Bytes)) return;
        if (m_Bytes.size() > kSimBb2sMaxFile) m_Bytes.resize(kSimBb2sMaxFile);
        if (m_Iq) m_Pairs.swap(m_Bytes);
    }
};

void SimBb2Node::MakeStreams()
{
    std::int32_t firstBlock = 0;
    for (const auto& port : m_config.m_Ports) {
        // (block position, field position) of a port's block field; -1s when absent.
        auto where = [&](const char* role, const char* field) {
            for (std::size_t b = 0; b < port.m_Blocks.size(); ++b) {
                if (port.m_Blocks[b].m_Role != role) continue;
                for (std::size_t f = 0; f < m_config.m_Fields.size(); ++f)
                    if (m_config.m_Fields[f].m_RegisterSet == port.m_Blocks[b].m_RegisterSet &&
                        m_config.m_Fields[f].m_Name == field)
                        return std::pair<std::int32_t, std::int32_t>(firstBlock + static_cast<std::int32_t>(b),
                                                                     static_cast<std::int32_t>(f));
            }
            return std::pair<std::int32_t, std::int32_t>(-1, -1);
        };
        for (const auto& s : port.m_Streams) {
            auto stream = std::make_unique<Stream>();
            stream->m_File = s.m_File;
            stream->m_Iq = s.m_Iq;
            if (s.m_Iq) {
                stream->m_Width = where("IqPacker", "Control.SampleSize");
                stream->m_Count = where("IqPacker", "Control.NumIqSamples");
                stream->m_Overflows = where("IqBurstFifo", "OverUnderflowCnt");
                stream->m_Mode = where("IqPacker", "Control.OperationalMode");
                if (stream->m_Mode.second >= 0) {
                    const auto set = m_config.m_Fields[static_cast<std::size_t>(stream->m_Mode.second)].m_ValueSet;
                    for (const auto& v : m_config.m_Values)
                        if (v.m_ValueSet == set && v.m_Name == "RUN") stream->m_RunValue = static_cast<std::int32_t>(v.m_Value);
                }
            }
            if (s.m_SdiDirection != 0) {
                stream->m_SdiDirection = s.m_SdiDirection;
                stream->m_SdiConfig = s;
                stream->m_SdiCount = where(s.m_SdiDirection == 1 ? "CHSDIRX" : "SDITXF", "Status.FrameCount");
                stream->m_SdiPhyMode = where("SDITXPHY", "Control.OperationalMode");
                stream->m_SdiUnderflow = where("SDITXPHY", "Status.Underflow");
                stream->m_SdiLocked = where("CHSDIRX", "Status.Locked");
                if (s.m_SdiDirection == 2 && stream->m_SdiCount.first >= 0) m_registers[stream->m_SdiCount] = -1;
                if (!SimSdiFrameRate(s.m_SdiStandard, stream->m_SdiRateNum, stream->m_SdiRateDen))
                    stream->m_SdiFailed = true;
            }
            stream->m_Port = static_cast<std::int32_t>(&port - m_config.m_Ports.data());
            m_streams.push_back(std::move(stream));
        }
        firstBlock += static_cast<std::int32_t>(port.m_Blocks.size());
    }
    for (auto& tx : m_streams) {
        if (tx->m_SdiDirection != 2 || tx->m_SdiConfig.m_SdiLoop == 0) continue;
        for (auto& rx : m_streams)
            if (rx->m_SdiDirection == 1 && rx->m_Port == tx->m_SdiConfig.m_SdiLoop - 1) {
                tx->m_SdiLoopTarget = rx.get();
                rx->m_SdiLooped = true;
            }
    }
}

SimBb2Node::~SimBb2Node()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopStreams = true;
    }
    m_streamWake.notify_all();
    if (m_streamThread.joinable()) m_streamThread.join();
}

void SimBb2Node::Unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& s : m_streams) {
        s->m_Buffer = nullptr;
        s->m_Size = 0;
        s->m_Running = false;
    }
}

std::int64_t SimBb2Node::StreamLosses(int stream) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (stream < 0 || static_cast<std::size_t>(stream) >= m_streams.size()) return 0;
    return m_streams[static_cast<std::size_t>(stream)]->m_Losses;
}

// [7][int32 stream][int32 -1][int64 0], the buffer handed over as the reply buffer.
void SimBb2Node::SetStreamBuffer(const SimIoPtr& io)
{
    const auto& in = io->Request();
    std::int64_t stream = 0, minusOne = 0, zero = 0;
    auto* buffer = static_cast<std::uint8_t*>(io->MappedReply());
    const std::uint32_t size = io->ReplyCapacity();
    if (in.size() != 17 || !SimBb2sLe(in, 1, 4, stream) || !SimBb2sLe(in, 5, 4, minusOne) ||
        !SimBb2sLe(in, 9, 8, zero) || minusOne != -1 || zero != 0 || buffer == nullptr || size == 0 ||
        size % 4096 != 0 || size > (1u << 30) || reinterpret_cast<std::uintptr_t>(buffer) % 4096 != 0) {
        io->Complete(kSimErrInvalidArg);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (stream < 0 || static_cast<std::size_t>(stream) >= m_streams.size()) {
        io->Complete(kSimErrNotFound);
        return;
    }
    Stream& s = *m_streams[static_cast<std::size_t>(stream)];
    // A buffer handed over (again) is a new ring: both offsets at its start, and nothing the
    // stream was doing with the old one lands in it.
    s.m_Buffer = buffer;
    s.m_Size = static_cast<std::int32_t>(size);
    s.m_Read = s.m_Write = 0;
    s.m_Running = false;
    ++s.m_SdiEpoch;
    io->Complete(0);
}

void SimBb2Node::AnswerStream(const SimIoPtr& io)
{
    const auto& in = io->Request();
    std::int64_t stream = -1;
    if (in.size() < 5 || !SimBb2sLe(in, 1, 4, stream)) {
        io->Complete(kSimErrInvalidArg);
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (stream < 0 || static_cast<std::size_t>(stream) >= m_streams.size()) {
        io->Complete(kSimErrNotFound);
        return;
    }
    Stream& s = *m_streams[static_cast<std::size_t>(stream)];
    std::vector<std::uint8_t> reply;
    std::int64_t value = 0;
    switch (in[0]) {
    case 0:  // status: {0, status, write offset}
        if (in.size() != 5) break;
        // A stopped transmitter's read offset counts the frame it was sending when it stopped:
        // the offset is read once that frame has left, so that it and the frames sent agree.
        if (s.m_SdiDirection == 2 && s.m_SdiPhyMode.first >= 0) {
            const auto phy = m_registers.find(s.m_SdiPhyMode);
            if (phy == m_registers.end() || phy->second != 2)
                m_streamWake.wait(lock, [&s] { return !s.m_SdiSending; });
        }
        FillLocked(s);
        SimBb2sPut32(reply, 0);
        SimBb2sPut32(reply, (s.m_Running ? 1 : 0) | (s.m_Lost ? 2 : 0));
        SimBb2sPut32(reply, s.m_Write);
        s.m_Lost = false;
        io->Complete(0, reply);
        return;
    case 1:
        if (in.size() == 5) {  // release the buffer
            s.m_Buffer = nullptr;
            s.m_Size = 0;
            s.m_Running = false;
            ++s.m_SdiEpoch;
            io->Complete(0);
            return;
        }
        if (in.size() != 9 || !SimBb2sLe(in, 5, 4, value)) break;
        if (s.m_Buffer == nullptr) {
            io->Complete(0xE0000008u);  // not initialised
            return;
        }
        if (value < 0 || value >= s.m_Size || value % 4 != 0) break;
        s.m_Read = static_cast<std::int32_t>(value);
        io->Complete(0);
        return;
    case 2:  // start at a rate in bit/s
        if (in.size() != 13 || !SimBb2sLe(in, 5, 8, value) || value <= 0) break;
        if (s.m_Buffer == nullptr) {
            io->Complete(0xE0000008u);
            return;
        }
        s.Load();
        s.m_RateBps = value;
        s.m_SdiFrames = 0;
        ++s.m_SdiEpoch;
        // A receive stream writes from the host's read offset on. A transmit stream reads on
        // from where it stopped, whatever the host's write offset now is: only a buffer handed
        // over again moves its read offset back to the start.
        if (s.m_SdiDirection != 2) s.m_Write = s.m_Read;
        if (s.m_SdiLocked.first >= 0) m_registers[s.m_SdiLocked] = 0;
        // No frame written yet: the counter names none, so that frame 0 is an event of its own.
        if (s.m_SdiDirection == 1 && s.m_SdiCount.first >= 0) m_registers[s.m_SdiCount] = -1;
        s.m_Played = 0;
        s.m_Lost = false;
        s.m_Running = true;
        s.m_Start = std::chrono::steady_clock::now();
        if (!m_streamThread.joinable()) m_streamThread = std::thread([this] { RunStreams(); });
        io->Complete(0);
        return;
    case 3:  // stop
        if (in.size() != 5) break;
        s.m_Running = false;
        if (s.m_SdiLocked.first >= 0) m_registers[s.m_SdiLocked] = 0;
        io->Complete(0);
        return;
    default: break;
    }
    io->Complete(kSimErrInvalidArg);
}

void SimBb2Node::FillLocked(Stream& s)
{
    // The SDI rings are served by the stream thread alone (RunStreams).
    if (s.m_SdiDirection != 0) return;
    if (s.m_Iq && s.m_Running) {
        // IQ flows only while the packer runs, packed as it is set; its clock starts then.
        const auto reg = [this](std::pair<std::int32_t, std::int32_t> at) {
            const auto it = m_registers.find(at);
            return it != m_registers.end() ? it->second : 0;
        };
        if (s.m_Mode.first < 0 || reg(s.m_Mode) != s.m_RunValue) {
            s.m_Start = std::chrono::steady_clock::now();
            s.m_Played = 0;
            return;
        }
        if (reg(s.m_Width) != s.m_PackedWidth || reg(s.m_Count) != s.m_PackedCount) {
            s.m_PackedWidth = reg(s.m_Width);
            s.m_PackedCount = reg(s.m_Count);
            s.m_Bytes = SimPackIq(s.m_Pairs, s.m_PackedCount, s.m_PackedWidth);
        }
    }
    if (!s.m_Running || s.m_Buffer == nullptr || s.m_Bytes.empty()) return;
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s.m_Start).count();
    // Whole 4-byte words: the rings' offsets stay aligned.
    const auto due = static_cast<std::int64_t>(static_cast<double>(elapsedNs) * 1e-9 * static_cast<double>(s.m_RateBps) /
                                               8.0) / 4 * 4;
    std::int64_t n = due - s.m_Played;
    if (n <= 0) return;
    const std::int32_t load = (s.m_Write - s.m_Read + s.m_Size) % s.m_Size;
    const std::int64_t room = std::max<std::int64_t>(0, s.m_Size - load - 4);
    const std::int64_t fits = std::min(n, room);
    const auto total = static_cast<std::int64_t>(s.m_Bytes.size());
    for (std::int64_t done = 0; done < fits;) {
        const std::int64_t at = (s.m_Played + done) % total;
        const std::int64_t piece =
            std::min({fits - done, total - at, static_cast<std::int64_t>(s.m_Size - s.m_Write)});
        std::memcpy(s.m_Buffer + s.m_Write, s.m_Bytes.data() + at, static_cast<std::size_t>(piece));
        s.m_Write = static_cast<std::int32_t>((s.m_Write + piece) % s.m_Size);
        done += piece;
    }
    if (fits < n) {
        s.m_Losses += n - fits;
        s.m_Lost = true;
        if (s.m_Overflows.first >= 0) ++m_registers[s.m_Overflows];
    }
    s.m_Played += n;
}

namespace {

std::vector<std::uint8_t> SimBb2sReadFile(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    Platform::ReadFileBytes(path, bytes);
    if (bytes.size() > 512u * 1024 * 1024) bytes.clear();
    return bytes;
}

// Frames due after `ns` nanoseconds at num/den frames a second: the first at the start.
std::int64_t SimBb2sFramesDue(std::int64_t ns, std::int32_t num, std::int32_t den)
{
    return static_cast<std::int64_t>(static_cast<double>(ns) * num / (1e9 * den)) + 1;
}

}  // namespace

void SimBb2Node::FillSdiRxLocked(Stream& s, std::unique_lock<std::mutex>& lock)
{
    if (!s.m_Running || s.m_Buffer == nullptr || s.m_SdiFailed || s.m_SdiLooped) return;
    if (!s.m_SdiRx) {
        const std::vector<std::uint8_t> picture = SimBb2sReadFile(s.m_SdiConfig.m_SdiPicture);
        const std::vector<std::uint8_t> toneBytes = SimBb2sReadFile(s.m_SdiConfig.m_SdiTone);
        std::vector<std::int32_t> tone(toneBytes.size() / 4);
        if (!tone.empty()) std::memcpy(tone.data(), toneBytes.data(), tone.size() * 4);
        auto ring = std::make_unique<SimSdiRxRing>();
        std::string error;
        if (!ring->Init(s.m_SdiConfig.m_SdiStandard, s.m_SdiConfig.m_SdiLinkStd, picture, tone,
                        tone.empty() ? 0 : s.m_SdiConfig.m_SdiChannels,
                        SimSdiParseVancList(SimBb2sReadFile(s.m_SdiConfig.m_SdiVanc)), 16, error)) {
            s.m_SdiFailed = true;
            return;
        }
        s.m_SdiRx = std::move(ring);
    }
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s.m_Start).count();
    if (s.m_SdiFrames >= SimBb2sFramesDue(elapsedNs / m_config.m_ClockSlowdown, s.m_SdiRateNum, s.m_SdiRateDen)) return;
    // One frame a pass, built without the lock; a frame that takes longer than its period to
    // build delays the next (the ring never gets more than the rate's frames).
    const std::int64_t k = s.m_SdiFrames, epoch = s.m_SdiEpoch;
    const auto tod =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    lock.unlock();
    s.m_SdiRx->Frame(k, static_cast<std::uint16_t>(k & 0xFFFF), static_cast<std::uint32_t>(tod / 1000000000),
                     static_cast<std::uint32_t>(tod % 1000000000), s.m_SdiBytes);
    lock.lock();
    if (!s.m_Running || s.m_Buffer == nullptr || epoch != s.m_SdiEpoch) return;
    const std::int32_t load = (s.m_Write - s.m_Read + s.m_Size) % s.m_Size;
    const auto n = static_cast<std::int64_t>(s.m_SdiBytes.size());
    if (n <= s.m_Size - load - 4) {
        for (std::int64_t done = 0; done < n;) {
            const std::int64_t piece = std::min<std::int64_t>(n - done, s.m_Size - s.m_Write);
            std::memcpy(s.m_Buffer + s.m_Write, s.m_SdiBytes.data() + done, static_cast<std::size_t>(piece));
            s.m_Write = static_cast<std::int32_t>((s.m_Write + piece) % s.m_Size);
            done += piece;
        }
    } else {
        s.m_Losses += n;
        s.m_Lost = true;
    }
    if (s.m_SdiCount.first >= 0) m_registers[s.m_SdiCount] = static_cast<std::int32_t>(k);
    if (s.m_SdiLocked.first >= 0) m_registers[s.m_SdiLocked] = 1;
    s.m_SdiFrames = k + 1;
}

void SimBb2Node::DrainSdiTxLocked(Stream& s, std::unique_lock<std::mutex>& lock)
{
    // The PHY's RUN: the chain sends; before that frames only queue.
    if (!s.m_Running || s.m_Buffer == nullptr || s.m_SdiFailed) return;
    const auto reg = [this](std::pair<std::int32_t, std::int32_t> at) {
        const auto it = m_registers.find(at);
        return it != m_registers.end() ? it->second : 0;
    };
    if (s.m_SdiPhyMode.first < 0 || reg(s.m_SdiPhyMode) != 2) {
        s.m_Start = std::chrono::steady_clock::now();
        s.m_SdiFrames = 0;
        // Until the PHY sends, no frame has gone.
        if (s.m_SdiCount.first >= 0) m_registers[s.m_SdiCount] = -1;
        return;
    }
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s.m_Start).count();
    const std::int64_t due = SimBb2sFramesDue(elapsedNs / m_config.m_ClockSlowdown, s.m_SdiRateNum, s.m_SdiRateDen);
    if (s.m_SdiFrames >= due) return;
    // A transmitter sends one frame a period: when the simulation itself has fallen behind,
    // the periods it missed are skipped, not made up for by frames sent back to back.
    s.m_SdiFrames = due;
    // Here m_Read is the host's write offset and m_Write the device's read offset.
    const std::int64_t queued = (s.m_Read - s.m_Write + s.m_Size) % s.m_Size;
    s.m_SdiBytes.resize(static_cast<std::size_t>(queued));
    for (std::int64_t done = 0; done < queued;) {
        const std::int64_t at = (s.m_Write + done) % s.m_Size;
        const std::int64_t piece = std::min<std::int64_t>(queued - done, s.m_Size - at);
        std::memcpy(s.m_SdiBytes.data() + done, s.m_Buffer + at, static_cast<std::size_t>(piece));
        done += piece;
    }
    const std::int64_t epoch = s.m_SdiEpoch;
    const std::int32_t standard = s.m_SdiConfig.m_SdiStandard;
    const std::string capture = s.m_SdiConfig.m_SdiCapture;
    s.m_SdiSending = true;
    lock.unlock();
    SimSdiTxFrame& frame = s.m_SdiTxFrame;
    const std::int64_t took = SimSdiReadTxFrame(s.m_SdiBytes.data(), queued, 16, frame);
    if (took > 0) {
        SimSdiRaster raster;
        if (!frame.m_Is4k && SimSdiRasterOf(standard, raster) &&
            frame.m_Words.size() == static_cast<std::size_t>(raster.WordsPerLine()) * raster.m_Lines)
            SimSdiFinishFrame(raster, frame.m_Words);
        if (!capture.empty()) {
            std::ofstream out(capture, std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(frame.m_Words.data()),
                      static_cast<std::streamsize>(frame.m_Words.size() * 2));
        }
        if (s.m_SdiLoopTarget != nullptr) {
            // The frame as the receive block writes it; its number is set below.
            std::vector<std::uint8_t>& b = s.m_SdiLoopBytes;
            b.assign(16, 0);
            const std::uint32_t words[4] = {kSimSdiFrameMarker, (frame.m_Is4k ? 1u : 0u) << 4, 0, 0};
            std::memcpy(b.data(), words, 16);
            const auto tod = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            const std::uint32_t t[2] = {static_cast<std::uint32_t>(tod / 1000000000),
                                        static_cast<std::uint32_t>(tod % 1000000000)};
            std::memcpy(b.data() + 8, t, 8);
            const std::int32_t segments = frame.m_Is4k ? 2 : 1;
            const std::size_t perLine = static_cast<std::size_t>(segments * frame.m_HancSymbols + frame.m_ActiveSymbols);
            for (std::int32_t l = 0; l < frame.m_Lines; ++l) {
                const std::uint16_t* w = frame.m_Words.data() + perLine * static_cast<std::size_t>(l);
                for (std::int32_t g = 0; g < segments; ++g)
                    SimSdiPack10(w + g * frame.m_HancSymbols, frame.m_HancSymbols, 16, b);
                SimSdiPack10(w + segments * frame.m_HancSymbols, frame.m_ActiveSymbols, 16, b);
            }
        }
    }
    lock.lock();
    s.m_SdiSending = false;
    m_streamWake.notify_all();
    if (took > 0 && s.m_SdiLoopTarget != nullptr) {
        Stream& rx = *s.m_SdiLoopTarget;
        if (rx.m_Running && rx.m_Buffer != nullptr) {
            const std::int64_t k = rx.m_SdiFrames++;
            const std::uint32_t numbered = (s.m_SdiLoopBytes[4] | 0u) | static_cast<std::uint32_t>(k & 0xFFFF) << 16;
            std::memcpy(s.m_SdiLoopBytes.data() + 4, &numbered, 4);
            const std::int32_t load = (rx.m_Write - rx.m_Read + rx.m_Size) % rx.m_Size;
            const auto n = static_cast<std::int64_t>(s.m_SdiLoopBytes.size());
            if (n <= rx.m_Size - load - 4) {
                for (std::int64_t done = 0; done < n;) {
                    const std::int64_t piece = std::min<std::int64_t>(n - done, rx.m_Size - rx.m_Write);
                    std::memcpy(rx.m_Buffer + rx.m_Write, s.m_SdiLoopBytes.data() + done, static_cast<std::size_t>(piece));
                    rx.m_Write = static_cast<std::int32_t>((rx.m_Write + piece) % rx.m_Size);
                    done += piece;
                }
            } else {
                rx.m_Losses += n;
                rx.m_Lost = true;
            }
            if (rx.m_SdiCount.first >= 0) m_registers[rx.m_SdiCount] = static_cast<std::int32_t>(k);
            if (rx.m_SdiLocked.first >= 0) m_registers[rx.m_SdiLocked] = 1;
        }
    }
    if (took == 0) {
        if (s.m_SdiUnderflow.first >= 0) m_registers[s.m_SdiUnderflow] = 1;
        return;
    }
    if (epoch != s.m_SdiEpoch || s.m_Buffer == nullptr) return;
    s.m_Write = static_cast<std::int32_t>((s.m_Write + took) % s.m_Size);
    // The frame event names the frame sent by its header's number, as the receive block's
    // counter names the frame written.
    if (s.m_SdiCount.first >= 0) m_registers[s.m_SdiCount] = frame.m_Number;
}

void SimBb2Node::RunStreams()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopStreams) {
        m_streamWake.wait_for(lock, std::chrono::milliseconds(2));
        if (m_stopStreams) break;
        for (auto& s : m_streams) {
            if (s->m_SdiDirection == 1)
                FillSdiRxLocked(*s, lock);
            else if (s->m_SdiDirection == 2)
                DrainSdiTxLocked(*s, lock);
            else
                FillLocked(*s);
            if (m_stopStreams) break;
        }
    }
}

}  // namespace Platform::Devices
