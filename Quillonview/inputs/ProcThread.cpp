#include "Quillonview/inputs/ProcThread.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/RawByteBuffer.h"

#include <algorithm>
#include <cstring>

ProcThread::ProcThread(IMessageHandler* handler, RawByteBuffer& ring, std::unique_ptr<IStreamAnalysis> analysis,
                       TickSource ticks)
    : ZqBaseThread("P-Thread", kProcThreadId),
      m_handler(handler),
      m_ring(ring),
      m_analysis(analysis ? std::move(analysis) : std::make_unique<NoStreamAnalysis>()),
      m_ticks(std::move(ticks))
{
    m_ring.SetWriteSignal(&ProcThread::OnRingWritten, this);
}

ProcThread::~ProcThread()
{
    Stop();
    m_ring.SetWriteSignal(nullptr, nullptr);
}

// ---- lifecycle ----

bool ProcThread::OnStart()
{
    m_analysis->OnStart(*this);
    m_lastReportTick = m_ticks();
    return true;
}

void ProcThread::OnStop()
{
    m_feed = nullptr;
}

void ProcThread::OnIdle()
{
    ReadStep();
    m_analysis->OnTimer();
    ReportRecording();
}

void ProcThread::OnRingWritten(void* self)
{
    static_cast<ProcThread*>(self)->Wake();
}

uint32_t ProcThread::IdleWaitMs()
{
    const uint32_t step = GetIdleTimeout();
    // Armed before the last look, so that a write after it ends the sleep.
    m_ring.ArmWriteSignal();
    if (m_ring.GetUsed1() >= kMinBlock || m_ring.GetUsed2() >= kMinBlock)
        return step;
    uint32_t wait = std::min(kIdleWaitCapMs, m_analysis->MsUntilTimedWork());
    if (m_recorder.IsOpen()) {
        const uint64_t elapsed = m_ticks() - m_lastReportTick;
        wait = std::min<uint64_t>(wait, elapsed >= kReportIntervalMs ? 0 : kReportIntervalMs - elapsed);
    }
    // Never more often than the idle time-out asks.
    return std::max(wait, step == kInfinite ? 0u : step);
}

// ---- reading the ring ----

const uint8_t* ProcThread::TakeBlock(uint8_t* pos, uint8_t* begin, uint8_t* end, uint32_t used, uint32_t& length)
{
    uint32_t n = std::min(used, kMaxBlock);
    const uint32_t toEnd = static_cast<uint32_t>(end - pos);
    if (toEnd < n) {
        n = toEnd;
        if (toEnd < kMinBlock) {
            // Too short a piece before the end: copy it and the start of the ring together.
            std::memcpy(m_scratch.data(), pos, toEnd);
            std::memcpy(m_scratch.data() + toEnd, begin, kMinBlock - toEnd);
            length = kMinBlock;
            return m_scratch.data();
        }
    }
    length = n;
    return pos;
}

void ProcThread::ReadStep()
{
    const uint32_t used1 = m_ring.GetUsed1();
    if (used1 >= kMinBlock) {
        const RawByteBuffer::Position p = m_ring.ReadPoint1();
        uint32_t length = 0;
        const uint8_t* block = TakeBlock(p.pos, p.begin, p.end, used1, length);
        // A block ends at the next loop seam; the analysis hears of it where its bytes begin.
        const uint64_t at = m_ring.GetReadCount1();
        uint64_t seam = 0;
        while (m_ring.PeekSeam(seam) && seam <= at) {
            m_analysis->OnLoopSeam();
            m_ring.PopSeam();
        }
        const bool cut = m_ring.PeekSeam(seam) && seam - at < length;
        if (cut)
            length = static_cast<uint32_t>(seam - at);
        const uint32_t consumed = m_analysis->ProcessBuffer(block, length);
        m_ring.AdvanceRead1(std::min(consumed, length));
        if (cut && consumed < length) {
            // A packet across the seam (the analysis lost its packet alignment): the new run
            // starts where the analysis stands.
            m_analysis->OnLoopSeam();
            m_ring.PopSeam();
        }
    }
    const uint32_t used2 = m_ring.GetUsed2();
    if (used2 >= kMinBlock) {
        const RawByteBuffer::Position p = m_ring.ReadPoint2();
        uint32_t length = 0;
        const uint8_t* block = TakeBlock(p.pos, p.begin, p.end, used2, length);
        const int64_t written = m_recorder.Write(block, length);
        const uint32_t taken = written < 0 ? length : static_cast<uint32_t>(std::min<int64_t>(written, length));
        if (m_feed != nullptr && m_feed->IsActive() && taken > 0)
            m_feed->Push(block, taken);
        m_ring.AdvanceRead2(taken);
    }
}

