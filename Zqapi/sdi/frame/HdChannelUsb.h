#pragma once
// HdChannelUsb: the frame channel of an SDI input of a USB device. The device streams 32-bit words
// into a memory area shared with its driver, cut into sub-buffers: each frame framed by a start
// word 0xF0000000 and an end word 0x000FFFFF, announced by a header word (bits 0-7 the device's
// frame count modulo 256, bits 8-11 the frame mode) and carried as one block of bytes (frame
// modes 2, 7 to 10, 15) or line by line (1, 3 to 6: each line's ancillary packets as 10-bit
// symbols ending with 0x3FE, HD streams interleaved C first; a line-header symbol with the field
// in bit 8 and the blanking-line bit 7; on blanking lines the vertical ancillary packets; on
// picture lines the picture, reduced in modes 5 and 6 on the last line of each group of lines).
//
// A receive thread follows the stream into a ring of 8 frame slots (frame n in slot n mod 8 in
// ring mode, else every next frame into the fill slot), extracts each line's packets into the
// slot's ancillary-data cache, time-stamps the frame on the port clock and signals it. A stream
// error (a lost marker, an invalid header, a line header that does not fit the line, a run longer
// than its line, a bad frame end) counts a sync error and reception begins again at the next
// frame; a driver overflow counts an overflow. The reads serve completed slots in the caller's
// data format: raw lines (rebuilt from the packets and the picture for frames sent line by line),
// active video at full, half and quarter size, and ancillary data rebuilt by the classic builder.
//
// Threads: Start, Stop and SetRxMode are serialised by the channel's lock; the receive thread
// never takes it. Readers hold a slot's lock (its cache's) while they read; the receive thread
// takes it only while it hands the slot from one frame to the next (invalid from then until the
// new frame completes) and while it resizes the slot's buffers, so a read never sees a slot being
// refilled and no buffer is freed under a reader. The frame properties are the caller's and must
// stay valid while the channel is started.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/frame/HdChannel.h"

namespace Zqapi {

class HdChannelUsb;

// The packets of one USB frame slot, indexed by the receive thread while it writes the slot; it
// only answers queries (adding or deleting packets and audio is not supported).
class AncCacheUsb : public IAncCache {
public:
    AncCacheUsb(const MxFramePropsSdi* props, const HdChannelUsb* channel) : IAncCache(props), m_Channel(channel) {}

    ZQAPI_RESULT AddAudio(std::int32_t, std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t) override
    {
        return ZQAPI_E_NOT_SUPPORTED;
    }
    ZQAPI_RESULT SetChannelStatus(std::int32_t, std::int32_t, const std::uint8_t*) override
    {
        return ZQAPI_E_NOT_SUPPORTED;
    }
    ZQAPI_RESULT AddUserPacket(const AncPacket&, std::int32_t, std::int32_t) override { return ZQAPI_E_NOT_SUPPORTED; }
    ZQAPI_RESULT DeleteStream(std::int32_t, std::int32_t) override { return ZQAPI_E_NOT_SUPPORTED; }
    void DeleteAll() override {}
    ZQAPI_RESULT MarkPackets(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::int32_t) override
    {
        return ZQAPI_E_NOT_SUPPORTED;
    }
    // ZQAPI_E_NO_ANC_DATA when the channel's frame of this cache's number carries no ancillary data.
    ZQAPI_RESULT Update(AncFrameReader* reader, AncParser* parser) override;
    // An unknown sample format is taken as format 2 (32-bit).
    ZQAPI_RESULT GetAudio(AncParser* parser, std::uint8_t* dest, std::int32_t& inOutBytes, std::int32_t format,
                          std::int32_t& inOutMask, std::int32_t groupDidWord) override;
    void SetFrame(std::int64_t frame) override { m_Frame = frame; }

    // The receive thread's: empties the index and points at the slot's buffers.
    void Reset(const std::uint16_t* hanc, std::int64_t hancWords, const std::uint16_t* vanc, std::int64_t vancWords);

private:
    const HdChannelUsb* m_Channel;
};

class HdChannelUsb : public HdChannel {
public:
    // Called with each chunk the device delivers while set (null data after an overflow).
    using DataCallback = void (*)(void* user, const std::uint8_t* data, std::int32_t length);

    // The frame properties stay the caller's.
    HdChannelUsb(bool direction, const MxFramePropsSdi& props);
    ~HdChannelUsb() override;

