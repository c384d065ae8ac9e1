#include "platform/devices/SimSdiFrameCard.h"

#include "platform/devices/SimBlockPool.h"

#include "platform/devices/SimSdiLinks.h"
#include "platform/devices/SimSdiSignal.h"
#include "platform/devices/SimTenBit.h"
#include "platform/devices/include/ZqSimRequests.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

namespace Platform::Devices {

namespace {

constexpr std::int64_t kSimFbMaxTransfer = 16 * 1024 * 1024;
constexpr std::size_t kSimFbMaxFile = 256u << 20;
// The raised interrupts a matrix port keeps for a waiter to find.
constexpr std::size_t kSimFbIrqsKept = 64;

std::int64_t SimFbNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Nanoseconds of the steady clock as 54 MHz ticks.
std::int64_t SimFbTicks(std::int64_t ns)
{
    return ns / 1000000000 * 54000000 + ns % 1000000000 * 54 / 1000;
}

template <typename T>
void SimFbPut(std::vector<std::uint8_t>& out, const T& v)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof(T));
}

template <typename T>
void SimFbPut(SimReplyBytes& out, const T& v)
{
    out.Put(v);
}

template <typename T>
bool SimFbGet(const std::vector<std::uint8_t>& in, std::size_t at, T& v)
{
    if (in.size() < at + sizeof(T))
        return false;
    std::memcpy(&v, in.data() + at, sizeof(T));
    return true;
}

bool SimFbReadFile(const std::string& path, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (path.empty())
        return true;
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f)
        return false;
    const std::streamoff size = f.tellg();
    if (size < 0 || std::size_t(size) > kSimFbMaxFile)
        return false;
    out.resize(std::size_t(size));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(out.data()), size);
    return f.gcount() == size;
}

// A write of the horizontal blanking with its timing references may come compact, as the hosts'
// ancillary builders make it: per line an EAV (in HD with its line number and CRC words), the
// line's packets and a SAV, the next line's EAV directly behind, and four words of 0x3FF a stream
// at the end; HD words alternate C and Y. The card lays such a stream out as whole lines of 16-bit
// words (`lines` from the blank frame's line `first`, 1-based), the packets behind each EAV and
// the rest of the line the blank frame's; false when the words do not follow that layout.
bool SimFbExpandCompactHanc(const SimSdiRaster& raster, const std::vector<std::uint16_t>& blank, std::int32_t first,
                            std::int32_t lines, const std::uint8_t* in, std::int64_t bytes, std::int64_t outBytes,
                            std::vector<std::uint8_t>& out)
{
    const bool hd = raster.m_Streams == 2;
    const std::int64_t eav = hd ? 16 : 4, sav = hd ? 8 : 4, step = hd ? 2 : 1;
    const std::int64_t blanking = raster.BlankingWords(), perLine = raster.WordsPerLine();
    const std::int64_t words = bytes / 2;
    const auto at = [in](std::int64_t i) { return std::uint16_t((in[2 * i] | in[2 * i + 1] << 8) & 0x3FF); };
    const auto trs = [&](std::int64_t i) {
        if (i + (hd ? 6 : 3) > words)
            return false;
        return hd ? at(i) == 0x3FF && at(i + 1) == 0x3FF && at(i + 2) == 0 && at(i + 3) == 0 && at(i + 4) == 0 &&
                        at(i + 5) == 0
                  : at(i) == 0x3FF && at(i + 1) == 0 && at(i + 2) == 0;
    };
    const auto end = [&](std::int64_t i) {
        if (i + 4 * step > words)
            return i >= words;
        for (std::int64_t k = 0; k < 4 * step; ++k)
            if (at(i + k) != 0x3FF)
                return false;
        return true;
    };
    if (outBytes < std::int64_t(lines) * blanking * 2 || std::int64_t(first - 1 + lines) * perLine > std::int64_t(blank.size()))
        return false;
    out.assign(std::size_t(outBytes), 0);
    for (std::int32_t j = 0; j < lines; ++j) {
        const std::uint16_t* line = blank.data() + std::int64_t(first - 1 + j) * perLine;
        std::uint8_t* o = out.data() + 2 * j * blanking;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(o, line, std::size_t(2 * blanking));
        } else {
            for (std::int64_t i = 0; i < blanking; ++i) {
                o[2 * i] = std::uint8_t(line[i]);
                o[2 * i + 1] = std::uint8_t(line[i] >> 8);
            }
        }
    }
    std::int64_t q = 0;
    for (std::int32_t j = 0; j < lines && !end(q); ++j) {
        if (!trs(q))
            return false;
        q += eav;
        std::int64_t s = q;
        while (s < words && !trs(s) && !end(s))
            s += step;
        if (s - q > blanking - eav - sav)
            return false;
        std::memcpy(out.data() + 2 * (j * blanking + eav), in + 2 * q, std::size_t(2 * (s - q)));
        if (!trs(s))
            break;
        q = s + sav;
    }
    return true;
}

bool SimFbNumber(const std::string* text, std::int32_t low, std::int32_t high, std::int32_t& out)
{
    if (text == nullptr)
        return true;
    char* end = nullptr;
    const long v = std::strtol(text->c_str(), &end, 10);
    if (text->empty() || *end != 0 || v < low || v > high)
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

}  // namespace

bool SimParseSdiFbPort(const std::string* standard, const std::string* picture, const std::string* tone,
                       const std::string* channels, const std::string* vanc, const std::string* frames,
                       const std::string* capture, const std::string* loop, SimSdiFbPortConfig& out, std::string& error)
{
    out = SimSdiFbPortConfig();
    SimSdiRaster raster;
    if (standard == nullptr || !SimFbNumber(standard, 0, 255, out.m_Standard) || !SimSdiFbRasterOf(out.m_Standard, raster)) {
        error = "an <sdi> names a standard the simulated card generates (50-74, 80-89)";
        out = SimSdiFbPortConfig();
        return false;
    }
    if (!SimFbNumber(channels, 4, 16, out.m_Channels) || out.m_Channels % 4 != 0) {
        error = "a tone has 4, 8, 12 or 16 channels";
        return false;
    }
    if (!SimFbNumber(frames, 2, 64, out.m_Frames)) {
        error = "an <sdi> ring holds 2 to 64 frames";
        return false;
    }
    if (!SimFbNumber(loop, 1, 64, out.m_Loop)) {
        error = "loop names a port 1 to 64";
        return false;
    }
    if (picture != nullptr) out.m_Picture = *picture;
    if (tone != nullptr) out.m_Tone = *tone;
    if (vanc != nullptr) out.m_Vanc = *vanc;
    if (capture != nullptr) out.m_Capture = *capture;
    out.m_Output = capture != nullptr || loop != nullptr;
    if (out.m_Output && (picture != nullptr || tone != nullptr || vanc != nullptr)) {
        error = "an output <sdi> plays what it is given, not a picture, tone or VANC list";
        return false;
    }
    return true;
}

bool SimSdiFbRasterOf(std::int32_t standard, SimSdiRaster& raster)
{
    if (SimSdiIs2160(standard))
        return SimSdiRasterOf(SimSdiLinkCodeOf(standard), raster);
    return SimSdiRasterOf(standard, raster);
}

bool SimParseSdiFbLinks(const std::string* linkStd, const std::string* link, SimSdiFbPortConfig& out,
                        std::string& error)
{
    if (!SimSdiIs2160(out.m_Standard)) {
        if (linkStd != nullptr || link != nullptr) {
            error = "only a 2160-line <sdi> names a link standard and link";
            return false;
        }
        return true;
    }
    if (linkStd == nullptr || link == nullptr || !SimFbNumber(linkStd, 0, 1, out.m_LinkStd) ||
        !SimFbNumber(link, 0, 3, out.m_Link)) {
        error = "a 2160-line <sdi> carries link 0 to 3 in link standard 0 (two-sample interleave) or 1 (square division)";
        return false;
    }
    return true;
}

bool SimParseSdiFbStatus(const std::string* detected, const std::string* vpid, const std::string* metadata,
                         const std::string* metadataSdid, SimSdiFbPortConfig& out, std::string& error)
{
    if (!SimFbNumber(detected, 0, 255, out.m_Detected)) {
        error = "detected names a standard code 0 to 255";
        return false;
    }
    if (vpid != nullptr) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(vpid->c_str(), &end, 0);
        if (vpid->empty() || *end != 0 || v == 0 || v > 0xFFFFFFFFul) {
            error = "vpid is a non-zero 32-bit identifier (byte 1 in the low bits)";
            return false;
        }
        out.m_Vpid = std::uint32_t(v);
    }
    if (!SimFbNumber(metadataSdid, 1, 9, out.m_MetadataSdid)) {
        error = "metadata-sdid is 1 to 9";
        return false;
    }
    if (metadata != nullptr) out.m_Metadata = *metadata;
    if (out.m_Output && (detected != nullptr || vpid != nullptr || metadata != nullptr)) {
        error = "an output <sdi> has no receiver to report a standard or metadata";
        return false;
    }
    return true;
}

namespace {

// A 10-bit ancillary word: the byte with its even parity in bit 8 and the inverse in bit 9.
std::uint16_t SimFbAncWord(std::uint32_t b)
{
    b &= 0xFF;
    std::uint32_t parity = 0;
    for (std::uint32_t x = b; x != 0; x >>= 1)
        parity ^= x & 1;
    return std::uint16_t(b | parity << 8 | (parity ^ 1) << 9);
}

// The ST 2020 packets of a metadata stream: a payload descriptor (1: no further packets
// announced) and up to 254 bytes of the stream each.
std::vector<SimSdiVancPacket> SimFbMetadataPackets(const std::vector<std::uint8_t>& stream, std::int32_t sdid)
{
    std::vector<SimSdiVancPacket> packets;
    for (std::size_t at = 0; at < stream.size(); at += 254) {
        SimSdiVancPacket v;
        v.m_Line = 13;
        v.m_Did = 0x45;
        v.m_Sdid = std::uint8_t(sdid);
        v.m_Data.push_back(0x01);
        v.m_Data.insert(v.m_Data.end(), stream.begin() + std::ptrdiff_t(at),
                        stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + 254)));
        packets.push_back(std::move(v));
    }
    return packets;
}

