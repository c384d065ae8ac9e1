#include "Quillonview/esparsers/MhasParser.h"

#include <exception>
#include <memory>
#include <utility>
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
        mmt::CMhasInfoWrapper::SMhasBufferInfo description = m_wrapper.getMhasBufferInfo();
        // A new description on every call would make every record differ from the last (they
        // compare by the description's identity), so an unchanged stream would be reported anew
        // and its views rebuilt with every frame: while the stream says the same, the records
        // share one description.
        if (m_lastDescription == nullptr || !(*m_lastDescription == description)) {
            m_lastDescription = std::make_shared<mmt::CMhasInfoWrapper::SMhasBufferInfo>(std::move(description));
        }
        record.mpeghInfo = m_lastDescription;
        record.kind = EsStreamKind::kMpegH;
        return EsResult::kOk;
    } catch (const std::exception&) {
        return kNoDescription;
    }
}

}  // namespace EsParser
