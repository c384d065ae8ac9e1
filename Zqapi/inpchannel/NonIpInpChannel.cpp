#include "Zqapi/inpchannel/NonIpInpChannel.h"
#include "Zqapi/inpchannel/ReadStall.h"

#include "Zqapi/public/ZqUtilities.h"
#include "Zqapi/sdi/ZqSdiUtility.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

namespace Zqapi {

namespace {

constexpr std::int32_t kSdiModeBit = 0x1000;
constexpr std::int32_t kSdiCompressed = 0x2000;

// A word that delimits compressed frames.
bool NonIpIsMarker(std::uint32_t w) { return (w & 0x3FFFF) == 0x3FFFF; }

// The first marker at or after `from` whose time-stamp words fit before it; -1 without one.
std::int32_t NonIpFindMarker(const std::uint32_t* w, std::int32_t from, std::int32_t end, std::int32_t stampWords)
{
    for (std::int32_t i = std::max(from, stampWords); i < end; ++i)
        if (NonIpIsMarker(w[i])) return i;
    return -1;
}

// The marker that ends the frame whose marker is at `marker`, searched from `from` on. The next
// frame's time-stamp words lie between the two markers, so a marker-like word closer than that
// (a time stamp or data word of this frame, or this frame's own marker) ends nothing.
std::int32_t NonIpFindFrameEnd(const std::uint32_t* w, std::int32_t marker, std::int32_t from, std::int32_t end,
                               std::int32_t stampWords)
{
    return NonIpFindMarker(w, std::max(from, marker + stampWords + 1), end, stampWords);
}

}  // namespace

bool IsAcceptedNonIpRxMode(std::int32_t mode)
{
    const std::int32_t flags = 0x2000 | 0x4000 | 0x1000000 | 0x2000000;
    const std::int32_t base = mode & ~flags;
    switch (base) {
    case 17: case 18: case 19: case 20: case 21: case 24: case 25:
    case 0x1100: case 0x1200: return true;
    default: return false;
    }
}

NonIpInpChannel::NonIpInpChannel(std::int32_t portIndex) : PortInpChannel(portIndex) {}

NonIpInpChannel::~NonIpInpChannel()
{
    if (m_exclusive && m_portHal) m_portHal->ExclusiveAccess(2);
}

ZQAPI_RESULT NonIpInpChannel::Attach(Device* device, bool exclusive)
{
    ZQAPI_RESULT r = InpChannel::Attach(device, exclusive);
    if (ZqFailed(r)) return r;
    if (!m_portHal) return ZQAPI_E_NOT_SUPPORTED;
    if (exclusive) {
        r = m_portHal->ExclusiveAccess(1);
        if (ZqFailed(r)) return r;
        m_exclusive = true;
    }
    r = m_portHal->NotifyPortAttach(m_portIndex, exclusive);
    if (ZqFailed(r)) return r;
    r = m_device->GetIoConfig(m_portIndex, ZQIO_IODIR, m_dirItem.m_Value, m_dirItem.m_SubValue, m_dirItem.m_ParXtra0,
                              m_dirItem.m_ParXtra1);
    if (ZqFailed(r)) return r;
    r = m_device->GetIoConfig(m_portIndex, ZQIO_IOSTD, m_stdItem.m_Value, m_stdItem.m_SubValue, m_stdItem.m_ParXtra0,
                              m_stdItem.m_ParXtra1);
    if (ZqFailed(r)) return r;
    if (m_dirItem.m_Value != ZQIO_INPUT) return ZQAPI_E_NO_ZQ_INPUT;
    if (!exclusive) return ZQAPI_OK;
    r = Reset(0);
    if (ZqFailed(r)) return r;
    r = SetLoopBackMode(0);
    if (ZqFailed(r)) return r;
    return m_portHal->ClearFlags(-1);
}

ZQAPI_RESULT NonIpInpChannel::RefreshConfig()
{
    ZqIoConfigItem items[2] = {m_dirItem, m_stdItem};
    ZQAPI_RESULT r = GetIoConfig(items, 2);
    if (ZqFailed(r)) return r;
    m_dirItem = items[0];
    m_stdItem = items[1];
    std::int32_t mode = -1;
    r = GetRxMode(mode);
    if (ZqSuccess(r)) m_rxMode = mode;
    return r;
}

ZQAPI_RESULT NonIpInpChannel::SetIoConfigItem(std::int32_t group, std::int32_t value, std::int32_t subValue,
                                              std::int64_t extra0, std::int64_t extra1)
{
    const ZQAPI_RESULT r = InpChannel::SetIoConfigItem(group, value, subValue, extra0, extra1);
    if (ZqFailed(r)) return r;
    const ZqIoConfigItem item{m_portIndex + 1, group, value, subValue, extra0, extra1};
    if (group == ZQIO_IODIR) m_dirItem = item;
    if (group == ZQIO_IOSTD) m_stdItem = item;
    return r;
}

ZQAPI_RESULT NonIpInpChannel::SetLoopBackMode(std::int32_t on)
{
    return m_portHal ? m_portHal->SetLoopBackMode(on) : ZQAPI_E_NOT_ATTACHED;
}

ZQAPI_RESULT NonIpInpChannel::CheckReadArgs(const std::uint8_t* buffer, std::int32_t count)
{
    return CheckWordReadArgs(buffer, count);
}

ZQAPI_RESULT NonIpInpChannel::ClearFlags(std::int32_t flags) { return m_portHal->ClearFlags(flags); }
ZQAPI_RESULT NonIpInpChannel::GetFifoLoad(std::int32_t& bytes) { return m_portHal->GetFifoLoad(bytes); }
ZQAPI_RESULT NonIpInpChannel::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    return m_portHal->GetFlags(status, latched);
}
ZQAPI_RESULT NonIpInpChannel::GetMaxFifoSize(std::int32_t& bytes) { return m_portHal->GetMaxFifoSize(bytes); }
ZQAPI_RESULT NonIpInpChannel::GetRxControl(std::int32_t& value) { return m_portHal->GetRxControl(value); }

