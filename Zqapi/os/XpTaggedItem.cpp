// The maker's tagged item in a received datagram.
#include "Zqapi/os/IXpSocket.h"

#include <cstring>

namespace Zqapi {

void XpFindTaggedItem(const std::uint8_t* packet, std::size_t length, std::uint64_t& valueA, std::uint64_t& valueB)
{
    valueA = 0;
    valueB = 0;
    if (packet == nullptr || length < 4) return;
    const std::size_t header = (static_cast<std::size_t>(packet[2]) << 8) | packet[3];
    if (header > length) return;
    std::size_t p = header;
    // An item is a 2-byte type, a 2-byte value length and the value; the one we look for has at
    // least 22 value bytes, so fewer than 26 bytes left cannot hold it.
    while (length - p >= 26) {
        const unsigned type = (static_cast<unsigned>(packet[p]) << 8) | packet[p + 1];
        const std::size_t valueLength = (static_cast<std::size_t>(packet[p + 2]) << 8) | packet[p + 3];
        if (4 + valueLength > length - p) return;  // an item that runs past the datagram
        if (type == 3 && valueLength >= 22 && std::memcmp(packet + p + 4, XP_TAG_PREFIX, sizeof XP_TAG_PREFIX) == 0) {
            std::memcpy(&valueB, packet + p + 10, 8);
            std::memcpy(&valueA, packet + p + 18, 8);
            return;
        }
        p += 4 + valueLength;
    }
}

}  // namespace Zqapi
