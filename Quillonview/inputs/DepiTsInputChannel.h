#pragma once
// DOCSIS DEPI as a TS input: MPEG-TS packets in L2TPv3 data messages, over IP (protocol 115,
// which needs a raw socket and so the right to open one) or over UDP. The channel receives every
// IPv4 packet whole and lets its DepiReceiver filter, recognise and report.

#include "Quillonview/inputs/DepiReceiver.h"
#include "Quillonview/inputs/TsInputChannel.h"

namespace depi {

class DepiTsInputChannel : public TsInputChannel {
public:
    // statusOwner: receives the DEPI status posts (WM_APP+0x33).
    explicit DepiTsInputChannel(IMessageHandler* statusOwner, NanosecondSource clock = nullptr,
                                NetworkSourceMaker network = nullptr);
    // Stops the receive thread, then posts the empty state.
    ~DepiTsInputChannel() override;

    int32_t GetSourceKind() const override { return IpSourceKey::kAll; }
    void OnDatagram(const uint8_t* packet, size_t size) override;
    // The base open; a failure (no right to open the raw socket) is reported in the status.
    int32_t OpenNetwork(const IpParams& params, bool& changed) override;
    // The base open on the capture; a session already seen in it becomes the current one.
    int32_t OpenCapture(const PcapSelection& selection) override;

    DepiReceiver& GetReceiver() { return m_receiver; }

private:
    DepiReceiver m_receiver;
    std::vector<uint8_t> m_packet;  // the receive thread's copy of the packet the receiver reads
};

}  // namespace depi
