// The receive and transmit SDI channels of devices without frame memory.

#include "Zqapi/matrix/channel/MxChannelMemless.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Zqapi/device/Device.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/public/ZqUtilities.h"
#include "Zqapi/sdi/ZqMxVideoProps.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"

namespace Zqapi {

namespace {

// Rounds up to a multiple of `m`: RoundUp(20, 16) is 35 / 16 * 16 = 32. An `m` of 0 or less
// returns `n` unchanged and so avoids a division by zero.
std::int32_t RoundUp(std::int32_t n, std::int32_t m)
{
    return m <= 0 ? n : (n + m - 1) / m * m;
}

// Headers are written and read byte by byte, lowest byte first, so their layout depends neither on
// the host's byte order nor on the alignment of the pointer.
void Put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* p)
{
    // Each byte is widened to 32 bits unsigned before the shift; as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

MxSdiSegment SegmentOf(const ZqMxFramePieceProps& piece, std::int32_t wordBytes)
{
    const std::vector<MxPlaneInfo> planes = GetMxPlaneInfos(piece);
    // Only the first plane is measured. A piece without planes gives a segment of 0 bytes, which
    // ComputeLayout refuses for HANC and active video.
    if (planes.empty())
        return {};
    return {planes[0].m_NumSymbols, std::int32_t(planes[0].GetLineNumBytes(wordBytes))};
}

ZQAPI_RESULT ComputeLayout(MxSdiLineGeometry& g, const MxVidStdPropsSdi& standard, std::int32_t wordBits, bool tx)
{
    if (!standard.IsValid())
        return ZQAPI_E_INVALID_VIDSTD;
    const std::int32_t word = wordBits / 8;
    // The word must be a whole number of 32-bit units and at least one: 32 and 128 bits pass as 4
    // and 16 bytes, 0 and 48 are refused. The roundings below and the word counts of the header
    // rely on this.
    if (word < 4 || wordBits % 32 != 0)
        return ZQAPI_E_INVALID_ARG;
    const MxCodedFramePropsSdi coded(standard);
    if (!coded.IsValid())
        return ZQAPI_E_INVALID_VIDSTD;
    // Built in a local copy and assigned at the end, so `g` keeps its old contents on every error.
    MxSdiLineGeometry out;
    out.m_WordBytes = word;
    MxSdiLineLayout& l = out.m_Layout;
    const bool is4k = standard.Is4k();
    l.m_NumHanc = coded.m_HorizontalFactor;
    const MxSdiSegment hanc = SegmentOf(standard.GetHancProps(MX_PXFMT_UYVY10), word);
    // The layout has room for two HANC segments, hence the bound; the same applies to VANC below
    // and in DescribeSdiLine.
    for (int i = 0; i < l.m_NumHanc && i < 2; ++i)
        l.m_Hanc[i] = hanc;
    l.m_Active = SegmentOf(standard.GetVideoProps(MX_PXFMT_UYVY10), word);
    l.m_NumVanc = coded.m_VerticalFactor;
    const std::vector<ZqMxVancProps> vanc = standard.GetVancProps(MX_PXFMT_UYVY10);
    const MxSdiSegment v = vanc.empty() ? MxSdiSegment{} : SegmentOf(vanc[0], word);
    for (int i = 0; i < l.m_NumVanc && i < 2; ++i)
        l.m_Vanc[i] = v;
    if (hanc.m_Bytes == 0 || l.m_Active.m_Bytes == 0)
        return ZQAPI_E_INVALID_VIDSTD;
    // Only transmitted 4K lines have a prefix: 4 bytes, padded to a whole word so that the HANC
    // after it starts on a word, which makes 16 bytes with 16-byte words.
    l.m_PrefixBytes = tx && is4k ? RoundUp(4, word) : 0;
    // VANC is left out of the sum on purpose: its segments lie over the active part of the same
    // line, as DescribeSdiLine places them, and take no bytes of their own.
    l.m_LineBytes = l.m_PrefixBytes + l.m_NumHanc * hanc.m_Bytes + l.m_Active.m_Bytes;
    out.m_Lines = coded.GetNumLines();
    // A receive header has 16 bytes and a transmit header 20, both padded to whole words. With
    // 16-byte words that is 16 and 32 bytes.
    out.m_HeaderBytes = RoundUp(tx ? 20 : 16, word);
    // Holds the 4K flag that CheckFrameHeader expects in received headers; the transmit geometry
    // keeps 0, as its header takes the flag from the standard.
    out.m_Is4k = tx ? 0 : (is4k ? 1 : 0);
    g = out;
    return ZQAPI_OK;
}

// Codes of I/O-configuration groups and values as they go into a ZqIoConfigItem. To ask whether a
// port supports one, it must first be turned into a capability by CapOf.
constexpr std::int32_t kIoDir = 0;
constexpr std::int32_t kIoStd = 1;
constexpr std::int32_t kIoDownscale = 2;
constexpr std::int32_t kIoDmaTestMode = 12;
constexpr std::int32_t kIoFalse = 19;
constexpr std::int32_t kIoInput = 21;
constexpr std::int32_t kIoOutput = 25;
constexpr std::int32_t kIo3gSdi = 32;
constexpr std::int32_t kIo1080p50 = 56;
constexpr std::int32_t kIoScale12gTo3g = 92;
// Already a capability number, unlike the codes above: it goes to PortHas directly, without CapOf.
constexpr std::int32_t kCapQuadLink = 71;

// The capability an I/O-configuration code stands for.
std::int32_t CapOf(std::int32_t code)
{
    const IoConfigInfo* info = IoConfigTable::Instance().Find(code);
    // An unknown code gives -1, which PortHas answers with false, so the two calls can be nested
    // without a check between them.
    return info != nullptr ? info->m_Cap : -1;
}

bool PortHas(const MxPortImpl::Entry& entry, std::int32_t cap)
{
    // A port entry counts its ports from 1, the device's methods from 0; the same `- 1` appears at
    // every device call in this file.
    return cap >= 0 && entry.m_Device != nullptr && entry.m_Device->GetPortCaps(entry.m_Port - 1).Has(cap);
}

std::uint8_t* AllocScratch(std::int64_t bytes)
{
    // Aligned to 32 bytes and zeroed. The memory has to go back through AlignedFree, and null must
    // be handled by the caller.
    auto* p = static_cast<std::uint8_t*>(AlignedMalloc(32, std::size_t(bytes)));
    if (p != nullptr)
        std::memset(p, 0, std::size_t(bytes));
    return p;
}

}  // namespace

std::int64_t ComputeDmaBufferSize(std::int64_t frames, std::int64_t frameBytes) noexcept
{
    // Negative arguments count as 0. The size is rounded up to 4096 bytes, then to a power of two,
    // and kept between 0x800000 and 0x10000000: 4 frames of 5,000,000 bytes make 20,000,000, then
    // 20,000,768, and end as 33,554,432.
    std::int64_t size = std::max<std::int64_t>(frames, 0) * std::max<std::int64_t>(frameBytes, 0);
    size = (size + 4095) / 4096 * 4096;
    // At the upper limit the ring holds fewer than the requested frames, so callers cannot take
    // `frames` as guaranteed.
    if (size > 0x10000000)
        return 0x10000000;
    std::int64_t p = 1;
    while (p < size)
        p <<= 1;
    return std::clamp<std::int64_t>(p, 0x800000, 0x10000000);
}

ZQAPI_RESULT ComputeRxLineLayout(MxSdiLineGeometry& g, const MxVidStdPropsSdi& standard, std::int32_t wordBits)
{
    return ComputeLayout(g, standard, wordBits, false);
}

ZQAPI_RESULT ComputeTxLineLayout(MxSdiLineGeometry& g, const MxVidStdPropsSdi& standard, std::int32_t wordBits)
{
    return ComputeLayout(g, standard, wordBits, true);
}

std::int32_t MxSdiRateOf(const MxVidStdPropsSdi& standard) noexcept
{
    if (!standard.IsValid())
        return -1;
    const MxFramePropsSdi& p = standard.m_FrameProps;
    // An integer division, so 60000/1001 becomes 59 and counts as fast, while 30000/1001 becomes
    // 29 and does not. A denominator of 0 is treated as slow.
    const bool fast = p.m_FrameRateDen > 0 && p.m_FrameRateNum / p.m_FrameRateDen >= 50;
    if (standard.Is4k()) {
        if (standard.m_LinkStd < 0 || standard.m_LinkStd > 3)
            return -1;
        // Link standards 2 and 3 have a rate of their own only when slow and fast respectively;
        // every other valid 4K combination falls through to the rate of one link.
        if (!fast && standard.m_LinkStd == 2)
            return 3;
        if (fast && standard.m_LinkStd == 3)
            return 4;
        return fast ? 2 : 1;  // the rate of the per-link 1080-line standard
    }
    if (standard.m_LinkStd != -1)
        return -1;
    if (p.IsSd())
        return 0;
    return p.GetNumLines() == 1125 && !p.IsInterlaced() && fast ? 2 : 1;
}

std::int32_t MxSdiHeaderRateOf(const MxVidStdPropsSdi& standard) noexcept
{
    const std::int32_t rate = MxSdiRateOf(standard);
    // For 4K over four links the header names the rate of the whole picture and not that of one
    // link: 1 becomes 3, and 2 becomes 4. Other standards keep the value of MxSdiRateOf, the -1
    // for an invalid one included.
    if (rate >= 0 && standard.Is4k() && standard.GetNumLinks() == 4)
        return rate == 1 ? 3 : 4;
    return rate;
}

void MxMakeTxFrameHeader(std::uint8_t out[20], const MxVidStdPropsSdi& standard, const MxSdiLineGeometry& g,
                         std::uint16_t frameNumber) noexcept
{
    const std::uint32_t is4k = standard.Is4k() ? 1 : 0;
    // An invalid standard would give -1; it is written as rate 0, since a negative number would
    // otherwise fill the rate bits.
    const std::uint32_t rate = std::uint32_t(std::max(MxSdiHeaderRateOf(standard), 0));
    const std::int32_t word = std::max(g.m_WordBytes, 1);
    Put32(out, MX_SDI_FRAME_MARKER);
    // Bit 4 is the 4K flag, bit 8 is set in every header, and the rate takes bits 9 to 11. A 4K
    // standard with header rate 4 gives 0x10 + 0x100 + 0x800 = 0x910; an HD one with rate 1 gives
    // 0x300.
    Put32(out + 4, is4k << 4 | 1u << 8 | (rate & 7) << 9);
    // Bytes 8 and 9 hold the frame number. WriteFrameHeader overwrites just these two for each
    // frame, so their position must stay the same in both places.
    Put16(out + 8, frameNumber);
    Put16(out + 10, std::uint32_t(g.m_Lines));
    // HANC and active sizes are given twice, in memory words and in symbols. The byte sizes are
    // divided by the word size; `word` is at least 1, so an empty geometry does not divide by
    // zero.
    Put16(out + 12, std::uint32_t(g.m_Layout.m_Hanc[0].m_Bytes / word));
    Put16(out + 14, std::uint32_t(g.m_Layout.m_Hanc[0].m_Symbols));
    Put16(out + 16, std::uint32_t(g.m_Layout.m_Active.m_Bytes / word));
    Put16(out + 18, std::uint32_t(g.m_Layout.m_Active.m_Symbols));
}

// ---- MxChannelMemless ----

ZQAPI_RESULT MxChannelMemless::CheckPortDesc(const MxPortImpl& port, const MxPortImpl::Entry*& main)
{
    // `main` stays null until every check has passed. On success it points into `port`: the
    // transmit Attach compares entry addresses with it, so the description must outlive its use.
    main = nullptr;
    if (port.m_Ports.empty())
        return ZQAPI_E_INVALID_PORT;
    const MxPortDevice* first = port.m_Ports.front().m_Device;
    for (const MxPortImpl::Entry& entry : port.m_Ports) {
        if (entry.m_Device == nullptr || entry.m_Device->IsUnusable())
            return ZQAPI_E_DEVICE;
        const ZQAPI_RESULT r = entry.m_Device->CheckFirmware();
        if (ZqFailed(r))
            return r;
        // All ports of a channel must belong to one device, compared by identity; the pointers in
        // the entries may differ.
        if (first == nullptr || entry.m_Device->GetIdentity() != first->GetIdentity())
            return ZQAPI_E_DEVICE;
        if (entry.m_Port < 1 || entry.m_Port > entry.m_Device->GetNumPorts())
            return ZQAPI_E_NO_SUCH_PORT;
    }
    std::int32_t number = -1;
    const MxPortImpl::Entry& found = port.GetMainPort(number);
    if (number < 1 || found.m_Device == nullptr)
        return ZQAPI_E_INVALID_PORT;
    main = &found;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxChannelMemless::SetIoConfig(ZqIoConfigItem& record)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    if (m_PortDesc.m_Ports.empty())
        return ZQAPI_E_INVALID_PORT;
    // The direction is fixed while a channel is attached. Attach sets it for the slave ports by
    // calling the device directly, past this check.
    if (record.m_Group == kIoDir)
        return ZQAPI_E_NOT_SUPPORTED;
    const IoConfigTable& table = IoConfigTable::Instance();
    // The combination and the needed capabilities are checked before any port is changed, so an
    // invalid request leaves the device as it was.
    ZQAPI_RESULT r = table.IsValidCombination(record.m_Group, record.m_Value, record.m_SubValue);
    if (ZqFailed(r))
        return r;
    ZqCapSet needed;
    r = table.CapSetOf(record.m_Group, record.m_Value, record.m_SubValue, needed);
    if (ZqFailed(r))
        return r;
    const MxPortImpl::Entry& first = m_PortDesc.m_Ports.front();
    // The port must have every needed capability, not just one of them: the intersection has to
    // equal the whole needed set.
    if (first.m_Device == nullptr || (first.m_Device->GetPortCaps(first.m_Port - 1) & needed) != needed)
        return ZQAPI_E_NOT_SUPPORTED;
    // -1: the first port only, which the record then names.
    const bool firstOnly = record.m_Port == -1;
    bool any = false;
    for (const MxPortImpl::Entry& entry : m_PortDesc.m_Ports) {
        if (!firstOnly && record.m_Port != entry.m_Port)
            continue;
        // The record is written back, so after a request with port -1 the caller finds the real
        // port number in it. The transmit override relies on this to skip that port.
        record.m_Port = entry.m_Port;
        any = true;
        r = entry.m_Device->SetIoConfig(entry.m_Port - 1, record.m_Group, record.m_Value, record.m_SubValue);
        if (ZqFailed(r) || firstOnly)
            return r;
    }
    // Reached after a named port was configured, or when no entry has that number, which is the
    // error case.
    return any ? ZQAPI_OK : ZQAPI_E_INVALID_PORT;
}

ZQAPI_RESULT MxChannelMemless::ApplyPortStandard(const MxVidStdPropsSdi& standard, std::int32_t direction)
{
    // A channel attached to a bare block device has no port description, and so no I/O
    // configuration to change.
    if (m_PortDesc.m_Ports.empty())
        return ZQAPI_OK;
    // The standard goes into the description first, because SetIoStd takes only the direction: 1
    // from the receive channel, 0 from the transmit channel.
    m_PortDesc.m_VideoStandard = standard.m_VidStd;
    m_PortDesc.m_LinkStandard = standard.m_LinkStd;
    ZQAPI_RESULT r = m_PortDesc.SetIoStd(direction);
    if (ZqFailed(r))
        return r;
    ZqIoConfigItem record{-1, kIoStd, -1, -1, -1, -1};
    r = VidStdToIoStd(standard.m_VidStd, standard.m_LinkStd, record.m_Value, record.m_SubValue);
    return ZqSuccess(r) ? SetIoConfig(record) : r;
}

std::uint64_t MxChannelMemless::ExtendFrameNumber(std::uint16_t v) noexcept
{
    // The low 16 bits are replaced by `v`, and one step of 0x10000 is added when the number
    // wrapped. From 0x1FFFE with `v` = 1, the first step gives 0x10001 and the carry 0x20001. A
    // drop such as 0xFE00 to 5 lies outside the window and gets no carry.
    m_Counter = (m_Counter & ~std::uint64_t(0xFFFF)) | v;
    if (m_HaveLast && m_Last > 0xFF00 && v < 0x100)
        m_Counter += 0x10000;
    m_Last = v;
    m_HaveLast = true;
    return m_Counter;
}

std::uint64_t MxChannelMemless::ExtendFrameNumberNearest(std::uint16_t v) noexcept
{
    // The 16-bit difference is read as signed, so the counter moves by at most 32768 either way.
    // From 0x10002 with `v` = 0xFFFE, the difference 0xFFFC is -4 and the result 0xFFFE; from
    // 0x1FFFE with `v` = 1 it is 3, which gives 0x20001.
    m_Counter += std::uint64_t(std::int64_t(std::int16_t(std::uint16_t(v - std::uint16_t(m_Counter)))));
    m_Last = v;
    m_HaveLast = true;
    return m_Counter;
}

ZQAPI_RESULT MxChannelMemless::StartAt(std::int64_t frameNumber, std::int32_t state)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    // `m_Coded` is valid only after a Configure that went through to its end, so this refuses a
    // start after a failed or missing one.
    if (!m_Coded.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    // The number is taken only by the first start after a stop. After Standby(100), a Run(500)
    // keeps counting from 100, so the move from standby to run does not disturb the numbering.
    if (m_Restart) {
        m_Counter = std::uint64_t(frameNumber);
        m_Last = std::uint16_t(frameNumber & 0xFFFF);
        // Forgets the last value, so the first event of the new run is not mistaken for a wrap of
        // the old one.
        m_HaveLast = false;
        m_Restart = false;
    }
    return SetState(state);
}

ZQAPI_RESULT MxChannelMemless::Run(std::int64_t frameNumber)
{
    return StartAt(frameNumber, 2);
}

ZQAPI_RESULT MxChannelMemless::Standby(std::int64_t frameNumber)
{
    return StartAt(frameNumber, 1);
}

ZQAPI_RESULT MxChannelMemless::Stop()
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    // Set before the state changes, so the next start takes its new number even when stopping
    // fails.
    m_Restart = true;
    return SetState(0);
}

