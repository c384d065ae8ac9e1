#pragma once

#include "Quillonview/tsanalysis/Tp.h"
#include "Quillonview/tsanalysis/TsRefTime.h"

#include <cstdint>

// One framed packet as the framing loop hands it to the per-packet steps. The bytes stay in the
// caller's buffer and are valid only during the call.
struct TsPacketRef {
    TsRefTime arrival;
    // Packets framed since the analyser was built.
    std::uint64_t index = 0;
    std::uint32_t pid = 0;
    // 188 or 204.
    std::uint32_t size = 188;
    const std::uint8_t* bytes = nullptr;

    Tp View() const { return Tp(bytes); }
};