void ProcThread::DropBuffered()
{
    // Both read points are ours; skipping to the write point drops the backlog.
    m_ring.AdvanceRead1(m_ring.GetUsed1());
    m_ring.AdvanceRead2(m_ring.GetUsed2());
    // Bytes were lost: the jump after them is no seam.
    for (uint64_t seam = 0; m_ring.PeekSeam(seam) && seam <= m_ring.GetReadCount1();)
        m_ring.PopSeam();
}

// ---- reports ----

void ProcThread::PostLog(int32_t level, std::u16string text)
{
    if (m_handler == nullptr)
        return;
    LogRecord* record = MakeLogRecord(level, true, std::move(text));
    if (!m_handler->Post(WM_APP_LOG, 0, AsParam(record)))
        delete record;
}

void ProcThread::ReportRecording()
{
    std::u16string failure;
    if (m_recorder.TakeFailure(failure)) {
        // The recording ended on its own; the window hears it as an error line and a last size.
        PostLog(0, std::move(failure));
        if (m_handler != nullptr) {
            auto* size = new RecordingSize;
            size->bytes = m_recorder.GetBytesWritten();
            if (!m_handler->Post(WM_APP_RECORDING_SIZE, 0, AsParam(size)))
                delete size;
        }
    }
    const uint64_t now = m_ticks();
    if (now - m_lastReportTick < kReportIntervalMs)
        return;
    if (m_recorder.IsOpen() && m_handler != nullptr) {
        auto* size = new RecordingSize;
        size->bytes = m_recorder.GetBytesWritten();
        if (!m_handler->Post(WM_APP_RECORDING_SIZE, 0, AsParam(size)))
            delete size;
    }
    m_lastReportTick = now;
}

void ProcThread::PostStatusList(bool present, const std::vector<std::pair<int32_t, int32_t>>& list)
{
    if (m_handler == nullptr)
        return;
    auto* status = new T2MiStatus;
    status->present = present;
    status->pids = list;
    if (!m_handler->Post(WM_APP_T2MI_STATUS, 0, AsParam(status)))
        delete status;
}

// ---- snapshot ----

void ProcThread::Snapshot(SnapshotRequest* request)
{
    if (request->documentMutex != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(*request->documentMutex);
        m_analysis->FillSnapshot(*request);
    } else {
        m_analysis->FillSnapshot(*request);
    }
    delete request;
    if (m_handler != nullptr)
        m_handler->Post(WM_APP_SNAPSHOT_DONE, 0, 0);
}

// ---- messages ----