ZQAPI_RESULT MxChannelMemless::Transition(std::int32_t to)
{
    ZQAPI_RESULT r = ZQAPI_OK;
    // Only steps between neighbouring states have an action. Anything else is an internal error,
    // as SetState breaks longer moves into such steps.
    if (m_State == 0 && to == 1)
        r = DoIdleToStandby();
    else if (m_State == 1 && to == 0)
        r = DoStandbyToIdle();
    else if (m_State == 1 && to == 2)
        r = DoStandbyToRun();
    else if (m_State == 2 && to == 1)
        r = DoRunToStandby();
    else
        return ZQAPI_E_INTERNAL;
    // The state moves only when the step succeeded. After a failure the channel still counts as
    // being in the old state, and the same step can be asked for again.
    if (ZqSuccess(r))
        m_State = to;
    return r;
}

ZQAPI_RESULT MxChannelMemless::SetState(std::int32_t target)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    if (target < 0 || target > 2)
        return ZQAPI_E_INVALID_MODE;
    if (target == m_State)
        return ZQAPI_OK;
    // -1 means the blocks are in an unknown state after attaching. The channel pretends to be in
    // standby, so that the step to idle really runs and sets every block, and then goes on to the
    // target.
    if (m_State == -1) {
        m_State = 1;
        const ZQAPI_RESULT r = SetState(0);
        if (ZqFailed(r))
            return r;
        return SetState(target);
    }
    // Idle and run always pass through standby.
    while (m_State != target) {
        const std::int32_t state = m_State;
        const std::int32_t next = state < target ? state + 1 : state - 1;
        const ZQAPI_RESULT r = Transition(next);
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

void DescribeSdiLine(const MxSdiLineLayout& l, MxSdiLineDesc& d, std::uint8_t* line) noexcept
{
    d = MxSdiLineDesc();
    // Null when the line has no prefix. CommitLines uses this to find where the line begins: at
    // the prefix, or else at the first HANC segment.
    d.m_Prefix = l.m_PrefixBytes > 0 ? line : nullptr;
    std::uint8_t* p = line + l.m_PrefixBytes;
    d.m_NumHanc = l.m_NumHanc;
    for (int i = 0; i < l.m_NumHanc && i < 2; ++i) {
        d.m_Hanc[i] = {l.m_Hanc[i].m_Symbols, p};
        p += l.m_Hanc[i].m_Bytes;
    }
    d.m_Active = {l.m_Active.m_Symbols, p};
    d.m_NumVanc = l.m_NumVanc;
    for (int i = 0; i < l.m_NumVanc && i < 2; ++i) {
        // `p` was not moved past the active part, so the first VANC segment starts at the same
        // address. Lines with VANC and lines with video share these bytes, and the caller picks
        // the view that fits the line.
        d.m_Vanc[i] = {l.m_Vanc[i].m_Symbols, p};
        p += l.m_Vanc[i].m_Bytes;
    }
}

void MxChannelMemless::Describe(MxSdiLineDesc& d, std::uint8_t* line, bool inRing, std::int32_t run) const noexcept
{
    DescribeSdiLine(m_Geometry.m_Layout, d, line);
    d.m_InRing = inRing;
    // The number of lines from this one on that follow each other in the ring, or 0 for a line in
    // scratch memory. CommitLines uses it to take a whole run in one step.
    d.m_RunCount = run;
}

void MxChannelMemless::DescribeRun(MxSdiLineDesc* descs, std::int32_t count, std::uint8_t* start,
                                   std::int64_t contiguous, std::uint8_t* ring, std::uint8_t* scratch,
                                   bool gather) const noexcept
{
    const std::int64_t L = m_Geometry.m_Layout.m_LineBytes;
    // With lines of 100 bytes, 250 bytes before the ring's end and 4 lines wanted, `k` is 2 with
    // run counts 2 and 1. The third line is split 50 and 50 and goes to scratch, and the fourth
    // lies at ring + 50 with run count 1.
    const std::int32_t k = std::int32_t(std::min<std::int64_t>(contiguous / L, count));
    for (std::int32_t i = 0; i < k; ++i)
        Describe(descs[i], start + i * L, true, k - i);
    if (k >= count)
        return;
    // When the ring's end falls exactly on a line boundary, `partial` is 0, no scratch line is
    // needed and the next line starts at the ring's first byte.
    const std::int64_t partial = contiguous - std::int64_t(k) * L;
    std::uint8_t* next = ring;
    std::int32_t at = k;
    if (partial > 0) {
        if (gather) {
            // Receiving needs the bytes of both halves joined; when transmitting the caller fills
            // the scratch line, so nothing is copied. There is one scratch line per channel, so
            // its contents last only until the next call that needs it.
            std::memcpy(scratch, start + std::int64_t(k) * L, std::size_t(partial));
            std::memcpy(scratch + partial, ring, std::size_t(L - partial));
        }
        Describe(descs[at++], scratch, false, 0);
        next = ring + (L - partial);
    }
    const std::int32_t rest = count - at;
    for (std::int32_t i = 0; i < rest; ++i)
        Describe(descs[at + i], next + i * L, true, rest - i);
}

// ---- Receive ----

MxChannelMemlessRx::~MxChannelMemlessRx()
{
    if (IsAttached())
        Detach();
}

ZQAPI_RESULT MxChannelMemlessRx::Attach(IZqChsdirxDevice* device, const std::vector<std::int32_t>& ports,
                                        bool scale12gTo3g)
{
    if (IsAttached())
        return ZQAPI_E_ATTACHED;
    return Open(device, ports, scale12gTo3g, true);
}

ZQAPI_RESULT MxChannelMemlessRx::Open(IZqChsdirxDevice* device, const std::vector<std::int32_t>& ports,
                                      bool scale12gTo3g, bool exclusive)
{
    if (ports.empty() || device == nullptr)
        return ZQAPI_E_INVALID_PORT;
    // Allocated before anything else is set up, so running out of memory here needs no undoing.
    m_Scratch = AllocScratch(MX_RX_SCRATCH_BYTES);
    if (m_Scratch == nullptr)
        return ZQAPI_E_OUT_OF_MEM;
    m_Pal = new ZqPalCHSDIRX(device);
    m_Exclusive = exclusive;
    m_Ports = ports;
    m_Scale12gTo3g = scale12gTo3g;
    // CreateSlavePorts accepts only the unknown and the idle state, so the state has to be set
    // before it is called.
    m_State = -1;
    ZQAPI_RESULT r = m_Pal->SetOwner(m_Exclusive, "");
    if (ZqSuccess(r))
        r = CreateSlavePorts();
    if (ZqSuccess(r)) {
        m_State = -1;
        // Coming from the unknown state, this drives the blocks to idle through the
        // standby-to-idle step. No ring exists yet, which is why that step asks for one before it
        // touches the receive block.
        r = SetState(0);
    }
    // From here the channel is attached, so a failure is undone by the normal Detach.
    if (ZqFailed(r))
        Detach();
    return r;
}

ZQAPI_RESULT MxChannelMemlessRx::Attach(const MxPortImpl& port)
{
    if (IsAttached())
        return ZQAPI_E_ATTACHED;
    const MxPortImpl::Entry* main = nullptr;
    ZQAPI_RESULT r = CheckPortDesc(port, main);
    if (ZqFailed(r))
        return r;
    // A second-generation device, or a card driven through function blocks.
    std::unique_ptr<IZqChsdirxDevice> device;
    if (ZqBb2Device* bb2 = main->m_Device->GetBb2Device()) {
        auto d = std::make_unique<Bb2SdiRxDevice>();
        r = d->Bind(*bb2, main->m_Port);
        device = std::move(d);
    } else if (Device* card = main->m_Device->GetClassicDevice(); card != nullptr && card->IsMemless()) {
        auto d = std::make_unique<FbSdiRxDevice>();
        r = d->Bind(*card, main->m_Port);
        device = std::move(d);
    } else {
        return ZQAPI_E_NOT_SUPPORTED;
    }
    if (ZqFailed(r))
        return r;
    bool scale = false;
    if (PortHas(*main, CapOf(kIoScale12gTo3g))) {
        std::int32_t value = -1, sub = -1;
        // The scaling is taken from the port's present configuration; if it cannot be read, it
        // counts as off. Later changes are followed in SetIoConfig.
        scale = ZqSuccess(main->m_Device->GetIoConfig(main->m_Port - 1, kIoDownscale, value, sub)) &&
                value == kIoScale12gTo3g;
    }
    std::vector<std::int32_t> numbers;
    for (const MxPortImpl::Entry& entry : port.m_Ports)
        numbers.push_back(entry.m_Port);
    // Owner and description must be in place before Open: it works on the raw device pointer, and
    // CreateSlavePorts does nothing while the description is empty.
    m_OwnedDevice = std::move(device);
    m_PortDesc = port;
    r = Open(m_OwnedDevice.get(), numbers, scale, port.m_AttachOption == 0);
    if (ZqSuccess(r) && PortHas(port.m_Ports.front(), CapOf(kIoDmaTestMode))) {
        ZqIoConfigItem record{-1, kIoDmaTestMode, kIoFalse, -1, -1, -1};
        r = SetIoConfig(record);
    }
    if (ZqFailed(r)) {
        if (IsAttached())
            Detach();
        // Detach resets both already, but an Open that failed before the channel was attached has
        // not gone through it.
        m_OwnedDevice.reset();
        m_PortDesc.Clear();
    }
    return r;
}

ZQAPI_RESULT MxChannelMemlessRx::CreateSlavePorts()
{
    if (m_State != -1 && m_State != 0)
        return ZQAPI_E_NOT_IDLE;
    if (m_PortDesc.m_Ports.empty())
        return ZQAPI_OK;
    std::int32_t mainPort = -1;
    const MxPortImpl::Entry& main = m_PortDesc.GetMainPort(mainPort);
    ZqBb2Device* bb2 = main.m_Device != nullptr ? main.m_Device->GetBb2Device() : nullptr;
    Device* card = main.m_Device != nullptr ? main.m_Device->GetClassicDevice() : nullptr;
    // The old set is released before the new one claims the same ports.
    m_Slaves.reset();
    if (bb2 != nullptr)
        m_Slaves.reset(new (std::nothrow) Bb2SdiRxSlavePorts(*bb2));
    else if (card != nullptr)
        m_Slaves.reset(new (std::nothrow) FbSdiRxSlavePorts(*card));
    else
        return ZQAPI_E_INVALID_PORT;
    if (!m_Slaves)
        return ZQAPI_E_OUT_OF_MEM;
    std::vector<std::int32_t> others;
    // Only a description of four ports has slave ports. Otherwise the list stays empty and the
    // object exists without ports, so the state steps can call it all the same.
    if (m_PortDesc.m_Ports.size() == 4)
        for (const MxPortImpl::Entry& entry : m_PortDesc.m_Ports)
            if (entry.m_Port != mainPort)
                others.push_back(entry.m_Port);
    // The links' ports become 3G-SDI 1080p50 inputs; on a card driven through function blocks a
    // port that can only be an internal input becomes one.
    if (bb2 == nullptr) {
        ZQAPI_RESULT r = SetSlavePortsIoConfig(card, others, ZqIoConfigItem{-1, kIoDir, kIoInput, kIoInput, -1, -1});
        if (ZqSuccess(r))
            r = SetSlavePortsIoConfig(card, others, ZqIoConfigItem{-1, kIoStd, kIo3gSdi, kIo1080p50, -1, -1});
        if (ZqFailed(r))
            return r;
    } else {
        for (const std::int32_t port : others) {
            ZQAPI_RESULT r = main.m_Device->SetIoConfig(port - 1, kIoDir, kIoInput, kIoInput);
            if (ZqSuccess(r))
                r = main.m_Device->SetIoConfig(port - 1, kIoStd, kIo3gSdi, kIo1080p50);
            if (ZqFailed(r))
                return r;
        }
    }
    // The links are 3G-SDI: rate code 2.
    ZQAPI_RESULT r = m_Slaves->AttachPorts(others, 2, m_Exclusive);
    return ZqSuccess(r) ? m_Slaves->SetOperationalMode(0) : r;
}

ZQAPI_RESULT MxChannelMemlessRx::SetIoConfig(ZqIoConfigItem& record)
{
    const ZQAPI_RESULT r = MxChannelMemless::SetIoConfig(record);
    // Keeps the flag in step with the port; Configure hands it to the block and GetRxStatus uses
    // it to read the status.
    if (ZqSuccess(r) && record.m_Group == kIoDownscale)
        m_Scale12gTo3g = record.m_Value == kIoScale12gTo3g;
    return r;
}

ZQAPI_RESULT MxChannelMemlessRx::GetRxStatus(ZqChsdirxStatus& status)
{
    status = ZqChsdirxStatus();
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    return m_Pal->GetRxStatus(status, m_Scale12gTo3g);
}

ZQAPI_RESULT MxChannelMemlessRx::Detach()
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    // Reception is stopped first, so the block no longer writes when the ring behind `m_Pal` goes.
    // The results are ignored: the teardown runs to its end even when the hardware does not
    // answer.
    Stop();
    m_Pal->Clear();
    delete m_Pal;
    m_Pal = nullptr;
    // The slave ports drive blocks of the description's device: they go before it.
    m_Slaves.reset();
    m_OwnedDevice.reset();
    m_PortDesc.Clear();
    m_Exclusive = false;
    m_Ports.clear();
    AlignedFree(m_Scratch);
    m_Scratch = nullptr;
    m_State = -1;
    m_Coded = MxCodedFramePropsSdi(ZqVideoStandard{});
    m_Standard = MxVidStdPropsSdi();
    m_Geometry = MxSdiLineGeometry();
    return ZQAPI_OK;
}