    ZQAPI_RESULT ReadAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t option) override;
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT Configure() override { return ZQAPI_OK; }
    // A started channel stops first: the receive thread needs the port.
    ZQAPI_RESULT Detach() override;
    ZQAPI_RESULT DetectVidStd(std::int64_t& standard) override;
    std::int32_t GetNumFrames() override { return kSlots; }
    ZQAPI_RESULT GetCurFrame(std::int64_t& frame) override;
    ZQAPI_RESULT GetFlags(std::int32_t& flags, std::int32_t& latched) override;
    ZQAPI_RESULT GetFrameInfo(std::int64_t frame, std::int32_t& notValid, std::int32_t& rxMode, std::int64_t& startTime,
                              std::int64_t& endTime) override;
    ZQAPI_RESULT GetRawSize(const ZqFrameBufTrParsRaw& tr, std::int32_t& size) override;
    ZQAPI_RESULT GetAncSize(const ZqFrameBufTrParsAnc2& tr, std::int32_t& size, std::int32_t& size2) override;
    ZQAPI_RESULT GetVideoSize(const ZqFrameBufTrParsVideo& tr, std::int32_t& size) override;
    ZQAPI_RESULT ReadRaw(ZqFrameBufTrParsRaw& tr, std::int32_t option) override;
    ZQAPI_RESULT ReadVideo(ZqFrameBufTrParsVideo& tr, std::int32_t option) override;
    ZQAPI_RESULT SkipFrame() override;
    // While started: hands the mode to the receive thread and waits until it applies it (at most
    // kModeWaitMs, else ZQAPI_E_TIMEOUT); firstFrame is the frame from which it applies. The mode
    // in force returns at once; one requested by a call that timed out is waited for again. Stopped: the mode is taken and firstFrame is -1. A receive
    // mode that names no frame mode: ZQAPI_E_INVALID_ARG.
    ZQAPI_RESULT SetRxMode(std::int32_t rxMode, std::int64_t& firstFrame) override;
    // The third argument must be 0 (ZQAPI_E_NOT_SUPPORTED) and the first frame 0 or more.
    ZQAPI_RESULT Start(std::int64_t firstFrame, bool ring, std::int32_t third, std::int32_t a, std::int32_t b,
                       std::int32_t c, std::int32_t seventh) override;
    ZQAPI_RESULT SetFillSlot(std::int64_t value) override;
    ZQAPI_RESULT Stop() override;
    // Waits at most 100 ms of the port clock for the frame counter to reach `frame` (-1: no wait);
    // then the last completed slot, its times and the frame counter.
    ZQAPI_RESULT WaitFrame(std::int32_t& slot, std::int64_t& startTime, std::int64_t& endTime, std::int64_t& frame,
                           std::int32_t& kind) override;
    ZQAPI_RESULT GetFrameRange(std::int64_t& first, std::int64_t& last) override;
    // The matrix channel has none (HdChannelUsbMx): called through this class it refuses with
    // ZQAPI_E_NOT_SUPPORTED and the stream is parsed as ever.
    ZQAPI_RESULT SetDataCallback(DataCallback callback, void* user);

    // Hands bytes of a device's stream straight to the frame parser, as the receive thread does
    // with each chunk (for measurements); only while the channel is not started. False on a stream
    // error (the parser then hunts for the next frame).
    bool FeedStream(const std::uint8_t* data, std::int32_t bytes);
    // Forgets the stream fed so far: the parser hunts for the next frame, the frame counter starts
    // again at 0 and no slot holds a frame (their buffers are kept). Only while the channel is not
    // started; false otherwise.
    bool ResetStream();

    // Whether the frame's slot holds a complete frame of a mode with ancillary data (1, 3 to 6).
    bool HasAnc(std::int64_t frame) const;
    // The ancillary-data cache of the frame's slot (null while stopped or for a negative frame).
    IAncCache* GetAncCache(std::int64_t frame);
    std::int32_t OverflowCount() const noexcept { return m_Overflows.load(); }
    std::int32_t SyncErrorCount() const noexcept { return m_SyncErrors.load(); }
    // The ancillary packets left out of the caches because their data count runs past the words
    // their line carries (or past the line's room).
    std::int32_t AncOverrunCount() const noexcept { return m_AncOverruns.load(); }
    std::int32_t RxMode() const noexcept { return m_RxMode.load(); }
    bool IsStarted() const noexcept { return m_Started.load(); }

    static constexpr std::int32_t kSlots = 8;
    static constexpr std::int32_t kModeWaitMs = 1000;
    static constexpr std::int64_t kAreaBudget = 24 * 1024 * 1024;

protected:
    std::int32_t Category() const noexcept override { return 1; }
    std::int32_t HalFlag() const noexcept override { return 0; }
    ZQAPI_RESULT AttachCheck() override { return m_Props.IsValid() ? ZQAPI_OK : ZQAPI_E_NO_VIDSTD; }
    ZQAPI_RESULT AttachDone() override
    {
        m_Skip = false;
        return ZQAPI_OK;
    }

