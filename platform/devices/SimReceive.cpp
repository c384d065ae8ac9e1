#include "platform/devices/SimReceive.h"
#include "platform/devices/SimL3Frames.h"

#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimDemod.h"
#include "platform/devices/SimDriverNodes.h"
#include "platform/devices/SimFileWindow.h"
#include "platform/devices/include/ZqSimRequests.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>

namespace Platform::Devices {

namespace {

constexpr int kSimRxBasebandUnit = 64;
constexpr std::size_t kSimMemlessUnit = 212;
constexpr int kSimCapAvenc = 87;
constexpr int kSimCapSpi = 100;
// What the receive path counts after a clear before its first unit.
constexpr std::uint64_t kSimMemlessLead = 1024;
constexpr std::int32_t kSimIoStd = 1;
constexpr std::int32_t kSimIoStdAsi = 34;
constexpr std::int32_t kSimIoStdSdi = 47;
constexpr std::int32_t kSimIoStdDemod = 37;

std::int64_t SimRxNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename T>
bool SimRxTake(const std::vector<std::uint8_t>& in, std::size_t at, T& value)
{
    if (in.size() < at + sizeof(T)) return false;
    std::memcpy(&value, in.data() + at, sizeof(T));
    return true;
}

template <typename T>
std::vector<std::uint8_t> SimRxReply(const T& value)
{
    std::vector<std::uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

bool SimRxModeValid(std::int32_t mode)
{
    if ((mode & 0x1000) != 0) {
        // SDI: full frames or active video, compressed, 10-bit, time stamps.
        const std::int32_t base = mode & ~(0x2000 | 0x4000 | 0x1000000 | 0x2000000);
        return base == 0x1100 || base == 0x1200;
    }
    if ((mode & ~0x100001F) != 0) return false;
    const std::int32_t fmt = mode & 0x1F;
    return fmt == 17 || fmt == 18 || fmt == 19 || fmt == 20 || fmt == 24 || fmt == 25;
}

}  // namespace

// One port's receiver, under the card's lock.
class SimRxPort {
public:
    explicit SimRxPort(const SimPortInput& input) : m_input(input)
    {
        // Left uninitialised: the pages are touched only as data arrives.
        m_fifo.m_Size = static_cast<std::size_t>(std::max(input.m_FifoSize, 4096));
        m_fifo.m_Bytes.reset(new std::uint8_t[m_fifo.m_Size]);
    }

    const SimPortInput& Input() const { return m_input; }
    // A demodulator port's lock: its input plays only while it is locked, from where it stopped.
    void SetDemod(std::shared_ptr<SimDemodPort> demod) { m_demod = std::move(demod); }
    bool Gated() const { return m_demod != nullptr; }
    bool Open() const { return m_demod == nullptr || m_demod->Locked(); }

    // The file is read at the first start of reception; a file that holds no transport stream of
    // 188 or 204-byte packets gives no signal.
    void Load()
    {
        if (m_loaded) return;
        m_loaded = true;
        m_sdi.Load(m_input.m_Sdi);
        if (m_input.m_TsFile.empty() || m_input.m_RateBps <= 0) return;
        if (!m_file.Open(m_input.m_TsFile)) return;
        const std::uint64_t size = m_file.Size();
        if (m_input.m_BbFrames) {
            // Whole frames of the MODCOD's size; the device frames each as it delivers it.
            m_packetSize = static_cast<std::int32_t>(SimS2FrameBytes(m_input.m_Modcod));
            m_packets = m_packetSize > 0 ? size / static_cast<std::uint64_t>(m_packetSize) : 0;
            if (m_packets == 0) m_packetSize = 0;
            m_pls = SimS2PlsByte(m_input.m_Modcod, m_input.m_Pilots);
            return;
        }
        if (m_input.m_Baseband) {
            m_packetSize = kSimRxBasebandUnit;
            m_packets = size / kSimRxBasebandUnit;
            if (m_packets == 0) m_packetSize = 0;
            return;
        }
        for (int size188or204 : {188, 204}) {
            const std::uint64_t unit = static_cast<std::uint64_t>(size188or204);
            const std::uint64_t n = size / unit;
            if (n == 0) continue;
            const std::uint64_t probe = std::min<std::uint64_t>(n, 8);
            const std::uint8_t* head = m_file.At(0, static_cast<std::size_t>(probe * unit));
            bool synced = head != nullptr;
            for (std::uint64_t k = 0; k < probe && synced; ++k) synced = head[k * unit] == 0x47;
            if (synced) {
                m_packetSize = size188or204;
                m_packets = n;
                break;
            }
        }
    }

    bool Signal() const { return m_packetSize != 0; }

