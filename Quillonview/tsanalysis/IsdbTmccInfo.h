#pragma once

#include <cstdint>

// ISDB-T transmission parameters (TMCC) as carried by the IIP packet of a broadcast TS.
struct IsdbTmccInfo {
    struct Layer {
        std::int32_t modulation = -1;
        std::int32_t codingRate = -1;
        std::int32_t interleaving = -1;
        // 0 when the layer is not in use.
        std::int32_t segments = -1;
    };

    std::int32_t iipPid = -1;
    std::int32_t currentMode = -1;
    std::int32_t nextMode = -1;
    std::int32_t currentGuardInterval = -1;
    std::int32_t nextGuardInterval = -1;
    std::uint8_t alertFlag = 0xFF;
    std::uint8_t partialReception = 0xFF;
    // Layers A, B and C.
    Layer layers[3];
};
