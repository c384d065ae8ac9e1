#pragma once
// Progress events of the demodulation service's scans: blind scan ("BSprog": frequency reached,
// channel found, with its demodulation parameters) and spectrum scan ("SPSprog": frequency and
// level). ZQAPI only reads these forms.

#include "Zqapi/values/ZqDemodPars.h"

#include <cstdint>
#include <string>

namespace Zqapi {

struct ZqBlindScanProgress {
    std::int64_t m_FreqHz = -1;
    ZqDemodPars m_DemodPars;
    std::int32_t m_Event = 2;
    bool m_ChannelFound = false;
    std::int32_t m_Result = 0;

    ZQAPI_RESULT FromXml(const std::u16string& text);
};

struct ZqSpectrumScanProgress {
    std::int64_t m_FreqHz = -1;
    std::int32_t m_Level = 0;
    std::int32_t m_Event = 2;
    std::int32_t m_Result = 0;

    ZQAPI_RESULT FromXml(const std::u16string& text);
};

}  // namespace Zqapi