// The packets as a receiver's driver hands them over: each from its flag word, three 10-bit
// words in each little-endian 32-bit word.
std::vector<std::uint8_t> SimFbMetadataWords(const std::vector<SimSdiVancPacket>& packets)
{
    std::vector<std::uint8_t> out;
    const auto put = [&](std::uint32_t w) { SimFbPut(out, w); };
    for (const SimSdiVancPacket& v : packets) {
        put(0x3FFFFC00u);
        std::vector<std::uint16_t> words{SimFbAncWord(v.m_Did), SimFbAncWord(v.m_Sdid),
                                         SimFbAncWord(std::uint32_t(v.m_Data.size()))};
        for (std::uint8_t b : v.m_Data)
            words.push_back(SimFbAncWord(b));
        std::uint32_t sum = 0;
        for (std::uint16_t w : words)
            sum += w & 0x1FF;
        sum &= 0x1FF;
        words.push_back(std::uint16_t(sum | ((~sum >> 8) & 1) << 9));
        for (std::size_t i = 0; i < words.size(); i += 3) {
            std::uint32_t w = words[i];
            if (i + 1 < words.size()) w |= std::uint32_t(words[i + 1]) << 10;
            if (i + 2 < words.size()) w |= std::uint32_t(words[i + 2]) << 20;
            put(w);
        }
    }
    return out;
}

}  // namespace

bool SimLoadSdiSignal(const SimSdiFbPortConfig& c, SimSdiSignal& signal, std::vector<std::uint8_t>* metadataWords)
{
    std::vector<std::uint8_t> picture, toneBytes, vancText;
    if (!SimFbReadFile(c.m_Picture, picture) || !SimFbReadFile(c.m_Tone, toneBytes) || !SimFbReadFile(c.m_Vanc, vancText))
        return false;
    std::int32_t code = c.m_Standard;
    if (SimSdiIs2160(code)) {
        std::vector<std::uint8_t> part;
        if (!SimSdiLinkPicture(picture, c.m_LinkStd, c.m_Link, part))
            return false;
        picture = std::move(part);
        code = SimSdiLinkCodeOf(code);
    }
    std::vector<std::int32_t> tone(toneBytes.size() / 4);
    if (!tone.empty())
        std::memcpy(tone.data(), toneBytes.data(), tone.size() * 4);
    std::vector<SimSdiVancPacket> vanc;
    std::istringstream lines(std::string(vancText.begin(), vancText.end()));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        SimSdiVancPacket v;
        unsigned did = 0, sdid = 0;
        if (!(words >> std::dec >> v.m_Line >> std::hex >> did >> sdid))
            continue;
        v.m_Did = std::uint8_t(did);
        v.m_Sdid = std::uint8_t(sdid);
        for (unsigned b = 0; words >> std::hex >> b;)
            v.m_Data.push_back(std::uint8_t(b));
        vanc.push_back(v);
    }
    std::vector<std::uint8_t> metadata;
    if (SimFbReadFile(c.m_Metadata, metadata) && !metadata.empty()) {
        const std::vector<SimSdiVancPacket> packets = SimFbMetadataPackets(metadata, c.m_MetadataSdid);
        if (metadataWords != nullptr)
            *metadataWords = SimFbMetadataWords(packets);
        vanc.insert(vanc.end(), packets.begin(), packets.end());
    }
    std::string error;
    return signal.Init(code, std::move(picture), std::move(tone), toneBytes.empty() ? 0 : c.m_Channels,
                       std::move(vanc), error);
}

bool SimReadSdiFile(const std::string& path, std::vector<std::uint8_t>& out) { return SimFbReadFile(path, out); }

// ---- Ports ----

// A frame's words are 5.9 million 16-bit words for a 1080-line frame: allocating such a vector
// afresh for every frame made or written costs the page faults of 12 MB each time.
// A port's vectors in use are at most one per frame buffer and a few on their way (frames played
// into a looped input, a read under way): its pool keeps that many idle, so that the vectors a
// run once needed at the same time are reused however the number in use swings, not freed and
// made again when a busy machine lets more pile up for a while.
struct SimFbWordPool {
    static constexpr std::size_t kInFlight = 8;
    explicit SimFbWordPool(std::size_t buffers = 0) : m_Keep(buffers + kInFlight) { m_Free.reserve(m_Keep); }
    const std::size_t m_Keep;
    std::mutex m_Mutex;
    std::vector<std::unique_ptr<std::vector<std::uint16_t>>> m_Free;
    // The shared pointers' control blocks, so that handing out a frame allocates nothing.
    std::shared_ptr<SimBlockPool> m_Blocks = std::make_shared<SimBlockPool>(64);
};

// A frame vector from the pool (empty or holding an old frame's words), given back to it when
// the last holder drops it.
static std::shared_ptr<std::vector<std::uint16_t>> SimFbTakeWords(const std::shared_ptr<SimFbWordPool>& pool)
{
    std::unique_ptr<std::vector<std::uint16_t>> v;
    {
        std::lock_guard<std::mutex> lock(pool->m_Mutex);
        if (!pool->m_Free.empty()) {
            v = std::move(pool->m_Free.back());
            pool->m_Free.pop_back();
        }
    }
    if (!v)
        v = std::make_unique<std::vector<std::uint16_t>>();
    return std::shared_ptr<std::vector<std::uint16_t>>(
        v.release(),
        [pool](std::vector<std::uint16_t>* words) {
            std::unique_ptr<std::vector<std::uint16_t>> back(words);
            std::lock_guard<std::mutex> lock(pool->m_Mutex);
            if (pool->m_Free.size() < pool->m_Keep)
                pool->m_Free.push_back(std::move(back));
        },
        SimPoolAllocator<std::vector<std::uint16_t>>(pool->m_Blocks));
}

struct SimSdiFrameCard::Port {
    SimSdiFbPortConfig m_Config;
    SimSdiRaster m_Raster;
    SimSdiSignal m_Signal;  // input ports with a signal of their own
    bool m_HasSignal = false;
    std::vector<std::uint8_t> m_MetadataWords;  // the driver's form of the ST 2020 packets sent
    std::int64_t m_PeriodNum = 0, m_PeriodDen = 1;  // frame period in ns: num / den

    struct Slot {
        std::int64_t m_Frame = -1;
        std::int64_t m_SignalIndex = -1;  // a generated frame, made when read
        std::shared_ptr<std::vector<std::uint16_t>> m_Words;  // written or played frames
        std::int64_t m_Start = 0, m_End = 0;  // 54 MHz ticks
        bool m_Finished = false;  // matrix mode: the words went out as they stand since the last write
        bool m_HasIds = false;    // matrix output: the port's ST 352 packets are in the words
    };
    std::vector<Slot> m_Slots;

    bool m_Started = false;
    bool m_FillMode = false;
    std::int64_t m_FillSlot = 0;
    std::int64_t m_First = 0;
    std::int64_t m_T0 = 0;        // ns of the start
    std::int64_t m_Done = 0;      // frame periods passed since the start that were handled
    std::int64_t m_Counter = 0;   // the frame being received or played
    std::int64_t m_SignalNext = 0;
    bool m_SkipNext = false;
    std::int32_t m_Paired = 0;

    // Frames played into this input by a looped output, not yet taken into the ring.
    struct Played {
        std::shared_ptr<std::vector<std::uint16_t>> m_Words;
        std::int64_t m_StartNs, m_EndNs;
    };
    std::vector<Played> m_Incoming;
    bool m_Fed = false;  // an output plays into this port

    // The last generated frame, made outside the card's lock (under m_CacheMutex alone).
    std::mutex m_CacheMutex;
    std::int64_t m_CacheIndex = -1;
    std::shared_ptr<std::vector<std::uint16_t>> m_Cache;
    SimSdiSignal::Scratch m_Scratch;  // what making a frame needs besides the frame (under m_CacheMutex)
    // Frame vectors to be used again: a frame the card drops (or a capture or looped input lets
    // go of) comes back here rather than to the heap.
    std::shared_ptr<SimFbWordPool> m_Pool = std::make_shared<SimFbWordPool>();
    // Writes to the port one at a time (taken before the card's lock): each fills a private
    // copy of its buffer outside the card's lock and puts it in place under the lock.
    std::mutex m_WriteMutex;
    std::vector<std::uint8_t> m_Expanded;  // a compact write laid out as whole lines (under m_WriteMutex)

    // The capture: played frames go to a writer thread of their own, so that a slow disk never
    // holds up the card's time; Stop waits until every played frame is in the file.
    struct Capture {
        std::mutex m_Mutex;
        std::condition_variable m_Wake;
        std::vector<std::shared_ptr<std::vector<std::uint16_t>>> m_Queue;
        bool m_Done = false;
        std::thread m_Thread;
    };
    std::unique_ptr<Capture> m_Capture;
    std::shared_ptr<std::vector<std::uint16_t>> m_Blank;  // an output's frame of blanking, made once

    // Matrix mode: the buffer of this period and the one programmed for the next, the frame
    // periods passed (the interrupt counter), the interrupts raised or still to be raised (a
    // late one waits for its time) and a test's shape of the coming ones.
    bool m_Matrix = false;
    bool m_LevelB = false;
    std::int64_t m_MxCurrent = 0, m_MxNext = 0;
    // A matrix output's ST 352 identifiers of links A and B, as the start programmed them (0:
    // none), and its frame of blanking that carries them.
    std::uint32_t m_MxIds[2] = {0, 0};
    std::shared_ptr<std::vector<std::uint16_t>> m_BlankIds;
    std::int64_t m_MxCounter = 0;
    struct Irq {
        std::int64_t m_Buffer, m_Counter, m_DueNs, m_PrevTicks;
        std::int32_t m_Field;
    };
    std::vector<Irq> m_Irqs;  // raised and due, oldest first (the last 64 kept)
    std::vector<Irq> m_Late;  // raised late: not due yet
    std::vector<std::int64_t> m_IrqTimes;  // per buffer, the last raised interrupt's ticks (-1 none)
    std::int64_t m_LastIrqTicks = -1;
    SimSdiIrqShape m_Shape;
    // The last transfer's duration in microseconds and bytes; transfers since the start.
    std::int64_t m_DmaUs = 0, m_DmaBytes = 0, m_DmaCount = 0;

