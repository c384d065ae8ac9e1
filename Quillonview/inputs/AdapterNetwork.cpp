/*
 * Receives a live UDP, RTP or DEPI stream by owning one channel and passing the reader's calls on
 * to it. Open turns the URL into an endpoint, picks the channel class and copies the address into
 * m_params, which Register hands to the channel. Start and SetIpParams work from the same
 * m_params, so a restart uses the latest address. Without a channel the reading calls report
 * failure or zero, so Open has to succeed first.
 */
#include "Quillonview/inputs/AdapterNetwork.h"

#include "Quillonview/foundation/Ipv4Address.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/DepiTsInputChannel.h"
#include "Quillonview/inputs/RtpTsInputChannel.h"
#include "Quillonview/inputs/UdpTsInputChannel.h"

AdapterNetwork::AdapterNetwork(IMessageHandler* statusOwner) : Adapter(kHardware), m_statusOwner(statusOwner) {}

AdapterNetwork::~AdapterNetwork()
{
    Close();
}

bool AdapterNetwork::IsNetworkUrl(std::u16string_view url)
{
    const size_t separator = url.find(u"://");
    if (separator == std::u16string_view::npos)
        return false;
    const std::u16string_view scheme = url.substr(0, separator);
    return WideText::EqualsNoCase(scheme, u"udp") || WideText::EqualsNoCase(scheme, u"rtp") ||
           WideText::EqualsNoCase(scheme, u"depi");
}

int32_t AdapterNetwork::Open(std::u16string_view sourceUrl)
{
    // The old channel goes before the new URL is checked, so a refused URL leaves the adapter
    // closed rather than still on the former stream.
    Close();
    if (!IsNetworkUrl(sourceUrl) || !IpEndpoint::Parse(sourceUrl, m_endpoint))
        return kOpenBadAddress;
    // DEPI runs over L2TPv3 and needs no port; the others do.
    if (m_endpoint.m_protocol != IpProtocolDepi && m_endpoint.m_port == 0)
        return kOpenBadAddress;
    switch (m_endpoint.m_protocol) {
    case IpProtocolUdp: m_channel = std::make_unique<UdpTsInputChannel>(); break;
    case IpProtocolRtp: m_channel = std::make_unique<RtpTsInputChannel>(); break;
    case IpProtocolDepi: m_channel = std::make_unique<depi::DepiTsInputChannel>(m_statusOwner); break;
    default: return kOpenBadAddress;
    }
    m_channel->SetSourceUrl(sourceUrl);
    m_params = IpParams{};
    m_params.protocol = m_endpoint.m_protocol;
    m_params.destination = Ipv4AddressValue(m_endpoint.m_address);
    // A source of 0 marks a URL that had no source part.
    m_params.source = m_endpoint.m_hasSource ? Ipv4AddressValue(m_endpoint.m_sourceAddress) : 0;
    m_params.port = m_endpoint.m_port;
    m_params.ipMode = 0;
    if (!Register()) {
        // IsOpen only asks whether a channel exists, so one that failed to register must not stay
        // behind.
        m_channel.reset();
        return kOpenBadAddress;
    }
    return 0;
}

bool AdapterNetwork::Register()
{
    bool changed = false;
    return m_channel && m_channel->OpenNetwork(m_params, changed) == 0;
}

void AdapterNetwork::Close()
{
    if (m_channel) {
        m_channel->Stop();
        m_channel->Reset();
        m_channel.reset();
    }
}

bool AdapterNetwork::Start()
{
    if (!m_channel)
        return false;
    // A stopped channel has let its sockets go: the address is registered again.
    if (!m_channel->IsOpen() && !Register())
        return false;
    return m_channel->Start();
}

bool AdapterNetwork::Stop()
{
    // The channel is kept, unlike in Close, so the adapter still counts as open and Start can
    // register m_params again.
    return m_channel && m_channel->Stop();
}

bool AdapterNetwork::SetIpParams(const IpParams& params, bool& changed)
{
    changed = false;
    if (!m_channel || params.protocol != m_params.protocol)
        return false;
    // The result and changed are separate answers: the same destination and port give true with
    // changed false and leave the sockets alone, whereas a move from port 5000 to 5002 sets
    // changed and registers again.
    changed = params.destination != m_params.destination || params.port != m_params.port;
    if (!changed)
        return true;
    m_params.destination = params.destination;
    m_params.port = params.port;
    m_params.source = params.source;
    bool registered = false;
    return m_channel->OpenNetwork(m_params, registered) == 0;
}

// ---- reading, forwarded to the channel -------------------------------------------------------

bool AdapterNetwork::SetDataSignal(WakeSignal::Function function, void* context)
{
    if (!m_channel)
        return false;
    // The signal is held by the channel alone, so it has to be set again after an Open has made a
    // new one.
    m_channel->SetDataSignal(function, context);
    return true;
}

void AdapterNetwork::ArmDataSignal()
{
    if (m_channel)
        m_channel->ArmDataSignal();
}

bool AdapterNetwork::GetAvailable(uint32_t& bytes)
{
    return m_channel && m_channel->GetAvailable(bytes) == 0;
}

bool AdapterNetwork::GetLockState(int32_t& lock, int32_t& second)
{
    second = -1;
    return m_channel && m_channel->GetLockState(lock) == 0;
}

bool AdapterNetwork::GetRate(uint32_t& bitsPerSecond)
{
    return m_channel && m_channel->GetRate(bitsPerSecond) == 0;
}

int32_t AdapterNetwork::GetErrorValue()
{
    return m_channel ? m_channel->GetErrorValue() : 0;
}

bool AdapterNetwork::Read(uint8_t* destination, uint32_t count)
{
    return m_channel && m_channel->Read(destination, count);
}
