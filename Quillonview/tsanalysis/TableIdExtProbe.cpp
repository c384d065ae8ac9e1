/*
 * Reads table_id_extension straight from the long section header: bytes 0x12 and 0x34 give 0x1234.
 */
#include "Quillonview/tsanalysis/TableIdExtProbe.h"

bool ProbeTableIdExtFallback(const std::uint8_t* bytes, std::size_t count, std::int32_t values[3])
{
    values[0] = values[1] = values[2] = -1;
    if (count < 5 || (bytes[1] & 0x80) == 0) {
        return false;
    }
    values[0] = (bytes[3] << 8) | bytes[4];
    return true;
}
