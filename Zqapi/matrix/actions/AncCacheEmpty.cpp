/*
 * Refuses the calls that would store data and lets those that delete, mark or fetch succeed with
 * no work done, so a builder can follow its usual path and simply meet no packets.
 */
#include "Zqapi/matrix/actions/AncCacheEmpty.h"

namespace Zqapi {

ZQAPI_RESULT AncCacheEmpty::AddAudio(std::int32_t, std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t)
{
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT AncCacheEmpty::SetChannelStatus(std::int32_t, std::int32_t, const std::uint8_t*)
{
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT AncCacheEmpty::AddUserPacket(const AncPacket&, std::int32_t, std::int32_t)
{
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT AncCacheEmpty::Update(AncFrameReader*, AncParser*)
{
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT AncCacheEmpty::DeleteStream(std::int32_t, std::int32_t)
{
    return ZQAPI_OK;
}

ZQAPI_RESULT AncCacheEmpty::MarkPackets(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                        std::int32_t, std::int32_t)
{
    return ZQAPI_OK;
}

ZQAPI_RESULT AncCacheEmpty::GetAudio(AncParser*, std::uint8_t*, std::int32_t& inOutBytes, std::int32_t,
                                     std::int32_t& inOutMask, std::int32_t)
{
    // Both arguments arrive holding the caller's request; left as they are, they would read as
    // audio delivered.
    inOutBytes = 0;
    inOutMask = 0;
    return ZQAPI_OK;
}

}  // namespace Zqapi
