#pragma once
// One point of a demodulator's constellation diagram, in the demodulator's own integer scale.

#include <cstdint>

namespace Zqapi {

struct ZqConstelPoint {
    std::int32_t m_X = 0;
    std::int32_t m_Y = 0;
};

}  // namespace Zqapi
