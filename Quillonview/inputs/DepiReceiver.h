#pragma once
// What a DEPI input does with each received IPv4 packet: it keeps the L2TPv3 data messages of
// the configured destination (over IP as protocol 115, tracking the sessions seen there, or over
// UDP to the configured port), recognises the payload form (MPT, MCM or PSP) by its length, hands
// the TS packets of MPT payloads on, and tells the user interface what it sees.
//
// The DEPI TS input channel runs it on its receive thread; the configuration may be replaced
// from another thread while it runs, so each configured value is stored whole (atomically).

#include "Quillonview/inputs/ZqBaseThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace depi {

enum DepiMode : int32_t { kDepiModeNone = 0, kDepiModeMpt = 1, kDepiModeMcm = 2, kDepiModePsp = 3 };

class DepiReceiver {
public:
    // Hands on the TS bytes of packet from offset to its end; answers whether they were taken.
    using PushFn = std::function<bool(size_t offset, const std::vector<uint8_t>& packet)>;

    static constexpr uint8_t kProtocolUdp = 17;
    static constexpr uint8_t kProtocolL2tp = 115;
    static constexpr size_t kTsPacket = 188;
    static constexpr size_t kMptHeader = 4;
    static constexpr size_t kMcmHeader = 24;
    static constexpr uint8_t kMaxMcmEntries = 10;

    // statusOwner: receives WM_APP+0x33 with a DepiStatusMsg it then owns; may be null.
    explicit DepiReceiver(IMessageHandler* statusOwner) : m_statusOwner(statusOwner) {}

    // Destination address (network byte order) and UDP port whose messages are taken.
    void Configure(uint32_t destination, uint16_t port);
    void SetCurrentSession(uint32_t session) { m_currentSession = session; }
    uint32_t GetCurrentSession() const { return m_currentSession; }
    // Makes session current when it was seen already; answers whether it was.
    bool SelectKnownSession(uint32_t session);
    void SetOpenFailed(bool failed) { m_openFailed = failed; }

    // One IPv4 packet (for a UDP socket, behind the synthetic header of the IP channel). True
    // when it was a DEPI data message of the selected session or port in a form understood.
    bool OnDatagram(const std::vector<uint8_t>& packet, const PushFn& push);

    // Posts the status when it changed since the last post (or when forced).
    void ReportStatus(bool force);
    // Forgets sessions and mode and posts the empty state: the input is going away.
    void Shutdown();

    DepiMode GetMode() const { return m_mode; }
    std::vector<uint32_t> GetKnownSessions() const;

private:
    bool HandlePayload(const std::vector<uint8_t>& packet, size_t offset, const PushFn& push);

    IMessageHandler* m_statusOwner;
    std::atomic<uint32_t> m_currentSession{0};
    std::atomic<bool> m_openFailed{false};
    std::atomic<uint32_t> m_destination{0};
    std::atomic<uint16_t> m_port{0};
    // Filled by the receive thread, looked up by a new selection on the input thread.
    mutable std::mutex m_sessionsMutex;
    std::set<uint32_t> m_knownSessions;
    std::atomic<DepiMode> m_mode{kDepiModeNone};

    // The status may be reported from the input thread (an open) while the receive thread runs.
    std::mutex m_reportMutex;
    // What was posted last, so that an unchanged state is not posted again.
    DepiMode m_postedMode = kDepiModeNone;
    uint32_t m_postedSession = 0;
    bool m_postedOpenFailed = false;
    std::vector<uint32_t> m_postedSessions;
};

}  // namespace depi