    std::int64_t FrameWords() const { return std::int64_t(m_Raster.WordsPerLine()) * m_Raster.m_Lines; }
    std::int64_t PeriodEndNs(std::int64_t k) const { return m_T0 + (k + 1) * m_PeriodNum / m_PeriodDen; }
};

SimSdiFrameCard::SimSdiFrameCard(const std::vector<SimSdiFbPortConfig>& ports, std::int32_t slowdown)
    : m_epochNs(SimFbNowNs()), m_slowdown(std::max(slowdown, 1))
{
    for (const SimSdiFbPortConfig& c : ports) {
        if (!c.Present()) {
            m_ports.push_back(nullptr);
            continue;
        }
        auto p = std::make_unique<Port>();
        p->m_Config = c;
        SimSdiFbRasterOf(c.m_Standard, p->m_Raster);
        p->m_LevelB = c.m_Standard == 57 || c.m_Standard == 59 || c.m_Standard == 61;
        p->m_IrqTimes.assign(std::size_t(c.m_Frames), -1);
        p->m_PeriodNum = 1000000000LL * p->m_Raster.m_RateDen;
        p->m_PeriodDen = p->m_Raster.m_RateNum;
        p->m_Slots.resize(std::size_t(c.m_Frames));
        p->m_Pool = std::make_shared<SimFbWordPool>(std::size_t(c.m_Frames));
        if (!c.m_Output)
            p->m_HasSignal = SimLoadSdiSignal(c, p->m_Signal, &p->m_MetadataWords);
        m_ports.push_back(std::move(p));
    }
    for (auto& p : m_ports)
        if (p && p->m_Config.m_Output && p->m_Config.m_Loop > 0) {
            Port* in = PortOf(p->m_Config.m_Loop - 1);
            if (in && !in->m_Config.m_Output && in->m_Raster.m_Code == p->m_Raster.m_Code)
                in->m_Fed = true;
        }
}

std::int64_t SimSdiFrameCard::NowNs() const
{
    return m_epochNs + (SimFbNowNs() - m_epochNs) / m_slowdown;
}

SimSdiFrameCard::~SimSdiFrameCard()
{
    for (auto& p : m_ports)
        if (p)
            StopCapture(*p);
}

void SimSdiFrameCard::StartCapture(Port& p)
{
    StopCapture(p);
    auto c = std::make_unique<Port::Capture>();
    Port::Capture* cap = c.get();
    const std::string path = p.m_Config.m_Capture;
    const auto keepLast = static_cast<std::size_t>(std::max(p.m_Config.m_CaptureLast, 0));
    cap->m_Thread = std::thread([cap, path, keepLast] {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        // The words as little-endian bytes.
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
        const auto write = [&f](const std::shared_ptr<std::vector<std::uint16_t>>& frame) {
            f.write(reinterpret_cast<const char*>(frame->data()), std::streamsize(frame->size() * 2));
        };
        // capture-last: only the last frames played, written when the port stops.
        std::deque<std::shared_ptr<std::vector<std::uint16_t>>> last;
        // The queue taken over (the two vectors swap, each keeping its room).
        std::vector<std::shared_ptr<std::vector<std::uint16_t>>> frames;
        std::unique_lock<std::mutex> lock(cap->m_Mutex);
        for (;;) {
            cap->m_Wake.wait(lock, [cap] { return cap->m_Done || !cap->m_Queue.empty(); });
            if (cap->m_Queue.empty()) {
                for (const auto& frame : last)
                    write(frame);
                return;
            }
            frames.swap(cap->m_Queue);
            lock.unlock();
            for (auto& frame : frames) {
                if (keepLast == 0) {
                    write(frame);
                    continue;
                }
                last.push_back(std::move(frame));
                if (last.size() > keepLast)
                    last.pop_front();
            }
            frames.clear();
            if (keepLast == 0)
                f.flush();
            lock.lock();
        }
    });
    p.m_Capture = std::move(c);
}

// Every frame queued is written before the writer ends.
void SimSdiFrameCard::StopCapture(Port& p)
{
    if (!p.m_Capture)
        return;
    {
        std::lock_guard<std::mutex> lock(p.m_Capture->m_Mutex);
        p.m_Capture->m_Done = true;
    }
    p.m_Capture->m_Wake.notify_one();
    p.m_Capture->m_Thread.join();
    p.m_Capture.reset();
}

SimSdiFrameCard::Port* SimSdiFrameCard::PortOf(std::int32_t index)
{
    if (index < 0 || std::size_t(index) >= m_ports.size())
        return nullptr;
    return m_ports[std::size_t(index)].get();
}

void SimSdiFrameCard::Unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& p : m_ports)
        if (p) {
            p->m_Started = false;
            StopCapture(*p);
        }
    m_wake.notify_all();
}

// ---- Time: frames complete as the periods pass ----

void SimSdiFrameCard::AdvanceLocked(Port& p, std::int64_t nowNs)
{
    if (!p.m_Started)
        return;
    if (p.m_Matrix) {
        AdvanceMatrixLocked(p, nowNs);
        return;
    }
    const auto N = std::int64_t(p.m_Slots.size());
    if (p.m_Config.m_Output) {
        // Frame c is on the wire for one period and played at its end.
        while (p.PeriodEndNs(p.m_Done) <= nowNs) {
            const std::int64_t endNs = p.PeriodEndNs(p.m_Done);
            const std::int64_t startNs = p.m_Done == 0 ? p.m_T0 : p.PeriodEndNs(p.m_Done - 1);
            PlayLocked(p, p.m_Counter, startNs, endNs);
            ++p.m_Counter;
            ++p.m_Done;
        }
        return;
    }
    const auto complete = [&](Port::Slot fill) {
        if (p.m_SkipNext) {
            p.m_SkipNext = false;
            return;
        }
        const std::int64_t slot = p.m_FillMode ? p.m_FillSlot : p.m_Counter % N;
        fill.m_Frame = p.m_Counter;
        p.m_Slots[std::size_t(slot)] = std::move(fill);
        ++p.m_Counter;
    };
    if (p.m_Fed) {
        for (Port::Played& f : p.m_Incoming) {
            Port::Slot s;
            s.m_Words = std::move(f.m_Words);
            s.m_Start = SimFbTicks(f.m_StartNs);
            s.m_End = SimFbTicks(f.m_EndNs);
            complete(std::move(s));
        }
        p.m_Incoming.clear();
        return;
    }
    if (!p.m_HasSignal)
        return;
    // Periods that passed unseen are received all the same; only the last N can still be read.
    const std::int64_t due = (nowNs - p.m_T0) * p.m_PeriodDen / p.m_PeriodNum;
    if (due - p.m_Done > N + 1) {
        const std::int64_t lost = due - p.m_Done - (N + 1);
        p.m_Counter += lost;
        p.m_SignalNext += lost;
        p.m_Done += lost;
    }
    while (p.m_Done < due) {
        Port::Slot s;
        s.m_SignalIndex = p.m_SignalNext++;
        s.m_Start = SimFbTicks(p.m_Done == 0 ? p.m_T0 : p.PeriodEndNs(p.m_Done - 1));
        s.m_End = SimFbTicks(p.PeriodEndNs(p.m_Done));
        ++p.m_Done;
        complete(std::move(s));
    }
}

void SimSdiFrameCard::PlayLocked(Port& p, std::int64_t frameNumber, std::int64_t startNs, std::int64_t endNs)
{
    Port::Slot& slot = p.m_Slots[std::size_t(frameNumber % std::int64_t(p.m_Slots.size()))];
    std::shared_ptr<std::vector<std::uint16_t>> out;
    if (slot.m_Words && slot.m_Frame == frameNumber) {
        // What was written goes out once (finished when it was written).
        if (!slot.m_Finished) {
            if (slot.m_Words.use_count() > 1)
                slot.m_Words = std::make_shared<std::vector<std::uint16_t>>(*slot.m_Words);
            SimSdiFinishFrame(p.m_Raster, *slot.m_Words);
            slot.m_Finished = true;
        }
        out = slot.m_Words;
    }
    EmitLocked(p, std::move(out), startNs, endNs);
}

// A played frame (null: blanking) into the capture and the looped input.
void SimSdiFrameCard::EmitLocked(Port& p, std::shared_ptr<std::vector<std::uint16_t>> out, std::int64_t startNs,
                                 std::int64_t endNs)
{
    if (!out) {
        if (!p.m_Blank) {
            p.m_Blank = std::make_shared<std::vector<std::uint16_t>>();
            SimSdiBlankFrame(p.m_Raster, *p.m_Blank);
        }
        out = p.m_Blank;
    }
    if (p.m_Capture) {
        std::lock_guard<std::mutex> lock(p.m_Capture->m_Mutex);
        p.m_Capture->m_Queue.push_back(out);
        p.m_Capture->m_Wake.notify_one();
    }
    if (p.m_Config.m_Loop > 0) {
        Port* in = PortOf(p.m_Config.m_Loop - 1);
        if (in && in->m_Fed && in->m_Started) {
            // Frames the input has no room for are lost, their numbers passed over.
            if (in->m_Incoming.size() >= in->m_Slots.size()) {
                in->m_Incoming.erase(in->m_Incoming.begin());
                ++in->m_Counter;
            }
            in->m_Incoming.push_back({out, startNs, endNs});
        }
    }
}

// ---- Matrix mode ----

