#include "Zqapi/os/ModLimits.h"

#include <map>
#include <mutex>
#include <tuple>

namespace Zqapi {

// ---- limit codes ----

const char* ModLimitPropertyName(int code, bool tx16MHz) noexcept
{
    switch (code) {
    case 1: return "MOD_LEVEL_MAX";
    case 2: return "MOD_LEVEL_RANGE";
    case 3: return "MOD_LEVEL_STEP_SIZE";
    case 4: return "MOD_FREQ_ABSMAX";
    case 5: return "MOD_FREQ_ABSMIN";
    case 6: return "MOD_FREQ_MAX";
    case 7: return "MOD_FREQ_MIN";
    case 8: return tx16MHz ? "MOD_SAMPRATE_HW_ABSMAX_TX_16MHZ" : "MOD_SAMPRATE_HW_ABSMAX";
    case 9: return tx16MHz ? "MOD_SAMPRATE_HW_ABSMIN_TX_16MHZ" : "MOD_SAMPRATE_HW_ABSMIN";
    case 11: return tx16MHz ? "MOD_SAMPRATE_HW_MAX_TX_16MHZ" : "MOD_SAMPRATE_HW_MAX";
    case 12: return tx16MHz ? "MOD_SAMPRATE_HW_MIN_TX_16MHZ" : "MOD_SAMPRATE_HW_MIN";
    case 13: return tx16MHz ? "MOD_SAMPRATE_SRC_ABSMAX_TX_16MHZ" : "MOD_SAMPRATE_SRC_ABSMAX";
    case 14: return tx16MHz ? "MOD_SAMPRATE_SRC_ABSMIN_TX_16MHZ" : "MOD_SAMPRATE_SRC_ABSMIN";
    case 15: return tx16MHz ? "MOD_SAMPRATE_SRC_MAX_TX_16MHZ" : "MOD_SAMPRATE_SRC_MAX";
    case 16: return tx16MHz ? "MOD_SAMPRATE_SRC_MIN_TX_16MHZ" : "MOD_SAMPRATE_SRC_MIN";
    case 21: return "MOD_LEVEL_RANGE_DIGITAL";
    default: return nullptr;
    }
}

ZQAPI_RESULT GetModLimit(ModPropertyReader read, void* user, int port, int code, bool tx16MHz, std::int32_t& value)
{
    const char* name = ModLimitPropertyName(code, tx16MHz);
    if (!name)
        return ZQAPI_E_NOT_SUPPORTED;
    std::int64_t v = 0;
    ZQAPI_RESULT r = read(user, port, name, v);
    if (code == 21 && r != ZQAPI_OK)
        r = read(user, port, kModLevelRangeFallback, v);
    if (ZqSuccess(r))
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return r;
}

ZQAPI_RESULT GetModSampleRateLimit(ModPropertyReader read, void* user, int port, int code, std::int32_t& value)
{
    const bool sampleRate = code == 8 || code == 9 || (code >= 11 && code <= 16);
    if (!sampleRate)
        return ZQAPI_E_NOT_SUPPORTED;
    return GetModLimit(read, user, port, code, false, value);
}

// ---- the built-in table ----

namespace {

using BuiltInKey = std::tuple<int, int, int, std::string>;

std::map<BuiltInKey, std::int64_t>& BuiltInTable()
{
    static std::map<BuiltInKey, std::int64_t> table;
    return table;
}

std::once_flag& BuiltInOnce()
{
    static std::once_flag once;
    return once;
}

void BuildBuiltInModProperties()
{
    struct Row {
        const char* name;
        std::int64_t type5820, type5869;
    };
    static constexpr Row kRows[] = {
        {"MOD_LEVEL_MAX", -90, -20},
        {"MOD_LEVEL_RANGE", 230, 700},
        {"MOD_LEVEL_RANGE_DIGITAL", 230, 1300},
        {"MOD_LEVEL_STEP_SIZE", 1, 1},
        {"MOD_FREQ_ABSMAX", 1180, 3275},
        {"MOD_FREQ_ABSMIN", 20, 15},
        {"MOD_FREQ_MAX", 1002, 3225},
        {"MOD_FREQ_MIN", 36, 32},
        {"MOD_SAMPRATE_SRC_ABSMAX", 10937499, 125000000},
        {"MOD_SAMPRATE_SRC_ABSMIN", 100000, 20000},
        {"MOD_SAMPRATE_SRC_MAX", 10937499, 125000000},
        {"MOD_SAMPRATE_SRC_MIN", 100000, 100000},
        {"MOD_SAMPRATE_HW_ABSMAX", 9375000, 125000000},
        {"MOD_SAMPRATE_HW_ABSMIN", 4687500, 20000},
        {"MOD_SAMPRATE_HW_MAX", 9375000, 125000000},
        {"MOD_SAMPRATE_HW_MIN", 4687500, 100000},
        {"MOD_HW_RFPLL", 0, 5869},
        {"MOD_HW_SYM_SAMP_GEN", 58202, 5869},
        {"MOD_LEVEL_NUM_ATTN", 0, 3},
        {"MOD_HW_SAMP_PACKING", 0, 5869},
        {"MOD_SFN_HW_DELAY", -1, 0},
        {"MOD_SFN_FW_DELAY", -1, 0},
        {"MOD_HW_HAS_AD9789", 1, 0},
        {"MOD_HW_HAS_SEL_INTPOL", 0, 0},
        {"MOD_HW_HAS_PROG_INTPOL", 0, 0},
        {"MOD_HW_HAS_SYMIQ_MAPPING", 0, 0},
        {"MOD_LEVEL_HAS_VGA", 1, 0},
    };
    auto& table = BuiltInTable();
    if (!table.empty())
        return;
    for (const Row& row : kRows) {
        table[{5820, 2, 1, row.name}] = row.type5820;
        table[{5869, 0, 1, row.name}] = row.type5869;
    }
}

}  // namespace

ZQAPI_RESULT GetBuiltInModProperty(int typeNumber, int subType, int port1, const std::string& name,
                                   std::int64_t& value)
{
    std::call_once(BuiltInOnce(), BuildBuiltInModProperties);
    const auto& table = BuiltInTable();
    const auto it = table.find({typeNumber, subType, port1, name});
    if (it == table.end())
        return ZQAPI_E_NOT_FOUND;
    value = it->second;
    return ZQAPI_OK;
}

std::size_t BuiltInModPropertyCount()
{
    std::call_once(BuiltInOnce(), BuildBuiltInModProperties);
    return BuiltInTable().size();
}

ZQAPI_RESULT GetModLevelMaxAtFreq(int subType, int port, double frequencyMHz, int mode, std::int32_t& level)
{
    if (mode > 1) {
        level = 0;
        return ZQAPI_OK;
    }
    std::int64_t v = 0;
    const ZQAPI_RESULT r = GetBuiltInModProperty(5869, subType, port + 1, "MOD_LEVEL_MAX", v);
    if (r != ZQAPI_OK)
        return r;
    level = static_cast<std::int32_t>(v) - (frequencyMHz > 1000.0 ? 70 : 0);
    return ZQAPI_OK;
}

}  // namespace Zqapi
