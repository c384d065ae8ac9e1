// The USB frame channel: the shared area, the receive thread and the stream parser.

#include "Zqapi/sdi/frame/HdChannelUsb.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Zqapi/os/Xp.h"
#include "Zqapi/sdi/HdChannelCodes.h"

namespace Zqapi {

namespace {

constexpr std::uint32_t kUsbStart = 0xF0000000u;
constexpr std::uint32_t kUsbEnd = 0x000FFFFFu;
constexpr std::uint32_t kUsbRunEnd = 0x3FE;
constexpr std::int64_t kUsbRound32(std::int64_t bits) { return (bits + 255) / 256 * 32; }
constexpr std::int64_t kUsbRound4(std::int64_t bytes) { return (bytes + 3) / 4 * 4; }

}  // namespace

// ---- The cache of a slot ----

ZQAPI_RESULT AncCacheUsb::Update(AncFrameReader*, AncParser*)
{
    return m_Channel != nullptr && m_Channel->HasAnc(m_Frame) ? ZQAPI_OK : ZQAPI_E_NO_ANC_DATA;
}

ZQAPI_RESULT AncCacheUsb::GetAudio(AncParser* parser, std::uint8_t* dest, std::int32_t& inOutBytes, std::int32_t format,
                                   std::int32_t& inOutMask, std::int32_t groupDidWord)
{
    return GetAudioFormatted(parser, dest, inOutBytes, FormatBytes(format) < 0 ? 2 : format, inOutMask, groupDidWord);
}

void AncCacheUsb::Reset(const std::uint16_t* hanc, std::int64_t hancWords, const std::uint16_t* vanc,
                        std::int64_t vancWords)
{
    m_Toc.Clear();
    m_HancWords = hanc;
    m_NumHancWords = hancWords;
    m_VancWords = vanc;
    m_NumVancWords = vancWords;
}

// ---- The channel ----

HdChannelUsb::SlotLock::~SlotLock()
{
    if (m_Owned) {
        m_Section->Delete();
        delete m_Section;
    }
}

void HdChannelUsb::SlotLock::Bind(IXpCritSec* cacheSection)
{
    if (cacheSection != nullptr) {
        m_Section = cacheSection;
        return;
    }
    m_Section = Xp::Instance().CreateCritSec();
    if (m_Section == nullptr)
        throw std::bad_alloc();
    m_Section->Init();
    m_Owned = true;
}

HdChannelUsb::HdChannelUsb(bool direction, const MxFramePropsSdi& props) : HdChannel(direction), m_Props(props), m_Matrix(false)
{
    for (Slot& s : m_Slots) {
        s.m_Cache = std::make_unique<AncCacheUsb>(&m_Props, this);
        s.m_Lock.Bind(&s.m_Cache->Lock());
    }
}

HdChannelUsb::HdChannelUsb(const MxFramePropsSdi& props, bool matrix) : HdChannel(false), m_Props(props), m_Matrix(matrix)
{
    for (Slot& s : m_Slots) {
        if (!matrix)
            s.m_Cache = std::make_unique<AncCacheUsb>(&m_Props, this);
        s.m_Lock.Bind(s.m_Cache ? &s.m_Cache->Lock() : nullptr);
    }
}

HdChannelUsb::~HdChannelUsb()
{
    if (m_Started)
        Stop();
    HdChannel::Detach();
}

ZQAPI_RESULT HdChannelUsb::Detach()
{
    if (m_Started)
        Stop();
    return HdChannel::Detach();
}

std::atomic_ref<std::int32_t> HdChannelUsb::AreaWord(std::int64_t offset)
{
    return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(m_Area + offset));
}

void HdChannelUsb::ZeroDescriptors()
{
    for (std::int32_t i = 0; i < m_NumSub; ++i) {
        AreaWord(20 + 8 * std::int64_t(i)).store(0, std::memory_order_release);
        AreaWord(24 + 8 * std::int64_t(i)).store(0, std::memory_order_relaxed);
    }
}

ZQAPI_RESULT HdChannelUsb::Start(std::int64_t firstFrame, bool ring, std::int32_t third, std::int32_t, std::int32_t,
                                 std::int32_t, std::int32_t)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (third != 0)
        return ZQAPI_E_NOT_SUPPORTED;
    return StartReception(firstFrame, ring);
}