// A matrix output inserts the ST 352 payload identifier it was started with on the raster's
// payload lines (the line after each switching line but one), behind the packets at the start of
// the horizontal blanking (HD: of the Y stream), or in place of the ST 352 packet found there.
static void SimFbInsertPayloadIds(const SimSdiRaster& r, std::vector<std::uint16_t>& words, const std::uint32_t ids[2])
{
    if (ids[0] == 0 || r.m_Lines <= 0 || words.size() < std::size_t(std::int64_t(r.WordsPerLine()) * r.m_Lines))
        return;
    const bool hd = r.m_Streams == 2;
    const std::int32_t perLine = r.WordsPerLine();
    const std::int32_t first = hd ? 17 : 4, stride = hd ? 2 : 1;
    const std::int32_t n = hd ? r.BlankingWords() / 2 - 12 : r.BlankingWords() - 8;
    for (const std::int32_t line : r.m_PayloadLine) {
        if (line <= 0)
            continue;
        const std::int32_t row = (line - r.m_FirstSdiLine + r.m_Lines) % r.m_Lines;
        std::uint16_t* w = words.data() + std::int64_t(row) * perLine + first;
        const auto at = [&](std::int32_t i) -> std::uint16_t& { return w[std::int64_t(i) * stride]; };
        std::int32_t i = 0;
        while (i + 6 < n && (at(i) & 0x3FC) == 0 && (at(i + 1) & 0x3FC) == 0x3FC && (at(i + 2) & 0x3FC) == 0x3FC) {
            if ((at(i + 3) & 0xFF) == 0x41 && (at(i + 4) & 0xFF) == 0x01 && (at(i + 5) & 0xFF) == 4)
                break;
            i += 7 + (at(i + 5) & 0xFF);
        }
        if (i + 11 > n)
            continue;
        std::uint16_t packet[11] = {0x000, 0x3FF, 0x3FF, SimFbAncWord(0x41), SimFbAncWord(0x01), SimFbAncWord(4)};
        for (int b = 0; b < 4; ++b)
            packet[6 + b] = SimFbAncWord(ids[0] >> (8 * b));
        std::uint32_t sum = 0;
        for (int k = 3; k < 10; ++k)
            sum += packet[k] & 0x1FF;
        sum &= 0x1FF;
        packet[10] = std::uint16_t(sum | ((~sum >> 8) & 1) << 9);
        for (int k = 0; k < 11; ++k)
            at(i + k) = packet[k];
    }
}

// What a matrix output plays of a buffer: its words with the port's identifiers (a buffer
// written before the start, or not written at all, gets them in a copy of its own).
std::shared_ptr<std::vector<std::uint16_t>> SimSdiFrameCard::PlayedWordsLocked(Port& p, std::int64_t buffer)
{
    Port::Slot& slot = p.m_Slots[std::size_t(buffer)];
    if (p.m_MxIds[0] == 0)
        return slot.m_Words;
    if (!slot.m_Words) {
        if (!p.m_BlankIds) {
            if (!p.m_Blank) {
                p.m_Blank = std::make_shared<std::vector<std::uint16_t>>();
                SimSdiBlankFrame(p.m_Raster, *p.m_Blank);
            }
            p.m_BlankIds = std::make_shared<std::vector<std::uint16_t>>(*p.m_Blank);
            SimFbInsertPayloadIds(p.m_Raster, *p.m_BlankIds, p.m_MxIds);
        }
        return p.m_BlankIds;
    }
    if (!slot.m_HasIds) {
        auto words = SimFbTakeWords(p.m_Pool);
        words->assign(slot.m_Words->begin(), slot.m_Words->end());
        SimFbInsertPayloadIds(p.m_Raster, *words, p.m_MxIds);
        slot.m_Words = std::move(words);
        slot.m_HasIds = true;
    }
    return slot.m_Words;
}

// An output buffer's timing references, line numbers, CRCs and checksums, once after each write:
// when the buffer is programmed (or started from), so that a tick costs no more than a copy, and
// at the latest when it plays.
void SimSdiFrameCard::FinishBufferLocked(Port& p, std::int64_t buffer)
{
    Port::Slot& slot = p.m_Slots[std::size_t(buffer)];
    if (!p.m_Config.m_Output || !slot.m_Words || slot.m_Finished)
        return;
    if (slot.m_Words.use_count() > 1)
        slot.m_Words = std::make_shared<std::vector<std::uint16_t>>(*slot.m_Words);
    SimSdiFinishFrame(p.m_Raster, *slot.m_Words);
    slot.m_Finished = true;
}

bool SimSdiFrameCard::ShapeInterrupts(std::int32_t port, const SimSdiIrqShape& shape)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Port* p = PortOf(port);
    if (p == nullptr)
        return false;
    p->m_Shape = shape;
    return true;
}

// Late interrupts due by `nowNs` join the raised ones, in their order.
void SimSdiFrameCard::ReleaseLateLocked(Port& p, std::int64_t nowNs)
{
    std::size_t due = 0;
    while (due < p.m_Late.size() && p.m_Late[due].m_DueNs <= nowNs)
        p.m_Irqs.push_back(p.m_Late[due++]);
    p.m_Late.erase(p.m_Late.begin(), p.m_Late.begin() + std::ptrdiff_t(due));
}

// The interrupt of the tick at `tickNs` for `buffer`, as the test's shape has it.
void SimSdiFrameCard::RaiseLocked(Port& p, std::int64_t tickNs, std::int64_t buffer)
{
    const std::int64_t counter = p.m_MxCounter++;
    if (p.m_Shape.m_Drop > 0) {
        --p.m_Shape.m_Drop;
        return;
    }
    // Late ones due by this tick came before it, whenever the card is looked at.
    ReleaseLateLocked(p, tickNs);
    std::int64_t dueNs = tickNs;
    if (p.m_Shape.m_DelayCount != 0) {
        dueNs += p.m_Shape.m_DelayTicks * 1000 / 54;
        if (p.m_Shape.m_DelayCount > 0)
            --p.m_Shape.m_DelayCount;
    }
    // Interrupts keep their order: none overtakes a late one.
    if (!p.m_Late.empty())
        dueNs = std::max(dueNs, p.m_Late.back().m_DueNs);
    Port::Irq irq{buffer, counter, dueNs, -1, p.m_LevelB && counter % 2 == 1 ? 2 : 1};
    if (dueNs > tickNs)
        p.m_Late.push_back(irq);
    else
        p.m_Irqs.push_back(irq);
}

// An input period's frame into the buffer of the period, its interrupt, and the programmed
// buffer takes over.
void SimSdiFrameCard::CompleteMatrixLocked(Port& p, std::int64_t startNs, std::int64_t endNs,
                                           std::shared_ptr<std::vector<std::uint16_t>> words)
{
    Port::Slot& s = p.m_Slots[std::size_t(p.m_MxCurrent)];
    s = Port::Slot();
    s.m_Frame = p.m_MxCurrent;
    s.m_Start = SimFbTicks(startNs);
    s.m_End = SimFbTicks(endNs);
    if (words)
        s.m_Words = std::move(words);
    else
        s.m_SignalIndex = p.m_SignalNext++;
    RaiseLocked(p, endNs, p.m_MxCurrent);
    p.m_MxCurrent = p.m_MxNext;
}

void SimSdiFrameCard::AdvanceMatrixLocked(Port& p, std::int64_t nowNs)
{
    if (p.m_Config.m_Output) {
        while (p.PeriodEndNs(p.m_Done) <= nowNs) {
            const std::int64_t endNs = p.PeriodEndNs(p.m_Done);
            const std::int64_t startNs = p.m_Done == 0 ? p.m_T0 : p.PeriodEndNs(p.m_Done - 1);
            // The buffer keeps its words: it goes out as often as it is played.
            FinishBufferLocked(p, p.m_MxCurrent);
            EmitLocked(p, PlayedWordsLocked(p, p.m_MxCurrent), startNs, endNs);
            ++p.m_Done;
            p.m_MxCurrent = p.m_MxNext;
            RaiseLocked(p, endNs, p.m_MxCurrent);
        }
    } else if (p.m_Fed) {
        for (Port::Played& f : p.m_Incoming)
            CompleteMatrixLocked(p, f.m_StartNs, f.m_EndNs, std::move(f.m_Words));
        p.m_Incoming.clear();
    } else if (p.m_HasSignal) {
        // Periods that passed unseen are received all the same (only the interrupts show them).
        while (p.PeriodEndNs(p.m_Done) <= nowNs) {
            const std::int64_t startNs = p.m_Done == 0 ? p.m_T0 : p.PeriodEndNs(p.m_Done - 1);
            CompleteMatrixLocked(p, startNs, p.PeriodEndNs(p.m_Done), nullptr);
            ++p.m_Done;
        }
    }
    ReleaseLateLocked(p, nowNs);
    // Times of the newly raised interrupts, each with the one raised before it.
    for (Port::Irq& irq : p.m_Irqs) {
        if (irq.m_PrevTicks != -1)
            continue;
        irq.m_PrevTicks = p.m_LastIrqTicks == -1 ? -2 : p.m_LastIrqTicks;
        p.m_LastIrqTicks = SimFbTicks(irq.m_DueNs);
        p.m_IrqTimes[std::size_t(irq.m_Buffer)] = p.m_LastIrqTicks;
    }
    if (p.m_Irqs.size() > kSimFbIrqsKept)
        p.m_Irqs.erase(p.m_Irqs.begin(), p.m_Irqs.end() - std::ptrdiff_t(kSimFbIrqsKept));
}

// Frame `index` of the port's signal, made once for all the transfers that read it; called
// without the card's lock (the signal does not change while the card lives).
std::shared_ptr<const std::vector<std::uint16_t>> SimSdiFrameCard::SignalWords(Port& p, std::int64_t index)
{
    std::lock_guard<std::mutex> lock(p.m_CacheMutex);
    if (p.m_CacheIndex != index || !p.m_Cache) {
        p.m_Cache.reset();
        auto words = SimFbTakeWords(p.m_Pool);
        p.m_Signal.Frame(index, *words, p.m_Scratch);
        p.m_Cache = std::move(words);
        p.m_CacheIndex = index;
    }
    return p.m_Cache;
}

// ---- Transfers ----

struct SimSdiFrameCard::Transfer {
    SimWireFbTransfer m_W{};
    std::int32_t m_First = 0;  // first word of the part within a line
    std::int32_t m_Words = 0;  // words of the part a line
    std::int32_t m_Scale = 1;  // 1, 2 or 4
    std::int32_t m_Bits = 0;
    std::int32_t m_OutLines = 0;
    std::int32_t m_OutSymbols = 0;  // a line
    // Whether `size` bytes of the host hold every symbol of the lines.
    bool Whole(std::int64_t size) const
    {
        const std::int64_t stride = m_W.m_P[3] > 0 ? m_W.m_P[3] : 0;
        const std::int64_t lineBits = std::int64_t(m_OutSymbols) * m_Bits;
        return (stride > 0 ? (m_OutLines - 1) * stride * 8 : (m_OutLines - 1) * lineBits) + lineBits <= size * 8;
    }
};