ZQAPI_RESULT MxChannelMemlessRx::Configure(const MxVidStdPropsSdi& standard, std::int32_t frames)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    if (m_State != 0)
        return ZQAPI_E_NOT_IDLE;
    if (!standard.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    const MxCodedFramePropsSdi coded(standard);
    // Made invalid up front and set again only at the end. If any step between fails, StartAt
    // answers ZQAPI_E_NO_VIDSTD and no run starts with half of the settings changed.
    m_Coded = MxCodedFramePropsSdi(ZqVideoStandard{});
    ZQAPI_RESULT r = ApplyPortStandard(standard, 1);
    if (ZqSuccess(r))
        r = CreateSlavePorts();
    if (ZqFailed(r))
        return r;
    std::int32_t bits = 0;
    r = m_Pal->GetWordWidth(bits);
    if (ZqFailed(r))
        return r;
    MxSdiLineGeometry g;
    r = ComputeRxLineLayout(g, standard, bits);
    if (ZqFailed(r))
        return r;
    // A line across the ring end is copied whole into the scratch line.
    if (g.m_Layout.m_LineBytes > MX_RX_SCRATCH_BYTES)
        return ZQAPI_E_BUF_TOO_LARGE;
    const bool is4k = standard.Is4k();
    ZqChsdirxConfig c;
    c.m_Ports = m_Ports;
    // One frame in the ring is its header plus all of its lines; the ring is sized in such frames.
    c.m_RingSize = ComputeDmaBufferSize(frames, std::int64_t(g.m_Lines) * g.m_Layout.m_LineBytes + g.m_HeaderBytes);
    // At 25 frames this is 1,000,000 / 25 / 4 = 10000 µs; at 60000/1001 it is 16683 / 4 = 4170 µs,
    // both divisions rounding down.
    c.m_QuarterPeriodUs =
        std::int32_t(std::int64_t(coded.m_FrameRateDen) * 1000000 / std::max(coded.m_FrameRateNum, 1) / 4);
    // For 4K the block is told lines of twice the symbols and half as many of them, so the product
    // stays the same. The geometry kept by the channel still counts all lines.
    c.m_HancSymbols = coded.GetNumHancSyms(true) * (is4k ? 2 : 1);
    c.m_ActiveSymbols = coded.GetNumVideoSyms() * (is4k ? 2 : 1);
    c.m_Lines = coded.GetNumLines() / (is4k ? 2 : 1);
    c.m_SdiRate = MxSdiHeaderRateOf(standard);
    c.m_Interlaced = coded.IsInterlaced();
    c.m_Scale12gTo3g = m_Scale12gTo3g;
    // The ring of an earlier run goes first: each run configures its own.
    m_Pal->Clear();
    r = m_Pal->Configure(c);
    if (ZqFailed(r))
        return r;
    // The channel's own geometry changes only after the block accepted the configuration, so the
    // two describe the same ring.
    m_Geometry = g;
    m_Coded = coded;
    m_Standard = standard;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxChannelMemlessRx::DoIdleToStandby()
{
    // The slave ports run from standby on; the block's DMA stays off until run.
    const ZQAPI_RESULT r = m_Slaves ? m_Slaves->SetOperationalMode(2) : ZQAPI_OK;
    if (ZqFailed(r))
        return r;
    return m_Pal->GetRingStart() != nullptr ? m_Pal->SetRxState(0) : ZQAPI_OK;
}

ZQAPI_RESULT MxChannelMemlessRx::DoStandbyToIdle()
{
    const ZQAPI_RESULT r = m_Slaves ? m_Slaves->SetOperationalMode(2) : ZQAPI_OK;
    if (ZqFailed(r))
        return r;
    return m_Pal->GetRingStart() != nullptr ? m_Pal->SetRxState(0) : ZQAPI_OK;
}

ZQAPI_RESULT MxChannelMemlessRx::DoStandbyToRun()
{
    const ZQAPI_RESULT r = m_Slaves ? m_Slaves->SetOperationalMode(2) : ZQAPI_OK;
    if (ZqFailed(r))
        return r;
    // No check for a ring here, unlike in the other steps: Run and Standby refuse to start before
    // Configure has made one.
    return m_Pal->SetRxState(1);
}

ZQAPI_RESULT MxChannelMemlessRx::GetLines(std::int32_t max, MxSdiLineDesc* descs, std::int32_t skip,
                                          std::int32_t& count)
{
    count = 0;
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    const std::int64_t L = m_Geometry.m_Layout.m_LineBytes;
    std::int64_t W = 0, K = 0;
    // `W` is the number of bytes waiting and `K` how many of them lie before the ring's end. The
    // read position is not moved: the lines stay valid until ReleaseLines gives them back.
    const std::uint8_t* read = m_Pal->GetReadPointer(W, K);
    if (read == nullptr || L <= 0 || max <= 0 || descs == nullptr)
        return ZQAPI_OK;
    auto* ring = const_cast<std::uint8_t*>(m_Pal->GetRingStart());
    auto* start = const_cast<std::uint8_t*>(read);
    const std::int64_t d = std::int64_t(std::max(skip, 0)) * L;
    if (d >= W)
        return ZQAPI_OK;
    // With 100-byte lines, W = 500 and K = 250, a skip of 1 leaves W = 400 and K = 150. A skip of
    // 3 passes the ring's end: the start becomes ring + 50, and the remaining 200 bytes are
    // contiguous, since waiting data wraps at most once.
    if (d > 0 && d < K) {
        start += d;
        W -= d;
        K -= d;
    } else if (d >= K && d > 0) {
        start = ring + (d - K);
        W -= d;
        K = W;
    }
    // Rounded down, so a line that has only partly arrived is not offered yet.
    const std::int32_t n = std::int32_t(std::min<std::int64_t>(W / L, max));
    // A line the ring's end splits is gathered into the scratch line.
    DescribeRun(descs, n, start, K, ring, m_Scratch, true);
    count = n;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxChannelMemlessRx::ReleaseLines(std::int32_t count)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    // -1 drops everything received so far by moving the read position up to the write position.
    // That may lie in the middle of a line, so SyncToFrameHeader is the way to find the next
    // frame. Other negative counts release nothing.
    if (count == -1)
        return m_Pal->SetReadPointer(m_Pal->GetWritePointer());
    return m_Pal->AdvanceReadPointer(std::int64_t(std::max(count, 0)) * m_Geometry.m_Layout.m_LineBytes);
}

std::int64_t MxChannelMemlessRx::GetNumLinesAvailable()
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    // Only whole lines are counted, and 0 is returned before a geometry is set. Error codes come
    // back through the same return value.
    std::int64_t waiting = 0;
    m_Pal->GetLoad(waiting);
    return m_Geometry.m_Layout.m_LineBytes > 0 ? waiting / m_Geometry.m_Layout.m_LineBytes : 0;
}