ZQAPI_RESULT HdChannelUsb::StartReception(std::int64_t firstFrame, bool ring)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Started)
        return ZQAPI_E_STARTED;
    if (firstFrame < 0)
        return ZQAPI_E_INVALID_ARG;
    std::uint32_t status = 0;
    ZQAPI_RESULT r = m_Hal->UsbStatus(-1, status);
    if (ZqFailed(r))
        return r;
    if ((status & 0x4) != 0)
        return ZQAPI_E_NOT_USB3;
    if (ZqFailed(r = m_Hal->UsbStatus(m_Port - 1, status)))
        return r;
    if ((status & 0x10000) != 0)
        return ZQAPI_E_INSUF_BW;
    ResetFrameTracking(firstFrame);
    m_Ring = ring;
    m_Requested = m_RxMode.load();
    m_Flags[0] = 0;
    m_Flags[2] = 0;
    std::int32_t sub = 0;
    if (ZqFailed(r = m_Hal->UsbSubBufferSize(sub)))
        return r;
    const std::int64_t n = (kAreaBudget - 20) / (std::int64_t(sub) + 8) / 8 * 8;
    if (n < 8)
        return ZQAPI_E_DEV_DRIVER;
    m_SubSize = sub;
    m_NumSub = std::int32_t(n);
    m_AreaBytes = (std::int64_t(sub) + 8) * n + 20;
    m_Area = static_cast<std::uint8_t*>(std::aligned_alloc(4096, std::size_t((m_AreaBytes + 4095) / 4096 * 4096)));
    if (m_Area == nullptr)
        return ZQAPI_E_OUT_OF_MEM;
    std::memset(m_Area, 0, std::size_t(20 + 8 * n));
    const std::int32_t header[5] = {std::int32_t(m_AreaBytes), 0, 8, std::int32_t(n), -1};
    std::memcpy(m_Area, header, sizeof header);
    if (ZqFailed(r = m_Hal->UsbSharedArea(1, m_Area, std::int32_t(m_AreaBytes)))) {
        std::free(m_Area);
        m_Area = nullptr;
        return r;
    }
    for (Slot& s : m_Slots) {
        std::lock_guard<SlotLock> slotLock(s.Lock());
        s.m_Valid = 0;
        s.m_Frame = -1;
        s.m_Start = s.m_End = 0;
    }
    const std::int32_t items = std::max(m_Props.m_NumVideoSyms, m_Props.m_NumHancSyms) + 3;
    m_Items[0].assign(std::size_t(items), 0);
    m_Items[1].assign(std::size_t(items), 0);
    if (m_Matrix) {
        const ZqFraction period = ZqFraction(54000000, 1) / ZqFraction(m_Props.m_FrameRateNum, m_Props.m_FrameRateDen);
        m_FramePeriod = period.Floor();
    }
    // A slowed clock goes on from where it was at a new start: it never runs back.
    if (const std::int32_t slowdown = m_Hal->UsbClockSlowdown(); slowdown != 1 || m_ClockSlowdown != 1) {
        const std::int64_t clock = PortClock();
        m_ClockEpoch = ZqHal::GetClock54();
        m_ClockBase = clock;
        m_ClockSlowdown = slowdown;
    }
    m_StopRequest = false;
    m_Thread = std::thread([this] { Run(); });
    m_Started = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsb::Stop()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Started)
        return ZQAPI_E_NOT_STARTED;
    {
        std::lock_guard<std::mutex> wait(m_WaitMutex);
        m_StopRequest = true;
    }
    m_WaitCv.notify_all();
    m_Thread.join();
    if (m_Hal)
        m_Hal->UsbSharedArea(2, m_Area, std::int32_t(m_AreaBytes));
    std::free(m_Area);
    m_Area = nullptr;
    for (Slot& s : m_Slots) {
        std::lock_guard<SlotLock> slotLock(s.Lock());
        s.m_Valid = 0;
        s.m_Frame = -1;
        std::vector<std::uint8_t>().swap(s.m_Data);
        std::vector<std::uint16_t>().swap(s.m_Hanc);
        std::vector<std::uint16_t>().swap(s.m_Vanc);
        std::vector<std::uint16_t>().swap(s.m_Hanc2);
        std::vector<std::uint16_t>().swap(s.m_Vanc2);
        if (s.m_Cache)
            s.m_Cache->Reset(nullptr, 0, nullptr, 0);
    }
    m_Started = false;
    {
        std::lock_guard<std::mutex> wait(m_WaitMutex);
        ++m_ModeApplied;
    }
    m_WaitCv.notify_all();
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsb::SetRxMode(std::int32_t rxMode, std::int64_t& firstFrame)
{
    std::int32_t frameMode = 0;
    if (ZqFailed(HdRxModeToFrameMode(rxMode, frameMode)))
        return ZQAPI_E_INVALID_ARG;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Started) {
        m_RxMode = rxMode;
        m_Requested = rxMode;
        firstFrame = -1;
        return ZQAPI_OK;
    }
    // The mode already requested: at once when it applies; when an earlier call timed out before
    // the receive thread took it, the call waits for it as the first did (the mode is not in force
    // until then).
    if (rxMode == m_Requested && m_RxMode == rxMode)
        return ZQAPI_OK;
    // The call would wait for the receive thread without limit, holding the channel lock; a
    // thread that waits for a driver which never starts streaming would then never apply the
    // mode, and Stop, which needs the lock to release the wait, could never run. The wait is
    // bounded instead (ZQAPI_E_TIMEOUT).
    std::unique_lock<std::mutex> wait(m_WaitMutex);
    const std::uint64_t before = m_ModeApplied;
    m_Requested = rxMode;
    const bool applied = m_WaitCv.wait_for(wait, std::chrono::milliseconds(kModeWaitMs), [&] {
        return m_ModeApplied != before || m_RxMode == rxMode;
    });
    if (!applied)
        return ZQAPI_E_TIMEOUT;
    firstFrame = m_ModeFrame;
    return ZQAPI_OK;
}

void HdChannelUsb::SignalModeApplied()
{
    {
        std::lock_guard<std::mutex> wait(m_WaitMutex);
        ++m_ModeApplied;
    }
    m_WaitCv.notify_all();
}

