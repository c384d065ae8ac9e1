#pragma once
// The demultiplexer core: turns the pushed transport stream into complete PES packets of the
// mapped PIDs, measures the transport rate from the driving PCR PID (or, without PCR, from the
// arrival rate) and reports once per input buffer the PCR time of the buffer's first packet.
// Runs on the streaming thread under the filter's receive lock; it has no lock of its own.

#include "filters/ZqDsDemux/Source/PesData.h"
#include "filters/ZqDsDemux/tslib/TsInfoImpl.h"
#include "filters/ZqDsDemux/tslib/TsPacketInput.h"
#include "platform/media/Com.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace DsDemux {

using PesCallback = void (*)(std::int32_t pid, PesDataPtr& pes, void* context);

struct PidEntry {
    PesDataPtr m_pes;
    std::int32_t m_pcrPid = -1;
    std::uint8_t m_lastCc = 0;
    std::uint8_t m_prevCc = 0;
    std::int32_t m_pid = 0;
    PesCallback m_onPes = nullptr;
    void* m_context = nullptr;
};

struct PcrPidState {
    std::int64_t m_lastArrival = NoTime;
    std::int64_t m_stableSince = 0;
    std::int64_t m_rate = 10000000;
    bool m_stable = false;
    std::int64_t m_lastPcr = 0;
    std::int64_t m_lastPcrIndex = -1;
    std::int64_t m_rateHistory[3] = {0, 0, 0};
    std::int32_t m_rateHistoryPos = 0;
};

class Demuxer {
public:
    static constexpr std::int32_t kNominalBitrate = 10000000;
    // The library version this filter is built for.
    static constexpr std::int32_t kTsLibVersion[4] = {1, 11, 3, 53};

    // The steady clock in ns; tests may replace it.
    using SteadyClock = std::int64_t (*)();

    Demuxer();
    virtual ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    HRESULT Init();
    HRESULT PushData(const std::uint8_t* data, std::int32_t size);
    void Reset();
    void SelectPcrPid();

    // Installs a fresh entry for `pid` (replacing any left there).
    void InstallPid(std::int32_t pid, PesCallback onPes, void* context);
    void RemovePid(std::int32_t pid);
    PidEntry* Entry(std::int32_t pid) { return pid >= 0 && pid < std::int32_t(m_pidTable.size()) ? m_pidTable[std::size_t(pid)].get() : nullptr; }

    std::function<void(std::int64_t, bool&)> m_onPcr;
    SteadyClock m_steadyClock;

    std::int32_t Bitrate() const { return m_bitrate; }
    std::int32_t TicksPerPacket() const { return m_ticksPerPacket; }
    std::int32_t PcrPid() const { return m_pcrPid; }
    std::int32_t SelectedPcrPid() const { return m_selectedPcrPid; }
    bool PcrLocked() const { return m_pcrLocked; }
    std::int64_t PacketIndex() const { return m_packetIndex; }
    std::int64_t InputRate() const { return m_inputRate; }
    ZqapiTs::TsInfoImpl* TsInfo() const { return m_tsInfo.get(); }

private:
    static void OnPacket(void* user, const std::uint8_t* packet, std::int32_t length, const std::int64_t* time);
    static void OnTablesChanged(void* user, const ZqapiTs::TableKey* key, const ZqapiTs::ZqTable* table, bool changed);
    void ProcessPcr(const ZqapiTs::ZqTp& packet, std::int64_t time);
    void ProcessPes(const ZqapiTs::ZqTp& packet);
    void SetBitrate(std::int32_t bitrate);

    std::unique_ptr<ZqapiTs::TsInfoImpl> m_tsInfo;
    std::unique_ptr<ZqapiTs::TsPacketInputImpl> m_packetInput;
    std::int64_t m_lastPacketTime = 0;
    std::int32_t m_ticksPerPacket = 8121;
    std::int32_t m_bitrate = kNominalBitrate;
    std::int32_t m_selectedPcrPid = -1;
    std::int64_t m_packetIndex = 0;
    std::int32_t m_pcrPid = -1;
    std::int64_t m_bufferStartIndex = 0;
    bool m_newBuffer = false;
    bool m_badPesPending = false;
    std::vector<std::unique_ptr<PidEntry>> m_pidTable;
    std::map<std::int32_t, PcrPidState> m_pcrPids;
    std::int64_t m_currentPacketTime = NoTime;
    bool m_pcrLocked = false;
    std::int64_t m_inputRate = kNominalBitrate;
    std::int64_t m_rateSampleIndex = 0;
    std::int64_t m_rateSampleTime = 0;
    std::int64_t m_rateSamples[3] = {0, 0, 0};
    std::int32_t m_rateSamplePos = 0;
};

}  // namespace DsDemux
