#include "Zqapi/swdemod/S2Modcod.h"

#include <array>

namespace Zqapi {

namespace {

constexpr S2ModcodRow kEmpty{-1, -1, -1, 0};

constexpr std::array<S2ModcodRow, kS2ModcodRows> BuildTable()
{
    std::array<S2ModcodRow, kS2ModcodRows> t{};
    for (auto& r : t)
        r = kEmpty;
    struct Group {
        int first, type;
        int rates[11];
        int count;
    };
    constexpr Group groups[] = {
        {1, 32, {7, 8, 9, 0, 10, 1, 2, 3, 4, 11, 12}, 11},
        {12, 33, {10, 1, 2, 4, 11, 12}, 6},
        {18, 34, {1, 2, 3, 4, 11, 12}, 6},
        {24, 35, {2, 3, 4, 11, 12}, 5},
    };
    for (const Group& g : groups)
        for (int i = 0; i < g.count; ++i) {
            const int modcod = g.first + i;
            const auto type = static_cast<std::int8_t>(g.type);
            const auto rate = static_cast<std::int8_t>(g.rates[i]);
            t[2 * modcod] = {type, rate, 0, 0};
            // The highest rate of each type has no short frame.
            if (i != g.count - 1)
                t[2 * modcod + 1] = {type, rate, 8, 0};
        }
    constexpr int x[75][3] = {
        {32, 20, 0}, {32, 22, 0}, {32, 25, 0}, {60, 26, 0}, {60, 27, 0}, {33, 29, 0}, {33, 32, 0}, {33, 34, 0},
        {61, 0, 0},  {61, 24, 0}, {61, 26, 0}, {34, 27, 0}, {34, 10, 0}, {61, 10, 0}, {34, 28, 0}, {34, 29, 0},
        {61, 1, 0},  {34, 32, 0}, {34, 34, 0}, {34, 36, 0}, {34, 37, 0}, {62, 1, 0},  {-1, -1, -1}, {35, 33, 0},
        {35, 35, 0}, {35, 36, 0}, {64, 33, 0}, {63, 35, 0}, {-1, -1, -1}, {63, 36, 0}, {-1, -1, -1}, {63, 3, 0},
        {-1, -1, -1}, {63, 4, 0}, {65, 2, 0}, {65, 36, 0}, {67, 30, 0}, {67, 1, 0},  {67, 31, 0}, {66, 33, 0},
        {67, 35, 0}, {66, 2, 0},  {32, 18, 8}, {32, 19, 8}, {32, 21, 8}, {32, 23, 8}, {32, 24, 8}, {32, 33, 8},
        {33, 23, 8}, {33, 24, 8}, {33, 27, 8}, {33, 33, 8}, {34, 23, 8}, {34, 24, 8}, {34, 27, 8}, {34, 10, 8},
        {34, 33, 8}, {35, 1, 8},  {35, 33, 8}, {57, 17, 0}, {58, 16, 4}, {58, 18, 4}, {58, 8, 4},  {59, 16, 8},
        {59, 18, 8}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {58, 16, 8}, {58, 19, 8}, {58, 8, 8}, {-1, -1, -1},
        {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
    for (int i = 0; i < 75; ++i)
        t[58 + i] = {static_cast<std::int8_t>(x[i][0]), static_cast<std::int8_t>(x[i][1]),
                     static_cast<std::int8_t>(x[i][2]), 1};
    return t;
}

constexpr std::array<S2ModcodRow, kS2ModcodRows> kTable = BuildTable();

bool IsEmpty(const S2ModcodRow& r) noexcept { return r.m_ModType == -1 && r.m_CodeRate == -1 && r.m_FecFrame == -1; }

}  // namespace

const S2ModcodRow& S2ModcodTableRow(int row) noexcept
{
    return static_cast<unsigned>(row) < static_cast<unsigned>(kS2ModcodRows) ? kTable[static_cast<std::size_t>(row)]
                                                                             : kEmpty;
}

ZQAPI_RESULT S2ParsToModcod(int modType, int codeRate, int fecFrame, int& row) noexcept
{
    row = -1;
    if (modType == -1)
        return ZQAPI_E_INVALID_MODTYPE;
    if (codeRate == -1)
        return ZQAPI_E_INVALID_RATE;
    if (fecFrame == -1)
        return ZQAPI_E_FECFRAMESIZE;
    bool typeSeen = false;
    bool rateSeen = false;
    for (int i = 0; i < kS2ModcodRows; ++i) {
        const S2ModcodRow& r = kTable[static_cast<std::size_t>(i)];
        if (IsEmpty(r) || r.m_ModType != modType)
            continue;
        typeSeen = true;
        if (r.m_CodeRate != codeRate)
            continue;
        rateSeen = true;
        if (r.m_FecFrame == fecFrame) {
            row = i;
            return ZQAPI_OK;
        }
    }
    if (!typeSeen)
        return ZQAPI_E_INVALID_MODTYPE;
    return rateSeen ? ZQAPI_E_FECFRAMESIZE : ZQAPI_E_INVALID_RATE;
}

int S2ParsToKitModcod(int modType, int codeRate, int fecFrame) noexcept
{
    int row = -1;
    return S2ParsToModcod(modType, codeRate, fecFrame, row) == ZQAPI_OK ? row : -1;
}

ZQAPI_RESULT S2ModcodToPars(int row, int& modType, int& codeRate, int& fecFrame) noexcept
{
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(kS2ModcodRows) || IsEmpty(kTable[static_cast<std::size_t>(row)]))
        return ZQAPI_E_NOT_FOUND;
    const S2ModcodRow& r = kTable[static_cast<std::size_t>(row)];
    modType = r.m_ModType;
    codeRate = r.m_CodeRate;
    fecFrame = r.m_FecFrame;
    return ZQAPI_OK;
}

bool S2ModcodIsS2x(int row) noexcept
{
    return S2ModcodTableRow(row).m_S2x != 0;
}

}  // namespace Zqapi
