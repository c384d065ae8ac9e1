#include "Quillonview/esparsers/MhasParser.h"

#include <exception>
#include <memory>
#include <vector>

namespace EsParser {

std::int32_t MHASParser::Parse(const std::uint8_t* data, std::int32_t length, AudioEsInfo& record)
{
    try {
        if (data != nullptr && length > 0) {
            m_wrapper.feed(std::vector<std::uint8_t>(data, data + length));
        }
        if (!m_wrapper.isMhasInfoAvailable()) {
            return kNoDescription;
        }
        record.flags = AudioEsInfo::kMpegH;
        record.mpeghInfo = std::make_shared<mmt::CMhasInfoWrapper::SMhasBufferInfo>(m_wrapper.getMhasBufferInfo());
        record.kind = EsStreamKind::kMpegH;
        return EsResult::kOk;
    } catch (const std::exception&) {
        return kNoDescription;
    }
}

}  // namespace EsParser