ZQAPI_RESULT MxChannelMemlessRx::CheckFrameHeader(const std::uint8_t* header, std::int64_t& frameNumber,
                                                  ZqTimeOfDay& time) const
{
    // Without the marker, neither the number nor the time is written. In the two later error cases
    // both are, so a caller that must keep its expected number passes a copy, as SyncToFrameHeader
    // does.
    if (Get32(header) != MX_SDI_FRAME_MARKER)
        return ZQAPI_E_OUT_OF_SYNC;
    const std::uint32_t word = Get32(header + 4);
    time.m_Seconds = Get32(header + 8);
    time.m_Nanoseconds = Get32(header + 12);
    // The second word has the 16-bit frame number in its upper half and the 4K flag in bits 4 to
    // 7: 0x00050010 is frame 5 with flag 1.
    const std::int64_t number = std::int64_t(word >> 16);
    const std::int32_t flag = std::int32_t((word >> 4) & 0xF);
    // `frameNumber` comes in as the expected number, with -1 accepting any. Only its low 16 bits
    // count, so 0x10005 matches a header with 5. It goes out as the 16-bit number, without the
    // upper part.
    const bool same = frameNumber == -1 || (frameNumber & 0xFFFF) == number;
    frameNumber = number;
    if (!same)
        return ZQAPI_E_INVALID;
    return flag == m_Geometry.m_Is4k ? ZQAPI_OK : ZQAPI_E_INVALID_FORMAT;
}

