#pragma once
// AVS/AVS+ and AVS2 video: the sequence header only (size, chroma format, frame rate; AVS2 also
// scan type, bit depth and display aspect ratio).

#include "Quillonview/esparsers/VideoBsParser.h"

namespace Ves {

class AvsParser : public VideoBsParser {
public:
    explicit AvsParser(std::uint32_t sequenceStartCode, std::uint32_t kind = EsStreamKind::kAvs)
        : VideoBsParser(kind), m_sequenceStartCode(sequenceStartCode) {}

protected:
    std::int32_t ParseFrame() override;
    virtual std::int32_t ParseSequenceHeader();

    const std::uint32_t m_sequenceStartCode;
};

class Avs2Parser : public AvsParser {
public:
    explicit Avs2Parser(std::uint32_t sequenceStartCode) : AvsParser(sequenceStartCode, EsStreamKind::kAvs2) {}

protected:
    std::int32_t ParseSequenceHeader() override;
};

}  // namespace Ves
