#pragma once
// ZqPar: one named tuning parameter of the software demodulator (worker threads, LDPC limits,
// ATSC equalizer sizes, ...) with a typed value. Arrays of them pass through the channels'
// GetPars, SetPars and GetSupportedPars to the software demodulator.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>

namespace Zqapi {

inline constexpr std::int32_t ZQAPI_PAR_TYPE_NONE = 0;
inline constexpr std::int32_t ZQAPI_PAR_TYPE_BOOL = 1;
inline constexpr std::int32_t ZQAPI_PAR_TYPE_DOUBLE = 2;
inline constexpr std::int32_t ZQAPI_PAR_TYPE_INT = 3;

// The parameter ids.
inline constexpr std::int32_t ZQAPI_PAR_DEMOD_THREADS = 1;
inline constexpr std::int32_t ZQAPI_PAR_LDPC_MAX = 2;
inline constexpr std::int32_t ZQAPI_PAR_LDPC_AVG = 3;
inline constexpr std::int32_t ZQAPI_PAR_NUM_FFE_TAPS = 4;
inline constexpr std::int32_t ZQAPI_PAR_NUM_DFE_TAPS = 5;
inline constexpr std::int32_t ZQAPI_PAR_CLOCK_SYNC_DELAY = 6;
inline constexpr std::int32_t ZQAPI_PAR_ENA_MER_MEASUREMENT = 7;
inline constexpr std::int32_t ZQAPI_PAR_ENA_QAM_SPEC_INVERSION = 8;

// One row of the parameter table; the table ends with a row of id 0.
struct ZqParInfo {
    std::int32_t m_Id;
    std::int32_t m_ValueType;
    const char* m_Name;
    const char16_t* m_NameW;
    const char* m_Description;
    const char16_t* m_DescriptionW;
};

// The parameter table, ended by a row whose id is 0.
const ZqParInfo* ZqParTable() noexcept;
// The row of an id, null for an id not in the table.
const ZqParInfo* ZqParFind(std::int32_t id) noexcept;

class ZqPar {
public:
    ZqPar() noexcept = default;
    ZqPar(const ZqPar& other) noexcept { CopyFrom(other); }
    ZqPar& operator=(const ZqPar& other) noexcept
    {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    virtual ~ZqPar() { Clear(); }

    // Clears every field, then takes the id and the zero value of its type; ZQAPI_E_NOT_FOUND
    // (the parameter stays cleared) for an id not in the table.
    ZQAPI_RESULT SetId(std::int32_t id) noexcept;
    ZQAPI_RESULT GetValueInt(std::int32_t& value) const noexcept;
    ZQAPI_RESULT GetValueBool(bool& value) const noexcept;
    // An int parameter stores the value; a double one stores it converted.
    ZQAPI_RESULT SetValueInt(std::int32_t value) noexcept;
    ZQAPI_RESULT SetValueBool(bool value) noexcept;

    ZQAPI_RESULT m_Result = ZQAPI_OK;
    std::int32_t m_ParId = 0;
    std::int32_t m_XtraIds[4] = {-1, -1, -1, -1};
    std::int32_t m_ValueType = ZQAPI_PAR_TYPE_NONE;
    union {
        bool m_ValueBool;
        double m_ValueDouble;
        std::int32_t m_ValueInt;
    } m_Value{};

private:
    void Clear() noexcept;
    void CopyFrom(const ZqPar& other) noexcept;
};

}  // namespace Zqapi
