#include "platform/devices/SimFbCard.h"

#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimPcap.h"
#include "platform/devices/include/ZqSimBlocks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <initializer_list>

namespace Platform::Devices {

namespace {

constexpr std::int32_t kSimFbAfAsiSdiRx = 2;
constexpr std::int32_t kSimFbAfDma = 7;
constexpr std::int32_t kSimFbAfSdiPhyOnly = 19;
constexpr std::int32_t kSimFbAfNw = 17;
constexpr std::int32_t kSimFbAfProbe = 6;
constexpr std::int32_t kSimFbNw = 46;
constexpr std::int32_t kSimFbMaxRecord = 2040;
constexpr std::size_t kSimFbPipes = 4;
constexpr std::int32_t kSimFbAsiRx = 9;
constexpr std::int32_t kSimFbBurstFifo = 12;
constexpr std::int32_t kSimFbCdmac = 13;
constexpr std::int32_t kSimFbChSdi = 15;
constexpr int kSimFbUnit = 216;
// What the on-board burst FIFO holds back while a ring is full: units beyond it are lost.
constexpr std::int64_t kSimFbBurstUnits = 262144;
constexpr std::int64_t kSimFbBurstBytes = kSimFbBurstUnits * kSimFbUnit;
constexpr std::streamoff kSimFbMaxFile = 64 * 1024 * 1024;

bool SimFbHas(const std::vector<int>& caps, int cap) { return std::find(caps.begin(), caps.end(), cap) != caps.end(); }

template <class T>
bool SimFbTake(const std::vector<std::uint8_t>& in, std::size_t at, T& value)
{
    if (in.size() < at + sizeof(T)) return false;
    std::memcpy(&value, in.data() + at, sizeof(T));
    return true;
}

void SimFbPut(std::vector<std::uint8_t>& out, std::int64_t v)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

}  // namespace

// One pipe of a network block: its ring in host memory, its filter, where it is in the capture.
struct SimFbCard::Pipe {
    bool m_Attached = false;
    std::uint64_t m_Holder = 0;  // the handle that attached it
    std::int32_t m_Kind = 0;
    std::uint8_t* m_Ring = nullptr;
    std::int32_t m_Size = 0;
    std::int32_t m_Write = 0;
    std::int32_t m_Read = 0;
    bool m_Run = false;
    std::uint32_t m_FltDestination = 0, m_FltSource = 0;
    std::uint16_t m_FltDestPorts[3] = {}, m_FltSourcePorts[3] = {};
    bool m_FltEnable = false;
    std::int64_t m_Next = 0;  // the next datagram to play, counted over the loops
    std::chrono::steady_clock::time_point m_Start;
    std::int64_t m_StartWallNs = 0;
    std::int64_t m_Records = 0, m_RecordsLost = 0, m_TooLong = 0;

    bool Admits(const SimPcapDatagram& d) const
    {
        if (!m_FltEnable) return false;
        if (m_FltDestination != 0 && d.m_Destination != m_FltDestination) return false;
        if (m_FltSource != 0 && d.m_Source != m_FltSource) return false;
        bool dest = false, anySource = true, source = false;
        for (int i = 0; i < 3; ++i) {
            dest = dest || (m_FltDestPorts[i] != 0 && m_FltDestPorts[i] == d.m_DestinationPort);
            if (m_FltSourcePorts[i] != 0) anySource = false;
            source = source || (m_FltSourcePorts[i] != 0 && m_FltSourcePorts[i] == d.m_SourcePort);
        }
        return dest && (anySource || source);
    }
    // Detached or the card unplugged: the ring and the filter are forgotten.
    void Forget() { *this = Pipe{}; }
};

struct SimFbCard::Port {
    std::vector<int> m_Caps;
    SimPortInput m_Input;
    bool m_Loaded = false;
    std::vector<std::uint8_t> m_File;
    int m_PacketSize = 0;  // 0: no signal
    std::int64_t m_Packets = 0;
    // The blocks' settings.
    std::int32_t m_AsiMode = 0, m_Raw = 0, m_Polarity = 0, m_Setting = 0;
    std::int32_t m_BurstMode = 0, m_BurstConfig[2] = {0, 0};
    std::int32_t m_SdiMode = 0, m_SdiRate = 0;
    // The DMA ring in host memory.
    std::uint8_t* m_Ring = nullptr;
    std::int32_t m_RingSize = 0;
    std::int32_t m_Write = 0;
    std::int32_t m_Read = 0;
    bool m_DmaRun = false;
    // Playing: since when, the next packet due and the units lost.
    bool m_Live = false;
    std::chrono::steady_clock::time_point m_Start;
    std::int64_t m_StartWallNs = 0;
    std::int64_t m_Next = 0;
    std::int64_t m_Overflows = 0;
    // The network block: MAC and link, the capture its pipes play, and the pipes.
    bool m_HasMac = false;
    std::uint8_t m_Mac[6] = {};
    bool m_LinkUp = true;
    bool m_CaptureLoaded = false;
    std::vector<SimPcapDatagram> m_Capture;
    std::int64_t m_CaptureSpanNs = 0;  // from the first datagram to one gap past the last
    std::array<Pipe, kSimFbPipes> m_Pipes;

