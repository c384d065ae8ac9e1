// The receive and transmit rings of the SDI blocks of devices without frame memory.

#include "Zqapi/matrix/channel/ZqPalSdi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/public/ZqUtilities.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

namespace Zqapi {

namespace {

// Ring sizes are rounded up to a multiple of this and the rings are aligned to it, so a ring
// always covers whole pages.
constexpr std::int64_t kPage = 4096;

// Brings a position into the ring. The remainder of a negative offset is negative in C++, so one
// size is added before the result is cut to a whole word: with a size of 4096, -6 becomes 4090 and
// then 4088, and 4100 becomes 4. A size of 0 (no ring) gives 0 and keeps the remainder from
// dividing by zero.
std::int64_t Bounded(std::int64_t offset, std::int64_t size)
{
    if (size <= 0)
        return 0;
    offset %= size;
    if (offset < 0)
        offset += size;
    return offset / 4 * 4;
}

}  // namespace

// ---- Receive ----

ZqPalCHSDIRX::~ZqPalCHSDIRX()
{
    Clear();
}

ZQAPI_RESULT ZqPalCHSDIRX::SetOwner(bool exclusive, const char* name)
{
    std::string owner = name != nullptr ? name : "";
    if (owner.empty())
        owner = "qv:" + std::to_string(getpid());
    // 64 characters and the terminating zero fill the 65 bytes of m_Owner exactly; the copy below
    // relies on this cut.
    if (owner.size() > 64)
        owner.resize(64);
    std::memcpy(m_Owner, owner.c_str(), owner.size() + 1);
    m_Exclusive = exclusive;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalCHSDIRX::Configure(const ZqChsdirxConfig& config)
{
    if (config.m_RingSize <= 0)
        return ZQAPI_E_INVALID_ARG;
    // A second ring would overwrite the only pointer to the first, so Clear has to come before a
    // new configuration.
    if (m_Ring != nullptr)
        return ZQAPI_E_INIT_ERROR;
    if (config.m_SdiRate < 0 || config.m_SdiRate > 4)
        return ZQAPI_E_INVALID_RATE;
    if (m_Device == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    // Rounds up to whole pages: 5000 bytes become 8192.
    const std::int64_t size = (config.m_RingSize + kPage - 1) / kPage * kPage;
    auto* ring = static_cast<std::uint8_t*>(AlignedMalloc(std::size_t(kPage), std::size_t(size)));
    if (ring == nullptr)
        return ZQAPI_E_OUT_OF_MEM;
    std::memset(ring, 0, std::size_t(size));
    // The members are set only after the device has accepted the ring, so a failure frees the
    // memory here and leaves the object without a ring, ready for another try.
    const ZQAPI_RESULT r = m_Device->Configure(config, ring, size);
    if (ZqFailed(r)) {
        AlignedFree(ring);
        return r;
    }
    m_Ring = ring;
    m_Size = size;
    m_Read = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalCHSDIRX::GetWordWidth(std::int32_t& bits)
{
    if (m_Device == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    return m_Device->GetWordWidth(bits);
}

ZQAPI_RESULT ZqPalCHSDIRX::SetRxState(std::int32_t state)
{
    if (m_Ring == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    if (state != 0 && state != 1)
        return ZQAPI_E_INVALID_ARG;
    const ZQAPI_RESULT r = m_Device->SetRxState(state);
    if (ZqFailed(r))
        return r;
    // The block writes from offset 0 after a start, so the read position goes back there too, here
    // and in the device; an old m_Read would make Waiting count bytes that this run never wrote.
    if (state == 1) {
        m_Read = 0;
        m_Device->SetReadOffset(0);
    }
    m_Receiving = state == 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalCHSDIRX::WaitFrameEvent(std::int32_t timeoutMs, std::uint32_t& value, std::uint32_t& second,
                                          std::uint8_t& flags)
{
    if (!m_Receiving)
        return ZQAPI_E_IDLE;
    return m_Device->WaitFrameEvent(timeoutMs, value, second, flags);
}

ZQAPI_RESULT ZqPalCHSDIRX::GetRxStatus(ZqChsdirxStatus& status, bool scale12gTo3g)
{
    status = ZqChsdirxStatus();
    ZqChsdirxStatus seen;
    const ZQAPI_RESULT r = m_Device->GetRxStatus(seen);
    if (ZqFailed(r))
        return r;
    // The lock is reported even when the standard is not known: the caller then sees m_Locked set,
    // both standards -1 and a period of 0.
    status.m_Locked = seen.m_Locked;
    if (!seen.m_Locked || seen.m_VidStd == -1)
        return ZQAPI_OK;
    std::int32_t code = seen.m_VidStd;
    std::int32_t link = seen.m_LinkStd;
    // One 12G or 6G link scaled down: the 1080-line standard of the same rate.
    if (scale12gTo3g && ZqScaleDown12gTo3g(code, link))
        status.m_Flags |= 1;
    const MxVidStdPropsSdi props(ZqVideoStandard{code, 0}, link);
    if (!props.IsValid())
        return ZQAPI_OK;  // locked to something that is no standard of ours
    status.m_VidStd = code;
    status.m_LinkStd = link;
    status.m_FramePeriodNs = props.m_FrameProps.m_FramePeriodNs;
    return ZQAPI_OK;
}

std::int64_t ZqPalCHSDIRX::WriteOffset()
{
    return Bounded(m_Device->GetWriteOffset(), m_Size);
}

std::int64_t ZqPalCHSDIRX::Waiting()
{
    // Adding the size keeps the difference positive once the writer has wrapped: in a ring of 4096
    // bytes, read at 4000 and write at 96 give 192. Equal positions count as empty. The size must
    // not be 0 here, so callers test m_Receiving first, which is set only while a ring exists.
    return (WriteOffset() - m_Read + m_Size) % m_Size;
}

const std::uint8_t* ZqPalCHSDIRX::GetReadPointer(std::int64_t& waiting, std::int64_t& contiguous)
{
    waiting = contiguous = 0;
    if (!m_Receiving || m_Ring == nullptr)
        return nullptr;
    waiting = Waiting();
    // With the read position at 4000 of 4096 and 192 bytes waiting, 96 are contiguous; the other
    // 96 begin at the ring's start.
    contiguous = std::min(waiting, m_Size - m_Read);
    return m_Ring + m_Read;
}

ZQAPI_RESULT ZqPalCHSDIRX::Peek(void* buffer, std::int64_t bytes)
{
    if (!m_Receiving)
        return ZQAPI_E_IDLE;
    if (bytes < 0 || bytes % 4 != 0 || bytes > Waiting())
        return ZQAPI_E_INVALID_SIZE;
    if (buffer == nullptr || reinterpret_cast<std::uintptr_t>(buffer) % 4 != 0)
        return ZQAPI_E_INVALID_BUF;
    // Two copies cover a wrap; when the bytes end before the ring does, the second one copies
    // nothing.
    const std::int64_t first = std::min(bytes, m_Size - m_Read);
    std::memcpy(buffer, m_Ring + m_Read, std::size_t(first));
    std::memcpy(static_cast<std::uint8_t*>(buffer) + first, m_Ring, std::size_t(bytes - first));
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalCHSDIRX::Read(void* buffer, std::int64_t bytes)
{
    // Peek makes all the checks, so a refused read leaves the read position where it was.
    const ZQAPI_RESULT r = Peek(buffer, bytes);
    if (ZqFailed(r))
        return r;
    return AdvanceReadPointer(bytes);
}

ZQAPI_RESULT ZqPalCHSDIRX::GetLoad(std::int64_t& waiting)
{
    waiting = 0;
    if (!m_Receiving)
        return ZQAPI_E_IDLE;
    waiting = Waiting();
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalCHSDIRX::AdvanceReadPointer(std::int64_t bytes)
{
    if (m_Ring == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    return SetReadPointer((m_Read + bytes) % m_Size);
}

ZQAPI_RESULT ZqPalCHSDIRX::SetReadPointer(std::int64_t offset)
{
    if (m_Ring == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    m_Read = Bounded(offset, m_Size);
    m_Device->SetReadOffset(m_Read);
    return ZQAPI_OK;
}

std::int64_t ZqPalCHSDIRX::GetWritePointer()
{
    return m_Receiving ? WriteOffset() : 0;
}

void ZqPalCHSDIRX::Clear()
{
    if (m_Ring == nullptr)
        return;
    // The order matters: the block stops, then gives the ring back, and only then is the memory
    // freed, since the DMA writes into it until then. A repeated call returns above, so the
    // destructor may follow an explicit Clear.
    if (m_Receiving)
        m_Device->SetRxState(0);
    m_Receiving = false;
    m_Device->ReleaseRing();
    AlignedFree(m_Ring);
    m_Ring = nullptr;
    m_Size = 0;
    m_Read = 0;
}

// ---- Transmit ----

ZqPalCDMAC_Tx::~ZqPalCDMAC_Tx()
{
    FreeDmaBuffer();
}

ZQAPI_RESULT ZqPalCDMAC_Tx::AllocDmaBuffer(std::int64_t bytes)
{
    if (bytes <= 0)
        return ZQAPI_E_INVALID_ARG;
    if (m_Ring != nullptr)
        return ZQAPI_E_INIT_ERROR;
    if (m_Device == nullptr)
        return ZQAPI_E_NOT_SUPPORTED;
    const std::int64_t size = (bytes + kPage - 1) / kPage * kPage;
    auto* ring = static_cast<std::uint8_t*>(AlignedMalloc(std::size_t(kPage), std::size_t(size)));
    if (ring == nullptr)
        return ZQAPI_E_OUT_OF_MEM;
    std::memset(ring, 0, std::size_t(size));
    const ZQAPI_RESULT r = m_Device->AttachRing(ring, size);
    if (ZqFailed(r)) {
        AlignedFree(ring);
        return r;
    }
    m_Ring = ring;
    m_Size = size;
    // One word stays unused so that a full ring differs from an empty one: equal read and write
    // positions mean empty. A ring of 4096 bytes holds at most 4092.
    m_Capacity = size - 4;
    m_Write = 0;
    m_Device->SetWriteOffset(0);
    return ZQAPI_OK;
}

void ZqPalCDMAC_Tx::FreeDmaBuffer()
{
    if (m_Ring == nullptr)
        return;
    // The channel goes idle and lets go of the ring before the memory is freed, because the DMA
    // reads from it.
    m_Device->SetDmaState(1);
    m_Device->ReleaseRing();
    m_State = 1;
    AlignedFree(m_Ring);
    m_Ring = nullptr;
    m_Size = m_Capacity = m_Write = 0;
}

ZQAPI_RESULT ZqPalCDMAC_Tx::ClearFifo()
{
    if (m_State != 1)
        return ZQAPI_E_NOT_IDLE;
    m_Write = 0;
    if (m_Device == nullptr || m_Ring == nullptr)
        return ZQAPI_OK;
    // Both sides: with the write position alone back at the start, the levels would come from
    // where the device stopped reading.
    const ZQAPI_RESULT r = m_Device->ClearRing();
    if (ZqFailed(r))
        return r;
    m_Device->SetWriteOffset(0);
    return Bounded(m_Device->GetReadOffset(), m_Size) == 0 ? ZQAPI_OK : ZQAPI_E_INTERNAL;
}

ZQAPI_RESULT ZqPalCDMAC_Tx::SetTxState(std::int32_t state)
{
    if (state < 1 || state > 3)
        return ZQAPI_E_INVALID_ARG;
    if (m_Device == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    const ZQAPI_RESULT r = m_Device->SetDmaState(state);
    // The state follows only a change the device accepted; GetLoad, ClearFifo and WriteData decide
    // by it.
    if (ZqSuccess(r))
        m_State = state;
    return r;
}

ZQAPI_RESULT ZqPalCDMAC_Tx::ResetChannel()
{
    if (m_Device == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    return m_Device->ResetDma();
}

ZQAPI_RESULT ZqPalCDMAC_Tx::GetLoad(std::int64_t& freeBytes)
{
    freeBytes = 0;
    if (m_Ring == nullptr)
        return ZQAPI_E_NOT_INITIALIZED;
    // An idle channel reports its whole capacity whatever the positions are; bytes left over from
    // before a stop show only in GetUnread.
    if (m_State == 1) {
        freeBytes = m_Capacity;
        return ZQAPI_OK;
    }
    const std::int64_t read = Bounded(m_Device->GetReadOffset(), m_Size);
    // With a size of 4096, read at 100 and write at 200, (4092 + 100 - 200 + 4096) % 4096 leaves
    // 3992 free. With the write position one word behind the read position the result is 0, the
    // full ring.
    freeBytes = (m_Capacity + read - m_Write + m_Size) % m_Size;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalCDMAC_Tx::GetUnread(std::int64_t& bytes)
{
    bytes = 0;
    if (m_Ring == nullptr || m_Device == nullptr || m_Size <= 0)
        return ZQAPI_E_NOT_INITIALIZED;
    bytes = (m_Write - Bounded(m_Device->GetReadOffset(), m_Size) + m_Size) % m_Size;
    return ZQAPI_OK;
}

std::uint8_t* ZqPalCDMAC_Tx::GetAddress(std::int64_t offset, std::int64_t& toEnd) const noexcept
{
    toEnd = 0;
    if (m_Ring == nullptr || offset < 0 || offset >= m_Size)
        return nullptr;
    toEnd = m_Size - offset;
    return m_Ring + offset;
}

ZQAPI_RESULT ZqPalCDMAC_Tx::AdvanceWritePointer(std::int64_t bytes)
{
    if (m_Ring == nullptr)
        return ZQAPI_E_IDLE;
    // The count is taken as given, so the free space has to be checked beforehand, as WriteData
    // does.
    m_Write = Bounded(m_Write + bytes, m_Size);
    m_Device->SetWriteOffset(m_Write);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalCDMAC_Tx::WriteData(const void* data, std::int64_t bytes)
{
    if (m_Ring == nullptr || m_State == 1)
        return ZQAPI_E_IDLE;
    std::int64_t room = 0;
    GetLoad(room);
    if (bytes < 0 || bytes % 4 != 0 || bytes > room)
        return ZQAPI_E_INVALID_SIZE;
    if (data == nullptr || reinterpret_cast<std::uintptr_t>(data) % 4 != 0)
        return ZQAPI_E_INVALID_BUF;
    const std::int64_t first = std::min(bytes, m_Size - m_Write);
    std::memcpy(m_Ring + m_Write, data, std::size_t(first));
    std::memcpy(m_Ring, static_cast<const std::uint8_t*>(data) + first, std::size_t(bytes - first));
    // The device gets the new write position only after both copies, so it is not pointed at words
    // that are still being written.
    return AdvanceWritePointer(bytes);
}

}  // namespace Zqapi
