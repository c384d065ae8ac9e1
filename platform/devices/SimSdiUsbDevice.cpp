/*
 * Turns frames of a generated SDI signal, or the bytes of a replayed file, into chunks written to
 * memory that a receiver registers. Answer() changes a port's state on the caller's thread; Run(),
 * on a thread of its own for a port with something to send, waits on that state, encodes a frame
 * and copies it into sub-buffers. Both work on the Port under its mutex, while the receiver takes
 * part through atomic fields in the area. An area has to be registered before a non-zero frame
 * mode can start the stream. SimSdiUsbEncodeFrame() holds the word format and is independent of
 * ports and threads.
 */
#include "platform/devices/SimSdiUsbDevice.h"

#include "platform/devices/SimTenBit.h"
#include "platform/devices/include/ZqSimRequests.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>

namespace Platform::Devices {

namespace {

constexpr std::uint32_t kSimUsbStart = 0xF0000000u;
constexpr std::uint32_t kSimUsbEnd = 0x000FFFFFu;
constexpr std::uint32_t kSimUsbRunEnd = 0x3FE;

// 10-bit symbols packed into little-endian 32-bit words from bit 0 up.
class SimUsbWords {
public:
    explicit SimUsbWords(std::vector<std::uint32_t>& out) : m_Out(out) {}
    void Put10(std::uint32_t v)
    {
        // At most 30 bits are pending here, so the 64-bit accumulator has room. The fourth symbol
        // from a boundary lands at bits 30 to 39: its two low bits finish one word and the other
        // eight start the next.
        m_Acc |= std::uint64_t(v & 0x3FF) << m_Bits;
        m_Bits += 10;
        if (m_Bits >= 32) {
            m_Out.push_back(std::uint32_t(m_Acc));
            m_Acc >>= 32;
            m_Bits -= 32;
        }
    }
    // n symbols: one at a time up to a word boundary, then sixteen (five words) at a time.
    void Put10Run(const std::uint16_t* s, std::int64_t n)
    {
        std::int64_t i = 0;
        // The bulk packer writes straight into m_Out, so pending bits have to go out first.
        // Sixteen symbols are exactly 160 bits, so a boundary comes after 15 symbols at the
        // latest.
        for (; i < n && m_Bits != 0; ++i)
            Put10(s[i]);
        if constexpr (std::endian::native == std::endian::little) {
            const std::int64_t bulk = (n - i) / 16 * 16;
            if (bulk > 0) {
                const std::size_t at = m_Out.size();
                m_Out.resize(at + std::size_t(bulk / 16 * 5));
                SimPackTenBit(s + i, bulk, reinterpret_cast<std::uint8_t*>(m_Out.data() + at));
                i += bulk;
            }
        }
        for (; i < n; ++i)
            Put10(s[i]);
    }
    void Pad()
    {
        if (m_Bits > 0)
            m_Out.push_back(std::uint32_t(m_Acc));
        m_Acc = 0;
        m_Bits = 0;
    }
    // Bytes from a word boundary, the last word padded with zeros.
    void PutBytes(const std::uint8_t* b, std::size_t n)
    {
        Pad();
        const std::size_t at = m_Out.size();
        // resize() fills the new words with zeros, which gives the padding and lets the big-endian
        // branch build words with |=. Five bytes take two words, the last three bytes zero.
        m_Out.resize(at + (n + 3) / 4);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(m_Out.data() + at, b, n);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                m_Out[at + i / 4] |= std::uint32_t(b[i]) << (8 * (i % 4));
        }
    }
    void Word(std::uint32_t w)
    {
        Pad();
        m_Out.push_back(w);
    }

private:
    std::vector<std::uint32_t>& m_Out;
    std::uint64_t m_Acc = 0;
    int m_Bits = 0;
};

// The whole ancillary packets among n words of one stream (stride apart), back to back.
void SimUsbPackets(const std::uint16_t* w, std::int32_t n, std::int32_t stride, std::vector<std::uint16_t>& run)
{
    run.clear();
    const auto at = [&](std::int32_t i) { return w[std::int64_t(i) * stride]; };
    for (std::int32_t i = 0; i + 6 < n;) {
        if ((at(i) & 0x3FC) != 0 || (at(i + 1) & 0x3FC) != 0x3FC || (at(i + 2) & 0x3FC) != 0x3FC) {
            ++i;
            continue;
        }
        // Seven words surround the data: three flags, two identifiers, the count and a checksum.
        // The count is in the low eight bits, so a count of 2 gives 9 words. A packet that would
        // run past the end is left out and ends the search.
        const std::int32_t length = (at(i + 5) & 0xFF) + 7;
        if (i + length > n)
            return;
        for (std::int32_t j = 0; j < length; ++j)
            run.push_back(at(i + j));
        i += length;
    }
}

// Line layout in words. It keeps a reference, so the raster has to outlive it, and hd stays
// declared before eav and sav, whose initialisers read it. An HD line holds two streams, so its
// sync words count twice: 2 x 8 at the start (EAV, line number, CRC) and 2 x 4 before the picture.
struct SimUsbGeometry {
    const SimSdiRaster& r;
    bool hd;
    std::int32_t perLine, blanking, eav, sav, active;
    explicit SimUsbGeometry(const SimSdiRaster& raster)
        : r(raster), hd(raster.m_Streams == 2), perLine(raster.WordsPerLine()), blanking(raster.BlankingWords()),
          eav(hd ? 16 : 4), sav(hd ? 8 : 4), active(2 * raster.m_ActiveSamples)
    {
    }
    std::int32_t RowOf(std::int32_t line) const { return (line - r.m_FirstSdiLine + r.m_Lines) % r.m_Lines; }
    std::int32_t FieldFirst(int field) const { return r.m_Active[field - 1][0]; }
    std::int32_t FieldLines(int field) const { return r.m_Active[field - 1][1] - r.m_Active[field - 1][0] + 1; }
};

// A picture row reduced by k from the k lines that end with SDI line `last`: each Cb Y Cr Y group
// of k groups keeps the chroma of the first group on the last line, each luma the mean of k x k.
void SimUsbScaledRow(const SimUsbGeometry& g, const std::uint16_t* words, std::int32_t last, std::int32_t k,
                     std::uint8_t* out)
{
    const std::int64_t rowLast = g.RowOf(last);
    // Only this first row goes through RowOf() and the others are counted up from it, so the k
    // lines must not straddle the end of the raster.
    const std::int64_t row0 = g.RowOf(last - (k - 1));
    const std::int32_t n = g.active / k;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t grp = i / 4, q = i % 4;
        // An output group of four covers 4 * k input words. With k = 2, output 7 is the second
        // luma of group 1: base is 8 words into the picture, and the lumas at base + 5 and base +
        // 7 are read on both lines.
        const std::int32_t base = g.blanking + grp * 4 * k;
        std::uint32_t v;
        if (q == 0 || q == 2) {
            v = words[rowLast * g.perLine + base + q];
        } else {
            std::uint32_t sum = 0;
            const std::int32_t half = q == 1 ? 0 : 1;
            for (std::int32_t rr = 0; rr < k; ++rr)
                for (std::int32_t y = 0; y < k; ++y)
                    sum += words[(row0 + rr) * g.perLine + base + 2 * (half * k + y) + 1];
            // Rounds down, then loses two bits below: lumas 400, 401, 402 and 404 sum to 1607, the
            // mean is 401 and the byte 100.
            v = sum / std::uint32_t(k) / std::uint32_t(k);
        }
        out[i] = std::uint8_t((v & 0x3FF) >> 2);
    }
}

