#pragma once
// The application's two decoders and their start-up preparation: the full decoder gets every
// built-in and custom template document, the light decoder only the common parts and the skeleton
// of the MPEG-H configuration packet. Components that want a decoder of their own wait until the
// preparation is over (a latch that the preparation counts down, whatever its outcome) and then
// copy one of the two without any lock: after the preparation both are only read.

#include "Quillonview/tabledecoder/Mp2TableDecoder.h"

#include <latch>
#include <string>

namespace TableDecoder {

class ApplicationDecoders {
public:
    ApplicationDecoders() = default;
    ApplicationDecoders(const ApplicationDecoders&) = delete;
    ApplicationDecoders& operator=(const ApplicationDecoders&) = delete;

    // The start-up sequence: load the full decoder, restyle its MPEG-H lines, copy the common
    // parts into the light decoder and build the light decoder's MPEG-H configuration skeleton.
    // On a wide-text error both sets are cleared, the latch is released and the text is thrown
    // on. Runs once, on the start-up task's thread.
    void Prepare(const TemplateSources& sources);

    // Blocks until Prepare has finished (successfully or not). True when it succeeded.
    bool WaitUntilPrepared() const;

    // Waits, then gives `target` the standard, character table and a deep copy of the set of the
    // full (document, table view) or light (analysis, OTT, ATSC 3.0) decoder.
    void CopyFullInto(Mp2TableDecoder& target) const;
    void CopyLightInto(Mp2TableDecoder& target) const;
    // Waits, then copies the full decoder's section PID lists (for the table processor).
    std::map<std::int32_t, SectionPidList> CopySectionPidLists() const;

    const Mp2TableDecoder& Full() const noexcept { return m_full; }
    const Mp2TableDecoder& Light() const noexcept { return m_light; }

private:
    Mp2TableDecoder m_full;
    Mp2TableDecoder m_light;
    bool m_succeeded = false;
    mutable std::latch m_prepared{1};
};

// The light decoder's part of the preparation: common parts and the MPEG-H configuration packet
// skeleton copied from `full` into `light`.
void DeriveLightDecoder(const Mp2TableDecoder& full, Mp2TableDecoder& light);

}  // namespace TableDecoder
