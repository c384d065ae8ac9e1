// The memoryless SDI port of a simulated card driven through function blocks.

#include "platform/devices/SimFbSdi.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/devices/SimSdiLinks.h"
#include "platform/devices/include/ZqSimRequests.h"
#include "platform/os/FileBytes.h"

namespace Platform::Devices {

namespace {

constexpr std::uint32_t kSimFbSdiNotInitialised = 0xE0000008u;
constexpr std::int32_t kSimFbSdiWordBits = 128;

std::vector<std::uint8_t> SimFbSdiReadFile(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    Platform::ReadFileBytes(path, bytes);
    if (bytes.size() > 512u * 1024 * 1024) bytes.clear();
    return bytes;
}

bool SimFbSdiIs4k(std::int32_t code) { return (code >= 50 && code <= 55) || (code >= 62 && code <= 66); }

}  // namespace

std::int32_t SimFbSdi::LinkStd() const { return SimFbSdiIs4k(m_Config.m_Standard) ? m_Config.m_LinkStd : -1; }

std::uint32_t SimFbSdi::PayloadId() const
{
    if (m_Config.m_Vpid != 0) return m_Config.m_Vpid;
    const std::int32_t code = m_Config.m_Standard;
    const bool is4k = SimFbSdiIs4k(code);
    SimSdiRaster raster;
    if (!SimSdiRasterOf(is4k ? SimSdiLinkCodeOf(code) : code, raster)) return 0;
    std::uint8_t id[4];
    std::memcpy(id, raster.m_PayloadId, 4);
    if (is4k) {
        const std::int32_t linkStd = LinkStd();
        const bool levelB = code == 51 || code == 53 || code == 55;
        id[0] = linkStd == 3 ? 0xCE : linkStd == 2 ? 0xC0 : levelB ? 0x98 : 0x97;
        id[1] = static_cast<std::uint8_t>(0xC0 | (id[1] & 0x0F));  // progressive transport and picture
    }
    return std::uint32_t(id[0]) | std::uint32_t(id[1]) << 8 | std::uint32_t(id[2]) << 16 | std::uint32_t(id[3]) << 24;
}

std::int64_t SimFbSdi::FramesDue() const
{
    std::int32_t num = 0, den = 1;
    if (!SimSdiFrameRate(m_Config.m_Standard, num, den)) return 0;
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_Start).count() /
        m_Slowdown;
    return static_cast<std::int64_t>(static_cast<double>(ns) * num / (1e9 * den)) + 1;
}

void SimFbSdi::SetPhyMode(std::int32_t mode)
{
    if (mode == 2 && m_PhyMode != 2) {
        m_Start = std::chrono::steady_clock::now();
        m_Frames = 0;
        m_Underflow = false;
    }
    m_PhyMode = mode;
}

