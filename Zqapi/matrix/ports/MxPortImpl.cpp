#include "Zqapi/matrix/ports/MxPortImpl.h"

#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/SdiFrameProps.h"
#include "Zqapi/sdi/ZqVidStdUtilities.h"

#include <cstdlib>

namespace Zqapi {

namespace {

constexpr std::int32_t kCapInput = 52;
constexpr std::int32_t kCapIntInput = 53;
constexpr std::int32_t kCapIntOutput = 54;
constexpr std::int32_t kCapOutput = 56;
constexpr std::int32_t kCapMatrix2 = 69;
constexpr std::int32_t kCapQuadLink = 71;
constexpr std::int32_t kCap12g = 83;
constexpr std::int32_t kCap6g = 85;
// The video-standard capabilities: 2160P50 (102) to 2160P60B, 1080P50 (108) to 1080P60B,
// 2160P23_98 (114) to 2160P30, then 1080I50 (119) in the order of the codes 67 to 89.
constexpr std::int32_t kCap2160p50 = 102;
constexpr std::int32_t kCap1080p50 = 108;
constexpr std::int32_t kCap2160p23 = 114;
constexpr std::int32_t kCap1080i50 = 119;
constexpr std::int32_t kCap1080p23 = 122;

}  // namespace

MxPortImpl::MxPortImpl(const MxPortImpl& other)
{
    CopyFrom(other);
}

MxPortImpl& MxPortImpl::operator=(const MxPortImpl& other)
{
    if (this != &other) {
        Clear();
        CopyFrom(other);
    }
    return *this;
}

MxPortImpl::~MxPortImpl()
{
    Clear();
}

void MxPortImpl::CopyFrom(const MxPortImpl& other)
{
    m_VideoStandard = other.m_VideoStandard;
    m_LinkStandard = other.m_LinkStandard;
    m_AttachOption = other.m_AttachOption;
    m_Ports = other.m_Ports;
    for (Entry& entry : m_Ports)
        if (entry.m_Device != nullptr)
            entry.m_Device->AddRef();
}

void MxPortImpl::Append(MxPortDevice* device, std::int32_t port, bool groupMember, std::int32_t option1,
                        std::int32_t option2)
{
    m_Ports.push_back({device, port, groupMember, option1, option2});
}

void MxPortImpl::Clear()
{
    for (Entry& entry : m_Ports)
        if (entry.m_Device != nullptr)
            entry.m_Device->Release();
    m_Ports.clear();
    m_VideoStandard = ZqVideoStandard{};
    m_LinkStandard = MX_LINKSTD_NONE;
}

MxPortImpl MxPortImpl::ResolveLinks() const
{
    MxPortImpl copy(*this);
    if (copy.m_Ports.size() != 1 || copy.m_VideoStandard.m_VidStd == -1 || !IsVidStd4k(copy.m_VideoStandard))
        return copy;
    const Entry first = copy.m_Ports.front();
    if (first.m_Device == nullptr)
        return copy;
    const std::int32_t index = first.m_Port - 1;
    const ZqCapSet caps = first.m_Device->GetPortCaps(index);
    if (copy.m_LinkStandard == MX_LINKSTD_NONE) {
        const ZqRational32 rate = GetVidStdFrameRate(copy.m_VideoStandard);
        const bool upTo30 = rate.m_Den == 0 || static_cast<double>(rate.m_Num) / rate.m_Den <= 30.0;
        if (upTo30 && caps.Has(kCap6g))
            copy.m_LinkStandard = MX_LINKSTD_6G;
        else if (!upTo30 && caps.Has(kCap12g))
            copy.m_LinkStandard = MX_LINKSTD_12G;
        else if (caps.Has(kCapQuadLink))
            copy.m_LinkStandard = MX_LINKSTD_QUAD_2SI;
    }
    const bool quad = copy.m_LinkStandard == MX_LINKSTD_QUAD_2SI || copy.m_LinkStandard == MX_LINKSTD_QUAD_SQD;
    if (quad && caps.Has(kCapQuadLink)) {
        for (std::int32_t i = 1; i <= 3; ++i) {
            first.m_Device->AddRef();
            copy.Append(first.m_Device, first.m_Port + i, false, first.m_Option1 - 1, first.m_Option2);
        }
    } else if (!quad && first.m_Device->PortHasGroup(index)) {
        for (std::int32_t port : first.m_Device->GetPortGroup(index)) {
            first.m_Device->AddRef();
            copy.Append(first.m_Device, port, true, first.m_Option1 - 1, first.m_Option2);
        }
    }
    return copy;
}

ZQAPI_RESULT MxPortImpl::Validate(bool receive) const
{
    const bool b = !m_Ports.empty() && m_Ports.front().m_Device != nullptr && m_Ports.front().m_Device->HasBb2Dal();
    const std::int32_t c = m_LinkStandard;
    const std::int32_t code = m_VideoStandard.m_VidStd;
    ZqCapSet required(kCapMatrix2);
    std::int32_t d = 1;
    std::int32_t g = 0;
    const std::int32_t singleLinkGroup = b ? 0 : 3;
    if (code >= 50 && code <= 55) {
        if (c == MX_LINKSTD_12G) {
            required |= ZqCapSet(kCap2160p50 + code - 50);
            g = singleLinkGroup;
        } else {
            required |= ZqCapSet(kCap1080p50 + code - 50);
            d = 4;
        }
    } else if (code >= 56 && code <= 61) {
        required |= ZqCapSet(kCap1080p50 + code - 56);
    } else if (code >= 62 && code <= 66) {
        if (c == MX_LINKSTD_6G) {
            required |= ZqCapSet(kCap2160p23 + code - 62);
            g = singleLinkGroup;
        } else {
            required |= ZqCapSet(kCap1080p23 + code - 62);
            d = 4;
        }
    } else if (code >= 67 && code <= 89) {
        required |= ZqCapSet(kCap1080i50 + code - 67);
    } else if (code == -1) {
        if (c == MX_LINKSTD_6G || c == MX_LINKSTD_12G) {
            required |= ZqCapSet(c == MX_LINKSTD_6G ? kCap6g : kCap12g);
            g = singleLinkGroup;
        }
    } else {
        return ZQAPI_E_INVALID_VIDSTD;
    }

    if (d == 1 && g == 3 && c != MX_LINKSTD_6G && c != MX_LINKSTD_12G)
        return ZQAPI_E_INVALID_LINKSTD;
    if (d == 1 && g == 0 && c != MX_LINKSTD_NONE && !b)
        return ZQAPI_E_INVALID_LINKSTD;
    if (d == 4 && c != MX_LINKSTD_QUAD_2SI && c != MX_LINKSTD_QUAD_SQD)
        return ZQAPI_E_INVALID_LINKSTD;

    const std::int32_t members = CountGroupMembers();
    if (static_cast<std::int32_t>(m_Ports.size()) - members != d || members < g)
        return ZQAPI_E_INVALID_VIDSTD;

    for (const Entry& entry : m_Ports) {
        if (entry.m_Device == nullptr)
            return ZQAPI_E_NOT_SUPPORTED;
        const ZqCapSet caps = entry.m_Device->GetPortCaps(entry.m_Port - 1);
        if ((caps & required) != required)
            return ZQAPI_E_NOT_SUPPORTED;
        const bool direction = receive ? caps.Has(kCapInput) || caps.Has(kCapIntInput)
                                       : caps.Has(kCapOutput) || caps.Has(kCapIntOutput);
        if (!direction)
            return ZQAPI_E_NOT_SUPPORTED;
    }

    if (code != -1) {
        // The output delay is bounded by half a line. A standard whose timing cannot be built on
        // this link standard has no bound to check.
        SdiVideoProps props;
        if (props.Init(m_VideoStandard, c)) {
            const SdiFrameProps& f = props.frameProps;
            const std::int32_t half = (f.numEavSyms + f.numSavSyms + f.numHancSyms + f.numActiveSyms) / 2;
            for (const Entry& entry : m_Ports)
                if (std::abs(entry.m_Option2) > half)
                    return ZQAPI_E_CONFIG;
        }
    }
    return ZQAPI_OK;
}

const MxPortImpl::Entry& MxPortImpl::GetMainPort(std::int32_t& port) const
{
    static const Entry kEmpty;
    if (m_Ports.empty()) {
        port = -1;
        return kEmpty;
    }
    for (const Entry& entry : m_Ports)
        if (entry.m_Device != nullptr && entry.m_Device->GetPortCaps(entry.m_Port - 1).Has(kCapQuadLink)) {
            port = entry.m_Port;
            return entry;
        }
    port = m_Ports.front().m_Port;
    return m_Ports.front();
}

bool MxPortImpl::IsMainPort(std::int32_t port) const
{
    if (port < 1)
        return false;
    std::int32_t main = -1;
    GetMainPort(main);
    return port == main;
}

std::int32_t MxPortImpl::CountGroupMembers() const
{
    std::int32_t count = 0;
    for (const Entry& entry : m_Ports)
        count += entry.m_GroupMember ? 1 : 0;
    return count;
}

bool MxPortImpl::SamePorts(const MxPortImpl& other) const
{
    if (m_Ports.size() != other.m_Ports.size())
        return false;
    for (std::size_t i = 0; i < m_Ports.size(); ++i) {
        const Entry& a = m_Ports[i];
        const Entry& b = other.m_Ports[i];
        if (a.m_Port != b.m_Port || (a.m_Device == nullptr) != (b.m_Device == nullptr))
            return false;
        if (a.m_Device != nullptr && a.m_Device->GetIdentity() != b.m_Device->GetIdentity())
            return false;
    }
    return true;
}

std::int32_t MxPortImpl::GetOption2(std::int32_t port) const
{
    for (const Entry& entry : m_Ports)
        if (entry.m_Port == port)
            return entry.m_Option2;
    return 0;
}

ZQAPI_RESULT MxPortImpl::GetIoVideoStandard(ZqVideoStandard& out) const
{
    out = ZqVideoStandard{};
    if (m_Ports.size() > 1)
        return ZQAPI_E_NOT_SUPPORTED;
    if (m_Ports.empty() || m_Ports.front().m_Device == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    std::int32_t value = -1, subValue = -1;
    const ZQAPI_RESULT result =
        m_Ports.front().m_Device->GetIoConfig(m_Ports.front().m_Port - 1, ZQAPI_IOCONFIG_IOSTD, value, subValue);
    if (ZqFailed(result))
        return result;
    return IoStdToVidStd(value, subValue, out);
}

ZQAPI_RESULT MxPortImpl::SetIoStd(std::int32_t) const
{
    // Without a standard the ports keep theirs: it is read from them when the row starts.
    if (m_VideoStandard.m_VidStd == -1)
        return ZQAPI_OK;
    std::int32_t ioStd = -1, subValue = -1;
    ZQAPI_RESULT result = VidStdToIoStd(m_VideoStandard, m_LinkStandard, ioStd, subValue);
    if (ZqFailed(result))
        return result;
    for (const Entry& entry : m_Ports) {
        if (entry.m_Device == nullptr)
            return ZQAPI_E_NOT_ATTACHED;
        result = entry.m_Device->SetIoConfig(entry.m_Port - 1, ZQAPI_IOCONFIG_IOSTD, ioStd, subValue);
        if (ZqFailed(result))
            return result;
    }
    return ZQAPI_OK;
}

}  // namespace Zqapi