// One stream's run (or two interleaved, C first), each ending with 0x3FE.
void SimUsbPutRun(SimUsbWords& out, const SimUsbGeometry& g, const std::uint16_t* part, std::int32_t words,
                  std::vector<std::uint16_t>& c, std::vector<std::uint16_t>& y)
{
    if (!g.hd) {
        SimUsbPackets(part, words, 1, y);
        for (std::uint16_t s : y)
            out.Put10(s);
        out.Put10(kSimUsbRunEnd);
        return;
    }
    SimUsbPackets(part, words / 2, 2, c);
    SimUsbPackets(part + 1, words / 2, 2, y);
    c.push_back(kSimUsbRunEnd);
    y.push_back(kSimUsbRunEnd);
    // When the shorter run is used up, the rest of the longer one follows without gaps. With no C
    // packets and one 9-word Y packet the output is 3FE, the nine words, 3FE. Padding is left to
    // the caller, who may add a symbol first.
    for (std::size_t j = 0; j < std::max(c.size(), y.size()); ++j) {
        if (j < c.size())
            out.Put10(c[j]);
        if (j < y.size())
            out.Put10(y[j]);
    }
}

}  // namespace

void SimSdiUsbEncodeFrame(const SimSdiSignal& signal, std::int64_t signalFrame, std::int32_t mode,
                          std::uint8_t sequence, std::vector<std::uint32_t>& out, SimSdiUsbScratch& scratch)
{
    // Nothing has been appended yet, so `out` stays as it was for a mode that is not streamed.
    if (mode < 1 || (mode > 10 && mode != 15))
        return;
    std::vector<std::uint16_t>& frame = scratch.m_Frame;
    signal.Frame(signalFrame, frame, scratch.m_Signal);
    const SimUsbGeometry g(signal.Raster());
    const SimSdiRaster& r = g.r;
    SimUsbWords w(out);
    w.Word(kSimUsbStart);
    w.Word(std::uint32_t(sequence) | std::uint32_t(mode) << 8);
    const std::int32_t fields = r.m_Interlaced ? 2 : 1;
    const auto activeWords = [&](std::int32_t line) {
        return frame.data() + std::int64_t(g.RowOf(line)) * g.perLine + g.blanking;
    };
    std::vector<std::uint8_t>& bytes = scratch.m_Bytes;
    bytes.clear();
    switch (mode) {
    case 2:
        w.Put10Run(frame.data(), std::int64_t(frame.size()));
        break;
    case 15:
        bytes.resize(frame.size());
        SimUpperEightBits(frame.data(), std::int64_t(frame.size()), bytes.data());
        w.PutBytes(bytes.data(), bytes.size());
        break;
    case 7:
    case 8:
        // An interlaced picture goes field by field, not in top-to-bottom order. In mode 7 the
        // packing carries on across lines, and the padding comes only with the end word.
        for (int f = 1; f <= fields; ++f)
            for (std::int32_t j = 0; j < g.FieldLines(f); ++j) {
                if (mode == 7) {
                    w.Put10Run(activeWords(g.FieldFirst(f) + j), g.active);
                } else {
                    // Lines are collected first because PutBytes() aligns to a word on each call;
                    // a single call puts the padding only at the end of the picture.
                    const std::size_t at = bytes.size();
                    bytes.resize(at + std::size_t(g.active));
                    SimUpperEightBits(activeWords(g.FieldFirst(f) + j), g.active, bytes.data() + at);
                }
            }
        if (mode == 8)
            w.PutBytes(bytes.data(), bytes.size());
        break;
    case 9:
    case 10: {
        const std::int32_t k = mode == 9 ? 2 : 4;
        std::int32_t lines = 0;
        for (int f = 1; f <= fields; ++f)
            lines += g.FieldLines(f);
        for (int f = 1; f <= fields; ++f)
            for (std::int32_t j = k - 1; j < g.FieldLines(f); j += k) {
                const std::size_t at = bytes.size();
                bytes.resize(at + std::size_t(g.active / k));
                SimUsbScaledRow(g, frame.data(), g.FieldFirst(f) + j, k, bytes.data() + at);
            }
        // Lines left over in a field give no row, yet the size counts both fields together. Two
        // fields of 243 lines at k = 2 give 121 rows each, while 486 / 2 is 243, so one row of
        // zeros is added.
        bytes.resize(std::size_t(lines / k) * std::size_t(g.active / k), 0);
        w.PutBytes(bytes.data(), bytes.size());
        break;
    }
    default: {
        // Line after line: ancillary packets, the line header, the picture.
        const std::int32_t k = mode == 5 ? 2 : mode == 6 ? 4 : 1;
        std::vector<std::uint16_t>& c = scratch.m_C;
        std::vector<std::uint16_t>& y = scratch.m_Y;
        std::vector<std::uint8_t>& row = scratch.m_Row;
        row.resize(std::size_t(g.active));
        for (std::int32_t j = 0; j < r.m_Lines; ++j) {
            const std::int32_t line = SimSdiRasterLine(r, j);
            const std::uint16_t* words = frame.data() + std::int64_t(j) * g.perLine;
            const bool blankingLine = !SimSdiRasterActive(r, line);
            const int field = SimSdiRasterField(r, line);
            SimUsbPutRun(w, g, words + g.eav, g.blanking - g.eav - g.sav, c, y);
            // The header symbol is packed directly behind the run's last symbol, so Pad() must not
            // come before it. A blanking line of field 2 gives 0x180.
            w.Put10(std::uint32_t(field == 2 ? 0x100 : 0) | (blankingLine ? 0x80u : 0u));
            w.Pad();
            if (blankingLine) {
                SimUsbPutRun(w, g, words + g.blanking, g.active, c, y);
                w.Pad();
                continue;
            }
            if (mode == 1 || (line - g.FieldFirst(field)) % k != k - 1)
                continue;
            if (mode == 3) {
                w.Put10Run(activeWords(line), g.active);
                w.Pad();
            } else if (mode == 4) {
                SimUpperEightBits(activeWords(line), g.active, row.data());
                w.PutBytes(row.data(), std::size_t(g.active));
            } else {
                SimUsbScaledRow(g, frame.data(), line, k, row.data());
                w.PutBytes(row.data(), std::size_t(g.active / k));
            }
        }
    }
    }
    w.Word(kSimUsbEnd);
}