    // Loop-back: the input stops while it is on and goes on from where it was after it.
    void SetLoopBack(bool on)
    {
        if (on == m_loopBack) return;
        Advance();
        m_loopBack = on;
        if (!on) {
            m_base += m_emitted;
            m_emitted = 0;
            m_start = SimRxNowNs();
        }
    }
    // One byte written to the loop-back data register.
    void LoopBackByte(std::uint8_t byte)
    {
        if (!m_loopBack || m_control != 1) return;
        if (m_load >= m_fifo.size()) {
            m_overflowStatus = m_overflowLatched = true;
            return;
        }
        Put(&byte, 1);
    }

    // The line standard the port is set to receive (0: not SDI); the SDI signal locks when it is
    // the file's.
    void SetSdiStandard(std::int32_t lines)
    {
        if (lines == m_sdiStandard) return;
        Advance();
        m_sdiStandard = lines;
    }
    bool SdiLocked() const { return m_sdiStandard != 0 && m_sdi.Count() > 0 && m_sdi.Lines() == m_sdiStandard; }
    std::int32_t PacketSize() const { return m_packetSize; }

    void SetControl(std::int32_t value)
    {
        Advance();
        if (value == 1 && m_control == 0) {
            Load();
            m_start = SimRxNowNs();
            m_emitted = 0;
            m_base = 0;
            m_gateOpen = m_demod == nullptr;
            // The SDI signal runs on from its first start; reception picks it up at the next frame.
            if (m_sdiEpoch == 0) m_sdiEpoch = m_start;
            m_sdiEmitted = m_sdi.FramesDue(m_start - m_sdiEpoch);
        }
        m_control = value;
    }
    std::int32_t Control() const { return m_control; }
    void SetMode(std::int32_t mode)
    {
        Advance();
        m_mode = mode;
    }
    std::int32_t Mode() const { return m_mode; }

    // Produces the packets (or SDI frames) due by now.
    void Advance()
    {
        if (m_loopBack) return;
        if (m_control == 1 && (m_mode & 0x1000) != 0) {
            AdvanceSdi();
            return;
        }
        if (m_control != 1 || m_packetSize == 0 || (m_mode & 0x1000) != 0) return;
        if (m_demod != nullptr) {
            const bool open = m_demod->Locked();
            if (!open) {
                m_gateOpen = false;
                return;
            }
            if (!m_gateOpen) {
                // The lock came (again): the input goes on from the packet it had reached.
                m_gateOpen = true;
                m_base += m_emitted;
                m_emitted = 0;
                m_start = SimRxNowNs();
            }
        }
        const std::int64_t elapsed = SimRxNowNs() - m_start;
        if (elapsed <= 0) return;
        using Wide = unsigned __int128;
        std::uint64_t due = static_cast<std::uint64_t>(static_cast<Wide>(elapsed) * static_cast<Wide>(m_input.m_RateBps) /
                                                       (Wide{8000000000ULL} * static_cast<Wide>(m_packetSize)));
        if (!m_input.m_Loop) due = std::min<std::uint64_t>(due, m_packets > m_base ? m_packets - m_base : 0);
        if (due <= m_emitted) return;
        if (m_input.m_BbFrames) {
            AdvanceFrames(due);
            return;
        }
        const std::size_t unit = UnitSize();
        const std::uint64_t room = (m_fifo.size() - m_load) / unit;
        const std::uint64_t count = due - m_emitted;
        const std::uint64_t taken = std::min(count, room);
        for (std::uint64_t k = 0; k < taken; ++k) Produce(m_base + m_emitted + k);
        if (taken < count) {
            m_overflowStatus = true;
            m_overflowLatched = true;
        } else {
            m_overflowStatus = false;
        }
        m_emitted = due;
    }

    std::int32_t Read(std::uint8_t* dst, std::int32_t n)
    {
        Advance();
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), m_load);
        const std::size_t first = std::min(take, m_fifo.size() - m_head);
        std::memcpy(dst, m_fifo.data() + m_head, first);
        std::memcpy(dst + first, m_fifo.data(), take - first);
        m_head = (m_head + take) % m_fifo.size();
        m_load -= take;
        return static_cast<std::int32_t>(take);
    }

    std::int32_t Load32()
    {
        Advance();
        return static_cast<std::int32_t>(m_load);
    }
    std::int32_t FifoSize() const { return static_cast<std::int32_t>(m_fifo.size()); }

    void Flags(std::int32_t& status, std::int32_t& latched)
    {
        Advance();
        status = m_overflowStatus ? 2 : 0;
        latched = m_overflowLatched ? 2 : 0;
    }
    void ClearFlags(std::int32_t flags)
    {
        Advance();
        if ((flags & 2) != 0) m_overflowLatched = false;
    }
    void Reset(std::int32_t mode)
    {
        Advance();
        m_head = 0;
        m_load = 0;
        if (mode == 1) {
            m_control = 0;
            m_mode = 17;
            m_overflowStatus = m_overflowLatched = false;
        }
    }

