/*
 * Runs the FIG analysis on a clock the caller steps, then presents every stored record once,
 * discarding the output.
 */
#include "fuzz/FuzzDab.h"

#include "Quillonview/dab/FigDecoder.h"
#include "Quillonview/dab/FigTreeLines.h"
#include "Quillonview/gentree/GenTree.h"

#include <string>

namespace QvFuzz {

namespace {

// Every new run calls Load again, before its analyzer receives the definition.
Dab::FicDefinition& LoadedDefinition()
{
    Dab::FicDefinition& definition = Dab::FicDefinition::Instance();
    definition.Load();
    return definition;
}

}  // namespace

// The lambda reads the clock through this, so a run must stay at the address where it was
// constructed.
DabRun::DabRun() : analyzer(LoadedDefinition(), [this] { return now; }) {}

void DabRun::NextFrame()
{
    // Time moves before the purge, so records are aged against the new frame.
    now += 240000;
    analyzer.PurgeFigDatabase();
}

void DabRun::Finish()
{
    Dab::FicSnapshot snapshot = analyzer.Snapshot();
    Dab::Ensemble ensemble;
    ensemble.Build(snapshot);
    for (const Dab::Service& service : ensemble.services)
        (void)service.DisplayName();
    for (auto& [fig, records] : snapshot.database.Records()) {
        for (auto& [key, record] : records) {
            GenTree tree;
            GenTreeNode* root = MakeFigRootNode(tree, FigTreeLine{ValueCell::Normal("Key " + std::to_string(key)), {}, {}, 6, 0, true});
            Dab::PresentFig(snapshot.database, record, root, &ensemble);
        }
    }
}

}  // namespace QvFuzz
