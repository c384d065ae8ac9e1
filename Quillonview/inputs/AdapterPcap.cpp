/*
 * Replays one flow of a capture file through a transport-stream channel. Open merely stores the
 * URL; SelectChannel later creates, feeds and starts the channel that suits the flow's protocol.
 * Command and SetPcapParams are the record-based ways in, the first to find a flow and the second
 * to play it. Until a channel exists the reading calls return false or zero, although the adapter
 * reports itself open.
 */
#include "Quillonview/inputs/AdapterPcap.h"

#include "Quillonview/inputs/CaptureFlowProbe.h"
#include "Quillonview/inputs/CaptureInputChannel.h"
#include "Quillonview/inputs/DepiTsInputChannel.h"
#include "Quillonview/inputs/RtpTsInputChannel.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/UdpTsInputChannel.h"

AdapterPcap::AdapterPcap(IMessageHandler* statusOwner) : Adapter(kCapture), m_statusOwner(statusOwner) {}

AdapterPcap::~AdapterPcap()
{
    Stop();
}

int32_t AdapterPcap::Open(std::u16string_view sourceUrl)
{
    // A replay of the previous file must end before the URL is replaced. The new URL is not
    // checked here, so 0 does not mean that the file exists.
    Stop();
    m_url = sourceUrl;
    return 0;
}

bool AdapterPcap::Stop()
{
    if (m_channel) {
        m_channel->Stop();
        m_channel->Reset();
        m_channel.reset();
    }
    return true;
}

// ---- reading, forwarded to the channel -------------------------------------------------------

bool AdapterPcap::GetAvailable(uint32_t& bytes)
{
    return m_channel && m_channel->GetAvailable(bytes) == 0;
}

bool AdapterPcap::GetLockState(int32_t& lock, int32_t& /*second*/)
{
    // The second value is left as the caller set it.
    return m_channel && m_channel->GetLockState(lock) == 0;
}

bool AdapterPcap::GetRate(uint32_t& bitsPerSecond)
{
    return m_channel && m_channel->GetRate(bitsPerSecond) == 0;
}

int32_t AdapterPcap::GetErrorValue()
{
    return m_channel ? m_channel->GetErrorValue() : 0;
}

bool AdapterPcap::Read(uint8_t* destination, uint32_t count)
{
    return m_channel && m_channel->Read(destination, count);
}

bool AdapterPcap::TakeLoopSeam(uint64_t& bytesSince)
{
    return m_channel && m_channel->TakeLoopSeam(bytesSince);
}

// ---- flows -----------------------------------------------------------------------------------

void AdapterPcap::SelectChannel(const PcapSelection& selection)
{
    const IpEndpoint& now = m_selection.endpoint;
    const IpEndpoint& next = selection.endpoint;
    // Protocol, source address, destination address and port together identify a flow. A selection
    // that differs only in its other fields therefore goes to the running channel instead of
    // restarting the replay.
    const bool sameFlow = next.m_protocol == now.m_protocol && next.m_sourceAddress == now.m_sourceAddress &&
                          next.m_address == now.m_address && next.m_port == now.m_port;
    if (sameFlow) {
        if (m_channel)
            m_channel->OpenCapture(selection);
    } else {
        // For example, going from UDP port 5000 to UDP port 5002 still replaces the channel, even
        // though the class stays the same.
        Stop();
        switch (next.m_protocol) {
        case IpProtocolUdp: m_channel = std::make_unique<UdpTsInputChannel>(); break;
        case IpProtocolRtp: m_channel = std::make_unique<RtpTsInputChannel>(); break;
        case IpProtocolDepi: m_channel = std::make_unique<depi::DepiTsInputChannel>(m_statusOwner); break;
        default: break;
        }
        if (m_channel) {
            // OpenCapture receives just the selection, so the channel must know the file's URL
            // beforehand; it starts once both are set.
            m_channel->SetSourceUrl(m_url);
            m_channel->OpenCapture(selection);
            m_channel->Start();
        }
    }
    // Stored last because "now" refers to m_selection: an earlier assignment would make every flow
    // compare as the same.
    m_selection = selection;
}

bool AdapterPcap::SetPcapParams(const InputParamsRecord& record, bool& changed)
{
    SelectChannel(record.pcap);
    changed = false;
    return true;
}

int32_t AdapterPcap::Command(InputParamsRecord* record)
{
    // The probe's result is not passed on, so a caller learns whether a flow was found by looking
    // at the endpoint in its record.
    if (record != nullptr)
        ProbeFlows(record->pcap.endpoint);
    return 0;
}

bool AdapterPcap::ProbeFlows(IpEndpoint& flow) const
{
    // Works from the URL alone and needs no channel, so it can run before any flow is selected. A
    // URL that yields no file path ends the probe with the flow untouched.
    std::u16string path;
    if (!SourceUrl::GetFilePath(m_url, path))
        return false;
    return CaptureFlowProbe::ProbeFlows(path, flow);
}

// ---- replay state ------------------------------------------------------------------------------

std::string AdapterPcap::GetCaptureDamage()
{
    // The packet source is reached through its base type; the cast gives null for a missing source
    // or one of another kind, and the text is then empty.
    auto* capture = m_channel ? dynamic_cast<CaptureInputChannel*>(m_channel->GetPacketSource()) : nullptr;
    return capture ? capture->GetDamageText() : std::string();
}

double AdapterPcap::GetCaptureProgress()
{
    auto* capture = m_channel ? dynamic_cast<CaptureInputChannel*>(m_channel->GetPacketSource()) : nullptr;
    return capture ? capture->GetProgress() : 0.0;
}