std::uint32_t SimSdiFrameCard::CheckTransfer(const Port& p, const Transfer& t, std::int64_t& bytes) const
{
    const SimWireFbTransfer& w = t.m_W;
    if (t.m_Bits == 0 || w.m_StartLine < 1 || w.m_NumLines < 1 || w.m_StartLine + w.m_NumLines - 1 > p.m_Raster.m_Lines)
        return kSimErrInvalidArg;
    if (t.m_Words == 0 || t.m_OutLines == 0)
        return kSimErrInvalidArg;
    const std::int64_t lineBits = std::int64_t(t.m_OutSymbols) * t.m_Bits;
    if (w.m_P[3] > 0) {
        if (std::int64_t(w.m_P[3]) * 8 < lineBits || (t.m_Bits == 10 && w.m_P[3] % 5 != 0 && t.m_OutSymbols % 4 != 0))
            return kSimErrInvalidArg;
        bytes = std::int64_t(w.m_P[3]) * t.m_OutLines;
    } else {
        const std::int64_t bits = lineBits * t.m_OutLines;
        bytes = (bits + 255) / 256 * 32;
    }
    return 0;
}

namespace {

// Lines of 16-bit symbols (little-endian) and of 8-bit ones, four or eight at a time: each read
// and written in 8-byte pieces, so that a sanitized build checks a piece once rather than every
// symbol.
void SimFbPack16(const std::uint16_t* w, std::int32_t n, std::uint8_t* o)
{
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint64_t p = SimLoadPiece(w + i);
        SimStore64(o + 2 * std::int64_t(i), (SimWordOf(p, 0) & 0x3FF) | (SimWordOf(p, 1) & 0x3FF) << 16 |
                                                (SimWordOf(p, 2) & 0x3FF) << 32 | (SimWordOf(p, 3) & 0x3FF) << 48);
    }
    for (; i < n; ++i) {
        const std::uint32_t v = w[i] & 0x3FFu;
        o[2 * i] = std::uint8_t(v);
        o[2 * i + 1] = std::uint8_t(v >> 8);
    }
}

void SimFbUnpack8(const std::uint8_t* in, std::int32_t n, std::uint16_t* w)
{
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t v = SimLoad64(in + i);
        const auto at = [v](int k) { return (v >> (8 * k) & 0xFF) << 2; };
        SimStore4Words(w + i, at(0), at(1), at(2), at(3));
        SimStore4Words(w + i + 4, at(4), at(5), at(6), at(7));
    }
    for (; i < n; ++i)
        w[i] = std::uint16_t(std::uint32_t(in[i]) << 2);
}

void SimFbUnpack16(const std::uint8_t* in, std::int32_t n, std::uint16_t* w)
{
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint64_t v = SimLoad64(in + 2 * std::int64_t(i));
        SimStore4Words(w + i, v & 0x3FF, v >> 16 & 0x3FF, v >> 32 & 0x3FF, v >> 48 & 0x3FF);
    }
    for (; i < n; ++i)
        w[i] = std::uint16_t((std::uint32_t(in[2 * i]) | std::uint32_t(in[2 * i + 1]) << 8) & 0x3FF);
}

// The fast forms of the common transfers: the symbols of whole parts of lines at full size. The
// caller has checked that every symbol fits the host's buffer; what the symbols leave of it is
// zero.
void SimFbPackLines(const std::uint16_t* frame, std::int32_t perLine, std::int32_t firstRow, std::int32_t firstWord,
                    std::int32_t lines, std::int32_t symbols, std::int32_t bits, std::int64_t stride, std::uint8_t* dst,
                    std::int64_t size)
{
    std::uint8_t* o = dst;
    std::uint64_t acc = 0;
    int held = 0;  // 10-bit: bits in acc not yet stored
    const auto flush = [&] {
        for (; held > 0; held -= 8, acc >>= 8)
            *o++ = std::uint8_t(acc);
        held = 0;
        acc = 0;
    };
    for (std::int32_t j = 0; j < lines; ++j) {
        if (stride > 0) {
            if (bits == 10)
                flush();
            std::uint8_t* start = dst + std::int64_t(j) * stride;
            std::memset(o, 0, std::size_t(start - o));
            o = start;
        }
        const std::uint16_t* w = frame + std::int64_t(firstRow + j) * perLine + firstWord;
        switch (bits) {
        case 8:
            SimUpperEightBits(w, symbols, o);
            o += symbols;
            break;
        case 16:
            SimFbPack16(w, symbols, o);
            o += 2 * std::int64_t(symbols);
            break;
        default: {
            // Least significant bit first: each symbol's bits above the previous one's; four
            // symbols fill five bytes.
            std::int32_t i = 0;
            if (held == 0) {
                i = symbols / 4 * 4;
                SimPackTenBit(w, i, o);
                o += i / 4 * 5;
            }
            for (; i < symbols; ++i) {
                acc |= std::uint64_t(w[i] & 0x3FFu) << held;
                held += 10;
                if (held >= 32) {
                    const auto word = std::uint32_t(acc);
                    std::memcpy(o, &word, 4);
                    o += 4;
                    acc >>= 32;
                    held -= 32;
                }
            }
            break;
        }
        }
    }
    flush();
    std::memset(o, 0, std::size_t(dst + size - o));
}

void SimFbUnpackLines(std::uint16_t* frame, std::int32_t perLine, std::int32_t firstRow, std::int32_t firstWord,
                      std::int32_t lines, std::int32_t symbols, std::int32_t bits, std::int64_t stride,
                      const std::uint8_t* src)
{
    const std::uint8_t* in = src;
    std::uint64_t acc = 0;
    int held = 0;
    for (std::int32_t j = 0; j < lines; ++j) {
        if (stride > 0) {
            in = src + std::int64_t(j) * stride;
            acc = 0;
            held = 0;
        }
        std::uint16_t* w = frame + std::int64_t(firstRow + j) * perLine + firstWord;
        switch (bits) {
        case 8:
            SimFbUnpack8(in, symbols, w);
            in += symbols;
            break;
        case 16:
            SimFbUnpack16(in, symbols, w);
            in += 2 * std::int64_t(symbols);
            break;
        default: {
            std::int32_t i = 0;
            if (held == 0) {
                i = symbols / 4 * 4;
                SimUnpackTenBit(in, i, w);
                in += i / 4 * 5;
            }
            for (; i < symbols; ++i) {
                while (held < 10) {
                    acc |= std::uint64_t(*in++) << held;
                    held += 8;
                }
                w[i] = std::uint16_t(acc & 0x3FF);
                acc >>= 10;
                held -= 10;
            }
            break;
        }
        }
    }
}

// The words of `before` a write of whole parts of lines leaves as they were into `words` (the
// same size): every row outside the written ones, and each written row's words around its part.
void SimFbCopyAround(const std::vector<std::uint16_t>& before, std::int32_t firstRow, std::int32_t rows,
                     std::int32_t firstWord, std::int32_t symbols, std::int32_t perLine, std::vector<std::uint16_t>& words)
{
    words.resize(before.size());
    const std::uint16_t* from = before.data();
    std::uint16_t* to = words.data();
    const std::size_t head = std::size_t(firstRow) * std::size_t(perLine);
    const std::size_t end = std::min(before.size(), std::size_t(firstRow + rows) * std::size_t(perLine));
    std::memcpy(to, from, head * 2);
    for (std::size_t at = head; at < end; at += std::size_t(perLine)) {
        std::memcpy(to + at, from + at, std::size_t(firstWord) * 2);
        const std::size_t after = std::size_t(firstWord + symbols);
        std::memcpy(to + at + after, from + at + after, (std::size_t(perLine) - after) * 2);
    }
    std::memcpy(to + end, from + end, (before.size() - end) * 2);
}

}  // namespace

std::uint32_t SimSdiFrameCard::Read(Port& p, const Transfer& t, std::uint8_t* dst, std::int64_t size,
                                    std::int64_t& moved, std::unique_lock<std::mutex>& lock)
{
    const SimWireFbTransfer& w = t.m_W;
    if (p.m_Config.m_Output)
        return kSimErrNotSupported;
    std::int32_t slot = -1;
    for (std::size_t i = 0; i < p.m_Slots.size(); ++i)
        if (p.m_Slots[i].m_Frame == w.m_Frame && w.m_Frame >= 0)
            slot = std::int32_t(i);
    if (slot < 0)
        return kSimErrNotFound;
    // The frame's words do not change once the frame is there: the copy works on them without
    // the card's lock.
    const Port::Slot& s = p.m_Slots[std::size_t(slot)];
    std::shared_ptr<const std::vector<std::uint16_t>> words = s.m_Words;
    const std::int64_t signalIndex = s.m_SignalIndex;
    if (!words && signalIndex < 0)
        return kSimErrNotFound;
    lock.unlock();
    if (!words)
        words = SignalWords(p, signalIndex);
    ReadWords(p.m_Raster, t, *words, dst, size);
    moved = size;
    lock.lock();
    return 0;
}

