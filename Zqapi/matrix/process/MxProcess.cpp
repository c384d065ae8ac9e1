/*
 * Moves video frames from input stages through user callbacks to output stages. Stages and
 * callbacks post messages to one loop thread, whose handlers change the queues, histories and
 * phases without a lock. A frame waits in its row's callback queue until Schedule hands one frame
 * per row to a phase; afterwards it goes to the row's output or is released. Finished output
 * frames trigger the request for new ones, so the flow sustains itself, and when callbacks fall
 * behind, fast recovery fills in with black frames. Rows are attached, then configured, then
 * started; Stop keeps that setup and Reset clears it.
 */
#include "Zqapi/matrix/process/MxProcess.h"

#include "Zqapi/matrix/ports/MxPortImpl.h"

#include <cstdlib>

namespace Zqapi {

namespace {

constexpr const char* kStem = "MxProcess";
// Stands for "no exit planned": the test a >= m_ExitFrame in FastRecoveryStep stays false until a
// real frame number is stored.
constexpr std::int64_t kNoExit = std::numeric_limits<std::int64_t>::max();

bool RowInRange(std::int32_t row)
{
    return row >= 0 && row < MxProcess::kMaxRows;
}

}  // namespace

// ---- the frame queues ----

void MxProcess::FrameRing::Reserve(std::size_t capacity)
{
    if (capacity <= m_Items.size())
        return;
    std::vector<IMxPipelineFrame*> items(capacity, nullptr);
    for (std::size_t i = 0; i < m_Count; ++i)
        items[i] = At(i);
    m_Items.swap(items);
    m_Head = 0;
}

bool MxProcess::FrameRing::PushBack(IMxPipelineFrame* frame)
{
    // Also covers a ring that was not reserved yet: 0 == 0 returns false before the modulo by zero
    // below. On false the caller still owns the frame.
    if (m_Count == m_Items.size())
        return false;
    m_Items[(m_Head + m_Count) % m_Items.size()] = frame;
    ++m_Count;
    return true;
}

bool MxProcess::FrameRing::PushFront(IMxPipelineFrame* frame)
{
    if (m_Count == m_Items.size())
        return false;
    // Adding size - 1 steps back one slot without taking the unsigned index below zero: with 5
    // slots, head 0 becomes (0 + 4) % 5 = 4.
    m_Head = (m_Head + m_Items.size() - 1) % m_Items.size();
    m_Items[m_Head] = frame;
    ++m_Count;
    return true;
}

// The ring must not be empty, or the decrement of m_Count would wrap. The ring's reference passes
// to the caller, who has to release it or hand it on.
IMxPipelineFrame* MxProcess::FrameRing::PopFront()
{
    IMxPipelineFrame* frame = m_Items[m_Head];
    m_Items[m_Head] = nullptr;
    m_Head = (m_Head + 1) % m_Items.size();
    --m_Count;
    return frame;
}

IMxPipelineFrame* MxProcess::FrameRing::PopBack()
{
    const std::size_t index = (m_Head + m_Count - 1) % m_Items.size();
    IMxPipelineFrame* frame = m_Items[index];
    m_Items[index] = nullptr;
    --m_Count;
    return frame;
}

void MxProcess::FrameRing::ReleaseAll()
{
    while (!Empty())
        PopFront()->Release();
    m_Head = 0;
}

// ---- construction and configuration ----

MxProcess::ProcMsg::~ProcMsg()
{
    if (m_Frame != nullptr)
        m_Frame->Release();
}

MxProcess::MxProcess()
    : m_User(*this), m_Loop("MX Proc", [this](MxThreadWithMsgLoop::ThreadMessage& m) { OnMessage(m); }, 200)
{
    for (std::atomic<std::int64_t>& last : m_LastInputFrames)
        last.store(kMxNoFrame);
}

MxProcess::~MxProcess()
{
    if (m_RunState.load() != 0)
        Stop();
    Reset();
    // The loop stops before the rows, stages and phases its handler uses go.
    m_Loop.Stop();
}

ZQAPI_RESULT MxProcess::AddCallback(ZqMxCallback callback, void* opaque)
{
    return m_User.AddCallback(callback, opaque);
}

ZQAPI_RESULT MxProcess::Reset()
{
    if (m_RunState.load() != 0)
        Stop();
    for (auto& stage : m_Inputs)
        if (stage) {
            stage->Detach();
            stage.reset();
        }
    for (auto& stage : m_Outputs)
        if (stage) {
            stage->Detach();
            stage.reset();
        }
    m_NumInputs = m_NumOutputs = m_NumRows = 0;
    for (Row& row : m_Rows) {
        if (row.m_Config != nullptr) {
            row.m_Config->Release();
            row.m_Config = nullptr;
        }
        row.m_Input = row.m_Output = -1;
        row.m_CallbackQueue.ReleaseAll();
        row.m_History.ReleaseAll();
        if (row.m_Cache)
            row.m_Cache->Reset();
    }
    m_User.ClearCallbacks();
    for (Phase& phase : m_Phases) {
        ReleasePhaseFrames(phase);
        phase.m_Busy = false;
        phase.m_FrameNumber = 0;
        phase.m_Profile.Reset();
        phase.m_LastBusyTime = 0;
    }
    m_NextPhase = 0;
    m_LastScheduled = -1;
    m_FastRecovery = 0;
    m_ExitFrame = kNoExit;
    m_RefFrame = 0;
    m_NumPhases = 1;
    m_Delay = -1;
    m_ClockMasterOutput = m_ClockMasterInput = -1;
    m_Options = MxProcessOptions();
    return ZQAPI_OK;
}

IMxFrameCache* MxProcess::EnsureCache(std::int32_t row)
{
    Row& r = m_Rows[static_cast<std::size_t>(row)];
    if (!r.m_Cache)
        r.m_Cache = CreateFrameCache();
    return r.m_Cache.get();
}

ZQAPI_RESULT MxProcess::CheckPorts(const MxPortImpl& port, std::int32_t direction)
{
    if (port.m_Ports.empty())
        return ZQAPI_E_NOT_ATTACHED;
    if (port.m_Ports.size() > 1 && port.m_VideoStandard.m_VidStd == -1)
        return ZQAPI_E_NO_VIDSTD;
    return port.SetIoStd(direction);
}

ZQAPI_RESULT MxProcess::AttachRowToInput(std::int32_t row, const MxPortImpl& port)
{
    if (!RowInRange(row))
        return ZQAPI_E_INVALID_ARG;
    if (m_RunState.load() != 0)
        return ZQAPI_E_STARTED;
    Row& r = m_Rows[static_cast<std::size_t>(row)];
    if (r.m_Input >= 0)
        return ZQAPI_E_ATTACHED;
    // Ports come before the configuration: SetRowConfig needs an attached port, and once it has
    // run no further port is accepted. A row that both receives and sends therefore attaches its
    // input and its output first, then sets its config.
    if (r.m_Config != nullptr)
        return ZQAPI_E_CONFIG;
    if (m_NumInputs >= kMaxRows)
        return ZQAPI_E_OUT_OF_RESOURCES;
    const MxPortImpl resolved = port.ResolveLinks();
    ZQAPI_RESULT result = CheckPorts(resolved, 1);
    if (ZqFailed(result))
        return result;
    // The stage takes the next free index. If AttachPort fails, the count is not advanced, so the
    // stage stays in this slot and the next attempt reuses it.
    auto& stage = m_Inputs[static_cast<std::size_t>(m_NumInputs)];
    if (!stage)
        stage.reset(CreateInputStage());
    if (!stage)
        return ZQAPI_E_OUT_OF_MEM;
    result = stage->AttachPort(*this, row, resolved);
    if (ZqFailed(result))
        return result;
    r.m_Input = m_NumInputs++;
    if (IMxFrameCache* cache = EnsureCache(row))
        cache->Reset();
    return ZQAPI_OK;
}

ZQAPI_RESULT MxProcess::AttachRowToOutput(std::int32_t row, const MxPortImpl& port, std::int32_t)
{
    if (!RowInRange(row))
        return ZQAPI_E_INVALID_ARG;
    if (m_RunState.load() != 0)
        return ZQAPI_E_STARTED;
    Row& r = m_Rows[static_cast<std::size_t>(row)];
    if (r.m_Output >= 0)
        return ZQAPI_E_ATTACHED;
    if (r.m_Config != nullptr)
        return ZQAPI_E_CONFIG;
    if (m_NumOutputs >= kMaxRows)
        return ZQAPI_E_OUT_OF_RESOURCES;
    const MxPortImpl resolved = port.ResolveLinks();
    ZQAPI_RESULT result = CheckPorts(resolved, 0);
    if (ZqFailed(result))
        return result;
    auto& stage = m_Outputs[static_cast<std::size_t>(m_NumOutputs)];
    if (!stage)
        stage.reset(CreateOutputStage());
    if (!stage)
        return ZQAPI_E_OUT_OF_MEM;
    result = stage->AttachPort(*this, row, resolved);
    if (ZqFailed(result))
        return result;
    r.m_Output = m_NumOutputs++;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxProcess::SetNumPhases(std::int32_t count)
{
    m_NumPhases = count;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxProcess::SetRowConfig(std::int32_t row, const ZqMxRowConfig& config)
{
    if (!RowInRange(row))
        return ZQAPI_E_INVALID_ARG;
    if (m_RunState.load() != 0)
        return ZQAPI_E_STARTED;
    Row& r = m_Rows[static_cast<std::size_t>(row)];
    if (r.m_Input < 0 && r.m_Output < 0)
        return ZQAPI_E_NOT_ATTACHED;
    if (r.m_Config != nullptr)
        r.m_Config->Release();
    r.m_Config = new MxRowConfig(config);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxProcess::SetRowVidStd(std::int32_t row, const ZqVideoStandard& vs)
{
    if (!RowInRange(row))
        return ZQAPI_E_INVALID_ARG;
    const Row& r = m_Rows[static_cast<std::size_t>(row)];
    if (r.m_Input < 0 && r.m_Output < 0)
        return ZQAPI_E_NOT_ATTACHED;
    if (r.m_Output < 0)
        return ZQAPI_OK;
    return m_Outputs[static_cast<std::size_t>(r.m_Output)]->SetVideoStd(vs, -1);
}

// One frame per phase, plus one for the input side and one for the output side, however many rows
// use them: 2 phases with inputs and outputs give 2 + 1 + 1 = 4.
ZQAPI_RESULT MxProcess::GetMinDelay(std::int32_t& frames, double& phases) const
{
    phases = m_NumPhases;
    frames = m_NumPhases + (m_NumInputs > 0 ? 1 : 0) + (m_NumOutputs > 0 ? 1 : 0);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxProcess::SetEndToEndDelay(std::int32_t frames)
{
    // Tests the fixed range alone. Whether the delay is long enough depends on ports and phases
    // that may still change, so Prepare compares it with GetMinDelay.
    if (frames < 2 || frames > 8)
        return ZQAPI_E_INVALID_DELAY;
    m_Delay = frames;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxProcess::SetOptions(const MxProcessOptions& options)
{
    m_Options = options;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxProcess::Start()
{
    if (m_Started != 0 || m_RunState.load() == 2)
        return ZQAPI_E_STARTED;
    ZQAPI_RESULT result = Prepare();
    if (ZqSuccess(result))
        result = StartThreads();
    if (ZqFailed(result)) {
        // Undoes a start that got part of the way. If Prepare failed, m_RunState is still 0 and
        // StopThreads returns at once, but Cleanup still deinitialises the stages and clears the
        // queues.
        Stop();
        return result;
    }
    m_Started = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxProcess::Stop()
{
    StopThreads();
    Cleanup();
    m_Started = 0;
    return ZQAPI_OK;
}

// ---- start and stop ----

ZQAPI_RESULT MxProcess::Prepare()
{
    // Reaches up to the highest row that has both a config and a port. With rows 0 and 2 set up
    // and row 1 without a port this gives 3, and the next loop refuses the gap at row 1.
    std::int32_t numRows = 0;
    for (std::int32_t row = 0; row < kMaxRows; ++row) {
        const Row& r = m_Rows[static_cast<std::size_t>(row)];
        if (r.m_Config != nullptr && (r.m_Input >= 0 || r.m_Output >= 0))
            numRows = row + 1;
    }
    if (numRows == 0)
        return ZQAPI_E_NOT_ATTACHED;
    for (std::int32_t row = 0; row < numRows; ++row) {
        const Row& r = m_Rows[static_cast<std::size_t>(row)];
        // A row without a port would never have a frame, and every callback waits for every
        // row in use: such a gap is refused.
        if (r.m_Input < 0 && r.m_Output < 0)
            return ZQAPI_E_NOT_ATTACHED;
        if (r.m_Config == nullptr)
            return ZQAPI_E_CONFIG;
    }
    m_NumRows = numRows;
    for (std::atomic<std::int64_t>& last : m_LastInputFrames)
        last.store(kMxNoFrame);
    for (std::int32_t row = 0; row < numRows; ++row) {
        const Row& r = m_Rows[static_cast<std::size_t>(row)];
        ZQAPI_RESULT result = ZQAPI_OK;
        if (r.m_Output >= 0 && ZqFailed(result = m_Outputs[static_cast<std::size_t>(r.m_Output)]->CheckRowConfig(*r.m_Config)))
            return result;
        if (r.m_Input >= 0 && ZqFailed(result = m_Inputs[static_cast<std::size_t>(r.m_Input)]->CheckRowConfig(*r.m_Config)))
            return result;
    }

    std::int32_t minDelay = 0, defaultDelay = 0;
    double phases = 0;
    GetMinDelay(minDelay, phases);
    GetDefaultDelay(defaultDelay, phases);
    if (m_Delay == -1)
        m_Delay = defaultDelay;
    else if (m_Delay < minDelay)
        return ZQAPI_E_INVALID_DELAY;

    // How far ahead of the reference frame a callback has to begin: one frame per phase, plus one
    // if there are outputs. With 2 phases and an output it is 3, so at reference 100 frames below
    // 103 count as too late.
    m_CallbackMargin = m_NumPhases + (m_NumOutputs > 0 ? 1 : 0);
    m_FastRecovery = 0;
    m_ExitFrame = kNoExit;

    ZQAPI_RESULT result = SelectClockMaster();
    if (ZqFailed(result))
        return result;

    MxVidStdPropsSdi processStd;
    for (std::int32_t row = 0; row < numRows; ++row) {
        Row& r = m_Rows[static_cast<std::size_t>(row)];
        IMxFrameCache* cache = EnsureCache(row);
        if (cache == nullptr)
            return ZQAPI_E_OUT_OF_MEM;
        cache->Reset();
        const MxStage* stage = r.m_Input >= 0 ? static_cast<const MxStage*>(m_Inputs[static_cast<std::size_t>(r.m_Input)].get())
                                              : static_cast<const MxStage*>(m_Outputs[static_cast<std::size_t>(r.m_Output)].get());
        const MxVidStdPropsSdi& standard = stage->GetVidStd();
        // Black frames are counted apart from the ordinary ones because EnterFastRecovery takes
        // m_Delay of them per row in one go, while callbacks may still hold ordinary frames. With
        // delay 3 and m_NumFrames 4 an output row gets 2 * 3 + 4 + 3 = 13 ordinary and 3 + 2 = 5
        // black frames, and a callback queue of 19 slots.
        const std::int32_t ordinary = 2 * m_Delay + static_cast<std::int32_t>(r.m_Config->m_NumFrames) + 3;
        const std::int32_t black = r.m_Output >= 0 ? m_Delay + 2 : 0;
        result = cache->Init(r.m_Config, row, standard, ordinary, black);
        if (ZqFailed(result))
            return result;
        r.m_CallbackQueue.Reserve(static_cast<std::size_t>(ordinary + black) + 1);
        r.m_History.Reserve(static_cast<std::size_t>(r.m_Config->m_NumFrames) + 1);
        if (!processStd.IsValid() && standard.IsValid())
            processStd = standard;
    }
    if (m_Options.m_NumWorkers == -1)
        m_Options.m_NumWorkers = GetDefaultNumWorkers(processStd.m_VidStd);

    for (std::int32_t i = 0; i < m_NumInputs; ++i) {
        MxPreProcess& stage = *m_Inputs[static_cast<std::size_t>(i)];
        if (ZqFailed(result = stage.Prepare()) || ZqFailed(result = stage.Init(numRows, 1)))
            return result;
    }

    for (std::int32_t p = 0; p < kMaxPhases; ++p) {
        Phase& phase = m_Phases[static_cast<std::size_t>(p)];
        ReleasePhaseFrames(phase);
        phase.m_Busy = false;
        phase.m_FrameNumber = 0;
        phase.m_LastBusyTime = 0;
        phase.m_Profile.Reset();
        if (processStd.IsValid() && p < m_NumPhases) {
            const ZqRational32 rate = processStd.GetFrameRate();
            phase.m_Profile.SetFramePeriod(rate.m_Num, rate.m_Den);
        }
        // Sized once: the callbacks' row lists are reused from one period to the next.
        phase.m_Data.m_Rows.resize(static_cast<std::size_t>(numRows));
        for (std::int32_t row = 0; row < numRows; ++row) {
            const auto frames = static_cast<std::size_t>(m_Rows[static_cast<std::size_t>(row)].m_Config->m_NumFrames);
            phase.m_Data.m_Rows[static_cast<std::size_t>(row)].m_Hist.reserve(frames);
            phase.m_Earlier[static_cast<std::size_t>(row)].reserve(frames);
        }
    }
    if (ZqFailed(result = m_User.CreateThreads(m_NumPhases)))
        return result;

    for (std::int32_t i = 0; i < m_NumOutputs; ++i) {
        MxPostProcess& stage = *m_Outputs[static_cast<std::size_t>(i)];
        if (ZqFailed(result = stage.Prepare()) || ZqFailed(result = stage.Init(1, m_Delay)))
            return result;
    }
    // Set last, because StartThreads accepts state 1 alone. The states go from 0 idle to 1
    // prepared, 2 running and 3 threads stopped, then back to 0 in Cleanup.
    m_RunState = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxProcess::StartThreads()
{
    if (m_RunState.load() != 1)
        return ZQAPI_E_STATE;
    // The loop runs before the stages and callbacks that post to it, and the outputs start last,
    // once frames can be received and filled. If a step fails, m_RunState stays at 1 and Start
    // calls Stop, which stops the attached stages whether they had started or not.
    ZQAPI_RESULT result = m_Loop.Start(m_Options.m_ProcessingThreads);
    if (ZqFailed(result))
        return result;
    for (std::int32_t i = 0; i < m_NumInputs; ++i)
        if (ZqFailed(result = m_Inputs[static_cast<std::size_t>(i)]->StartStage(m_Options.m_ProcessingThreads)))
            return result;
    if (ZqFailed(result = m_User.StartThreads(m_Options.m_CallbackThreads)))
        return result;
    for (std::int32_t i = 0; i < m_NumOutputs; ++i)
        if (ZqFailed(result = m_Outputs[static_cast<std::size_t>(i)]->StartStage(m_Options.m_ProcessingThreads)))
            return result;
    m_RunState = 2;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxProcess::StopThreads()
{
    if (m_RunState.load() == 0)
        return ZQAPI_OK;
    // The reverse of StartThreads: the outputs go first and the loop last, so that it can still
    // take what the others post while they stop.
    for (std::int32_t i = 0; i < m_NumOutputs; ++i)
        m_Outputs[static_cast<std::size_t>(i)]->StopStage();
    m_User.StopThreads();
    for (std::int32_t i = 0; i < m_NumInputs; ++i)
        m_Inputs[static_cast<std::size_t>(i)]->StopStage();
    m_Loop.Stop();
    m_RunState = 3;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxProcess::Cleanup()
{
    for (std::int32_t i = 0; i < m_NumOutputs; ++i)
        m_Outputs[static_cast<std::size_t>(i)]->Deinit();
    m_User.DeleteThreads();
    for (std::int32_t i = 0; i < m_NumInputs; ++i)
        m_Inputs[static_cast<std::size_t>(i)]->Deinit();
    for (Phase& phase : m_Phases) {
        ReleasePhaseFrames(phase);
        phase.m_Busy = false;
        phase.m_FrameNumber = 0;
    }
    for (Row& row : m_Rows) {
        row.m_CallbackQueue.ReleaseAll();
        row.m_History.ReleaseAll();
    }
    m_NextPhase = 0;
    m_LastScheduled = -1;
    m_Loop.ClearQueue();
    // "MX Proc" may have passed frames to a stage after that stage stopped: with every thread
    // stopped, they go back to their caches now rather than with the stage.
    for (std::int32_t i = 0; i < m_NumOutputs; ++i)
        m_Outputs[static_cast<std::size_t>(i)]->ClearQueue();
    for (std::int32_t i = 0; i < m_NumInputs; ++i)
        m_Inputs[static_cast<std::size_t>(i)]->ClearQueue();
    m_RunState = 0;
    return ZQAPI_OK;
}

// Makes one stage the clock master and tells the others that they are not. Outputs take
// precedence: with at least one output, no input is chosen and m_ClockMasterInput stays -1.
ZQAPI_RESULT MxProcess::SelectClockMaster()
{
    m_ClockMasterOutput = m_ClockMasterInput = -1;
    if (m_NumOutputs == 0 && m_NumInputs == 0)
        return ZQAPI_E_NOT_ATTACHED;
    const auto best = [](const auto& stages, std::int32_t count) {
        std::int32_t index = -1, weight = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t w = stages[static_cast<std::size_t>(i)]->GetMaxPortOption();
            // The first stage is taken whatever its value, so a negative option still yields an
            // index. The strict comparison gives a tie to the earlier stage: options 0, 2, 2
            // select index 1.
            if (index == -1 || w > weight) {
                index = i;
                weight = w;
            }
        }
        return index;
    };
    if (m_NumOutputs > 0)
        m_ClockMasterOutput = best(m_Outputs, m_NumOutputs);
    else
        m_ClockMasterInput = best(m_Inputs, m_NumInputs);
    for (std::int32_t i = 0; i < m_NumOutputs; ++i)
        m_Outputs[static_cast<std::size_t>(i)]->SetClockMaster(i == m_ClockMasterOutput);
    for (std::int32_t i = 0; i < m_NumInputs; ++i)
        m_Inputs[static_cast<std::size_t>(i)]->SetClockMaster(i == m_ClockMasterInput);
    return ZQAPI_OK;
}

// ---- queries ----

IMxPipelineFrame* MxProcess::GetFrame(std::int32_t row, std::int64_t frameNumber, bool black)
{
    // Nothing is served before Prepare has set m_NumRows. After that, null means that the row's
    // cache had no frame to give, which callers have to expect. They own the frame they get and
    // must pass it on or release it.
    if (row < 0 || row >= m_NumRows)
        return nullptr;
    IMxFrameCache* cache = m_Rows[static_cast<std::size_t>(row)].m_Cache.get();
    return cache == nullptr ? nullptr : cache->Get(frameNumber, black);
}

std::int64_t MxProcess::GetRestartFrame(std::int32_t row, std::int64_t lastSent) const
{
    // Takes the highest of several lower bounds, so that a restarted output does not begin at
    // numbers already past. With delay 3, lastSent 100 and reference 98 the start is max(104, 99)
    // = 104. If the row has received frame 110, it becomes 110 + 1 - 3 = 108, and a device count
    // of 120 moves it to 117.
    std::int64_t first = std::max(lastSent + m_Delay + 1, m_RefFrame.load() + 1);
    if (RowInRange(row) && m_Rows[static_cast<std::size_t>(row)].m_Input >= 0) {
        const std::int64_t received = m_LastInputFrames[static_cast<std::size_t>(row)].load();
        if (received != kMxNoFrame)
            first = std::max(first, received + 1 - m_Delay);
        // An input behind the device hands on what it received long before; the frames it
        // takes after those are the device's, numbered from its count.
        if (const MxPreProcess* input = GetInputStage(row)) {
            const std::int64_t next = input->GetDeviceNextFrame();
            if (next != kMxNoFrame)
                first = std::max(first, next - m_Delay);
        }
    }
    return first;
}

MxPostProcess* MxProcess::GetOutputStage(std::int32_t row) const
{
    if (!RowInRange(row) || m_Rows[static_cast<std::size_t>(row)].m_Output < 0)
        return nullptr;
    return m_Outputs[static_cast<std::size_t>(m_Rows[static_cast<std::size_t>(row)].m_Output)].get();
}

MxPreProcess* MxProcess::GetInputStage(std::int32_t row) const
{
    if (!RowInRange(row) || m_Rows[static_cast<std::size_t>(row)].m_Input < 0)
        return nullptr;
    return m_Inputs[static_cast<std::size_t>(m_Rows[static_cast<std::size_t>(row)].m_Input)].get();
}

MxRowConfig* MxProcess::GetRowConfigRef(std::int32_t row) const
{
    if (row < 0 || row >= m_NumRows)
        return nullptr;
    return m_Rows[static_cast<std::size_t>(row)].m_Config;
}

// ---- events ----

ZQAPI_RESULT MxProcess::Post(ProcMsg* message)
{
    return m_Loop.PostMessage(message);
}

ZQAPI_RESULT MxProcess::PostCallbackDone(std::int32_t phase)
{
    auto* message = new ProcMsg(kMsgCallbackDone);
    message->m_Phase = phase;
    message->m_Keep = true;  // the phase's frames wait for it
    return Post(message);
}

ZQAPI_RESULT MxProcess::PostHlmClock(std::int64_t refFrame, const ZqTimeOfDay& time)
{
    auto* message = new ProcMsg(kMsgHlmClock);
    message->m_RefFrame = refFrame;
    message->m_Time = time;
    return Post(message);
}

ZQAPI_RESULT MxProcess::PostOutputFrameDone(std::int32_t row, IMxPipelineFrame* frame, const MxFrameTimeRecord& record)
{
    auto* message = new ProcMsg(kMsgOutputFrameDone);
    message->m_Row = row;
    message->m_Frame = frame;
    message->m_TimeRecord = record;
    message->m_Keep = true;  // the row's next frame is queued on it
    return Post(message);
}

ZQAPI_RESULT MxProcess::PostFlushRow(std::int32_t row, std::int64_t value)
{
    auto* message = new ProcMsg(kMsgFlushRow);
    message->m_Row = row;
    message->m_Value = value;
    message->m_Keep = true;  // the row restarts on it
    return Post(message);
}

ZQAPI_RESULT MxProcess::PostInputFrame(std::int32_t row, IMxPipelineFrame* frame)
{
    // Stored while posting, ahead of the message, so that GetRestartFrame also counts frames still
    // waiting in the loop's queue.
    if (RowInRange(row) && frame != nullptr)
        m_LastInputFrames[static_cast<std::size_t>(row)].store(frame->GetFrameNumber());
    auto* message = new ProcMsg(kMsgInputFrame);
    message->m_Row = row;
    message->m_Frame = frame;
    return Post(message);
}

void MxProcess::OnMessage(MxThreadWithMsgLoop::ThreadMessage& message)
{
    auto& m = static_cast<ProcMsg&>(message);
    switch (message.m_Id) {
    case kMsgCallbackDone:
        OnCallbackDone(m.m_Phase);
        break;
    case kMsgOutputFrameDone: {
        // Taking the frame out of the message makes the handler the owner of its reference. Left
        // in place, it would be released a second time by ~ProcMsg.
        IMxPipelineFrame* frame = m.m_Frame;
        m.m_Frame = nullptr;
        OnOutputFrameDone(m.m_Row, frame, m.m_TimeRecord);
        break;
    }
    case kMsgFlushRow:
        OnFlushRow(m.m_Row, m.m_Value);
        break;
    case kMsgInputFrame: {
        IMxPipelineFrame* frame = m.m_Frame;
        m.m_Frame = nullptr;
        OnInputFrame(m.m_Row, frame);
        break;
    }
    case kMsgHlmClock:
        OnHlmClock(m.m_RefFrame, m.m_Time);
        break;
    default:
        break;  // id 0 and unknown ids
    }
}

void MxProcess::OnHlmClock(std::int64_t refFrame, const ZqTimeOfDay& time)
{
    MxUtility::Log(0, MxUtility::kLevelInfo, kStem, __LINE__, "HLM_CLOCK EVENT: RefFrame %lld -> %lld",
                   static_cast<long long>(m_RefFrame.load()), static_cast<long long>(refFrame));
    // Updated before Schedule runs, which compares the front frame with this value: a step of the
    // clock is what makes a waiting frame due.
    m_RefFrame = refFrame;
    for (std::int32_t i = 0; i < m_NumInputs; ++i)
        m_Inputs[static_cast<std::size_t>(i)]->NotifyClock(refFrame, time);
    for (std::int32_t i = 0; i < m_NumOutputs; ++i)
        m_Outputs[static_cast<std::size_t>(i)]->NotifyClock(refFrame, time);
    Schedule(false);
}

void MxProcess::OnInputFrame(std::int32_t, IMxPipelineFrame* frame)
{
    // The message's reference becomes the queue's.
    if (frame == nullptr)
        return;
    QueueForCallback(frame);
    Schedule(false);
}

// Takes over the caller's reference on every path. The frame may already be released when this
// returns, through a full queue or the pruning below, so callers must not touch it afterwards.
void MxProcess::QueueForCallback(IMxPipelineFrame* frame)
{
    const std::int32_t row = frame->GetRow();
    if (row < 0 || row >= m_NumRows) {
        frame->Release();
        return;
    }
    Row& r = m_Rows[static_cast<std::size_t>(row)];
    if (!r.m_CallbackQueue.PushBack(frame)) {
        // Every frame of the row is already queued: this one cannot be either.
        frame->Release();
        return;
    }
    const MxPreProcess* input = GetInputStage(row);
    const MxPostProcess* output = GetOutputStage(row);
    frame->SetProfileTimes(input != nullptr ? input->GetLastBusyTime() : 0,
                           m_Phases[static_cast<std::size_t>(m_NextPhase)].m_LastBusyTime,
                           output != nullptr ? output->GetLastBusyTime() : 0);
    const std::int64_t ref = m_RefFrame.load();
    const std::int64_t front = r.m_CallbackQueue.Front()->GetFrameNumber();
    // Looks at the oldest queued frame, not the new one, and lets negative numbers pass. With
    // reference 100 and margin 2, a front frame 101 prunes below 102, while 102 stays. Pruning
    // covers the rows in use together, so that one row does not fall behind the others in
    // numbering.
    if (front >= 0 && front < ref + m_CallbackMargin) {
        MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__,
                       "Frame #%lld (ref=%lld) is to old and late for a callback => pruning CB-queue",
                       static_cast<long long>(front), static_cast<long long>(ref));
        PruneCallbackQueues(ref + m_CallbackMargin);
    }
}

void MxProcess::PruneCallbackQueues(std::int64_t oldestKept)
{
    for (std::int32_t row = 0; row < m_NumRows; ++row) {
        FrameRing& queue = m_Rows[static_cast<std::size_t>(row)].m_CallbackQueue;
        // Stops at the first frame that is new enough, which relies on the queue being in rising
        // order. EnterFastRecovery passes the int64 maximum to empty the queues.
        while (!queue.Empty() && queue.Front()->GetFrameNumber() < oldestKept)
            queue.PopFront()->Release();
    }
}

void MxProcess::Schedule(bool forced)
{
    // Ordinary events must not start callbacks during recovery. OnCallbackDone and
    // FastRecoveryStep pass forced to get through.
    if (m_FastRecovery.load() != 0 && !forced)
        return;
    if (m_NumRows == 0 || m_NumPhases < 1 || m_NumPhases > kMaxPhases)
        return;
    // Phases are used strictly in turn. If the next one is busy nothing is scheduled, even when
    // another is idle; OnCallbackDone tries again once a phase is free.
    Phase& phase = m_Phases[static_cast<std::size_t>(m_NextPhase)];
    if (phase.m_Busy)
        return;
    for (std::int32_t row = 0; row < m_NumRows; ++row)
        if (m_Rows[static_cast<std::size_t>(row)].m_CallbackQueue.Empty())
            return;
    // Row 0's front frame sets the callback's number and its time: with delay 3, frame 110 waits
    // until the reference frame reaches 107.
    const std::int64_t b = m_Rows[0].m_CallbackQueue.Front()->GetFrameNumber();
    if (b > m_RefFrame.load() + m_Delay)
        return;

    phase.m_Data.m_Frame = b;
    phase.m_Data.m_Phase = m_NextPhase;
    // The gap since the last callback: 45 after 41 gives 3. m_LastScheduled begins at -1, so a
    // first frame 0 gives 0. The casts keep the low 32 bits of a gap too large for the field.
    phase.m_Data.m_NumSkipped = static_cast<std::int32_t>(static_cast<std::uint32_t>(b - m_LastScheduled - 1));
    phase.m_FrameNumber = b;
    m_NextPhase = (m_NextPhase + 1) % m_NumPhases;
    m_LastScheduled = b;
    phase.m_Data.m_Rows.resize(static_cast<std::size_t>(m_NumRows));

    for (std::int32_t row = 0; row < m_NumRows; ++row) {
        Row& r = m_Rows[static_cast<std::size_t>(row)];
        IMxPipelineFrame* frame = r.m_CallbackQueue.PopFront();
        // Has to come before the user frame is handed out. It is limited to rows that send without
        // receiving, since with an input the frame already holds what was received.
        if (r.m_Output >= 0 && r.m_Input < 0 && r.m_Config->m_VideoEnable && r.m_Config->m_VideoZeroCopy)
            m_Outputs[static_cast<std::size_t>(r.m_Output)]->PrepareZeroCopy(frame);
        frame->SetGivenToUser(true);
        // Two references are needed: the one from the queue goes to phase.m_Current, the added one
        // to the history. If the history has no room, the added one is given back.
        frame->AddRef();
        if (!r.m_History.PushFront(frame))
            frame->Release();
        while (!r.m_History.Empty() && r.m_History.Size() >= r.m_Config->m_NumFrames)
            r.m_History.PopBack()->Release();

        ZqMxRowData& data = phase.m_Data.m_Rows[static_cast<std::size_t>(row)];
        auto& earlier = phase.m_Earlier[static_cast<std::size_t>(row)];
        phase.m_Current[static_cast<std::size_t>(row)] = frame;
        data.m_CurFrame = frame->GetUserFrame();
        data.m_Hist.clear();
        earlier.clear();
        // Index 0 of the history is the current frame, so the older ones start at 1. Each gets a
        // reference of its own in m_Earlier, because a later Schedule or a flush can drop it from
        // the history while this callback still reads it.
        for (std::size_t i = 1; i < r.m_History.Size(); ++i) {
            IMxPipelineFrame* older = r.m_History.At(i);
            older->AddRef();
            earlier.push_back(older);
            data.m_Hist.push_back(older->GetUserFrame());
        }
    }
    phase.m_Busy = true;
    phase.m_Profile.Begin(MxGetTimeUs());
    m_User.Dispatch(phase.m_Data);
}

// Gives up a phase's frames without sending them on, unlike OnCallbackDone. The user frame
// pointers come from those frames and would dangle, so they are cleared as well.
void MxProcess::ReleasePhaseFrames(Phase& phase)
{
    for (std::size_t row = 0; row < kMaxRows; ++row) {
        if (phase.m_Current[row] != nullptr) {
            phase.m_Current[row]->Release();
            phase.m_Current[row] = nullptr;
        }
        for (IMxPipelineFrame* frame : phase.m_Earlier[row])
            frame->Release();
        phase.m_Earlier[row].clear();
    }
    for (ZqMxRowData& data : phase.m_Data.m_Rows) {
        data.m_CurFrame = nullptr;
        data.m_Hist.clear();
    }
}

void MxProcess::SendToOutput(std::int32_t row, IMxPipelineFrame* frame)
{
    if (MxPostProcess* output = GetOutputStage(row))
        output->PostFrame(frame);
    else
        frame->Release();
}

void MxProcess::OnCallbackDone(std::int32_t phaseIndex)
{
    if (phaseIndex < 0 || phaseIndex >= kMaxPhases)
        return;
    Phase& phase = m_Phases[static_cast<std::size_t>(phaseIndex)];
    if (!phase.m_Busy)
        return;
    // The busy time stamped on frames lags one callback behind.
    phase.m_LastBusyTime = phase.m_Profile.m_LastBusyTime;
    phase.m_Profile.End(MxGetTimeUs());
    for (std::int32_t row = 0; row < static_cast<std::int32_t>(phase.m_Data.m_Rows.size()) && row < kMaxRows; ++row) {
        auto& earlier = phase.m_Earlier[static_cast<std::size_t>(row)];
        for (IMxPipelineFrame* frame : earlier)
            frame->Release();
        earlier.clear();
        IMxPipelineFrame*& current = phase.m_Current[static_cast<std::size_t>(row)];
        if (current != nullptr) {
            // The reference in m_Current moves on with the frame, so the pointer is cleared
            // without a release. The earlier frames were held for reading and are simply released.
            SendToOutput(row, current);
            current = nullptr;
        }
        ZqMxRowData& data = phase.m_Data.m_Rows[static_cast<std::size_t>(row)];
        data.m_CurFrame = nullptr;
        data.m_Hist.clear();
    }
    // Cleared before Schedule, which with a single phase would otherwise find this same phase busy
    // and return. The call is forced because frames queued for the way out of recovery still have
    // to reach a callback.
    phase.m_Busy = false;
    Schedule(true);
}

bool MxProcess::AnyPhaseBusy() const
{
    for (std::int32_t p = 0; p < m_NumPhases && p < kMaxPhases; ++p)
        if (m_Phases[static_cast<std::size_t>(p)].m_Busy)
            return true;
    return false;
}

void MxProcess::OnOutputFrameDone(std::int32_t row, IMxPipelineFrame* frame, const MxFrameTimeRecord& record)
{
    if (frame == nullptr)
        return;
    // Number and black flag are read first, since the cache may hand the frame out again after
    // Release. Releasing before the GetFrame call below makes it available for that call.
    const std::int64_t a = frame->GetFrameNumber();
    const bool black = frame->IsBlack();
    frame->Release();

    const std::int64_t ref = m_RefFrame.load();
    // Three signs of falling behind count as late: a black frame came back, a busy phase works on
    // a frame no later than ref + 1, or the frame after this one lies below the callback margin.
    // With reference 100 and margin 2, a = 100 is late because 101 < 102, and a = 101 is not.
    bool late = black;
    for (std::int32_t p = 0; !late && p < m_NumPhases && p < kMaxPhases; ++p) {
        const Phase& phase = m_Phases[static_cast<std::size_t>(p)];
        late = phase.m_Busy && phase.m_FrameNumber <= ref + 1;
    }
    if (!late)
        late = a + 1 >= 0 && a + 1 < ref + m_CallbackMargin;

    if (m_FastRecovery.load() != 0) {
        FastRecoveryStep(a);
        return;
    }
    if (late) {
        EnterFastRecovery(a);
        return;
    }
    // A row with an input gets its frames from the input stage: a fresh frame queued here would
    // reach the callback in place of the received one.
    if (GetInputStage(row) != nullptr) {
        Schedule(false);
        return;
    }
    // A finished frame is replaced by the one m_Delay later, which keeps the number of frames
    // under way steady: a = 100 with delay 3 asks for 103.
    const std::int64_t n = a + m_Delay;
    if (IMxPipelineFrame* next = GetFrame(row, n, false)) {
        // The scheduled time is carried forward from the recorded one by m_Delay frame periods: at
        // 40 ms per frame and delay 3, 120 ms are added. A record too far from n is not used; with
        // delay 3 the distance must be below 2 * 3 + 3 = 9.
        if (record.m_Valid && std::llabs(n - record.m_FrameNumber) < 2 * m_Delay + 3) {
            const MxPostProcess* output = GetOutputStage(row);
            ZqTimeOfDay time = record.m_Time;
            time.AddNanoseconds(m_Delay * (output != nullptr ? output->GetFramePeriodNs() : 0));
            next->SetScheduledTime(time);
        }
        QueueForCallback(next);
    } else {
        MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__,
                       "Frame cache is empty => could not get a frame for #%lld", static_cast<long long>(n));
    }
    Schedule(false);
}

void MxProcess::EnterFastRecovery(std::int64_t a)
{
    if (m_FastRecovery.load() != 0)
        return;
    MxUtility::Log(0, MxUtility::kLevelWarning, kStem, __LINE__, "Entering fast recovery on frame #%lld",
                   static_cast<long long>(a));
    // A row whose input numbers its frames past what the row reaches before it can run short
    // again (the black frames below and the callbacks after them: past a + 2 x delay + 1) would
    // lose them here each time, and send black for good: the input's count was read late, or the
    // device ran on while the output started again. Its output starts again where the input is
    // (GetRestartFrame) instead.
    for (std::int32_t row = 0; row < m_NumRows; ++row) {
        const FrameRing& queue = m_Rows[static_cast<std::size_t>(row)].m_CallbackQueue;
        MxPostProcess* output = GetOutputStage(row);
        if (output != nullptr && GetInputStage(row) != nullptr && !queue.Empty() &&
            queue.Front()->GetFrameNumber() > a + 2 * std::int64_t(m_Delay) + 1)
            output->RequestRestart();
    }
    // Must follow the loop above, which reads the front frames that are dropped here.
    PruneCallbackQueues(std::numeric_limits<std::int64_t>::max());
    if (m_NumOutputs > 0) {
        // Fills the next m_Delay frames with black. For a = 100 and delay 3 these are 101, 102 and
        // 103, and m_MinStayEnd ends at 103, so recovery lasts at least until the last of them has
        // come back. For a row without an output, SendToOutput just releases the frame.
        for (std::int32_t i = 1; i <= m_Delay; ++i) {
            const std::int64_t b = a + i;
            for (std::int32_t row = 0; row < m_NumRows; ++row) {
                if (IMxPipelineFrame* frame = GetFrame(row, b, true))
                    SendToOutput(row, frame);
                else
                    MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__,
                                   "Frame cache is empty => could not get a frame for #%lld", static_cast<long long>(b));
            }
            m_MinStayEnd = b;
        }
    }
    m_ExitFrame = kNoExit;
    m_FastRecovery = 1;
}

// State 1 is the minimum stay, 2 waits for idle phases, 3 has an exit planned. For an output-only
// row, entered at a = 100 with delay 3: a = 101 and 102 send black 104 and 105; a = 103 ends the
// stay and, if no phase is busy, queues 106 for a callback as the exit frame; a = 104 and 105
// queue 107 and 108; a = 106 leaves recovery and queues 109. No number is left out.
void MxProcess::FastRecoveryStep(std::int64_t a)
{
    const std::int64_t c = a + m_Delay;
    bool bypass = false;
    std::int32_t state = m_FastRecovery.load();
    if (state == 1) {
        if (a >= m_MinStayEnd) {
            MxUtility::Log(0, MxUtility::kLevelWarning, kStem, __LINE__, "Min. stay in fast recovery done on frame #%lld",
                           static_cast<long long>(a));
            state = 2;
        } else {
            bypass = true;
        }
    }
    if (state == 2) {
        // A running callback keeps the state at 2: another black frame goes out for c, and the
        // test is repeated on the next finished frame.
        if (AnyPhaseBusy()) {
            bypass = true;
        } else {
            m_ExitFrame = c;
            state = 3;
            MxUtility::Log(0, MxUtility::kLevelWarning, kStem, __LINE__, "Schedule fast recovery exit for frame #%lld",
                           static_cast<long long>(c));
            bypass = false;
        }
    }
    if (state == 3) {
        bypass = false;
        // Waiting for the exit frame lets the black frames still under way come back first. Under
        // ordinary handling each of them would count as late and start recovery again.
        if (a >= m_ExitFrame) {
            MxUtility::Log(0, MxUtility::kLevelWarning, kStem, __LINE__, "Left fast recovery on frame #%lld",
                           static_cast<long long>(a));
            state = 0;
            m_ExitFrame = kNoExit;
        }
    }
    m_FastRecovery = state;
    if (m_NumOutputs > 0) {
        for (std::int32_t row = 0; row < m_NumRows; ++row) {
            // Rows with an input take their callback frames from it.
            if (!bypass && GetInputStage(row) != nullptr)
                continue;
            IMxPipelineFrame* frame = GetFrame(row, c, bypass);
            if (frame == nullptr) {
                MxUtility::Log(0, MxUtility::kLevelError, kStem, __LINE__,
                               "Frame cache is empty => could not get a frame for #%lld", static_cast<long long>(c));
                continue;
            }
            if (bypass)
                SendToOutput(row, frame);
            else
                QueueForCallback(frame);
        }
    }
    // Forced, since in states 1 to 3 an unforced call returns at once and the frames just queued
    // would not reach a callback.
    Schedule(true);
}

void MxProcess::OnFlushRow(std::int32_t row, std::int64_t lastCommitted)
{
    if (!RowInRange(row))
        return;
    // Frames held by a busy phase have their own references, so they survive this and come back
    // through OnCallbackDone.
    m_Rows[static_cast<std::size_t>(row)].m_CallbackQueue.ReleaseAll();
    m_Rows[static_cast<std::size_t>(row)].m_History.ReleaseAll();
    m_ExitFrame = kNoExit;
    m_FastRecovery = 0;
    // The output starts again at lastCommitted + delay + 1 with the delay's black frames, and
    // takes the callbacks' frames after them; its clock has moved on by as many frames. A row
    // that receives gets its frames' numbers from its input: they move on with it, or each
    // frame received from then on would be too late for a callback, restart after restart (an
    // input already further on is where the output started, see GetRestartFrame).
    MxPreProcess* input = GetInputStage(row);
    // With lastCommitted 100 and delay 3 the output restarts at 104, black frames fill 104 to 106,
    // and the input goes on with 100 + 2 * 3 + 1 = 107.
    if (input != nullptr && GetOutputStage(row) != nullptr && lastCommitted != kMxNoFrame && m_Delay > 0)
        input->NotifyRowRestart(lastCommitted + 2 * std::int64_t(m_Delay) + 1);
}

}  // namespace Zqapi