    void LoadCapture()
    {
        if (m_CaptureLoaded) return;
        m_CaptureLoaded = true;
        std::string error;
        if (m_Input.m_PcapFile.empty() || !SimReadPcap(m_Input.m_PcapFile, m_Capture, error)) m_Capture.clear();
        if (m_Capture.empty()) return;
        const std::int64_t first = m_Capture.front().m_TimeNs, last = m_Capture.back().m_TimeNs;
        const auto gaps = static_cast<std::int64_t>(m_Capture.size() > 1 ? m_Capture.size() - 1 : 1);
        m_CaptureSpanNs = last - first + std::max<std::int64_t>(1, (last - first) / gaps);
    }

    void Load()
    {
        if (m_Loaded) return;
        m_Loaded = true;
        if (m_Input.m_TsFile.empty() || m_Input.m_RateBps <= 0) return;
        std::ifstream f(m_Input.m_TsFile, std::ios::binary | std::ios::ate);
        const bool raw = m_Probe;
        if (!f) return;
        const std::streamoff size = std::clamp<std::streamoff>(f.tellg(), 0, kSimFbMaxFile);
        f.seekg(0);
        m_File.resize(static_cast<std::size_t>(size));
        f.read(reinterpret_cast<char*>(m_File.data()), static_cast<std::streamsize>(m_File.size()));
        m_File.resize(static_cast<std::size_t>(f.gcount()));
        if (raw) return;
        for (int s : {188, 204}) {
            const std::size_t n = m_File.size() / static_cast<std::size_t>(s);
            if (n == 0) continue;
            bool synced = true;
            for (std::size_t k = 0; k < std::min<std::size_t>(n, 8) && synced; ++k)
                synced = m_File[k * static_cast<std::size_t>(s)] == 0x47;
            if (synced) {
                m_PacketSize = s;
                m_Packets = static_cast<std::int64_t>(n);
                return;
            }
        }
    }
    // A probe port has no ASI receiver: its DMA channel and burst FIFO are all that must run.
    bool m_Probe = false;
    std::int64_t m_ProbeBytes = 0;  // of the file delivered or lost since the start
    bool Running() const
    {
        return m_DmaRun && m_Ring != nullptr && m_BurstMode == 2 && (m_Probe || m_AsiMode == 2);
    }
};

SimFbCard::SimFbCard(const std::vector<SimPortConfig>& ports)
{
    std::int32_t id = 1;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        auto p = std::make_unique<Port>();
        p->m_Caps = ports[i].m_Caps;
        p->m_Input = ports[i].m_Input;
        const int port = static_cast<int>(i);
        // An ASI input (INPUT and ASI capabilities) has an ASI receiver, a DMA channel and a
        // burst FIFO; an SDI-capable one a PHY-only SDI receiver as well.
        p->m_HasMac = ports[i].m_HasMac;
        std::copy(ports[i].m_Mac.begin(), ports[i].m_Mac.end(), p->m_Mac);
        p->m_LinkUp = ports[i].m_Network.m_LinkUp;
        if (SimFbHas(p->m_Caps, 94)) m_blocks.push_back({port, kSimFbNw, id++, 0});
        // A probe port (MORVIKST capability): a DMA channel and a burst FIFO.
        p->m_Probe = SimFbHas(p->m_Caps, 88) && !SimFbHas(p->m_Caps, 86);
        if (p->m_Probe)
            for (std::int32_t type : {kSimFbCdmac, kSimFbBurstFifo}) m_blocks.push_back({port, type, id++, 0});
        if (SimFbHas(p->m_Caps, 52) && SimFbHas(p->m_Caps, 86)) {
            for (std::int32_t type : {kSimFbAsiRx, kSimFbCdmac, kSimFbBurstFifo}) m_blocks.push_back({port, type, id++, 0});
            if (SimFbHas(p->m_Caps, 99)) m_blocks.push_back({port, kSimFbChSdi, id++, 0});
        }
        m_ports.push_back(std::move(p));
    }
}