void SimSdiFrameCard::ReadWords(const SimSdiRaster& raster, const Transfer& t, const std::vector<std::uint16_t>& words,
                                std::uint8_t* dst, std::int64_t size)
{
    const SimWireFbTransfer& w = t.m_W;
    const std::int32_t perLine = raster.WordsPerLine();
    const std::int32_t k = t.m_Scale;
    const std::int64_t stride = w.m_P[3] > 0 ? w.m_P[3] : 0;
    const std::int64_t lineBits = std::int64_t(t.m_OutSymbols) * t.m_Bits;
    const std::int64_t endBits = (stride > 0 ? (t.m_OutLines - 1) * stride * 8 : (t.m_OutLines - 1) * lineBits) + lineBits;
    if (k == 1 && (endBits + 7) / 8 <= size) {
        SimFbPackLines(words.data(), perLine, w.m_StartLine - 1, t.m_First, t.m_OutLines, t.m_OutSymbols, t.m_Bits,
                       stride, dst, size);
        return;
    }
    std::memset(dst, 0, std::size_t(size));
    std::int64_t bit = 0;
    for (std::int32_t j = 0; j < t.m_OutLines; ++j) {
        if (w.m_P[3] > 0)
            bit = std::int64_t(j) * w.m_P[3] * 8;
        for (std::int32_t i = 0; i < t.m_OutSymbols; ++i) {
            std::uint32_t v;
            if (k == 1) {
                v = words[std::size_t(std::int64_t(w.m_StartLine - 1 + j) * perLine + t.m_First + i)];
            } else {
                // One output group (Cb Y Cr Y) of k input groups on k lines: chroma of the group's
                // first input group on its last line, each luma the mean of k x k input lumas.
                const std::int32_t g = i / 4, q = i % 4;
                const std::int64_t row0 = std::int64_t(w.m_StartLine - 1 + j * k);
                const std::int32_t base = t.m_First + g * 4 * k;
                if (q == 0 || q == 2) {
                    v = words[std::size_t((row0 + k - 1) * perLine + base + q)];
                } else {
                    std::uint32_t sum = 0;
                    const std::int32_t half = q == 1 ? 0 : 1;
                    for (std::int32_t r = 0; r < k; ++r)
                        for (std::int32_t y = 0; y < k; ++y) {
                            const std::int32_t luma = half * k + y;  // luma index within the 2k
                            sum += words[std::size_t((row0 + r) * perLine + base + 2 * luma + 1)];
                        }
                    v = sum / std::uint32_t(k) / std::uint32_t(k);
                }
            }
            v &= 0x3FF;
            if ((bit + t.m_Bits + 7) / 8 > size)
                return;
            switch (t.m_Bits) {
            case 8:
                dst[bit / 8] = std::uint8_t(v >> 2);
                break;
            case 16:
                dst[bit / 8] = std::uint8_t(v & 0xFF);
                dst[bit / 8 + 1] = std::uint8_t(v >> 8);
                break;
            default: {
                const std::int64_t at = bit / 8;
                const int shift = int(bit % 8);
                const std::uint32_t x = v << shift;
                dst[at] = std::uint8_t(dst[at] | (x & 0xFF));
                dst[at + 1] = std::uint8_t(dst[at + 1] | ((x >> 8) & 0xFF));
                if (shift > 6)
                    dst[at + 2] = std::uint8_t(dst[at + 2] | ((x >> 16) & 0xFF));
            }
            }
            bit += t.m_Bits;
        }
    }
}

std::uint32_t SimSdiFrameCard::Write(Port& p, const Transfer& t, const std::uint8_t* src, std::int64_t size,
                                     std::int64_t& moved, std::unique_lock<std::mutex>& lock)
{
    const SimWireFbTransfer& w = t.m_W;
    if (!p.m_Config.m_Output)
        return kSimErrNotSupported;
    if (t.m_Scale != 1)
        return kSimErrInvalidArg;
    // A stopped output takes any frame (frames written before the start go out when due); a
    // running one the frames after the one going out, up to N - 1 of them.
    // In matrix mode the host names a buffer, whichever it is.
    if (w.m_Frame < 0 || (p.m_Matrix && w.m_Frame >= std::int64_t(p.m_Slots.size())) ||
        (p.m_Started && !p.m_Matrix &&
         (w.m_Frame <= p.m_Counter || w.m_Frame >= p.m_Counter + std::int64_t(p.m_Slots.size()))))
        return kSimErrNotFound;
    const std::size_t index = std::size_t(w.m_Frame % std::int64_t(p.m_Slots.size()));
    // The words before the write: the slot's, or blanking for a frame not written yet. Nothing
    // changes them (every write makes a copy of its own), and no other write of the port runs
    // meanwhile (the caller holds the port's write lock).
    std::shared_ptr<const std::vector<std::uint16_t>> before;
    {
        const Port::Slot& s = p.m_Slots[index];
        if (s.m_Frame == w.m_Frame && s.m_Words) {
            before = s.m_Words;
        } else {
            if (!p.m_Blank) {
                p.m_Blank = std::make_shared<std::vector<std::uint16_t>>();
                SimSdiBlankFrame(p.m_Raster, *p.m_Blank);
            }
            before = p.m_Blank;
        }
    }
    lock.unlock();
    std::shared_ptr<std::vector<std::uint16_t>> words = SimFbTakeWords(p.m_Pool);
    if (t.Whole(size))
        SimFbCopyAround(*before, w.m_StartLine - 1, t.m_OutLines, t.m_First, t.m_OutSymbols, p.m_Raster.WordsPerLine(),
                        *words);
    else
        words->assign(before->begin(), before->end());
    WriteWords(p.m_Raster, t, src, size, *words);
    // What the card fills in of the rows written (and of the rows after them whose CRCs cover
    // them): a frame in a buffer is always ready to go out.
    const SimSdiRaster& r = p.m_Raster;
    const std::int32_t firstRow = w.m_StartLine - 1, rows = t.m_OutLines;
    if (w.m_Kind == 1) {
        // The horizontal blanking alone: the timing references, line numbers and CRCs stay as
        // they were (the CRCs cover the active words), only the packets' checksums change.
        const std::int32_t perLine = r.WordsPerLine();
        const std::int32_t head = r.m_Streams == 2 ? 16 : 4, tail = r.m_Streams == 2 ? 8 : 4;
        for (std::int32_t j = firstRow; j < firstRow + rows; ++j) {
            const std::int64_t at = std::int64_t(j) * perLine;
            std::copy_n(before->begin() + at, head, words->begin() + at);
            const std::int64_t sav = at + r.BlankingWords() - tail;
            std::copy_n(before->begin() + sav, tail, words->begin() + sav);
        }
        SimSdiFinishRows(r, *words, firstRow, rows, false);
    } else {
        SimSdiFinishRows(r, *words, firstRow, rows + (r.m_LevelB ? 2 : 1), true);
    }
    before.reset();
    lock.lock();
    // A running matrix output's identifiers go into the frame here already, so that playing it
    // costs no copy.
    const std::uint32_t pair[2] = {p.m_MxIds[0], p.m_MxIds[1]};
    const bool ids = p.m_Matrix && p.m_Started && pair[0] != 0;
    if (ids) {
        lock.unlock();
        SimFbInsertPayloadIds(r, *words, pair);
        lock.lock();
    }
    Port::Slot& s = p.m_Slots[index];
    s.m_Words = std::move(words);
    s.m_Frame = w.m_Frame;
    s.m_SignalIndex = -1;
    s.m_Finished = true;
    s.m_HasIds = ids && p.m_Matrix && p.m_Started && p.m_MxIds[0] == pair[0] && p.m_MxIds[1] == pair[1];
    moved = size;
    return 0;
}

void SimSdiFrameCard::WriteWords(const SimSdiRaster& raster, const Transfer& t, const std::uint8_t* src,
                                 std::int64_t size, std::vector<std::uint16_t>& words)
{
    const SimWireFbTransfer& w = t.m_W;
    const std::int32_t perLine = raster.WordsPerLine();
    const std::int64_t stride = w.m_P[3] > 0 ? w.m_P[3] : 0;
    if (t.Whole(size)) {
        SimFbUnpackLines(words.data(), perLine, w.m_StartLine - 1, t.m_First, t.m_OutLines, t.m_OutSymbols, t.m_Bits,
                         stride, src);
        return;
    }
    std::int64_t bit = 0;
    const std::int64_t bits = size * 8;
    for (std::int32_t j = 0; j < t.m_OutLines; ++j) {
        if (w.m_P[3] > 0)
            bit = std::int64_t(j) * w.m_P[3] * 8;
        for (std::int32_t i = 0; i < t.m_OutSymbols && bit + t.m_Bits <= bits; ++i) {
            std::uint32_t v;
            const std::int64_t at = bit / 8;
            switch (t.m_Bits) {
            case 8:
                v = std::uint32_t(src[at]) << 2;
                break;
            case 16:
                v = (std::uint32_t(src[at]) | std::uint32_t(src[at + 1]) << 8) & 0x3FF;
                break;
            default: {
                const int shift = int(bit % 8);
                std::uint32_t x = src[at] | std::uint32_t(src[at + 1]) << 8;
                if (shift > 6)
                    x |= std::uint32_t(src[at + 2]) << 16;
                v = (x >> shift) & 0x3FF;
            }
            }
            words[std::size_t(std::int64_t(w.m_StartLine - 1 + j) * perLine + t.m_First + i)] = std::uint16_t(v);
            bit += t.m_Bits;
        }
    }
}

// ---- Requests ----

