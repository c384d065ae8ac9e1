// The receiver status requests of a PCIe card's SDI port: each is one driver request with the port.

#include "Zqapi/hal/ZqHal.h"

#include "platform/devices/include/ZqSimRequests.h"

#include <algorithm>
#include <cstring>

namespace Zqapi {

namespace Av = Platform::Devices;

ZQAPI_RESULT ZqHal::AvGetVidStd(std::int32_t& code, std::uint32_t& vpid, std::uint32_t& vpid2, std::int32_t& aspect)
{
    struct {
        std::int32_t m_Code;
        std::uint32_t m_Vpid, m_Vpid2;
        std::int32_t m_Aspect;
    } out{};
    static_assert(sizeof out == 16);
    const ZQAPI_RESULT r = RequestSized(Av::kSimReqFbAvVidStd, &m_portIndex, sizeof m_portIndex, &out, sizeof out);
    if (ZqFailed(r)) return r;
    code = out.m_Code;
    vpid = out.m_Vpid;
    vpid2 = out.m_Vpid2;
    aspect = out.m_Aspect;
    return r;
}

ZQAPI_RESULT ZqHal::AvGetAudioStatus(std::vector<ZqAudioStatus>& out)
{
    constexpr std::int32_t kMaxEntries = 32;
    std::uint8_t reply[4 + kMaxEntries * sizeof(Av::SimWireAudioStatus)];
    std::uint32_t length = sizeof reply;
    const ZQAPI_RESULT r = Request(Av::kSimReqFbAvAudio, &m_portIndex, sizeof m_portIndex, reply, &length);
    if (ZqFailed(r)) return r;
    std::int32_t count = 0;
    if (length < 4) return ZQAPI_E_DEV_DRIVER;
    std::memcpy(&count, reply, 4);
    if (count < 0 || count > kMaxEntries || length != 4 + std::uint32_t(count) * sizeof(Av::SimWireAudioStatus))
        return ZQAPI_E_DEV_DRIVER;
    out.resize(std::size_t(count));
    for (std::int32_t i = 0; i < count; ++i) {
        Av::SimWireAudioStatus w;
        std::memcpy(&w, reply + 4 + std::size_t(i) * sizeof w, sizeof w);
        if (w.m_NumStatusBytes < 0 || w.m_NumStatusBytes > 24) {
            out.clear();
            return ZQAPI_E_DEV_DRIVER;
        }
        ZqAudioStatus& a = out[std::size_t(i)];
        a = ZqAudioStatus{};
        a.m_Index = w.m_Index;
        a.m_IsPresent = w.m_Present != 0;
        a.m_Value = w.m_Value;
        a.m_Content = w.m_Kind == 1 ? 1 : w.m_Kind == 2 ? 2 : w.m_Kind == -1 ? 3 : 0;
        a.m_NumStatusBytes = w.m_NumStatusBytes;
        std::memcpy(a.m_ChannelStatus, w.m_Status, std::size_t(w.m_NumStatusBytes));
    }
    return r;
}

ZQAPI_RESULT ZqHal::AvReadAncAudioMetadata(std::uint8_t* buffer, std::int32_t& count)
{
    if (buffer == nullptr || count < 0) return ZQAPI_E_INVALID_BUF;
    const std::int32_t in[2] = {m_portIndex, count};
    std::uint32_t length = std::uint32_t(count);
    const ZQAPI_RESULT r = Request(Av::kSimReqFbAvMetadata, in, sizeof in, buffer, &length);
    if (ZqFailed(r)) return r;
    // Whatever the driver claims, no more than the buffer holds.
    count = std::int32_t(std::min<std::uint32_t>(length, std::uint32_t(count)));
    return r;
}

}  // namespace Zqapi
