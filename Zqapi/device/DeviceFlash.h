#pragma once
// Programming a card's CFI flash through its HAL's flash bus: the flash's query names its command
// set, which picks the write protocol (Intel for set 1, AMD for set 2, others
// ZQAPI_E_NOT_SUPPORTED); the range is erased and programmed, the flash returned to read-array
// mode, and what it then holds over the range read back.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <vector>

namespace Zqapi {

class Device;

ZQAPI_RESULT WriteCardFlash(Device& device, std::uint32_t offset, const std::uint8_t* data, std::uint32_t size,
                            std::vector<std::uint8_t>& readBack);

// Reads `size` bytes from byte `offset` of the flash in read-array mode.
ZQAPI_RESULT ReadCardFlash(Device& device, std::uint32_t offset, std::uint32_t size, std::vector<std::uint8_t>& out);

}  // namespace Zqapi