    // A slot's lock as the standard lock types take it: a critical section of the OS layer, the
    // one of the slot's ANC cache (which the frame-buffer layer holds while it reads the slot's
    // packets), or for the matrix channel, whose slots have no cache, the slot's own.
    class SlotLock {
    public:
        SlotLock() = default;
        SlotLock(const SlotLock&) = delete;
        SlotLock& operator=(const SlotLock&) = delete;
        ~SlotLock();
        // The cache's section, or one of the slot's own (std::bad_alloc when the OS layer has no
        // memory for it).
        void Bind(IXpCritSec* cacheSection);
        void lock() { m_Section->Enter(); }
        void unlock() { m_Section->Leave(); }

    private:
        IXpCritSec* m_Section = nullptr;
        bool m_Owned = false;
    };

    // One frame of the ring.
    struct Slot {
        std::unique_ptr<AncCacheUsb> m_Cache;  // the USB channel's; its lock is the slot's
        SlotLock m_Lock;
        SlotLock& Lock() { return m_Lock; }
        std::atomic<std::uint8_t> m_Valid{0};
        std::vector<std::uint8_t> m_Data;
        // USB: HD Y then C halves (or one SD stream); the matrix channel: Y here, C in the second.
        std::vector<std::uint16_t> m_Hanc, m_Vanc, m_Hanc2, m_Vanc2;
        std::uint8_t m_Sequence = 0;
        std::atomic<std::int32_t> m_Mode{0};
        std::int64_t m_Frame = -1;
        std::int64_t m_Start = 0, m_End = 0;
        // Per line (0 to 1125): USB the symbols stored of HANC Y, HANC C, VANC Y, VANC C; the matrix
        // channel the running end positions of those runs.
        std::vector<std::array<std::int32_t, 4>> m_Lines;
    };

    HdChannelUsb(const MxFramePropsSdi& props, bool matrix);

    // Common reception.
    ZQAPI_RESULT StartReception(std::int64_t firstFrame, bool ring);
    // The slot of a frame if it holds it complete, locked; null otherwise (ZQAPI_E_INVALID_FRAME).
    Slot* LockFrame(std::int64_t frame, std::unique_lock<SlotLock>& lock);
    // The line's index among the blanking lines of the frame.
    std::int32_t VbiIndex(std::int32_t line) const noexcept;
    std::int32_t VideoRow(std::int32_t startLine, std::int32_t field) const noexcept;
    std::int32_t ActiveLines() const noexcept { return m_Props.GetNumVideoLines(3); }
    std::int32_t VbiLines() const noexcept { return m_Props.GetNumVbiLines(3); }

    const MxFramePropsSdi& m_Props;
    const bool m_Matrix;
    std::array<Slot, kSlots> m_Slots;
    std::atomic<bool> m_Started{false};
    std::atomic<bool> m_Ring{true};
    std::atomic<std::int64_t> m_Counter{0};
    std::atomic<std::int32_t> m_LastSlot{0};
    std::atomic<std::int32_t> m_FillSlot{0};
    std::atomic<std::int32_t> m_RxMode{0x10003};
    std::int64_t m_FramePeriod = 0;  // the matrix channel's, in 54 MHz ticks

    // The port clock in 54 MHz ticks: the host's steady clock, from a start on as many times
    // slower as the device's frames come (ZqHal::UsbClockSlowdown; 1 for a device at the
    // standard's rate), so that frame times, the reference clock and the waits for frames keep
    // the device's pace.
    std::int64_t PortClock() const noexcept;
    // A wait for what the device gives once a frame, given in milliseconds at the standard's
    // rate: as long on the port clock.
    std::chrono::milliseconds FrameWait(std::int32_t ms) const noexcept
    {
        return std::chrono::milliseconds(std::int64_t(ms) * m_ClockSlowdown.load());
    }

    // The matrix channel's frame interrupts: one per completed frame, the last kIrqs kept. The
    // counter starts at 0 with the first frame after Start and grows by the step of the device's
    // frame count (the header sequence) from the last completed frame, so frames the device sent
    // but the channel lost (a stream error) show as a jump; a repeated count is taken as one on.
    struct Irq {
        std::int32_t m_Slot = 0;
        std::int64_t m_Counter = 0;
        std::int64_t m_Time = 0;
        std::int64_t m_PrevTime = -1;  // -1 for the first frame
    };
    static constexpr std::int32_t kIrqs = 8;
    // How many frame periods a matrix frame's end time may lie before its completion.
    static constexpr std::int64_t kMaxLagPeriods = 2;
    // Waits at most `ms` of the port clock for an interrupt whose counter is at least `want` (-1:
    // the one after the last completed frame seen so far) and gives the earliest such one still
    // kept: true, or false after the time-out or when the channel stops.
    bool WaitIrq(std::int64_t want, std::int32_t ms, Irq& out);
    // The step of the interrupt counter from the frame of header sequence `last` (-1: none yet) to
    // one of `sequence`: 0 for the first, else the difference modulo 256, 1 when it is 0.
    static std::int64_t IrqStep(std::int32_t last, std::int32_t sequence) noexcept;

private:
    enum class St { Hunt, Marker, ExpectStart, Header, Block, BlockEnd, Run, LineHeader, Video, FrameEnd };