std::vector<std::uint32_t> SimSdiUsbEncodeFrame(const SimSdiSignal& signal, std::int64_t signalFrame,
                                                std::int32_t mode, std::uint8_t sequence)
{
    std::vector<std::uint32_t> out;
    SimSdiUsbScratch scratch;
    SimSdiUsbEncodeFrame(signal, signalFrame, mode, sequence, out, scratch);
    return out;
}

// ---- The device ----

struct SimSdiUsbDevice::Port {
    // The members down to m_OverflowWaitNs are set before the thread starts and stay unchanged,
    // which is why Run() can encode from m_Signal without the mutex.
    SimSdiFbPortConfig m_Config;
    SimSdiSignal m_Signal;
    bool m_HasSignal = false;
    std::vector<std::uint8_t> m_Stream;  // stream="FILE"
    bool m_Replay = false;
    std::int64_t m_PeriodNs = 40000000;  // on the device's frame clock, slowed
    std::int64_t m_OverflowWaitNs = 200000000;

    // Guards the state below and the device's own access to the area.
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::uint8_t* m_Area = nullptr;
    std::int32_t m_NumSub = 0;
    std::int32_t m_WriteIndex = 0;
    bool m_Running = false;
    std::int32_t m_Mode = 0;
    // Lets Run() tell a chunk cut for an earlier stream from one of the current stream.
    std::uint64_t m_Restarts = 0;
    std::uint8_t m_NextSequence = 0;
    std::int64_t m_SignalNext = 0;
    std::size_t m_ReplayAt = 0;
    bool m_StartWithEnd = false;
    bool m_Stop = false;
    int m_Overflows = 0;
    std::thread m_Thread;

