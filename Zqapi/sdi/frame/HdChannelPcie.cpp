/*
 * Moves SDI frame data between caller buffers and a card's frame ring, and passes ring, port and
 * matrix control on to the port's HAL. A typed or generic record is first turned into a transfer
 * descriptor; Transfer then asks the card for its size through QuerySize, checks the caller's
 * buffer against it and starts the DMA. The size getters use the same descriptors without moving
 * data. Apart from SetRxMode, the operations need an attached HAL, and reads and writes also need
 * the matching direction. The receive mode is kept in the object and does not reach the card.
 */
#include "Zqapi/sdi/frame/HdChannelPcie.h"

#include "Zqapi/device/Device.h"

#include <algorithm>

namespace Zqapi {

namespace {

// Port capability that makes Configure call the device's PrepareOutput on a transmit channel.
constexpr std::int32_t kHdPcieOutputCap = 32;

// Rounds up to the next multiple of 32: 1 gives 32, 32 stays 32, 33 gives 64. The sum is formed in
// 64 bits, so adding 31 cannot overflow for a 32-bit size.
std::int32_t HdPcieRound32(std::int64_t n) { return std::int32_t((n + 31) / 32 * 32); }

// The option goes into both m_P5 and m_Option. HdPcieGenericDesc sets m_P5 back to -1 for generic
// records, so a change here has to keep both routes in mind.
ZqFbTransferDesc HdPcieAncDesc(const ZqFrameBufTrParsAnc2& tr, std::int32_t option)
{
    ZqFbTransferDesc d;
    d.m_Frame = tr.m_Frame;
    d.m_StartLine = tr.m_StartLine;
    d.m_NumLines = tr.m_NumLines;
    // Space 2 gives kind 1, space 4 gives kind 2 and any other space kind 0. Kind 2 is also what
    // HdPcieVideoDesc uses, so the kind alone does not tell an ancillary descriptor from a video
    // one.
    d.m_Kind = tr.Space() == 2 ? 1 : tr.Space() == 4 ? 2 : 0;
    d.m_DataFormat = tr.m_DataFormat;
    d.m_P1 = 0;
    d.m_P2 = 1;
    d.m_P3 = tr.TimingRef();
    d.m_P4 = -1;
    d.m_P5 = option;
    d.m_Option = option;
    return d;
}

// Raw lines are kind 4. Here the record's own option goes into m_P4, while the caller's option
// argument goes into m_Option; the two are separate values.
ZqFbTransferDesc HdPcieRawDesc(const ZqFrameBufTrParsRaw& tr, std::int32_t option)
{
    ZqFbTransferDesc d;
    d.m_Frame = tr.m_Frame;
    d.m_StartLine = tr.m_StartLine;
    d.m_NumLines = tr.m_NumLines;
    d.m_Kind = 4;
    d.m_DataFormat = tr.m_DataFormat;
    d.m_P1 = tr.Selector();
    d.m_P2 = 1;
    d.m_P4 = tr.Option();
    d.m_P5 = -1;
    d.m_Option = option;
    return d;
}

// The stride travels in m_P4, the field that holds the record's option in a raw descriptor and -1
// in an ancillary one, so the fields m_P1 to m_P5 can only be read together with the kind of
// record.
ZqFbTransferDesc HdPcieVideoDesc(const ZqFrameBufTrParsVideo& tr, std::int32_t option)
{
    ZqFbTransferDesc d;
    d.m_Frame = tr.m_Frame;
    d.m_StartLine = tr.m_StartLine;
    d.m_NumLines = tr.m_NumLines;
    d.m_Kind = 2;
    d.m_DataFormat = tr.m_DataFormat;
    d.m_P1 = tr.VideoFormat();
    d.m_P2 = tr.Scaling();
    d.m_P3 = 0;
    d.m_P4 = tr.Stride();
    d.m_P5 = -1;
    d.m_Option = option;
    return d;
}

// A generic record takes the descriptor of its own kind: the ancillary kinds by their space, so
// that video, ANC and raw records of either form read what their typed operations read. The plain
// generic descriptor (kinds 1, 2, 4, 3 for records 0 to 3, the record's integers moved up by one)
// would give a video record the card's kind 1, which the card reads as HANC, and its field
// selection as the stride: a generic video read would move the wrong lines.
bool HdPcieGenericDesc(const ZqFrameBufTrPars& tr, std::int32_t option, ZqFbTransferDesc& d)
{
    switch (tr.m_TrType) {
    case ZQAPI_FBTR_VIDEO:
        d = HdPcieVideoDesc(static_cast<const ZqFrameBufTrParsVideo&>(tr), option);
        break;
    case ZQAPI_FBTR_RAW:
        d = HdPcieRawDesc(static_cast<const ZqFrameBufTrParsRaw&>(tr), option);
        break;
    case ZQAPI_FBTR_ANC:
    case ZQAPI_FBTR_ANC2: {
        // The generic record's integers are repacked into a typed ancillary record so that
        // HdPcieAncDesc can do the mapping. Only an ANC2 record supplies the second integer; for a
        // plain ANC record it is replaced by 0.
        const ZqFrameBufTrParsAnc2 anc(tr.m_Frame, tr.m_pBuf, tr.m_BufSize, tr.m_DataFormat, tr.m_StartLine,
                                       tr.m_NumLines, tr.m_Int[0], tr.m_TrType == ZQAPI_FBTR_ANC2 ? tr.m_Int[1] : 0);
        d = HdPcieAncDesc(anc, option);
        // HdPcieAncDesc has put the option here; a generic record sends -1 instead, as the video
        // and raw descriptors do.
        d.m_P5 = -1;
        break;
    }
    default:
        // An unknown record type leaves d untouched; ReadFrame and WriteFrame turn this into
        // ZQAPI_E_INVALID_ARG.
        return false;
    }
    d.m_Option = option;
    return true;
}

}  // namespace

// ---- Transfers ----

ZQAPI_RESULT HdChannelPcie::QuerySize(const ZqFbTransferDesc& desc, std::int32_t& size)
{
    // The card's answer goes into a local first, so size keeps its old value on every failure.
    // m_Hal is used unchecked: callers must have tested for attachment.
    std::int32_t s = 0;
    const ZQAPI_RESULT r = m_Hal->FbTransferSize(desc, s);
    if (ZqFailed(r))
        return r;
    // A negative size from a request that succeeded is treated as a driver error before it can
    // reach the rounding or a DMA length.
    if (s < 0)
        return ZQAPI_E_DEV_DRIVER;
    size = HdPcieRound32(s);
    return ZQAPI_OK;
}

// Shared tail of the reads and writes. On success tr.m_BufSize changes from the size of the buffer
// to the size moved, so a caller that reuses the record must set it again. If the DMA request
// fails, it is left as it was.
ZQAPI_RESULT HdChannelPcie::Transfer(ZqFrameBufTrPars& tr, const ZqFbTransferDesc& desc, bool write,
                                     SizeOnError onError, bool exactSize)
{
    std::int32_t s = 0;
    ZQAPI_RESULT r = QuerySize(desc, s);
    if (ZqFailed(r))
        return r;
    std::int32_t n;
    // Here s is an upper limit rather than a required size: with s = 1024, a buffer of 1000 bytes
    // is sent as 1000 bytes, and one of 1056 is refused.
    if (exactSize) {
        // A write with its timing references moves exactly what the caller gives.
        if (s < tr.m_BufSize)
            return ZQAPI_E_BUF_TOO_LARGE;
        n = std::min(tr.m_BufSize, kMaxTransfer);
    } else {
        // The buffer must hold the rounded size. If the card names 5000 bytes, s is 5024 and a
        // buffer of 5000 is refused. With SizeOnError::Write the caller finds 5024 in m_BufSize
        // and can retry; with Keep the value stays 5000.
        if (tr.m_BufSize < s) {
            if (onError == SizeOnError::Write)
                tr.m_BufSize = s;
            return ZQAPI_E_BUF_TOO_SMALL;
        }
        // A larger buffer is allowed, but no more than s bytes are moved, and at most
        // kMaxTransfer.
        n = std::min(s, kMaxTransfer);
    }
    r = write ? m_Hal->FbWrite(tr.m_pBuf, n, desc) : m_Hal->FbRead(tr.m_pBuf, n, desc);
    if (ZqFailed(r))
        return r;
    // Sizes from QuerySize and the cap are multiples of 32 already, so this rounding matters only
    // for an exact write: 1000 bytes sent are reported as 1024.
    tr.m_BufSize = HdPcieRound32(n);
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelPcie::ReadAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t option)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (m_Direction)
        return ZQAPI_E_INTERNAL;
    if (tr.Split())
        return ZQAPI_E_NOT_SUPPORTED;
    const ZqFbTransferDesc desc = HdPcieAncDesc(tr, option);
    // A null buffer with size 0 is a size query: the needed size comes back in m_BufSize and
    // nothing is moved. A null buffer with any other size is an error.
    if (tr.m_pBuf == nullptr) {
        if (tr.m_BufSize != 0)
            return ZQAPI_E_INVALID_BUF;
        return QuerySize(desc, tr.m_BufSize);
    }
    return Transfer(tr, desc, false, SizeOnError::Write, false);
}

