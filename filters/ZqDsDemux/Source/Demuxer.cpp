/*
 * Turns pushed transport stream bytes into complete PES packets and a running bitrate estimate.
 * PushData feeds the packet input; packets come back through OnPacket, which advances
 * m_packetIndex, then handles PCR, then PES. Rates, PCR times and buffer offsets are all derived
 * from differences of that index. Init must succeed before PushData, and PIDs are installed after
 * Init because it empties the table.
 */
#include "filters/ZqDsDemux/Source/Demuxer.h"

#include "filters/ZqDsDemux/tslib/ZqTp.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>

namespace DsDemux {

namespace {
constexpr std::int64_t kPcrRange = 2576980377600LL;  // 2^33 x 300
constexpr HRESULT kErrorInvalidState = MakeHresult(0x8007139F);

// Length of one packet in 54 MHz ticks: 188 x 8 bits x 54000000 = 81216000000, so 10 Mbit/s gives
// 8121.
std::int32_t TicksFor(std::int32_t bitrate)
{
    return std::int32_t(81216000000.0 / double(bitrate));
}
}  // namespace

Demuxer::Demuxer() : m_steadyClock(&AvSteadyNanoseconds) {}

Demuxer::~Demuxer()
{
    m_pidTable.clear();
    // The packet input was created on the TS info's raw pointer, so it goes first.
    m_packetInput.reset();
    m_tsInfo.reset();
}

HRESULT Demuxer::Init()
{
    std::int32_t v[4] = {};
    ZqapiTs::GetVersion(v[0], v[1], v[2], v[3]);
    for (int i = 0; i < 4; ++i)
        if (v[i] != kTsLibVersion[i]) {
            m_tsInfo.reset();
            return E_FAIL;
        }
    try {
        m_tsInfo = std::make_unique<ZqapiTs::TsInfoImpl>();
    } catch (const std::exception&) {
        return E_FAIL;
    }
    m_bitrate = kNominalBitrate;
    m_packetInput = ZqapiTs::CreateTsPacketInput(m_tsInfo.get(), m_bitrate);
    if (!m_packetInput)
        return E_FAIL;
    m_ticksPerPacket = TicksFor(m_bitrate);
    m_lastPacketTime = 0;
    m_tsInfo->AddPacketListenerAll({&Demuxer::OnPacket, this});
    m_tsInfo->AddTableListenerAll({&Demuxer::OnTablesChanged, this});
    m_selectedPcrPid = -1;
    m_pcrLocked = false;
    m_packetIndex = 0;
    m_pidTable.clear();
    m_pidTable.resize(8192);
    return S_OK;
}

// Keeps the packet input and the slot length in step with m_bitrate. Both numbers serve as
// divisors, so callers pass only rates above 1000.
void Demuxer::SetBitrate(std::int32_t bitrate)
{
    m_bitrate = bitrate;
    if (m_packetInput)
        m_packetInput->SetBitrate(bitrate);
    m_ticksPerPacket = TicksFor(m_bitrate);
}

HRESULT Demuxer::PushData(const std::uint8_t* data, std::int32_t size)
{
    if (!m_tsInfo || !m_packetInput)
        return kErrorInvalidState;
    if (!data)
        return E_POINTER;
    m_bufferStartIndex = m_packetIndex + 1;
    m_newBuffer = true;
    m_packetInput->Push(data, size);

    const std::int64_t now = m_steadyClock();
    if (m_rateSampleTime == 0 || m_packetIndex < m_rateSampleIndex) {
        m_rateSampleTime = now;
        m_rateSampleIndex = m_packetIndex;
        return S_OK;
    }
    if (now - m_rateSampleTime < 100000000)
        return S_OK;
    const double micros = double((now - m_rateSampleTime) / 1000);
    // Packets to bits per second: 665 packets in 100000 us are 665 x 1504 bits, or 10001600 bit/s.
    const std::int64_t sample = std::int64_t(double(m_packetIndex - m_rateSampleIndex) * 188.0 * 8.0 * 1000000.0 / micros);
    const std::int64_t overwritten = m_rateSamples[m_rateSamplePos];
    m_rateSamples[m_rateSamplePos] = sample;
    m_inputRate = (m_rateSamples[0] + m_rateSamples[1] + m_rateSamples[2]) / 3;
    m_rateSamplePos = (m_rateSamplePos + 1) % 3;
    m_rateSampleTime = now;
    m_rateSampleIndex = m_packetIndex;
    // A 0 in the replaced slot means the ring of three was not yet full, or that interval saw no
    // packets, so the average is not acted on.
    if (overwritten == 0)
        return S_OK;

    bool keepPcr = false;
    if (m_pcrPid != -1) {
        // m_stableSince is renewed by each stable PCR, so the driver is kept for 1.5 s after its
        // last one. An entry already aged out is created afresh here with 0 and so loses the
        // drive.
        const PcrPidState& s = m_pcrPids[m_pcrPid];
        keepPcr = s.m_stableSince > 0 && now - s.m_stableSince >= 0 && now - s.m_stableSince <= 1500000000;
    }
    if (!keepPcr) {
        m_pcrPid = -1;
        // The rate is taken as a 32-bit value; an arrival rate beyond that range (a stream
        // pushed faster than 2.1 Gbit/s) is held at the largest one instead of wrapping to a
        // negative or zero rate that the packet slots and buffer offsets would divide by.
        if (m_inputRate > 1000 && std::llabs(std::int64_t(m_bitrate) - m_inputRate) > 500000)
            SetBitrate(std::int32_t(std::min<std::int64_t>(m_inputRate, INT32_MAX)));
    }

    for (auto it = m_pcrPids.begin(); it != m_pcrPids.end();) {
        if (it->second.m_lastArrival == NoTime || m_currentPacketTime == NoTime) {
            ++it;
            continue;
        }
        const int age = int(double(m_currentPacketTime - it->second.m_lastArrival) / 54000000.0 * 1000.0);
        if (age >= 500) {
            if (it->first == m_selectedPcrPid) {
                m_selectedPcrPid = -1;
                m_pcrLocked = false;
            }
            it = m_pcrPids.erase(it);
        } else {
            ++it;
        }
    }
    if (m_selectedPcrPid == -1)
        SelectPcrPid();
    return S_OK;
}

void Demuxer::OnPacket(void* user, const std::uint8_t* packet, std::int32_t length, const std::int64_t* time)
{
    auto* self = static_cast<Demuxer*>(user);
    try {
        const ZqapiTs::ZqTp tp(packet, length);
        const std::int64_t t = time ? *time : self->m_lastPacketTime;
        // Rounds the elapsed time to the nearest packet slot, so gaps in the stream count as
        // packets: with 8121 ticks per packet, 21000 gives (5 + 1) / 2 = 3. Without a time the
        // index stays put.
        self->m_packetIndex += (2 * (t - self->m_lastPacketTime) / self->m_ticksPerPacket + 1) / 2;
        self->m_lastPacketTime = t;
        // PCR goes first, so a PES completed by this packet is timed with the PCR it carries.
        self->ProcessPcr(tp, t);
        self->ProcessPes(tp);
    } catch (const std::exception&) {
        // A malformed packet costs only itself.
    }
}

void Demuxer::OnTablesChanged(void* user, const ZqapiTs::TableKey*, const ZqapiTs::ZqTable*, bool)
{
    static_cast<Demuxer*>(user)->SelectPcrPid();
}

void Demuxer::ProcessPcr(const ZqapiTs::ZqTp& packet, std::int64_t time)
{
    // Taken from packets without PCR too, because PushData measures the age of silent PCR PIDs
    // against it.
    m_currentPacketTime = time;
    if (!packet.PcrFlag())
        return;
    const std::int32_t pid = packet.Pid();
    PcrPidState& s = m_pcrPids[pid];
    s.m_lastArrival = time;
    const std::int64_t p = packet.Pcr();
    const std::int64_t index = m_packetIndex;
    // A first, repeated or backward PCR gives no usable distance; it only becomes the new
    // reference.
    if (s.m_lastPcrIndex == -1 || p <= s.m_lastPcr) {
        s.m_lastPcrIndex = index;
        s.m_lastPcr = p;
    } else {
        std::int64_t d = p - s.m_lastPcr;
        if (d >= kPcrRange / 2)
            d = kPcrRange - d;
        s.m_lastPcr = p;
        // 1504 bits x 27 MHz = 40608000000: 266 packets over 1080000 PCR ticks (40 ms) give
        // 10001600 bit/s.
        const std::int64_t r = (index - s.m_lastPcrIndex) * 40608000000LL / d;
        s.m_lastPcrIndex = index;
        s.m_rate = r;
        s.m_rateHistoryPos = (s.m_rateHistoryPos + 1) % 3;
        s.m_rateHistory[s.m_rateHistoryPos] = r;
        // The history starts with zeros and the rate must exceed 1500, so a PID cannot count as
        // stable before all three slots hold measurements.
        s.m_stable = r > 1500 && std::llabs(s.m_rateHistory[0] - s.m_rateHistory[1]) < 1000 &&
                     std::llabs(s.m_rateHistory[0] - s.m_rateHistory[2]) < 1000;
        if (s.m_stable)
            s.m_stableSince = m_steadyClock();
    }
    // A stable rate drives the transport rate as a 32-bit value. A rate beyond that range (PCRs
    // that barely advance between packets) would turn negative or 0 there, and the packet slots
    // and buffer offsets divide by it: such a PID does not drive.
    if (s.m_stable && s.m_rate <= INT32_MAX) {
        const std::int32_t r32 = std::int32_t(s.m_rate);
        // The selected PID may take over from another driver at any time; others start driving
        // only while there is none.
        if (m_pcrPid == -1 || m_pcrPid == pid || pid == m_selectedPcrPid) {
            m_pcrPid = pid;
            if (pid == m_selectedPcrPid)
                m_pcrLocked = true;
            if (std::llabs(std::int64_t(m_bitrate) - r32) > 1000)
                SetBitrate(r32);
        }
    }
    if (m_onPcr && m_newBuffer && pid == m_pcrPid && s.m_stable && s.m_rate > 0) {
        // Steps from the PCR packet back to the buffer's first packet in 90 kHz ticks. If that one
        // came 10 packets earlier at 10 Mbit/s, the first term is -135, about -1.5 ms.
        const std::int64_t t90 = (m_bufferStartIndex - s.m_lastPcrIndex) * 135360000LL / s.m_rate + s.m_lastPcr / 300;
        bool changed = false;
        m_onPcr(t90 * 1000 / 9, changed);
        m_newBuffer = false;
    }
}

void Demuxer::ProcessPes(const ZqapiTs::ZqTp& packet)
{
    const std::int32_t pid = packet.Pid();
    PidEntry* e = Entry(pid);
    if (!e)
        return;
    const std::uint8_t cc = std::uint8_t(packet.ContinuityCounter());
    if (packet.Discontinuity()) {
        e->m_prevCc = 0xFF;
        e->m_lastCc = cc;
    } else if (packet.PayloadPresent()) {
        if (cc == ((e->m_lastCc + 1) & 15)) {
            e->m_prevCc = e->m_lastCc;
            e->m_lastCc = cc;
        } else if (cc == e->m_lastCc && cc == ((e->m_prevCc + 1) & 15)) {
            // A repeat of the last packet is dropped once. With counters 4, 5, 5, 5 the second 5
            // is skipped, while the third no longer fits m_prevCc and counts as a loss.
            e->m_prevCc = e->m_lastCc;
            e->m_lastCc = cc;
            return;
        } else {
            // Packets were lost: the partial PES is thrown away and the next completed one is
            // marked bad. With nothing being assembled, no mark is set.
            if (e->m_pes) {
                e->m_pes.reset();
                m_badPesPending = true;
            }
            e->m_prevCc = e->m_lastCc;
            e->m_lastCc = cc;
        }
    }
    if (!e->m_pes)
        e->m_pes = MakePesData();
    bool startsNext = false;
    // False while the PES is incomplete. startsNext tells that this packet opens the following
    // PES, which is begun with it below.
    if (!e->m_pes->AddPacket(packet, startsNext))
        return;

    PesData& pes = *e->m_pes;
    pes.m_pcrLocked = m_pcrLocked;
    if (m_badPesPending) {
        pes.m_bad = true;
        m_badPesPending = false;
    }
    const auto [dts, pts] = pes.GetTimeStamps();
    pes.m_pts = pts;
    pes.m_dts = dts == NoTime ? pts : dts;
    pes.m_pcrTime = NoTime;
    if (m_pcrPid != -1) {
        const PcrPidState& s = m_pcrPids[m_pcrPid];
        if (s.m_stable && s.m_rate > 0)
            pes.m_pcrTime = (m_packetIndex - s.m_lastPcrIndex) * 135360000LL / s.m_rate + s.m_lastPcr / 300;
    }
    // Distance from the buffer's first packet in 100 ns units: 10 packets at 10 Mbit/s are 15040,
    // about 1.5 ms.
    pes.m_bufferOffset = (m_packetIndex - m_bufferStartIndex) * 15040000000LL / m_bitrate;
    // The callback may take the PES through the reference, as a new one replaces it either way. It
    // must leave this PID's entry in place, since e is used afterwards.
    if (e->m_onPes && e->m_pid == pid)
        e->m_onPes(pid, e->m_pes, e->m_context);
    e->m_pes = MakePesData();
    if (startsNext)
        e->m_pes->AddFirstPacket(packet);
}

void Demuxer::SelectPcrPid()
{
    if (!m_tsInfo)
        return;
    for (std::size_t pid = 0; pid < m_pidTable.size(); ++pid) {
        PidEntry* e = m_pidTable[pid].get();
        if (!e || e->m_pcrPid != -1)
            continue;
        for (const auto& [number, service] : m_tsInfo->m_services)
            for (const auto& es : service.streams)
                if (es.pid == std::int32_t(pid))
                    e->m_pcrPid = service.pcrPid;
    }
    // The lowest mapped PID with a known PCR PID decides; an existing selection stands.
    if (m_selectedPcrPid == -1)
        for (const auto& e : m_pidTable)
            if (e && e->m_pcrPid != -1) {
                m_selectedPcrPid = e->m_pcrPid;
                break;
            }
}

void Demuxer::Reset()
{
    m_selectedPcrPid = -1;
    m_pcrLocked = false;
    m_packetIndex = 0;
    SetBitrate(kNominalBitrate);
    m_inputRate = m_bitrate;
    if (m_tsInfo)
        m_tsInfo->Reset();
    for (auto& e : m_pidTable)
        if (e) {
            e->m_pcrPid = -1;
            e->m_pes.reset();
        }
    m_pcrPids.clear();
}

void Demuxer::InstallPid(std::int32_t pid, PesCallback onPes, void* context)
{
    auto e = std::make_unique<PidEntry>();
    e->m_pid = pid;
    e->m_onPes = onPes;
    e->m_context = context;
    m_pidTable[std::size_t(pid)] = std::move(e);
}

void Demuxer::RemovePid(std::int32_t pid)
{
    if (pid >= 0 && pid < std::int32_t(m_pidTable.size()))
        m_pidTable[std::size_t(pid)].reset();
}

}  // namespace DsDemux