    std::atomic_ref<std::int32_t> Field(std::int32_t offset)
    {
        // Atomic access needs an aligned integer: Answer() accepts only addresses divisible by 8,
        // and the offsets used are multiples of 4.
        return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(m_Area + offset));
    }
    std::atomic_ref<std::int32_t> Filled(std::int32_t i) { return Field(20 + 8 * i); }
    std::uint8_t* Sub(std::int32_t i)
    {
        // With 4 sub-buffers the first begins at byte 52 and the second at byte 262196.
        return m_Area + 20 + 8 * std::int64_t(m_NumSub) + std::int64_t(i) * kSimUsbSubBufferSize;
    }
    // Under the mutex: clears what the device filled and begins again at sub-buffer 0.
    void Restart()
    {
        // Needs a registered area. The first index is set to 0 after the flags, with release
        // order, so a receiver that reads the 0 with acquire order also sees them cleared.
        // Sequence, signal frame and replay position carry on; registering an area is what resets
        // them.
        for (std::int32_t i = 0; i < m_NumSub; ++i)
            Filled(i).store(0, std::memory_order_release);
        m_WriteIndex = 0;
        ++m_Restarts;
        m_Running = true;
        m_StartWithEnd = true;
        Field(16).store(0, std::memory_order_release);
        m_Wake.notify_all();
    }
};