    // ---- Memoryless reception ----
    // The host buffer the port writes its units into; false for a size that is no whole number
    // of units.
    bool MemlessSetup(std::uint8_t* host, std::size_t size)
    {
        AdvanceMemless();
        if (host == nullptr || size < kSimMemlessUnit || size % kSimMemlessUnit != 0) return false;
        m_mlHost = host;
        m_mlSize = size;
        m_mlRunning = false;
        return true;
    }
    bool MemlessStart(const std::uint8_t* host, std::size_t size)
    {
        AdvanceMemless();
        if (m_mlHost == nullptr || host != m_mlHost || size != m_mlSize) return false;
        m_mlRunning = true;
        m_mlStart = SimRxNowNs();
        m_mlEmitted = 0;
        return true;
    }
    void MemlessStop()
    {
        AdvanceMemless();
        m_mlRunning = false;
        m_mlHost = nullptr;
        m_mlSize = 0;
    }
    // Register 8 of the "RX" block after a write of `mask`: bit 3 empties the receive path, bit 0
    // enables it.
    void MemlessControl(std::uint32_t reg, std::uint32_t mask)
    {
        AdvanceMemless();
        if ((mask & 0x8) != 0 && (reg & 0x8) != 0) {
            m_mlBytes = 0;
            m_mlUnits = 0;
            m_mlEmitted = 0;
            m_mlStart = SimRxNowNs();
        }
        const bool enable = (reg & 1) != 0;
        if (enable && !m_mlEnabled) {
            Load();
            m_mlStart = SimRxNowNs();
            m_mlEmitted = 0;
        }
        m_mlEnabled = enable;
    }
    std::uint32_t MemlessCount()
    {
        AdvanceMemless();
        return static_cast<std::uint32_t>(kSimMemlessLead + m_mlBytes);
    }
    // The packet-size field of register 12: 0 none, 2 188 bytes, 3 204 bytes.
    std::uint32_t MemlessPacketSizeCode() const { return m_packetSize == 188 ? 2 : m_packetSize == 204 ? 3 : 0; }

    // Whether the port takes receive mode 21: a DVB-S2 demodulator with baseband frames.
    bool FramesBaseband() const { return m_input.m_BbFrames; }

private:
    // Baseband frames up to `due`, each framed as the demodulator delivers it in receive mode 21
    // and put whole into the FIFO if it fits (else it is lost and the overflow flags say so); in
    // the other modes nothing. A dummy frame is counted and not delivered.
    void AdvanceFrames(std::uint64_t due)
    {
        const bool l3 = (m_mode & ~0x1000000) == 21;
        bool lost = false;
        std::uint8_t out[4 + 4 + 10 + 7274];
        for (std::uint64_t n = m_emitted; n < due; ++n) {
            if (!l3) continue;
            const std::uint64_t k = m_base + n;
            const std::size_t size = static_cast<std::size_t>(m_packetSize);
            const std::uint8_t* bare = m_file.At((k % m_packets) * size, size);
            if (bare == nullptr || SimS2DummyFrame(bare, size)) continue;
            std::size_t at = 0;
            if ((m_mode & 0x1000000) != 0) {
                // The frame's arrival in ticks of the 54 MHz clock.
                const auto ticks = static_cast<std::uint64_t>(m_start) * 54 / 1000 +
                                   static_cast<std::uint64_t>(static_cast<unsigned __int128>(k) * size * 8 * 54000000 /
                                                              static_cast<std::uint64_t>(m_input.m_RateBps));
                for (int b = 0; b < 4; ++b) out[b] = static_cast<std::uint8_t>(ticks >> (8 * b));
                at = 4;
            }
            at += SimL3Frame(bare, std::min(size, sizeof out - 8), m_pls, static_cast<std::uint8_t>(k), out + at);
            if (m_fifo.size() - m_load < at) {
                lost = true;
                continue;
            }
            Put(out, at);
        }
        m_overflowStatus = lost;
        if (lost) m_overflowLatched = true;
        m_emitted = due;
    }

