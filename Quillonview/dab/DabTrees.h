#pragma once
// The two information trees of a DAB snapshot: the ensemble with its services and components
// (the services view) and the Fast Information Channel with every FIG the definition knows,
// presented field by field (the FIC view). Both are built from the model of the snapshot and
// keep nothing of it once built.

#include "Quillonview/gentree/GenTree.h"

#include <cstdint>
#include <string>

class GenTreeNode;

namespace Dab {

class Ensemble;
struct Component;
struct FicSnapshot;

// Root "DAB Ensemble" (or "DAB+ Ensemble"), date and time, country, then the programme and the
// data services.
GenTree BuildEnsembleTree(const Ensemble& ensemble);
// kind 0: the programme services, 1: the data services.
void AddServiceLines(const Ensemble& ensemble, GenTreeNode* parent, std::int32_t kind);
void AddComponentLines(const Ensemble& ensemble, GenTreeNode* serviceNode, const Component& component);

// Root "Fast Information Channel", the invalid FIGs, then the FIG kinds MCI, SI and labels with
// one line per FIG of the definition and its records below. The records are presented against
// the ensemble model, which must have been built from the same snapshot.
GenTree BuildFicTree(FicSnapshot& snapshot, const Ensemble& ensemble);
void AddInvalidFigLines(FicSnapshot& snapshot, const Ensemble& ensemble, GenTreeNode* root);
void AddFicKindGroup(FicSnapshot& snapshot, const Ensemble& ensemble, GenTreeNode* root, std::int32_t kind);

// A tree as indented text (two blanks a level, the three columns of a line joined), for the
// developer dump and the golden tests.
std::string TreeText(const GenTree& tree);

}  // namespace Dab
