#include "filters/ZqDsDemux/tslib/StructuredTables.h"

#include "filters/ZqDsDemux/tslib/SiText.h"

#include <algorithm>

namespace ZqapiTs {

namespace {

std::int32_t Classify(std::uint8_t tag, std::uint8_t extension, std::int64_t pds)
{
    switch (tag) {
    case 0x6A: return kAc3;
    case 0x7F: return extension == 0x15 ? kAc4 : -1;
    case 0x44: return kCableDelivery;
    case 0x50: return kComponent;
    case 0x7A: return kEnhancedAc3;
    case 0x64: return kDataBroadcast;
    case 0x66: return kDataBroadcastId;
    case 0x4A: return kLinkage;
    case 0x58: return kLocalTimeOffset;
    case 0x5E: return kMultilingualComponent;
    case 0x40: return kNetworkName;
    case 0x43: return kSatelliteDelivery;
    case 0x48: return kService;
    case 0x41: return kServiceList;
    case 0x59: return kSubtitling;
    case 0x5A: return kTerrestrialDelivery;
    case 0x56: return kTeletext;
    case 0x09: return kCa;
    case 0x0A: return kIso639Language;
    case 0x0F: return kPrivateDataIndicator;
    case 0x05: return kRegistration;
    case 0x02: return kVideoStream;
    case 0x83:
        return (pds == 0x28 || pds == 0x29 || pds == 0x37 || pds == 0x233A || (pds >= 0x3200 && pds <= 0x320F)) ? kLogicalChannel : -1;
    default: return -1;
    }
}

std::int32_t SectionLength(const ZqTableSection* s) { return s->length; }

}  // namespace

std::int32_t DescriptorList::Parse(const std::uint8_t* p, const std::uint8_t* end)
{
    std::int64_t pds = -1;
    while (end - p >= 2) {
        const std::uint8_t tag = p[0];
        const std::int32_t length = p[1];
        if (end - p - 2 < length) {
            return kDescriptorOverrun;
        }
        const std::uint8_t* body = p + 2;
        if (tag == 0x5F) {
            pds = length == 4 ? static_cast<std::int64_t>(static_cast<std::int32_t>(
                                    (static_cast<std::uint32_t>(body[0]) << 24) | (body[1] << 16) | (body[2] << 8) | body[3]))
                              : -1;
        } else {
            Descriptor d;
            d.tag = tag;
            d.privateDataSpecifier = pds;
            std::int32_t skip = 0;
            if (tag == 0x7F && length >= 1) {
                d.tagExtension = body[0];
                skip = 1;
            }
            d.payload.assign(body + skip, body + length);
            d.length = length - skip;
            d.kind = Classify(tag, d.tagExtension, pds);
            items.push_back(std::move(d));
        }
        p += 2 + length;
    }
    return kParsed;
}

std::int32_t ZqStructuredTable::Parse(const ZqTable* table)
{
    Clear();
    if (table == nullptr) {
        return kNoSection;
    }
    std::int32_t result = kParsed;
    for (std::int32_t i = 0; i <= table->lastSectionNumber && i < 256; ++i) {
        const std::int32_t r = ParseSection(table->sections[i].get());
        if (result == kParsed) {
            result = r;
        }
    }
    return result;
}

std::int32_t ZqTablePat::ParseSection(const ZqTableSection* s)
{
    if (s == nullptr) {
        return kNoSection;
    }
    const std::int32_t l = SectionLength(s);
    if (l < 12) {
        return kTooShort;
    }
    const std::uint8_t* d = s->data.get();
    transportStreamId = (d[3] << 8) | d[4];
    for (std::int32_t i = 8; i + 4 <= l - 4; i += 4) {
        programs.push_back({(d[i] << 8) | d[i + 1], ((d[i + 2] & 0x1F) << 8) | d[i + 3]});
    }
    return Crc32Mpeg2(d, l) ? kParsed : kCrcWrong;
}

std::int32_t ZqTableCat::ParseSection(const ZqTableSection* s)
{
    if (s == nullptr) {
        return kNoSection;
    }
    const std::int32_t l = SectionLength(s);
    if (l < 12) {
        return kTooShort;
    }
    const std::uint8_t* d = s->data.get();
    if (const std::int32_t r = descriptors.Parse(d + 8, d + l - 4)) {
        return r;
    }
    return Crc32Mpeg2(d, l) ? kParsed : kCrcWrong;
}

std::int32_t ZqTablePmt::ParseSection(const ZqTableSection* s)
{
    if (s == nullptr) {
        return kNoSection;
    }
    const std::int32_t l = SectionLength(s);
    if (l < 16) {
        return kTooShort;
    }
    const std::uint8_t* d = s->data.get();
    const std::uint8_t* const end = d + l - 4;
    pcrPid = ((d[8] & 0x1F) << 8) | d[9];
    const std::int32_t programInfoLength = ((d[10] & 0x0F) << 8) | d[11];
    if (12 + programInfoLength > l - 4) {
        return kTooShort;
    }
    const std::uint8_t* p = d + 12 + programInfoLength;
    if (const std::int32_t r = programDescriptors.Parse(d + 12, p)) {
        return r;
    }
    while (end - p >= 5) {
        Stream& stream = streams.emplace_back(Stream{p[0], ((p[1] & 0x1F) << 8) | p[2], {}});
        const std::int32_t esInfoLength = ((p[3] & 0x0F) << 8) | p[4];
        if (end - p - 5 < esInfoLength) {
            return kTooShort;
        }
        const std::uint8_t* loopEnd = p + 5 + esInfoLength;
        if (const std::int32_t r = stream.descriptors.Parse(p + 5, loopEnd)) {
            return r;
        }
        p = loopEnd;
    }
    return Crc32Mpeg2(d, l) ? kParsed : kCrcWrong;
}

// ---- Descriptor decoders ------------------------------------------------------------------------

namespace {

bool WrongTag(const Descriptor& d, std::uint8_t tag) { return d.tag != tag || d.tagExtension != 0; }

std::string Language(const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 3); }

}  // namespace