// A pending request while the device does not stream: it applies from the frame being received.
void HdChannelUsb::ApplyPendingIdle()
{
    if (m_Requested == m_RxMode)
        return;
    m_RxMode = m_Requested.load();
    m_ModeFrame = m_Counter.load();
    SignalModeApplied();
}

void HdChannelUsb::ApplyPendingLoop()
{
    if (m_Requested == m_RxMode)
        return;
    m_RxMode = m_Requested.load();
    std::int32_t frameMode = 0, sequence = 0;
    HdRxModeToFrameMode(m_RxMode, frameMode);
    const ZQAPI_RESULT r = m_Hal->UsbSetFrameMode(frameMode, sequence);
    if (ZqFailed(r) || m_LastSeq < 0)
        m_ModeFrame = m_Counter.load();
    else
        m_ModeFrame = m_LastSeqFrame + std::uint8_t(sequence - m_LastSeq);
    SignalModeApplied();
}

std::int64_t HdChannelUsb::PortClock() const noexcept
{
    return m_ClockBase.load() + (ZqHal::GetClock54() - m_ClockEpoch.load()) / m_ClockSlowdown.load();
}

// Waits on the stop event; true when stopping.
bool HdChannelUsb::Sleep(std::int32_t ms)
{
    std::unique_lock<std::mutex> wait(m_WaitMutex);
    return m_WaitCv.wait_for(wait, std::chrono::milliseconds(ms), [this] { return m_StopRequest.load(); });
}

void HdChannelUsb::Run()
{
    std::int32_t bad = 1;
    while (!m_StopRequest) {
        std::uint32_t status = 0;
        const ZQAPI_RESULT r = m_Hal->UsbStatus(m_Port - 1, status);
        if (ZqFailed(r) || status != 0) {
            const std::int32_t waits = m_Matrix ? bad : 50;
            for (std::int32_t i = 0; i < waits && !m_StopRequest; ++i) {
                if (Sleep(10))
                    break;
                ApplyPendingIdle();
            }
            bad = std::min(bad + 1, 50);
            continue;
        }
        bad = 1;
        FrameLoop();
    }
}

void HdChannelUsb::FrameLoop()
{
    // The receiver begins again: the first index first, so that the device takes descriptors
    // freed from here on for the restart they are.
    AreaWord(16).store(-1, std::memory_order_release);
    AreaWord(4).store(0, std::memory_order_release);
    ZeroDescriptors();
    m_LastSeq = -1;
    ApplyPendingIdle();
    std::int32_t frameMode = 0, sequence = 0;
    HdRxModeToFrameMode(m_RxMode, frameMode);
    m_Hal->UsbSetFrameMode(frameMode, sequence);
    std::int32_t i = -1;
    while (!m_StopRequest) {
        i = AreaWord(16).load(std::memory_order_acquire);
        if (i != -1)
            break;
        // A request applies while the device has not begun either.
        if (m_Requested != m_RxMode) {
            m_RxMode = m_Requested.load();
            HdRxModeToFrameMode(m_RxMode, frameMode);
            m_Hal->UsbSetFrameMode(frameMode, sequence);
            m_ModeFrame = m_Counter.load();
            SignalModeApplied();
        }
        Sleep(1);
    }
    if (i < 0 || i >= m_NumSub)
        i = 0;
    ParserReset();
    while (!m_StopRequest) {
        if (AreaWord(4).load(std::memory_order_acquire) != 0) {
            ++m_Overflows;
            m_Flags[0] = 1;
            m_Flags[1] = 1;
            {
                std::lock_guard<std::mutex> cb(m_CallbackMutex);
                if (m_Callback != nullptr)
                    m_Callback(m_CallbackUser, nullptr, 0);
            }
            ZeroDescriptors();
            break;
        }
        ApplyPendingLoop();
        const std::int64_t desc = 20 + 8 * std::int64_t(i);
        if (AreaWord(desc).load(std::memory_order_acquire) == 0) {
            Sleep(1);
            continue;
        }
        std::uint32_t bytes = 0;
        std::memcpy(&bytes, m_Area + desc + 4, 4);
        bytes = std::min<std::uint32_t>(bytes, std::uint32_t(m_SubSize));
        const std::uint8_t* data = m_Area + 20 + 8 * std::int64_t(m_NumSub) + std::int64_t(i) * m_SubSize;
        bool ok = true;
        if (bytes != 0) {
            std::unique_lock<std::mutex> cb(m_CallbackMutex);
            if (m_Callback != nullptr) {
                m_Callback(m_CallbackUser, data, std::int32_t(bytes));
                m_CallbackWasSet = true;
            } else {
                cb.unlock();
                if (m_CallbackWasSet) {
                    m_CallbackWasSet = false;
                    ParserReset();
                }
                ok = Feed(data, std::int32_t(bytes));
            }
        }
        if (!ok) {
            // The descriptor stays filled: the next pass clears them all.
            ++m_SyncErrors;
            m_Flags[2] = 1;
            m_Flags[3] = 1;
            break;
        }
        AreaWord(desc).store(0, std::memory_order_release);
        i = (i + 1) % m_NumSub;
    }
    m_Hal->UsbSetFrameMode(0, sequence);
}