SimSdiUsbDevice::SimSdiUsbDevice(const std::vector<SimSdiFbPortConfig>& ports, std::int32_t slowdown)
    : m_slowdown(std::max<std::int32_t>(slowdown, 1))
{
    for (const SimSdiFbPortConfig& c : ports) {
        if (!c.Present() || c.m_Output) {
            // An empty entry keeps the vector index equal to the port number.
            m_ports.push_back(nullptr);
            continue;
        }
        auto p = std::make_unique<Port>();
        p->m_Config = c;
        if (!c.m_Stream.empty()) {
            p->m_Replay = SimReadSdiFile(c.m_Stream, p->m_Stream);
        } else {
            p->m_HasSignal = SimLoadSdiSignal(c, p->m_Signal, nullptr);
        }
        SimSdiRaster raster;
        // A rate of 30000/1001 gives 33366666 ns. A standard without a raster keeps the 40 ms
        // default.
        if (SimSdiRasterOf(c.m_Standard, raster))
            p->m_PeriodNs = 1000000000LL * raster.m_RateDen / raster.m_RateNum;
        p->m_PeriodNs *= m_slowdown;
        p->m_OverflowWaitNs *= m_slowdown;
        // The thread can keep a plain pointer because the Port stays at its heap address when the
        // vector takes it over or grows.
        Port* raw = p.get();
        if (p->m_Replay || p->m_HasSignal)
            p->m_Thread = std::thread([raw] { Run(*raw); });
        m_ports.push_back(std::move(p));
    }
}

SimSdiUsbDevice::~SimSdiUsbDevice()
{
    for (auto& p : m_ports)
        if (p)
            StopThread(*p);
}

void SimSdiUsbDevice::StopThread(Port& p)
{
    {
        // Set under the mutex so that Run() cannot miss it between testing the flag and starting
        // to wait.
        std::lock_guard<std::mutex> lock(p.m_Mutex);
        p.m_Stop = true;
        p.m_Area = nullptr;
        p.m_Running = false;
    }
    p.m_Wake.notify_all();
    // Joined without the lock, which Run() needs to leave its loop. After Unplug() the destructor
    // finds nothing left to join.
    if (p.m_Thread.joinable())
        p.m_Thread.join();
}

void SimSdiUsbDevice::Unplug()
{
    for (auto& p : m_ports)
        if (p)
            StopThread(*p);
}

int SimSdiUsbDevice::Overflows(int portIndex) const
{
    if (portIndex < 0 || std::size_t(portIndex) >= m_ports.size() || !m_ports[std::size_t(portIndex)])
        return 0;
    Port& p = *m_ports[std::size_t(portIndex)];
    std::lock_guard<std::mutex> lock(p.m_Mutex);
    return p.m_Overflows;
}

