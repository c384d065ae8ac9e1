#pragma once
// What the main window offers of its current adapter: the label it names that adapter with.

#include "Quillonview/inputs/AdapterLabel.h"

class IAdapterLabelSource {
public:
    virtual ~IAdapterLabelSource() = default;
    // The label of the adapter of the current input (from its description where the adapter is
    // known, else from the source URL alone).
    virtual AdapterLabel CurrentAdapterLabel() const = 0;
};