ZQAPI_RESULT MxChannelMemlessRx::ReadFrameHeader(std::int64_t& frameNumber, ZqTimeOfDay& time, bool peek)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    alignas(8) std::uint8_t header[64] = {};
    // At least the 16 bytes that CheckFrameHeader reads, even before a geometry exists, and at
    // most the size of the buffer.
    const std::int64_t bytes = std::clamp<std::int64_t>(m_Geometry.m_HeaderBytes, 16, 64);
    // Read consumes the header with its padding, so the read position is then at the frame's first
    // line; this happens before the check, and so also for a header that fails it. With `peek` the
    // position stays.
    const ZQAPI_RESULT r = peek ? m_Pal->Peek(header, bytes) : m_Pal->Read(header, bytes);
    if (ZqFailed(r))
        return r;
    return CheckFrameHeader(header, frameNumber, time);
}

ZQAPI_RESULT MxChannelMemlessRx::SyncToFrameHeader(std::int64_t& frameNumber, ZqTimeOfDay& time, std::int64_t limit)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    // Headers start on a word, so the search moves by whole words. The floor of 4 keeps the step
    // from being 0 before a geometry is set.
    const std::int64_t word = std::max(m_Geometry.m_WordBytes, 4);
    const std::int64_t H = std::clamp<std::int64_t>(m_Geometry.m_HeaderBytes, 16, 64);
    for (;;) {
        std::int64_t W = 0, K = 0;
        const std::uint8_t* p = m_Pal->GetReadPointer(W, K);
        if (p == nullptr)
            return ZQAPI_E_NOT_FOUND;
        if (limit != -1) {
            // With a limit, only that many bytes count as present. If the limit ends before the
            // ring does, `W` equals `K` and the search ends after this pass.
            W = std::min(W, limit);
            K = std::min(K, limit);
        }
        const std::int64_t scan = K / H * H;
        std::int64_t h = scan;
        bool found = false;
        for (std::int64_t off = 0; off + H <= scan; off += word) {
            std::int64_t n = frameNumber;
            if (ZqSuccess(CheckFrameHeader(p + off, n, time))) {
                frameNumber = n;
                h = off;
                found = true;
                break;
            }
            if (Get32(p + off) == MX_SDI_FRAME_MARKER)
                frameNumber = n;  // a marker with another number: later candidates are compared with it
        }
        // `W <= K` means nothing lies beyond the ring's end, so there is no second part to search.
        // When found, the position is moved to the header but not past it, and ReadFrameHeader can
        // then read it.
        if (found || W <= K) {
            if (h > 0)
                m_Pal->AdvanceReadPointer(h);
            return found ? ZQAPI_OK : ZQAPI_E_NOT_FOUND;
        }
        m_Pal->AdvanceReadPointer(h);
        // Fewer than `H` bytes are left before the ring's end, so a header here may continue at
        // the ring's start. Peek joins both parts in a local buffer, which the direct look at ring
        // memory cannot do.
        alignas(8) std::uint8_t header[64] = {};
        std::int64_t n = frameNumber;
        if (ZqSuccess(m_Pal->Peek(header, H)) && ZqSuccess(CheckFrameHeader(header, n, time))) {
            frameNumber = n;
            return ZQAPI_OK;
        }
        m_Pal->AdvanceReadPointer(word);
        if (limit != -1) {
            // The limit shrinks by the bytes passed over in this round, so it bounds the whole
            // search and not a single pass.
            limit -= h + word;
            if (limit <= 0)
                return ZQAPI_E_NOT_FOUND;
        }
    }
}