ZQAPI_RESULT HdChannelPcie::WriteAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t option)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (!m_Direction)
        return ZQAPI_E_INTERNAL;
    if (tr.Split())
        return ZQAPI_E_NOT_SUPPORTED;
    const ZqFbTransferDesc desc = HdPcieAncDesc(tr, option);
    if (tr.m_pBuf == nullptr) {
        if (tr.m_BufSize != 0)
            return ZQAPI_E_INVALID_BUF;
        return QuerySize(desc, tr.m_BufSize);
    }
    // A record with timing references is written with the exact-size rule; without them the buffer
    // must hold at least the size the card names.
    return Transfer(tr, desc, true, SizeOnError::Write, tr.TimingRef() != 0);
}

ZQAPI_RESULT HdChannelPcie::ReadRaw(ZqFrameBufTrParsRaw& tr, std::int32_t option)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (m_Direction)
        return ZQAPI_E_INTERNAL;
    // Raw transfers have no size query through a null buffer as ancillary ones do, and a buffer
    // that is too small does not report the needed size. Callers get it from GetRawSize.
    if (tr.m_pBuf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    return Transfer(tr, HdPcieRawDesc(tr, option), false, SizeOnError::Keep, false);
}

ZQAPI_RESULT HdChannelPcie::ReadVideo(ZqFrameBufTrParsVideo& tr, std::int32_t option)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (m_Direction)
        return ZQAPI_E_INTERNAL;
    // As with raw data, the needed size comes from GetVideoSize, not from a failed read.
    if (tr.m_pBuf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    return Transfer(tr, HdPcieVideoDesc(tr, option), false, SizeOnError::Keep, false);
}

