#pragma once
// Words for modulation and ATSC 3.0 physical-layer parameters, by the values the device library
// reports. Every function gives "Unknown" for a value it does not list.

#include <cstdint>
#include <string>

// J.83 interleaving: "I=128 J=1", "I=64  J=2", ... (inner blanks keep the columns aligned).
std::u16string GetInterleavingName(std::int32_t value);
// "1/2", "3/4", "13/45", ...
std::u16string GetCodeRateName(std::int32_t value);
// DVB-S2X constellations: "QPSK", "8-APSK-L", "256-APSK", ...
std::u16string GetS2xConstellationName(std::int32_t value);
// "8-VSB", "16-VSB", "QPSK", "16-QAM", "64-QAM".
std::u16string GetConstellationName(std::int32_t value);

std::u16string GetAtsc3BandwidthName(std::int32_t value);
std::u16string GetAtsc3FftSizeName(std::int32_t value);
std::u16string GetAtsc3GuardIntervalName(std::int32_t value);
std::u16string GetAtsc3PilotPatternName(std::int32_t value);
std::u16string GetAtsc3L1FecModeName(std::int32_t value);
std::u16string GetAtsc3PaprReductionName(std::int32_t value);
std::u16string GetAtsc3FrameLengthModeName(std::int32_t value);
std::u16string GetAtsc3ReducedCarriersName(std::int32_t value);
std::u16string GetAtsc3TimeInfoName(std::int32_t value);
