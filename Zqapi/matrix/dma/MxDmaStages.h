#pragma once
// The stages of the DMA-based matrix engine, which own the hardware side of a row: an input stage
// (MxPreProcess) per distinct input port, with its SDI frame channels, its interrupt thread, one
// DMA thread per channel and a pool of decode threads; an output stage (MxOutpDma) per output
// port, with its channels, one DMA thread per channel and, on the clock master, the
// output-interrupt thread; and an encoder (MxEncoder) per row with outputs, a pool of encode
// threads. The control thread programs the next on-board buffer of each port and hands out jobs;
// each stage fans a job out to its threads and, when the last of them is done, posts the job's
// control message.
//
// The stages also check a row's configuration against their port (MxDmaRowChecks.cpp) and plan
// the DMA transfers of a frame (MxInputDmaPlan.cpp, MxOutputDmaPlan.cpp).
//
// Attach, detach, the checks, the thread starts and stops and the pre-fill run on the caller's
// thread while the stage's threads are stopped; the job starts and SetNextFrame on the control
// thread; the completion operations on the stage threads, which share only the pending counts.

#include "Zqapi/matrix/dma/MxDmaStageHost.h"
#include "Zqapi/matrix/ports/MxPortImpl.h"
#include "Zqapi/public/ZqFrameBufTrPars.h"
#include "Zqapi/public/ZqMxRowConfig.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zqapi {

class Device;
class HdChannel;
class MxRowConfig;

namespace Dez1_0 {

class IMxAncActionSource;
class MxAction;
class MxActionDma;
class MxFrameImpl;

// Type numbers the transfer plans test: a USB device whose frame channel cannot take scaled,
// strided or 8-bit two-plane transfers, and a PCIe card that scales only with a descriptor value
// above 1.
inline constexpr std::int32_t kMxTypeKestrel = 351;
inline constexpr std::int32_t kMxTypeMerlin = 2154;

// Capabilities the stages test.
inline constexpr std::int32_t kMxCapMatrix2 = 69;
inline constexpr std::int32_t kMxCapSdi10bNbo = 73;

// Transfer modes the input check tells the first channel.
inline constexpr std::int32_t kMxTrModeRaw = 65538;
inline constexpr std::int32_t kMxTrModeVideo8Anc = 65540;
inline constexpr std::int32_t kMxTrModeVideo8 = 65544;
inline constexpr std::int32_t kMxTrModeVideo10Anc = 65539;
inline constexpr std::int32_t kMxTrModeVideo10 = 65543;

class MxDmaProcess {
public:
    MxDmaProcess() = default;
    virtual ~MxDmaProcess();
    MxDmaProcess(const MxDmaProcess&) = delete;
    MxDmaProcess& operator=(const MxDmaProcess&) = delete;

    void Bind(IMxDmaStageHost* host, std::int32_t index);

    // Called by each DMA thread when its transfers of the job are done; value: the microseconds
    // it waited for prerequisite actions.
    virtual void OnDmaDone(std::int64_t value) = 0;

    // HdChannel::SetNextFrame on every channel in order.
    void SetNextFrame(std::int64_t bufferIndex);
    // The first channel's on-board frame buffers; 0 without channels.
    std::int32_t GetNumFrameBufs() const;
    // The first channel's device's 54 MHz reference clock.
    ZQAPI_RESULT GetRefClockCount(std::int64_t& count) const;
    // The time of the first channel's latest frame interrupt for an on-board buffer, on that
    // device's reference clock.
    ZQAPI_RESULT GetFrameTime(std::int64_t bufferIndex, std::int64_t& time) const;
    // The first channel's device descriptor value, sign-extended.
    ZQAPI_RESULT GetDeviceValue(std::int64_t& value) const;
    // The ports' standard; the link standard apart.
    ZqVideoStandard GetVidStd(ZqVideoStandard& out) const;
    std::int32_t GetLinkStd() const noexcept { return m_Ports.m_LinkStandard; }
    // The largest first option of the port entries; -1 without entries.
    std::int32_t GetMaxPortOption() const;
    bool HasSamePorts(const MxPortImpl& ports) const { return m_Ports.SamePorts(ports); }
    // Channel numbers within the standard's channels and named once, the mode and format of
    // every channel, groups of four in mode 1 whole: ZQAPI_E_CONFIG otherwise.
    static ZQAPI_RESULT CheckAudioConfig(const ZqMxRowConfig& config, std::int32_t numChannels);