bool SimSdiFrameCard::Answer(const SimIoPtr& io)
{
    const std::uint32_t code = io->Code();
    if (code < kSimReqFbBase || code > kSimReqFbLast)
        return false;
    const auto& in = io->Request();
    SimReplyBytes reply;
    std::int32_t portIndex = -1;
    if (!SimFbGet(in, 0, portIndex) || portIndex < 0 || std::size_t(portIndex) >= m_ports.size()) {
        io->Complete(kSimErrInvalidArg);
        return true;
    }
    // A write takes its port's write lock before the card's (the ports do not change while the
    // card lives).
    std::unique_lock<std::mutex> writing;
    if (code == kSimReqFbWrite && PortOf(portIndex) != nullptr)
        writing = std::unique_lock<std::mutex>(PortOf(portIndex)->m_WriteMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    Port* pp = PortOf(portIndex);
    if (pp == nullptr) {
        io->Complete(kSimErrNotSupported);
        return true;
    }
    Port& p = *pp;
    const std::int64_t now = NowNs();
    // A looped input takes what its output played.
    if (p.m_Fed)
        for (auto& q : m_ports)
            if (q && q->m_Config.m_Output && q->m_Config.m_Loop == portIndex + 1)
                AdvanceLocked(*q, now);
    AdvanceLocked(p, now);
    const std::int32_t N = std::int32_t(p.m_Slots.size());

    // The part of the lines a descriptor names.
    const auto transferOf = [&](Transfer& t) -> bool {
        if (!SimFbGet(in, 8, t.m_W))
            return false;
        const SimWireFbTransfer& w = t.m_W;
        const bool hd = p.m_Raster.m_Streams == 2;
        const std::int32_t eav = hd ? 16 : 4, sav = hd ? 8 : 4;
        const std::int32_t blanking = p.m_Raster.BlankingWords();
        switch (w.m_Kind) {
        case 1:
            t.m_First = w.m_P[2] ? 0 : eav;
            t.m_Words = w.m_P[2] ? blanking : blanking - eav - sav;
            break;
        case 0:
        case 2:
            t.m_First = blanking;
            t.m_Words = 2 * p.m_Raster.m_ActiveSamples;
            break;
        case 4:
            t.m_First = 0;
            t.m_Words = p.m_Raster.WordsPerLine();
            break;
        default:
            return false;
        }
        t.m_Bits = w.m_Format == 32 ? 8 : w.m_Format == 64 ? 10 : w.m_Format == 128 ? 16 : 0;
        t.m_Scale = w.m_P[1] == 2 ? 2 : w.m_P[1] == 3 ? 4 : 1;
        if (t.m_Scale != 1 && (w.m_Kind == 1 || w.m_Kind == 4))
            return false;
        t.m_OutLines = w.m_NumLines / t.m_Scale;
        t.m_OutSymbols = t.m_Words / t.m_Scale;
        return true;
    };

    std::uint32_t status = 0;
    switch (code) {
    case kSimReqFbRingInfo:
        SimFbPut(reply, N);
        SimFbPut(reply, kSimFbDmaAlignment);
        SimFbPut(reply, std::int32_t(p.m_Config.m_Output ? 1 : 0));
        break;
    case kSimReqFbCurFrame:
        // An input names the frame in progress, an output the frame it played last (the one going
        // out now holds its slot).
        if (!p.m_Started)
            status = kSimErrNotStarted;
        else
            SimFbPut(reply, p.m_Config.m_Output ? p.m_Counter - 1 : p.m_Counter);
        break;
    case kSimReqFbFrameInfo: {
        std::int64_t frame = -1;
        if (!SimFbGet(in, 8, frame)) {
            status = kSimErrInvalidArg;
            break;
        }
        status = kSimErrNotFound;
        for (const Port::Slot& s : p.m_Slots)
            if (frame >= 0 && s.m_Frame == frame && (s.m_Words || s.m_SignalIndex >= 0)) {
                SimFbPut(reply, s.m_Start);
                SimFbPut(reply, s.m_End);
                status = 0;
                break;
            }
        break;
    }
    case kSimReqFbStart: {
        std::int32_t flags = 0;
        std::int64_t first = 0;
        if (!SimFbGet(in, 4, flags) || !SimFbGet(in, 8, first) || first < 0) {
            status = kSimErrInvalidArg;
            break;
        }
        if (p.m_Started) {
            status = kSimErrInUse;
            break;
        }
        p.m_Started = true;
        p.m_FillMode = (flags & 1) != 0;
        p.m_First = p.m_Counter = first;
        p.m_T0 = now;
        p.m_Done = 0;
        p.m_SignalNext = 0;
        p.m_SkipNext = false;
        p.m_Incoming.clear();
        if (!p.m_Config.m_Output)
            for (Port::Slot& s : p.m_Slots)
                s = Port::Slot();
        if (p.m_Config.m_Output && !p.m_Config.m_Capture.empty())
            StartCapture(p);
        break;
    }
    case kSimReqFbStop:
        if (!p.m_Started) {
            status = kSimErrNotStarted;
            break;
        }
        p.m_Started = false;
        StopCapture(p);
        m_wake.notify_all();
        break;
    case kSimReqFbFillSlot: {
        std::int64_t slot = -1;
        if (!SimFbGet(in, 8, slot) || slot < 0 || slot >= N) {
            status = kSimErrInvalidArg;
            break;
        }
        p.m_FillSlot = slot;
        break;
    }
    case kSimReqFbWait: {
        std::int32_t timeoutMs = 0;
        std::int64_t frame = -1;
        if (!SimFbGet(in, 4, timeoutMs) || !SimFbGet(in, 8, frame) || timeoutMs < 0 || timeoutMs > 1000) {
            status = kSimErrInvalidArg;
            break;
        }
        if (!p.m_Started) {
            status = kSimErrNotStarted;
            break;
        }
        const std::int64_t want = frame < 0 ? p.m_Counter : frame;
        const std::int64_t deadline = now + std::int64_t(timeoutMs) * 1000000;
        while (p.m_Started && p.m_Counter <= want) {
            const std::int64_t t = NowNs();
            if (t >= deadline)
                break;
            // The next frame ends within a period; nothing else wakes a simulated port.
            const std::int64_t step = std::min<std::int64_t>(deadline - t, 2000000);
            m_wake.wait_for(lock, std::chrono::nanoseconds(step * m_slowdown));
            const std::int64_t t2 = NowNs();
            if (p.m_Fed)
                for (auto& q : m_ports)
                    if (q && q->m_Config.m_Output && q->m_Config.m_Loop == portIndex + 1)
                        AdvanceLocked(*q, t2);
            AdvanceLocked(p, t2);
        }
        if (!p.m_Started) {
            status = kSimErrNotStarted;
            break;
        }
        if (p.m_Counter <= want) {
            status = kSimErrTimeout;
            break;
        }
        SimWireFbWait r{};
        const std::int64_t last = p.m_Counter - 1;
        r.m_Slot = p.m_FillMode ? std::int32_t(p.m_FillSlot) : std::int32_t(last % N);
        const Port::Slot& s = p.m_Slots[std::size_t(r.m_Slot)];
        r.m_Start = s.m_Start;
        r.m_End = s.m_End;
        r.m_Frame = p.m_Counter;
        r.m_Kind = 2;
        SimFbPut(reply, r);
        break;
    }
    case kSimReqFbPairedPort:
        if (!SimFbGet(in, 4, p.m_Paired))
            status = kSimErrInvalidArg;
        break;
    case kSimReqFbDetect: {
        const bool signal = p.m_Config.m_Output || p.m_HasSignal || p.m_Fed;
        SimFbPut(reply, std::int64_t(signal ? p.m_Config.m_Standard : -1));
        SimFbPut(reply, p.m_Raster.m_Lines);
        SimFbPut(reply, p.m_Raster.m_RateNum);
        SimFbPut(reply, p.m_Raster.m_RateDen);
        break;
    }
    case kSimReqFbPortInfo:
        SimFbPut(reply, std::int64_t(N));
        SimFbPut(reply, p.FrameWords() * 2);
        SimFbPut(reply, std::int64_t(p.m_Config.m_Output ? 1 : 0));
        break;
    case kSimReqFbInternal: {
        std::int32_t v[4] = {};
        if (!SimFbGet(in, 4, v)) {
            status = kSimErrInvalidArg;
            break;
        }
        if (v[0] == 4 && v[1] == 1 && !p.m_Config.m_Output)
            p.m_SkipNext = true;
        else
            status = kSimErrNotSupported;
        break;
    }
    case kSimReqFbTransferSize:
    case kSimReqFbRead:
    case kSimReqFbWrite: {
        Transfer t;
        std::int64_t bytes = 0;
        if (!transferOf(t)) {
            status = kSimErrInvalidArg;
            break;
        }
        // Option 1 of an 8-bit transfer of the active part: its luma symbols alone, read as the
        // whole part and every second symbol kept.
        const bool lumaOnly = t.m_W.m_Kind == 2 && t.m_W.m_P[0] == 1 && t.m_Bits == 8 && t.m_Scale == 1;
        Transfer allSymbols = t;
        if (lumaOnly)
            allSymbols.m_W.m_P[3] = -1;
        if ((status = CheckTransfer(p, allSymbols, bytes)) != 0)
            break;
        const std::int64_t wholeBytes = bytes;
        const std::int64_t lumaLine = t.m_OutSymbols / 2;
        const std::int64_t lumaPitch = t.m_W.m_P[3] > 0 ? t.m_W.m_P[3] : lumaLine;
        if (lumaOnly) {
            if (lumaPitch < lumaLine || code == kSimReqFbWrite) {
                status = lumaPitch < lumaLine ? kSimErrInvalidArg : kSimErrNotSupported;
                break;
            }
            bytes = (lumaPitch * t.m_OutLines + 31) / 32 * 32;
        }
        if (code == kSimReqFbTransferSize) {
            SimFbPut(reply, std::int32_t(std::min<std::int64_t>(bytes, 0x7FFFFFFF)));
            break;
        }
        std::uint64_t address = 0;
        std::int64_t size = 0;
        if (!SimFbGet(in, 8 + sizeof(SimWireFbTransfer), address) ||
            !SimFbGet(in, 8 + sizeof(SimWireFbTransfer) + 8, size) || address == 0 || size <= 0 ||
            address % kSimFbDmaAlignment != 0 || size % kSimFbDmaAlignment != 0 || size > kSimFbMaxTransfer) {
            status = kSimErrInvalidArg;
            break;
        }
        auto* mem = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
        // What the transfer takes from the host: a compact write is expanded on the card, and
        // its count is still the host's bytes.
        const std::int64_t hostSize = size;
        bool expanded = false;
        if (code == kSimReqFbWrite && size < bytes && p.m_Config.m_Output && t.m_W.m_Kind == 1 && t.m_W.m_P[2] != 0 &&
            t.m_Bits == 16 && t.m_W.m_P[3] <= 0) {
            if (!p.m_Blank) {
                p.m_Blank = std::make_shared<std::vector<std::uint16_t>>();
                SimSdiBlankFrame(p.m_Raster, *p.m_Blank);
            }
            if (!SimFbExpandCompactHanc(p.m_Raster, *p.m_Blank, t.m_W.m_StartLine, t.m_W.m_NumLines, mem, size, bytes,
                                        p.m_Expanded)) {
                status = kSimErrInvalidArg;
                break;
            }
            expanded = true;
            mem = p.m_Expanded.data();
            size = bytes;
        }
        // The transfer moves what it has up to the size given (a transfer above 16 MiB is cut).
        const std::int64_t n = std::min(size, bytes);
        if (n < bytes && bytes <= kSimFbMaxTransfer) {
            status = kSimErrBufTooSmall;
            break;
        }
        std::int64_t moved = 0;
        const std::int64_t t0 = NowNs();
        if (lumaOnly) {
            std::vector<std::uint8_t> symbols(static_cast<std::size_t>(wholeBytes));
            status = Read(p, allSymbols, symbols.data(), wholeBytes, moved, lock);
            if (status == 0) {
                std::memset(mem, 0, std::size_t(n));
                for (std::int64_t j = 0; j < t.m_OutLines; ++j)
                    for (std::int64_t i = 0; i < lumaLine && j * lumaPitch + i < n; ++i)
                        mem[j * lumaPitch + i] = symbols[std::size_t(j * t.m_OutSymbols + 2 * i + 1)];
                moved = n;
            }
        } else {
            status = code == kSimReqFbRead ? Read(p, t, mem, n, moved, lock) : Write(p, t, mem, n, moved, lock);
        }
        if (status == 0) {
            if (expanded)
                moved = std::min(moved, hostSize);
            SimFbPut(reply, moved);
            p.m_DmaUs = (NowNs() - t0) / 1000;
            p.m_DmaBytes = moved;
            ++p.m_DmaCount;
        }
        break;
    }
    case kSimReqFbAvVidStd:
    case kSimReqFbAvAudio:
    case kSimReqFbAvMetadata:
        if (p.m_Config.m_Output) {
            status = kSimErrNotSupported;
            break;
        }
        if (code == kSimReqFbAvMetadata) {
            std::int32_t capacity = 0;
            if (!SimFbGet(in, 4, capacity) || capacity < 0) {
                status = kSimErrInvalidArg;
                break;
            }
            if (p.m_HasSignal && !p.m_Fed)
                reply.Assign(p.m_MetadataWords.data(),
                             std::min<std::size_t>(p.m_MetadataWords.size(), std::size_t(capacity)));
            break;
        }
        AnswerAvStatusLocked(p, code, reply);
        break;
    case kSimReqFbMxStart:
    case kSimReqFbMxStop:
    case kSimReqFbMxNextBuf:
    case kSimReqFbMxWaitIrq:
    case kSimReqFbMxIrqTime:
    case kSimReqFbMxDmaStats:
    case kSimReqFbMxRefClock:
        AnswerMatrixLocked(p, portIndex, code, in, now, lock, reply, status);
        break;
    default:
        status = kSimErrNotSupported;
        break;
    }
    lock.unlock();
    io->Complete(status, reply);
    return true;
}

void SimSdiFrameCard::AnswerMatrixLocked(Port& p, std::int32_t portIndex, std::uint32_t code,
                                         const std::vector<std::uint8_t>& in, std::int64_t now,
                                         std::unique_lock<std::mutex>& lock, SimReplyBytes& reply,
                                         std::uint32_t& status)
{
    const std::int64_t N = std::int64_t(p.m_Slots.size());
    switch (code) {
    case kSimReqFbMxStart: {
        std::int32_t v[7] = {};
        if (!SimFbGet(in, 0, v) || v[2] < 0 || v[2] >= N) {
            status = kSimErrInvalidArg;
            return;
        }
        if (p.m_Started) {
            status = kSimErrInUse;
            return;
        }
        p.m_Started = p.m_Matrix = true;
        p.m_MxCurrent = p.m_MxNext = v[2];
        p.m_MxCounter = 0;
        p.m_Irqs.clear();
        // The raised interrupts kept and those of the periods passed since the last look (a
        // look comes every period or two): no room to find later.
        p.m_Irqs.reserve(2 * kSimFbIrqsKept);
        p.m_Late.clear();
        p.m_IrqTimes.assign(std::size_t(N), -1);
        p.m_LastIrqTicks = -1;
        p.m_DmaUs = p.m_DmaBytes = p.m_DmaCount = 0;
        // The first period is the rest of the card's period now running.
        p.m_T0 = m_epochNs;
        p.m_Done = (now - m_epochNs) * p.m_PeriodDen / p.m_PeriodNum;
        p.m_SignalNext = 0;
        p.m_Incoming.clear();
        if (!p.m_Config.m_Output) {
            for (Port::Slot& s : p.m_Slots)
                s = Port::Slot();
        } else {
            // What was written before the start stays in its buffer.
            for (std::int64_t i = 0; i < N; ++i) {
                if (p.m_Slots[std::size_t(i)].m_Words)
                    p.m_Slots[std::size_t(i)].m_Frame = i;
                p.m_Slots[std::size_t(i)].m_HasIds = false;
            }
            // The identifier flag keeps the port from inserting identifiers of its own.
            const bool insert = v[6] == 0 && v[4] != 0 && !p.m_LevelB;
            p.m_MxIds[0] = insert ? std::uint32_t(v[4]) : 0;
            p.m_MxIds[1] = insert ? std::uint32_t(v[5]) : 0;
            p.m_BlankIds.reset();
            FinishBufferLocked(p, v[2]);
            if (!p.m_Config.m_Capture.empty())
                StartCapture(p);
        }
        return;
    }
    case kSimReqFbMxStop:
        if (!p.m_Started || !p.m_Matrix) {
            status = kSimErrNotStarted;
            return;
        }
        p.m_Started = p.m_Matrix = false;
        StopCapture(p);
        m_wake.notify_all();
        return;
    case kSimReqFbMxNextBuf: {
        std::int32_t buffer = -1;
        if (!SimFbGet(in, 4, buffer) || buffer < 0 || buffer >= N) {
            status = kSimErrInvalidArg;
            return;
        }
        if (!p.m_Started || !p.m_Matrix) {
            status = kSimErrNotStarted;
            return;
        }
        p.m_MxNext = buffer;
        FinishBufferLocked(p, buffer);
        return;
    }
    case kSimReqFbMxWaitIrq: {
        std::int32_t timeoutMs = 0;
        std::int64_t counter = -1;
        if (!SimFbGet(in, 4, timeoutMs) || !SimFbGet(in, 8, counter) || timeoutMs < 0 || timeoutMs > 1000) {
            status = kSimErrInvalidArg;
            return;
        }
        if (!p.m_Started || !p.m_Matrix) {
            status = kSimErrNotStarted;
            return;
        }
        const std::int64_t want = counter >= 0 ? counter : p.m_Irqs.empty() ? 0 : p.m_Irqs.back().m_Counter + 1;
        const std::int64_t deadline = now + std::int64_t(timeoutMs) * 1000000;
        const auto found = [&]() -> const Port::Irq* {
            for (const Port::Irq& irq : p.m_Irqs)
                if (irq.m_Counter >= want)
                    return &irq;
            return nullptr;
        };
        while (p.m_Started && p.m_Matrix && found() == nullptr) {
            const std::int64_t t = NowNs();
            if (t >= deadline)
                break;
            // Nothing wakes a simulated port but its next tick or a late interrupt's time.
            std::int64_t next = p.m_Config.m_Output || p.m_HasSignal ? p.PeriodEndNs(p.m_Done) : deadline;
            if (!p.m_Late.empty())
                next = std::min(next, p.m_Late.front().m_DueNs);
            const std::int64_t step = std::clamp<std::int64_t>(std::min(next, deadline) - t, 100000, 2000000);
            m_wake.wait_for(lock, std::chrono::nanoseconds(step * m_slowdown));
            const std::int64_t t2 = NowNs();
            if (p.m_Fed)
                for (auto& q : m_ports)
                    if (q && q->m_Config.m_Output && q->m_Config.m_Loop == portIndex + 1)
                        AdvanceLocked(*q, t2);
            AdvanceLocked(p, t2);
        }
        if (!p.m_Started || !p.m_Matrix) {
            status = kSimErrNotStarted;
            return;
        }
        const Port::Irq* irq = found();
        if (irq == nullptr) {
            status = kSimErrTimeout;
            return;
        }
        SimWireFbMxIrq r{};
        r.m_Buffer = irq->m_Buffer;
        r.m_PrevTime = irq->m_PrevTicks < 0 ? -1 : irq->m_PrevTicks;
        r.m_Time = SimFbTicks(irq->m_DueNs);
        r.m_Counter = irq->m_Counter;
        r.m_Field = irq->m_Field;
        SimFbPut(reply, r);
        return;
    }
    case kSimReqFbMxIrqTime: {
        std::int64_t buffer = -1;
        if (!SimFbGet(in, 8, buffer) || buffer < 0 || buffer >= N) {
            status = kSimErrInvalidArg;
            return;
        }
        if (p.m_IrqTimes[std::size_t(buffer)] < 0) {
            status = kSimErrNotFound;
            return;
        }
        SimFbPut(reply, p.m_IrqTimes[std::size_t(buffer)]);
        return;
    }
    case kSimReqFbMxDmaStats:
        SimFbPut(reply, p.m_DmaUs);
        SimFbPut(reply, p.m_DmaBytes);
        SimFbPut(reply, p.m_DmaCount);
        return;
    case kSimReqFbMxRefClock:
        SimFbPut(reply, SimFbTicks(NowNs()));
        return;
    default:
        status = kSimErrNotSupported;
        return;
    }
}

}  // namespace Platform::Devices