SimFbCard::~SimFbCard()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void SimFbCard::Unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& b : m_blocks) b.m_Holder = 0;
    for (auto& p : m_ports) {
        p->m_Ring = nullptr;
        p->m_RingSize = 0;
        p->m_DmaRun = false;
        p->m_Live = false;
        for (auto& q : p->m_Pipes) q.Forget();
    }
}

std::int64_t SimFbCard::Overflows(int portIndex) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (portIndex < 0 || static_cast<std::size_t>(portIndex) >= m_ports.size()) return 0;
    return m_ports[static_cast<std::size_t>(portIndex)]->m_Overflows;
}

SimFbCard::Block* SimFbCard::FindBlock(std::int32_t port, std::int32_t type, std::int32_t id)
{
    for (auto& b : m_blocks)
        if (b.m_Port == port && b.m_Type == type && b.m_Id == id) return &b;
    return nullptr;
}

// ---- Requests ----

bool SimFbCard::Answer(const SimIoPtr& io)
{
    const auto& in = io->Request();
    std::vector<std::uint8_t> reply;
    switch (io->Code()) {
    case kSimReqBlkCard: io->Complete(0); return true;
    case kSimReqBlkFunction: {
        std::int32_t port = 0, function = 0;
        if (!SimFbTake(in, 0, port) || !SimFbTake(in, 4, function)) {
            io->Complete(kSimErrInvalidArg);
            return true;
        }
        std::vector<std::int32_t> types;
        if (function == kSimFbAfAsiSdiRx) types = {kSimFbAsiRx};
        if (function == kSimFbAfDma) types = {kSimFbCdmac, kSimFbBurstFifo};
        if (function == kSimFbAfSdiPhyOnly) types = {kSimFbChSdi};
        if (function == kSimFbAfNw) types = {kSimFbNw};
        if (function == kSimFbAfProbe) types = {kSimFbCdmac, kSimFbBurstFifo};
        std::vector<SimWireBlock> found;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& b : m_blocks)
                if (b.m_Port == port && std::find(types.begin(), types.end(), b.m_Type) != types.end())
                    found.push_back({b.m_Type, b.m_Id, {}});
        }
        if (found.empty()) {
            io->Complete(kSimErrNotFound);
            return true;
        }
        const auto count = static_cast<std::int32_t>(found.size());
        reply.resize(4 + found.size() * sizeof(SimWireBlock));
        std::memcpy(reply.data(), &count, 4);
        std::memcpy(reply.data() + 4, found.data(), found.size() * sizeof(SimWireBlock));
        io->Complete(0, reply);
        return true;
    }
    case kSimReqBlkExclusive: {
        SimWireBlockRef ref{};
        std::int32_t command = 0;
        if (!SimFbTake(in, 0, ref) || !SimFbTake(in, sizeof ref, command)) {
            io->Complete(kSimErrInvalidArg);
            return true;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        Block* b = FindBlock(ref.m_Port, ref.m_TypeId, ref.m_BlockId);
        if (b == nullptr) {
            io->Complete(kSimErrNotFound);
            return true;
        }
        const std::uint64_t me = io->HandleId();
        const bool other = b->m_Holder != 0 && b->m_Holder != me;
        switch (command) {
        case 1:
            if (other) break;
            b->m_Holder = me;
            io->Complete(0);
            return true;
        case 2:
            if (b->m_Holder == me) b->m_Holder = 0;
            io->Complete(0);
            return true;
        case 3:
        case 4:
            if (other) break;
            io->Complete(0);
            return true;
        default: io->Complete(kSimErrInvalidArg); return true;
        }
        io->Complete(kSimErrInUse);
        return true;
    }
    case kSimReqBlkCommand: AnswerCommand(io); return true;
    default: return false;
    }
}