    void Run();
    void FrameLoop();
    bool Sleep(std::int32_t ms);
    void ApplyPendingIdle();
    void ApplyPendingLoop();
    void SignalModeApplied();
    void ZeroDescriptors();
    // The frame counter, the slots, the sequence and time tracking and the interrupts from the
    // given first frame on, as a start or a stream reset leaves them.
    void ResetFrameTracking(std::int64_t firstFrame);
    std::atomic_ref<std::int32_t> AreaWord(std::int64_t offset);

    // The stream parser; false on a stream error.
    void ParserReset();
    bool Feed(const std::uint8_t* data, std::int32_t bytes);
    bool Word(std::uint32_t w);
    bool Symbol(std::uint32_t s, bool& dropRest);
    bool StartFrame(std::uint32_t header);
    bool EndLine();
    bool StoreRun(std::int32_t space);
    void StorePackets(Slot& slot, std::int32_t line, std::int32_t space, std::int32_t stream, const std::uint16_t* items,
                      std::int32_t n);
    void CompleteFrame();
    void ResizeSlot(Slot& slot, std::int64_t dataBytes, std::int64_t hancSyms, std::int64_t vancSyms);

    ZQAPI_RESULT ReadAncUsb(ZqFrameBufTrParsAnc2& tr);

    std::atomic<std::int64_t> m_ClockSlowdown{1};
    std::atomic<std::int64_t> m_ClockEpoch{0};  // the steady clock's ticks at the start
    std::atomic<std::int64_t> m_ClockBase{0};   // the port clock then

    std::mutex m_Mutex;  // Start, Stop, SetRxMode
    std::thread m_Thread;
    std::atomic<bool> m_StopRequest{false};
    std::mutex m_WaitMutex;
    std::condition_variable m_WaitCv;  // the stop event, the frame event and the mode event
    std::atomic<std::int32_t> m_Requested{0x10003};
    std::atomic<std::int64_t> m_ModeFrame{-1};
    std::uint64_t m_ModeApplied = 0;  // under m_WaitMutex
    std::atomic<std::int32_t> m_Overflows{0}, m_SyncErrors{0}, m_AncOverruns{0};
    std::atomic<std::uint8_t> m_Flags[4] = {};  // current and latched overflow, current and latched sync
    std::atomic<bool> m_Skip{false};

    std::mutex m_CallbackMutex;
    DataCallback m_Callback = nullptr;
    void* m_CallbackUser = nullptr;

    // The shared area.
    std::uint8_t* m_Area = nullptr;
    std::int64_t m_AreaBytes = 0;
    std::int32_t m_NumSub = 0;
    std::int32_t m_SubSize = 0;

    // Receive-thread state.
    std::int32_t m_CurSlot = 0;
    std::int32_t m_LastSeq = -1;
    std::int64_t m_LastSeqFrame = 0;
    bool m_SeqBreak = false;
    std::int64_t m_LastEnd = 0;
    std::int32_t m_IrqSeq = -1;      // the header sequence of the last completed frame
    std::int64_t m_IrqCounter = -1;  // the receive thread's
    std::array<Irq, kIrqs> m_Irqs{};  // under m_WaitMutex, record n at n % kIrqs
    std::int64_t m_NumIrqs = 0;       // under m_WaitMutex
    St m_St = St::Hunt;
    bool m_PerLine = false;
    std::int32_t m_Mode = 0;
    std::int64_t m_WriteOff = 0;
    std::int64_t m_BlockBytes = 0, m_BlockLeft = 0;
    std::int32_t m_Line = 1;
    std::int32_t m_RunSpace = 2;
    std::int32_t m_RunNext = 0;  // 0 C, 1 Y
    bool m_RunDone[2] = {false, false};
    std::int32_t m_RunCount[2] = {0, 0};
    std::int32_t m_RunCap = 0;
    std::vector<std::uint16_t> m_Items[2];
    std::uint64_t m_Acc = 0;
    std::int32_t m_AccBits = 0;
    std::int64_t m_VideoLeft = 0;
    std::uint8_t m_Carry[4] = {};
    std::int32_t m_CarryBytes = 0;
    bool m_CallbackWasSet = false;
};

}  // namespace Zqapi