// The stream of one port: frames (or the replayed file) cut into sub-buffers as they free.
void SimSdiUsbDevice::Run(Port& p)
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(p.m_Mutex);
    Clock::time_point due = Clock::now();
    std::uint64_t seen = 0;
    // A frame's words and what making them needs, kept from frame to frame.
    std::vector<std::uint32_t> words;
    SimSdiUsbScratch scratch;
    // One chunk into the next sub-buffer once it is free (the replay waits until every earlier
    // chunk was taken); false on a restart, a stop or an overflow.
    const auto push = [&](const std::uint8_t* data, std::int32_t bytes, std::uint64_t restarts) -> bool {
        const auto deadline = Clock::now() + std::chrono::nanoseconds(p.m_OverflowWaitNs);
        for (;;) {
            // Tested again after each wait, since waiting releases the mutex and Answer() may have
            // removed or replaced the area meanwhile.
            if (p.m_Stop || !p.m_Running || p.m_Area == nullptr || p.m_Restarts != restarts)
                return false;
            bool free = p.Filled(p.m_WriteIndex).load(std::memory_order_acquire) == 0;
            if (free && p.m_Replay) {
                // With the whole ring required to be empty, at most one chunk of the file is
                // outstanding. The replay has no deadline, so a slow receiver delays it without an
                // overflow.
                for (std::int32_t i = 0; i < p.m_NumSub && free; ++i)
                    free = p.Filled(i).load(std::memory_order_acquire) == 0;
                // Freed by a receiver beginning again, not taken: wait for its restart.
                if (free && p.Field(16).load(std::memory_order_acquire) == -1) {
                    p.m_Wake.wait_for(lock, std::chrono::milliseconds(1));
                    continue;
                }
                if (!free) {
                    p.m_Wake.wait_for(lock, std::chrono::milliseconds(1));
                    continue;
                }
            }
            if (free)
                break;
            if (!p.m_Replay && Clock::now() >= deadline) {
                p.Field(4).store(1, std::memory_order_release);
                ++p.m_Overflows;
                p.m_Running = false;
                return false;
            }
            // The receiver frees a sub-buffer by writing to memory, which wakes no condition
            // variable, hence the polling.
            p.m_Wake.wait_for(lock, std::chrono::milliseconds(1));
        }
        const std::int32_t i = p.m_WriteIndex;
        // Data and byte count are written before the flag, so a receiver that reads the flag as 1
        // with acquire order finds both complete. The callers cut chunks to at most one
        // sub-buffer.
        std::memcpy(p.Sub(i), data, std::size_t(bytes));
        std::memcpy(p.m_Area + 20 + 8 * i + 4, &bytes, 4);
        p.Filled(i).store(1, std::memory_order_release);
        p.m_WriteIndex = (i + 1) % p.m_NumSub;
        return true;
    };
    while (!p.m_Stop) {
        if (!p.m_Running || p.m_Area == nullptr) {
            p.m_Wake.wait(lock);
            continue;
        }
        const std::uint64_t restarts = p.m_Restarts;
        if (restarts != seen) {
            // A restart begins a new schedule, with the first frame one period from now.
            seen = restarts;
            due = Clock::now();
        }
        if (p.m_Replay) {
            if (p.m_ReplayAt >= p.m_Stream.size()) {
                p.m_Wake.wait(lock);
                continue;
            }
            const auto n = std::int32_t(std::min<std::size_t>(kSimUsbSubBufferSize, p.m_Stream.size() - p.m_ReplayAt));
            // The position moves only after a successful push, so a chunk refused by a stop or
            // restart is not lost.
            if (push(p.m_Stream.data() + p.m_ReplayAt, n, restarts))
                p.m_ReplayAt += std::size_t(n);
            continue;
        }
        // Frame after frame at the standard's rate; a late frame goes at once.
        due += std::chrono::nanoseconds(p.m_PeriodNs);
        const Clock::time_point now = Clock::now();
        // More than two periods behind, the missed time is given up. At 40 ms, a frame 90 ms late
        // moves the schedule to now; one 60 ms late keeps it, and the next frame, already 20 ms
        // late, follows at once.
        if (due < now - std::chrono::nanoseconds(2 * p.m_PeriodNs))
            due = now;
        p.m_Wake.wait_until(lock, due, [&] { return p.m_Stop || !p.m_Running || p.m_Restarts != restarts; });
        if (p.m_Stop || !p.m_Running || p.m_Restarts != restarts)
            continue;
        // The counters advance before the unlock, so a mode request that arrives during encoding
        // is answered with the count of the following frame.
        const std::int32_t mode = p.m_Mode;
        const std::uint8_t sequence = p.m_NextSequence++;
        const std::int64_t k = p.m_SignalNext++;
        const bool end = p.m_StartWithEnd;
        p.m_StartWithEnd = false;
        // Encoding runs unlocked so that requests need not wait for it. If the stream restarts
        // meanwhile, push() sees another restart count and the frame is dropped.
        lock.unlock();
        words.clear();
        if (end)
            words.push_back(kSimUsbEnd);
        SimSdiUsbEncodeFrame(p.m_Signal, k, mode, sequence, words, scratch);
        lock.lock();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
        const std::size_t total = words.size() * 4;
        for (std::size_t at = 0; at < total;) {
            const auto n = std::int32_t(std::min<std::size_t>(kSimUsbSubBufferSize, total - at));
            if (!push(bytes + at, n, restarts))
                break;
            at += std::size_t(n);
        }
    }
}

// ---- Requests ----

