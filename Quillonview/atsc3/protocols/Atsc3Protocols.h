#pragma once
// Registers the service analysis of each signalling protocol that this build has (ROUTE, MMT)
// with the analyzer core. The program and the tools call it once at start-up, before any
// ATSC 3.0 analysis runs; services of a protocol without analysis get no service analyzer.

namespace Atsc3 {

void RegisterAtsc3Protocols();

}  // namespace Atsc3
