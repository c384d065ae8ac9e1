#pragma once
// Parsed PAT, CAT and PMT with their descriptor loops, and the decoders of the descriptors the
// engine needs. Failures are result codes, never exceptions.

#include "filters/ZqDsDemux/tslib/Tables.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZqapiTs {

// Results of the parse operations.
enum TableParseResult : std::int32_t {
    kParsed = 0,
    kNoSection = 1,
    kTooShort = 3,
    kDescriptorOverrun = 4,
    kCrcWrong = 5,
    kWrongTag = 6,
};

// Classification of the descriptors the engine uses (-1 for any other).
enum DescriptorKind : std::int32_t {
    kAc3 = 0, kAc4 = 1, kCableDelivery = 2, kComponent = 3, kEnhancedAc3 = 4, kDataBroadcast = 5, kDataBroadcastId = 6,
    kLinkage = 7, kLocalTimeOffset = 8, kMultilingualComponent = 9, kNetworkName = 10, kSatelliteDelivery = 11,
    kService = 12, kServiceList = 13, kSubtitling = 14, kTerrestrialDelivery = 15, kTeletext = 16, kCa = 17,
    kIso639Language = 18, kPrivateDataIndicator = 19, kRegistration = 20, kVideoStream = 21, kLogicalChannel = 22,
};

struct Descriptor {
    std::int64_t privateDataSpecifier = -1;
    std::vector<std::uint8_t> payload;
    std::int32_t length = 0;
    std::uint8_t tag = 0;
    std::uint8_t tagExtension = 0;
    std::int32_t kind = -1;
};

struct DescriptorList {
    // Appends the classified descriptors of the loop [p, end).
    std::int32_t Parse(const std::uint8_t* p, const std::uint8_t* end);
    std::vector<Descriptor> items;
};

class ZqStructuredTable {
public:
    virtual ~ZqStructuredTable() = default;
    virtual void Clear() = 0;
    virtual std::int32_t ParseSection(const ZqTableSection* section) = 0;
    // Clears, then parses sections 0 to last_section_number; the first non-zero result wins.
    virtual std::int32_t Parse(const ZqTable* table);
};

class ZqTablePat : public ZqStructuredTable {
public:
    struct Program {
        std::int32_t programNumber;
        std::int32_t pid;
    };
    void Clear() override { transportStreamId = -1; programs.clear(); }
    std::int32_t ParseSection(const ZqTableSection* section) override;

    std::int32_t transportStreamId = -1;
    std::vector<Program> programs;
};

class ZqTableCat : public ZqStructuredTable {
public:
    void Clear() override { descriptors.items.clear(); }
    std::int32_t ParseSection(const ZqTableSection* section) override;

    DescriptorList descriptors;
};

class ZqTablePmt : public ZqStructuredTable {
public:
    struct Stream {
        std::int32_t streamType;
        std::int32_t pid;
        DescriptorList descriptors;
    };
    void Clear() override { pcrPid = -1; programDescriptors.items.clear(); streams.clear(); }
    std::int32_t ParseSection(const ZqTableSection* section) override;

    std::int32_t pcrPid = -1;
    DescriptorList programDescriptors;
    std::vector<Stream> streams;
};

struct ComponentDescriptor {
    std::int32_t Decode(const Descriptor& d);
    std::int32_t streamContent = -1;
    std::int32_t componentType = -1;
    std::int32_t componentTag = -1;
    std::string language;
    std::u16string text;
};

struct DataBroadcastDescriptor {
    std::int32_t Decode(const Descriptor& d);
    std::int32_t dataBroadcastId = -1;
    std::int32_t componentTag = -1;
    std::vector<std::uint8_t> selector;
    std::string language;
    std::u16string text;
};

struct DataBroadcastIdDescriptor {
    std::int32_t Decode(const Descriptor& d);
    std::int32_t dataBroadcastId = -1;
    std::vector<std::uint8_t> idSelector;
};

struct CaDescriptor {
    std::int32_t Decode(const Descriptor& d);
    std::int32_t caSystemId = -1;
    std::int32_t caPid = -1;
    std::vector<std::uint8_t> privateData;
};

struct RegistrationDescriptor {
    std::int32_t Decode(const Descriptor& d);
    std::uint32_t formatIdentifier = 0;
    std::vector<std::uint8_t> additionalInfo;
};

}  // namespace ZqapiTs