bool SimSdiUsbDevice::Answer(const SimIoPtr& io)
{
    const std::uint32_t code = io->Code();
    if (code < kSimReqUsbSdiBase || code > kSimReqUsbSdiLast)
        return false;
    const auto& in = io->Request();
    std::vector<std::uint8_t> reply;
    const auto put = [&reply](const auto& v) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
        reply.insert(reply.end(), b, b + sizeof v);
    };
    // A request too short to name a port keeps -2 and fails the range check below; -1 asks about
    // the device as a whole.
    std::int32_t portIndex = -2;
    if (in.size() >= 4)
        std::memcpy(&portIndex, in.data(), 4);
    if (code == kSimReqUsbStatus && portIndex == -1) {
        put(std::uint32_t{0});
        io->Complete(0, reply);
        return true;
    }
    if (portIndex < 0 || std::size_t(portIndex) >= m_ports.size()) {
        io->Complete(kSimErrInvalidArg);
        return true;
    }
    Port* pp = m_ports[std::size_t(portIndex)].get();
    if (pp == nullptr) {
        io->Complete(kSimErrNotSupported);
        return true;
    }
    Port& p = *pp;
    std::lock_guard<std::mutex> lock(p.m_Mutex);
    switch (code) {
    case kSimReqUsbSubBufSize:
        put(std::int32_t{kSimUsbSubBufferSize});
        break;
    case kSimReqUsbClockSlowdown:
        put(m_slowdown);
        break;
    case kSimReqUsbStatus:
        put(std::uint32_t{0});
        break;
    case kSimReqUsbDetect:
        put(std::int64_t{p.m_Config.m_Detected != -1 ? p.m_Config.m_Detected : p.m_Config.m_Standard});
        break;
    case kSimReqUsbFrameMode: {
        std::int32_t mode = -1;
        if (in.size() < 8 || (std::memcpy(&mode, in.data() + 4, 4), mode < 0 || mode > 15)) {
            io->Complete(kSimErrInvalidArg);
            return true;
        }
        if (mode == 0) {
            p.m_Running = false;
        } else {
            p.m_Mode = mode;
            // A running stream is left alone, and Run() reads the new mode at its next frame,
            // unless the receiver wrote -1 as the first index. A port with nothing to send stores
            // the mode and still answers.
            if (p.m_Area != nullptr && (p.m_Replay || p.m_HasSignal) &&
                (!p.m_Running || p.Field(16).load(std::memory_order_acquire) == -1))
                p.Restart();
        }
        p.m_Wake.notify_all();
        put(std::int32_t{p.m_NextSequence});
        break;
    }
    case kSimReqUsbArea: {
        std::int32_t command = 0, size = 0;
        std::uint64_t address = 0;
        if (in.size() < 20) {
            io->Complete(kSimErrInvalidArg);
            return true;
        }
        std::memcpy(&command, in.data() + 4, 4);
        std::memcpy(&size, in.data() + 8, 4);
        std::memcpy(&address, in.data() + 12, 8);
        // Run() touches the area only under the mutex held here, so once this is answered it
        // writes nothing more there.
        if (command == 2) {
            p.m_Area = nullptr;
            p.m_Running = false;
            p.m_Wake.notify_all();
            break;
        }
        auto* area = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
        std::uint32_t total = 0, n = 0;
        if (command != 1 || area == nullptr || address % 8 != 0 || size < 20) {
            io->Complete(kSimErrInvalidArg);
            return true;
        }
        std::memcpy(&total, area, 4);
        std::memcpy(&n, area + 12, 4);
        // Summed in 64 bits so that a large n cannot wrap; four sub-buffers need 20 + 4 * 262152 =
        // 1048628 bytes. An n of 0 would make the index step in Run() a division by zero.
        if (total != std::uint32_t(size) || n == 0 ||
            20 + std::uint64_t(n) * (8 + std::uint64_t(kSimUsbSubBufferSize)) > std::uint64_t(size)) {
            io->Complete(kSimErrInvalidArg);
            return true;
        }
        p.m_Area = area;
        p.m_NumSub = std::int32_t(n);
        // The stream stays off until the next non-zero frame-mode request.
        p.m_Running = false;
        // A receiver's stream begins with frame 0 of the signal, counted from 0.
        p.m_SignalNext = 0;
        p.m_NextSequence = 0;
        p.m_ReplayAt = 0;
        break;
    }
    default:
        io->Complete(kSimErrNotSupported);
        return true;
    }
    io->Complete(0, reply);
    return true;
}

}  // namespace Platform::Devices
