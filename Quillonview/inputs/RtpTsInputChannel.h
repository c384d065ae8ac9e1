#pragma once
// Transport stream in RTP over UDP: each datagram's RTP header is taken off and the payloads
// pass a reorder batch of ten, which hands them on in sequence order (across the 16-bit wrap).
// Up to nine payloads of a stream that stops stay in the batch.

#include "Quillonview/inputs/RtpReorderBatch.h"
#include "Quillonview/inputs/TsInputChannel.h"

class RtpTsInputChannel : public TsInputChannel {
public:
    using TsInputChannel::TsInputChannel;
    ~RtpTsInputChannel() override { Stop(); }

    // Drops a datagram that is not RTP version 2 or repeats a sequence number of the batch.
    void OnDatagram(const uint8_t* payload, size_t size) override;

protected:
    // The batch's payloads belong to the pass that ended: they go first, in their order, and the
    // new pass's sequence numbers are never sorted among them.
    void OnLoopStart() override;

private:
    RtpReorderBatch m_batch;  // receive thread only
};
