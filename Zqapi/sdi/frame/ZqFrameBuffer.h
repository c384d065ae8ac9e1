#pragma once
// ZqFrameBuffer: whole SDI frames of a classic SDI card for an application: active video, raw
// lines, ancillary packets and embedded audio, frame by frame, on one input port or on one or
// more output ports of one port pair. The object holds only its implementation (FrameBufImpl),
// made once on the first call other than Detach, also when first calls race, and forwards every
// operation to it.
//
// Frames are numbered from the start (0). Lines are SDI line numbers from 1; video lines are
// counted in their field. Buffers handed to transfers must be 32-byte aligned (the card's DMA).
// Audio groups are the SD audio data packet's DID words: 767 group 1, 509 group 2, 507 group 3,
// 761 group 4; sample formats 0 two, 1 three, 2 four bytes a sample, channels interleaved.

#include <atomic>
#include <cstdint>

#include "Zqapi/public/ZqFrameBufTrPars.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/ZqUtilities.h"

namespace Zqapi {

class AncPacket;
class FrameBufImpl;
class ZqDevice;
struct ZqStatistic;

struct ZqFrameBufStatus {
    ZqVideoStandard m_VidStd;
    std::int64_t m_Count = 0;  // the channel's current frame
    std::int32_t m_Reserved[3] = {0, 0, 0};
};

struct ZqFrameBufFrameProps {
    ZqVideoStandard m_VidStd;
    std::int64_t m_Frame = -1;
    std::int32_t m_NotValid = 0;
    std::int32_t m_RxMode = 0;
    std::int64_t m_StartTime = 0;  // 54 MHz ticks
    std::int64_t m_EndTime = 0;
};

class ZqFrameBuffer {
public:
    ZqFrameBuffer() = default;
    virtual ~ZqFrameBuffer();
    ZqFrameBuffer(const ZqFrameBuffer&) = delete;
    ZqFrameBuffer& operator=(const ZqFrameBuffer&) = delete;