bool SimFbSdi::Command(std::int32_t type, const SimWireBlockCmd& cmd, std::vector<std::int64_t>& reply,
                       std::uint32_t& status)
{
    status = 0;
    const std::int64_t a0 = cmd.m_Args[0], a1 = cmd.m_Args[1];
    auto keep = [&](const char* block) {
        const bool address = cmd.m_Command == 1 && (type == 14 || type == 13);
        m_Settings.push_back(std::string(block) + " " + std::to_string(cmd.m_Command) + " " +
                             std::to_string(address ? 0 : a0) + " " + std::to_string(a1));
    };
    auto mode = [&](std::int32_t& field) {
        if (a0 < 0 || a0 > 2)
            status = kSimErrInvalidArg;
        else
            field = static_cast<std::int32_t>(a0);
    };
    auto setBuffer = [&] {
        if (a0 == 0 || a0 % 4096 != 0 || a1 <= 0 || a1 % 4096 != 0 || a1 > (std::int64_t{1} << 30)) {
            status = kSimErrInvalidArg;
            return;
        }
        m_Ring = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(a0));
        m_Size = a1;
        m_Read = m_Write = 0;
        m_Running = false;
    };
    if (type == 14 && !IsOutput()) {
        switch (cmd.m_Command) {
        case kSimChsdirxSetBuffer: keep("CHSDIRX"); setBuffer(); return true;
        case kSimChsdirxReleaseBuffer:
            keep("CHSDIRX");
            m_Ring = nullptr;
            m_Size = 0;
            m_Running = false;
            m_Configured = false;
            return true;
        case kSimChsdirxConfigure: {
            keep("CHSDIRX");
            const std::int64_t rate = (cmd.m_Args[2] >> 32) & 0xFF;
            if (rate > 4) {
                status = kSimErrInvalidArg;
                return true;
            }
            m_Configured = true;
            return true;
        }
        case kSimChsdirxState:
            keep("CHSDIRX");
            if (a0 != 0 && a0 != 1) {
                status = kSimErrInvalidArg;
            } else if (a0 == 1 && (m_Ring == nullptr || !m_Configured)) {
                status = kSimFbSdiNotInitialised;
            } else if (a0 == 1) {
                if (!m_Running) {
                    m_Read = m_Write = 0;
                    m_Start = std::chrono::steady_clock::now();
                    m_Frames = 0;
                    m_LastFrame = -1;
                    ++m_Epoch;
                }
                m_Running = true;
            } else {
                if (m_Running) ++m_Epoch;
                m_Running = false;
                m_LastFrame = -1;
            }
            return true;
        case kSimChsdirxWordWidth: reply.push_back(kSimFbSdiWordBits); return true;
        case kSimChsdirxPointer:
            Tick();
            reply.push_back(m_Write);
            return true;
        case kSimChsdirxSetReadPointer:
            if (a0 < 0 || a0 >= std::max<std::int64_t>(m_Size, 1))
                status = kSimErrInvalidArg;
            else
                m_Read = a0;
            return true;
        case kSimChsdirxStatus: {
            Tick();
            const std::int32_t code = m_Config.m_Standard;
            reply.push_back(m_LastFrame);
            reply.push_back(m_Running && m_LastFrame >= 0 ? 1 : 0);
            reply.push_back(code);
            reply.push_back(LinkStd());
            return true;
        }
        default: status = kSimErrNotSupported; return true;
        }
    }
    if (!IsOutput()) return false;
    switch (type * 100 + cmd.m_Command) {
    case 5600 + kSimSdiTxfOpMode: keep("SDITXF"); mode(m_TxfMode); return true;
    case 5600 + kSimSdiTxfThreshold: keep("SDITXF"); return true;
    case 5600 + kSimSdiTxfStatus:
        Tick();
        reply.push_back(m_Sent);
        return true;
    case 5600 + kSimSdiTxfWordWidth: reply.push_back(kSimFbSdiWordBits); return true;
    case 5100 + kSimSdiDmx12gOpMode: keep("SDIDMX12G"); mode(m_DemuxMode); return true;
    case 1200 + kSimBurstFifoOpMode: keep("BURSTFIFO"); mode(m_FifoMode); return true;
    case 1200 + kSimBurstFifoConfigure: keep("BURSTFIFO"); return true;
    case 1200 + kSimBurstFifoStatus: reply.push_back(0); return true;
    case 1300 + kSimCdmacSetBuffer: keep("CDMAC"); setBuffer(); return true;
    case 1300 + kSimCdmacReleaseBuffer:
        keep("CDMAC");
        m_Ring = nullptr;
        m_Size = 0;
        m_Running = false;
        return true;
    case 1300 + kSimCdmacState:
        keep("CDMAC");
        if (a0 != 0 && a0 != 1)
            status = kSimErrInvalidArg;
        else if (a0 == 1 && m_Ring == nullptr)
            status = kSimFbSdiNotInitialised;
        else {
            // A start reads from the host's write offset on: nothing is queued yet.
            if (a0 == 1 && !m_Running) m_Read = m_Write;
            m_Running = a0 == 1;
        }
        return true;
    case 1300 + kSimCdmacReset:
        // The channel starts reading again where it stands: what is queued stays.
        keep("CDMAC");
        return true;
    case 1300 + kSimCdmacClearFifo:
        keep("CDMAC");
        if (m_Running)
            status = 0xE000000Fu;  // busy
        else
            m_Read = m_Write = 0;
        return true;
    case 1300 + kSimCdmacPointer:
        Tick();
        reply.push_back(m_Read);
        return true;
    case 1300 + kSimCdmacSetWritePointer:
        if (a0 < 0 || a0 >= std::max<std::int64_t>(m_Size, 1) || a0 % 4 != 0)
            status = kSimErrInvalidArg;
        else
            m_Write = a0;
        return true;
    case 6500 + kSimSwitchOpMode:
    case 6500 + kSimSwitchControl: keep("SWITCH"); return true;
    default: return false;
    }
}