// ---- The stream parser ----

bool HdChannelUsb::FeedStream(const std::uint8_t* data, std::int32_t bytes)
{
    if (m_Started)
        return false;
    const std::int32_t items = std::max(m_Props.m_NumVideoSyms, m_Props.m_NumHancSyms) + 3;
    if (std::int32_t(m_Items[0].size()) < items) {
        m_Items[0].assign(std::size_t(items), 0);
        m_Items[1].assign(std::size_t(items), 0);
    }
    if (Feed(data, bytes))
        return true;
    ParserReset();
    return false;
}

void HdChannelUsb::ResetFrameTracking(std::int64_t firstFrame)
{
    m_Counter = firstFrame;
    const auto first = std::int32_t(firstFrame & 7);
    m_CurSlot = first;
    m_FillSlot = first;
    m_LastSlot = first;
    m_LastSeq = -1;
    m_LastSeqFrame = firstFrame;
    m_SeqBreak = false;
    m_LastEnd = 0;
    m_IrqSeq = -1;
    m_IrqCounter = -1;
    std::lock_guard<std::mutex> wait(m_WaitMutex);
    m_NumIrqs = 0;
}

bool HdChannelUsb::ResetStream()
{
    if (m_Started)
        return false;
    ParserReset();
    ResetFrameTracking(0);
    for (Slot& slot : m_Slots) {
        std::lock_guard<SlotLock> lock(slot.Lock());
        slot.m_Valid = 0;
        slot.m_Frame = -1;
    }
    return true;
}

void HdChannelUsb::ParserReset()
{
    m_St = St::Hunt;
    m_CarryBytes = 0;
    m_Acc = 0;
    m_AccBits = 0;
}

bool HdChannelUsb::Feed(const std::uint8_t* data, std::int32_t bytes)
{
    std::int32_t at = 0;
    while (at < bytes) {
        if (m_St == St::Block || m_St == St::Video) {
            std::int64_t& left = m_St == St::Block ? m_BlockLeft : m_VideoLeft;
            const std::int64_t n = std::min<std::int64_t>(left, bytes - at);
            // Only the frame's bytes are kept; its padding to the word is passed over.
            Slot& s = m_Slots[std::size_t(m_CurSlot)];
            const std::int64_t keep = m_St == St::Block ? std::max<std::int64_t>(0, std::min(n, m_BlockBytes - m_WriteOff)) : n;
            if (m_WriteOff + keep > std::int64_t(s.m_Data.size()))
                return false;
            std::memcpy(s.m_Data.data() + m_WriteOff, data + at, std::size_t(keep));
            m_WriteOff += keep;
            left -= n;
            at += std::int32_t(n);
            if (left == 0) {
                if (m_St == St::Block) {
                    m_St = St::BlockEnd;
                } else {
                    // The picture's padding to the word.
                    m_St = St::Run;
                    if (!EndLine())
                        return false;
                }
            }
            continue;
        }
        std::uint32_t w = 0;
        if (m_CarryBytes > 0 || bytes - at < 4) {
            while (m_CarryBytes < 4 && at < bytes)
                m_Carry[m_CarryBytes++] = data[at++];
            if (m_CarryBytes < 4)
                return true;
            std::memcpy(&w, m_Carry, 4);
            m_CarryBytes = 0;
        } else {
            std::memcpy(&w, data + at, 4);
            at += 4;
        }
        if (!Word(w))
            return false;
    }
    return true;
}

bool HdChannelUsb::Word(std::uint32_t w)
{
    switch (m_St) {
    case St::Hunt:
        if (w == kUsbEnd)
            m_St = St::Marker;
        return true;
    case St::Marker:
        if (w == kUsbStart)
            m_St = St::Header;
        else if (w != kUsbEnd)
            m_St = St::Hunt;
        return true;
    case St::ExpectStart:
        if (w != kUsbStart)
            return false;
        m_St = St::Header;
        return true;
    case St::Header:
        return StartFrame(w);
    case St::BlockEnd:
    case St::FrameEnd:
        if (w != kUsbEnd)
            return false;
        CompleteFrame();
        m_St = St::ExpectStart;
        return true;
    default:
        break;
    }
    // Symbols: from bit 0 of each word up, a symbol continuing in the next word.
    m_Acc |= std::uint64_t(w) << m_AccBits;
    m_AccBits += 32;
    while (m_AccBits >= 10) {
        const auto s = std::uint32_t(m_Acc & 0x3FF);
        m_Acc >>= 10;
        m_AccBits -= 10;
        bool dropRest = false;
        if (!Symbol(s, dropRest))
            return false;
        if (dropRest || (m_St != St::Run && m_St != St::LineHeader)) {
            m_Acc = 0;
            m_AccBits = 0;
            break;
        }
    }
    return true;
}

