#include "Quillonview/foundation/ModulationNames.h"

#include <utility>

namespace {

using NameEntry = std::pair<std::int32_t, const char16_t*>;

template <std::size_t N>
std::u16string Lookup(const NameEntry (&table)[N], std::int32_t value)
{
    for (const auto& [code, name] : table) {
        if (code == value) {
            return name;
        }
    }
    return u"Unknown";
}

}  // namespace

// ---- Modulation -------------------------------------------------------------------------------

std::u16string GetInterleavingName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {
        {0, u"I=128 J=1"},  {1, u"I=128 J=1D"}, {2, u"I=128 J=2"},   {3, u"I=64  J=2"},   {4, u"I=128 J=3"},
        {5, u"I=32  J=4"},  {6, u"I=128 J=4"},  {7, u"I=16  J=8"},   {8, u"I=128 J=5"},   {9, u"I=8   J=16"},
        {10, u"I=128 J=6"}, {12, u"I=128 J=7"}, {14, u"I=128 J=8"},  {4096, u"In-depth"}, {8192, u"Native"},
    };
    return Lookup(kNames, value);
}

std::u16string GetCodeRateName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {
        {0, u"1/2"},    {1, u"2/3"},    {2, u"3/4"},    {3, u"4/5"},    {4, u"5/6"},    {5, u"6/7"},
        {6, u"7/8"},    {7, u"1/4"},    {9, u"2/5"},    {10, u"3/5"},   {11, u"8/9"},   {12, u"9/10"},
        {16, u"1/5"},   {17, u"2/9"},   {18, u"11/45"}, {19, u"4/15"},  {20, u"13/45"}, {21, u"14/45"},
        {22, u"9/20"},  {23, u"7/15"},  {24, u"8/15"},  {25, u"11/20"}, {26, u"5/9"},   {27, u"26/45"},
        {28, u"28/45"}, {29, u"23/36"}, {30, u"29/45"}, {31, u"31/45"}, {32, u"25/36"}, {33, u"32/45"},
        {34, u"13/18"}, {35, u"11/15"}, {36, u"7/9"},   {37, u"77/90"},
    };
    return Lookup(kNames, value);
}

std::u16string GetS2xConstellationName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {
        {0x20, u"QPSK"},      {0x21, u"8-PSK"},     {0x22, u"16-APSK"},   {0x23, u"32-APSK"},
        {0x3C, u"8-APSK-L"},  {0x3D, u"16-APSK-L"}, {0x3E, u"32-APSK-L"}, {0x3F, u"64-APSK"},
        {0x40, u"64-APSK-L"}, {0x41, u"128-APSK"},  {0x42, u"256-APSK"},  {0x43, u"256-APSK-L"},
    };
    return Lookup(kNames, value);
}

std::u16string GetConstellationName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {
        {0, u"8-VSB"}, {1, u"16-VSB"}, {16, u"QPSK"}, {32, u"16-QAM"}, {48, u"64-QAM"},
    };
    return Lookup(kNames, value);
}

// ---- ATSC 3.0 physical layer ------------------------------------------------------------------

std::u16string GetAtsc3BandwidthName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {{0, u"6 MHz"}, {1, u"7 MHz"}, {2, u"8 MHz"}, {3, u">8 MHz"}};
    return Lookup(kNames, value);
}

std::u16string GetAtsc3FftSizeName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {{0, u"8K"}, {1, u"16K"}, {2, u"32K"}};
    return Lookup(kNames, value);
}

std::u16string GetAtsc3GuardIntervalName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {
        {1, u"1_192"},   {2, u"2_384"},   {3, u"3_512"},    {4, u"4_768"},    {5, u"5_1024"},   {6, u"6_1536"},
        {7, u"7_2048"},  {8, u"8_2432"},  {9, u"9_3072"},   {10, u"10_3648"}, {11, u"11_4096"}, {12, u"12_4864"},
    };
    return Lookup(kNames, value);
}

std::u16string GetAtsc3PilotPatternName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {
        {0, u"DX=3"}, {1, u"DX=4"}, {2, u"DX=6"}, {3, u"DX=8"}, {4, u"DX=12"}, {5, u"DX=16"}, {6, u"DX=24"}, {7, u"DX=32"},
    };
    return Lookup(kNames, value);
}

std::u16string GetAtsc3L1FecModeName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {
        {1, u"Mode 1"}, {2, u"Mode 2"}, {3, u"Mode 3"}, {4, u"Mode 4"}, {5, u"Mode 5"}, {6, u"Mode 6"}, {7, u"Mode 7"},
    };
    return Lookup(kNames, value);
}

std::u16string GetAtsc3PaprReductionName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {{0, u"None"}, {1, u"TR"}, {2, u"ACE"}, {3, u"TR+ACE"}};
    return Lookup(kNames, value);
}

std::u16string GetAtsc3FrameLengthModeName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {{0, u"Time aligned"}, {1, u"Symbol aligned"}};
    return Lookup(kNames, value);
}

std::u16string GetAtsc3ReducedCarriersName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {{0, u"K=0"}, {1, u"K=1"}, {2, u"K=2"}};
    return Lookup(kNames, value);
}

std::u16string GetAtsc3TimeInfoName(std::int32_t value)
{
    static constexpr NameEntry kNames[] = {
        {0, u"No time information"},
        {1, u"Time in milliseconds"},
        {2, u"Time in microseconds"},
        {3, u"Time in nanoseconds"},
    };
    return Lookup(kNames, value);
}