    // One video action of a link of a 2160-line standard: field 1, full size, packed lines; the
    // line numbers count within the link's active video.
    MxActionDma* NewVideoDmaLink(std::int32_t link, const MxVidStdPropsSdi& standard, std::int32_t firstLine,
                                 std::int32_t numLines, std::int32_t dataFormat, std::int32_t option) const;
    // One raw action: link -1 for a single link (channel 0).
    MxActionDma* NewRawDma(const MxFramePropsSdi& props, bool multiLink, std::int32_t link, std::int32_t firstLine,
                           std::int32_t numLines, std::int32_t dataFormat, std::int32_t option,
                           std::int32_t stride) const;

    std::int32_t Index() const noexcept { return m_Index; }
    std::size_t NumChannels() const noexcept { return m_Channels.size(); }
    HdChannel* Channel(std::size_t i) const { return i < m_Channels.size() ? m_Channels[i].get() : nullptr; }
    const MxPortImpl& Ports() const noexcept { return m_Ports; }
    std::int32_t DmaPending() const noexcept { return m_DmaPending.load(); }
    // The DMA profile of each channel, in channel order (empty before the threads start).
    std::vector<const MxProfile*> ChannelProfiles() const
    {
        std::vector<const MxProfile*> list;
        for (const MxProfile& p : m_ChannelProfiles)
            list.push_back(&p);
        return list;
    }

protected:
    // Attaches a channel for every port entry; on an error every channel made so far goes.
    ZQAPI_RESULT AttachPorts(const MxPortImpl& ports, std::int32_t matrixIndex, bool output);
    ZQAPI_RESULT AttachChannel(MxPortDevice* device, std::int32_t port, std::int32_t matrixIndex, bool output);
    void DetachChannels();
    // The standard into the ports, the ports configured, then the stage's ApplyIoStd.
    ZQAPI_RESULT SetVidStdCommon(const ZqVideoStandard& vs, std::int32_t linkStd, bool output);
    // The ports' standard given to every channel (read from the first port when none is given).
    ZQAPI_RESULT ApplyIoStdCommon(bool output, std::int32_t& subValue);
    // The channel list for an interrupt thread.
    std::vector<HdChannel*> ChannelList() const;
    // One profile and one DMA thread per channel; the first failure.
    ZQAPI_RESULT MakeDmaThreads();
    // Sets the pending count and hands the job to every DMA thread.
    void PostDmaJob(MxDmaData* data, std::int64_t bufferIndex);
    void StopDmaThreads();
    // The type number, descriptor value and capabilities of the first channel.
    std::int32_t FirstTypeNumber() const;

    IMxDmaStageHost* m_Host = nullptr;
    std::int32_t m_Index = -1;
    std::vector<std::unique_ptr<HdChannel>> m_Channels;
    MxPortImpl m_Ports;
    std::atomic<std::int32_t> m_DmaPending{0};
    std::vector<std::unique_ptr<MxDmaWorker>> m_DmaThreads;
    std::vector<MxProfile> m_ChannelProfiles;
    // The frame properties the USB channels of an input are bound to.
    MxFramePropsSdi m_FrameProps;
};

class MxPreProcess : public MxDmaProcess {
public:
    MxPreProcess();
    ~MxPreProcess() override;

    // Matrix index -1: the port's position among its device's matrix ports.
    ZQAPI_RESULT Attach(const MxPortImpl& ports, std::int32_t matrixIndex);
    ZQAPI_RESULT Detach();
    ZQAPI_RESULT SetVidStd(const ZqVideoStandard& vs, std::int32_t linkStd);
    ZQAPI_RESULT ApplyIoStd();
    // Checks a row against the input and tells the first channel the transfer mode it needs.
    ZQAPI_RESULT CheckRowConfig(const ZqMxRowConfig& config);
    ZQAPI_RESULT CheckVideoConfig(const ZqMxRowConfig& config, const MxFramePropsSdi& props, bool ancNeeded);

    // rows: the rows using the input (exactly 1 can run).
    ZQAPI_RESULT StartThreads(std::int32_t rows, std::int32_t decodeThreads);
    ZQAPI_RESULT StopThreads();
    // The input DMA data of the first frame to every DMA thread, at that on-board buffer.
    void StartDma(std::int64_t bufferIndex, MxDmaData* firstFrameDma);
    // The first frame to every decode thread.
    void StartDecode(IMxFrame* firstFrame);
    void OnDmaDone(std::int64_t value) override;
    void OnDecodeDone();

    const MxFramePropsSdi& GetFrameProps() const noexcept { return m_FrameProps; }
    std::int32_t NumDecodeThreads() const noexcept { return m_NumDecodeThreads; }
    std::int32_t DecodePending() const noexcept { return m_DecodePending.load(); }

    // ---- Input transfer planning ----