void SimFbCard::AnswerCommand(const SimIoPtr& io)
{
    SimWireBlockCmd cmd{};
    if (!SimFbTake(io->Request(), 0, cmd)) {
        io->Complete(kSimErrInvalidArg);
        return;
    }
    std::vector<std::uint8_t> reply;
    std::uint32_t status = 0;
    bool startThread = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Block* b = FindBlock(cmd.m_Block.m_Port, cmd.m_Block.m_TypeId, cmd.m_Block.m_BlockId);
        if (b == nullptr) {
            io->Complete(kSimErrNotFound);
            return;
        }
        Port& p = *m_ports[static_cast<std::size_t>(b->m_Port)];
        const std::int64_t a0 = cmd.m_Args[0];
        // Settings need the block to be free or held by the caller; queries do not.
        const bool other = b->m_Holder != 0 && b->m_Holder != io->HandleId();
        const bool wasRunning = p.Running();
        // A network block's commands are for one of its pipes.
        Pipe* pipe = nullptr;
        if (b->m_Type == kSimFbNw) {
            const std::int32_t unit = cmd.m_Block.m_Unit;
            if (unit < 0 || unit >= static_cast<std::int32_t>(kSimFbPipes)) {
                io->Complete(kSimErrInvalidArg);
                return;
            }
            pipe = &p.m_Pipes[static_cast<std::size_t>(unit)];
        }
        const bool pipeOther = pipe != nullptr && pipe->m_Attached && pipe->m_Holder != io->HandleId();
        auto setting = [&](std::int32_t& field, std::initializer_list<std::int64_t> allowed) {
            if (other) {
                status = kSimErrInUse;
                return;
            }
            if (std::find(allowed.begin(), allowed.end(), a0) == allowed.end()) {
                status = kSimErrInvalidArg;
                return;
            }
            field = static_cast<std::int32_t>(a0);
        };
        switch (b->m_Type * 100 + cmd.m_Command) {
        case kSimFbAsiRx * 100 + kSimAsiRxStatus: {
            p.Load();
            const bool signal = p.m_PacketSize != 0;
            SimFbPut(reply, !signal ? 0 : p.m_PacketSize == 188 ? 2 : 3);
            SimFbPut(reply, signal ? 1 : 0);
            SimFbPut(reply, signal ? 1 : 0);
            SimFbPut(reply, signal ? 0 : -1);
            break;
        }
        case kSimFbAsiRx * 100 + kSimAsiRxRate:
            p.Load();
            SimFbPut(reply, p.m_PacketSize != 0 ? p.m_Input.m_RateBps : 0);
            break;
        case kSimFbAsiRx * 100 + kSimAsiRxValue:
            p.Load();
            SimFbPut(reply, p.m_PacketSize != 0 ? 0x3 : 0);
            break;
        case kSimFbAsiRx * 100 + kSimAsiRxOpMode: setting(p.m_AsiMode, {0, 2}); break;
        case kSimFbAsiRx * 100 + kSimAsiRxRaw: setting(p.m_Raw, {0, 1}); break;
        case kSimFbAsiRx * 100 + kSimAsiRxPolarity: setting(p.m_Polarity, {0, 2, 3}); break;
        case kSimFbAsiRx * 100 + kSimAsiRxSetting: setting(p.m_Setting, {0, 1, 2}); break;
        case kSimFbBurstFifo * 100 + kSimBurstFifoOpMode: setting(p.m_BurstMode, {0, 1, 2}); break;
        case kSimFbBurstFifo * 100 + kSimBurstFifoConfigure:
            if (other) {
                status = kSimErrInUse;
                break;
            }
            p.m_BurstConfig[0] = static_cast<std::int32_t>(a0 & 0xFF);
            p.m_BurstConfig[1] = static_cast<std::int32_t>(cmd.m_Args[1] & 0xFF);
            break;
        case kSimFbBurstFifo * 100 + kSimBurstFifoStatus: SimFbPut(reply, p.m_Overflows); break;
        case kSimFbCdmac * 100 + kSimCdmacSetBuffer:
            if (other) {
                status = kSimErrInUse;
            } else if (a0 == 0 || a0 % 4096 != 0 || cmd.m_Args[1] <= 0 || cmd.m_Args[1] % 4096 != 0 ||
                       cmd.m_Args[1] > (std::int64_t{1} << 30)) {
                status = kSimErrInvalidArg;
            } else {
                p.m_Ring = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(a0));
                p.m_RingSize = static_cast<std::int32_t>(cmd.m_Args[1]);
                p.m_Read = p.m_Write = 0;
                p.m_DmaRun = false;
                startThread = !m_thread.joinable();
            }
            break;
        case kSimFbCdmac * 100 + kSimCdmacReleaseBuffer:
            if (other) {
                status = kSimErrInUse;
                break;
            }
            p.m_Ring = nullptr;
            p.m_RingSize = 0;
            p.m_DmaRun = false;
            break;
        case kSimFbCdmac * 100 + kSimCdmacState:
            if (other) {
                status = kSimErrInUse;
            } else if (a0 != 0 && a0 != 1) {
                status = kSimErrInvalidArg;
            } else if (a0 == 1 && p.m_Ring == nullptr) {
                status = 0xE0000008u;  // not initialised
            } else {
                if (a0 == 1 && !p.m_DmaRun) p.m_Read = p.m_Write = 0;
                p.m_DmaRun = a0 == 1;
            }
            break;
        case kSimFbCdmac * 100 + kSimCdmacReset:
        case kSimFbCdmac * 100 + kSimCdmacClearFifo:
            if (other)
                status = kSimErrInUse;
            else if (cmd.m_Command == kSimCdmacClearFifo && p.m_DmaRun)
                status = 0xE000000Fu;  // busy
            else
                p.m_Read = p.m_Write = 0;
            break;
        case kSimFbCdmac * 100 + kSimCdmacPointer:
            FillLocked(p);
            SimFbPut(reply, p.m_Write);
            break;
        case kSimFbCdmac * 100 + kSimCdmacSetReadPointer:
            if (other)
                status = kSimErrInUse;
            else if (a0 < 0 || a0 >= p.m_RingSize)
                status = kSimErrInvalidArg;
            else
                p.m_Read = static_cast<std::int32_t>(a0);
            break;
        case kSimFbNw * 100 + kSimNwAttach:
            if (other || pipe == nullptr || pipe->m_Attached) {
                status = pipe == nullptr ? kSimErrInvalidArg : kSimErrInUse;
            } else if (a0 != cmd.m_Block.m_Unit || cmd.m_Args[1] < 0 || cmd.m_Args[1] > 4) {
                status = kSimErrInvalidArg;
            } else {
                pipe->m_Attached = true;
                pipe->m_Holder = io->HandleId();
                pipe->m_Kind = static_cast<std::int32_t>(cmd.m_Args[1]);
            }
            break;
        case kSimFbNw * 100 + kSimNwDetach:
            if (other || pipeOther)
                status = kSimErrInUse;
            else
                pipe->Forget();
            break;
        case kSimFbNw * 100 + kSimNwProperties:
            if (!pipe->m_Attached)
                status = 0xE0000008u;
            else
                SimFbPut(reply, pipe->m_Kind);
            break;
        case kSimFbNw * 100 + kSimNwAllocBuffer:
            if (other || pipeOther) {
                status = kSimErrInUse;
            } else if (!pipe->m_Attached) {
                status = 0xE0000008u;
            } else if (a0 == 0 || a0 % 8 != 0 || cmd.m_Args[1] < 4096 || cmd.m_Args[1] % 8 != 0 ||
                       cmd.m_Args[1] > (std::int64_t{1} << 30)) {
                status = kSimErrInvalidArg;
            } else {
                pipe->m_Ring = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(a0));
                pipe->m_Size = static_cast<std::int32_t>(cmd.m_Args[1]);
                pipe->m_Read = pipe->m_Write = 0;
                startThread = !m_thread.joinable();
            }
            break;
        case kSimFbNw * 100 + kSimNwFreeBuffer:
            if (other || pipeOther) {
                status = kSimErrInUse;
                break;
            }
            pipe->m_Ring = nullptr;
            pipe->m_Size = 0;
            pipe->m_Run = false;
            break;
        case kSimFbNw * 100 + kSimNwPipeState:
            if (other || pipeOther) {
                status = kSimErrInUse;
            } else if (a0 != 0 && a0 != 2) {
                status = kSimErrInvalidArg;
            } else {
                if (a0 == 2 && !pipe->m_Run) {
                    p.LoadCapture();
                    pipe->m_Next = 0;
                    pipe->m_Start = std::chrono::steady_clock::now();
                    pipe->m_StartWallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count();
                }
                pipe->m_Run = a0 == 2;
            }
            break;
        case kSimFbNw * 100 + kSimNwFlush:
            if (other || pipeOther)
                status = kSimErrInUse;
            else
                pipe->m_Read = pipe->m_Write;
            break;
        case kSimFbNw * 100 + kSimNwWriteOffset:
            FillPipeLocked(p, *pipe);
            SimFbPut(reply, pipe->m_Write);
            break;
        case kSimFbNw * 100 + kSimNwSetReadOffset:
            if (other || pipeOther)
                status = kSimErrInUse;
            else if (a0 < 0 || a0 >= pipe->m_Size || a0 % 8 != 0)
                status = kSimErrInvalidArg;
            else
                pipe->m_Read = static_cast<std::int32_t>(a0);
            break;
        case kSimFbNw * 100 + kSimNwMacAddress: {
            if (!p.m_HasMac) {
                status = kSimErrNotSupported;
                break;
            }
            std::int64_t mac = 0;
            for (int i = 0; i < 6; ++i) mac |= std::int64_t{p.m_Mac[i]} << (8 * i);
            SimFbPut(reply, mac);
            break;
        }
        case kSimFbNw * 100 + kSimNwLinkState: SimFbPut(reply, p.m_LinkUp ? 1 : 6); break;
        case kSimFbNw * 100 + kSimNwIpFilter:
            if (other || pipeOther) {
                status = kSimErrInUse;
                break;
            }
            pipe->m_FltDestination = static_cast<std::uint32_t>(a0);
            pipe->m_FltSource = static_cast<std::uint32_t>(cmd.m_Args[2]);
            for (int i = 0; i < 3; ++i) {
                pipe->m_FltDestPorts[i] = static_cast<std::uint16_t>(cmd.m_Args[1] >> (16 * i));
                pipe->m_FltSourcePorts[i] = static_cast<std::uint16_t>(cmd.m_Args[3] >> (16 * i));
            }
            pipe->m_FltEnable = ((cmd.m_Args[3] >> 48) & 1) != 0;
            break;
        case kSimFbNw * 100 + kSimNwCounters:
            SimFbPut(reply, pipe->m_Records);
            SimFbPut(reply, pipe->m_RecordsLost);
            SimFbPut(reply, pipe->m_TooLong);
            break;
        case kSimFbChSdi * 100 + kSimChSdiOpMode: setting(p.m_SdiMode, {0, 2}); break;
        case kSimFbChSdi * 100 + kSimChSdiRate: setting(p.m_SdiRate, {0, 1, 2, 3, 4}); break;
        default: status = kSimErrNotSupported; break;
        }
        if (!wasRunning && p.Running()) GoLive(p);
        if (!p.Running()) p.m_Live = false;
        if (startThread) m_thread = std::thread([this] { Run(); });
    }
    io->Complete(status, status == 0 ? reply : std::vector<std::uint8_t>{});
}

