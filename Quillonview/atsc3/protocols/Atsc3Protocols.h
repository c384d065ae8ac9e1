#pragma once
// Registers the service analysis of each signalling protocol that this build has (ROUTE, MMT)
// with the analyzer core. The program and the tools call it once at start-up, before any
// ATSC 3.0 analysis runs; services of a protocol without analysis get no service analyzer.

namespace TableDecoder {
class ApplicationDecoders;
}

namespace Atsc3 {

// `decoders` are the application's table decoders (not owned; they must stay until the protocols
// are registered again): each MPEG-H stream of either protocol copies its MHAS templates from
// them. Null leaves the MHAS packets of MPEG-H streams unfiled, so their raw MPEG-H lines stay
// empty.
void RegisterAtsc3Protocols(const TableDecoder::ApplicationDecoders* decoders);

}  // namespace Atsc3
