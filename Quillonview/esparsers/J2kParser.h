#pragma once
// JPEG 2000 video access units as carried in transport streams: the elementary-stream header
// (frame rate, field coding) followed by a codestream whose SIZ segment gives the picture size.
// The buffer is read as one access unit from its first byte.

#include "Quillonview/esparsers/VideoBsParser.h"

namespace Ves {

class J2kParser : public VideoBsParser {
public:
    J2kParser() : VideoBsParser(EsStreamKind::kJ2k) {}

protected:
    std::int32_t ParseFrame() override;

private:
    // Each reads at `pos` and moves it past what it read.
    std::int32_t ParseElsmHeader(std::int32_t& pos);
    std::int32_t ParseSiz(std::int32_t& pos);

    std::int32_t m_frameRateDenominator = -1;
    std::int32_t m_frameRateNumerator = -1;
    std::int32_t m_fic = -1;
    std::int32_t m_fio = -1;
    bool m_fieldCodingPresent = false;
    std::int32_t m_xsiz = -1;
    std::int32_t m_ysiz = -1;
};

}  // namespace Ves