ZQAPI_RESULT MxChannelMemlessRx::WaitFrameEvent(MxFrameEvent& event, std::int32_t timeoutMs)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = m_Pal->WaitFrameEvent(timeoutMs, event.m_Value, event.m_Second, event.m_Flags);
    if (ZqFailed(r))
        return r;
    // The event carries 16 bits of the number; the counter set by StartAt supplies the rest, which
    // is why events have to be taken often enough to see each wrap.
    event.m_FrameNumber = ExtendFrameNumber(std::uint16_t(event.m_Value & 0xFFFF));
    return ZQAPI_OK;
}

// ---- Transmit ----

MxChannelMemlessTx::~MxChannelMemlessTx()
{
    if (IsAttached())
        Detach();
}

ZQAPI_RESULT MxChannelMemlessTx::Attach(IZqSdiTxDevice* device, const std::vector<std::int32_t>& ports,
                                        bool quadLink, bool quadSwitch, std::vector<std::int32_t> delays)
{
    if (IsAttached())
        return ZQAPI_E_ATTACHED;
    if (ports.empty() || device == nullptr)
        return ZQAPI_E_INVALID_PORT;
    m_Scratch = AllocScratch(MX_TX_SCRATCH_BYTES);
    m_Header = AllocScratch(83);
    // Either allocation may have failed, so both pointers are given back and cleared before
    // leaving.
    if (m_Scratch == nullptr || m_Header == nullptr) {
        AlignedFree(m_Scratch);
        AlignedFree(m_Header);
        m_Scratch = m_Header = nullptr;
        return ZQAPI_E_OUT_OF_MEM;
    }
    m_Device = device;
    m_MainIndex = 0;
    m_Dma = new ZqPalCDMAC_Tx(device);
    m_Exclusive = true;
    m_Ports = ports;
    m_Delays = std::move(delays);
    // One delay for each port, missing ones being 0, so that `m_Ports[i]` and the delay at `i`
    // belong together in Configure.
    m_Delays.resize(ports.size(), 0);
    m_QuadLink = quadLink;
    m_QuadSwitch = quadSwitch;
    m_State = -1;
    ZQAPI_RESULT r = SetState(0);
    // A ring of the smallest size ComputeDmaBufferSize gives; Configure replaces it by one that
    // fits the standard.
    if (ZqSuccess(r))
        r = m_Dma->AllocDmaBuffer(0x800000);
    if (ZqSuccess(r) && m_QuadSwitch)
        r = m_Device->SetSwitch(ZqSdiTxBlock::QuadSwitch, 0, 0);
    if (ZqSuccess(r))
        r = m_Device->SetTxpOptions(1, 1, 1);
    if (ZqFailed(r))
        Detach();
    return r;
}

ZQAPI_RESULT MxChannelMemlessTx::Attach(const MxPortImpl& port)
{
    if (IsAttached())
        return ZQAPI_E_ATTACHED;
    const MxPortImpl::Entry* main = nullptr;
    ZQAPI_RESULT r = CheckPortDesc(port, main);
    if (ZqFailed(r))
        return r;
    ZqBb2Device* bb2 = main->m_Device->GetBb2Device();
    Device* card = main->m_Device->GetClassicDevice();
    if (bb2 == nullptr && (card == nullptr || !card->IsMemless()))
        return ZQAPI_E_NOT_SUPPORTED;
    std::vector<std::int32_t> numbers, delays;
    std::size_t mainIndex = 0;
    for (const MxPortImpl::Entry& entry : port.m_Ports) {
        // The main port need not be the first one; its index is kept to find its output delay
        // among those of all ports.
        if (&entry == main)
            mainIndex = numbers.size();
        numbers.push_back(entry.m_Port);
        delays.push_back(entry.m_Option2);
    }
    const bool quadLink = PortHas(port.m_Ports.front(), kCapQuadLink);
    // The other links of a quad-link output: outputs of 3G-SDI 1080p50, slave ports of the chain.
    std::vector<std::int32_t> others;
    if (port.m_Ports.size() == 4 && quadLink)
        for (const MxPortImpl::Entry& entry : port.m_Ports)
            if (&entry != main)
                others.push_back(entry.m_Port);
    // The other links are set to output before the chain is bound, so that their transmit
    // functions are claimed on ports already configured for it.
    for (const std::int32_t other : others) {
        r = main->m_Device->SetIoConfig(other - 1, kIoDir, kIoOutput, kIoOutput);
        if (ZqSuccess(r))
            r = main->m_Device->SetIoConfig(other - 1, kIoStd, kIo3gSdi, kIo1080p50);
        if (ZqFailed(r))
            return r;
    }
    std::unique_ptr<IZqSdiTxDevice> device;
    bool quadSwitch = false;
    if (bb2 != nullptr) {
        auto d = std::make_unique<Bb2SdiTxDevice>();
        r = d->Bind(*bb2, main->m_Port);
        if (ZqSuccess(r))
            r = d->AttachSlavePorts(others);
        // These ports have no quad-link master switch of their own.
        device = std::move(d);
    } else {
        auto d = std::make_unique<FbSdiTxDevice>();
        r = d->Bind(*card, main->m_Port, quadLink);
        // Without quad links the outputs bound to the main port are the slave ports.
        if (ZqSuccess(r) && others.empty() && !quadLink)
            r = d->FindSlavePorts(others);
        if (ZqSuccess(r))
            r = d->AttachSlavePorts(others);
        // Asked before `d` is moved away, as the base interface it then goes to is not used for
        // this question.
        quadSwitch = d->HasQuadSwitch();
        device = std::move(d);
    }
    if (ZqFailed(r))
        return r;
    m_OwnedDevice = std::move(device);
    m_PortDesc = port;
    r = Attach(m_OwnedDevice.get(), numbers, quadLink, quadSwitch, delays);
    // Has to follow the inner Attach, which sets the index to 0.
    m_MainIndex = mainIndex;
    if (ZqSuccess(r) && PortHas(port.m_Ports.front(), CapOf(kIoDmaTestMode))) {
        ZqIoConfigItem record{main->m_Port, kIoDmaTestMode, kIoFalse, -1, -1, -1};
        r = SetIoConfig(record);
    }
    if (ZqFailed(r)) {
        if (IsAttached())
            Detach();
        m_OwnedDevice.reset();
        m_PortDesc.Clear();
    }
    return r;
}

