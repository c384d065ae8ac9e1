#pragma once
// The texts that name a device or one of its ports in a user interface: model name, model name
// with the port or the location, the port's kind in a long and a short form, and the serial
// number as dddd.ddd.ddd. Narrow texts go into a caller's buffer with their terminator; the wide
// form widens the narrow text character by character.

#include <cstdint>

#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqResult.h"

namespace Zqapi {

// Kinds of GetDeviceDescription.
enum ZqDeviceTextKind : std::int32_t {
    ZQAPI_DEVTXT_MODEL = 0,
    ZQAPI_DEVTXT_MODEL_LOCATION = 1,
    ZQAPI_DEVTXT_SERIAL = 2,
};

// Kinds of GetPortDescription.
enum ZqPortTextKind : std::int32_t {
    ZQAPI_PORTTXT_MODEL = 0,
    ZQAPI_PORTTXT_MODEL_PORT = 1,      // the port only where the model name alone is ambiguous
    ZQAPI_PORTTXT_MODEL_LOCATION = 2,
    ZQAPI_PORTTXT_KIND_LONG = 3,
    ZQAPI_PORTTXT_KIND_SHORT = 4,
    ZQAPI_PORTTXT_MODEL_PORT_ALWAYS = 5,
    ZQAPI_PORTTXT_SERIAL = 6,
};

// Every text function: ZQAPI_E_INVALID_BUF for a null record or buffer; ZQAPI_E_BUF_TOO_SMALL
// when the text and its terminator do not fit in `size` characters; after the buffer check
// every failure leaves an empty text. A kind outside the list gives an empty text and ZQAPI_OK.
ZQAPI_RESULT GetDeviceDescription(const ZqDeviceDesc* desc, std::int32_t kind, char* buffer,
                                  std::int32_t size) noexcept;
ZQAPI_RESULT GetPortDescription(const ZqPortDesc* desc, std::int32_t kind, char* buffer, std::int32_t size) noexcept;
ZQAPI_RESULT GetPortDescriptionW(const ZqPortDesc* desc, std::int32_t kind, char16_t* buffer,
                                 std::int32_t size) noexcept;

}  // namespace Zqapi
