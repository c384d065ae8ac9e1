#include "Quillonview/atsc3/protocols/Atsc3Protocols.h"

#include "Quillonview/atsc3/AnalyzerFramework.h"
#include "Quillonview/atsc3/route/RouteAnalysis.h"
#include "Quillonview/atsc3/mmt/MmtAnalyzers.h"

namespace Atsc3 {

void RegisterAtsc3Protocols(const TableDecoder::ApplicationDecoders* decoders)
{
    // Each protocol library registers its analysis here (and is linked by this folder).
    RegisterRouteAnalysis(decoders);
    RegisterMmtAnalysis(decoders);
}

}  // namespace Atsc3
