// An ETI-NI recording as the DAB input reads it: frames of 6,144 bytes (a shorter tail is left
// out, as the file reader leaves it), each checked for sync, header CRC and lengths, its FIBs cut
// and checked, and their FIG areas analysed.

#include "fuzz/FuzzDab.h"
#include "fuzz/FuzzInput.h"

#include "platform/modkit/EtiFrameReader.h"

int QvFuzz_DabEti(const std::uint8_t* data, std::size_t size)
{
    QvFuzz::DabRun run;
    ModKit::EtiFicSplitter splitter;
    ModKit::EtiFrame parsed;
    for (std::size_t at = 0; at + ModKit::kEtiFrameSize <= size; at += ModKit::kEtiFrameSize) {
        run.NextFrame();
        const std::uint8_t* frame = data + at;
        if (ModKit::ParseEtiFrame(frame, parsed) != ModKit::EtiFrameError::None)
            continue;
        splitter.Split(frame, parsed, [&](const std::uint8_t* area, std::size_t length) {
            run.analyzer.ProcessFicBlock(area, length);
        });
    }
    run.Finish();
    return 0;
}
