#pragma once
// Small conversions the compliancy checker's sources share.

#include <cstdint>
#include <string>

namespace Tr101290 {

inline std::int64_t MsToNs(std::int32_t ms)
{
    return static_cast<std::int64_t>(static_cast<double>(ms) * 1000000.0);
}

inline const char16_t* Text(const std::u16string& s)
{
    return s.c_str();
}

}  // namespace Tr101290