// ---- Playing into the rings ----

void SimFbCard::GoLive(Port& p)
{
    p.Load();
    p.m_Live = true;
    p.m_Start = std::chrono::steady_clock::now();
    p.m_StartWallNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    p.m_Next = 0;
    p.m_ProbeBytes = 0;
}

void SimFbCard::FillProbeLocked(Port& p)
{
    if (!p.m_Live || p.m_File.empty() || p.m_Ring == nullptr) return;
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - p.m_Start).count();
    // Whole 4-byte words at the rate, the file's bytes as they are, looping when told to.
    auto due = static_cast<std::int64_t>(static_cast<double>(elapsedNs) * 1e-9 *
                                         static_cast<double>(p.m_Input.m_RateBps) / 8.0) / 4 * 4;
    const auto total = static_cast<std::int64_t>(p.m_File.size());
    if (!p.m_Input.m_Loop) due = std::min(due, total / 4 * 4);
    if (due - p.m_ProbeBytes > kSimFbBurstBytes) {
        ++p.m_Overflows;
        p.m_ProbeBytes = due - kSimFbBurstBytes;
    }
    const std::int64_t n = due - p.m_ProbeBytes;
    if (n <= 0) return;
    const std::int32_t size = p.m_RingSize;
    const std::int32_t load = (p.m_Write - p.m_Read + size) % size;
    const std::int64_t fits = std::min<std::int64_t>(n, std::max(0, size - load - 4) / 4 * 4);
    for (std::int64_t done = 0; done < fits;) {
        const std::int64_t at = (p.m_ProbeBytes + done) % total;
        const std::int64_t piece = std::min({fits - done, total - at, static_cast<std::int64_t>(size - p.m_Write)});
        std::memcpy(p.m_Ring + p.m_Write, p.m_File.data() + at, static_cast<std::size_t>(piece));
        p.m_Write = static_cast<std::int32_t>((p.m_Write + piece) % size);
        done += piece;
    }
    p.m_ProbeBytes += fits;  // the rest waits in the burst FIFO
}