ZQAPI_RESULT HdChannelPcie::ReadFrame(ZqFrameBufTrPars& tr, std::int32_t option)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (m_Direction)
        return ZQAPI_E_INTERNAL;
    ZqFbTransferDesc desc;
    // The record type is checked before the buffer, so an unknown type with a null buffer gives
    // ZQAPI_E_INVALID_ARG.
    if (!HdPcieGenericDesc(tr, option, desc))
        return ZQAPI_E_INVALID_ARG;
    if (tr.m_pBuf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    return Transfer(tr, desc, false, SizeOnError::Write, false);
}

ZQAPI_RESULT HdChannelPcie::WriteRaw(ZqFrameBufTrParsRaw& tr, std::int32_t option)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (!m_Direction)
        return ZQAPI_E_INTERNAL;
    if (tr.m_pBuf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    return Transfer(tr, HdPcieRawDesc(tr, option), true, SizeOnError::Keep, false);
}

ZQAPI_RESULT HdChannelPcie::WriteVideo(ZqFrameBufTrParsVideo& tr, std::int32_t option)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (!m_Direction)
        return ZQAPI_E_INTERNAL;
    if (tr.m_pBuf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    return Transfer(tr, HdPcieVideoDesc(tr, option), true, SizeOnError::Keep, false);
}

