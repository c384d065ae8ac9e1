#pragma once
// The periodic teletext step of the analysis: ageing the analysis decoders, and bringing the
// document's display copies up to date with what changed since the last copy.

#include "Quillonview/teletext/TtDecoderMap.h"

namespace Teletext {

// Purges old pages of every decoder and deletes the decoders that hold no page and have had
// no activity for five minutes. Runs on the processing thread.
void PurgeTeletextDecoders(TtDecoderMap& analysis);

// Copies the changes of the analysis decoders into the display decoders. The caller holds the
// document mutex. Display decoders and pages that are gone are marked (snapshotState and
// changeState 3) for the document to remove once the views were updated.
void CopyTeletextDecoders(TtDecoderMap& analysis, TtDecoderMap& display);

// The document's half: removes the display decoders and pages marked gone.
void RemoveGoneTeletextDecoders(TtDecoderMap& display);

}  // namespace Teletext