    // Whole frames of the SDI signal, each into the FIFO if it fits (else the overflow flags).
    void AdvanceSdi()
    {
        if (!SdiLocked()) return;
        std::uint64_t due = m_sdi.FramesDue(SimRxNowNs() - m_sdiEpoch);
        // A generated signal runs on; a file plays once unless looped.
        if (!m_input.m_Loop && m_input.m_Sdi.m_Standard == -1) due = std::min<std::uint64_t>(due, m_sdi.Count());
        const std::size_t stampWords = (m_mode & 0x1000000) != 0 ? 1 : (m_mode & 0x2000000) != 0 ? 2 : 0;
        for (; m_sdiEmitted < due; ++m_sdiEmitted) {
            const std::vector<std::uint8_t>& stored = m_sdi.Store(static_cast<std::size_t>(m_sdiEmitted), m_mode);
            std::size_t bytes = stored.size();
            if (static_cast<std::int64_t>(m_sdiEmitted) == m_input.m_Sdi.m_ShortFrame)
                bytes -= std::min<std::size_t>(bytes, static_cast<std::size_t>(m_input.m_Sdi.m_ShortBytes));
            if (m_fifo.size() - m_load < bytes + 4 * stampWords) {
                m_overflowStatus = m_overflowLatched = true;
                continue;
            }
            m_overflowStatus = false;
            // The frame's time in ticks of the 54 MHz clock, low word first.
            const auto at = static_cast<std::uint64_t>(m_sdiEpoch) * 54 / 1000 +
                            m_sdiEmitted * (m_sdi.Lines() == 625 ? 2160000ull : 1801800ull);
            const std::uint32_t words[2] = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at >> 32)};
            Put(reinterpret_cast<const std::uint8_t*>(words), 4 * stampWords);
            Put(stored.data(), bytes);
        }
    }

    // The units due since the port was enabled, written into the host buffer as its DMA does:
    // when more are due than the buffer holds, only the last buffer's worth is there to see.
    void AdvanceMemless()
    {
        if (!m_mlRunning || !m_mlEnabled || m_mlHost == nullptr || m_packetSize == 0 || m_input.m_Baseband ||
            m_input.m_BbFrames)
            return;
        const std::int64_t elapsed = SimRxNowNs() - m_mlStart;
        if (elapsed <= 0) return;
        using Wide = unsigned __int128;
        std::uint64_t due = static_cast<std::uint64_t>(static_cast<Wide>(elapsed) * static_cast<Wide>(m_input.m_RateBps) /
                                                       (Wide{8000000000ULL} * static_cast<Wide>(m_packetSize)));
        const std::uint64_t before = m_mlUnits - m_mlEmitted;  // units of earlier enables
        if (!m_input.m_Loop) due = std::min<std::uint64_t>(due, m_packets > before ? m_packets - before : 0);
        if (due <= m_mlEmitted) return;
        std::uint64_t count = due - m_mlEmitted;
        const std::uint64_t capacity = m_mlSize / kSimMemlessUnit;
        if (count > capacity) {
            const std::uint64_t skipped = count - capacity;
            m_mlUnits += skipped;
            m_mlBytes += skipped * kSimMemlessUnit;
            count = capacity;
        }
        const std::size_t size = static_cast<std::size_t>(m_packetSize);
        static const std::uint8_t kGone[204] = {};
        for (std::uint64_t n = 0; n < count; ++n) {
            const std::uint64_t k = m_mlUnits++;
            std::uint8_t* unit = m_mlHost + m_mlBytes % m_mlSize;
            const std::uint8_t* packet = m_file.At((k % m_packets) * size, size);
            if (packet == nullptr) packet = kGone;
            const auto at = static_cast<std::uint64_t>(m_mlStart) * 54 / 1000 +
                            static_cast<std::uint64_t>(static_cast<Wide>(k) * size * 8 * 54000000 /
                                                       static_cast<std::uint64_t>(m_input.m_RateBps));
            for (int b = 0; b < 4; ++b) unit[b] = static_cast<std::uint8_t>(at >> (8 * b));
            std::memcpy(unit + 4, packet, size);
            std::memset(unit + 4 + size, 0, 204 - size);
            unit[208] = 0x58;  // marker, unit valid
            unit[209] = static_cast<std::uint8_t>(size);
            unit[210] = static_cast<std::uint8_t>(k);
            unit[211] = static_cast<std::uint8_t>(k >> 8);
            m_mlBytes += kSimMemlessUnit;
        }
        m_mlEmitted = due;
    }

    std::size_t UnitSize() const
    {
        if (m_input.m_Baseband) return static_cast<std::size_t>(m_packetSize);
        std::size_t n = 0;
        switch (m_mode & 0x1F) {
        case 17: n = 188; break;
        case 18: n = 204; break;
        case 25: n = 208; break;
        default: n = static_cast<std::size_t>(m_packetSize); break;
        }
        return n + ((m_mode & 0x1000000) != 0 ? 4 : 0);
    }

    void Put(const std::uint8_t* src, std::size_t n)
    {
        std::size_t tail = (m_head + m_load) % m_fifo.size();
        for (std::size_t done = 0; done < n;) {
            const std::size_t k = std::min(n - done, m_fifo.size() - tail);
            if (src != nullptr)
                std::memcpy(m_fifo.data() + tail, src + done, k);
            else
                std::memset(m_fifo.data() + tail, 0, k);
            done += k;
            tail = (tail + k) % m_fifo.size();
        }
        m_load += n;
    }

    // The k-th packet since the start of reception, as the receive mode shapes it.
    void Produce(std::uint64_t k)
    {
        const std::size_t size = static_cast<std::size_t>(m_packetSize);
        // A file cut short after it was opened plays zeros where its bytes are gone.
        static const std::uint8_t kGone[204] = {};
        const std::uint8_t* packet = m_file.At((k % m_packets) * size, size);
        if (packet == nullptr) packet = kGone;
        if (m_input.m_Baseband) {
            Put(packet, size);
            return;
        }
        if ((m_mode & 0x1000000) != 0) {
            // Arrival time in ticks of the 54 MHz clock.
            const auto at = static_cast<std::uint64_t>(m_start) * 54 / 1000 +
                            static_cast<std::uint64_t>(static_cast<unsigned __int128>(k) * size * 8 * 54000000 /
                                                       static_cast<std::uint64_t>(m_input.m_RateBps));
            const std::uint8_t ts[4] = {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8),
                                        static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 24)};
            Put(ts, 4);
        }
        switch (m_mode & 0x1F) {
        case 17: Put(packet, 188); break;
        case 18:
            Put(packet, size);
            if (size == 188) Put(nullptr, 16);
            break;
        case 25: {
            Put(packet, size);
            if (size == 188) Put(nullptr, 16);
            const std::uint8_t trailer[4] = {0x58, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(k),
                                             static_cast<std::uint8_t>(k >> 8)};
            Put(trailer, 4);
            break;
        }
        default: Put(packet, size); break;
        }
    }

    const SimPortInput m_input;
    std::shared_ptr<SimDemodPort> m_demod;
    bool m_gateOpen = true;
    bool m_loopBack = false;
    std::uint64_t m_base = 0;  // packets played before the last lock
    bool m_loaded = false;
    SimFileWindow m_file;
    std::int32_t m_packetSize = 0;
    std::uint64_t m_packets = 0;
    std::uint8_t m_pls = 0;
    std::int32_t m_control = 0;
    std::int32_t m_mode = 17;
    std::int64_t m_start = 0;
    std::uint64_t m_emitted = 0;
    struct Fifo {
        std::unique_ptr<std::uint8_t[]> m_Bytes;
        std::size_t m_Size = 0;
        std::size_t size() const { return m_Size; }
        std::uint8_t* data() const { return m_Bytes.get(); }
    } m_fifo;
    std::size_t m_head = 0;
    std::size_t m_load = 0;
    bool m_overflowStatus = false;
    bool m_overflowLatched = false;
    // The memoryless path: the host buffer, whether its DMA runs and the receiver is enabled,
    // the unit bytes written since the last clear (the counter is 1024 more, in 32 bits), the units
    // written since then and the units due since the last enable.
    std::uint8_t* m_mlHost = nullptr;
    std::size_t m_mlSize = 0;
    bool m_mlRunning = false;
    bool m_mlEnabled = false;
    std::uint64_t m_mlBytes = 0;
    std::uint64_t m_mlUnits = 0;
    std::uint64_t m_mlEmitted = 0;
    std::int64_t m_mlStart = 0;
    // The SDI side.
    SimSdiFrames m_sdi;
    std::int32_t m_sdiStandard = 0;
    std::int64_t m_sdiEpoch = 0;
    std::uint64_t m_sdiEmitted = 0;
};

