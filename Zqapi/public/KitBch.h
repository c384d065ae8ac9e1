#pragma once
// The carrier-ID decoder's hold on the modulation kit: the kit's decoder object (the demodulation
// side creates it; here it is only released) and the kit's BCH codec, created on first use.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>

namespace Modkit {
class BchCodec;
}

namespace Zqapi {

// Release routine of the decoder object, the kit's own.
using KitReleaseFn = void (*)(void* object);

struct KitObjectPair {
    void* m_pDecoder = nullptr;
    KitReleaseFn m_ReleaseDecoder = nullptr;
    Modkit::BchCodec* m_pBch = nullptr;
};

// Creates the holder's BCH codec over GF(2^m) for `t` errors when it has none; ZQAPI_OK when the
// holder has a codec afterwards, ZQAPI_E_INVALID_ARG when the kit refuses the parameters.
ZQAPI_RESULT CreateKitBchDecoder(KitObjectPair* holder, int m, std::uint32_t primitive, int t);
// Corrects a block of bits in place; the kit's result (bits corrected, negative when the block
// cannot be corrected) goes to `corrected`. ZQAPI_E_NOT_INITIALIZED before a codec exists.
ZQAPI_RESULT KitBchDecode(KitObjectPair* holder, std::uint8_t* block, int lengthBits, int& corrected);
// Frees the codec, then the decoder object (each only when present), then the holder.
void DeleteKitObjectPair(KitObjectPair* holder);

}  // namespace Zqapi
