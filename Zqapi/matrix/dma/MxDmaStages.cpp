/*
 * Runs the input, output and encode stages of the matrix engine: ports become frame channels, the
 * channels get an I/O standard, and a set of threads per stage carries out the work of each frame.
 * A stage is bound to its host and its ports are attached before its threads start, because the
 * host makes the threads and takes their messages. Starting a piece of work sets a pending counter
 * to the number of threads and hands all of them the same job. The thread that brings the counter
 * to 0 posts one control message for the whole stage. Input and output share their port, channel
 * and DMA-thread handling; the encoder has threads alone.
 */
#include "Zqapi/matrix/dma/MxDmaStages.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/matrix/actions/AncCacheEmpty.h"
#include "Zqapi/matrix/actions/MxAction.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqUtilities.h"
#include "Zqapi/sdi/AncBuilder.h"
#include "Zqapi/sdi/SdiTiming.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"
#include "Zqapi/sdi/frame/HdChannelPcie.h"
#include "Zqapi/sdi/frame/HdChannelUsbMx.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace Zqapi {

namespace Dez1_0 {

namespace {

constexpr std::int32_t kVidStd1080i50 = 67;

// Decides which channel class AttachChannel makes.
bool IsUsbFamily(std::int32_t typeNumber) { return typeNumber >= 300 && typeNumber <= 399; }

}  // namespace

// ---- MxDmaProcess ----

MxDmaProcess::~MxDmaProcess() = default;

// Must come before the threads are made, since they are created through m_Host. The index marks
// the stage's control messages and, for an input, finds its DMA profile.
void MxDmaProcess::Bind(IMxDmaStageHost* host, std::int32_t index)
{
    m_Host = host;
    m_Index = index;
}

ZQAPI_RESULT MxDmaProcess::AttachPorts(const MxPortImpl& ports, std::int32_t matrixIndex, bool output)
{
    // Ports are attached as one set; a second set needs a detach first.
    if (!m_Channels.empty())
        return ZQAPI_E_ATTACHED;
    // AttachChannel hands m_FrameProps to a USB channel when it makes one, so the properties need
    // a standard before the loop. ApplyIoStd later replaces it with the real one.
    if (!output)
        m_FrameProps.Init(ZqVideoStandard{kVidStd1080i50, 0});
    ZQAPI_RESULT result = ZQAPI_OK;
    // All ports attach or none stays: when the third fails, the first two are detached again.
    for (const MxPortImpl::Entry& entry : ports.m_Ports) {
        result = AttachChannel(entry.m_Device, entry.m_Port, matrixIndex, output);
        if (ZqFailed(result)) {
            DetachChannels();
            return result;
        }
    }
    // Stored after the loop, so a failed attach does not touch the port set held before.
    m_Ports = ports;
    return result;
}

// Sets the port's direction, checks that it can serve the matrix, makes the channel class for the
// device and attaches it. The matrix index is a by-value copy, so working it out for one port does
// not affect the next.
ZQAPI_RESULT MxDmaProcess::AttachChannel(MxPortDevice* portDevice, std::int32_t port, std::int32_t matrixIndex,
                                         bool output)
{
    // The DMA-based engine drives the frame channels of classic devices only.
    Device* device = portDevice != nullptr ? portDevice->GetClassicDevice() : nullptr;
    if (device == nullptr)
        return ZQAPI_E_NOT_SUPPORTED;
    const std::int32_t dir = output ? ZQAPI_IOCONFIG_OUTPUT : ZQAPI_IOCONFIG_INPUT;
    const ZqIoConfigItem item{port, ZQAPI_IOCONFIG_IODIR, dir, dir, -1, -1};
    // The direction is set before the capabilities are read, and a refusal is reported as a
    // missing input or output.
    if (ZqFailed(device->SetIoConfig(&item, 1)))
        return output ? ZQAPI_E_NO_SUCH_OUTPUT : ZQAPI_E_NO_SUCH_INPUT;
    // Ports count from 1, while GetPortCaps takes an index from 0.
    if (!device->GetPortCaps(port - 1).Has(kMxCapMatrix2))
        return ZQAPI_E_NOT_SUPPORTED;
    const std::int32_t type = device->TypeNumber();
    std::unique_ptr<HdChannel> channel;
    if (IsUsbFamily(type)) {
        // A USB device's frame channel only receives.
        if (output)
            return ZQAPI_E_NOT_SUPPORTED;
        channel.reset(new (std::nothrow) HdChannelUsbMx(m_FrameProps));
    } else {
        channel.reset(new (std::nothrow) HdChannelPcie(output));
    }
    if (!channel)
        return ZQAPI_E_OUT_OF_MEM;
    // With -1 the index is the port's position among the device's matrix-capable ports. If ports
    // 1, 3 and 4 are capable, port 4 gets index 2, because two capable ports come before it.
    if (matrixIndex == -1) {
        std::int32_t position = 0;
        for (std::int32_t p = 1; p <= device->NumPorts(); ++p) {
            if (p == port) {
                matrixIndex = position;
                break;
            }
            if (device->GetPortCaps(p - 1).Has(kMxCapMatrix2))
                ++position;
        }
    }
    channel->SetMatrixIndex(matrixIndex);
    const ZQAPI_RESULT result = channel->Attach(device, port, -1, HdAttachOptions{});
    if (ZqFailed(result))
        return result;
    // A channel joins the list after its attach succeeded; on failure the unique_ptr destroys it,
    // so the list holds attached channels.
    m_Channels.push_back(std::move(channel));
    return result;
}

void MxDmaProcess::DetachChannels()
{
    // Can be called repeatedly: the list is empty afterwards, which also lets AttachPorts run
    // again.
    for (std::unique_ptr<HdChannel>& channel : m_Channels)
        if (channel->IsAttached())
            channel->Detach();
    m_Channels.clear();
}

ZQAPI_RESULT MxDmaProcess::SetVidStdCommon(const ZqVideoStandard& vs, std::int32_t linkStd, bool output)
{
    m_Ports.m_VideoStandard = vs;
    m_Ports.m_LinkStandard = linkStd;
    // A standard of -1 means not set: it is stored without touching the ports, and
    // ApplyIoStdCommon then reads the standard from the device.
    if (vs.m_VidStd != -1) {
        const ZQAPI_RESULT result = m_Ports.SetIoStd(output ? 0 : 1);
        if (ZqFailed(result))
            return result;
    }
    return ZQAPI_OK;
}

// Brings the channels to the stored standard, first taking it from the device when none is stored.
// On success subValue holds the I/O standard's sub-value, which the input needs for its frame
// properties.
ZQAPI_RESULT MxDmaProcess::ApplyIoStdCommon(bool output, std::int32_t& subValue)
{
    subValue = -1;
    ZQAPI_RESULT result = ZQAPI_OK;
    if (m_Ports.m_VideoStandard.m_VidStd == -1) {
        // Just the first port is read below, so several channels without a standard are accepted
        // for 6G and 12G links alone.
        if (m_Channels.size() > 1 && m_Ports.m_LinkStandard != MX_LINKSTD_6G && m_Ports.m_LinkStandard != MX_LINKSTD_12G)
            return ZQAPI_E_NO_VIDSTD;
        if (m_Ports.m_Ports.empty() || m_Ports.m_Ports[0].m_Device == nullptr)
            return ZQAPI_E_NOT_ATTACHED;
        const MxPortImpl::Entry& first = m_Ports.m_Ports[0];
        std::int32_t value = -1, sub = -1;
        if (ZqFailed(result = first.m_Device->GetIoConfig(first.m_Port - 1, ZQAPI_IOCONFIG_IOSTD, value, sub)))
            return result;
        ZqVideoStandard vs;
        std::int32_t linkStd = -1;
        if (ZqFailed(result = IoStdToVidStdLinkStd(value, sub, vs, linkStd)))
            return result;
        m_Ports.m_VideoStandard = vs;
        m_Ports.m_LinkStandard = linkStd;
        // What the first port reported is now set through the whole port set, as SetVidStdCommon
        // does for a given standard.
        if (ZqFailed(result = m_Ports.SetIoStd(output ? 0 : 1)))
            return result;
    }
    // The stored standard is turned into an I/O value pair here on both paths, whether it was
    // given or has just been read.
    std::int32_t value = -1;
    if (ZqFailed(result = VidStdToIoStd(m_Ports.m_VideoStandard, m_Ports.m_LinkStandard, value, subValue)))
        return result;
    for (std::unique_ptr<HdChannel>& channel : m_Channels) {
        HdIoConfig config{-1, ZQAPI_IOCONFIG_IOSTD, value, subValue};
        if (ZqFailed(result = channel->SetIoConfig(config)))
            return result;
    }
    return ZQAPI_OK;
}

// All channels get the same buffer index, so the links of one picture stay on the same frame.
void MxDmaProcess::SetNextFrame(std::int64_t bufferIndex)
{
    for (std::unique_ptr<HdChannel>& channel : m_Channels)
        channel->SetNextFrame(bufferIndex);
}

// The first channel answers for the stage, here and in the clock, time and device queries; with no
// channel the count is 0.
std::int32_t MxDmaProcess::GetNumFrameBufs() const
{
    return m_Channels.empty() ? 0 : m_Channels[0]->GetNumFrameBufs();
}

ZQAPI_RESULT MxDmaProcess::GetRefClockCount(std::int64_t& count) const
{
    // Set first, so that the caller finds a defined value when no channel is attached.
    count = 0;
    if (m_Channels.empty())
        return ZQAPI_E_NOT_ATTACHED;
    return m_Channels[0]->GetRefClockCount(count);
}

ZQAPI_RESULT MxDmaProcess::GetFrameTime(std::int64_t bufferIndex, std::int64_t& time) const
{
    time = -1;
    if (m_Channels.empty())
        return ZQAPI_E_NOT_ATTACHED;
    return m_Channels[0]->GetFrameTime(bufferIndex, time);
}

ZQAPI_RESULT MxDmaProcess::GetDeviceValue(std::int64_t& value) const
{
    value = 0;
    if (m_Channels.empty())
        return ZQAPI_E_NOT_ATTACHED;
    value = static_cast<std::int64_t>(m_Channels[0]->DeviceValue());
    return ZQAPI_OK;
}

ZqVideoStandard MxDmaProcess::GetVidStd(ZqVideoStandard& out) const
{
    out = m_Ports.m_VideoStandard;
    return out;
}

std::int32_t MxDmaProcess::GetMaxPortOption() const
{
    // Remains -1 when there are no ports.
    std::int32_t best = -1;
    for (const MxPortImpl::Entry& entry : m_Ports.m_Ports)
        best = std::max(best, entry.m_Option1);
    return best;
}

// The pointers are borrowed from m_Channels and end with DetachChannels, so threads that hold them
// must be stopped before that.
std::vector<HdChannel*> MxDmaProcess::ChannelList() const
{
    std::vector<HdChannel*> list;
    list.reserve(m_Channels.size());
    for (const std::unique_ptr<HdChannel>& channel : m_Channels)
        list.push_back(channel.get());
    return list;
}

std::int32_t MxDmaProcess::FirstTypeNumber() const
{
    return m_Channels.empty() ? 0 : m_Channels[0]->TypeNumber();
}

// Makes the threads without starting them; the StartThreads methods do that later.
ZQAPI_RESULT MxDmaProcess::MakeDmaThreads()
{
    // Every DMA thread points at its own profile: the vector is complete before the first thread.
    m_ChannelProfiles.clear();
    m_ChannelProfiles.resize(m_Channels.size());
    for (std::size_t i = 0; i < m_Channels.size(); ++i) {
        std::unique_ptr<MxDmaWorker> thread =
            m_Host->CreateDmaThread(*this, *m_Channels[i], static_cast<std::int32_t>(i), m_ChannelProfiles[i]);
        if (!thread)
            return ZQAPI_E_OUT_OF_MEM;
        m_DmaThreads.push_back(std::move(thread));
    }
    return ZQAPI_OK;
}

void MxDmaProcess::PostDmaJob(MxDmaData* data, std::int64_t bufferIndex)
{
    // Null data is posted as a job too, so the number of posts still matches the pending count.
    if (data != nullptr)
        data->SetBufIdx(bufferIndex);
    // The count must be set before the first post, because a quick thread may finish before the
    // loop ends. The exchange overwrites what was there, so the previous transfer has to be
    // complete by now.
    m_DmaPending.exchange(static_cast<std::int32_t>(m_DmaThreads.size()));
    for (std::unique_ptr<MxDmaWorker>& thread : m_DmaThreads)
        thread->PostJob(MxDmaJob{data, data != nullptr ? data->m_Frame : nullptr});
}

void MxDmaProcess::StopDmaThreads()
{
    // Stop waits for the thread to end; the worker objects may be destroyed only after that.
    for (std::unique_ptr<MxDmaWorker>& thread : m_DmaThreads)
        thread->Stop();
    m_DmaThreads.clear();
}

// ---- MxPreProcess ----

MxPreProcess::MxPreProcess() { m_FrameProps.Invalidate(); }

MxPreProcess::~MxPreProcess()
{
    DetachChannels();
    m_Ports.Clear();
}

ZQAPI_RESULT MxPreProcess::Attach(const MxPortImpl& ports, std::int32_t matrixIndex)
{
    return AttachPorts(ports, matrixIndex, false);
}

ZQAPI_RESULT MxPreProcess::Detach()
{
    DetachChannels();
    m_Ports.Clear();
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcess::SetVidStd(const ZqVideoStandard& vs, std::int32_t linkStd)
{
    const ZQAPI_RESULT result = SetVidStdCommon(vs, linkStd, false);
    // The channels are brought to the standard only if the ports took it.
    return ZqFailed(result) ? result : ApplyIoStd();
}

ZQAPI_RESULT MxPreProcess::ApplyIoStd()
{
    std::int32_t subValue = -1;
    const ZQAPI_RESULT result = ApplyIoStdCommon(false, subValue);
    if (ZqFailed(result))
        return result;
    // The input's frame properties follow the sub-value of the I/O standard, not m_VideoStandard.
    if (!m_FrameProps.Init(ZqVideoStandard{subValue, 0}))
        return ZQAPI_E_INTERNAL;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcess::StartThreads(std::int32_t rows, std::int32_t decodeThreads)
{
    // The input stage serves a single row.
    if (rows != 1)
        return ZQAPI_E_NOT_SUPPORTED;
    ZQAPI_RESULT result = ZQAPI_OK;
    // The channels enter matrix operation before a thread exists. A failure from here on returns
    // with what was made still held; StopThreads stops and releases the threads.
    for (std::unique_ptr<HdChannel>& channel : m_Channels)
        if (ZqFailed(result = channel->StartMatrix(0, 0, false, 0, 0, 0, false)))
            return result;
    m_IntThread = m_Host->CreateInpIntThread(*this, ChannelList());
    if (!m_IntThread)
        return ZQAPI_E_OUT_OF_MEM;
    if (ZqFailed(result = MakeDmaThreads()))
        return result;
    // A negative number is taken as none.
    m_NumDecodeThreads = std::max(decodeThreads, 0);
    for (std::int32_t i = 0; i < m_NumDecodeThreads; ++i) {
        std::unique_ptr<MxDmaWorker> thread = m_Host->CreateInpDecodeThread(*this, i);
        if (!thread)
            return ZQAPI_E_OUT_OF_MEM;
        m_DecodeThreads.push_back(std::move(thread));
    }
    const MxThreadSettings& events = m_Host->GetThreadSettings(0);
    // Starting begins once all threads exist, so running out of memory while making them leaves
    // none running.
    if (ZqFailed(result = m_IntThread->Start(events)))
        return result;
    for (std::unique_ptr<MxDmaWorker>& thread : m_DmaThreads)
        if (ZqFailed(result = thread->Start(events)))
            return result;
    const MxThreadSettings& processing = m_Host->GetThreadSettings(1);
    for (std::unique_ptr<MxDmaWorker>& thread : m_DecodeThreads)
        if (ZqFailed(result = thread->Start(processing)))
            return result;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxPreProcess::StopThreads()
{
    // The interrupt thread ends first, so it posts no further events while the others stop. The
    // channels leave matrix operation last, when the DMA threads that use them are gone.
    if (m_IntThread) {
        m_IntThread->Stop();
        m_IntThread.reset();
    }
    StopDmaThreads();
    for (std::unique_ptr<MxDmaWorker>& thread : m_DecodeThreads)
        thread->Stop();
    m_DecodeThreads.clear();
    for (std::unique_ptr<HdChannel>& channel : m_Channels)
        channel->StopMatrix();
    return ZQAPI_OK;
}

void MxPreProcess::StartDma(std::int64_t bufferIndex, MxDmaData* firstFrameDma)
{
    PostDmaJob(firstFrameDma, bufferIndex);
}

void MxPreProcess::StartDecode(IMxFrame* firstFrame)
{
    // Set before the posts for the same reason as in PostDmaJob. With no decode threads nothing is
    // posted and no decode-done message follows.
    m_DecodePending.exchange(static_cast<std::int32_t>(m_DecodeThreads.size()));
    for (std::unique_ptr<MxDmaWorker>& thread : m_DecodeThreads)
        thread->PostJob(MxDmaJob{nullptr, firstFrame});
}

void MxPreProcess::OnDmaDone(std::int64_t)
{
    // fetch_sub returns the value before the subtraction. With three threads the results are 2, 1
    // and 0, and the last one alone goes on, whichever thread that is.
    if (m_DmaPending.fetch_sub(1) - 1 != 0)
        return;
    // The last DMA thread of the input measures the transfer before it reports it.
    if (MxProfile* profile = m_Host->GetInpDmaProfile(m_Index)) {
        // Looks at the idle time gathered so far, before a period that is still open is added.
        if (profile->m_IdleTime > 0)
            profile->m_IdleSeen = true;
        const std::int64_t now = MxGetTimeUs();
        // Closes an open idle period so that it counts in this sample. Start 1000, idle 200 so
        // far, idle again since 1500 and now 1800 give an idle time of 500 and a sample of 800
        // with 500 idle.
        if (profile->m_InIdle) {
            profile->m_IdleTime += now - profile->m_IdleStartTime;
            profile->m_InIdle = false;
        }
        profile->AddSample(now - profile->m_StartTime, profile->m_IdleTime);
    }
    m_Host->PostCtrlMessage(MxCtrlMessage{kMxCtrlInpDmaDone, m_Index, 0});
}

void MxPreProcess::OnDecodeDone()
{
    // The last decode thread reports for all of them.
    if (m_DecodePending.fetch_sub(1) - 1 != 0)
        return;
    m_Host->PostCtrlMessage(MxCtrlMessage{kMxCtrlDecodeDone, m_Index, 0});
}

// ---- MxOutpDma ----

MxOutpDma::~MxOutpDma()
{
    // The same steps as Detach, so an output may be destroyed while still attached.
    DetachChannels();
    m_Ports.Clear();
    m_ClockMaster = false;
}

ZQAPI_RESULT MxOutpDma::Attach(const MxPortImpl& ports, std::int32_t matrixIndex, std::int32_t numRowOutputs)
{
    const ZQAPI_RESULT result = AttachPorts(ports, matrixIndex, true);
    // The count passed in becomes this output's zero-based slot: with 2, SlotDma picks the third
    // entry of a frame's list. A failed attach keeps the old slot.
    if (!ZqFailed(result))
        m_OutputSlot = numRowOutputs;
    return result;
}

ZQAPI_RESULT MxOutpDma::Detach()
{
    DetachChannels();
    m_Ports.Clear();
    // The clock-master role ends with the ports and has to be given again after a new attach.
    m_ClockMaster = false;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxOutpDma::SetVidStd(const ZqVideoStandard& vs, std::int32_t linkStd)
{
    const ZQAPI_RESULT result = SetVidStdCommon(vs, linkStd, true);
    return ZqFailed(result) ? result : ApplyIoStd();
}

ZQAPI_RESULT MxOutpDma::ApplyIoStd()
{
    std::int32_t subValue = -1;
    const ZQAPI_RESULT result = ApplyIoStdCommon(true, subValue);
    // The sub-value is dropped: unlike the input, an output does not derive m_FrameProps from it.
    return ZqFailed(result) ? result : ZQAPI_OK;
}

// Puts the channels into matrix operation with their payload IDs, then makes and starts the
// threads. The IDs in use stay in m_StartedIds.
ZQAPI_RESULT MxOutpDma::StartThreads(std::int64_t bufferIndex, const std::vector<std::uint64_t>& payloadIds,
                                     bool payloadIdFlag)
{
    const ZqVideoStandard vs = m_Ports.m_VideoStandard;
    m_StartedIds = payloadIds;
    // The given IDs are used only when there is one entry per channel. Otherwise the whole list is
    // built from the standard; a short list is not filled up.
    if (m_StartedIds.size() != m_Channels.size()) {
        m_StartedIds.clear();
        for (std::size_t i = 0; i < m_Channels.size(); ++i) {
            const auto link = static_cast<std::int32_t>(i);
            // One entry packs the IDs of links A and B; the loop below takes them apart again for
            // StartMatrix.
            m_StartedIds.push_back(
                ZqMxRowConfig::PackPayloadIds(GetSmpte352PayloadId(vs, m_Ports.m_LinkStandard, link, 0),
                                              GetSmpte352PayloadId(vs, m_Ports.m_LinkStandard, link, 1)));
        }
    }
    ZQAPI_RESULT result = ZQAPI_OK;
    const bool multi = m_Channels.size() > 1;
    for (std::size_t i = 0; i < m_Channels.size(); ++i) {
        HdChannel& channel = *m_Channels[i];
        const std::uint64_t ids = m_StartedIds[i];
        result = channel.StartMatrix(bufferIndex, 0, multi, m_Ports.GetOption2(channel.Port()),
                                     ZqMxRowConfig::PayloadIdOfLinkA(ids), ZqMxRowConfig::PayloadIdOfLinkB(ids),
                                     payloadIdFlag);
        if (ZqFailed(result))
            return result;
    }
    if (ZqFailed(result = MakeDmaThreads()))
        return result;
    const MxThreadSettings& events = m_Host->GetThreadSettings(0);
    // Just the clock master listens to interrupts; other outputs run with DMA threads alone.
    if (m_ClockMaster) {
        m_IntThread = m_Host->CreateOutpIntThread(ChannelList());
        if (!m_IntThread)
            return ZQAPI_E_OUT_OF_MEM;
        // The ports' first frame interrupts after the start are let pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (ZqFailed(result = m_IntThread->Start(events)))
            return result;
    }
    for (std::unique_ptr<MxDmaWorker>& thread : m_DmaThreads)
        if (ZqFailed(result = thread->Start(events)))
            return result;
    return ZQAPI_OK;
}

namespace {

// A block of the card's DMA alignment, freed on every path.
struct PrefillBlock {
    // The size is rounded up to a multiple of 32: 100 bytes give 131 / 32 = 4 blocks, so 128.
    explicit PrefillBlock(std::size_t n)
        : m_Size((n + 31) / 32 * 32), m_Data(static_cast<std::uint8_t*>(AlignedMalloc(32, m_Size)))
    {
    }
    ~PrefillBlock() { AlignedFree(m_Data); }
    // A copy would free the same memory twice.
    PrefillBlock(const PrefillBlock&) = delete;
    PrefillBlock& operator=(const PrefillBlock&) = delete;
    // Declared before m_Data on purpose: members are initialised in this order, and the allocation
    // reads m_Size.
    std::size_t m_Size;
    std::uint8_t* m_Data;
};

// The 1080-line code of a 2160-line code's rate (50-55 to 56-61, 62-66 to 70-74); -1 otherwise.
std::int32_t Prefill1080Twin(std::int32_t code)
{
    if (code >= 50 && code <= 55)
        return code + 6;
    if (code >= 62 && code <= 66)
        return code + 8;
    return -1;
}

// Blank HANC and VANC and black video into buffer `index` of one channel.
ZQAPI_RESULT PrefillChannel(HdChannel& channel, const MxFramePropsSdi& props, std::int64_t index)
{
    constexpr std::int32_t kTimeOut = 200;
    AncCacheEmpty cache(&props);
    ZQAPI_RESULT r = ZQAPI_OK;
    {
        // The horizontal blanking of the whole frame, timing references included: whole lines,
        // blanking words where no packet is. Asked: a build with first argument 1 (HANC) and 0
        // (VANC), read against a builder whose flag there is no-fill. An unfilled HANC would
        // leave each line its timing references alone, short of the whole lines the transfer
        // of lines 1 to the last carries; both builds fill, as the classic commit writes its
        // horizontal blanking with the same transfer.
        const std::unique_ptr<AncBuilder> hanc = AncBuilder::Create(props, 2);
        if (!hanc)
            return ZQAPI_E_OUT_OF_MEM;
        const std::uint8_t* words = nullptr;
        std::int64_t bytes = 0;
        // The chain stops at the first step that fails, and r holds that step's result.
        if (ZqFailed(r = hanc->SetDataFormat(128)) || ZqFailed(r = hanc->Build(cache, false, 0, ZqVideoStandard{}, 0)) ||
            ZqFailed(r = hanc->GetBuffer(words, bytes, 32)))
            return r;
        // The builder's words are read-only to the caller, so they are copied into an aligned
        // block for the transfer.
        PrefillBlock block{std::size_t(bytes)};
        if (block.m_Data == nullptr)
            return ZQAPI_E_OUT_OF_MEM;
        std::memcpy(block.m_Data, words, std::size_t(bytes));
        ZqFrameBufTrParsAnc2 tr(index, block.m_Data, std::int32_t(bytes), 128, 1, props.GetNumLines(), 2, 1, 0);
        if (ZqFailed(r = channel.WriteAnc(tr, kTimeOut)))
            return r;
    }
    const bool interlaced = props.IsInterlaced();
    {
        // The vertical blanking before and after each field's picture: the builder holds the
        // blanking lines one after the other.
        const std::unique_ptr<AncBuilder> vanc = AncBuilder::Create(props, 4);
        if (!vanc)
            return ZQAPI_E_OUT_OF_MEM;
        const std::uint8_t* words = nullptr;
        std::int64_t bytes = 0;
        if (ZqFailed(r = vanc->SetDataFormat(128)) || ZqFailed(r = vanc->Build(cache, false, 0, ZqVideoStandard{}, 0)) ||
            ZqFailed(r = vanc->GetBuffer(words, bytes, 32)))
            return r;
        PrefillBlock block{std::size_t(bytes)};
        if (block.m_Data == nullptr)
            return ZQAPI_E_OUT_OF_MEM;
        std::memcpy(block.m_Data, words, std::size_t(bytes));
        // Two bytes per symbol: 3840 symbols make 7680 bytes a line.
        const std::int64_t lineBytes = std::int64_t(props.GetNumVideoSyms()) * 2;
        std::int64_t at = 0;
        // Sends the next run of blanking lines and moves `at` past it. The calls must therefore
        // come in the order in which the builder holds the lines.
        const auto write = [&](std::int32_t first, std::int32_t lines) {
            // A field without lines on one side of its picture is no error.
            if (lines <= 0)
                return ZQAPI_OK;
            const std::int64_t size = lines * lineBytes;
            // Stops before reading past the builder's bytes when the line counts ask for more than
            // it delivered.
            if (at + size > bytes)
                return ZQAPI_E_INTERNAL;
            ZqFrameBufTrParsAnc2 tr(index, block.m_Data + at, std::int32_t(size), 128, first, lines, 4, 0, 0);
            at += size;
            return channel.WriteAnc(tr, kTimeOut);
        };
        for (int field = 1; field <= (interlaced ? 2 : 1); ++field) {
            if (ZqFailed(r = write(props.GetFirstLine(field), props.GetFirstVideoLine(field) - props.GetFirstLine(field))) ||
                ZqFailed(r = write(props.GetLastVideoLine(field) + 1, props.GetLastLine(field) - props.GetLastVideoLine(field))))
                return r;
        }
    }
    for (int field = 1; field <= (interlaced ? 2 : 1); ++field) {
        // Black in 8-bit symbols: Cb and Cr 128, Y 16.
        const std::int32_t lines = props.GetNumVideoLines(field);
        // One byte per symbol: 1080 lines of 3840 symbols need 4147200 bytes.
        PrefillBlock block(std::size_t(lines) * std::size_t(props.GetNumVideoSyms()));
        if (block.m_Data == nullptr)
            return ZQAPI_E_OUT_OF_MEM;
        // Fills the rounded size as well; a multiple of 32 is even, so i + 1 stays inside the
        // block.
        for (std::size_t i = 0; i < block.m_Size; i += 2) {
            block.m_Data[i] = 128;
            block.m_Data[i + 1] = 16;
        }
        ZqFrameBufTrParsVideo tr(index, block.m_Data, std::int32_t(block.m_Size), 32, props.GetFirstVideoLine(field), lines,
                                 field, 1, -1, 0);
        if (ZqFailed(r = channel.WriteVideo(tr, kTimeOut)))
            return r;
    }
    return ZQAPI_OK;
}

}  // namespace

// Writes a blank frame into the given buffer of each channel in turn, stopping at the first
// failure.
ZQAPI_RESULT MxOutpDma::PrefillBuffers(std::int64_t bufferIndex)
{
    const MxVidStdPropsSdi standard(m_Ports.m_VideoStandard, m_Ports.m_LinkStandard);
    if (!standard.IsValid())
        return ZQAPI_E_INVALID_VIDSTD;
    for (std::unique_ptr<HdChannel>& channel : m_Channels) {
        // Keeps the channel's present I/O standard, both to choose the twin and to restore it
        // afterwards.
        HdIoConfig read;
        read.m_Group = ZQAPI_IOCONFIG_IOSTD;
        ZQAPI_RESULT r = channel->ReadIoConfig(read);
        if (ZqFailed(r))
            return r;
        // A 12G or 6G link is written as its 3G or HD twin.
        const bool switched = read.m_Value == ZQAPI_IOSTD_12GSDI || read.m_Value == ZQAPI_IOSTD_6GSDI;
        if (switched) {
            HdIoConfig twin = read;
            twin.m_Value = read.m_Value == ZQAPI_IOSTD_12GSDI ? ZQAPI_IOSTD_3GSDI : ZQAPI_IOSTD_HDSDI;
            // Code 52 becomes 58, and 64 becomes 72. A code without a twin is refused before the
            // channel is changed.
            twin.m_SubValue = Prefill1080Twin(read.m_SubValue);
            if (twin.m_SubValue < 0)
                return ZQAPI_E_NOT_SUPPORTED;
            if (ZqFailed(r = channel->WriteIoConfig(twin)))
                return r;
        }
        // The result is held back until the I/O standard is restored; returning at once would
        // leave the channel on the twin. If restoring fails too, that error is the one returned.
        r = PrefillChannel(*channel, standard.m_FrameProps, bufferIndex);
        if (switched) {
            const ZQAPI_RESULT back = channel->WriteIoConfig(read);
            if (ZqFailed(back))
                return back;
        }
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxOutpDma::StopThreads()
{
    // Null for an output that is not the clock master.
    if (m_IntThread) {
        m_IntThread->Stop();
        m_IntThread.reset();
    }
    StopDmaThreads();
    for (std::unique_ptr<HdChannel>& channel : m_Channels)
        channel->StopMatrix();
    return ZQAPI_OK;
}

void MxOutpDma::StartDma(std::int64_t bufferIndex, const std::vector<MxDmaData*>& frameOutputDma)
{
    PostDmaJob(SlotDma(frameOutputDma), bufferIndex);
}

// Gives null when the frame has no entry for this output; PostDmaJob accepts that.
MxDmaData* MxOutpDma::SlotDma(const std::vector<MxDmaData*>& frameOutputDma) const noexcept
{
    const auto slot = static_cast<std::size_t>(m_OutputSlot);
    // The sign is tested on m_OutputSlot itself, since the cast turns -1 into a huge index.
    return m_OutputSlot >= 0 && slot < frameOutputDma.size() ? frameOutputDma[slot] : nullptr;
}

// Finds the root cause behind the first failed transfer. If a transfer failed because a conversion
// did, and that because an earlier action did, the result of the earliest one is returned.
ZQAPI_RESULT MxOutpDma::TransferFailure(const MxDmaData* data) noexcept
{
    if (data == nullptr)
        return ZQAPI_OK;
    for (const MxActionDma* transfer : data->m_Actions) {
        if (transfer == nullptr || !ZqFailed(transfer->m_Result))
            continue;
        // The thread that ran an action waited for its prerequisites in order and stopped at the
        // first that failed: that one is final, those after it may still be running.
        const MxAction* cause = transfer;
        // Each round goes one prerequisite back; the limit of 16 ends the walk however long the
        // chain is.
        for (std::int32_t depth = 0; depth < 16; ++depth) {
            const MxAction* failed = nullptr;
            for (const MxAction* before : cause->m_Prerequisites) {
                // A null entry or one without a done event ends the search through this list.
                if (before == nullptr || before->m_DoneEvent == nullptr)
                    break;
                if (ZqFailed(before->m_Result)) {
                    failed = before;
                    break;
                }
            }
            // With no failed prerequisite, the present action is the origin of the failure.
            if (failed == nullptr)
                break;
            cause = failed;
        }
        return cause->m_Result;
    }
    return ZQAPI_OK;
}

void MxOutpDma::OnDmaDone(std::int64_t value)
{
    if (m_DmaPending.fetch_sub(1) - 1 != 0)
        return;
    // The value comes from the thread that finished last; those of the other threads are not
    // passed on.
    m_Host->PostCtrlMessage(MxCtrlMessage{kMxCtrlOutpDmaDone, m_Index, value});
}

// ---- MxEncoder ----

MxEncoder::~MxEncoder() = default;

// Needed before StartThreads, which makes the encode threads through the host.
void MxEncoder::Bind(IMxDmaStageHost* host, std::int32_t index)
{
    m_Host = host;
    m_Index = index;
}

ZQAPI_RESULT MxEncoder::StartThreads(std::int32_t n)
{
    // A negative number gives no threads, and StartEncode then posts no job.
    m_NumEncodeThreads = std::max(n, 0);
    for (std::int32_t i = 0; i < m_NumEncodeThreads; ++i) {
        std::unique_ptr<MxDmaWorker> thread = m_Host->CreateOutpEncodeThread(*this, i);
        if (!thread)
            return ZQAPI_E_OUT_OF_MEM;
        m_EncodeThreads.push_back(std::move(thread));
    }
    ZQAPI_RESULT result = ZQAPI_OK;
    const MxThreadSettings& processing = m_Host->GetThreadSettings(1);
    // Reached when all threads could be made, so a failed creation leaves none running.
    for (std::unique_ptr<MxDmaWorker>& thread : m_EncodeThreads)
        if (ZqFailed(result = thread->Start(processing)))
            return result;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxEncoder::StopThreads()
{
    // All threads have ended before the first worker object is destroyed.
    for (std::unique_ptr<MxDmaWorker>& thread : m_EncodeThreads)
        thread->Stop();
    m_EncodeThreads.clear();
    return ZQAPI_OK;
}

void MxEncoder::StartEncode(IMxFrame* frame)
{
    // Set before the posts, so that a thread finishing early counts down from the full number.
    m_EncodePending.exchange(static_cast<std::int32_t>(m_EncodeThreads.size()));
    for (std::unique_ptr<MxDmaWorker>& thread : m_EncodeThreads)
        thread->PostJob(MxDmaJob{nullptr, frame});
}

void MxEncoder::OnEncodeDone()
{
    // The last encode thread alone reports the frame.
    if (m_EncodePending.fetch_sub(1) - 1 != 0)
        return;
    m_Host->PostCtrlMessage(MxCtrlMessage{kMxCtrlEncodeDone, m_Index, 0});
}

}  // namespace Dez1_0

}  // namespace Zqapi