SimRxCard::SimRxCard() = default;

SimRxPort* SimRxCard::Port(std::size_t index, const SimPortConfig& config)
{
    if (m_ports.size() <= index) m_ports.resize(index + 1);
    auto& p = m_ports[index];
    if (!p) {
        p = std::make_unique<SimRxPort>(config.m_Input);
        p->Load();
    }
    return p.get();
}

void SimRxCard::Unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ports.clear();
    m_holders.clear();
}

bool SimRxCard::Answer(const std::shared_ptr<SimIoRequest>& io, std::vector<SimPortConfig>& ports,
                       std::mutex& configMutex, const std::vector<std::shared_ptr<SimDemodPort>>& demod)
{
    const std::uint32_t code = io->Code();
    const bool blocks = code == kSimReqPortBlockWrite || code == kSimReqPortBlockRead || code == kSimReqPortTable;
    if (!blocks && (code < kSimReqPortExclusive || code > kSimReqRxLast)) return false;
    const auto& in = io->Request();
    std::int32_t port = -1;
    std::int32_t value = 0;
    if (!SimRxTake(in, 0, port) || port < 0 || static_cast<std::size_t>(port) >= ports.size()) {
        io->Complete(kSimErrInvalidArg);
        return true;
    }
    if (blocks) return AnswerBlocks(io, ports[static_cast<std::size_t>(port)], port, configMutex);
    if (code >= kSimReqNwLinkStatus && code <= kSimReqIpRxGetIpStat) return AnswerIp(io, ports, port);
    const SimPortConfig& config = ports[static_cast<std::size_t>(port)];
    const bool hasValue = SimRxTake(in, 4, value);

    if (code == kSimReqPortProperty) {
        const std::size_t n = in.size() > 4 ? strnlen(reinterpret_cast<const char*>(in.data() + 4), in.size() - 4) : 0;
        const std::string name(reinterpret_cast<const char*>(in.data() + 4), n);
        std::lock_guard<std::mutex> lock(configMutex);
        for (const auto& p : config.m_Properties)
            if (p.m_Name == name) {
                io->Complete(0, SimRxReply(p.m_Value));
                return true;
            }
        io->Complete(kSimErrNotFound);
        return true;
    }

    if (code == kSimReqSpiQuery) {
        std::int32_t results = 0;
        if (!hasValue || !SimRxTake(in, 8, results) || (results != 1 && results != 2)) {
            io->Complete(kSimErrInvalidArg);
            return true;
        }
        std::lock_guard<std::mutex> lock(configMutex);
        if (std::find(config.m_Caps.begin(), config.m_Caps.end(), kSimCapSpi) == config.m_Caps.end()) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        for (const auto& p : config.m_Properties)
            if (p.m_Name == "SPI_QUERY_" + std::to_string(value)) {
                const std::int32_t halves[2] = {static_cast<std::int32_t>(p.m_Value & 0xFFFFFFFF),
                                                static_cast<std::int32_t>(p.m_Value >> 32)};
                std::vector<std::uint8_t> reply = SimRxReply(halves);
                reply.resize(static_cast<std::size_t>(results) * 4);
                io->Complete(0, reply);
                return true;
            }
        io->Complete(kSimErrNotFound);
        return true;
    }

    // Whether the port is set to receive ASI (a port without an IOSTD item is an ASI port), or SDI
    // of which line standard. A demodulator port set to its demodulator receives while it is locked.
    bool asi = true;
    bool demodStd = false;
    std::int32_t sdiLines = 0;
    {
        std::lock_guard<std::mutex> lock(configMutex);
        for (const auto& item : config.m_Io)
            if (item.m_Group == kSimIoStd) {
                asi = item.m_Value == kSimIoStdAsi;
                if (item.m_Value == kSimIoStdSdi) sdiLines = item.m_SubValue == 88 ? 525 : item.m_SubValue == 89 ? 625 : 0;
                demodStd = item.m_Value == kSimIoStdDemod;
            }
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    SimRxPort* rx = Port(static_cast<std::size_t>(port), config);
    rx->SetSdiStandard(sdiLines);
    if (!rx->Gated() && static_cast<std::size_t>(port) < demod.size() && demod[static_cast<std::size_t>(port)])
        rx->SetDemod(demod[static_cast<std::size_t>(port)]);
    if (demodStd && rx->Gated()) asi = rx->Open();
    if (m_holders.size() < ports.size()) m_holders.resize(ports.size(), 0);
    std::uint64_t& holder = m_holders[static_cast<std::size_t>(port)];
    switch (code) {
    case kSimReqPortExclusive:
        if (!hasValue || value < 1 || value > 3) break;
        if (value == 2) {
            if (holder == io->HandleId()) holder = 0;
        } else if (holder != 0 && holder != io->HandleId()) {
            io->Complete(kSimErrInUse);
            return true;
        } else if (value == 1) {
            holder = io->HandleId();
        }
        io->Complete(0);
        return true;
    case kSimReqRxSetControl:
        if (!hasValue || (value != 0 && value != 1)) break;
        rx->SetControl(value);
        io->Complete(0);
        return true;
    case kSimReqRxGetControl: io->Complete(0, SimRxReply(rx->Control())); return true;
    case kSimReqRxSetMode:
        if (!hasValue) break;
        // Mode 21 only on a demodulator port of baseband frames.
        if (!SimRxModeValid(value) && !(rx->FramesBaseband() && (value & ~0x1000000) == 21)) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        rx->SetMode(value);
        io->Complete(0);
        return true;
    case kSimReqRxGetMode: io->Complete(0, SimRxReply(rx->Mode())); return true;
    case kSimReqRxRead: {
        if (!hasValue || value < 0) break;
        std::vector<std::uint8_t> out(std::min<std::size_t>(static_cast<std::size_t>(value), io->ReplyCapacity()));
        out.resize(static_cast<std::size_t>(rx->Read(out.data(), static_cast<std::int32_t>(out.size()))));
        io->Complete(0, out);
        return true;
    }
    case kSimReqRxFifoLoad: io->Complete(0, SimRxReply(rx->Load32())); return true;
    case kSimReqRxFifoSize: io->Complete(0, SimRxReply(rx->FifoSize())); return true;
    case kSimReqRxGetFlags: {
        std::int32_t flags[2] = {0, 0};
        rx->Flags(flags[0], flags[1]);
        io->Complete(0, SimRxReply(flags));
        return true;
    }
    case kSimReqRxClearFlags:
        if (!hasValue) break;
        rx->ClearFlags(value);
        io->Complete(0);
        return true;
    case kSimReqRxStatus: {
        if (sdiLines != 0) {
            // SDI: the line standard's code (1 for 525, 2 for 625 lines) while the signal locks.
            const bool locked = rx->SdiLocked();
            SimWireRxStatus s{locked ? (sdiLines == 525 ? 1 : 2) : 0, -1, locked ? 1 : 0, {locked ? 1 : 0, locked ? 1 : 0, 0}};
            io->Complete(0, SimRxReply(s));
            return true;
        }
        const bool lock = asi && rx->Signal();
        SimWireRxStatus s{lock ? (rx->PacketSize() == 204 ? 3 : 2) : 0, -1, lock ? 1 : 0, {lock ? 1 : 0, lock ? 1 : 0, 0}};
        io->Complete(0, SimRxReply(s));
        return true;
    }
    case kSimReqRxRate: {
        // The simulated card knows the rate it plays at; it reports that instead of measuring.
        const bool lock = asi && rx->Signal();
        io->Complete(0, SimRxReply(static_cast<std::int32_t>(lock ? rx->Input().m_RateBps : 0)));
        return true;
    }
    case kSimReqRxReset:
        if (!hasValue || value < 0 || value > 1) break;
        rx->Reset(value);
        io->Complete(0);
        return true;
    case kSimReqRxLed:
        if (!hasValue || value < 0 || value > 5) break;
        io->Complete(0);
        return true;
    case kSimReqPortRegRead:
    case kSimReqPortRegWrite: {
        std::int32_t offset = -1, shift = 0;
        std::uint32_t mask = 0, regValue = 0;
        const bool write = code == kSimReqPortRegWrite;
        if (!SimRxTake(in, 4, offset) || offset < 0 || offset > 4092 || offset % 4 != 0) break;
        if (write && (!SimRxTake(in, 8, mask) || !SimRxTake(in, 12, shift) || !SimRxTake(in, 16, regValue) ||
                      shift < 0 || shift > 31))
            break;
        std::uint32_t& reg = m_portRegisters[{port, offset}];
        if (!write) {
            io->Complete(0, SimRxReply(reg));
            return true;
        }
        reg = (reg & ~mask) | ((regValue << shift) & mask);
        if (offset == 28) rx->SetLoopBack((reg & 0x100u) != 0);
        if (offset == 32) rx->LoopBackByte(static_cast<std::uint8_t>(reg));
        io->Complete(0);
        return true;
    }
    case kSimReqRxPolarity:
        if (!hasValue || (value != 0 && value != 2 && value != 3)) break;
        io->Complete(0);
        return true;
    case kSimReqRxEqualiser:
        if (!hasValue || (value != 0 && value != 1)) break;
        io->Complete(0);
        return true;
    case kSimReqRxAsiValue: {
        const bool lock = asi && rx->Signal();
        io->Complete(0, SimRxReply(static_cast<std::int32_t>((lock ? 3 : 0) | (rx->Control() << 5))));
        return true;
    }
    case kSimReqRxGenRefStatus: {
        const std::int32_t states[2] = {0, 0};  // no genlock here
        io->Complete(0, SimRxReply(states));
        return true;
    }
    case kSimReqMemlessSetup:
    case kSimReqMemlessStart: {
        const bool setup = code == kSimReqMemlessSetup;
        std::int32_t size = 0;
        std::uint64_t address = 0;
        const std::size_t at = setup ? 8 : 4;
        if (std::find(config.m_Caps.begin(), config.m_Caps.end(), kSimCapAvenc) == config.m_Caps.end()) {
            io->Complete(kSimErrNotSupported);
            return true;
        }
        if ((setup && (!hasValue || value != 1)) || !SimRxTake(in, at, size) || !SimRxTake(in, at + 4, address) || size <= 0)
            break;
        auto* host = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
        const bool ok = setup ? rx->MemlessSetup(host, static_cast<std::size_t>(size))
                              : rx->MemlessStart(host, static_cast<std::size_t>(size));
        if (!ok) break;
        io->Complete(0);
        return true;
    }
    case kSimReqMemlessStop:
        rx->MemlessStop();
        io->Complete(0);
        return true;
    case kSimReqMemlessCount: io->Complete(0, SimRxReply(rx->MemlessCount())); return true;
    default: io->Complete(kSimErrNotSupported); return true;
    }
    io->Complete(kSimErrInvalidArg);
    return true;
}

bool SimRxCard::AnswerBlocks(const std::shared_ptr<SimIoRequest>& io, const SimPortConfig& config, std::int32_t port,
                             std::mutex& configMutex)
{
    const auto& in = io->Request();
    if (io->Code() == kSimReqPortTable) {
        std::int32_t capacity = 0;
        if (!SimRxTake(in, 4, capacity) || capacity < 0 || in.size() < 9) {
            io->Complete(kSimErrInvalidArg);
            return true;
        }
        const std::string name(reinterpret_cast<const char*>(in.data() + 8), strnlen(reinterpret_cast<const char*>(in.data() + 8), in.size() - 8));
        std::lock_guard<std::mutex> lock(configMutex);
        for (const auto& t : config.m_Tables) {
            if (t.m_Name != name) continue;
            std::vector<std::uint8_t> reply = SimRxReply(static_cast<std::int32_t>(t.m_Entries.size()));
            const std::size_t n = std::min<std::size_t>(t.m_Entries.size(), static_cast<std::size_t>(capacity));
            for (std::size_t i = 0; i < n; ++i) {
                const std::int64_t kv[2] = {t.m_Entries[i].first, t.m_Entries[i].second};
                const auto bytes = SimRxReply(kv);
                reply.insert(reply.end(), bytes.begin(), bytes.end());
            }
            io->Complete(0, reply);
            return true;
        }
        io->Complete(kSimErrNotFound);
        return true;
    }
    SimWireBlockReg w{};
    if (!SimRxTake(in, 4, w)) {
        io->Complete(kSimErrInvalidArg);
        return true;
    }
    const std::string block(w.m_Block, strnlen(w.m_Block, sizeof w.m_Block));
    bool described = false;
    {
        std::lock_guard<std::mutex> lock(configMutex);
        for (const auto& p : config.m_Properties)
            if (p.m_Name == "REGISTERS_" + block) described = true;
    }
    if (!described || w.m_Offset < 0 || w.m_Shift < 0 || w.m_Shift > 31) {
        io->Complete(described ? kSimErrInvalidArg : kSimErrNotFound);
        return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint32_t& reg = m_registers[{port, block, w.m_Offset}];
    // The receive block of a memoryless port: its control register and the detected packet size.
    const bool receiver = block == "RX";
    if (io->Code() == kSimReqPortBlockRead) {
        std::uint32_t value = reg;
        if (receiver && w.m_Offset == 12)
            value = (value & ~0x6u) | (Port(static_cast<std::size_t>(port), config)->MemlessPacketSizeCode() << 1);
        io->Complete(0, SimRxReply(value));
        return true;
    }
    reg = (reg & ~w.m_Mask) | ((w.m_Value << w.m_Shift) & w.m_Mask);
    if (receiver && w.m_Offset == 8) Port(static_cast<std::size_t>(port), config)->MemlessControl(reg, w.m_Mask);
    auto& log = m_blockWrites[port];
    if (log.size() < 100000)
        log.push_back(block + " " + std::to_string(w.m_Offset) + " " + std::to_string(w.m_Mask) + " " +
                      std::to_string(w.m_Shift) + " " + std::to_string(w.m_Value));
    io->Complete(0);
    return true;
}

std::vector<std::string> SimRxCard::BlockWrites(int portIndex)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_blockWrites.find(portIndex);
    return it == m_blockWrites.end() ? std::vector<std::string>{} : it->second;
}

std::uint32_t SimRxCard::BlockRegister(int portIndex, const std::string& block, std::int32_t offset)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_registers.find({portIndex, block, offset});
    return it == m_registers.end() ? 0 : it->second;
}

