#pragma once
// VC-1 advanced profile: size, scan type, sample ratio and frame rate from the sequence header;
// the sequence and entry-point headers are kept as the record's extra data for the decoder.

#include "Quillonview/esparsers/VideoBsParser.h"

namespace Ves {

class Vc1Parser : public VideoBsParser {
public:
    Vc1Parser() : VideoBsParser(EsStreamKind::kVc1) {}

protected:
    std::int32_t ParseFrame() override;

private:
    std::int32_t ParseSequenceHeader();
};

}  // namespace Ves
