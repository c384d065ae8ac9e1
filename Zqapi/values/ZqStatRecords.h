#pragma once
// The statistic records that never cross the service pipe and so have no XML form: decoder
// counters of the FEC chain, the DAB ensemble, and the transmitter-identification lists. Every
// record starts all zero with empty texts and lists.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Zqapi {

struct ZqLdpcStats {
    std::uint64_t m_Counters[4] = {};
    std::int32_t m_Values[2] = {};
    std::uint64_t m_Counters2[2] = {};
    bool operator==(const ZqLdpcStats&) const = default;
};

struct ZqMaStats {
    std::uint64_t m_Counters[4] = {};
    bool operator==(const ZqMaStats&) const = default;
};

struct ZqVitStats {
    std::uint64_t m_Counters[2] = {};
    bool operator==(const ZqVitStats&) const = default;
};

struct ZqRsStats {
    bool m_Flag = false;
    std::uint64_t m_Counters[5] = {};
    bool operator==(const ZqRsStats&) const = default;
};

struct ZqDabTiiEntry {
    std::int32_t m_MainId = 0;
    std::int32_t m_SubId = 0;
    double m_Level = 0.0;
    bool operator==(const ZqDabTiiEntry&) const = default;
};
using ZqDabTiiList = std::vector<ZqDabTiiEntry>;

struct ZqT2TxIdEntry {
    std::int32_t m_TxId = 0;
    double m_Level = 0.0;
    bool operator==(const ZqT2TxIdEntry&) const = default;
};
using ZqT2TxIdList = std::vector<ZqT2TxIdEntry>;

struct ZqAtsc3TxIdEntry {
    std::int32_t m_TxIndex = 0;
    double m_Level = 0.0;
    bool operator==(const ZqAtsc3TxIdEntry&) const = default;
};

struct ZqAtsc3TxIdInfo {
    std::int64_t m_ScanValue = 0;
    std::vector<ZqAtsc3TxIdEntry> m_Entries;
    bool operator==(const ZqAtsc3TxIdInfo&) const = default;
};

struct ZqDabComponent {
    std::int32_t m_Ascty = 0;
    std::int32_t m_Dscty = 0;
    std::int32_t m_FidcId = 0;
    std::uint8_t m_CaFlag = 0;
    std::uint8_t m_Primary = 0;
    std::u16string m_Label;
    std::int32_t m_ExtraInfo = 0;
    std::int32_t m_SubChId = 0;
    std::int32_t m_ScId = 0;
    std::int32_t m_Tmid = 0;
    bool operator==(const ZqDabComponent&) const = default;
};

struct ZqDabService {
    std::int32_t m_Info = 0;
    std::int32_t m_CountryId = 0;
    std::int32_t m_Ecc = 0;
    std::int32_t m_Info2 = 0;
    std::u16string m_Label;
    std::int32_t m_ServiceRef = 0;
    std::vector<ZqDabComponent> m_Components;
    bool operator==(const ZqDabService&) const = default;
};

struct ZqDabSubChannel {
    std::int32_t m_BitRate = 0;
    std::int32_t m_ProtLevel = 0;
    std::int32_t m_LongForm = 0;
    std::int32_t m_Option = 0;
    std::int32_t m_Info = 0;
    std::int32_t m_StartAddress = 0;
    std::int32_t m_SubChId = 0;
    std::int32_t m_SizeCu = 0;
    std::int32_t m_TableIndex = 0;
    bool operator==(const ZqDabSubChannel&) const = default;
};

struct ZqDabEnsembleInfo {
    std::int32_t m_CountryId = 0;
    std::int32_t m_EnsembleRef = 0;
    std::int32_t m_Info1 = 0;
    std::int32_t m_Info2 = 0;
    std::u16string m_Label;
    std::int32_t m_LabelInfo1 = 0;
    std::int32_t m_LabelInfo2 = 0;
    std::int32_t m_Reserved = 0;
    std::vector<ZqDabService> m_Services;
    std::map<std::int32_t, ZqDabSubChannel> m_SubChannels;
    bool operator==(const ZqDabEnsembleInfo&) const = default;
};

}  // namespace Zqapi
