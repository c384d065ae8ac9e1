#pragma once
// IP reception parameters: the public record ZqIpPars (one source per path) and the internal
// ZqIpParsInt (a list of source filters per path), with the address predicates, the IPv6 text
// parser and the prefix masks that the IP channels use. Addresses are bytes in network order:
// 4 for IPv4 (the first 4 of a 16-byte field), 16 for IPv6.

#include <cstdint>
#include <vector>

#include "Zqapi/public/ZqResult.h"

namespace Zqapi {

// Bit 0 of m_Flags: the addresses are IPv6.
inline constexpr std::int32_t ZQIP_FLAG_IPV6 = 1;

struct ZqIpParsInt;

struct ZqIpPars {
    ZqIpPars();

    std::uint8_t m_Ip[16];
    std::uint16_t m_Port;
    std::uint8_t m_SrcFltIp[16];  // all zero: any source
    std::uint16_t m_SrcFltPort;   // 0: any
    std::int32_t m_VlanId;
    std::int32_t m_VlanAux;
    std::uint8_t m_Ip2[16];
    std::uint16_t m_Port2;
    std::uint8_t m_SrcFltIp2[16];
    std::uint16_t m_SrcFltPort2;
    std::int32_t m_VlanId2;
    std::int32_t m_VlanAux2;
    std::int32_t m_MulticastTtl;
    std::int32_t m_NumTpPerIp;
    std::int32_t m_Protocol;
    std::int32_t m_DiffServ;
    std::int32_t m_FecMode;
    std::int32_t m_FecNumRows;
    std::int32_t m_FecNumCols;
    std::int32_t m_Flags;
    std::int32_t m_Mode;  // 0 one path, 2 a pair of paths
    std::int32_t m_VideoPars[4];

    // Back from the internal form: each path's source is its first filter entry, or zero.
    void FromIpParsInt(const ZqIpParsInt& pars);
    // Through the internal form's SetAddressTexts; its result.
    ZQAPI_RESULT SetAddressTexts(const wchar_t* first, const wchar_t* second);
};

struct ZqIpSrcFlt {
    std::uint8_t m_SrcFltIp[16];
    std::uint16_t m_SrcFltPort;
};

struct ZqIpParsInt {
    ZqIpParsInt() { Clear(); }
    // Zeroes every field and empties both lists (keeping their storage).
    void Clear();
    // From the public form: one filter entry per path whose source address or port is set.
    void FromIpPars(const ZqIpPars& pars);
    // Clears the IPv6 flag, the first path's address and the second path's list; then parses the
    // first text (or null) into the first path's address and appends the second (or null) to the
    // second path's list. Both texts must be of one family (ZQAPI_E_INVALID_ARG).
    ZQAPI_RESULT SetAddressTexts(const wchar_t* first, const wchar_t* second);

    std::uint8_t m_Ip[16];
    std::uint16_t m_Port;
    std::uint8_t m_SrcSlot[16];  // stays zero
    std::vector<ZqIpSrcFlt> m_SrcFlt;
    std::int32_t m_VlanId;
    std::int32_t m_VlanAux;
    std::uint8_t m_Ip2[16];
    std::uint16_t m_Port2;
    std::uint8_t m_SrcSlot2[16];  // stays zero
    std::vector<ZqIpSrcFlt> m_SrcFlt2;
    std::int32_t m_VlanId2;
    std::int32_t m_VlanAux2;
    std::int32_t m_MulticastTtl;
    std::int32_t m_NumTpPerIp;
    std::int32_t m_Protocol;
    std::int32_t m_DiffServ;
    std::int32_t m_FecMode;
    std::int32_t m_FecNumRows;
    std::int32_t m_FecNumCols;
    std::int32_t m_Flags;
    std::int32_t m_Mode;
    std::int32_t m_VideoPars[4];
};

// The IP receive statistics of a card's IP port: 52 32-bit counters as the card's driver reports
// them. The first three count the datagrams received, those missing from the stream (repaired or
// not) and those lost for good; the card's driver fills the rest, which this library leaves alone.
struct IpRxStatistics {
    std::uint32_t m_Total;
    std::uint32_t m_Missing;
    std::uint32_t m_Lost;
    std::uint32_t m_Other[49];
};
static_assert(sizeof(IpRxStatistics) == 208);

void CopyIpParsVideoRecord(std::int32_t (&destination)[4], const std::int32_t (&source)[4]);

// Copies 16 bytes; the two may overlap.
void CopyIpV6Address(const std::uint8_t* source, std::uint8_t* destination);
void CopyIpV4Address(const std::uint8_t* address, std::uint8_t* out4);
bool EqualIpV4Address(const std::uint8_t* a4, const std::uint8_t* address);
bool IsIpAddressZero(bool ipv6, const std::uint8_t* address);
bool IsIpV4Multicast(const std::uint8_t* address);       // 224.0.0.0/4
bool IsIpV4SourceSpecific(const std::uint8_t* address);  // 232.0.0.0/8
bool IsIpV4Loopback(const std::uint8_t* address);        // exactly 127.0.0.1
bool IsIpV6Multicast(const std::uint8_t* address);       // ff00::/8
bool IsIpV6SourceSpecific(const std::uint8_t* address);  // ff3x::/16
bool IsIpV6LinkLocal(const std::uint8_t* address);       // fe80::/10
bool IsIpV6UniqueLocal(const std::uint8_t* address);     // fc00::/7
bool IsIpV6Loopback(const std::uint8_t* address);        // ::1
// True when every bit clear in the mask is set in the address (the subnet's broadcast address).
bool IpV4MaskCovers(const std::uint8_t* address, const std::uint8_t* mask);
bool IsMacBroadcast(const std::uint8_t* mac);
// Wanted all zero: any candidate of global scope. Without a mask the first two bytes decide;
// with one, all 16 bytes under the mask.
bool IpV6AddressMatches(const std::uint8_t* candidate, const std::uint8_t* wanted, const std::uint8_t* mask);

// Parses an IPv6 text into 16 bytes: hexadecimal groups of 1 to 4 digits with at most one "::"
// (and a group left empty by a colon that ends the text), optionally ending in a dotted IPv4 tail
// of four byte values; or sixteen dotted byte values without a colon. Dotted values may be
// written 0x-hexadecimal or 0-octal. False (and out untouched) for anything else.
bool ParseIpV6Text(const wchar_t* text, std::uint8_t* out16);

// The mask of a prefix length over 16 (IPv6) or 4 bytes; lengths beyond the width are clamped.
bool IpPrefixToMask(bool ipv6, int prefix, std::uint8_t* out);

}  // namespace Zqapi