ZQAPI_RESULT HdChannelPcie::WriteFrame(ZqFrameBufTrPars& tr, std::int32_t option)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (!m_Direction)
        return ZQAPI_E_INTERNAL;
    ZqFbTransferDesc desc;
    if (!HdPcieGenericDesc(tr, option, desc))
        return ZQAPI_E_INVALID_ARG;
    if (tr.m_pBuf == nullptr)
        return ZQAPI_E_INVALID_BUF;
    // Generic writes use the at-least rule even for ancillary records with timing references; the
    // exact-size rule belongs to WriteAnc alone.
    return Transfer(tr, desc, true, SizeOnError::Write, false);
}

// ---- Sizes ----

ZQAPI_RESULT HdChannelPcie::GetRawSize(const ZqFrameBufTrParsRaw& tr, std::int32_t& size)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    // Size queries pass -1 as the option, since no transfer follows.
    ZqFbTransferDesc desc = HdPcieRawDesc(tr, -1);
    return QuerySize(desc, size);
}

ZQAPI_RESULT HdChannelPcie::GetAncSize(const ZqFrameBufTrParsAnc2& tr, std::int32_t& size, std::int32_t& size2)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (tr.Split())
        return ZQAPI_E_NOT_SUPPORTED;
    const ZQAPI_RESULT r = QuerySize(HdPcieAncDesc(tr, -1), size);
    // Split records are refused above, so there is no second part to size. On failure both outputs
    // keep their values.
    if (ZqSuccess(r))
        size2 = 0;
    return r;
}

ZQAPI_RESULT HdChannelPcie::GetVideoSize(const ZqFrameBufTrParsVideo& tr, std::int32_t& size)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    return QuerySize(HdPcieVideoDesc(tr, -1), size);
}

// ---- The port and the ring ----

ZQAPI_RESULT HdChannelPcie::Configure()
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (m_Direction && m_PortCaps.Has(kHdPcieOutputCap) && m_Device) {
        // m_Port is 1-based and the device counts from 0: port 1 is passed as 0.
        const ZQAPI_RESULT r = m_Device->PrepareOutput(m_Port - 1);
        if (ZqFailed(r))
            return r;
    }
    return m_Hal->FbSetPairedPort(m_PairedPort);
}

// No flags are kept here: GetFlags reports 0 for both values, so there is nothing to clear beyond
// checking the attachment.
ZQAPI_RESULT HdChannelPcie::ClearFlags(std::int32_t)
{
    return m_Hal ? ZQAPI_OK : ZQAPI_E_NOT_ATTACHED;
}

ZQAPI_RESULT HdChannelPcie::GetFlags(std::int32_t& flags, std::int32_t& latched)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    flags = latched = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelPcie::DetectVidStd(std::int64_t& standard)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    // The HAL call also fills three further values, which this interface does not hand on.
    std::int32_t more[3] = {};
    return m_Hal->FbDetectVidStd(standard, more);
}

// There is no error code: 0 stands for both a channel that is not attached and a failed ring
// query, so callers must not divide by the result unchecked.
std::int32_t HdChannelPcie::GetNumFrames()
{
    if (!m_Hal)
        return 0;
    std::int32_t alignment = 0, frames = 0;
    return ZqSuccess(m_Hal->FbRingInfo(alignment, frames)) ? frames : 0;
}

