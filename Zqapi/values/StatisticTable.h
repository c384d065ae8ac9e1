#pragma once
// The statistics ZQAPI reports: identifier, value type, and the names and descriptions callers and
// displays show (texts as the receivers' tables give them, spelling included).

#include <cstdint>

namespace Zqapi {

struct StatisticInfo {
    std::int32_t m_Id;
    std::int32_t m_ValueType;
    const char* m_Name;
    const char16_t* m_WName;
    const char* m_Description;
    const char16_t* m_WDescription;
};

constexpr int kStatisticCount = 78;

// kStatisticCount rows in table order, then the end row {0, 0, "Undef.", "Undefined"}.
extern const StatisticInfo StatisticTable[kStatisticCount + 1];

// The row of an identifier, null when the table has none (0 included).
const StatisticInfo* FindStatistic(std::int32_t id) noexcept;

}  // namespace Zqapi
