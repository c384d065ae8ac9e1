// The DMA transfer of one buffer of a frame: the buffer describes its memory into the transfer
// parameters, the port's frame channel moves the bytes, and a received ancillary area learns how
// many symbols came.

#include "Zqapi/matrix/actions/MxAction.h"
#include "Zqapi/sdi/frame/HdChannel.h"

#include <algorithm>
#include <cstdint>

namespace Zqapi::Dez1_0 {

namespace {

// The option every matrix transfer hands the channel.
constexpr std::int32_t kTransferOption = 200;

// Bits of one symbol of a data format: 16-bit words, 10-bit packed in either order, else 8 bits.
std::int64_t SymbolBits(std::int32_t dataFormat) noexcept
{
    if ((dataFormat & 0x80) != 0)
        return 16;
    if ((dataFormat & 0x140) != 0)
        return 10;
    return 8;
}

}  // namespace

ZQAPI_RESULT MxActionDma::Transfer(std::int32_t, HdChannel& channel, bool ok)
{
    if (!ok)
        return Finish(ZQAPI_E_INTERNAL);
    if (m_Buf == nullptr || m_TrPars == nullptr)
        return Finish(ZQAPI_E_INTERNAL);
    const bool transmit = channel.Direction();
    ZqFrameBufTrPars& tr = *m_TrPars;
    // A transmit sends only what an ancillary area holds.
    ZQAPI_RESULT result = m_Buf->DescribeMemory(tr, transmit);
    if (ZqFailed(result))
        return Finish(result);

    // The parameters are the record of their kind; one made as another kind goes nowhere.
    switch (tr.m_TrType) {
    case ZQAPI_FBTR_VIDEO: {
        auto* video = dynamic_cast<ZqFrameBufTrParsVideo*>(&tr);
        if (video == nullptr)
            return Finish(ZQAPI_E_INVALID_TYPE);
        result = transmit ? channel.WriteVideo(*video, kTransferOption) : channel.ReadVideo(*video, kTransferOption);
        break;
    }
    case ZQAPI_FBTR_RAW: {
        auto* raw = dynamic_cast<ZqFrameBufTrParsRaw*>(&tr);
        if (raw == nullptr)
            return Finish(ZQAPI_E_INVALID_TYPE);
        result = transmit ? channel.WriteRaw(*raw, kTransferOption) : channel.ReadRaw(*raw, kTransferOption);
        break;
    }
    default: {
        auto* anc = dynamic_cast<ZqFrameBufTrParsAnc2*>(&tr);
        if (anc == nullptr)
            return Finish(ZQAPI_E_INVALID_TYPE);
        if (transmit) {
            result = channel.WriteAnc(*anc, kTransferOption);
            break;
        }
        result = channel.ReadAnc(*anc, kTransferOption);
        // Describe accepted only an ancillary buffer for these parameters.
        auto& area = static_cast<MxDataBufAnc&>(*m_Buf);
        if (ZqFailed(result)) {
            area.SetValidSize(0);
            break;
        }
        const std::int64_t bytes = std::int64_t(anc->m_BufSize) + (anc->Split() ? anc->m_BufSize2 : 0);
        const std::int64_t symbols = (bytes * 8 / SymbolBits(anc->m_DataFormat)) & ~std::int64_t(1);
        area.SetValidSize(std::int32_t(std::min<std::int64_t>(symbols, std::int64_t(INT32_MAX))));
        break;
    }
    }
    return Finish(result);
}

}  // namespace Zqapi::Dez1_0
