#pragma once
// The text of the MD5 digest (RFC 1321) of a byte block: 32 upper-case hexadecimal digits, two
// per digest byte in digest order. A card's firmware read back from its flash is named "0x"
// followed by this text.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zqapi {

std::string Md5DigestText(const std::uint8_t* data, std::size_t length);

}  // namespace Zqapi