void SimFbCard::FillLocked(Port& p)
{
    if (p.m_Probe) {
        FillProbeLocked(p);
        return;
    }
    if (!p.m_Live || p.m_PacketSize == 0 || p.m_Ring == nullptr) return;
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - p.m_Start).count();
    const double packetNs = 8.0 * p.m_PacketSize * 1e9 / static_cast<double>(p.m_Input.m_RateBps);
    auto due = static_cast<std::int64_t>(static_cast<double>(elapsedNs) / packetNs);
    if (!p.m_Input.m_Loop) due = std::min(due, p.m_Packets);
    if (due - p.m_Next > kSimFbBurstUnits) {
        p.m_Overflows += due - p.m_Next - kSimFbBurstUnits;
        p.m_Next = due - kSimFbBurstUnits;
    }
    std::uint8_t unit[kSimFbUnit];
    for (; p.m_Next < due; ++p.m_Next) {
        const std::int32_t size = p.m_RingSize;
        const std::int32_t load = (p.m_Write - p.m_Read + size) % size;
        if (size - load - 4 < kSimFbUnit) break;  // held back in the burst FIFO
        std::memset(unit, 0, sizeof unit);
        const std::int64_t t = p.m_StartWallNs + static_cast<std::int64_t>(static_cast<double>(p.m_Next) * packetNs);
        const auto sec = static_cast<std::uint32_t>(t / 1000000000);
        const auto ns = static_cast<std::uint32_t>(t % 1000000000);
        std::memcpy(unit, &sec, 4);
        std::memcpy(unit + 4, &ns, 4);
        const auto index = static_cast<std::size_t>(p.m_Next % p.m_Packets);
        std::memcpy(unit + 8, p.m_File.data() + index * static_cast<std::size_t>(p.m_PacketSize),
                    static_cast<std::size_t>(p.m_PacketSize));
        unit[212] = 0x58;
        unit[213] = static_cast<std::uint8_t>(p.m_PacketSize);
        unit[214] = static_cast<std::uint8_t>(p.m_Next & 0xFF);
        unit[215] = static_cast<std::uint8_t>((p.m_Next >> 8) & 0xFF);
        const std::int32_t first = std::min(kSimFbUnit, size - p.m_Write);
        std::memcpy(p.m_Ring + p.m_Write, unit, static_cast<std::size_t>(first));
        if (first < kSimFbUnit) std::memcpy(p.m_Ring, unit + first, static_cast<std::size_t>(kSimFbUnit - first));
        p.m_Write = (p.m_Write + kSimFbUnit) % size;
    }
}