ZQAPI_RESULT HdChannelPcie::GetCurFrame(std::int64_t& frame)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    return m_Hal->FbCurFrame(frame);
}

ZQAPI_RESULT HdChannelPcie::GetFrameInfo(std::int64_t frame, std::int32_t& notValid, std::int32_t& rxMode,
                                         std::int64_t& startTime, std::int64_t& endTime)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    notValid = 0;
    // This is the mode last stored by SetRxMode, not one recorded with the frame. It and notValid
    // are set even when the HAL request then fails.
    rxMode = m_RxMode;
    return m_Hal->FbFrameInfo(frame, startTime, endTime);
}

ZQAPI_RESULT HdChannelPcie::GetPortInfo(std::int64_t values[3])
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    return m_Hal->FbPortInfo(values);
}

ZQAPI_RESULT HdChannelPcie::SkipFrame()
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    m_Hal->FbInternal(4, 1, 0, 0);
    // The outcome of the request is not passed on; ZQAPI_OK says only that the channel is
    // attached.
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelPcie::SetPortRouting()
{
    static constexpr struct {
        std::int32_t m_Code, m_Card;
    } kRouting[4] = {{772, 0}, {1284, 0}, {772, 1}, {1284, 1}};
    // Guards the table index below. It comes before the attachment test, so a channel whose port
    // is still -1 answers ZQAPI_E_INTERNAL, not ZQAPI_E_NOT_ATTACHED.
    if (m_Port < 1 || m_Port > 4)
        return ZQAPI_E_INTERNAL;
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    // Ports 1 and 2 use codes 772 and 1284 on card 0, ports 3 and 4 the same codes on card 1. Port
    // 3 takes entry 2, {772, 1}.
    const auto& e = kRouting[m_Port - 1];
    return m_Hal->WriteInternalField(e.m_Code, 256, 8, 1, e.m_Card);
}

ZQAPI_RESULT HdChannelPcie::SetRxMode(std::int32_t rxMode, std::int64_t& firstFrame)
{
    // Works without attachment. The value is seen again through RxMode and GetFrameInfo.
    m_RxMode = rxMode;
    firstFrame = -1;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelPcie::Start(std::int64_t firstFrame, bool ring, std::int32_t third, std::int32_t a, std::int32_t b,
                                  std::int32_t c, std::int32_t seventh)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    // Bit 0 is inverted: it is set when ring is false. Start with ring false, third 0 and seventh
    // 1 gives 1 | 0 | 4 = 5; ring true with both others 0 gives 0.
    const std::int32_t flags = (ring ? 0 : 1) | (third != 0 ? 2 : 0) | (seventh != 0 ? 4 : 0);
    return m_Hal->FbStart(firstFrame, flags, a, b, c);
}

ZQAPI_RESULT HdChannelPcie::SetFillSlot(std::int64_t value)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    return m_Hal->FbSetFillFrame(value);
}

ZQAPI_RESULT HdChannelPcie::Stop()
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    return m_Hal->FbStop();
}

