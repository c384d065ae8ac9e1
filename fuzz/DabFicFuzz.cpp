// FIG areas of the FIC (30 bytes each, their FIB CRC taken as checked), analysed three to a frame
// as the DAB input analyses them; a shorter tail is one more, shorter area.

#include "fuzz/FuzzDab.h"
#include "fuzz/FuzzInput.h"

#include <algorithm>

int QvFuzz_DabFic(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kFigArea = 30;
    QvFuzz::DabRun run;
    for (std::size_t at = 0, n = 0; at < size; at += kFigArea, ++n) {
        if (n % 3 == 0)
            run.NextFrame();
        run.analyzer.ProcessFicBlock(data + at, std::min(kFigArea, size - at));
    }
    run.Finish();
    return 0;
}
