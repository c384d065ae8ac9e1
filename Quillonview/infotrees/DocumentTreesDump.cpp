/*
 * Prints a node's subtree as indented UTF-8 text, and builds the trees of one analysis result so
 * that they can be printed one after another. DumpDocumentTrees sets up its own decoder, tree
 * builder and detail presenter, connects them, rebuilds the trees and passes their roots to
 * DumpInfoTreeText. The tables are decoded last, just before their text is added.
 */
#include "Quillonview/infotrees/DocumentTreesDump.h"
#include "Quillonview/infotrees/PidEsDetailPresenter.h"

#include "Quillonview/foundation/WideString.h"
#include "Quillonview/gentree/GenTreeMirror.h"
#include "Quillonview/infotrees/DocumentTrees.h"
#include "Quillonview/infotrees/TsInfoTables.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"

#include <utility>
#include <vector>

std::string DumpInfoTreeText(const GenTreeNode& node)
{
    std::string out;
    // Iterative, so that a deep tree cannot exhaust the stack.
    std::vector<std::pair<const GenTreeNode*, std::size_t>> pending{{&node, 0}};
    while (!pending.empty()) {
        // Copied rather than bound by reference, because pop_back destroys the element that holds
        // the values.
        const auto [current, level] = pending.back();
        pending.pop_back();
        std::u16string line(level * 2, u' ');
        line += GenTreeMirror::ItemText(current->Item());
        // An item without text loses its indent here as well, so its node shows up as an empty
        // line.
        while (!line.empty() && line.back() == u' ')
            line.pop_back();
        out += WideText::ToUtf8(line);
        out += '\n';
        const auto& children = current->Children();
        // Pushed in reverse because the last entry is popped first: children A and B go in as B,
        // A, and A's whole subtree is printed before B.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.emplace_back(*it, level + 1);
    }
    return out;
}

std::string DumpDocumentTrees(PidDatabase& pids, TsInfoDatabase& services, RawTableDatabase& tables,
                              const TableDecoder::Mp2TableDecoder* decoder, std::int32_t standard,
                              const GenTree* modulation)
{
    TsInfoTables decoded;
    if (decoder != nullptr) {
        decoded.CopyTemplates(*decoder);
        // Has to follow CopyTemplates, which puts the lookup standard back to DVB.
        decoded.ChangeStandard(standard, 0);
    }
    DocumentTrees trees(pids, services, tables);
    trees.Settings().mediaStandard = standard;
    trees.SetTableDecoder(&decoded.Decoder());
    PidEsDetailPresenter esDetail(decoder != nullptr ? &decoded.Decoder() : nullptr);
    trees.SetEsDetailPresenter(&esDetail);
    if (modulation != nullptr)
        trees.SetModulationSubtree([modulation] { return modulation; });
    trees.RebuildTrees(DocumentTrees::HintPids | DocumentTrees::HintServices);

    // Then what the transport-stream view shows below its root: the modulation parameters, the
    // services and the tables.
    std::string out = DumpInfoTreeText(*trees.PidTree().GetRoot());
    if (const GenTree* shown = trees.ModulationSubtree())
        out += DumpInfoTreeText(*shown->GetRoot());
    out += DumpInfoTreeText(*trees.ServicesTree().GetRoot());
    // Passing true makes Sync read the tables even when the database's changed flag is clear.
    if (decoder != nullptr)
        decoded.Sync(tables, services, true);
    out += DumpInfoTreeText(decoded.DisplayRoot() != nullptr ? *decoded.DisplayRoot()
                                                             : *trees.TablesPlaceholder().GetRoot());
    return out;
}
