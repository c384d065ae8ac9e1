#pragma once
// The document's trees as indented text, for the developer dump and the golden tests: one line per
// node, the shown item text (three columns, formatting codes removed), two blanks per level.

#include "Quillonview/gentree/GenTree.h"

#include <cstdint>
#include <string>

class PidDatabase;
class RawTableDatabase;
class TsInfoDatabase;

namespace TableDecoder {
class Mp2TableDecoder;
}

// The node and everything below it, UTF-8, each line ending in "\n".
std::string DumpInfoTreeText(const GenTreeNode& node);

// The PID, services and tables trees of the results, built as the document and the transport
// stream view build them (tables in their collapsed, summary form), one after the other.
// `decoder` names tables and CA systems and decodes the tables; the tables tree is its
// placeholder without one. `standard` is the analysis standard (0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB).
// `modulation`, when given, is the receiver's modulation subtree, dumped after the PID tree and
// before the services, as the transport-stream view shows it above them.
std::string DumpDocumentTrees(PidDatabase& pids, TsInfoDatabase& services, RawTableDatabase& tables,
                              const TableDecoder::Mp2TableDecoder* decoder, std::int32_t standard,
                              const GenTree* modulation = nullptr);
