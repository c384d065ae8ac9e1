#include "Quillonview/inputs/AdapterHw.h"

#include "Quillonview/inputs/DepiTsInputChannel.h"

AdapterHw::AdapterHw(IMessageHandler* handler, Zqapi::IZqDemodEvent* eventSink)
    : Adapter(kHardware), m_handler(handler), m_eventSink(eventSink)
{
}

AdapterHw::~AdapterHw()
{
    Close();
    m_channel.reset();
}

ZqTsInputChannel* AdapterHw::GetZqChannel()
{
    return m_mode == kModeDepi ? nullptr : static_cast<ZqTsInputChannel*>(m_channel.get());
}

int32_t AdapterHw::Open(std::u16string_view sourceUrl)
{
    if (m_channel)
        Close();
    m_url = std::u16string(sourceUrl);
    m_mode = kModeTs;
    m_channel = std::make_unique<ZqTsInputChannel>(m_eventSink);
    return m_channel->SetSourceUrl(m_url);
}

void AdapterHw::Close()
{
    if (!m_channel)
        return;
    Stop();
    m_channel->Reset();
}

void AdapterHw::SwitchMode(int32_t mode)
{
    if (mode == m_mode)
        return;
    if (mode == kModeDepi || m_mode == kModeDepi) {
        if (m_channel) {
            m_channel->Stop();
            m_channel->Reset();
        }
        if (mode == kModeDepi)
            m_channel = std::make_unique<depi::DepiTsInputChannel>(m_handler);
        else
            m_channel = std::make_unique<ZqTsInputChannel>(m_eventSink);
        m_channel->SetSourceUrl(m_url);
    }
    m_mode = mode;
}

bool AdapterHw::GetAvailable(uint32_t& bytes)
{
    return m_channel && m_channel->GetAvailable(bytes) == 0;
}

bool AdapterHw::GetLockState(int32_t& lock, int32_t& second)
{
    second = -1;
    return m_channel && m_channel->GetLockState(lock) == 0;
}

bool AdapterHw::GetRate(uint32_t& bitsPerSecond)
{
    return m_channel && m_channel->GetRate(bitsPerSecond) == 0;
}

bool AdapterHw::GetStatusValue(int32_t& value)
{
    return m_channel && m_channel->GetStatusValue(value) == 0;
}

int32_t AdapterHw::GetErrorValue()
{
    return m_channel ? m_channel->GetErrorValue() : 0;
}

bool AdapterHw::IsOpen() const
{
    return m_channel && m_channel->IsOpen();
}

bool AdapterHw::Read(uint8_t* destination, uint32_t count)
{
    return m_channel && m_channel->Read(destination, count);
}

bool AdapterHw::SetIpParams(const IpParams& params, bool& changed)
{
    changed = false;
    if (!IsOpen())
        return false;
    SwitchMode(params.protocol == kModeDepi ? kModeDepi : kModeTs);
    if (!m_channel || m_channel->OpenNetwork(params, changed) != 0)
        return false;
    m_channel->Start();
    return true;
}

bool AdapterHw::SetDemodParams(RfParams& params, bool& changed)
{
    SwitchMode(kModeTs);
    // The FIFO is emptied before the tuning, not after it: the tuning takes its time (the lock
    // polls and the receiver's reports), and what the new signal delivered meanwhile (a PAT
    // sent once, at the start) would be thrown away.
    if (!m_channel)
        return false;
    m_channel->Start();
    return m_channel->SetDemodParams(params, changed) == 0;
}

bool AdapterHw::Start()
{
    return m_channel && m_channel->Start();
}

bool AdapterHw::Stop()
{
    return m_channel && m_channel->Stop();
}
