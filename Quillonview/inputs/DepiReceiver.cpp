#include "Quillonview/inputs/DepiReceiver.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/IpHeaders.h"
#include "Quillonview/inputs/MessagePayloads.h"

#include <arpa/inet.h>

#include <string>

namespace depi {

void DepiReceiver::Configure(uint32_t destination, uint16_t port)
{
    m_destination = destination;
    m_port = port;
}

bool DepiReceiver::SelectKnownSession(uint32_t session)
{
    std::lock_guard lock(m_sessionsMutex);
    if (m_knownSessions.count(session) == 0)
        return false;
    m_currentSession = session;
    return true;
}

// ---- packets -------------------------------------------------------------------------------

bool DepiReceiver::OnDatagram(const std::vector<uint8_t>& packet, const PushFn& push)
{
    // A packet that ends early anywhere is dropped without a post.
    try {
        ByteReader reader(packet.data(), packet.size());
        Ipv4Header ip;
        ParseIpv4HeaderUnchecked(reader, ip);
        if (ip.version != 4 || ip.ihl < 5 || ip.ihl > 15 || ip.destinationAddress != ntohl(m_destination.load()) ||
            packet.size() < ip.totalLength)
            return false;
        if (ip.protocol == kProtocolUdp) {
            UdpHeader udp;
            ParseUdpHeader(reader, udp);
            if (udp.destinationPort != m_port.load())
                return false;
            // Rejects control messages and versions other than 3; the session is not checked.
            DepiUdpHeader header;
            ParseDepiUdpHeader(reader, header);
        } else if (ip.protocol == kProtocolL2tp) {
            const uint32_t session = reader.ReadUInt32();
            bool added;
            {
                std::lock_guard lock(m_sessionsMutex);
                added = m_knownSessions.insert(session).second;
                if (added && m_knownSessions.size() == 1)
                    m_currentSession = session;
            }
            if (added)
                ReportStatus(false);
            if (session != m_currentSession.load())
                return false;
        } else {
            return false;
        }
        return HandlePayload(packet, reader.Position(), push);
    } catch (const std::exception&) {
        return false;
    }
}

bool DepiReceiver::HandlePayload(const std::vector<uint8_t>& packet, size_t offset, const PushFn& push)
{
    const size_t r = packet.size() - offset;
    ByteReader reader(packet.data() + offset, r);
    if (r >= kMptHeader && (r - kMptHeader) % kTsPacket == 0) {
        m_mode = kDepiModeMpt;
        const uint8_t first = reader.ReadUInt8();
        const bool v = (first & 0x80) != 0;
        const uint8_t h = (first >> 4) & 0x03;
        if (v || h != 0)
            return false;
        reader.Skip(3);  // the second byte and the sequence number are not used
        push(offset + kMptHeader, packet);
        ReportStatus(false);
        return true;
    }
    if (r >= kMcmHeader && (r - kMcmHeader) % kTsPacket == 0) {
        m_mode = kDepiModeMcm;
        DepiSublayerHeader header;
        ParseDepiSublayerHeader(reader, header);
        if (header.v || !header.s || header.h != 0) {
            ReportStatus(false);
            return true;
        }
        if (header.entryCount > kMaxMcmEntries)
            return false;
        for (uint8_t i = 0; i < header.entryCount; ++i)
            reader.Skip(2);  // the entries are read and not used
        ReportStatus(false);
        return true;
    }
    // PSP carries no transport stream this input can give; the user learns of it by the status.
    m_mode = kDepiModePsp;
    ReportStatus(false);
    return true;
}

// ---- status --------------------------------------------------------------------------------

void DepiReceiver::ReportStatus(bool force)
{
    std::lock_guard lock(m_reportMutex);
    const DepiMode mode = m_mode;
    const uint32_t session = m_currentSession;
    const bool openFailed = m_openFailed;
    const std::vector<uint32_t> sessions = GetKnownSessions();
    // A change of mode alone is posted only when the new mode is MPT.
    if (session == m_postedSession && openFailed == m_postedOpenFailed && sessions.size() == m_postedSessions.size() &&
        !force && (mode == m_postedMode || mode != kDepiModeMpt))
        return;
    m_postedMode = mode;
    m_postedSession = session;
    m_postedOpenFailed = openFailed;
    m_postedSessions = sessions;

    auto* record = new DepiStatusMsg;
    record->text = u"DEPI";
    record->openFailed = openFailed;
    record->sessions = m_postedSessions;
    if (!record->sessions.empty()) {
        record->currentSession = session;
        const std::string digits = std::to_string(session);
        record->text += u" Session " + std::u16string(digits.begin(), digits.end());
    }
    switch (mode) {
    case kDepiModeMpt: record->text += u" MPT"; break;
    case kDepiModeMcm: record->text += u" MCM"; break;
    case kDepiModePsp: record->text += u" PSP"; break;
    default: record->text.clear(); break;
    }
    record->mode = mode;
    record->textCopy = record->text;
    // A refused post leaves the record with us.
    if (m_statusOwner == nullptr ||
        !m_statusOwner->Post(WM_APP_DEPI_INFO, 0, reinterpret_cast<uint64_t>(record)))
        delete record;
}

std::vector<uint32_t> DepiReceiver::GetKnownSessions() const
{
    std::lock_guard lock(m_sessionsMutex);
    return {m_knownSessions.begin(), m_knownSessions.end()};
}

void DepiReceiver::Shutdown()
{
    m_currentSession = 0;
    m_mode = kDepiModeNone;
    {
        std::lock_guard lock(m_sessionsMutex);
        m_knownSessions.clear();
    }
    m_openFailed = false;
    ReportStatus(true);
}

}  // namespace depi
