#pragma once
// FrameBufImpl: what ZqFrameBuffer does. It binds to one input port, or to one or more output
// ports of one port pair, of a classic SDI card; keeps the frame properties of the ports' video
// standard; owns the PCIe frame channels that move frames between the card and the caller; and
// keeps a ring of ANC caches (one entry) in which a frame's ancillary data is parsed once, edited
// and rebuilt. Every cache access holds that cache's lock (SafeAncCache). Attach, detach, start,
// stop and standard changes are made by one thread while nothing else runs on the object.
//
// A USB device (type numbers 300 to 399) receives through its USB frame channel, which keeps an
// ANC cache with each frame of its ring (there is no ring of caches here) and counts the stream's
// sync errors and overflows (statistics 276 and 277); its ports transmit nothing here.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Zqapi/os/IXpSync.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/frame/ZqFrameBuffer.h"

namespace Zqapi {

class AncBuilder;
class AncCachePcie;
class AncParser;
class Device;
class HdChannel;
class HdChannelUsb;
class IAncCache;

// Holds one ANC cache's lock for the length of an operation.
class SafeAncCache {
public:
    explicit SafeAncCache(IAncCache& cache);
    virtual ~SafeAncCache() = default;
    IAncCache& Cache() noexcept { return m_Cache; }

private:
    IAncCache& m_Cache;
    CritSecAutoLock m_Lock;
};

// A type number of the USB family.
constexpr bool IsUsbTypeNumber(std::int32_t type) noexcept { return type >= 300 && type <= 399; }

class FrameBufImpl : public ZqFrameBuffer {
public:
    FrameBufImpl();
    ~FrameBufImpl() override;

    using ZqFrameBuffer::ReadSdiLines;
    using ZqFrameBuffer::WaitFrame;
    using ZqFrameBuffer::WriteSdiLines;

    ZQAPI_RESULT AddAncAudio(std::int64_t frame, const std::uint8_t* samples, std::int32_t& size, std::int32_t format,
                             std::int32_t channelMask, std::int32_t group) override;
    ZQAPI_RESULT SetAncAudioStatus(std::int64_t frame, const std::uint8_t* status, std::int32_t channelMask,
                                   std::int32_t group) override;
    ZQAPI_RESULT AddAncPacket(std::int64_t frame, const AncPacket& packet, std::int32_t ancType,
                              std::int32_t stream) override;
    ZQAPI_RESULT ClearAnc(std::int64_t frame, std::int32_t ancType, std::int32_t stream) override;
    ZQAPI_RESULT CommitAnc(std::int64_t frame) override;
    ZQAPI_RESULT DeleteAncAudio(std::int64_t frame, std::int32_t group, std::int32_t mode) override;
    ZQAPI_RESULT DeleteAncPackets(std::int64_t frame, std::int32_t did, std::int32_t sdid, std::int32_t firstLine,
                                  std::int32_t numLines, std::int32_t ancTypes, std::int32_t stream,
                                  std::int32_t mode) override;
    ZQAPI_RESULT GetAncAudio(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size, std::int32_t format,
                             std::int32_t& channelMask, std::int32_t group) override;
    ZQAPI_RESULT GetAncPackets(std::int64_t frame, std::int32_t did, std::int32_t sdid, AncPacket* packets,
                               std::int32_t& count, std::int32_t ancTypes, std::int32_t stream) override;
    ZQAPI_RESULT ReadAnc(ZqFrameBufTrParsAnc2& tr) override;
    ZQAPI_RESULT ReadAncLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size, std::int32_t dataFormat,
                              std::int32_t startLine, std::int32_t numLines, std::int32_t ancType,
                              bool fullStream) override;
    ZQAPI_RESULT WriteAnc(ZqFrameBufTrParsAnc2& tr) override;
    ZQAPI_RESULT WriteAncLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size, std::int32_t dataFormat,
                               std::int32_t startLine, std::int32_t numLines, std::int32_t ancType,
                               bool fullStream) override;
    ZQAPI_RESULT AttachToInput(ZqDevice* device, std::int32_t port) override;
    ZQAPI_RESULT AttachToOutput(ZqDevice* device, std::int32_t port, std::int32_t delay) override;
    ZQAPI_RESULT ClearFlags(std::int32_t flags, std::int32_t reserved1, std::int32_t reserved2) override;
    ZQAPI_RESULT Detach() override;
    ZQAPI_RESULT DetectIoStd(std::int32_t& value, std::int32_t& subValue) override;
    ZQAPI_RESULT GetStatus(ZqFrameBufStatus& status) override;
    ZQAPI_RESULT GetChannelCounter(std::int64_t& value) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetFrameProps(std::int64_t frame, ZqFrameBufFrameProps& props) override;
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics) override;
    ZQAPI_RESULT ReadSdiLines(ZqFrameBufTrParsRaw& tr) override;
    ZQAPI_RESULT ReadSdiLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size, std::int32_t dataFormat,
                              std::int32_t startLine, std::int32_t& numLines) override;
    ZQAPI_RESULT ReadVideo(ZqFrameBufTrParsVideo& tr) override;
    ZQAPI_RESULT ReadVideo(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size, std::int32_t field,
                           std::int32_t scaling, std::int32_t dataFormat, std::int32_t startLine,
                           std::int32_t& numLines) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode, std::int32_t value1, std::int32_t value2) override;
    ZQAPI_RESULT WaitFrame(std::int64_t& first, std::int64_t& last, std::int32_t timeoutMs) override;
    ZQAPI_RESULT WriteSdiLines(ZqFrameBufTrParsRaw& tr) override;
    ZQAPI_RESULT WriteSdiLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size, std::int32_t dataFormat,
                               std::int32_t startLine, std::int32_t& numLines) override;
    ZQAPI_RESULT WriteVideo(ZqFrameBufTrParsVideo& tr) override;
    ZQAPI_RESULT WriteVideo(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size, std::int32_t field,
                            std::int32_t dataFormat, std::int32_t startLine, std::int32_t& numLines) override;

    // ---- internal operations ----
    // ports from 1; input option 1: the caller holds the port exclusively already.
    ZQAPI_RESULT AttachInputPort(Device* device, std::int32_t port, std::int32_t option);
    ZQAPI_RESULT AttachOutputPort(Device* device, std::int32_t port, std::int32_t delay, std::int32_t option);
    // A USB input's reception at the next start: ring (the frames of the ring by number) or, ring
    // 0, every frame into the fill slot (0 to 7; -1 leaves the channel's). ZQAPI_E_STARTED while
    // started, ZQAPI_E_NOT_SUPPORTED for another input.
    ZQAPI_RESULT SetUsbInputOption(std::int32_t ring, std::int32_t fillSlot);
    // startFrame -1: from frame 0.
    ZQAPI_RESULT StartStop(bool start, std::int64_t startFrame, std::int32_t value1, std::int32_t value2,
                           bool option);
    // {port -1, group, value, sub-value, two parameters}; group 1 sets the video standard.
    ZQAPI_RESULT ApplyIoConfig(std::int32_t group, std::int32_t value, std::int32_t subValue, std::int64_t par1,
                               std::int64_t par2);
    ZQAPI_RESULT SetVideoStandard(const ZqVideoStandard& vs, bool force);
    ZqVideoStandard GetVideoStandard() const noexcept { return m_Props.m_VidStd; }
    ZQAPI_RESULT GetMinOutputDelay(std::int32_t& delay) const;
    // The frames the channel's ring holds now (input: the complete ones), without waiting.
    ZQAPI_RESULT GetFrameRange(std::int64_t& first, std::int64_t& last);
    ZQAPI_RESULT ParseFrameAnc(std::int64_t frame);
    ZQAPI_RESULT AllocateAncCaches(std::int32_t n);
    void ClearAncCaches();
    // The line checks: relative 1 frame lines, 2 lines of the field (video: of its active part);
    // region 1 raw lines, 2 HANC, 3 VANC, 4 active video; fieldMask 1, 2 or 3.
    ZQAPI_RESULT CheckLine(std::int32_t& line, std::int32_t relative, std::int32_t region, std::int32_t fieldMask) const;
    ZQAPI_RESULT CheckLineCount(std::int32_t line, std::int32_t& count, std::int32_t region,
                                std::int32_t fieldMask) const;
    ZQAPI_RESULT CheckLines(std::int32_t& line, std::int32_t& count, std::int32_t relative, std::int32_t region,
                            std::int32_t fieldMask) const;
    bool IsStarted() const noexcept { return m_Started; }
    std::int64_t LastParsedFrame() const noexcept { return m_LastParsed; }
    const MxFramePropsSdi& FrameProps() const noexcept { return m_Props; }

