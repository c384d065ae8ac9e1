#include "Zqapi/public/ZqCapSet.h"

#include "Zqapi/public/CapabilityTable.h"

#include <bit>

namespace Zqapi {

int ZqCapSet::GetFirstCap() const noexcept
{
    for (int w = 0; w < 4; ++w) {
        if (m_Words[w])
            return w * 64 + std::countr_zero(m_Words[w]);
    }
    return -1;
}

std::string ZqCapSet::ToString() const
{
    std::string text;
    for (int n = 0; n < kCapabilityCount; ++n) {
        if (!Has(n) || !CapabilityTable[n].m_Name)
            continue;
        if (!text.empty())
            text += '\n';
        text += CapabilityTable[n].m_Name;
    }
    return text;
}

}  // namespace Zqapi
