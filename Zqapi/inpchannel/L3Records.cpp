/*
 * Writes a record's two pieces back to back, testing their joint size before the first write.
 */
#include "Zqapi/inpchannel/L3Records.h"

namespace Zqapi {

bool WriteL3Record(RxRingBuffer& ring, const std::uint8_t* a, int na, const std::uint8_t* b, int nb) noexcept
{
    if (ring.GetFreeSpace() - 4 < na + nb) return false;
    if (na > 0) ring.Write(a, na);
    if (nb > 0) ring.Write(b, nb);
    return true;
}

}  // namespace Zqapi
