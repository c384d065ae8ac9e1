#pragma once
// An ancillary-data cache that holds nothing: handed to a builder for blanking without packets
// (the empty HANC and VANC of a transmit buffer before the first frame goes out). It keeps the
// frame number it is given, so that a builder's audio cadence follows the frame, and refuses
// everything that would put data into it.

#include "Zqapi/sdi/AncCache.h"

namespace Zqapi {

class AncCacheEmpty : public IAncCache {
public:
    explicit AncCacheEmpty(const MxFramePropsSdi* props) : IAncCache(props) {}

    // ZQAPI_E_NOT_SUPPORTED: nothing is added.
    ZQAPI_RESULT AddAudio(std::int32_t groupDidWord, std::int32_t mask, const std::uint8_t* samples, std::int32_t n,
                          std::int32_t format) override;
    ZQAPI_RESULT SetChannelStatus(std::int32_t groupDidWord, std::int32_t mask, const std::uint8_t* block24) override;
    ZQAPI_RESULT AddUserPacket(const AncPacket& packet, std::int32_t ancKind, std::int32_t stream) override;
    ZQAPI_RESULT Update(AncFrameReader* reader, AncParser* parser) override;
    // ZQAPI_OK with nothing to delete or mark.
    ZQAPI_RESULT DeleteStream(std::int32_t ancKind, std::int32_t stream) override;
    void DeleteAll() override {}
    ZQAPI_RESULT MarkPackets(std::int32_t did, std::int32_t sdid, std::int32_t kindMask, std::int32_t stream,
                             std::int32_t firstLine, std::int32_t lastLine, std::int32_t action) override;
    // ZQAPI_OK, nothing written and no channel found.
    ZQAPI_RESULT GetAudio(AncParser* parser, std::uint8_t* dest, std::int32_t& inOutBytes, std::int32_t format,
                          std::int32_t& inOutMask, std::int32_t groupDidWord) override;
    void SetFrame(std::int64_t frame) override { m_Frame = frame; }
};

}  // namespace Zqapi
