/*
 * Passes the calls of a frame buffer object on to a FrameBufImpl, which is made by the first call
 * that needs it and then kept until the object is destroyed. The atomic pointer m_pImpl is the
 * state this code shares between threads. Most methods expand one macro that fetches the
 * implementation, reports a lack of memory and forwards the arguments unchanged. A few short forms
 * fill in fixed arguments and call a longer overload, and a few methods give an answer without
 * creating anything. FrameBufImpl is itself a ZqFrameBuffer, so the same code also runs on the
 * implementation.
 */
#include "Zqapi/sdi/frame/ZqFrameBuffer.h"

#include "Zqapi/sdi/frame/FrameBufImpl.h"
#include "Zqapi/values/StatisticTable.h"
#include "Zqapi/values/ZqStatistic.h"

#include <new>

namespace Zqapi {

// Deleting null does nothing, so an object that never needed an implementation is fine here. An
// implementation never stores one in itself, as Impl() returns it before the store. No other call
// may still be running on the object, since it would go on using the deleted implementation.
ZqFrameBuffer::~ZqFrameBuffer() { delete m_pImpl.exchange(nullptr); }

// Gives the object that does the work, making it on first use. Null means that memory ran out, and
// callers must check for it. The returned pointer stays owned by this object.
FrameBufImpl* ZqFrameBuffer::Impl()
{
    // The implementation is a frame buffer too: its own short forms land here.
    if (auto* self = dynamic_cast<FrameBufImpl*>(this)) return self;
    // Acquire pairs with the release in the exchange below: a thread that sees the pointer also
    // sees the finished object behind it.
    FrameBufImpl* impl = m_pImpl.load(std::memory_order_acquire);
    if (impl != nullptr) return impl;
    // Calls that race on a new object each make one; the first to store it wins.
    auto* made = new (std::nothrow) FrameBufImpl;
    // The nothrow form turns a failed allocation into null, which the forwarding macro reports as
    // ZQAPI_E_OUT_OF_MEM. Nothing has been stored yet, so a later call tries again.
    if (made == nullptr) return nullptr;
    // Stores the new object only if the pointer is still null. If not, the exchange writes the
    // pointer it found into impl, which is what the last line returns. The strong form matters: a
    // weak one may fail without a rival, leaving impl null and looking like a lack of memory.
    if (m_pImpl.compare_exchange_strong(impl, made, std::memory_order_acq_rel)) return made;
    // This object was never visible to another thread, so the loser of the race can delete it at
    // once.
    delete made;
    return impl;
}

// Expands to a declaration, a check and an unfinished return, so it must be the last statement of
// a method, used once, with the semicolon supplied there. FrameBufImpl needs its own version of
// each method forwarded under the same name: without one the call would land here again, Impl()
// would return the same object, and it would recurse without end.
#define ZQ_FB_FORWARD(call)                                                                        \
    FrameBufImpl* impl = Impl();                                                                   \
    if (impl == nullptr) return ZQAPI_E_OUT_OF_MEM;                                                \
    return impl->call

ZQAPI_RESULT ZqFrameBuffer::AddAncAudio(std::int64_t frame, const std::uint8_t* samples, std::int32_t& size,
                                        std::int32_t format, std::int32_t channelMask, std::int32_t group)
{
    ZQ_FB_FORWARD(AddAncAudio(frame, samples, size, format, channelMask, group));
}

// Answers the same for all arguments and does not create the implementation.
ZQAPI_RESULT ZqFrameBuffer::SetAncAudioStatus(std::int64_t, const std::uint8_t*, std::int32_t, std::int32_t)
{
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT ZqFrameBuffer::AddAncPacket(std::int64_t frame, const AncPacket& packet, std::int32_t ancType,
                                         std::int32_t stream)
{
    ZQ_FB_FORWARD(AddAncPacket(frame, packet, ancType, stream));
}

ZQAPI_RESULT ZqFrameBuffer::ClearAnc(std::int64_t frame, std::int32_t ancType, std::int32_t stream)
{
    ZQ_FB_FORWARD(ClearAnc(frame, ancType, stream));
}

ZQAPI_RESULT ZqFrameBuffer::CommitAnc(std::int64_t frame) { ZQ_FB_FORWARD(CommitAnc(frame)); }

ZQAPI_RESULT ZqFrameBuffer::DeleteAncAudio(std::int64_t frame, std::int32_t group, std::int32_t mode)
{
    ZQ_FB_FORWARD(DeleteAncAudio(frame, group, mode));
}

ZQAPI_RESULT ZqFrameBuffer::DeleteAncPackets(std::int64_t frame, std::int32_t did, std::int32_t sdid,
                                             std::int32_t firstLine, std::int32_t numLines, std::int32_t ancTypes,
                                             std::int32_t stream, std::int32_t mode)
{
    ZQ_FB_FORWARD(DeleteAncPackets(frame, did, sdid, firstLine, numLines, ancTypes, stream, mode));
}

ZQAPI_RESULT ZqFrameBuffer::GetAncAudio(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                        std::int32_t format, std::int32_t& channelMask, std::int32_t group)
{
    ZQ_FB_FORWARD(GetAncAudio(frame, buffer, size, format, channelMask, group));
}

ZQAPI_RESULT ZqFrameBuffer::GetAncPackets(std::int64_t frame, std::int32_t did, std::int32_t sdid,
                                          AncPacket* packets, std::int32_t& count, std::int32_t ancTypes,
                                          std::int32_t stream)
{
    ZQ_FB_FORWARD(GetAncPackets(frame, did, sdid, packets, count, ancTypes, stream));
}

// The record is passed by reference, so what the implementation writes into it, such as a size,
// reaches the caller directly.
ZQAPI_RESULT ZqFrameBuffer::ReadAnc(ZqFrameBufTrParsAnc2& tr) { ZQ_FB_FORWARD(ReadAnc(tr)); }

ZQAPI_RESULT ZqFrameBuffer::ReadAncLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                         std::int32_t dataFormat, std::int32_t startLine, std::int32_t numLines,
                                         std::int32_t ancType, bool fullStream)
{
    ZQ_FB_FORWARD(ReadAncLines(frame, buffer, size, dataFormat, startLine, numLines, ancType, fullStream));
}

ZQAPI_RESULT ZqFrameBuffer::WriteAnc(ZqFrameBufTrParsAnc2& tr) { ZQ_FB_FORWARD(WriteAnc(tr)); }

ZQAPI_RESULT ZqFrameBuffer::WriteAncLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                          std::int32_t dataFormat, std::int32_t startLine, std::int32_t numLines,
                                          std::int32_t ancType, bool fullStream)
{
    ZQ_FB_FORWARD(WriteAncLines(frame, buffer, size, dataFormat, startLine, numLines, ancType, fullStream));
}

