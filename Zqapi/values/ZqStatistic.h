#pragma once
// ZqStatistic: one receiver statistic: what is measured (the identifier, narrowed by up to four
// extra identifiers), the result code of measuring it, and its value: a bool, double or int, or a
// signalling record that the statistic owns and copies deeply. Arrays of them are how receivers
// report; "zqstat" is their XML form.

#include "Zqapi/values/ZqAtsc3L1Data.h"
#include "Zqapi/values/ZqDvbC2L1Data.h"
#include "Zqapi/values/ZqDvbT2L1Data.h"
#include "Zqapi/values/ZqIsdbtParsData.h"
#include "Zqapi/values/ZqMaData.h"
#include "Zqapi/values/ZqS2Isi.h"
#include "Zqapi/values/ZqStatRecords.h"
#include "Zqapi/values/ZqTpsInfo.h"

#include <cstdint>
#include <string>

namespace Zqapi {

struct ZqStatistic {
    // Value types.
    enum : std::int32_t {
        kNone = 0,
        kBool = 1,
        kDouble = 2,
        kInt = 3,
        kC2L1Part2 = 4,
        kC2PlpSig = 5,
        kT2L1 = 6,
        kIsdbtPars = 7,
        kLdpcStats = 8,
        kMaData = 9,
        kMaStats = 10,
        kPlpNumBlocks = 11,
        kVitStats = 12,
        kDabEnsemble = 13,
        kRsStats = 14,
        kTps = 15,
        kDabTii = 16,
        kAtsc3L1 = 17,
        kT2TxId = 18,
        kA3TxId = 19,
        kS2Isi = 20,
        kS2IsiSig = 21,
        kLastValueType = 21,
    };

    std::uint32_t m_Result = 0;
    std::int32_t m_StatId = 0;
    std::int32_t m_XtraId[4] = {-1, -1, -1, -1};
    std::int32_t m_ValueType = kNone;
    union {
        bool m_ValueBool;
        double m_ValueDouble;
        std::int32_t m_ValueInt;
        void* m_pValue = nullptr;  // the owned record of value types 4 to 21; may be null
    };

    ZqStatistic() = default;
    // Identifier and value type from the statistic table; an unknown identifier leaves it empty.
    explicit ZqStatistic(std::int32_t id);
    ZqStatistic(const ZqStatistic& other);
    ZqStatistic& operator=(const ZqStatistic& other);
    virtual ~ZqStatistic();

    // Releases the record and empties every member.
    void Clear();
    // Clears, then takes identifier and value type from the table; ZQAPI_E_NOT_FOUND for an
    // identifier the table does not hold.
    ZQAPI_RESULT SetId(std::int32_t id);

    // Getters: ZQAPI_E_INVALID_TYPE for another value type (nothing changes), else the value (a
    // record stays owned here) and the statistic's own m_Result.
    ZQAPI_RESULT GetValueBool(bool& value) const;
    ZQAPI_RESULT GetValueInt(std::int32_t& value) const;
    ZQAPI_RESULT GetValueC2L1P2(ZqDvbC2L1Part2Data*& value) const;
    ZQAPI_RESULT GetValueT2L1(ZqDvbT2L1Data*& value) const;
    ZQAPI_RESULT GetValueAtsc3L1(ZqAtsc3L1Data*& value) const;
    ZQAPI_RESULT GetValueS2Isi(ZqS2IsiList*& value) const;
    ZQAPI_RESULT GetValueS2IsiSig(ZqS2IsiSigData*& value) const;

    // Setters: for another value type ZQAPI_E_INVALID_TYPE, stored in m_Result too; else the value
    // is stored (a record copied into the owned one, created first when there is none) and
    // ZQAPI_OK returned with m_Result unchanged.
    ZQAPI_RESULT SetValueBool(bool value);
    ZQAPI_RESULT SetValueDouble(double value);
    ZQAPI_RESULT SetValueInt(std::int32_t value);
    ZQAPI_RESULT SetValueC2L1P2(const ZqDvbC2L1Part2Data& value);
    ZQAPI_RESULT SetValueC2PlpSig(const ZqDvbC2PlpSigData& value);
    ZQAPI_RESULT SetValueT2L1(const ZqDvbT2L1Data& value);
    ZQAPI_RESULT SetValueIsdbtPars(const ZqIsdbtParsData& value);
    ZQAPI_RESULT SetValueLdpcStats(const ZqLdpcStats& value);
    ZQAPI_RESULT SetValueMaData(const ZqMaData& value);
    ZQAPI_RESULT SetValueMaStats(const ZqMaStats& value);
    ZQAPI_RESULT SetValuePlpNumBlocks(const ZqPlpNumBlocks& value);
    ZQAPI_RESULT SetValueVitStats(const ZqVitStats& value);
    ZQAPI_RESULT SetValueDabEnsemble(const ZqDabEnsembleInfo& value);
    ZQAPI_RESULT SetValueRsStats(const ZqRsStats& value);
    ZQAPI_RESULT SetValueTps(const ZqTpsInfo& value);
    ZQAPI_RESULT SetValueDabTii(const ZqDabTiiList& value);
    ZQAPI_RESULT SetValueAtsc3L1(const ZqAtsc3L1Data& value);
    ZQAPI_RESULT SetValueT2TxId(const ZqT2TxIdList& value);
    ZQAPI_RESULT SetValueA3TxId(const ZqAtsc3TxIdInfo& value);
    ZQAPI_RESULT SetValueS2Isi(const ZqS2IsiList& value);
    ZQAPI_RESULT SetValueS2IsiSig(const ZqS2IsiSigData& value);

    // The "zqstat" form. ToXml leaves `out` unchanged on failure; FromXml clears first.
    ZQAPI_RESULT ToXml(std::u16string& out) const;
    ZQAPI_RESULT FromXml(const std::u16string& text);
    ZQAPI_RESULT WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);

    // The record pointer as its type, when the value type is the one of T (null otherwise).
    template <class T>
    T* Record() const noexcept;

private:
    template <class T>
    ZQAPI_RESULT SetRecord(std::int32_t type, const T& value);
};

// The forms of an array of statistics, one "zqstat" after the other. StatisticsFromXml reads every
// top-level "zqstat" into the caller's array (count = its size; ZQAPI_E_BUF_TOO_SMALL when the text
// holds more) or, when *array is null, into a new array (released with delete[]); on return count
// is the number read (0 after a failure, a created array then released).
ZQAPI_RESULT StatisticsToXml(const ZqStatistic* array, int count, std::u16string& out);
ZQAPI_RESULT StatisticsFromXml(const std::u16string& text, ZqStatistic** array, int& count);

}  // namespace Zqapi
