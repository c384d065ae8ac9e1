#pragma once
// The carrier-ID acquisition's table from the mean magnitude of its correlation values to a
// signal level in dB (CidSnrFromMagnitude interpolates it): 18 points from the largest magnitude
// (0 dB) to the smallest (-27 dB).
// Constant data, read without a lock.

#include <array>

namespace Zqapi {

struct CidLevelPoint {
    double m_Magnitude;
    double m_LevelDb;
};

inline constexpr std::array<CidLevelPoint, 18> CidLevelTable = {{
    {270, 0},   {195, -3},  {140, -6},  {99, -9},   {70, -12},  {50, -15},  {44, -16},  {41, -17},  {36, -18},
    {32, -19},  {29, -20},  {28, -21},  {25, -22},  {21, -23},  {18, -24},  {17, -25},  {15, -26},  {14, -27},
}};

}  // namespace Zqapi
