#pragma once
// The built-in table templates, loaded once for the transport-stream targets (the load reads the
// documents compiled into the executable; what it builds never changes afterwards).

#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tsanalysis/DecoderTableIdExtProbe.h"

#include <map>
#include <memory>

namespace QvFuzz {

struct LoadedTemplates {
    std::unique_ptr<TableDecoder::Mp2TableDecoder> decoder;
    std::unique_ptr<DecoderTableIdExtProbe> probe;  // null when the build carries no template
    std::map<int, SectionPidList> sectionPidLists;

    // Sets the decoder up for a standard of the analysis (0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB).
    void UseStandard(int standard);
};

LoadedTemplates& Templates();

}  // namespace QvFuzz
