#include "Quillonview/atsc3/protocols/Atsc3Protocols.h"

#include "Quillonview/atsc3/AnalyzerFramework.h"
#include "Quillonview/atsc3/mmt/MmtAnalyzers.h"

namespace Atsc3 {

void RegisterAtsc3Protocols()
{
    // Each protocol library adds its line here:
    //   RegisterProtocolAnalysis(kSlsRoute, &RouteProtocolAnalysis());
    //   RegisterProtocolAnalysis(kSlsMmtp, &MmtProtocolAnalysis());
    // and its library to this folder's CMakeLists.txt.
    RegisterMmtAnalysis();
}

}  // namespace Atsc3