    // The transfers that fetch a received frame of the rows from the on-board buffer, appended
    // to the list (one reference each). force: the rows also transmit, so the whole picture and
    // every ancillary area are fetched. ZQAPI_E_OUT_OF_MEM when an action or buffer cannot be
    // made (the actions planned so far stay in the list).
    ZQAPI_RESULT PlanInputDma(const MxVidStdPropsSdi& standard, const std::vector<MxRowConfig*>& rows,
                              std::vector<MxActionDma*>& actions, bool force);
    ZQAPI_RESULT PlanRawDma(const MxVidStdPropsSdi& standard, std::vector<MxActionDma*>& actions,
                            const ZqMxRawRegion& raw);
    ZQAPI_RESULT PlanVideoDma(const MxVidStdPropsSdi& standard, std::vector<MxActionDma*>& actions, MxDmaRegion& video,
                              bool force, bool hasVideo, bool wss, bool line21);
    ZQAPI_RESULT PlanVideoDma4k(const MxVidStdPropsSdi& standard, std::vector<MxActionDma*>& actions, bool force,
                                bool hasVideo, MxDmaRegion& video, bool ancNeeded);
    ZQAPI_RESULT PlanAncDma(const MxVidStdPropsSdi& standard, std::int32_t link, std::vector<MxActionDma*>& actions);

    // ---- Decode planning ----

    // The actions that turn the frame's received transfers into what the row asked for (raw
    // lines, video, the 2160-line picture from its links, WSS and Line 21, ancillary data and
    // audio), appended to the decode threads' lists (list i run by decode thread i; at least one
    // list). Each listed action holds one reference of the lists. ZQAPI_E_OUT_OF_MEM when an
    // action cannot be made, ZQAPI_E_NOT_INITIALIZED when ancillary decoders are wanted and no
    // source of them is set (the rest is planned); else ZQAPI_OK.
    ZQAPI_RESULT PlanDecode(MxFrameImpl& frame, const MxRowConfig& row, std::vector<std::vector<MxAction*>>& lists);
    // The source of the ancillary decoders and audio post-processing (not owned).
    void SetAncActionSource(IMxAncActionSource* source) noexcept { m_AncSource = source; }
    IMxAncActionSource* AncActionSource() const noexcept { return m_AncSource; }

private:
    IMxAncActionSource* m_AncSource = nullptr;
    std::unique_ptr<MxDmaWorker> m_IntThread;
    std::atomic<std::int32_t> m_DecodePending{0};
    std::int32_t m_NumDecodeThreads = 0;
    std::vector<std::unique_ptr<MxDmaWorker>> m_DecodeThreads;
};

class MxOutpDma : public MxDmaProcess {
public:
    MxOutpDma() = default;
    ~MxOutpDma() override;

    // numRowOutputs: the outputs the row already has; it becomes the output slot.
    ZQAPI_RESULT Attach(const MxPortImpl& ports, std::int32_t matrixIndex, std::int32_t numRowOutputs);
    ZQAPI_RESULT Detach();
    ZQAPI_RESULT SetVidStd(const ZqVideoStandard& vs, std::int32_t linkStd);
    ZQAPI_RESULT ApplyIoStd();
    ZQAPI_RESULT CheckRowConfig(const ZqMxRowConfig& config) const;
    ZQAPI_RESULT CheckVideoConfig(const ZqMxRowConfig& config, const MxVidStdPropsSdi& standard) const;
    ZQAPI_RESULT CheckAncConfig(const ZqMxRowConfig& config, const MxVidStdPropsSdi& standard) const;

    // payloadIds: per channel the ST 352 identifiers of links A and B (low and high 32 bits);
    // computed from the standard when the list does not hold one entry per channel.
    ZQAPI_RESULT StartThreads(std::int64_t bufferIndex, const std::vector<std::uint64_t>& payloadIds,
                              bool payloadIdFlag);
    ZQAPI_RESULT StopThreads();
    // Writes blank ancillary data (timing references and blanking, no packets) and black video
    // into on-board buffer `bufferIndex` of every channel, the buffer an output transmits before
    // its first frame. A 12G or 6G channel is filled as the 3G or HD link of the 1080-line twin of
    // its standard and put back afterwards; another 2160-line channel standard:
    // ZQAPI_E_NOT_SUPPORTED. The first failure ends the fill.
    ZQAPI_RESULT PrefillBuffers(std::int64_t bufferIndex);
    // The DMA data of this output's slot in the frame's table, at that on-board buffer.
    void StartDma(std::int64_t bufferIndex, const std::vector<MxDmaData*>& frameOutputDma);
    void OnDmaDone(std::int64_t value) override;
    // This output's slot in the frame's table; null when the table has none.
    MxDmaData* SlotDma(const std::vector<MxDmaData*>& frameOutputDma) const noexcept;
    // Once the DMA job of `data` is done (its completion handled): ZQAPI_OK when every transfer
    // succeeded; else the first failure, traced back to its origin: a transfer that did not run
    // because an action it waits for failed (a split of the 2160-line picture, a conversion)
    // gives that action's result, and so on down the graph as far as the actions were waited for.
    static ZQAPI_RESULT TransferFailure(const MxDmaData* data) noexcept;

