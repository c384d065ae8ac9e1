#pragma once
// Which analysis modes an input adapter offers: bit n of the mask allows mode n of the
// application. Files allow the file modes; hardware is judged by its capability set.
//
// The capability set is the device library's 256-bit set (one bit per capability number), taken
// here as a bit set so that the foundation needs nothing of the device library.

#include <bitset>
#include <cstdint>

// Adapter kinds of an adapter description.
namespace AdapterKind {
inline constexpr std::int32_t Hardware = 0;
inline constexpr std::int32_t File = 1;
}  // namespace AdapterKind

// Capability numbers of the device library that decide the modes.
namespace AdapterCapability {
inline constexpr int St2110 = 77;
inline constexpr int Asi = 86;
inline constexpr int AvEnc = 87;
inline constexpr int Ip = 94;
inline constexpr int Spi = 100;
inline constexpr int RxAtsc = 189;
inline constexpr int RxAtsc3 = 190;
inline constexpr int RxCmmb = 192;
inline constexpr int RxDab = 193;
inline constexpr int RxDtmb = 194;
inline constexpr int RxDvbC2 = 195;
inline constexpr int RxDvbS = 197;
inline constexpr int RxDvbS2 = 198;
inline constexpr int RxDvbT = 200;
inline constexpr int RxDvbT2 = 201;
inline constexpr int RxIsdbS = 204;
inline constexpr int RxIsdbT = 205;
inline constexpr int RxMh = 207;
inline constexpr int RxQamA = 208;
inline constexpr int RxQamB = 209;
inline constexpr int RxQamC = 210;
inline constexpr int RxT2Mi = 211;
}  // namespace AdapterCapability

using AdapterCapabilitySet = std::bitset<256>;

// The modes of an adapter of the given kind; `capabilities` matters for hardware only.
std::uint32_t GetAdapterModeMask(std::int32_t kind, const AdapterCapabilitySet& capabilities);
