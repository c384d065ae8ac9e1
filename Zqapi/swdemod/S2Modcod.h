#pragma once
// The DVB-S2 and DVB-S2X MODCOD table: ZQAPI's (modulation type, code-rate code, FEC-frame code)
// and the kit's single MODCOD index, both ways, with the rows only DVB-S2X has. Rows 0 to 57 follow
// EN 302 307-1 (row = 2 x MODCOD, + 1 for short frames); rows 58 to 132 are the DVB-S2X ones of
// EN 302 307-2 in the kit's order. FEC-frame codes: 0 normal, 4 medium, 8 short.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>

namespace Zqapi {

inline constexpr int kS2ModcodRows = 133;

struct S2ModcodRow {
    std::int8_t m_ModType;  // -1 for an empty row
    std::int8_t m_CodeRate;
    std::int8_t m_FecFrame;
    std::int8_t m_S2x;
};

const S2ModcodRow& S2ModcodTableRow(int row) noexcept;
ZQAPI_RESULT S2ParsToModcod(int modType, int codeRate, int fecFrame, int& row) noexcept;
int S2ParsToKitModcod(int modType, int codeRate, int fecFrame) noexcept;
ZQAPI_RESULT S2ModcodToPars(int row, int& modType, int& codeRate, int& fecFrame) noexcept;
// True for a row that only DVB-S2X has.
bool S2ModcodIsS2x(int row) noexcept;

}  // namespace Zqapi