ZQAPI_RESULT MxChannelMemlessTx::SetIoConfig(ZqIoConfigItem& record)
{
    ZQAPI_RESULT r = MxChannelMemless::SetIoConfig(record);
    // Only a change of standard is passed on. A channel on a bare block device has no description
    // whose device could be asked, and stops here.
    if (ZqFailed(r) || record.m_Group != kIoStd || !m_OwnedDevice)
        return r;
    // The slave ports carry the same standard.
    const MxPortImpl::Entry& first = m_PortDesc.m_Ports.front();
    for (const std::int32_t port : m_Device->GetSlavePorts()) {
        // The base call has already configured this port and written its number into the record.
        if (port == record.m_Port)
            continue;
        r = first.m_Device->SetIoConfig(port - 1, record.m_Group, record.m_Value, record.m_SubValue);
        if (ZqFailed(r))
            return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxChannelMemlessTx::Detach()
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    // The ring is freed only after the DMA channel was taken down to idle. In the unknown state of
    // a failed attach, or when idle already, there is nothing to stop.
    if (m_State > 0)
        SetState(0);
    m_Dma->FreeDmaBuffer();
    delete m_Dma;
    // The DMA object works on the device, so it goes before the device is released.
    m_Dma = nullptr;
    m_Device = nullptr;
    m_MainIndex = 0;
    m_OwnedDevice.reset();
    m_PortDesc.Clear();
    m_Exclusive = false;
    m_Ports.clear();
    AlignedFree(m_Scratch);
    AlignedFree(m_Header);
    m_Scratch = m_Header = nullptr;
    m_State = -1;
    m_Restart = true;
    m_Coded = MxCodedFramePropsSdi(ZqVideoStandard{});
    m_Standard = MxVidStdPropsSdi();
    m_Geometry = MxSdiLineGeometry();
    return ZQAPI_OK;
}

ZQAPI_RESULT MxChannelMemlessTx::Configure(const MxVidStdPropsSdi& standard, std::int32_t frames)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    if (m_State != 0)
        return ZQAPI_E_NOT_IDLE;
    if (!standard.IsValid())
        return ZQAPI_E_NO_VIDSTD;
    const MxCodedFramePropsSdi coded(standard);
    // As in the receive channel, the old standard is withdrawn first, and a failure further down
    // leaves a channel that refuses to start until it is configured again.
    m_Coded = MxCodedFramePropsSdi(ZqVideoStandard{});
    ZQAPI_RESULT r = ApplyPortStandard(standard, 0);
    if (ZqFailed(r))
        return r;
    // A quarter of the lines, rounded up, plus one: 1125 lines give 282 + 1 = 283.
    r = m_Device->SetTxfThreshold((coded.GetNumLines() + 3) / 4 + 1, 1);
    if (ZqFailed(r))
        return r;
    std::int32_t bits = 0;
    r = m_Device->GetTxfWordWidth(bits);
    if (ZqFailed(r))
        return r;
    MxSdiLineGeometry g;
    r = ComputeTxLineLayout(g, standard, bits);
    if (ZqFailed(r))
        return r;
    // A line across the ring end is written whole into the scratch line first.
    if (g.m_Layout.m_LineBytes > MX_TX_SCRATCH_BYTES)
        return ZQAPI_E_BUF_TOO_LARGE;
    // The header is prepared once for each configuration, padding zeroed. For each frame only the
    // number changes.
    std::memset(m_Header, 0, 83);
    MxMakeTxFrameHeader(m_Header, standard, g, 0);
    // Output delays: samples to nanoseconds at the link's sample rate.
    const MxFramePropsSdi& link = standard.m_FrameProps;
    // Two symbols make one sample. With 5,940,000 symbols in a frame of 40,000,000 ns there are
    // 2,970,000 samples, so a delay of 2640 samples becomes 35555 ns, rounded down.
    const std::int64_t samples = std::max<std::int64_t>(link.GetNumSymsPerFrame() / 2, 1);
    m_DelaysNs.assign(m_Delays.size(), 0);
    for (std::size_t i = 0; i < m_Delays.size(); ++i)
        m_DelaysNs[i] = std::int32_t(std::int64_t(m_Delays[i]) * link.m_FramePeriodNs / samples);
    if (!m_DelaysNs.empty()) {
        const std::size_t main = std::min(m_MainIndex, m_DelaysNs.size() - 1);
        r = m_Device->SetPhyDelay(m_DelaysNs[main]);
        // The other ports' delays go to those of them the chain drives as slave ports.
        const std::vector<std::int32_t> slaves = m_Device->GetSlavePorts();
        std::vector<std::pair<std::int32_t, std::int32_t>> others;
        for (std::size_t i = 0; i < m_DelaysNs.size(); ++i)
            if (i != main && std::find(slaves.begin(), slaves.end(), m_Ports[i]) != slaves.end())
                others.emplace_back(m_Ports[i], m_DelaysNs[i]);
        if (ZqSuccess(r))
            r = m_Device->SetSlaveDelays(others);
        // Without quad links the slave ports are outputs bound to the main port, so they are also
        // given the main port's delay.
        if (ZqSuccess(r) && !m_QuadLink)
            r = m_Device->SetSlaveMasterDelay(m_DelaysNs[main]);
        if (ZqFailed(r))
            return r;
    }
    // The old ring is freed before the new one is allocated, so the two never exist together. If
    // the allocation fails the channel has no ring, and the standard withdrawn above keeps it from
    // starting.
    m_Dma->FreeDmaBuffer();
    r = m_Dma->AllocDmaBuffer(ComputeDmaBufferSize(frames, std::int64_t(g.m_Lines) * g.m_Layout.m_LineBytes +
                                                               g.m_HeaderBytes));
    if (ZqFailed(r))
        return r;
    if (m_QuadLink) {
        m_FourLinks = standard.GetNumLinks() == 4;
        // Four links select position 1 on the demultiplexer's side of both switches, sending the
        // signal through it; with fewer links both stay at 0 and lead past it. The two must agree,
        // or the path is broken. Demux uses `m_FourLinks` for the mode.
        r = m_Device->SetSwitch(ZqSdiTxBlock::DemuxIn, 0, m_FourLinks ? 1 : 0);
        if (ZqSuccess(r))
            r = m_Device->SetSwitch(ZqSdiTxBlock::DemuxOut, m_FourLinks ? 1 : 0, 0);
        if (ZqFailed(r))
            return r;
    }
    m_Geometry = g;
    m_Coded = coded;
    m_Standard = standard;
    return ZQAPI_OK;
}

ZQAPI_RESULT MxChannelMemlessTx::Demux(std::int32_t mode, bool outputFirst)
{
    if (!m_QuadLink)
        return ZQAPI_OK;
    // The switches around the demultiplexer; the demultiplexer itself runs only for four links.
    ZQAPI_RESULT r = m_Device->SetMode(outputFirst ? ZqSdiTxBlock::DemuxOut : ZqSdiTxBlock::DemuxIn, mode);
    if (ZqSuccess(r))
        r = m_Device->SetMode(ZqSdiTxBlock::Demux12g, m_FourLinks ? mode : 0);
    if (ZqSuccess(r))
        r = m_Device->SetMode(outputFirst ? ZqSdiTxBlock::DemuxIn : ZqSdiTxBlock::DemuxOut, mode);
    return r;
}

// The path from the burst FIFO to the protocol block, in that order, switched to run.
ZQAPI_RESULT MxChannelMemlessTx::RunPath()
{
    ZQAPI_RESULT r = m_Device->SetMode(ZqSdiTxBlock::BurstFifo, 2);
    if (ZqSuccess(r))
        r = m_Device->SetMode(ZqSdiTxBlock::SdiTxf, 2);
    if (ZqSuccess(r) && m_QuadSwitch)
        r = m_Device->SetMode(ZqSdiTxBlock::QuadSwitch, 2);
    if (ZqSuccess(r))
        r = Demux(2, false);
    if (ZqSuccess(r))
        r = m_Device->SetMode(ZqSdiTxBlock::SdiTxp, 2);
    return r;
}

// From the physical layer back to the DMA channel: the physical layer and the slave ports to
// `phy`, the protocol block down to the burst FIFO to `path`, then the DMA channel's state.
ZQAPI_RESULT MxChannelMemlessTx::StopPath(std::int32_t phy, std::int32_t path, std::int32_t dmaState)
{
    ZQAPI_RESULT r = m_Device->SetMode(ZqSdiTxBlock::SdiTxPhy, phy);
    if (ZqSuccess(r))
        r = m_Device->SetMode(ZqSdiTxBlock::Slaves, phy);
    if (ZqSuccess(r))
        r = m_Device->SetMode(ZqSdiTxBlock::SdiTxp, path);
    if (ZqSuccess(r) && m_QuadSwitch)
        r = m_Device->SetMode(ZqSdiTxBlock::QuadSwitch, path);
    if (ZqSuccess(r))
        r = Demux(path, true);
    if (ZqSuccess(r))
        r = m_Device->SetMode(ZqSdiTxBlock::SdiTxf, path);
    if (ZqSuccess(r))
        r = m_Device->SetMode(ZqSdiTxBlock::BurstFifo, path);
    if (ZqSuccess(r))
        r = m_Dma->SetTxState(dmaState);
    return r;
}

ZQAPI_RESULT MxChannelMemlessTx::DoIdleToStandby()
{
    // Emptied first, so that no data of an earlier run is sent. The DMA and the path then run
    // already in standby, and committed lines can move towards the output while the physical
    // layer, set last, is only at standby.
    ZQAPI_RESULT r = m_Dma->ClearFifo();
    if (ZqSuccess(r))
        r = m_Dma->SetTxState(3);
    if (ZqSuccess(r))
        r = RunPath();
    if (ZqSuccess(r))
        r = m_Device->SetMode(ZqSdiTxBlock::Slaves, 1);
    if (ZqSuccess(r))
        r = m_Device->SetMode(ZqSdiTxBlock::SdiTxPhy, 1);
    return r;
}

ZQAPI_RESULT MxChannelMemlessTx::DoStandbyToIdle()
{
    // Everything goes to idle, the DMA channel last, so no block further down loses its source
    // while it is still running.
    return StopPath(0, 0, 1);
}