bool HdChannelUsb::StartFrame(std::uint32_t header)
{
    const auto mode = std::int32_t((header >> 8) & 0xF);
    const auto sequence = std::int32_t(header & 0xFF);
    m_SeqBreak = m_LastSeq < 0 || sequence != ((m_LastSeq + 1) & 0xFF);
    m_LastSeq = sequence;
    m_LastSeqFrame = m_Counter.load();
    if (mode < 1 || (mode > 10 && mode != 15))
        return false;
    const std::int64_t V = m_Props.m_NumVideoSyms, L = ActiveLines(), F = m_Props.GetNumSymsPerFrame();
    const std::int64_t H = m_Props.m_NumHancSyms, lines = m_Props.GetNumLines(), vbi = VbiLines();
    std::int64_t data = 0, block = 0;
    switch (mode) {
    case 2: data = kUsbRound32(F * 10), block = (F * 10 + 7) / 8; break;
    case 15: data = kUsbRound32(F * 8), block = F; break;
    case 3: data = kUsbRound32(V * L * 10); break;
    case 7: data = kUsbRound32(V * L * 10), block = L * V * 10 / 8; break;
    case 4: data = kUsbRound32(V * L * 8); break;
    case 8: data = kUsbRound32(V * L * 8), block = L * V; break;
    case 5: data = kUsbRound32((V / 2) * (L / 2) * 8); break;
    case 9: data = kUsbRound32((V / 2) * (L / 2) * 8), block = (L / 2) * (V / 2); break;
    case 6: data = kUsbRound32((V / 4) * (L / 4) * 8); break;
    case 10: data = kUsbRound32((V / 4) * (L / 4) * 8), block = (L / 4) * (V / 4); break;
    default: break;
    }
    const bool perLine = mode == 1 || (mode >= 3 && mode <= 6);
    Slot& s = m_Slots[std::size_t(m_CurSlot)];
    ResizeSlot(s, data, perLine ? lines * H : 0, perLine ? vbi * V : 0);
    {
        std::lock_guard<SlotLock> lock(s.Lock());
        s.m_Mode = mode;
        s.m_Sequence = std::uint8_t(sequence);
    }
    m_Mode = mode;
    m_PerLine = perLine;
    m_WriteOff = 0;
    if (perLine) {
        m_Line = 1;
        m_RunSpace = 2;
        m_RunNext = 0;
        m_RunDone[0] = !m_Props.IsHd();  // SD: the Y stream alone
        m_RunDone[1] = false;
        m_RunNext = m_Props.IsHd() ? 0 : 1;
        m_RunCount[0] = m_RunCount[1] = 0;
        m_RunCap = std::int32_t(m_Props.IsHd() ? H / 2 : H);
        m_Acc = 0;
        m_AccBits = 0;
        m_St = St::Run;
    } else {
        m_BlockBytes = block;
        m_BlockLeft = kUsbRound4(block);
        m_St = m_BlockLeft > 0 ? St::Block : St::BlockEnd;
    }
    return true;
}

void HdChannelUsb::ResizeSlot(Slot& s, std::int64_t dataBytes, std::int64_t hancSyms, std::int64_t vancSyms)
{
    std::lock_guard<SlotLock> lock(s.Lock());
    s.m_Valid = 0;
    s.m_Frame = -1;
    const auto fit = [](auto& v, std::int64_t n, std::int64_t extra) {
        if (n == 0) {
            std::remove_reference_t<decltype(v)>().swap(v);
        } else if (std::int64_t(v.size()) < n + extra) {
            v.assign(std::size_t(n + extra), 0);
        }
    };
    fit(s.m_Data, dataBytes, 0);
    const std::int64_t extra = m_Matrix ? 4 : 0;
    fit(s.m_Hanc, hancSyms, extra);
    fit(s.m_Vanc, vancSyms, extra);
    if (m_Matrix) {
        fit(s.m_Hanc2, hancSyms, extra);
        fit(s.m_Vanc2, vancSyms, extra);
    }
    s.m_Lines.assign(1126, {0, 0, 0, 0});
    if (s.m_Cache)
        s.m_Cache->Reset(s.m_Hanc.empty() ? nullptr : s.m_Hanc.data(), std::int64_t(s.m_Hanc.size()),
                         s.m_Vanc.empty() ? nullptr : s.m_Vanc.data(), std::int64_t(s.m_Vanc.size()));
}

bool HdChannelUsb::Symbol(std::uint32_t s, bool& dropRest)
{
    if (m_St == St::Run) {
        const std::int32_t stream = m_RunNext;
        if (s == kUsbRunEnd) {
            m_RunDone[stream] = true;
        } else {
            // A run is a stream error only once the item array is full; a stream's run is bounded
            // by its line's share here, as the packets are stored at the line's place in the
            // slot and a longer run would be written over the next line or past the buffer.
            if (m_RunCount[stream] >= m_RunCap)
                return false;
            m_Items[stream][std::size_t(m_RunCount[stream]++)] = std::uint16_t(s);
        }
        if (!m_RunDone[0] || !m_RunDone[1]) {
            // Symbol by symbol, C first; a stream that ended leaves the other alone.
            const std::int32_t other = 1 - stream;
            m_RunNext = m_RunDone[other] ? stream : other;
            return true;
        }
        if (m_RunSpace == 2) {
            m_St = St::LineHeader;
            return true;
        }
        // The end of the vertical ancillary data.
        if (!StoreRun(4))
            return false;
        dropRest = true;
        return EndLine();
    }
    if (m_St == St::LineHeader) {
        const std::int32_t line = m_Line;
        const bool field2 = (s & 0x100) != 0, blanking = (s & 0x80) != 0;
        if (field2 != (m_Props.GetFieldOfLine(line) == 2) || blanking != !m_Props.IsVideoLine(line))
            return false;
        if (!StoreRun(2))
            return false;
        dropRest = true;
        if (blanking) {
            m_RunSpace = 4;
            m_RunDone[0] = !m_Props.IsHd();
            m_RunDone[1] = false;
            m_RunNext = m_Props.IsHd() ? 0 : 1;
            m_RunCap = m_Props.IsHd() ? m_Props.m_NumVideoSyms / 2 : m_Props.m_NumVideoSyms;
            m_St = St::Run;
            return true;
        }
        const std::int32_t k = m_Mode == 5 ? 2 : m_Mode == 6 ? 4 : 1;
        const std::int32_t field = m_Props.GetFieldOfLine(line);
        if (m_Mode == 1 || (line - m_Props.GetFirstVideoLine(field)) % k != k - 1)
            return EndLine();
        const std::int64_t V = m_Props.m_NumVideoSyms / k;
        m_VideoLeft = kUsbRound4(m_Mode == 3 ? V * 10 / 8 : V);
        m_St = St::Video;
        return true;
    }
    return false;
}

