#pragma once
// The software demodulator of a classic demodulator port with an IQ demodulator or an IF ADC, as
// the demodulator channel drives it (ISwDemodRoute over BasicSwDemod). The public input channel
// hands MakeBasicSwDemodRoute to the channels it makes.

#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/inpchannel/IqDemodRxChannel.h"

#include <memory>

namespace Zqapi {

std::unique_ptr<ISwDemodRoute> MakeBasicSwDemodRoute(ZqHal* portHal, std::int32_t typeNumber);
// The same over the IQ receive chain of a function-block card's IQ port (which it reads, not owns).
std::unique_ptr<ISwDemodRoute> MakeIqChainSwDemodRoute(IqDemodRxChannel* chain);

}  // namespace Zqapi