    // size in: the buffer's bytes, out: the bytes this frame's audio takes (ZQAPI_E_BUF_TOO_SMALL
    // when the buffer is smaller).
    virtual ZQAPI_RESULT AddAncAudio(std::int64_t frame, const std::uint8_t* samples, std::int32_t& size,
                                     std::int32_t format, std::int32_t channelMask, std::int32_t group);
    // The public object answers ZQAPI_E_NOT_SUPPORTED; the implementation stores a 24-byte
    // channel-status block per channel of the mask.
    virtual ZQAPI_RESULT SetAncAudioStatus(std::int64_t frame, const std::uint8_t* status, std::int32_t channelMask,
                                           std::int32_t group);
    // ancType 2 HANC, 4 VANC; stream 1 (C) or 2 (Y) in HD, -1 in SD; packet line -1 for any.
    virtual ZQAPI_RESULT AddAncPacket(std::int64_t frame, const AncPacket& packet, std::int32_t ancType,
                                      std::int32_t stream);
    virtual ZQAPI_RESULT ClearAnc(std::int64_t frame, std::int32_t ancType, std::int32_t stream);
    // Builds the frame's HANC and VANC from its cache and writes them to the first output.
    virtual ZQAPI_RESULT CommitAnc(std::int64_t frame);
    // mode 1 marks, 2 deletes.
    virtual ZQAPI_RESULT DeleteAncAudio(std::int64_t frame, std::int32_t group, std::int32_t mode);
    virtual ZQAPI_RESULT DeleteAncPackets(std::int64_t frame, std::int32_t did, std::int32_t sdid,
                                          std::int32_t firstLine, std::int32_t numLines, std::int32_t ancTypes,
                                          std::int32_t stream, std::int32_t mode);
    virtual ZQAPI_RESULT GetAncAudio(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                     std::int32_t format, std::int32_t& channelMask, std::int32_t group);
    // count in: the array's packets, out: the packets that match.
    virtual ZQAPI_RESULT GetAncPackets(std::int64_t frame, std::int32_t did, std::int32_t sdid, AncPacket* packets,
                                       std::int32_t& count, std::int32_t ancTypes, std::int32_t stream);
    virtual ZQAPI_RESULT ReadAnc(ZqFrameBufTrParsAnc2& tr);
    virtual ZQAPI_RESULT ReadAncLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                      std::int32_t dataFormat, std::int32_t startLine, std::int32_t numLines,
                                      std::int32_t ancType, bool fullStream);
    virtual ZQAPI_RESULT WriteAnc(ZqFrameBufTrParsAnc2& tr);
    virtual ZQAPI_RESULT WriteAncLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                       std::int32_t dataFormat, std::int32_t startLine, std::int32_t numLines,
                                       std::int32_t ancType, bool fullStream);
    // port from 1.
    virtual ZQAPI_RESULT AttachToInput(ZqDevice* device, std::int32_t port);
    virtual ZQAPI_RESULT AttachToOutput(ZqDevice* device, std::int32_t port, std::int32_t delay);
    virtual ZQAPI_RESULT ClearFlags(std::int32_t flags, std::int32_t reserved1, std::int32_t reserved2);
    virtual ZQAPI_RESULT Detach();
    virtual ZQAPI_RESULT DetectIoStd(std::int32_t& value, std::int32_t& subValue);
    virtual ZQAPI_RESULT GetStatus(ZqFrameBufStatus& status);
    virtual ZQAPI_RESULT GetChannelCounter(std::int64_t& value);
    virtual ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched);
    virtual ZQAPI_RESULT GetFrameProps(std::int64_t frame, ZqFrameBufFrameProps& props);
    virtual ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics);
    // An integer statistic; ZQAPI_E_INVALID_ARG for an unknown one or one of another type.
    ZQAPI_RESULT GetStatistic(std::int32_t id, std::int32_t& value);
    ZQAPI_RESULT ReadSdiLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size, std::int32_t dataFormat);
    virtual ZQAPI_RESULT ReadSdiLines(ZqFrameBufTrParsRaw& tr);
    virtual ZQAPI_RESULT ReadSdiLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                      std::int32_t dataFormat, std::int32_t startLine, std::int32_t& numLines);
    virtual ZQAPI_RESULT ReadVideo(ZqFrameBufTrParsVideo& tr);
    virtual ZQAPI_RESULT ReadVideo(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size, std::int32_t field,
                                   std::int32_t scaling, std::int32_t dataFormat, std::int32_t startLine,
                                   std::int32_t& numLines);
    virtual ZQAPI_RESULT SetRxMode(std::int32_t mode, std::int32_t value1, std::int32_t value2);
    ZQAPI_RESULT Start(bool start);
    ZQAPI_RESULT SetIoConfig(std::int32_t group, std::int32_t value, std::int32_t subValue, std::int64_t par1,
                             std::int64_t par2);
    // first in: -1 or a frame, out: the first frame held; last: the last complete frame.
    virtual ZQAPI_RESULT WaitFrame(std::int64_t& first, std::int64_t& last, std::int32_t timeoutMs);
    ZQAPI_RESULT WaitFrame(std::int64_t& last, std::int32_t timeoutMs);
    virtual ZQAPI_RESULT WriteSdiLines(ZqFrameBufTrParsRaw& tr);
    virtual ZQAPI_RESULT WriteSdiLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                       std::int32_t dataFormat, std::int32_t startLine, std::int32_t& numLines);
    ZQAPI_RESULT WriteSdiLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size, std::int32_t dataFormat);
    virtual ZQAPI_RESULT WriteVideo(ZqFrameBufTrParsVideo& tr);
    virtual ZQAPI_RESULT WriteVideo(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size, std::int32_t field,
                                    std::int32_t dataFormat, std::int32_t startLine, std::int32_t& numLines);

protected:
    // The implementation, made when missing; null only when it cannot be made.
    FrameBufImpl* Impl();

private:
    std::atomic<FrameBufImpl*> m_pImpl{nullptr};
};

}  // namespace Zqapi
