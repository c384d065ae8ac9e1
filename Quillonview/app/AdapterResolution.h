#pragma once
// Which adapter serves a source at start-up and when the adapter list changes: the adapter whose
// source URL is the source, the file adapter for a file (given the path), the local network
// interface for a network address, else (unless the source must be kept) the first adapter that
// serves the kind, a file adapter then taking the newest recent file of the kind.

#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/inputs/AdapterDescription.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace AdapterResolution {

using AdapterList = std::vector<std::shared_ptr<Adapter::Description>>;

struct Result {
    bool changed = false;   // the adapter's source differs from what it had (a file adapter's path)
    int32_t kind = -1;
    std::shared_ptr<Adapter::Description> adapter;
};

// The input kinds an adapter serves (bit k for kind k).
using ModeMaskOf = uint32_t (*)(const Adapter::Description& adapter);

// The first file adapter gets the newest recent file of the kind's family as its path.
Result ResolveFileAdapter(const CQvxOptions& options, const AdapterList& adapters, int32_t kind);

// The adapter of `source` under `kind`; with `keepSource` a source without an adapter gives none
// (the caller waits for it) instead of another adapter.
Result ResolveAdapter(const CQvxOptions& options, const AdapterList& adapters, const std::u16string& source,
                      int32_t kind, bool keepSource, ModeMaskOf modeMask);

}  // namespace AdapterResolution
