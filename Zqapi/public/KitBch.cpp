#include "Zqapi/public/KitBch.h"

#include "platform/modkit/BchCodec.h"

namespace Zqapi {

ZQAPI_RESULT CreateKitBchDecoder(KitObjectPair* holder, int m, std::uint32_t primitive, int t)
{
    if (!holder)
        return ZQAPI_E_INVALID_ARG;
    if (!holder->m_pBch)
        holder->m_pBch = Modkit::BchCodec::Create(m, primitive, t).release();
    return holder->m_pBch ? ZQAPI_OK : ZQAPI_E_INVALID_ARG;
}

ZQAPI_RESULT KitBchDecode(KitObjectPair* holder, std::uint8_t* block, int lengthBits, int& corrected)
{
    if (!holder || !holder->m_pBch)
        return ZQAPI_E_NOT_INITIALIZED;
    corrected = holder->m_pBch->Decode(block, lengthBits);
    return ZQAPI_OK;
}

void DeleteKitObjectPair(KitObjectPair* holder)
{
    if (!holder)
        return;
    delete holder->m_pBch;
    if (holder->m_pDecoder && holder->m_ReleaseDecoder)
        holder->m_ReleaseDecoder(holder->m_pDecoder);
    delete holder;
}

}  // namespace Zqapi
