#pragma once
// The service list table of the low-level signalling: the services of a broadcast and, for each,
// where its service-layer signalling is carried. Records mirror the XML: an optional attribute or
// element is an optional member, lists keep document order.

#include "Quillonview/foundation/Ipv4Address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Markup;

namespace Atsc3 {

enum SlsProtocol : std::uint32_t {
    kSlsRoute = 1,
    kSlsMmtp = 2,
};

struct SltInetUrl {
    std::u16string url;
    std::uint32_t urlType = 0;  // 0 when the attribute is missing

    bool operator==(const SltInetUrl&) const = default;
};

struct SltSimulcast {
    std::uint16_t tsid = 0;  // 0 when the text is no decimal number
    std::optional<std::uint16_t> majorChannelNo;
    std::optional<std::uint16_t> minorChannelNo;

    bool operator==(const SltSimulcast&) const = default;
};

struct SltBroadcastSignaling {
    std::uint32_t slsProtocol = 0;  // 0 when the attribute is missing
    std::optional<std::uint8_t> slsMajorProtocolVersion;
    std::optional<std::uint8_t> slsMinorProtocolVersion;
    Ipv4Address slsDestinationIpAddress{};  // network byte order
    std::uint16_t slsDestinationUdpPort = 0;  // 0 when the attribute is missing
    std::optional<Ipv4Address> slsSourceIpAddress;

    bool operator==(const SltBroadcastSignaling&) const = default;
};

struct SltOtherBsid {
    std::vector<std::uint16_t> bsids;
    std::uint32_t type = 0;

    bool operator==(const SltOtherBsid&) const = default;
};

struct SltService {
    std::uint16_t serviceId = 0;
    std::optional<std::u16string> globalServiceId;
    std::uint8_t sltSvcSeqNum = 0;
    std::optional<bool> isProtected;
    std::optional<std::uint16_t> majorChannelNo;
    std::optional<std::uint16_t> minorChannelNo;
    std::uint32_t serviceCategory = 0;
    std::optional<std::u16string> shortServiceName;
    std::optional<bool> hidden;
    std::optional<bool> broadbandAccessRequired;
    std::optional<bool> essential;
    std::optional<SltSimulcast> simulcast;
    std::optional<std::uint32_t> svcCapabilities;  // only whether it is present means anything
    std::optional<SltBroadcastSignaling> broadcastSignaling;
    std::vector<SltInetUrl> svcInetUrls;
    std::vector<SltOtherBsid> otherBsids;

    bool operator==(const SltService&) const = default;
};

struct Slt {
    std::vector<std::uint16_t> bsids;
    std::optional<std::uint32_t> sltCapabilities;  // only whether it is present means anything
    std::vector<SltInetUrl> sltInetUrls;
    std::vector<SltService> services;

    bool operator==(const Slt&) const = default;
};

// Empty when the text is no XML document or has no top-level "SLT" element. A token of an other
// BSID list that is no decimal number throws (std::invalid_argument or std::out_of_range): the
// caller drops the whole table.
std::optional<Slt> ParseSlt(std::u16string_view text);

// Reads a boolean attribute of the document's current element: "true"/"TRUE" and
// "false"/"FALSE" set `out` and return true; anything else (absent, empty, "True", ...) returns
// false and leaves `out` as it was.
bool ParseBoolAttribute(const Markup& document, const char16_t* name, bool& out);

// Number readers of the signalling. The C-style one takes a leading 0x as hexadecimal, a leading
// 0 as octal, else decimal, skips leading blanks, gives 0 for a text without digits and saturates
// at the 32-bit range; callers truncate to their member's width. The strict one reads a decimal
// 32-bit number after optional blanks and sign and throws std::invalid_argument or
// std::out_of_range when there is none (characters after the digits are ignored).
std::int32_t ReadCStyleNumber(std::u16string_view text) noexcept;
std::int32_t ReadStrictDecimal(std::u16string_view text);

}  // namespace Atsc3