ZQAPI_RESULT NonIpInpChannel::GetRxMode(std::int32_t& mode)
{
    switch (m_stdItem.m_Value) {
    case ZQIO_ASI:
    case ZQIO_DEMOD:
    case ZQIO_SPI: return m_portHal->GetTsRxMode(mode);
    case ZQIO_SDI: return m_portHal->GetSdiRxMode(0, mode);
    case ZQIO_SPISDI: return m_portHal->GetSdiRxMode(1, mode);
    default: return ZQAPI_E_INVALID_STREAMFMT;
    }
}

ZQAPI_RESULT NonIpInpChannel::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                        std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    bit0 = bit1 = bit2 = -1;
    return m_portHal->GetStatus(packetSize, second, lock);
}

ZQAPI_RESULT NonIpInpChannel::GetTsRateBps(std::int32_t& rate) { return m_portHal->GetTsRateBps(rate); }

ZQAPI_RESULT NonIpInpChannel::LedControl(std::int32_t state)
{
    if (m_caps.Has(ZQCAP_IFADC)) return ZQAPI_E_NOT_SUPPORTED;
    return m_portHal->PortLedControl(state);
}

ZQAPI_RESULT NonIpInpChannel::PolarityControl(std::int32_t value) { return m_portHal->PolarityControl(value); }
ZQAPI_RESULT NonIpInpChannel::SetEqualiser(std::int32_t on) { return m_portHal->SetEqualiser(on); }