private:
    ZQAPI_RESULT CheckPortVideoStandard(Device* device, std::int32_t port);
    ZQAPI_RESULT AttachDevice(Device* device);
    // The end of a failed attach: with no port attached, the device and the port pair are
    // forgotten, and the video standard unless it was there before; returns `result`.
    ZQAPI_RESULT ForgetFailedAttach(ZQAPI_RESULT result, bool keepStandard);
    std::int32_t GetMatrixPortPosition(Device* device, std::int32_t port) const;
    ZQAPI_RESULT CheckPair(Device* device, std::int32_t port);
    ZQAPI_RESULT CheckStream(std::int32_t stream) const;
    ZQAPI_RESULT CheckBufferAndFormat(const std::uint8_t* buffer, std::int32_t format, bool output) const;
    ZQAPI_RESULT CheckPublicAttach(ZqDevice* device, std::int32_t port, bool output, Device*& classic) const;
    // The frame's cache; null when there is none (a USB input that is stopped, a negative frame).
    IAncCache* CacheOf(std::int64_t frame);
    // Under the cache's lock: the frame parsed from the input, or the cache pointed at the frame.
    ZQAPI_RESULT PrepareLocked(IAncCache& cache, std::int64_t frame);
    ZQAPI_RESULT ParseLocked(IAncCache& cache, std::int64_t frame);
    ZQAPI_RESULT WriteBuilt(std::int64_t frame, AncBuilder& builder, std::int32_t ancType);
    HdChannel* FirstChannel() const;

    bool m_Started = false;
    std::int32_t m_PairPosition = -1;
    Device* m_Device = nullptr;  // one reference held
    std::unique_ptr<HdChannel> m_Input;
    HdChannelUsb* m_UsbInput = nullptr;  // m_Input when it is a USB frame channel
    bool m_UsbRing = true;
    std::int32_t m_UsbFillSlot = -1;
    HdChannel* m_FirstOutput = nullptr;
    std::map<std::int32_t, std::unique_ptr<HdChannel>> m_Outputs;
    std::map<std::int32_t, std::int32_t> m_OutputDelays;
    MxFramePropsSdi m_Props;
    std::unique_ptr<AncParser> m_Parser;
    std::unique_ptr<AncBuilder> m_HancBuilder, m_VancBuilder;
    std::int32_t m_HancOption = 0;
    std::vector<std::unique_ptr<AncCachePcie>> m_Caches;
    std::int64_t m_LastParsed = -1;
    std::vector<std::uint8_t> m_Bounce;  // 32-byte aligned transfers of the cache and the builders
};

}  // namespace Zqapi