std::int32_t ComponentDescriptor::Decode(const Descriptor& d)
{
    *this = ComponentDescriptor{};
    if (WrongTag(d, 0x50)) {
        return kWrongTag;
    }
    if (d.length < 6) {
        return kDescriptorOverrun;
    }
    const std::uint8_t* p = d.payload.data();
    streamContent = p[0] & 0x0F;
    componentType = p[1];
    componentTag = p[2];
    language = Language(p + 3);
    text = DvbTextToWide(p + 6, d.length - 6);
    return kParsed;
}

std::int32_t DataBroadcastDescriptor::Decode(const Descriptor& d)
{
    *this = DataBroadcastDescriptor{};
    if (WrongTag(d, 0x64)) {
        return kWrongTag;
    }
    if (d.length < 8) {
        return kDescriptorOverrun;
    }
    const std::uint8_t* p = d.payload.data();
    dataBroadcastId = (p[0] << 8) | p[1];
    componentTag = p[2];
    const std::int32_t selectorLength = p[3];
    const std::int32_t selectorEnd = std::min(4 + selectorLength, d.length);
    selector.assign(p + 4, p + selectorEnd);
    if (d.length - selectorEnd < 4) {
        return kDescriptorOverrun;
    }
    language = Language(p + selectorEnd);
    const std::int32_t textLength = p[selectorEnd + 3];
    const std::int32_t available = d.length - (selectorEnd + 4);
    text = DvbTextToWide(p + selectorEnd + 4, std::min(textLength, available));
    return kParsed;
}

std::int32_t DataBroadcastIdDescriptor::Decode(const Descriptor& d)
{
    *this = DataBroadcastIdDescriptor{};
    if (WrongTag(d, 0x66)) {
        return kWrongTag;
    }
    if (d.length < 2) {
        return kDescriptorOverrun;
    }
    dataBroadcastId = (d.payload[0] << 8) | d.payload[1];
    idSelector.assign(d.payload.begin() + 2, d.payload.end());
    return kParsed;
}

std::int32_t CaDescriptor::Decode(const Descriptor& d)
{
    *this = CaDescriptor{};
    if (WrongTag(d, 0x09)) {
        return kWrongTag;
    }
    if (d.length < 4) {
        return kDescriptorOverrun;
    }
    caSystemId = (d.payload[0] << 8) | d.payload[1];
    caPid = ((d.payload[2] & 0x1F) << 8) | d.payload[3];
    privateData.assign(d.payload.begin() + 4, d.payload.end());
    return kParsed;
}

std::int32_t RegistrationDescriptor::Decode(const Descriptor& d)
{
    *this = RegistrationDescriptor{};
    if (WrongTag(d, 0x05)) {
        return kWrongTag;
    }
    if (d.length < 4) {
        return kDescriptorOverrun;
    }
    formatIdentifier = (static_cast<std::uint32_t>(d.payload[0]) << 24) | (d.payload[1] << 16) | (d.payload[2] << 8) | d.payload[3];
    additionalInfo.assign(d.payload.begin() + 4, d.payload.end());
    return kParsed;
}

}  // namespace ZqapiTs
