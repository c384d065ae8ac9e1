#pragma once
// The flow a capture replay delivers: an endpoint (protocol, destination, port, source) and, for
// DEPI, the session to follow.

#include "Quillonview/foundation/IpEndpoint.h"

#include <cstdint>

struct PcapSelection {
    IpEndpoint endpoint;
    uint32_t sessionId = 0;
};