bool SimParsePortInput(const std::string* ts, const std::string* rate, const std::string* loop, const std::string* fifo,
                       SimPortInput& input, std::string& error, const std::string* baseband)
{
    if (ts != nullptr && baseband != nullptr) {
        error = "an input plays a transport stream or a baseband recording, not both";
        return false;
    }
    if (ts != nullptr) input.m_TsFile = *ts;
    if (baseband != nullptr) {
        input.m_TsFile = *baseband;
        input.m_Baseband = true;
    }
    if (rate != nullptr) {
        char* end = nullptr;
        const long long v = std::strtoll(rate->c_str(), &end, 10);
        if (end == rate->c_str() || *end != 0 || v <= 0 || v > 2000000000LL) {
            error = "an input's rate is a number of bits per second, 1 to 2000000000";
            return false;
        }
        input.m_RateBps = v;
    }
    if (loop != nullptr) input.m_Loop = *loop != "0" && *loop != "false";
    if (fifo != nullptr) {
        char* end = nullptr;
        const long v = std::strtol(fifo->c_str(), &end, 10);
        if (end == fifo->c_str() || *end != 0 || v < 4096 || v > (256L << 20)) {
            error = "an input's fifo holds 4096 bytes to 256 MiB";
            return false;
        }
        input.m_FifoSize = static_cast<std::int32_t>(v);
    }
    return true;
}

// Here, where the ports are complete types.
SimRxCard::~SimRxCard() = default;

}  // namespace Platform::Devices