    void SetClockMaster(bool flag) noexcept { m_ClockMaster = flag; }
    bool IsClockMaster() const noexcept { return m_ClockMaster; }
    std::int32_t OutputSlot() const noexcept { return m_OutputSlot; }
    // The identifiers each channel was started with.
    const std::vector<std::uint64_t>& StartedPayloadIds() const noexcept { return m_StartedIds; }

    // ---- Output transfer planning ----

    // The transfers that write a frame of the row into the on-board buffer, appended to the
    // list. fullFrame: the areas outside the row's region and the ancillary data are written too;
    // inputActions: the input transfers of the same frame (empty when it was not received).
    ZQAPI_RESULT PlanOutputDma(const MxVidStdPropsSdi& standard, MxRowConfig& row, std::vector<MxActionDma*>& actions,
                               bool fullFrame, const std::vector<MxActionDma*>& inputActions);
    ZQAPI_RESULT PlanRawDmaOut(const MxVidStdPropsSdi& standard, const ZqMxRowConfig& row,
                               std::vector<MxActionDma*>& actions, bool fullFrame);
    ZQAPI_RESULT PlanVideoDmaOut(const MxVidStdPropsSdi& standard, const ZqMxRowConfig& row,
                                 std::vector<MxActionDma*>& actions, bool fullFrame,
                                 const std::vector<MxActionDma*>& inputActions);
    ZQAPI_RESULT PlanVideoDma4kOut(const MxVidStdPropsSdi& standard, const ZqMxRowConfig& row,
                                   std::vector<MxActionDma*>& actions, bool fullFrame,
                                   const std::vector<MxActionDma*>& inputActions);
    ZQAPI_RESULT PlanLineDataOut(const MxVidStdPropsSdi& standard, const ZqMxRowConfig& row,
                                 std::vector<MxActionDma*>& actions);
    ZQAPI_RESULT PlanAncDmaOut(const MxVidStdPropsSdi& standard, std::int32_t link, std::vector<MxActionDma*>& actions);
    MxActionDma* NewVideoDmaOut(const MxVidStdPropsSdi& standard, std::int32_t field, std::int32_t link,
                                std::int32_t firstLine, std::int32_t lastLine) const;
    // Shaped like the first input video transfer of that link and field that overlaps the lines;
    // null when there is none.
    MxActionDma* NewVideoDmaLike(const MxVidStdPropsSdi& standard, const std::vector<MxActionDma*>& inputActions,
                                 std::int32_t field, std::int32_t link, std::int32_t firstLine,
                                 std::int32_t lastLine) const;

private:
    // NewVideoDmaLike, else NewVideoDmaOut; false when neither can be made.
    bool AddSurround(const MxVidStdPropsSdi& standard, const std::vector<MxActionDma*>& inputActions,
                     std::vector<MxActionDma*>& actions, std::int32_t field, std::int32_t link, std::int32_t first,
                     std::int32_t last) const;

    std::int32_t m_OutputSlot = 0;
    bool m_ClockMaster = false;
    std::unique_ptr<MxDmaWorker> m_IntThread;
    std::vector<std::uint64_t> m_StartedIds;
};

class MxEncoder {
public:
    MxEncoder() = default;
    ~MxEncoder();
    MxEncoder(const MxEncoder&) = delete;
    MxEncoder& operator=(const MxEncoder&) = delete;

    void Bind(IMxDmaStageHost* host, std::int32_t index);
    // n <= 0 makes nothing.
    ZQAPI_RESULT StartThreads(std::int32_t n);
    ZQAPI_RESULT StopThreads();
    void StartEncode(IMxFrame* frame);
    void OnEncodeDone();

    std::int32_t Index() const noexcept { return m_Index; }
    std::int32_t NumEncodeThreads() const noexcept { return m_NumEncodeThreads; }
    std::int32_t EncodePending() const noexcept { return m_EncodePending.load(); }
    // The source of the ancillary builders of the encode graph (not owned).
    void SetAncActionSource(IMxAncActionSource* source) noexcept { m_AncSource = source; }
    IMxAncActionSource* AncActionSource() const noexcept { return m_AncSource; }

private:
    IMxAncActionSource* m_AncSource = nullptr;
    IMxDmaStageHost* m_Host = nullptr;
    std::int32_t m_Index = -1;
    std::int32_t m_NumEncodeThreads = 0;
    std::atomic<std::int32_t> m_EncodePending{0};
    std::vector<std::unique_ptr<MxDmaWorker>> m_EncodeThreads;
};

}  // namespace Dez1_0

}  // namespace Zqapi