namespace Platform::Devices {

void SimSdiFrameCard::AnswerAvStatusLocked(Port& p, std::uint32_t code, SimReplyBytes& reply)
{
    const bool signal = p.m_HasSignal || p.m_Fed;
    if (code == kSimReqFbAvVidStd) {
        std::uint32_t vpid = 0;
        std::int32_t standard = -1, aspect = 0;
        if (signal) {
            standard = p.m_Config.m_Detected != -1 && !p.m_Fed ? p.m_Config.m_Detected : p.m_Raster.m_Code;
            if (p.m_Config.m_Vpid != 0 && !p.m_Fed)
                vpid = p.m_Config.m_Vpid;
            else if (p.m_Raster.m_PayloadLine[0] != 0)
                std::memcpy(&vpid, p.m_Raster.m_PayloadId, 4);
            // A 16:9 HD picture, 4:3 SD: the classic driver's codes 2 and 1.
            aspect = p.m_Raster.m_Streams == 2 ? 2 : 1;
        }
        SimFbPut(reply, standard);
        SimFbPut(reply, vpid);
        SimFbPut(reply, std::uint32_t{0});
        SimFbPut(reply, aspect);
        return;
    }
    // One entry per channel of the tone; a port without a signal of its own reports none.
    const std::int32_t channels = p.m_HasSignal && !p.m_Fed && !p.m_Config.m_Tone.empty() ? p.m_Config.m_Channels : 0;
    SimFbPut(reply, channels);
    for (std::int32_t c = 0; c < channels; ++c) {
        SimWireAudioStatus a{};
        a.m_Index = c;
        a.m_Present = 1;
        a.m_Value = 48000;
        a.m_Kind = 1;
        a.m_NumStatusBytes = 24;
        SimSdiChannelStatusBytes(p.m_Raster.m_Streams == 2, a.m_Status);
        SimFbPut(reply, a);
    }
}

}  // namespace Platform::Devices