// One record: {marker 0xEEEE, length in 8-byte units, packet length (the IPv4 packet + 2, counted
// from record byte 14), the UDP header's offset in 4-byte units, the valid bit}, the receive time
// {nanoseconds, seconds}, then the packet.
void SimFbCard::FillPipeLocked(Port& p, Pipe& q)
{
    if (!q.m_Run || !q.m_Attached || q.m_Ring == nullptr || p.m_Capture.empty()) return;
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - q.m_Start).count();
    const auto count = static_cast<std::int64_t>(p.m_Capture.size());
    const std::int64_t first = p.m_Capture.front().m_TimeNs;
    std::uint8_t record[kSimFbMaxRecord];
    for (;; ++q.m_Next) {
        const std::int64_t loop = q.m_Next / count;
        if (loop > 0 && !p.m_Input.m_Loop) return;
        const SimPcapDatagram& d = p.m_Capture[static_cast<std::size_t>(q.m_Next % count)];
        const std::int64_t offsetNs = loop * p.m_CaptureSpanNs + d.m_TimeNs - first;
        if (offsetNs > elapsedNs) return;
        if (!q.Admits(d)) continue;
        const auto ipLength = static_cast<std::int32_t>(d.m_Ip.size());
        const std::int32_t length = (16 + ipLength + 7) / 8 * 8;
        if (length > kSimFbMaxRecord) {
            ++q.m_TooLong;
            continue;
        }
        const std::int32_t size = q.m_Size;
        const std::int32_t load = (q.m_Write - q.m_Read + size) % size;
        if (size - load - 8 < length) {
            ++q.m_RecordsLost;
            continue;
        }
        std::memset(record, 0, static_cast<std::size_t>(length));
        const auto packetLength = static_cast<std::uint32_t>(ipLength + 2);
        const std::uint64_t word = 0xEEEEu | std::uint64_t(length / 8) << 16 | std::uint64_t(packetLength & 0x7FF) << 24 |
                                   std::uint64_t((16 + (d.m_Ip[0] & 0x0F) * 4) / 4) << 40 | std::uint64_t{1} << 48;
        const std::int64_t t = q.m_StartWallNs + offsetNs;
        const std::uint64_t time = std::uint64_t(t / 1000000000) << 32 | std::uint64_t(t % 1000000000);
        std::memcpy(record, &word, 8);
        std::memcpy(record + 8, &time, 8);
        std::memcpy(record + 16, d.m_Ip.data(), d.m_Ip.size());
        const std::int32_t head = std::min(length, size - q.m_Write);
        std::memcpy(q.m_Ring + q.m_Write, record, static_cast<std::size_t>(head));
        if (head < length) std::memcpy(q.m_Ring, record + head, static_cast<std::size_t>(length - head));
        q.m_Write = (q.m_Write + length) % size;
        ++q.m_Records;
    }
}

void SimFbCard::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        m_wake.wait_for(lock, std::chrono::milliseconds(2));
        if (m_stop) break;
        for (auto& p : m_ports) {
            FillLocked(*p);
            for (auto& q : p->m_Pipes) FillPipeLocked(*p, q);
        }
    }
}

}  // namespace Platform::Devices
