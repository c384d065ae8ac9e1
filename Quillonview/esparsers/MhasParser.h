#pragma once
// The MPEG-H audio parser: the stream's MHAS packets go to an MHAS information wrapper, which keeps
// the packet stream state between calls; each time the wrapper holds a stream description, the
// record gets a shared copy of it, the same copy as last time while the description's content is
// the same (records compare their descriptions by identity).

#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/mhas/mhasinfowrapper.h"

#include <memory>

namespace EsParser {

class MHASParser : public AudioBsParser {
public:
    MHASParser() : AudioBsParser(EsStreamKind::kMpegH) {}

    // 0 with the record's MPEG-H description set (flags exactly kMpegH, kind MPEG-H);
    // kNoDescription while the wrapper has none yet or when it failed.
    std::int32_t Parse(const std::uint8_t* data, std::int32_t length, AudioEsInfo& record) override;

    // The MHAS parser does not use the common frame protocol.
    std::int32_t FindFrame() override { return EsResult::kNotFound; }
    std::int32_t ParseFrameHeader(const std::uint8_t*, std::int32_t*) override { return EsResult::kNotFound; }

    static constexpr std::int32_t kNoDescription = 4118;

private:
    mmt::CMhasInfoWrapper m_wrapper;
    std::shared_ptr<mmt::CMhasInfoWrapper::SMhasBufferInfo> m_lastDescription;
};

}  // namespace EsParser