ZQAPI_RESULT ZqFrameBuffer::AttachToInput(ZqDevice* device, std::int32_t port)
{
    ZQ_FB_FORWARD(AttachToInput(device, port));
}

ZQAPI_RESULT ZqFrameBuffer::AttachToOutput(ZqDevice* device, std::int32_t port, std::int32_t delay)
{
    ZQ_FB_FORWARD(AttachToOutput(device, port, delay));
}

ZQAPI_RESULT ZqFrameBuffer::ClearFlags(std::int32_t flags, std::int32_t reserved1, std::int32_t reserved2)
{
    ZQ_FB_FORWARD(ClearFlags(flags, reserved1, reserved2));
}

ZQAPI_RESULT ZqFrameBuffer::Detach()
{
    // Not done with the macro: an object without an implementation has nothing to detach, so it
    // reports success instead of making one just for this.
    FrameBufImpl* impl = m_pImpl.load(std::memory_order_acquire);
    return impl == nullptr ? ZQAPI_OK : impl->Detach();
}

ZQAPI_RESULT ZqFrameBuffer::DetectIoStd(std::int32_t& value, std::int32_t& subValue)
{
    ZQ_FB_FORWARD(DetectIoStd(value, subValue));
}

ZQAPI_RESULT ZqFrameBuffer::GetStatus(ZqFrameBufStatus& status) { ZQ_FB_FORWARD(GetStatus(status)); }

ZQAPI_RESULT ZqFrameBuffer::GetChannelCounter(std::int64_t& value) { ZQ_FB_FORWARD(GetChannelCounter(value)); }

ZQAPI_RESULT ZqFrameBuffer::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    ZQ_FB_FORWARD(GetFlags(status, latched));
}

ZQAPI_RESULT ZqFrameBuffer::GetFrameProps(std::int64_t frame, ZqFrameBufFrameProps& props)
{
    ZQ_FB_FORWARD(GetFrameProps(frame, props));
}

ZQAPI_RESULT ZqFrameBuffer::GetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    ZQ_FB_FORWARD(GetStatistics(count, statistics));
}

// Reads one integer statistic through the list form. The type is checked in the table first, so an
// unknown id or one of another type is refused before the implementation is asked.
ZQAPI_RESULT ZqFrameBuffer::GetStatistic(std::int32_t id, std::int32_t& value)
{
    const StatisticInfo* info = FindStatistic(id);
    if (info == nullptr || info->m_ValueType != ZqStatistic::kInt) return ZQAPI_E_INVALID_ARG;
    ZqStatistic statistic(id);
    const ZQAPI_RESULT r = GetStatistics(1, &statistic);
    // Two results have to be checked: that of the call as a whole, and the one kept in the entry
    // for this statistic. The value is taken only when both are good.
    if (ZqFailed(r)) return r;
    if (ZqFailed(ZQAPI_RESULT(statistic.m_Result))) return ZQAPI_RESULT(statistic.m_Result);
    return statistic.GetValueInt(value);
}