bool HdChannelUsb::EndLine()
{
    m_RunCount[0] = m_RunCount[1] = 0;
    if (m_Line >= m_Props.GetNumLines()) {
        m_St = St::FrameEnd;
        return true;
    }
    ++m_Line;
    m_RunSpace = 2;
    m_RunDone[0] = !m_Props.IsHd();
    m_RunDone[1] = false;
    m_RunNext = m_Props.IsHd() ? 0 : 1;
    m_RunCap = std::int32_t(m_Props.IsHd() ? m_Props.m_NumHancSyms / 2 : m_Props.m_NumHancSyms);
    m_St = St::Run;
    if (m_Matrix) {
        Slot& s = m_Slots[std::size_t(m_CurSlot)];
        s.m_Lines[std::size_t(m_Line)] = s.m_Lines[std::size_t(m_Line - 1)];
    }
    return true;
}

// The items of a line's run (both streams) into the slot.
bool HdChannelUsb::StoreRun(std::int32_t space)
{
    Slot& s = m_Slots[std::size_t(m_CurSlot)];
    const bool hd = m_Props.IsHd();
    const std::int32_t line = m_Line;
    if (m_Matrix) {
        // Raw runs per stream: Y in the first buffer, C in the second.
        auto& y = space == 2 ? s.m_Hanc : s.m_Vanc;
        auto& c = space == 2 ? s.m_Hanc2 : s.m_Vanc2;
        const std::int32_t yi = space == 2 ? 0 : 2, ci = yi + 1;
        std::array<std::int32_t, 4>& ends = s.m_Lines[std::size_t(line)];
        if (ends[yi] + m_RunCount[1] > std::int32_t(y.size()) || ends[ci] + m_RunCount[0] > std::int32_t(c.size()))
            return false;
        std::copy_n(m_Items[1].data(), m_RunCount[1], y.data() + ends[yi]);
        ends[yi] += m_RunCount[1];
        if (hd) {
            std::copy_n(m_Items[0].data(), m_RunCount[0], c.data() + ends[ci]);
            ends[ci] += m_RunCount[0];
        }
        m_RunCount[0] = m_RunCount[1] = 0;
        return true;
    }
    if (hd)
        StorePackets(s, line, space, 1, m_Items[0].data(), m_RunCount[0]);
    StorePackets(s, line, space, hd ? 2 : -1, m_Items[1].data(), m_RunCount[1]);
    m_RunCount[0] = m_RunCount[1] = 0;
    return true;
}

std::int32_t HdChannelUsb::VbiIndex(std::int32_t line) const noexcept
{
    if (line <= m_Props.GetLastVideoLine(1))
        return line - 1;
    if (m_Props.IsInterlaced() && line <= m_Props.GetLastVideoLine(2))
        return line - m_Props.GetNumVideoLines(1) - 1;
    return line - ActiveLines() - 1;
}

