#include "Quillonview/inputs/AdapterHw.h"

#include "Quillonview/inputs/DepiTsInputChannel.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/SourceUrl.h"

#include <mutex>

namespace {

std::mutex g_cidFactoryLock;
CidReceiverFactory g_cidFactory;

CidReceiverFactory CidFactory()
{
    std::lock_guard<std::mutex> lock(g_cidFactoryLock);
    return g_cidFactory;
}

}  // namespace

void SetCidReceiverFactory(CidReceiverFactory factory)
{
    std::lock_guard<std::mutex> lock(g_cidFactoryLock);
    g_cidFactory = std::move(factory);
}

AdapterHw::AdapterHw(IMessageHandler* handler, Zqapi::IZqDemodEvent* eventSink)
    : Adapter(kHardware), m_handler(handler), m_eventSink(eventSink)
{
}

AdapterHw::~AdapterHw()
{
    m_cid.reset();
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
    return m_cid != nullptr || (m_channel && m_channel->IsOpen());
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
    if (!SwitchCidMode(params.standard, changed))
        return false;
    if (m_cid) {
        // In carrier-ID mode the tuning only tells the receiver its frequency, in 64 bits (an
        // L-band frequency passes 2^31 Hz).
        m_cid->PostEvent(std::make_shared<CidWinEventValue>(8, params.frequency));
        return true;
    }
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

bool AdapterHw::SwitchCidMode(int32_t standard, bool& changed)
{
    if (standard == m_cidMode)
        return true;
    if (standard == kStandardCid) {
        uint64_t serial = 0;
        int32_t port = 0;
        const CidReceiverFactory factory = CidFactory();
        if (!factory || !SourceUrl::ParseHardware(m_url, serial, port))
            return false;
        if (m_channel) {
            m_channel->Stop();
            m_channel->Reset();
        }
        m_cid.reset();
        m_cid = factory(m_handler, static_cast<int64_t>(serial), port);
        if (!m_cid)
            return false;
        changed = true;
    } else if (m_cidMode == kStandardCid) {
        m_cid.reset();
        m_channel = std::make_unique<ZqTsInputChannel>(m_eventSink);
        m_channel->SetSourceUrl(m_url);
        changed = false;
    }
    m_cidMode = standard;
    return true;
}