ZQAPI_RESULT MxChannelMemlessTx::DoStandbyToRun()
{
    // Let the FIFO fill to three quarters before the output starts (five looks at most).
    std::int64_t size = 0, level = 0;
    m_Device->GetFifo(size, level);
    // A size of 0 means the device cannot tell it, and the ring's size is used for the target. A
    // FIFO of 1000 bytes gives a target of 750.
    const std::int64_t target = (size > 0 ? size : m_Dma->GetSize()) * 3 / 4;
    for (int i = 0; i < 5 && level < target; ++i)
        m_Device->GetFifo(size, level);
    ZQAPI_RESULT r = m_Dma->SetTxState(3);
    if (ZqSuccess(r))
        r = RunPath();
    // The reset, the FIFO settings and the flags come before the outputs. The outputs start last,
    // the slave ports ahead of the main port, with the whole path already running behind them.
    if (ZqSuccess(r))
        r = m_Dma->ResetChannel();
    if (ZqSuccess(r))
        r = m_Device->ConfigureFifo(1, 1);
    if (ZqSuccess(r))
        r = m_Device->ClearFifoFlags(2);
    if (ZqSuccess(r))
        r = m_Device->SetMode(ZqSdiTxBlock::Slaves, 2);
    if (ZqSuccess(r))
        r = m_Device->SetMode(ZqSdiTxBlock::SdiTxPhy, 2);
    return r;
}

ZQAPI_RESULT MxChannelMemlessTx::DoRunToStandby()
{
    // Only the physical layers drop to standby; the path and the DMA channel keep running, so a
    // return to run finds them active.
    return StopPath(1, 2, 3);
}

std::int32_t MxChannelMemlessTx::FillDescs(std::int64_t offset, std::int32_t max, MxSdiLineDesc* descs,
                                           bool useCapacity)
{
    const std::int64_t L = m_Geometry.m_Layout.m_LineBytes;
    std::int64_t D = 0;
    std::uint8_t* at = m_Dma->GetAddress(offset, D);
    if (at == nullptr || L <= 0 || max <= 0 || descs == nullptr)
        return 0;
    // Either the whole capacity or just the free space. With the capacity, the result may include
    // lines that are queued and not sent yet, and the caller must know which of them it may write.
    std::int64_t S = m_Dma->GetCapacity();
    if (!useCapacity)
        m_Dma->GetLoad(S);
    std::int64_t ignored = 0;
    std::uint8_t* ring = m_Dma->GetAddress(0, ignored);
    const std::int32_t n = std::int32_t(std::min<std::int64_t>(S / L, max));
    // A line the ring's end splits is written into the scratch line; committing it spreads it.
    DescribeRun(descs, n, at, D, ring, m_Scratch, false);
    return n;
}

ZQAPI_RESULT MxChannelMemlessTx::GetLineBuffers(std::int32_t max, MxSdiLineDesc* descs, std::int32_t& count)
{
    count = 0;
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    // The write position does not move: the caller fills the lines and hands the same descriptors,
    // in order, to CommitLines.
    count = FillDescs(m_Dma->GetWritePosition(), max, descs, false);
    return ZQAPI_OK;
}

ZQAPI_RESULT MxChannelMemlessTx::GetAllLineBuffers(std::int32_t max, MxSdiLineDesc* descs)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    FillDescs(m_Dma->GetWritePosition(), max, descs, true);
    return ZQAPI_OK;
}

void MxChannelMemlessTx::GetLineBuffersAt(std::int64_t offset, std::int32_t index, std::int32_t max,
                                          MxSdiLineDesc* descs)
{
    if (!IsAttached() || m_Dma->GetSize() <= 0)
        return;
    const std::int64_t H = m_Geometry.m_HeaderBytes;
    const std::int64_t frame = H + std::int64_t(m_Geometry.m_Lines) * m_Geometry.m_Layout.m_LineBytes;
    // Treats the ring as frames laid one after another from offset 0, each with its header, and
    // addresses the first line of frame `index`. With H = 32 and 1125 lines of 5000 bytes a frame
    // has 5,625,032 bytes; frame 2 starts its lines at 11,250,096, which in a ring of 8,388,608
    // bytes is 2,861,488.
    FillDescs((H + std::int64_t(index) * frame + offset) % m_Dma->GetSize(), max, descs, true);
}

ZQAPI_RESULT MxChannelMemlessTx::CommitLines(std::int32_t count, const MxSdiLineDesc* descs, bool checkSpace)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    if (count <= 0)
        return ZQAPI_OK;
    const std::int64_t L = m_Geometry.m_Layout.m_LineBytes;
    // Checked before anything is written or moved. Without the check the caller vouches for the
    // space.
    if (checkSpace) {
        std::int64_t freeBytes = 0;
        m_Dma->GetLoad(freeBytes);
        if (freeBytes < std::int64_t(count) * L)
            return ZQAPI_E_BUF_TOO_LARGE;
    }
    std::int64_t pending = 0;
    for (std::int32_t i = 0; i < count;) {
        const MxSdiLineDesc& d = descs[i];
        if (d.m_InRing) {
            // The run count may reach past the lines being committed, so it is cut to those left;
            // at least 1 keeps the loop moving. Lines in the ring need no copy, their bytes are
            // only added up.
            const std::int32_t run = std::max(1, std::min(d.m_RunCount, count - i));
            pending += std::int64_t(run) * L;
            i += run;
            continue;
        }
        // The lines before this one must be committed first, because the copy goes to the write
        // position, which has to stand at the split line.
        ZQAPI_RESULT r = m_Dma->AdvanceWritePointer(pending);
        if (ZqFailed(r))
            return r;
        // The start of the scratch line. All of its segments lie behind one another, so `L` bytes
        // from here are the whole line.
        const std::uint8_t* src = d.m_Prefix != nullptr ? d.m_Prefix : d.m_Hanc[0].m_Data;
        std::int64_t toEnd = 0;
        std::uint8_t* dst = m_Dma->GetAddress(m_Dma->GetWritePosition(), toEnd);
        std::int64_t ignored = 0;
        std::uint8_t* ring = m_Dma->GetAddress(0, ignored);
        if (dst == nullptr || src == nullptr)
            return ZQAPI_E_INVALID_BUF;
        // Up to the ring's end, with the rest going to its start: a 100-byte line with 50 bytes to
        // the end is copied as 50 and 50. The line itself is committed with the next advance,
        // through `pending`.
        const std::int64_t first = std::min(L, toEnd);
        std::memcpy(dst, src, std::size_t(first));
        std::memcpy(ring, src + first, std::size_t(L - first));
        pending = L;
        ++i;
    }
    return m_Dma->AdvanceWritePointer(pending);
}

ZQAPI_RESULT MxChannelMemlessTx::WriteFrameHeader(std::uint16_t frameNumber, std::int64_t& ringOffset)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    // Taken before the write, so the caller gets the offset of the header itself. The write covers
    // the padded size, which puts the first line on a word boundary.
    ringOffset = m_Dma->GetWritePosition();
    Put16(m_Header + 8, frameNumber);
    return m_Dma->WriteData(m_Header, m_Geometry.m_HeaderBytes);
}

std::int64_t MxChannelMemlessTx::GetLevels(std::int64_t& queued)
{
    queued = 0;
    if (!IsAttached() || m_Geometry.m_Layout.m_LineBytes <= 0)
        return 0;
    std::int64_t freeBytes = 0;
    m_Dma->GetLoad(freeBytes);
    const std::int64_t L = m_Geometry.m_Layout.m_LineBytes;
    // Both levels round down to whole lines: with a capacity of 1000, 450 bytes free and lines of
    // 100, 5 are queued and 4 are free. Headers in the ring count as queued bytes too.
    queued = (m_Dma->GetCapacity() - freeBytes) / L;
    return freeBytes / L;
}

bool MxChannelMemlessTx::IsPhyFlagSet()
{
    // The flag has a meaning only while the output runs; in other states, and when the status
    // cannot be read, the answer is false.
    if (!IsAttached() || m_State != 2)
        return false;
    std::int32_t status = 0;
    return ZqSuccess(m_Device->GetPhyStatus(status)) && status != 0;
}

ZQAPI_RESULT MxChannelMemlessTx::WaitFrameEvent(MxFrameEvent& event, std::int32_t timeoutMs)
{
    if (!IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = m_Device->WaitTxfEvent(timeoutMs, event.m_Value, event.m_Second, event.m_Flags,
                                                  event.m_Time, event.m_Flags2);
    if (ZqFailed(r))
        return r;
    // Asked: the extension of the receive side (a wrap forward when the last value was above
    // 0xFF00 and this one below 0x100). A transmitter started at 0x10002 that still names
    // frame 0xFFFE of its previous run would be read as frame 0x1FFFE; the nearest number is
    // taken instead.
    event.m_FrameNumber = ExtendFrameNumberNearest(std::uint16_t(event.m_Value & 0xFFFF));
    return ZQAPI_OK;
}

}  // namespace Zqapi
