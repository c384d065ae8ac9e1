#include "Quillonview/inputs/DepiTsInputChannel.h"

#include <cstring>

namespace depi {

DepiTsInputChannel::DepiTsInputChannel(IMessageHandler* statusOwner, NanosecondSource clock, NetworkSourceMaker network)
    : TsInputChannel(std::move(clock), std::move(network)), m_receiver(statusOwner)
{
}

DepiTsInputChannel::~DepiTsInputChannel()
{
    Stop();
    m_receiver.Shutdown();
}

void DepiTsInputChannel::OnDatagram(const uint8_t* packet, size_t size)
{
    m_packet.assign(packet, packet + size);
    m_receiver.OnDatagram(m_packet, [this](size_t offset, const std::vector<uint8_t>& bytes) {
        return PushPayload(offset, bytes);
    });
}

int32_t DepiTsInputChannel::OpenNetwork(const IpParams& params, bool& changed)
{
    const int32_t result = TsInputChannel::OpenNetwork(params, changed);
    m_receiver.SetOpenFailed(result != 0);
    // The parameters carry no session: the first session seen becomes the current one.
    m_receiver.Configure(params.destination, static_cast<uint16_t>(params.port));
    m_receiver.ReportStatus(false);
    return result;
}

int32_t DepiTsInputChannel::OpenCapture(const PcapSelection& selection)
{
    TsInputChannel::OpenCapture(selection);
    m_receiver.SelectKnownSession(selection.sessionId);
    uint32_t address = 0;
    std::memcpy(&address, selection.endpoint.m_address.data(), 4);  // network byte order
    m_receiver.Configure(address, selection.endpoint.m_port);
    return 0;
}

}  // namespace depi