// Whole packets of one stream's items, each bounded by the items and by the line's room; a
// packet whose count runs past them ends the stream's packets of the line, counted as left out.
void HdChannelUsb::StorePackets(Slot& s, std::int32_t line, std::int32_t space, std::int32_t stream,
                                const std::uint16_t* items, std::int32_t n)
{
    const bool hd = m_Props.IsHd();
    const std::int64_t width = space == 2 ? m_Props.m_NumHancSyms : m_Props.m_NumVideoSyms;
    const std::int64_t perStream = hd ? width / 2 : width;
    std::vector<std::uint16_t>& buf = space == 2 ? s.m_Hanc : s.m_Vanc;
    const std::int64_t row = space == 2 ? line - 1 : VbiIndex(line);
    const std::int64_t rows = space == 2 ? m_Props.GetNumLines() : VbiLines();
    if (row < 0 || row >= rows)
        return;
    // HD: the Y half first, then the C half.
    const std::int64_t half = hd && stream == 1 ? rows * perStream : 0;
    const std::int64_t base = half + row * perStream;
    std::int32_t& count = s.m_Lines[std::size_t(line)][std::size_t((space == 2 ? 0 : 2) + (stream == 1 ? 1 : 0))];
    for (std::int32_t i = 0; i + 7 <= n;) {
        if ((items[i] & 0x3FC) != 0 || (items[i + 1] & 0x3FC) != 0x3FC || (items[i + 2] & 0x3FC) != 0x3FC)
            return;
        const std::int32_t length = (items[i + 5] & 0xFF) + 7;
        if (i + length > n || count + length > perStream || base + count + length > std::int64_t(buf.size())) {
            m_AncOverruns.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const std::int64_t at = base + count;
        std::copy_n(items + i, length, buf.data() + at);
        AncCacheRecord r;
        r.m_Buffer = buf.data();
        r.m_BufferWords = std::int32_t(buf.size());
        r.m_Offset = std::int32_t(at);
        r.m_Did = items[i + 3] & 0xFF;
        r.m_SdidOrDbn = items[i + 4] & 0xFF;
        r.m_Length = length;
        r.m_Line = line;
        r.m_Stream = stream;
        r.m_AncKind = space;
        if (ZqFailed(s.m_Cache->Toc().AddPacket(r)))
            return;
        count += length;
        i += length;
    }
}

void HdChannelUsb::CompleteFrame()
{
    const std::int64_t now = PortClock();
    Slot& cur = m_Slots[std::size_t(m_CurSlot)];
    m_Flags[0] = 0;
    m_Flags[2] = 0;
    std::int32_t next = m_CurSlot;
    std::int64_t nextStart = now;
    std::int64_t prevEnd = -1;
    std::uint8_t sequence = 0;
    if (m_Matrix) {
        // The rule: after a sequence break a frame ends 5 ms before it came, otherwise 1.00002
        // nominal periods after its start or when it came, whichever is earlier. Two bounds are
        // added. After a break it never ends before the last frame ended, so frames that came in a
        // burst keep their order in time. Otherwise it ends at least kMaxLagPeriods periods
        // before it came: a device slower than the host's clock would else have every frame end a
        // period after the last one, further and further behind the frames' real times.
        const std::int64_t t =
            m_SeqBreak ? std::max(now - 270000, m_LastEnd)
                       : std::max(std::min(cur.m_Start + m_FramePeriod * 1000020 / 1000000, now),
                                  now - kMaxLagPeriods * m_FramePeriod);
        {
            std::lock_guard<SlotLock> lock(cur.Lock());
            cur.m_End = t;
            cur.m_Frame = m_Counter.load();
            cur.m_Valid = 1;
            sequence = cur.m_Sequence;
        }
        prevEnd = m_IrqCounter < 0 ? -1 : m_LastEnd;
        m_LastEnd = t;
        m_LastSlot = m_CurSlot;
        ++m_Counter;
        next = m_FillSlot;
        nextStart = t;
    } else if (m_Skip.exchange(false)) {
        std::lock_guard<SlotLock> lock(cur.Lock());
        cur.m_End = now;
    } else {
        {
            std::lock_guard<SlotLock> lock(cur.Lock());
            cur.m_End = now;
            cur.m_Frame = m_Counter.load();
            cur.m_Cache->SetFrame(cur.m_Frame);
            cur.m_Valid = 1;
        }
        m_LastSlot = m_CurSlot;
        const std::int64_t counter = ++m_Counter;
        next = m_Ring ? std::int32_t(counter & 7) : (m_FillSlot & 7);
    }
    Slot& n = m_Slots[std::size_t(next)];
    {
        std::lock_guard<SlotLock> lock(n.Lock());
        n.m_Start = nextStart;
        n.m_Valid = 0;
        n.m_Frame = -1;
    }
    const std::int32_t done = m_CurSlot;
    m_CurSlot = next;
    {
        std::lock_guard<std::mutex> wait(m_WaitMutex);
        if (m_Matrix) {
            m_IrqCounter += m_IrqCounter < 0 ? 1 : IrqStep(m_IrqSeq, sequence);
            m_IrqSeq = sequence;
            Irq& irq = m_Irqs[std::size_t(m_NumIrqs % kIrqs)];
            irq.m_Slot = done;
            irq.m_Counter = m_IrqCounter;
            irq.m_Time = m_LastEnd;
            irq.m_PrevTime = prevEnd;
            ++m_NumIrqs;
        }
    }
    m_WaitCv.notify_all();
}

std::int64_t HdChannelUsb::IrqStep(std::int32_t last, std::int32_t sequence) noexcept
{
    if (last < 0)
        return 0;
    const std::int64_t d = (sequence - last) & 0xFF;
    return d == 0 ? 1 : d;
}

bool HdChannelUsb::WaitIrq(std::int64_t want, std::int32_t ms, Irq& out)
{
    std::unique_lock<std::mutex> wait(m_WaitMutex);
    if (want < 0)
        want = m_NumIrqs == 0 ? 0 : m_Irqs[std::size_t((m_NumIrqs - 1) % kIrqs)].m_Counter + 1;
    const auto found = [&]() -> const Irq* {
        for (std::int64_t n = std::max<std::int64_t>(0, m_NumIrqs - kIrqs); n < m_NumIrqs; ++n)
            if (m_Irqs[std::size_t(n % kIrqs)].m_Counter >= want)
                return &m_Irqs[std::size_t(n % kIrqs)];
        return nullptr;
    };
    if (!m_WaitCv.wait_for(wait, FrameWait(ms),
                           [&] { return m_StopRequest.load() || !m_Started.load() || found() != nullptr; }))
        return false;
    const Irq* irq = found();
    if (irq == nullptr)
        return false;
    out = *irq;
    return true;
}

// ---- Frame bookkeeping ----

HdChannelUsb::Slot* HdChannelUsb::LockFrame(std::int64_t frame, std::unique_lock<SlotLock>& lock)
{
    if (frame < 0)
        return nullptr;
    Slot& s = m_Slots[std::size_t(frame & 7)];
    lock = std::unique_lock<SlotLock>(s.Lock());
    // In ring mode a refilled slot holds another frame number than asked for.
    if (s.m_Valid == 0 || (m_Ring && s.m_Frame != frame)) {
        lock.unlock();
        return nullptr;
    }
    return &s;
}

bool HdChannelUsb::HasAnc(std::int64_t frame) const
{
    if (frame < 0)
        return false;
    const Slot& s = m_Slots[std::size_t(frame & 7)];
    const std::int32_t mode = s.m_Mode;
    return s.m_Valid != 0 && (mode == 1 || (mode >= 3 && mode <= 6));
}

IAncCache* HdChannelUsb::GetAncCache(std::int64_t frame)
{
    if (frame < 0 || m_Matrix)
        return nullptr;
    return m_Slots[std::size_t(frame & 7)].m_Cache.get();
}

ZQAPI_RESULT HdChannelUsb::GetFrameInfo(std::int64_t frame, std::int32_t& notValid, std::int32_t& rxMode,
                                        std::int64_t& startTime, std::int64_t& endTime)
{
    if (frame < 0)
        return ZQAPI_E_INVALID_FRAME;
    std::unique_lock<SlotLock> lock;
    if (Slot* s = LockFrame(frame, lock)) {
        notValid = 0;
        rxMode = HDCH_RXMODE_BASE + s->m_Mode;
        startTime = s->m_Start;
        endTime = s->m_End;
        return ZQAPI_OK;
    }
    notValid = 1;
    startTime = 0;
    endTime = 0;
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t status = 0;
    return m_Hal->UsbStatus(m_Port - 1, status);
}

ZQAPI_RESULT HdChannelUsb::WaitFrame(std::int32_t& slot, std::int64_t& startTime, std::int64_t& endTime,
                                     std::int64_t& frame, std::int32_t& kind)
{
    const std::int64_t want = frame;
    if (want != -1) {
        std::unique_lock<std::mutex> wait(m_WaitMutex);
        if (!m_WaitCv.wait_for(wait, FrameWait(100), [&] { return m_Counter >= want; }))
            return ZQAPI_E_TIMEOUT;
    }
    slot = m_LastSlot;
    {
        Slot& s = m_Slots[std::size_t(slot)];
        std::lock_guard<SlotLock> lock(s.Lock());
        startTime = s.m_Start;
        endTime = s.m_End;
    }
    frame = m_Counter;
    kind = 2;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsb::GetFrameRange(std::int64_t& first, std::int64_t& last)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t status = 0;
    const ZQAPI_RESULT r = m_Hal->UsbStatus(m_Port - 1, status);
    if (ZqFailed(r))
        return r;
    if ((status & 0x20000) != 0)
        return ZQAPI_E_MATRIX_HALTED;
    {
        std::unique_lock<std::mutex> wait(m_WaitMutex);
        const std::int64_t before = m_Counter;
        if (!m_WaitCv.wait_for(wait, FrameWait(100), [&] { return m_Counter > before; }))
            return ZQAPI_E_TIMEOUT;
    }
    last = m_Counter - 1;
    first = std::max<std::int64_t>(0, last - kSlots + 2);
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsb::GetCurFrame(std::int64_t& frame)
{
    frame = m_Counter;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsb::GetFlags(std::int32_t& flags, std::int32_t& latched)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    flags = (m_Flags[0] ? HDCH_FLAG_OVERFLOW : 0) | (m_Flags[2] ? HDCH_FLAG_SYNC_ERROR : 0);
    latched = (m_Flags[1] ? HDCH_FLAG_OVERFLOW : 0) | (m_Flags[3] ? HDCH_FLAG_SYNC_ERROR : 0);
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsb::ClearFlags(std::int32_t flags)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if ((flags & HDCH_FLAG_OVERFLOW) != 0)
        m_Flags[0] = m_Flags[1] = 0;
    if ((flags & HDCH_FLAG_SYNC_ERROR) != 0)
        m_Flags[2] = m_Flags[3] = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsb::DetectVidStd(std::int64_t& standard)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    return m_Hal->UsbDetectVidStd(standard);
}

ZQAPI_RESULT HdChannelUsb::SkipFrame()
{
    m_Skip = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsb::SetFillSlot(std::int64_t value)
{
    m_FillSlot = std::int32_t(value & 7);
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelUsb::SetDataCallback(DataCallback callback, void* user)
{
    if (m_Matrix)
        return ZQAPI_E_NOT_SUPPORTED;
    std::lock_guard<std::mutex> lock(m_CallbackMutex);
    m_Callback = callback;
    m_CallbackUser = user;
    return ZQAPI_OK;
}

}  // namespace Zqapi
