#pragma once
// The S-TSID of a ROUTE service: its ROUTE sessions and their LCT channels, each with its source
// flow (extended FDT, content information, payload format) and repair flow (FEC parameters). The
// record mirrors the XML: an optional attribute or element is an optional member, lists keep
// document order. The whole fragment is kept beside the typed members as an element tree.

#include "Quillonview/atsc3/SignalingXml.h"
#include "Quillonview/foundation/Ipv4Address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Atsc3 {

struct StsidFile {
    std::u16string contentLocation;
    std::uint32_t toi = 0;
    std::optional<std::int64_t> contentLength;
    std::optional<std::int64_t> transferLength;
    std::optional<std::u16string> contentType;
    std::optional<std::u16string> contentEncoding;
    std::optional<std::u16string> contentMd5;
    std::optional<std::uint8_t> fecEncodingId;
    std::optional<std::int64_t> fecInstanceId;
    std::optional<std::int64_t> maxSourceBlockLength;
    std::optional<std::int64_t> encodingSymbolLength;
    std::optional<std::int64_t> maxNumberOfEncodingSymbols;
    std::optional<std::u16string> schemeSpecificInfo;

    bool operator==(const StsidFile&) const = default;
};

struct StsidFdtInstance {
    std::u16string expires;
    std::optional<bool> complete;
    std::optional<std::u16string> contentType;
    std::optional<std::u16string> contentEncoding;
    std::optional<std::uint8_t> fecEncodingId;
    std::optional<std::int64_t> fecInstanceId;
    std::optional<std::int64_t> maxSourceBlockLength;
    std::optional<std::int64_t> encodingSymbolLength;
    std::optional<std::int64_t> maxNumberOfEncodingSymbols;
    std::optional<std::u16string> schemeSpecificInfo;
    std::vector<StsidFile> files;

    // The files are not compared: a changed file list shows in the kept tree instead.
    bool operator==(const StsidFdtInstance& other) const;
};

struct StsidEfdt {
    std::optional<std::uint32_t> tsi;
    std::optional<std::u16string> idRef;
    std::optional<std::uint32_t> version;
    std::optional<std::uint32_t> maxExpiresDelta;
    std::optional<std::uint32_t> maxTransportSize;
    std::optional<std::u16string> fileTemplate;
    std::optional<StsidFdtInstance> fdtInstance;

    bool operator==(const StsidEfdt&) const = default;
};

struct StsidPayload {
    std::uint8_t codePoint = 0;
    std::uint8_t formatId = 0;
    std::uint8_t fragmentation = 0;  // "frag"
    bool order = false;
    std::uint8_t srcFecPayloadId = 1;
    std::u16string fecParams;

    bool operator==(const StsidPayload&) const = default;
};

struct StsidSrcFlow {
    std::optional<bool> rt = false;
    std::optional<std::uint32_t> minBuffSize;
    std::optional<StsidEfdt> efdt;
    std::optional<std::u16string> contentInfo;
    std::optional<StsidPayload> payload;

    bool operator==(const StsidSrcFlow&) const = default;
};

struct StsidProtectedObject {
    std::optional<std::u16string> sessionDescription;
    std::uint32_t tsi = 0;
    std::u16string sourceToi;
    std::uint32_t fecTransportObjectSize = 0;

    bool operator==(const StsidProtectedObject&) const = default;
};

struct StsidFecParameters {
    std::uint32_t maximumDelay = 0;
    std::optional<std::uint16_t> overhead;
    std::optional<std::uint32_t> minBuffSize;
    std::vector<StsidProtectedObject> protectedObjects;

    bool operator==(const StsidFecParameters&) const = default;
};

struct StsidRepairFlow {
    std::optional<StsidFecParameters> fecParameters;

    bool operator==(const StsidRepairFlow&) const = default;
};

struct StsidLs {
    std::uint32_t tsi = 0;
    std::optional<std::uint8_t> plpId;
    std::optional<std::uint32_t> bandwidth;
    std::optional<std::u16string> startTime;
    std::optional<std::u16string> endTime;
    std::optional<StsidSrcFlow> srcFlow;
    std::optional<StsidRepairFlow> repairFlow;

    bool operator==(const StsidLs&) const = default;
};

struct StsidRs {
    std::optional<std::uint16_t> bsid;
    std::optional<Ipv4Address> sourceAddress;
    std::optional<Ipv4Address> destinationAddress;
    std::optional<std::uint16_t> destinationPort;
    std::optional<std::uint8_t> plpId;
    std::vector<StsidLs> channels;

    bool operator==(const StsidRs&) const = default;
};

struct Stsid {
    std::optional<std::uint16_t> serviceId;
    std::vector<StsidRs> sessions;
    Xml::XmlObject tree;  // the whole fragment

    // Typed members in order, and the trees by XmlObjectsEqual.
    bool operator==(const Stsid& other) const;
};

// Empty when the text is no well-formed document or has no top-level "S-TSID" element. Element
// and attribute names of the document are matched without regard to ASCII case; child tags are
// compared as written (under an FDT instance without their namespace prefix).
std::optional<Stsid> ParseStsid(std::u16string_view text);

// The LCT channel of a TSI in any session; null when none carries it.
const StsidLs* FindStsidChannel(const Stsid& stsid, std::uint32_t tsi);

}  // namespace Atsc3
