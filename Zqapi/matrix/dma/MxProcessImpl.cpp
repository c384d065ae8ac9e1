// The DMA-based matrix process: rows, configuration, start and stop, the threads it makes for
// its stages, the ancillary actions of its frames and its profiling report. The schedule itself
// is in MxControlThread.cpp.

#include "Zqapi/matrix/dma/MxProcessImpl.h"

#include "Zqapi/matrix/actions/MxAncActions.h"
#include "Zqapi/matrix/convert/MxMemlessReport.h"
#include "Zqapi/matrix/process/MxUtility.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/MxRowConfig.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace Zqapi {

namespace Dez1_0 {

namespace {

constexpr std::int32_t kCapInput = 52;
constexpr std::int32_t kCapOutput = 56;
// Frame rates are held in hundredths of a hertz, so dividing the ticks of 100 seconds by such a
// rate gives the ticks of one frame.
constexpr std::int64_t kTicksPerSecond100 = 5400000000LL;  // 54 MHz ticks in 100 seconds

// The fewest on-board buffers the schedule can run a port on: an input keeps index 0 aside and
// needs one being written and one programmed next; an output keeps its last index aside and
// needs one playing and one programmed for the next tick.
constexpr std::int32_t kMinPortBuffers = 3;

}  // namespace

// ---- Free functions ----

std::int64_t MxFrameRateCentiHz(const ZqVideoStandard& vs) noexcept
{
    // The matrix utility's table: 2398 for 23.98 Hz, 2997 for 29.97 Hz, ...
    const std::int32_t rate = MxUtility::GetVidStdRate(vs.m_VidStd);
    // A rate that is not positive becomes 0, the value that callers test for before they divide.
    return rate > 0 ? rate : 0;
}

// 2500 gives 2160000 ticks. The division drops the remainder, so 2997 gives 1801801. A standard
// without a rate gives 0, which Start refuses for the clock master.
std::int64_t MxFramePeriodTicks(const ZqVideoStandard& vs) noexcept
{
    const std::int64_t rate = MxFrameRateCentiHz(vs);
    return rate > 0 ? kTicksPerSecond100 / rate : 0;
}

// The odd codes from 51 to 61. Start uses the answer for an input's half-frame state and to prefer
// such an output as clock master.
bool MxIsLevelBCode(std::int32_t code) noexcept
{
    return code == 51 || code == 53 || code == 55 || code == 57 || code == 59 || code == 61;
}

// Without a CPU list the count is 3, 2 or 1 by group of standards. With a list, the first group
// takes one thread per listed CPU up to 8, the second at most 2, and the rest 1. Twelve listed
// CPUs thus give 8, 2 and 1.
std::int32_t MxStageThreadCount(const MxThreadSettings& processing, std::int32_t code) noexcept
{
    const bool uhd = (code >= 50 && code <= 55) || (code >= 62 && code <= 66);
    const bool threeG = code >= 56 && code <= 61;
    const std::int32_t k = std::min<std::int32_t>(std::int32_t(processing.m_CpuList.size()), 8);
    if (k == 0)
        return uhd ? 3 : threeG ? 2 : 1;
    return threeG ? std::min(k, 2) : uhd ? k : 1;
}

// Takes the lowest free buffer and marks it in the same step, so a second call cannot return it
// again. Index 0 is passed over because the schedule keeps it aside. Returns -1 when none is free.
std::int32_t MxTakeFreeInputBuffer(std::vector<std::int32_t>& states) noexcept
{
    for (std::size_t i = 1; i < states.size(); ++i)
        if (states[i] == kBufFree) {
            states[i] = kBufInpNext;
            return std::int32_t(i);
        }
    return -1;
}

// Unlike the input version this does not mark the buffer, so the caller has to. The last index is
// left out, being the one Start fills with black. Writing the bound as i + 1 < size also keeps an
// empty list from wrapping around.
std::int32_t MxFindFreeOutputBuffer(const std::vector<std::int32_t>& states) noexcept
{
    for (std::size_t i = 0; i + 1 < states.size(); ++i)
        if (states[i] == kBufFree)
            return std::int32_t(i);
    return -1;
}

// Reconciles the frame number g with the number m. The branches run from the narrow cases to the
// general ones, so their order matters: the last two take whatever the tolerances above did not.
// Whenever the frame number is moved without a skip, the phase moves by the same whole frames the
// other way, so that the two together still name the same moment.
MxFrameNumbering MxNumberInputFrame(std::int64_t g, std::int64_t m, double phase, bool irregular, bool levelB,
                                    bool within20Lines) noexcept
{
    MxFrameNumbering n;
    n.m_Frame = g;
    n.m_Next = m;
    n.m_Phase = phase;
    if (g == m) {
        // Equal numbers normally pass unchanged. An irregular frame almost a whole period early is
        // skipped, and both numbers go back by one.
        if (irregular && phase <= -0.998) {
            n.m_Skip = true;
            n.m_Frame = g - 1;
            n.m_Next = m - 1;
        }
    } else if (g + 1 == m && phase >= -0.25) {
        // One behind but close enough in phase: g 99, m 100 and phase -0.1 become frame 100 with
        // phase -1.1.
        n.m_Frame = g + 1;
        n.m_Phase = phase - 1;
    } else if (levelB && g + 1 == m && phase >= -1.25) {
        // Level B standards get a wider tolerance, down to -1.25, and in the next branch may even
        // be two frames behind.
        n.m_Frame = g + 1;
        n.m_Phase = phase - 1;
    } else if (levelB && g + 2 == m && phase >= -1.25) {
        n.m_Frame = g + 2;
        n.m_Phase = phase - 2;
    } else if (g - 1 == m && irregular && phase < -1.0) {
        // Must stand before the 20-line case below, which would otherwise take an irregular frame
        // that is to be skipped.
        n.m_Skip = true;
        n.m_Frame = g - 1;
        n.m_Next = m - 1;
    } else if (g - 1 == m && within20Lines) {
        // One ahead within the 20-line tolerance: g 101, m 100 and phase -0.5 become frame 100
        // with phase 0.5.
        n.m_Frame = g - 1;
        n.m_Phase = phase + 1;
    } else if (g < m) {
        // Too far behind for any tolerance. For g 97 and m 100 the frame is skipped as 96, and the
        // next number becomes 99.
        n.m_Skip = true;
        n.m_Frame = g - 1;
        n.m_Next = m - 1;
    } else if (g > m) {
        // Ahead beyond tolerance: the numbers stay as they are, and the flag reports the gap.
        n.m_Missing = true;
    }
    return n;
}

// ---- Ancillary actions over a stage's per-link contexts ----

MxAction* MxProcessImpl::AncSource::NewAncDec(IMxFrame& frame, std::int32_t)
{
    // The contexts belong to the stage's decode thread 0 and are set when that thread is created.
    // A failed allocation gives null rather than an exception.
    return new (std::nothrow) MxActionAncDec(frame, m_Contexts);
}

MxAction* MxProcessImpl::AncSource::NewAudioPostProc(IMxFrame&)
{
    return new (std::nothrow) MxActionAudioPostProc(m_Contexts);
}

// Uses the contexts of the encoder's thread 0, set in CreateOutpEncodeThread.
MxAction* MxProcessImpl::AncSource::NewAncEnc(IMxFrame& frame, std::int32_t)
{
    return new (std::nothrow) MxActionAncEnc(frame, m_Contexts);
}

// Gives back the configuration references that Start took for this cache. The record itself is
// kept and moved on to its next generation, so it can serve another run.
void MxProcessImpl::CacheRec::Clear()
{
    if (m_Record)
        m_Record->NextGeneration();
    for (MxFrameCollection::Row& row : m_Rows)
        if (row.m_Config != nullptr)
            row.m_Config->Release();
    m_Rows.clear();
    m_Active = false;
}

// ---- Construction ----

MxProcessImpl::MxProcessImpl()
{
    // Inputs, encoders and outputs share the limit of kMaxRows. The stages are given pointers to
    // this object and to its records, so these must stay at their addresses for as long as the
    // stages use them.
    for (std::int32_t i = 0; i < kMaxRows; ++i) {
        m_InputStages[std::size_t(i)].Bind(this, i);
        m_InputStages[std::size_t(i)].SetAncActionSource(&m_InputRecs[std::size_t(i)].m_Anc);
        m_Encoders[std::size_t(i)].Bind(this, i);
        m_Encoders[std::size_t(i)].SetAncActionSource(&m_EncoderRecs[std::size_t(i)].m_Anc);
        m_OutputStages[std::size_t(i)].Bind(this, i);
        m_InputRecs[std::size_t(i)].m_Cache.m_Record = std::make_unique<MxFrameCollCacheRecord>();
        m_Rows[std::size_t(i)].m_Cache.m_Record = std::make_unique<MxFrameCollCacheRecord>();
    }
    m_UserProcess.SetProcess(this);
    // Room for 256 messages in advance, so that posting does not have to allocate under the queue
    // lock until more than that are waiting.
    m_Queue.reserve(256);
}

MxProcessImpl::~MxProcessImpl()
{
    // The control thread works on the state that Reset takes apart, so it has to be stopped first.
    if (m_ControlThread)
        Stop();
    Reset();
}

// The pointer is cleared after the release, so that calling this again, or Reset afterwards, does
// not release the same reference twice.
void MxProcessImpl::ReleaseRowConfigs()
{
    for (Row& row : m_Rows) {
        if (row.m_Config != nullptr)
            row.m_Config->Release();
        row.m_Config = nullptr;
    }
}

// Returns to the state before anything was attached, with default options and one phase. It stops
// no control thread itself, so a running process needs Stop first, as the destructor does.
ZQAPI_RESULT MxProcessImpl::Reset()
{
    m_NumPhases = 1;
    m_Delay = -1;
    m_NumRows = m_NumInputs = m_NumEncoders = m_NumOutputs = 0;
    m_UserProcess.Reset();
    m_NextPhase = 0;
    m_LastPhaseFrame = -1;
    m_PhaseBusy.fill(false);
    for (std::int32_t i = 0; i < kMaxRows; ++i) {
        m_InputStages[std::size_t(i)].Detach();
        m_OutputStages[std::size_t(i)].Detach();
        Row& row = m_Rows[std::size_t(i)];
        if (row.m_Config != nullptr)
            row.m_Config->Release();
        row.m_Config = nullptr;
        row.m_Input = row.m_Encoder = -1;
        row.m_Outputs.clear();
        // The cache holds references of its own to row configurations, separate from the row's
        // reference released above.
        row.m_Cache.Clear();
        InputRec& in = m_InputRecs[std::size_t(i)];
        in.m_BufState.clear();
        in.m_DmaQueue.clear();
        in.m_DecodeQueue.clear();
        in.m_Cache.Clear();
        EncoderRec& enc = m_EncoderRecs[std::size_t(i)];
        enc.m_Queue.clear();
        enc.m_Outputs.clear();
        enc.m_Busy = false;
        enc.m_Current = nullptr;
        enc.m_Half = 2;
        enc.m_Row = -1;
        OutputRec& out = m_OutputRecs[std::size_t(i)];
        out.m_BufState.clear();
        out.m_Ready.clear();
        out.m_DmaQueue.clear();
        out.m_Playing = out.m_Programmed = -1;
        out.m_PortsInSync = true;
        out.m_Row = -1;
    }
    m_FastRecovery = false;
    m_Hlm = 0;
    m_MissedClocks = 0;
    m_Options = MxProcessOptions{};
    return ZQAPI_OK;
}

// ---- Configuration ----

ZQAPI_RESULT MxProcessImpl::AddCallback(ZqMxCallback callback, void* opaque)
{
    return m_UserProcess.AddCallback(callback, opaque);
}

// Stops at the first port that fails and returns that port's reason. An empty list would pass, so
// PrepareRowPorts refuses one beforehand.
ZQAPI_RESULT MxProcessImpl::CheckPhysicalPorts(const MxPortImpl& ports, bool input)
{
    for (const MxPortImpl::Entry& entry : ports.m_Ports) {
        if (entry.m_Device == nullptr)
            return ZQAPI_E_NOT_ATTACHED;
        if (entry.m_Port < 1 || entry.m_Port > entry.m_Device->GetNumPorts())
            return ZQAPI_E_INVALID_PORT;
        // Port numbers count from 1, the capability lookup from 0.
        const ZqCapSet caps = entry.m_Device->GetPortCaps(entry.m_Port - 1);
        if (!caps.Has(kMxCapMatrix2))
            return ZQAPI_E_NOT_SUPPORTED;
        if (!caps.Has(input ? kCapInput : kCapOutput))
            return input ? ZQAPI_E_NO_ZQ_INPUT : ZQAPI_E_NO_ZQ_OUTPUT;
    }
    return ZQAPI_OK;
}

// Resolves the port into its links, checks them and sets their direction, in that order, so that
// no port is switched before all have passed the check. The resolved ports are what the stages are
// then attached to.
ZQAPI_RESULT MxProcessImpl::PrepareRowPorts(const MxPortImpl& port, bool input, MxPortImpl& resolved)
{
    if (port.m_Ports.empty())
        return ZQAPI_E_NOT_ATTACHED;
    resolved = port.ResolveLinks();
    // Several links need a known standard; a single port may still be without one at this point.
    if (resolved.m_Ports.size() > 1 && resolved.m_VideoStandard.m_VidStd == -1)
        return ZQAPI_E_NO_VIDSTD;
    const ZQAPI_RESULT result = CheckPhysicalPorts(resolved, input);
    if (ZqFailed(result))
        return result;
    return resolved.SetIoStd(input ? 1 : 0);
}

// A row takes at most one input, and it must be attached before the row is configured. Rows that
// name the same ports share one input stage, so that the ports are received once for all of them.
ZQAPI_RESULT MxProcessImpl::AttachRowToInput(std::int32_t row, const MxPortImpl& port)
{
    if (!RowInRange(row))
        return ZQAPI_E_INVALID_ARG;
    Row& r = m_Rows[std::size_t(row)];
    if (r.m_Input >= 0)
        return ZQAPI_E_ATTACHED;
    if (r.m_Config != nullptr)
        return ZQAPI_E_CONFIG;
    MxPortImpl resolved;
    ZQAPI_RESULT result = PrepareRowPorts(port, true, resolved);
    if (ZqFailed(result))
        return result;
    for (std::int32_t i = 0; i < m_NumInputs; ++i)
        if (m_InputStages[std::size_t(i)].HasSamePorts(resolved)) {
            r.m_Input = i;
            return ZQAPI_OK;
        }
    if (m_NumInputs >= kMaxRows)
        return ZQAPI_E_NOT_SUPPORTED;
    if (ZqFailed(result = m_InputStages[std::size_t(m_NumInputs)].Attach(resolved, -1)))
        return result;
    // Counted after Attach has succeeded, so a failed attempt leaves the slot for the next one.
    r.m_Input = m_NumInputs++;
    return ZQAPI_OK;
}

// A row may have several outputs, each with a stage of its own. The count of outputs the row
// already has is passed on as the new one's position.
ZQAPI_RESULT MxProcessImpl::AttachRowToOutput(std::int32_t row, const MxPortImpl& port, std::int32_t option)
{
    if (!RowInRange(row))
        return ZQAPI_E_INVALID_ARG;
    Row& r = m_Rows[std::size_t(row)];
    if (r.m_Config != nullptr)
        return ZQAPI_E_CONFIG;
    MxPortImpl resolved;
    ZQAPI_RESULT result = PrepareRowPorts(port, false, resolved);
    if (ZqFailed(result))
        return result;
    if (m_NumOutputs >= kMaxRows)
        return ZQAPI_E_NOT_SUPPORTED;
    const std::int32_t index = m_NumOutputs;
    if (ZqFailed(result = m_OutputStages[std::size_t(index)].Attach(resolved, -1, std::int32_t(r.m_Outputs.size()))))
        return result;
    // The row's first output creates its encoder, and later outputs join it, so a frame is encoded
    // once per row however many outputs play it. With at most one per row, the encoders cannot
    // outnumber the rows.
    if (r.m_Encoder < 0) {
        r.m_Encoder = m_NumEncoders++;
        m_EncoderRecs[std::size_t(r.m_Encoder)].m_Row = row;
    }
    r.m_Outputs.push_back(index);
    m_EncoderRecs[std::size_t(r.m_Encoder)].m_Outputs.push_back(index);
    m_OutputRecs[std::size_t(index)].m_Option = option;
    m_OutputRecs[std::size_t(index)].m_Row = row;
    ++m_NumOutputs;
    return ZQAPI_OK;
}

// Takes the value unchecked: Start refuses anything outside 1 to kMaxPhases, and until then
// PhasesForTables clamps it.
ZQAPI_RESULT MxProcessImpl::SetNumPhases(std::int32_t count)
{
    m_NumPhases = count;
    return ZQAPI_OK;
}

// Keeps a copy, so the caller's object may go afterwards. Something must be attached first, and
// once a configuration is set the attach methods refuse the row.
ZQAPI_RESULT MxProcessImpl::SetRowConfig(std::int32_t row, const ZqMxRowConfig& config)
{
    if (!RowInRange(row))
        return ZQAPI_E_INVALID_ARG;
    Row& r = m_Rows[std::size_t(row)];
    if (r.m_Input < 0 && r.m_Outputs.empty())
        return ZQAPI_E_NOT_ATTACHED;
    auto* copy = new (std::nothrow) MxRowConfig(config);
    // The copy is made before the old configuration is released, so a failed allocation leaves the
    // old one in force.
    if (copy == nullptr)
        return ZQAPI_E_OUT_OF_MEM;
    if (r.m_Config != nullptr)
        r.m_Config->Release();
    r.m_Config = copy;
    return ZQAPI_OK;
}

// Sets the input and all outputs of the row even if one of them fails, and returns the first
// failure. An input shared with other rows changes for those rows too.
ZQAPI_RESULT MxProcessImpl::SetRowVidStd(std::int32_t row, const ZqVideoStandard& vs)
{
    if (!RowInRange(row))
        return ZQAPI_E_INVALID_ARG;
    Row& r = m_Rows[std::size_t(row)];
    if (r.m_Input < 0 && r.m_Outputs.empty())
        return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT first = ZQAPI_OK;
    if (r.m_Input >= 0) {
        MxPreProcess& stage = m_InputStages[std::size_t(r.m_Input)];
        first = stage.SetVidStd(vs, stage.GetLinkStd());
    }
    for (std::int32_t o : r.m_Outputs) {
        MxOutpDma& stage = m_OutputStages[std::size_t(o)];
        const ZQAPI_RESULT result = stage.SetVidStd(vs, stage.GetLinkStd());
        // Replaces the result while it is still a success, so a later success cannot hide an
        // earlier error.
        if (ZqSuccess(first))
            first = result;
    }
    return first;
}

ZQAPI_RESULT MxProcessImpl::GetMinDelay(std::int32_t& frames, double& phases) const
{
    // Two phases with inputs and outputs need 2 + 1 + 3 + 2 = 8 frames; one phase with inputs
    // alone needs 1 + 1 + 3 = 5.
    frames = m_NumPhases + 1 + (m_NumInputs > 0 ? 3 : 0) + (m_NumOutputs > 0 ? 2 : 0);
    phases = double(m_NumPhases);
    return ZQAPI_OK;
}

// Checks just the lowest bound here. The real minimum depends on the phases and ports, which may
// still change, so Start tests against GetMinDelay.
ZQAPI_RESULT MxProcessImpl::SetEndToEndDelay(std::int32_t frames)
{
    if (frames < 2)
        return ZQAPI_E_INVALID_DELAY;
    m_Delay = frames;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxProcessImpl::SetOptions(const MxProcessOptions& options)
{
    m_Options = options;
    return ZQAPI_OK;
}

const MxThreadSettings& MxProcessImpl::GetThreadSettings(int which) const
{
    return which == 0 ? m_Options.m_EventThreads : m_Options.m_ProcessingThreads;
}

// The number that the last Start chose for this input; an index out of range gives 0.
std::int32_t MxProcessImpl::StageThreads(std::int32_t input) const
{
    return input >= 0 && input < kMaxRows ? m_InputThreads[std::size_t(input)] : 0;
}

// Keeps loops over the phase tables within their size even if the number set was out of range.
std::int32_t MxProcessImpl::PhasesForTables() const noexcept
{
    return std::clamp(m_NumPhases, 1, kMaxPhases);
}

// ---- Start and stop ----

void MxProcessImpl::StopStages()
{
    // Stops the threads in the direction the frames travel: inputs, encoders, outputs, and then
    // the callbacks.
    for (std::int32_t i = 0; i < m_NumInputs; ++i)
        m_InputStages[std::size_t(i)].StopThreads();
    for (std::int32_t i = 0; i < m_NumEncoders; ++i)
        m_Encoders[std::size_t(i)].StopThreads();
    for (std::int32_t i = 0; i < m_NumOutputs; ++i)
        m_OutputStages[std::size_t(i)].StopThreads();
    m_UserProcess.StopThreads();
    // These pointers lead into decode and encode threads that have just been stopped, so they are
    // dropped before anyone could follow them.
    for (InputRec& in : m_InputRecs)
        in.m_Anc.m_Contexts = nullptr;
    for (EncoderRec& enc : m_EncoderRecs)
        enc.m_Anc.m_Contexts = nullptr;
}

ZQAPI_RESULT MxProcessImpl::Start()
{
    // Started until stopped: a second start would leave the running control thread behind.
    if (m_ControlThread)
        return ZQAPI_E_STARTED;
    // 1. Rows.
    m_NumRows = 0;
    // The count reaches up to the highest row in use, gaps included. With rows 0 and 2 set up it
    // is 3, and row 1 then fails in step 4 for want of a configuration.
    for (std::int32_t i = 0; i < kMaxRows; ++i) {
        const Row& r = m_Rows[std::size_t(i)];
        if (r.m_Config != nullptr || r.m_Input >= 0 || r.m_Encoder >= 0)
            m_NumRows = i + 1;
    }
    // An earlier start, even a failed one, may have left rows in the caches. Without clearing,
    // they would be added a second time and their references kept.
    for (Row& r : m_Rows)
        r.m_Cache.Clear();
    for (InputRec& in : m_InputRecs)
        in.m_Cache.Clear();
    if (m_NumRows == 0)
        return ZQAPI_E_NOT_ATTACHED;
    if (m_NumPhases < 1 || m_NumPhases > kMaxPhases)
        return ZQAPI_E_INVALID_ARG;

    // 2. Inputs.
    std::int64_t rate = 0;
    ZQAPI_RESULT result = ZQAPI_OK;
    // The standard is read after ApplyIoStd, and the first input's rate becomes the one that all
    // ports must match. The comparison is in hundredths of a hertz, so 2997 and 3000 do not match.
    for (std::int32_t i = 0; i < m_NumInputs; ++i) {
        InputRec& in = m_InputRecs[std::size_t(i)];
        MxPreProcess& stage = m_InputStages[std::size_t(i)];
        // Assumes a receive-only input; step 10 changes this if a row on the input also transmits.
        in.m_HostCopy = true;
        in.m_Cache.m_DefaultKind = MxFrameCollection::kKindReceive;
        in.m_DmaQueue.clear();
        in.m_CurBuf = in.m_NextBuf = 0;
        in.m_CurRewritten = false;
        in.m_Recovery = in.m_FrameMissing = in.m_LastSkipDup = in.m_LastSkipped = false;
        in.m_Status = kMxInpSignal;
        if (ZqFailed(result = stage.ApplyIoStd()))
            return result;
        ZqVideoStandard vs;
        stage.GetVidStd(vs);
        in.m_LevelB = MxIsLevelBCode(vs.m_VidStd);
        in.m_Half = in.m_LevelB ? 1 : 0;
        const std::int64_t r = MxFrameRateCentiHz(vs);
        if (i == 0)
            rate = r;
        else if (r != rate)
            return ZQAPI_E_FRAMERATE_MISMATCH;
    }
    // 3. Outputs.
    for (std::int32_t o = 0; o < m_NumOutputs; ++o) {
        MxOutpDma& stage = m_OutputStages[std::size_t(o)];
        if (ZqFailed(result = stage.ApplyIoStd()))
            return result;
        ZqVideoStandard vs;
        stage.GetVidStd(vs);
        const std::int64_t r = MxFrameRateCentiHz(vs);
        // Without inputs the first output sets the rate. With inputs their rate stands, and an
        // output that differs is refused.
        if (rate == 0 && m_NumInputs == 0 && o == 0)
            rate = r;
        else if (r != rate)
            return ZQAPI_E_FRAMERATE_MISMATCH;
    }
    // 4. Rows' configurations and standards.
    for (std::int32_t i = 0; i < m_NumRows; ++i) {
        Row& r = m_Rows[std::size_t(i)];
        if (r.m_Config == nullptr)
            return ZQAPI_E_CONFIG;
        // A received frame is passed on in the standard it came in, so the outputs of the row must
        // match the input in both code and variant.
        if (r.m_Input >= 0) {
            ZqVideoStandard in;
            m_InputStages[std::size_t(r.m_Input)].GetVidStd(in);
            for (std::int32_t o : r.m_Outputs) {
                ZqVideoStandard out;
                m_OutputStages[std::size_t(o)].GetVidStd(out);
                if (out.m_VidStd != in.m_VidStd || out.m_Variant != in.m_Variant)
                    return ZQAPI_E_INVALID_VIDSTD;
            }
        } else if (r.m_Outputs.empty()) {
            return ZQAPI_E_NOT_ATTACHED;
        }
        // Set before the checks in step 5, which are handed this configuration.
        r.m_Config->m_RowTransmits = r.m_Encoder >= 0;
        // A row without input has no input cache to draw frames from, so it gets its own, with the
        // standard of its first output. The test above has made sure that there is one. The
        // reference taken here is given back by CacheRec::Clear.
        if (r.m_Input < 0) {
            CacheRec& c = r.m_Cache;
            c.m_DefaultKind = MxFrameCollection::kKindNoInput;
            r.m_Config->AddRef();
            c.m_Rows.push_back(MxFrameCollection::Row{r.m_Config, std::uint32_t(i)});
            MxOutpDma& first = m_OutputStages[std::size_t(r.m_Outputs.front())];
            first.GetVidStd(c.m_Std);
            c.m_LinkStd = first.GetLinkStd();
            c.m_Active = true;
        }
    }
    // 5. The stages' checks of the rows.
    for (std::int32_t i = 0; i < m_NumRows; ++i) {
        Row& r = m_Rows[std::size_t(i)];
        for (std::int32_t o : r.m_Outputs)
            if (ZqFailed(result = m_OutputStages[std::size_t(o)].CheckRowConfig(*r.m_Config)))
                return result;
        if (r.m_Input >= 0 && ZqFailed(result = m_InputStages[std::size_t(r.m_Input)].CheckRowConfig(*r.m_Config)))
            return result;
    }
    // 6. Delay and lead.
    std::int32_t minDelay = 0, defDelay = 0;
    double budget = 0;
    GetMinDelay(minDelay, budget);
    GetDefaultDelay(defDelay, budget);
    // The default replaces the -1, so later starts and the report use that number until another
    // delay is set or Reset is called.
    if (m_Delay == -1)
        m_Delay = defDelay;
    if (m_Delay < minDelay)
        return ZQAPI_E_INVALID_DELAY;
    for (std::int32_t i = 0; i < m_NumInputs; ++i)
        if (m_InputStages[std::size_t(i)].GetNumFrameBufs() < kMinPortBuffers)
            return ZQAPI_E_INVALID_DELAY;
    for (std::int32_t o = 0; o < m_NumOutputs; ++o)
        if (m_OutputStages[std::size_t(o)].GetNumFrameBufs() < kMinPortBuffers)
            return ZQAPI_E_INVALID_DELAY;
    // Two phases with an encoder give 4; a process without outputs has no encoders and gets the
    // number of phases alone.
    m_Lead = m_NumPhases + (m_NumEncoders > 0 ? 2 : 0);

    // 7. Clock master.
    m_MasterOutput = m_MasterInput = -1;
    m_MasterLevelB = false;
    // Clears the mark of an earlier run first, so that one output at most holds it.
    for (std::int32_t o = 0; o < m_NumOutputs; ++o)
        m_OutputStages[std::size_t(o)].SetClockMaster(false);
    if (m_NumOutputs == 0) {
        // Without outputs an input leads: the one with the highest port option, and the lowest
        // index among equals, as the test is strict. There is at least one, because step 4 refused
        // rows with neither input nor output.
        std::int32_t best = 0;
        for (std::int32_t i = 0; i < m_NumInputs; ++i) {
            const std::int32_t weight = m_InputStages[std::size_t(i)].GetMaxPortOption();
            if (m_MasterInput < 0 || weight > best) {
                m_MasterInput = i;
                best = weight;
            }
        }
    } else {
        bool bestLevelB = false;
        std::int32_t best = 0;
        for (std::int32_t o = 0; o < m_NumOutputs; ++o) {
            ZqVideoStandard vs;
            m_OutputStages[std::size_t(o)].GetVidStd(vs);
            const bool levelB = MxIsLevelBCode(vs.m_VidStd);
            const std::int32_t weight = m_OutputStages[std::size_t(o)].GetMaxPortOption();
            // Level B comes before weight: such an output replaces any other kind, and the port
            // option decides between two of the same kind.
            if (m_MasterOutput < 0 || (levelB && !bestLevelB) || (levelB == bestLevelB && weight > best)) {
                m_MasterOutput = o;
                bestLevelB = levelB;
                best = weight;
            }
        }
        m_MasterLevelB = bestLevelB;
        m_OutputStages[std::size_t(m_MasterOutput)].SetClockMaster(true);
    }
    // 8. Timing.
    {
        ZqVideoStandard vs;
        if (m_MasterOutput >= 0)
            m_OutputStages[std::size_t(m_MasterOutput)].GetVidStd(vs);
        else
            m_InputStages[std::size_t(m_MasterInput)].GetVidStd(vs);
        m_Period = MxFramePeriodTicks(vs);
        m_20LineTicks = m_10MsTicks = 0;
        // The tolerances for numbering input frames, taken from input 0. At 25 Hz with 1125 lines,
        // 20 lines are 2160000 * 20 / 1125 = 38400 ticks; 10 ms at 54 MHz are 540000.
        if (m_NumInputs > 0) {
            ZqVideoStandard in;
            m_InputStages[0].GetVidStd(in);
            const MxVidStdPropsSdi props(in, m_InputStages[0].GetLinkStd());
            const std::int32_t lines = props.m_FrameProps.GetNumLinesChecked();
            const std::int64_t inRate = MxFrameRateCentiHz(in);
            if (lines > 0 && inRate > 0)
                m_20LineTicks = (kTicksPerSecond100 / inRate) * 20 / lines;
            m_10MsTicks = 540000;
        }
        // A period of 0 means the master's standard has no known rate, and nothing could be
        // scheduled by it.
        if (m_Period <= 0)
            return ZQAPI_E_INVALID_VIDSTD;
    }
    // 9. Phases.
    m_NextPhase = 0;
    m_LastPhaseFrame = -1;
    m_PhaseBusy.fill(false);
    // Prepares the tables of all possible phases, not just those in use, so nothing of an earlier
    // run remains. The history gets its room now, for one frame at least.
    for (std::int32_t p = 0; p < kMaxPhases; ++p) {
        m_PhaseData[std::size_t(p)].m_Rows.clear();
        m_PhaseData[std::size_t(p)].m_Rows.resize(std::size_t(m_NumRows));
        for (std::int32_t i = 0; i < m_NumRows; ++i)
            m_PhaseData[std::size_t(p)].m_Rows[std::size_t(i)].m_Hist.reserve(
                std::max<std::size_t>(m_Rows[std::size_t(i)].m_Config->m_NumFrames, 1));
        m_PhaseProfiles[std::size_t(p)].Reset();
    }
    // The frame collections a kind of a cache may have: what the schedule holds in flight (the
    // delay's periods numbered ahead of the clock, the callback phases, the history a row keeps,
    // the encode and the output transfer under way, a passed-over frame travelling with the
    // next) and the idle ones kept ahead. A machine that falls behind holds more in its queues
    // for a while: those frames are late, and the frames that find no idle collection then go
    // without one (counted) rather than the pool growing.
    std::size_t history = 1;
    for (std::int32_t r = 0; r < m_NumRows; ++r)
        history = std::max<std::size_t>(history, m_Rows[std::size_t(r)].m_Config->m_NumFrames);
    m_CollectionsPerKind = std::size_t(std::max<std::int32_t>(m_Delay, 0)) + std::size_t(m_NumPhases) + history +
                           (m_NumEncoders > 0 ? 2 : 0) + 1 + std::size_t(MxFrameCollCacheRecord::kSlots);
    // The queues' room, made here rather than in the first periods: a frame waits at most about
    // the delay in them, a transfer entry at most an on-board buffer each; however late the
    // machine, a queue holds no more frames than the collections of both kinds of an input.
    const std::size_t depth =
        std::max(std::size_t(std::max<std::int64_t>(m_Delay, 0)) + 8, 2 * m_CollectionsPerKind);
    for (std::int32_t r = 0; r < m_NumRows; ++r) {
        Row& row = m_Rows[std::size_t(r)];
        // Reserved from the depth above, so that these queues need not grow once the threads are
        // running.
        row.m_Ready.Reserve(depth);
        row.m_History.Reserve(std::max<std::size_t>(row.m_Config->m_NumFrames, 1) + 1);
    }
    // 10. Input buffers and caches.
    for (std::int32_t i = 0; i < m_NumInputs; ++i) {
        InputRec& in = m_InputRecs[std::size_t(i)];
        MxPreProcess& stage = m_InputStages[std::size_t(i)];
        in.m_BufState.assign(std::size_t(stage.GetNumFrameBufs()), kBufFree);
        in.m_DmaQueue.Reserve(in.m_BufState.size() + 8);
        in.m_DecodeQueue.Reserve(depth);
        for (std::int32_t r = 0; r < m_NumRows; ++r) {
            Row& row = m_Rows[std::size_t(r)];
            if (row.m_Input != i)
                continue;
            // One transmitting row is enough to switch the whole input to the loop kind, even if
            // other rows on it just receive.
            if (!row.m_Outputs.empty()) {
                in.m_HostCopy = false;
                in.m_Cache.m_DefaultKind = MxFrameCollection::kKindLoop;
            }
            // The cache holds its own reference, independent of the row's; CacheRec::Clear gives
            // it back.
            row.m_Config->AddRef();
            in.m_Cache.m_Rows.push_back(MxFrameCollection::Row{row.m_Config, std::uint32_t(r)});
        }
        stage.GetVidStd(in.m_Cache.m_Std);
        in.m_Cache.m_LinkStd = stage.GetLinkStd();
        in.m_Cache.m_Active = true;
        in.m_Cache.m_Record->SetLimit(m_CollectionsPerKind);
        in.m_InDma.Reset();
        in.m_Decode.Reset();
    }
    // Rows with an input draw on that input's cache, whose limit was set above; the others need
    // the limit on their own.
    for (std::int32_t r = 0; r < m_NumRows; ++r)
        if (m_Rows[std::size_t(r)].m_Input < 0)
            m_Rows[std::size_t(r)].m_Cache.m_Record->SetLimit(m_CollectionsPerKind);
    // 11. Output buffers.
    for (std::int32_t o = 0; o < m_NumOutputs; ++o) {
        OutputRec& out = m_OutputRecs[std::size_t(o)];
        out.m_BufState.assign(std::size_t(m_OutputStages[std::size_t(o)].GetNumFrameBufs()), kBufFree);
        out.m_Ready.Reserve(out.m_BufState.size() + 8);
        out.m_DmaQueue.Reserve(depth);
        // -1 stands for no buffer playing or programmed yet.
        out.m_Playing = out.m_Programmed = -1;
        out.m_Ready.clear();
        out.m_DmaRunning = false;
        out.m_DmaFrame = nullptr;
        out.m_PortsInSync = true;
        out.m_Profile.Reset();
    }
    for (std::int32_t e = 0; e < m_NumEncoders; ++e) {
        EncoderRec& enc = m_EncoderRecs[std::size_t(e)];
        enc.m_Busy = false;
        enc.m_Queue.Reserve(depth);
        enc.m_Current = nullptr;
        enc.m_Half = 2;
        enc.m_Profile.Reset();
    }
    m_Counters = RunCounters{};

    // 12 - 14. Stages, callbacks, control thread.
    const auto fail = [this](ZQAPI_RESULT r) {
        // From here on threads may be running, so each failure has to stop the stages before it
        // returns. The earlier steps start none and return directly.
        StopStages();
        return r;
    };
    const MxThreadSettings& processing = m_Options.m_ProcessingThreads;
    for (std::int32_t i = 0; i < m_NumInputs; ++i) {
        std::int32_t rows = 0;
        // Counts the rows that share this input, which the stage is told when its threads start.
        for (std::int32_t r = 0; r < m_NumRows; ++r)
            rows += m_Rows[std::size_t(r)].m_Input == i ? 1 : 0;
        ZqVideoStandard vs;
        m_InputStages[std::size_t(i)].GetVidStd(vs);
        m_InputThreads[std::size_t(i)] = MxStageThreadCount(processing, vs.m_VidStd);
        if (ZqFailed(result = m_InputStages[std::size_t(i)].StartThreads(rows, m_InputThreads[std::size_t(i)])))
            return fail(result);
    }
    for (std::int32_t e = 0; e < m_NumEncoders; ++e) {
        // An encoder has no ports of its own, so its thread count follows the standard of the
        // row's first output. It was created together with that output, so there is one.
        const Row& row = m_Rows[std::size_t(m_EncoderRecs[std::size_t(e)].m_Row)];
        ZqVideoStandard vs;
        m_OutputStages[std::size_t(row.m_Outputs.front())].GetVidStd(vs);
        if (ZqFailed(result = m_Encoders[std::size_t(e)].StartThreads(MxStageThreadCount(processing, vs.m_VidStd))))
            return fail(result);
    }
    for (std::int32_t r = 0; r < m_NumRows; ++r) {
        const Row& row = m_Rows[std::size_t(r)];
        for (std::int32_t o : row.m_Outputs) {
            MxOutpDma& stage = m_OutputStages[std::size_t(o)];
            // The last buffer is filled and then named as the one to start from.
            // MxFindFreeOutputBuffer does not hand it out, so its content stays for the whole run.
            const std::int64_t last = stage.GetNumFrameBufs() - 1;
            // The output starts from a blank, black buffer of its own.
            if (ZqFailed(result = stage.PrefillBuffers(last)) ||
                ZqFailed(result = stage.StartThreads(last, row.m_Config->m_PayloadIds, row.m_Config->m_PayloadIdFlag)))
                return fail(result);
        }
    }
    if (ZqFailed(result = m_UserProcess.StartThreads(m_NumPhases, m_Options.m_CallbackThreads)))
        return fail(result);
    {
        // The stage threads started above may already be posting, hence the lock. The control
        // thread begins with an empty queue.
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_Queue.clear();
        m_QueueSignalled = false;
    }
    m_ControlThread = std::make_unique<BodyThread>("MX Control thread", [this] { ControlThreadMain(); });
    // Started last, when all it works with is ready. On failure the object is dropped, or a later
    // Start would take the process for running.
    if (ZqFailed(result = m_ControlThread->Start(m_Options.m_EventThreads))) {
        m_ControlThread.reset();
        return fail(result);
    }
    m_Started = 1;
    return ZQAPI_OK;
}

// Posts the quit message and then waits for the control thread to end. Without a running thread it
// succeeds and does nothing more, so it may be called twice.
ZQAPI_RESULT MxProcessImpl::Stop()
{
    if (!m_ControlThread) {
        m_Started = 0;
        return ZQAPI_OK;
    }
    MxCtrlMessage quit;
    quit.m_Type = kMxCtrlQuit;
    PostCtrlMessage(quit);
    const ZQAPI_RESULT result = m_ControlThread->Stop();
    // The thread object is kept on failure, so the process still counts as started and Stop can be
    // tried again.
    if (ZqFailed(result))
        return result;
    m_ControlThread.reset();
    m_Started = 0;
    return ZQAPI_OK;
}

MxProcessImpl::RunCounters MxProcessImpl::Counters() const { return m_Counters; }

// The most collections the caches may hold together. Two inputs and one row without input make 2 *
// 2 + 1 = 5 kinds; at 14 per kind that is 70.
std::int64_t MxProcessImpl::MaxCollections() const
{
    // An input's cache builds its rows' kind and empty frames; a row without input empty ones.
    std::int64_t kinds = 2 * std::int64_t(m_NumInputs);
    for (std::int32_t r = 0; r < m_NumRows; ++r)
        if (m_Rows[std::size_t(r)].m_Input < 0)
            ++kinds;
    return kinds * std::int64_t(m_CollectionsPerKind);
}

bool MxProcessImpl::CacheIdle() const
{
    // Both flags are read under one lock: a waiting cache thread with a refill already requested
    // is about to work and does not count as idle.
    std::lock_guard<std::mutex> lock(m_CacheLock);
    return m_CacheWaiting && !m_RefillRequest;
}

// Adds up all slots, used or not, since the constructor gives each input and each row a record.
void MxProcessImpl::GetCollectionCounts(std::int64_t& built, std::int64_t& destroyed) const
{
    built = destroyed = 0;
    const auto add = [&](const CacheRec& cache) {
        if (cache.m_Record) {
            built += cache.m_Record->Built();
            destroyed += cache.m_Record->Destroyed();
        }
    };
    for (const InputRec& in : m_InputRecs)
        add(in.m_Cache);
    for (const Row& row : m_Rows)
        add(row.m_Cache);
}

// ---- Stage host ----

void MxProcessImpl::PostCtrlMessage(const MxCtrlMessage& message)
{
    {
        // The flag is set under the same lock as the message, so a waiter that tests it under the
        // lock cannot miss the message. The notification follows after the unlock, so that the
        // woken thread does not run into a held lock.
        std::lock_guard<std::mutex> lock(m_QueueLock);
        m_Queue.push_back(message);
        m_QueueSignalled = true;
    }
    m_QueueEvent.notify_one();
}

// An index out of range gives null, which the report helpers accept as an empty profile.
MxProfile* MxProcessImpl::GetInpDmaProfile(std::int32_t inputIndex)
{
    return inputIndex >= 0 && inputIndex < kMaxRows ? &m_InputRecs[std::size_t(inputIndex)].m_InDma : nullptr;
}

std::unique_ptr<MxDmaWorker> MxProcessImpl::CreateInpIntThread(MxPreProcess& stage,
                                                                const std::vector<HdChannel*>& channels)
{
    return MxNewInpIntThread(*this, stage, channels);
}

std::unique_ptr<MxDmaWorker> MxProcessImpl::CreateOutpIntThread(const std::vector<HdChannel*>& channels)
{
    return MxNewOutpIntThread(*this, channels);
}

std::unique_ptr<MxDmaWorker> MxProcessImpl::CreateDmaThread(MxDmaProcess& stage, HdChannel& channel,
                                                            std::int32_t channelIndex, MxProfile& profile)
{
    return MxNewDmaThread(*this, stage, channel, channelIndex, &profile);
}

std::unique_ptr<MxDmaWorker> MxProcessImpl::CreateInpDecodeThread(MxPreProcess& stage, std::int32_t threadIndex)
{
    // Thread 0 owns the per-link contexts that the input's ancillary actions use, so its creation
    // is the moment to hand them over. The factory returns the base type, hence the cast; if that
    // fails the pointer stays unset.
    std::unique_ptr<MxDmaWorker> thread = MxNewInpDecodeThread(*this, stage, threadIndex);
    if (threadIndex == 0 && stage.Index() >= 0 && stage.Index() < kMaxRows)
        if (auto* decode = dynamic_cast<MxThreadInpDecode*>(thread.get()))
            m_InputRecs[std::size_t(stage.Index())].m_Anc.m_Contexts = &decode->LinkContexts();
    return thread;
}

std::unique_ptr<MxDmaWorker> MxProcessImpl::CreateOutpEncodeThread(MxEncoder& encoder, std::int32_t threadIndex)
{
    // The counterpart for the encoders: again thread 0 alone supplies the contexts, and StopStages
    // takes the pointer away.
    std::unique_ptr<MxDmaWorker> thread = MxNewOutpEncodeThread(*this, encoder, threadIndex);
    if (threadIndex == 0 && encoder.Index() >= 0 && encoder.Index() < kMaxRows)
        if (auto* encode = dynamic_cast<MxThreadOutpEncode*>(thread.get()))
            m_EncoderRecs[std::size_t(encoder.Index())].m_Anc.m_Contexts = &encode->LinkContexts();
    return thread;
}

// ---- Frame host ----

MxPreProcess* MxProcessImpl::GetRowPreProcess(std::uint32_t rowIndex)
{
    // The range test comes first, so that the table is not read with an index beyond it. A row
    // without input gives null.
    if (rowIndex >= std::uint32_t(kMaxRows) || m_Rows[rowIndex].m_Input < 0)
        return nullptr;
    return &m_InputStages[std::size_t(m_Rows[rowIndex].m_Input)];
}

MxEncoder* MxProcessImpl::GetRowEncoder(std::uint32_t rowIndex)
{
    if (rowIndex >= std::uint32_t(kMaxRows) || m_Rows[rowIndex].m_Encoder < 0)
        return nullptr;
    return &m_Encoders[std::size_t(m_Rows[rowIndex].m_Encoder)];
}

// Lists the outputs in the order they were attached. The pointers lead to stages held by this
// object; a row out of range gives an empty list.
std::vector<MxOutpDma*> MxProcessImpl::GetRowOutpDmas(std::uint32_t rowIndex)
{
    std::vector<MxOutpDma*> list;
    if (rowIndex < std::uint32_t(kMaxRows))
        for (std::int32_t o : m_Rows[rowIndex].m_Outputs)
            list.push_back(&m_OutputStages[std::size_t(o)]);
    return list;
}

// ---- Profiling report ----

namespace {

// The widths add up to 99, the length of the rule lines in the report; change them together.
constexpr std::int32_t kReportWidths[10] = {5, 10, 9, 11, 9, 11, 9, 11, 9, 15};

std::string ReportLine(const std::string (&columns)[10])
{
    std::string line;
    for (int i = 0; i < 10; ++i)
        line += MxReportCentre(columns[i], kReportWidths[i]);
    return line + "\n";
}

// Times are kept in thousandths of a millisecond. A block without entries gives 0, which also
// avoids a division by zero.
double AverageMs(const MxProfile::Block& b)
{
    return b.m_Count == 0 ? 0.0 : double(b.m_Sum / b.m_Count) / 1000.0;
}

// Tests the count, so that an empty block shows 0 and not whatever its minimum starts out with.
double MinimumMs(const MxProfile::Block& b)
{
    return b.m_Count == 0 ? 0.0 : double(b.m_Min) / 1000.0;
}

// With idle times seen, the main columns show the busy time, and the bracketed ones the total
// including waiting. Otherwise the total goes in the main columns and the bracketed ones stay
// empty.
std::string BlockLine(const std::string& row, const std::string& label, const MxProfile::Block& total,
                      const MxProfile::Block& busy, bool withIdle, std::uint64_t first, std::uint64_t count)
{
    std::string c[10];
    c[0] = row;
    c[1] = label;
    const MxProfile::Block& shown = withIdle ? busy : total;
    c[2] = MxReportTime(AverageMs(shown));
    c[4] = MxReportTime(double(shown.m_Max) / 1000.0);
    c[6] = MxReportTime(MinimumMs(shown));
    if (withIdle) {
        c[3] = "(" + MxReportTime(AverageMs(total)) + ")";
        c[5] = "(" + MxReportTime(double(total.m_Max) / 1000.0) + ")";
        c[7] = "(" + MxReportTime(MinimumMs(total)) + ")";
    }
    c[8] = MxReportTotal(double(shown.m_Sum) / 1000.0);
    char frames[64];
    // A block of 50 frames from frame 1 shows as 1..50. An empty block from frame 1 shows as 1..0.
    std::snprintf(frames, sizeof frames, "%lld..%lld", static_cast<long long>(first),
                  static_cast<long long>(first + count - 1));
    c[9] = frames;
    return ReportLine(c);
}

// Prints the warm-up frames on a line of their own, so that slow first frames do not spoil the
// later averages. With 10 warm-up and 90 further frames the ranges are 1..10 and 11..100. The
// second line appears once there are such frames; a null profile prints as an empty one.
std::string ProfileLines(const std::string& row, const std::string& label, const MxProfile* profile)
{
    static const MxProfile kNone;
    const MxProfile& p = profile != nullptr ? *profile : kNone;
    const std::uint64_t n = p.m_WarmUpTotal.m_Count;
    std::string lines = BlockLine(row, label, p.m_WarmUpTotal, p.m_WarmUpBusy, p.m_IdleSeen, 1, n);
    if (p.m_Total.m_Count != 0)
        lines += BlockLine("", "", p.m_Total, p.m_Busy, p.m_IdleSeen, n + 1, p.m_Total.m_Count);
    return lines;
}

}  // namespace

// Builds the text from the numbers and profile pointers it is given, without touching the process.
// Rows are numbered from 1, phases from 0.
std::string MxFormatDmaReport(const MxDmaReportInput& input)
{
    const std::string rule(99, '=');
    std::string out = "\n" + rule + "\n";
    out += "== Profiling Info. NOTE: time unit is ms, unless specified otherwise\n";
    out += "==\n";
    char config[128];
    std::snprintf(config, sizeof config, "== Config: #rows=%d, #phases=%d, delay=%d\n", int(input.m_NumRows),
                  int(input.m_NumPhases), int(input.m_Delay));
    out += config;
    out += "\n";
    const std::string header[10] = {"row", "phase", "avg", "(+idle)", "max", "(+idle)", "min", "(+idle)", "tot",
                                    "#frames"};
    out += ReportLine(header);
    for (std::size_t r = 0; r < input.m_Rows.size(); ++r) {
        const MxDmaReportInput::Row& row = input.m_Rows[r];
        const std::string R = std::to_string(r + 1);
        if (row.m_HasInput) {
            out += ProfileLines(R, "IN-DMA", row.m_InDma);
            for (const MxProfile* channel : row.m_InputChannels)
                out += ProfileLines("", "- DMA  ", channel);
            out += ProfileLines(R, "DECODE", row.m_Decode);
        }
        if (row.m_Encode != nullptr)
            out += ProfileLines(R, "ENCODE", row.m_Encode);
        for (const MxDmaReportInput::Stage& output : row.m_Outputs) {
            out += ProfileLines(R, "OUT-DMA", output.m_Profile);
            for (const MxProfile* channel : output.m_Channels)
                out += ProfileLines("", "- DMA  ", channel);
        }
        out += "\n";
    }
    // Follows the configured number of phases; one without a profile in the list still gets its
    // line, with zero figures.
    for (std::int32_t p = 0; p < input.m_NumPhases; ++p)
        out += ProfileLines("-", "PHASE-" + std::to_string(p),
                            std::size_t(p) < input.m_Phases.size() ? input.m_Phases[std::size_t(p)] : nullptr);
    out += "\n";
    out += rule + "\n\n";
    return out;
}

// Gathers pointers to the live profiles and formats them before returning, so none of them
// outlives the call. Rows that share an input show the same input figures.
std::string MxProcessImpl::ProfilingReport() const
{
    MxDmaReportInput input;
    input.m_NumRows = m_NumRows;
    input.m_NumPhases = m_NumPhases;
    input.m_Delay = m_Delay;
    for (std::int32_t r = 0; r < m_NumRows; ++r) {
        const Row& row = m_Rows[std::size_t(r)];
        MxDmaReportInput::Row entry;
        if (row.m_Input >= 0) {
            const InputRec& in = m_InputRecs[std::size_t(row.m_Input)];
            entry.m_HasInput = true;
            entry.m_InDma = &in.m_InDma;
            entry.m_Decode = &in.m_Decode;
            for (const MxProfile* p : m_InputStages[std::size_t(row.m_Input)].ChannelProfiles())
                entry.m_InputChannels.push_back(p);
        }
        if (row.m_Encoder >= 0)
            entry.m_Encode = &m_EncoderRecs[std::size_t(row.m_Encoder)].m_Profile;
        for (std::int32_t o : row.m_Outputs) {
            MxDmaReportInput::Stage stage;
            stage.m_Profile = &m_OutputRecs[std::size_t(o)].m_Profile;
            for (const MxProfile* p : m_OutputStages[std::size_t(o)].ChannelProfiles())
                stage.m_Channels.push_back(p);
            entry.m_Outputs.push_back(stage);
        }
        input.m_Rows.push_back(entry);
    }
    // The clamped number keeps this within the profile table, even if the phases set are out of
    // range.
    for (std::int32_t p = 0; p < PhasesForTables(); ++p)
        input.m_Phases.push_back(&m_PhaseProfiles[std::size_t(p)]);
    return MxFormatDmaReport(input);
}

ZQAPI_RESULT MxProcessImpl::PrintProfilingReport()
{
    const std::string text = ProfilingReport();
    // Writes the text by its length rather than as a format string, so a percent sign in it would
    // have no effect.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return ZQAPI_OK;
}

}  // namespace Dez1_0

}  // namespace Zqapi