ZQAPI_RESULT HdChannelPcie::WaitFrame(std::int32_t& slot, std::int64_t& startTime, std::int64_t& endTime,
                                      std::int64_t& frame, std::int32_t& kind)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    ZqFbWaitResult w;
    const ZQAPI_RESULT r = m_Hal->FbWaitFrame(100, frame, w);
    if (ZqFailed(r))
        return r;
    // The HAL fills a local result, so slot, times and kind are written only after a successful
    // wait.
    slot = w.m_Slot;
    startTime = w.m_StartTime;
    endTime = w.m_EndTime;
    frame = w.m_Frame;
    kind = w.m_Kind;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelPcie::GetFrameRange(std::int64_t& first, std::int64_t& last)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    std::int64_t c = 0;
    const ZQAPI_RESULT r = m_Hal->FbCurFrame(c);
    if (ZqFailed(r))
        return r;
    // The range would end at the card's current frame c; the card names the frame in progress,
    // which a read would find incomplete, so a receive channel's range ends with the last complete
    // one (and never starts before frame 0).
    if (!m_Direction)
        --c;
    // If the ring query fails, n is 0 and last comes out below first, which callers must read as
    // an empty range.
    const std::int64_t n = GetNumFrames();
    if (m_Direction) {
        // With current frame 10 and a ring of 8 the range is 12 to 18: the frame being played and
        // the one after it are left out.
        first = c + 2;
        last = c + n;
    } else {
        // With current frame 10 and a ring of 8, c is now 9 and the range is 3 to 9, seven frames.
        // With current frame 0, c is -1 and the range is 0 to -1, which is empty.
        first = std::max<std::int64_t>(0, c - n + 2);
        last = c;
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi

namespace Zqapi {

// ---- Matrix mode ----

ZQAPI_RESULT HdChannelPcie::StartMatrix(std::int64_t firstBuffer, std::int32_t zero, bool multiLink,
                                        std::int32_t option2, std::uint32_t payloadIdA, std::uint32_t payloadIdB,
                                        bool payloadIdFlag)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    if (zero != 0)
        return ZQAPI_E_INVALID_ARG;
    ZqFbMxStartPars pars;
    pars.m_FirstBuffer = firstBuffer;
    pars.m_MultiLink = multiLink;
    // Only a transmit port delays its output.
    pars.m_OutputDelay = m_Direction ? option2 : 0;
    pars.m_PayloadIdA = payloadIdA;
    pars.m_PayloadIdB = payloadIdB;
    pars.m_PayloadIdFlag = payloadIdFlag;
    return m_Hal->FbMxStart(pars);
}

ZQAPI_RESULT HdChannelPcie::StopMatrix()
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    return m_Hal->FbMxStop();
}

ZQAPI_RESULT HdChannelPcie::SetNextFrame(std::int64_t bufferIndex)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    return m_Hal->FbMxNextBuffer(bufferIndex);
}

ZQAPI_RESULT HdChannelPcie::GetRefClockCount(std::int64_t& count)
{
    // Cleared before the attachment test, so count is defined even on a channel that is not
    // attached.
    count = 0;
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    return m_Hal->FbMxRefClock(count);
}

ZQAPI_RESULT HdChannelPcie::WaitFrameInterrupt(std::int64_t& frameIndex, std::int64_t& prevTime, std::int64_t& time,
                                               std::int64_t& counter, std::int32_t& field)
{
    // Set before anything can fail, so after a timeout or error the caller sees -1 and cannot take
    // an old index for a new buffer.
    frameIndex = -1;
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    ZqFbMxInterrupt irq;
    // Any negative counter is passed on as -1, meaning unknown. The HAL gets a copy, so after a
    // timeout counter still holds the expected value and the wait can be repeated with it.
    const ZQAPI_RESULT r = m_Hal->FbMxWaitInterrupt(100, counter < 0 ? -1 : counter, irq);
    if (ZqFailed(r))
        return r;
    frameIndex = irq.m_Buffer;
    prevTime = irq.m_PrevTime;
    time = irq.m_Time;
    counter = irq.m_Counter;
    field = irq.m_Field;
    return ZQAPI_OK;
}

ZQAPI_RESULT HdChannelPcie::GetFrameTime(std::int64_t frameIndex, std::int64_t& time)
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    return m_Hal->FbMxInterruptTime(frameIndex, time);
}

ZQAPI_RESULT HdChannelPcie::GetDmaStats(std::int64_t values[3])
{
    if (!m_Hal)
        return ZQAPI_E_NOT_ATTACHED;
    return m_Hal->FbMxDmaStats(values);
}

}  // namespace Zqapi
