#pragma once
// Transport stream carried directly in UDP payloads: every payload goes to the ring as it is
// (the analysis finds packet sync itself).

#include "Quillonview/inputs/TsInputChannel.h"

class UdpTsInputChannel : public TsInputChannel {
public:
    using TsInputChannel::TsInputChannel;
    // The receive thread calls into this object: it stops before the object goes.
    ~UdpTsInputChannel() override { Stop(); }

    void OnDatagram(const uint8_t* payload, size_t size) override { PushPayload(payload, size); }
};