ZQAPI_RESULT NonIpInpChannel::Read(std::uint8_t* buffer, std::int32_t count)
{
    // The HAL copies what the FIFO holds: the bytes read so far are the progress.
    ReadStall stall(kReadStallMs, (m_rxMode & kSdiModeBit) != 0 ? 1 : 5);
    std::int32_t done = 0;
    while (done < count) {
        std::int32_t got = 0;
        const ZQAPI_RESULT r = m_portHal->Read(buffer + done, count - done, got);
        if (ZqFailed(r)) return r;
        done += got;
        if (done == count) break;
        if (!stall.Note(done)) return ZQAPI_E_TIMEOUT;
        stall.Pause();
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT NonIpInpChannel::Reset(std::int32_t mode)
{
    if (mode < 0 || mode > 1) return ZQAPI_E_INVALID_MODE;
    const ZQAPI_RESULT r = m_portHal->Reset(mode);
    if (ZqFailed(r)) return r;
    return m_portHal->ClearFlags(-1);
}

ZQAPI_RESULT NonIpInpChannel::SetRxControl(std::int32_t value) { return m_portHal->SetRxControl(value); }

ZQAPI_RESULT NonIpInpChannel::SetRxMode(std::int32_t mode)
{
    if (m_caps.Has(ZQCAP_IFADC)) return ZQAPI_E_NOT_SUPPORTED;
    if (!IsAcceptedNonIpRxMode(mode)) return ZQAPI_E_INVALID_MODE;
    ZQAPI_RESULT r = ZQAPI_OK;
    switch (m_stdItem.m_Value) {
    case ZQIO_ASI:
    case ZQIO_DEMOD:
    case ZQIO_SPI:
        if ((mode & 0x10) == 0) return ZQAPI_E_INVALID_STREAMFMT;
        if ((mode & 0x1F) == 24 && !m_caps.Has(ZQCAP_RAWASI)) return ZQAPI_E_INVALID_MODE;
        r = m_portHal->SetTsRxMode(mode);
        break;
    case ZQIO_SDI:
    case ZQIO_SPISDI:
        if ((mode & 0x1000) == 0) return ZQAPI_E_INVALID_STREAMFMT;
        if ((mode & 0x3000000) != 0 && !m_caps.Has(ZQCAP_SDITIME)) return ZQAPI_E_INVALID_MODE;
        r = m_portHal->SetSdiRxMode(m_stdItem.m_Value == ZQIO_SDI ? 0 : 1, mode);
        break;
    default: return ZQAPI_E_INVALID_STREAMFMT;
    }
    if (ZqFailed(r)) return r;
    if ((mode & kSdiCompressed) != 0) {
        if (m_staging.empty()) {
            try {
                m_staging.assign(kStagingBytes / 4, 0);
            } catch (const std::bad_alloc&) {
                return ZQAPI_E_OUT_OF_MEM;
            }
            m_stagingFill = 0;
        }
    } else {
        std::vector<std::uint32_t>().swap(m_staging);
        m_stagingFill = 0;
    }
    m_rxMode = mode;
    return r;
}

// ---- SDI frames ----------------------------------------------------------------------------------

std::int32_t NonIpInpChannel::SdiFrameFormat() const
{
    if ((m_rxMode & kSdiModeBit) == 0) return 0;
    const bool active = (m_rxMode & 0x1F00) == 0x1200;
    std::int32_t format = (m_rxMode & 0x4000) != 0 ? (active ? 0x42 : 0x41) : (active ? 0x22 : 0x21);
    ZqVideoStandard vs;
    if (ZqSuccess(IoStdToVidStd(m_stdItem.m_Value, m_stdItem.m_SubValue, vs))) {
        if (vs.m_VidStd == ZQIO_625I50) format |= ZQSDI_FMT_625;
        if (vs.m_VidStd == ZQIO_525I59_94) format |= ZQSDI_FMT_525;
    }
    return format;
}

std::int32_t NonIpInpChannel::SdiTimeStampWords() const
{
    if ((m_rxMode & 0x1000000) != 0) return 1;
    if ((m_rxMode & 0x2000000) != 0) return 2;
    return 0;
}

ZQAPI_RESULT NonIpInpChannel::GetSdiFrameFormat(bool& valid, std::int32_t& code)
{
    valid = false;
    code = -1;
    if ((m_rxMode & kSdiModeBit) == 0) return ZQAPI_E_NOT_SDI_MODE;
    if ((m_rxMode & kSdiCompressed) != 0) {
        valid = true;
        code = 4;
        return ZQAPI_OK;
    }
    const std::int32_t format = SdiFrameFormat();
    if ((format & ZQSDI_FMT_625) != 0)
        code = 8;
    else if ((format & ZQSDI_FMT_525) != 0)
        code = 16;
    valid = code != -1;
    return ZQAPI_OK;
}

ZQAPI_RESULT NonIpInpChannel::GetSdiFrameSize(std::uint32_t* buffer, std::int32_t& count, bool& complete)
{
    complete = false;
    if ((m_rxMode & kSdiModeBit) == 0) return ZQAPI_E_NOT_SDI_MODE;
    const std::int32_t t = SdiTimeStampWords();
    if ((m_rxMode & kSdiCompressed) == 0) {
        const std::int32_t bytes = SdiFrameSizeBytes(SdiFrameFormat());
        // Without a line standard there is no frame size: the size function answers -1 or -2,
        // which shifted down would hand the caller a frame of T - 1 words; the channel answers
        // ZQAPI_E_INVALID_VIDSTD instead.
        if (bytes < 0) return ZQAPI_E_INVALID_VIDSTD;
        const std::int32_t need = t + bytes / 4;
        if (count < need) return ZQAPI_E_BUF_TOO_SMALL;
        count = need;
        return ZQAPI_OK;
    }
    // The next frame out of the staging buffer.
    const std::int32_t marker = NonIpFindMarker(m_staging.data(), 0, m_stagingFill, t);
    if (marker < 0) {
        m_stagingFill = 0;
        count = 0;
        return ZQAPI_OK;
    }
    const std::int32_t next = NonIpFindFrameEnd(m_staging.data(), marker, marker + 1, m_stagingFill, t);
    if (next >= 0) {
        const std::int32_t words = next - t - marker;
        if (count < words) return ZQAPI_E_BUF_TOO_SMALL;
        if (buffer == nullptr) return ZQAPI_E_INVALID_BUF;
        std::memcpy(buffer, m_staging.data() + marker, static_cast<std::size_t>(words) * 4);
        std::memmove(m_staging.data(), m_staging.data() + (next - t), static_cast<std::size_t>(m_stagingFill - (next - t)) * 4);
        m_stagingFill -= next - t;
        count = words;
        complete = true;
        return ZQAPI_OK;
    }
    const std::int32_t start = marker - t;
    const std::int32_t words = m_stagingFill - start;
    if (count < words) return ZQAPI_E_BUF_TOO_SMALL;
    if (buffer == nullptr) return ZQAPI_E_INVALID_BUF;
    std::memcpy(buffer, m_staging.data() + start, static_cast<std::size_t>(words) * 4);
    count = words;
    m_stagingFill = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT NonIpInpChannel::CheckSdiFrame(std::uint32_t* buffer, const std::uint32_t* dataStart, std::int32_t& count,
                                            bool& complete)
{
    complete = false;
    if ((m_rxMode & kSdiModeBit) == 0) return ZQAPI_E_NOT_SDI_MODE;
    if (buffer == nullptr || dataStart < buffer || count < 0 || dataStart > buffer + count) return ZQAPI_E_INVALID_ARG;
    const std::int32_t t = SdiTimeStampWords();
    if ((m_rxMode & kSdiCompressed) == 0) {
        ZqSdiUtility utility;
        const std::int32_t bytes = std::max(count - t, 0) * 4;
        if (count < t || ZqFailed(utility.CheckFrameSync(reinterpret_cast<const std::uint8_t*>(buffer + t), bytes,
                                                           SdiFrameFormat()))) {
            // Out of step with the frames: start again at the next frame.
            ClearFifo();
            SetRxControl(1);
            count = 0;
            return ZQAPI_OK;
        }
        complete = true;
        return ZQAPI_OK;
    }
    std::int32_t start = 0, marker = 0, from = 0;
    if (dataStart == buffer) {
        marker = NonIpFindMarker(buffer, 0, count, t);
        if (marker < 0) {
            count = 0;
            return ZQAPI_OK;
        }
        start = marker - t;
        from = marker + 1;
    } else {
        // The buffer starts with a frame begun by an earlier read.
        marker = t;
        from = static_cast<std::int32_t>(dataStart - buffer);
    }
    const std::int32_t next = NonIpFindFrameEnd(buffer, marker, from, count, t);
    if (next >= 0) {
        const std::int32_t rest = count - (next - t);
        if (static_cast<std::size_t>(rest) > m_staging.size()) return ZQAPI_E_BUF_TOO_SMALL;
        std::memcpy(m_staging.data(), buffer + (next - t), static_cast<std::size_t>(rest) * 4);
        m_stagingFill = rest;
        const std::int32_t words = next - t - marker;
        std::memmove(buffer, buffer + marker, static_cast<std::size_t>(words) * 4);
        count = words;
        complete = true;
        return ZQAPI_OK;
    }
    std::memmove(buffer, buffer + start, static_cast<std::size_t>(count - start) * 4);
    count -= start;
    return ZQAPI_OK;
}

}  // namespace Zqapi