ZQAPI_RESULT ZqFrameBuffer::ReadSdiLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                         std::int32_t dataFormat)
{
    // The longer form takes the line count by reference, so a variable is needed even for the
    // fixed -1. Whatever count comes back in it is dropped; callers who need it use the longer
    // form.
    std::int32_t lines = -1;
    return ReadSdiLines(frame, buffer, size, dataFormat, 1, lines);
}

ZQAPI_RESULT ZqFrameBuffer::ReadSdiLines(ZqFrameBufTrParsRaw& tr) { ZQ_FB_FORWARD(ReadSdiLines(tr)); }

ZQAPI_RESULT ZqFrameBuffer::ReadSdiLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                         std::int32_t dataFormat, std::int32_t startLine, std::int32_t& numLines)
{
    ZQ_FB_FORWARD(ReadSdiLines(frame, buffer, size, dataFormat, startLine, numLines));
}

ZQAPI_RESULT ZqFrameBuffer::ReadVideo(ZqFrameBufTrParsVideo& tr) { ZQ_FB_FORWARD(ReadVideo(tr)); }

ZQAPI_RESULT ZqFrameBuffer::ReadVideo(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                      std::int32_t field, std::int32_t scaling, std::int32_t dataFormat,
                                      std::int32_t startLine, std::int32_t& numLines)
{
    ZQ_FB_FORWARD(ReadVideo(frame, buffer, size, field, scaling, dataFormat, startLine, numLines));
}

ZQAPI_RESULT ZqFrameBuffer::SetRxMode(std::int32_t mode, std::int32_t value1, std::int32_t value2)
{
    ZQ_FB_FORWARD(SetRxMode(mode, value1, value2));
}

// Starting and stopping share one call in the implementation; this short form sets its other
// arguments to fixed values.
ZQAPI_RESULT ZqFrameBuffer::Start(bool start) { ZQ_FB_FORWARD(StartStop(start, -1, 0, 0, false)); }

ZQAPI_RESULT ZqFrameBuffer::SetIoConfig(std::int32_t group, std::int32_t value, std::int32_t subValue,
                                        std::int64_t par1, std::int64_t par2)
{
    // The implementation's method has a different name here, as it has in Start, so a search for
    // SetIoConfig alone does not lead to the code that does the work.
    ZQ_FB_FORWARD(ApplyIoConfig(group, value, subValue, par1, par2));
}

ZQAPI_RESULT ZqFrameBuffer::WaitFrame(std::int64_t& first, std::int64_t& last, std::int32_t timeoutMs)
{
    ZQ_FB_FORWARD(WaitFrame(first, last, timeoutMs));
}

ZQAPI_RESULT ZqFrameBuffer::WaitFrame(std::int64_t& last, std::int32_t timeoutMs)
{
    // For callers who want only the last frame: the first one is received in a local variable and
    // dropped. The result and the timeout pass through unchanged.
    std::int64_t first = -1;
    return WaitFrame(first, last, timeoutMs);
}

ZQAPI_RESULT ZqFrameBuffer::WriteSdiLines(ZqFrameBufTrParsRaw& tr) { ZQ_FB_FORWARD(WriteSdiLines(tr)); }

ZQAPI_RESULT ZqFrameBuffer::WriteSdiLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                          std::int32_t dataFormat, std::int32_t startLine, std::int32_t& numLines)
{
    ZQ_FB_FORWARD(WriteSdiLines(frame, buffer, size, dataFormat, startLine, numLines));
}

ZQAPI_RESULT ZqFrameBuffer::WriteSdiLines(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                          std::int32_t dataFormat)
{
    std::int32_t lines = -1;
    return WriteSdiLines(frame, buffer, size, dataFormat, 1, lines);
}

ZQAPI_RESULT ZqFrameBuffer::WriteVideo(ZqFrameBufTrParsVideo& tr) { ZQ_FB_FORWARD(WriteVideo(tr)); }

ZQAPI_RESULT ZqFrameBuffer::WriteVideo(std::int64_t frame, std::uint8_t* buffer, std::int32_t& size,
                                       std::int32_t field, std::int32_t dataFormat, std::int32_t startLine,
                                       std::int32_t& numLines)
{
    // Unlike the matching ReadVideo there is no scaling argument, so the positions after the field
    // differ between the two calls.
    ZQ_FB_FORWARD(WriteVideo(frame, buffer, size, field, dataFormat, startLine, numLines));
}

#undef ZQ_FB_FORWARD

}  // namespace Zqapi