void SimFbSdi::Tick()
{
    if (m_Failed || m_Ring == nullptr || !m_Running) return;
    if (IsOutput()) Drain();
}

bool SimFbSdi::TakeDueFrame(DueFrame& frame)
{
    if (IsOutput() || m_Failed || m_Ring == nullptr || !m_Running) return false;
    if (!m_Rx) {
        const std::vector<std::uint8_t> picture = SimFbSdiReadFile(m_Config.m_Picture);
        const std::vector<std::uint8_t> toneBytes = SimFbSdiReadFile(m_Config.m_Tone);
        std::vector<std::int32_t> tone(toneBytes.size() / 4);
        if (!tone.empty()) std::memcpy(tone.data(), toneBytes.data(), tone.size() * 4);
        auto ring = std::make_unique<SimSdiRxRing>();
        std::string error;
        if (!ring->Init(m_Config.m_Standard, m_Config.m_LinkStd, picture, tone, tone.empty() ? 0 : m_Config.m_Channels, {},
                        kSimFbSdiWordBits / 8, error)) {
            m_Failed = true;
            return false;
        }
        m_Rx = std::move(ring);
    }
    // One frame at a time: a frame that takes longer than its period to build delays the next (the
    // ring never gets more than the rate's frames).
    if (m_Frames >= FramesDue()) return false;
    frame.m_Number = m_Frames++;
    frame.m_Epoch = m_Epoch;
    frame.m_Signal = m_Rx.get();  // kept for the object's life once made
    return true;
}

void SimFbSdi::BuildFrame(DueFrame& frame)
{
    const std::int64_t k = frame.m_Number;
    const auto tod =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    frame.m_Signal->Frame(k, static_cast<std::uint16_t>(k & 0xFFFF), static_cast<std::uint32_t>(tod / 1000000000),
                          static_cast<std::uint32_t>(tod % 1000000000), frame.m_Bytes);
}

void SimFbSdi::PutFrame(const DueFrame& frame)
{
    if (frame.m_Epoch != m_Epoch || m_Ring == nullptr || !m_Running) return;
    const std::int64_t load = (m_Write - m_Read + m_Size) % m_Size;
    const auto n = static_cast<std::int64_t>(frame.m_Bytes.size());
    if (n <= m_Size - load - 4) {
        for (std::int64_t done = 0; done < n;) {
            const std::int64_t piece = std::min<std::int64_t>(n - done, m_Size - m_Write);
            std::memcpy(m_Ring + m_Write, frame.m_Bytes.data() + done, static_cast<std::size_t>(piece));
            m_Write = (m_Write + piece) % m_Size;
            done += piece;
        }
    }
    m_LastFrame = frame.m_Number;
}

void SimFbSdi::Drain()
{
    if (m_PhyMode != 2) return;
    if (m_Frames < FramesDue()) {
        ++m_Frames;
        const std::int64_t queued = (m_Write - m_Read + m_Size) % m_Size;
        m_Bytes.resize(static_cast<std::size_t>(queued));
        for (std::int64_t done = 0; done < queued;) {
            const std::int64_t at = (m_Read + done) % m_Size;
            const std::int64_t piece = std::min<std::int64_t>(queued - done, m_Size - at);
            std::memcpy(m_Bytes.data() + done, m_Ring + at, static_cast<std::size_t>(piece));
            done += piece;
        }
        SimSdiTxFrame& frame = m_TxFrame;
        const std::int64_t took = SimSdiReadTxFrame(m_Bytes.data(), queued, kSimFbSdiWordBits / 8, frame);
        if (took <= 0) {
            m_Underflow = true;
            return;
        }
        m_Read = (m_Read + took) % m_Size;
        ++m_Sent;
        SimSdiRaster raster;
        if (!frame.m_Is4k && SimSdiRasterOf(m_Config.m_Standard, raster) &&
            frame.m_Words.size() == static_cast<std::size_t>(raster.WordsPerLine()) * raster.m_Lines)
            SimSdiFinishFrame(raster, frame.m_Words);
        if (!m_Config.m_Capture.empty()) {
            std::ofstream out(m_Config.m_Capture, std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(frame.m_Words.data()),
                      static_cast<std::streamsize>(frame.m_Words.size() * 2));
        }
    }
}

}  // namespace Platform::Devices