int32_t ProcThread::OnMessage(const QueuedMessage& m)
{
    switch (m.id) {
    case WM_APP_START_RECORDING: {
        const auto* path = FromParam<const std::u16string>(m.lParam);
        m_recorder.Stop();
        return path != nullptr && m_recorder.Start(*path) ? 0 : -1;
    }
    case WM_APP_STOP_RECORDING: {
        auto* count = FromParam<uint64_t>(m.lParam);
        if (count == nullptr)
            return -1;
        *count = m_recorder.Stop();
        return 0;
    }
    case WM_APP_INPUT_RATE:
        m_analysis->SetInputRate(static_cast<uint32_t>(m.wParam));
        return 0;
    case WM_APP_SIGNAL_DETECTED:
        m_analysis->OnSignalDetected();
        return 0;
    case WM_APP_SIGNAL_LOST:
        m_analysis->OnSignalLost();
        return 0;
    case WM_APP_SNAPSHOT_REQUEST:
        if (m.lParam == 0)
            return -1;
        Snapshot(FromParam<SnapshotRequest>(m.lParam));
        return 0;
    case WM_APP_RESET_ANALYSIS:
        m_analysis->Restart();
        return 0;
    case WM_APP_SET_DECODER_FEED: {
        auto* record = FromParam<DecoderFeedRecord>(m.lParam);
        if (record == nullptr)
            return -1;
        m_feed = record->feed;
        delete record;
        return 0;
    }
    case WM_APP_CLEAR_DECODER_FEED:
        m_feed = nullptr;
        return 0;
    case WM_APP_PCR_PID: {
        auto* record = FromParam<PcrPidSelection>(m.lParam);
        if (record == nullptr)
            return -1;
        m_pcrPid = record->set ? record->pid : -1;
        delete record;
        m_analysis->SetPcrPid(m_pcrPid);
        return 0;
    }
    case WM_APP_BITRATE_SETTING: {
        const auto* setting = FromParam<const BitrateSetting>(m.lParam);
        // value1 is the gate, value2 the time slice, in milliseconds. A value of 0 or less is no
        // setting (as the analysis's unsigned milliseconds a negative one is a gate of weeks): it
        // is refused and the current setting stays.
        if (setting == nullptr || setting->value1 <= 0 || setting->value2 <= 0)
            return -1;
        if (setting->value1 != m_bitrateSetting.value1 || setting->value2 != m_bitrateSetting.value2) {
            m_analysis->ApplyBitrateSettings(uint32_t(setting->value1), uint32_t(setting->value2));
            m_bitrateSetting = *setting;
        }
        return 0;
    }
    case WM_APP_TR101290_START_LOG: {
        const auto* request = FromParam<const Tr101290LogRequest>(m.lParam);
        if (request == nullptr)
            return -1;
        // The analysis applies the request's profile itself before it opens the log.
        return m_analysis->StartTr101290Log(*request) ? 0 : -1;
    }
    case WM_APP_TR101290_STOP_LOG:
        m_analysis->StopTr101290Log();
        return 0;
    case WM_APP_DROP_BUFFERED:
    case WM_APP_INPUT_PARAMS_CHANGED:
        DropBuffered();
        return 0;
    case WM_APP_SET_INPUT_KIND: {
        const auto* kind = FromParam<const int32_t>(m.lParam);
        if (kind == nullptr)
            return -1;
        // The window applies the kind again after every open; an analysis that already has it
        // goes on, so that what a source sends first (a PAT sent once) is not thrown away.
        const bool change = !m_kindApplied || *kind != m_analysis->GetInputKind();
        if (change)
            m_analysis->Restart();
        if (m_handler != nullptr)
            m_handler->Post(WM_APP_INPUT_KIND_APPLIED, static_cast<uint64_t>(static_cast<uint32_t>(*kind)), 0);
        if (change)
            m_analysis->SetInputKind(*kind);
        m_kindApplied = true;
        return 0;
    }
    case WM_APP_ANALYSIS_OPTION: {
        const auto* values = FromParam<const int32_t>(m.lParam);
        if (values == nullptr)
            return -1;
        // As the kind: only a different option restarts the analysis.
        if (values[1] == m_analysisOption)
            return 0;
        const int32_t kind = m_analysis->GetInputKind();
        if (kind == 0 || kind == 2 || kind == 3)
            m_analysis->Restart();
        m_analysis->SetAnalysisOption(values[1]);
        m_analysisOption = values[1];
        return 0;
    }
    case WM_APP_TR101290_LOG_PATH: {
        auto* query = FromParam<Tr101290LogPathQuery>(m.lParam);
        if (query == nullptr)
            return -1;
        return m_analysis->QueryTr101290LogPath(*query) ? 0 : -1;
    }
    case WM_APP_TR101290_PROFILE: {
        const auto* name = FromParam<const std::u16string>(m.lParam);
        return name != nullptr && m_analysis->ApplyTr101290Profile(*name) ? 0 : -1;
    }
    case WM_APP_TR101290_RESET:
        if (m.wParam <= 27)
            m_analysis->ResetTr101290Counters(static_cast<uint32_t>(m.wParam));
        return 0;
    default:
        return -1;
    }
}
