/*
 * Drives one port of a receiver card: it attaches the device and then the port, turns tuning
 * records into device-library calls, and reads bytes, lock and statistics back. SetDemodParams and
 * OpenNetwork switch reception off, apply the settings, switch it on again and compare them with
 * the last accepted ones in m_rf or m_ip to tell the caller whether anything changed. The
 * statistics listed at tuning decide what is asked for later. GetLockState also advances the
 * inversion search, so that search moves only while the lock is polled. Reset closes everything
 * but keeps the URL, serial and port, which Reattach needs.
 */
#include "Quillonview/inputs/ZqTsInputChannel.h"

#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/foundation/WideString.h"
#include "Zqapi/os/XpPortNote.h"

#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqDvbT2L1Data.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

using namespace Zqapi;

namespace {

// The default clock. Being steady, it does not jump when the system time is set, which matters
// because callers only take differences between two readings.
uint64_t SteadyMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool IsMulticast(uint32_t networkOrder)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    return b[0] >= 224 && b[0] <= 239;
}

bool IsLoopback(uint32_t networkOrder)
{
    return reinterpret_cast<const uint8_t*>(&networkOrder)[0] == 127;
}

// Fills a 16-byte address field with an IPv4 address in its first four bytes and zeros in the
// other twelve. An address of 0 therefore leaves the whole field zero.
void PutAddress(uint8_t (&out)[16], uint32_t networkOrder)
{
    std::memset(out, 0, sizeof out);
    std::memcpy(out, &networkOrder, 4);
}

// Maps an id outside 1 to 4095 to 0, so the -1 of an unset VLAN reaches the library as 0 while 100
// stays 100.
int32_t VlanOrZero(int32_t id)
{
    return id >= 1 && id <= 4095 ? id : 0;
}

}  // namespace

// An empty clock is replaced by SteadyMs, so NowMs can call m_clock without a check. Nothing is
// attached here; the channel stays closed until SetSourceUrl. The event sink is only pointed to,
// so it has to outlive the channel's use of it.
ZqTsInputChannel::ZqTsInputChannel(IZqDemodEvent* eventSink, MsClock clock)
    : m_clock(clock ? std::move(clock) : MsClock(SteadyMs)), m_eventSink(eventSink), m_ip(InitialIpParams()),
      m_rf(InitialRfParams())
{
}

ZqTsInputChannel::~ZqTsInputChannel()
{
    Reset();
}

// The -1 in ipMode and the VLAN ids differs from what a real request carries, so the first
// OpenNetwork with mode 0 or 2 after a Reset is reported as a change.
IpParams ZqTsInputChannel::InitialIpParams()
{
    IpParams p;
    p.vlanId = -1;
    p.vlanId2 = -1;
    p.ipMode = -1;
    p.protocol = 0;
    p.atsc3InputMode = 0;
    p.extra = 1;
    return p;
}

// With standard at -1, the first tuning to a real standard after a Reset cannot compare equal in
// Unchanged. Inversion 1 means automatic, the setting under which GetLockState runs the search.
RfParams ZqTsInputChannel::InitialRfParams()
{
    RfParams p;
    p.standard = -1;
    p.constellation = -1;
    p.frequency = -1;
    p.bandwidth = -1;
    p.isdbtSegments = -1;
    p.isdbtSubChannel = -1;
    p.symbolRate = -1;
    p.isi = 0;
    p.plp = 0;
    p.spectralInversion = 1;
    return p;
}

// ---- attaching ----

int32_t ZqTsInputChannel::SetSourceUrl(std::u16string_view url)
{
    // Either half being attached is enough to call for a Reset: a device may be attached without
    // its port, for instance after DetachPort.
    if (m_channel.IsAttached() || m_device.IsAttached())
        Reset();
    m_url = std::u16string(url);
    m_serial = 0;
    m_port = 0;
    uint64_t serial = 0;
    int32_t port = 0;
    // A URL that names no port is not an error. The result is 0 with the channel closed and serial
    // and port at 0, so callers must ask IsOpen rather than rely on the 0.
    if (!SourceUrl::ParseHardware(url, serial, port))
        return 0;
    // Stored before the attach is tried, so that after a failure Reattach still knows which device
    // and port to try again.
    m_serial = serial;
    m_port = port;
    m_failure.clear();
    const ZQAPI_RESULT attached = m_device.AttachToSerial(static_cast<int64_t>(serial));
    if (attached != ZQAPI_OK)
        return Failed(u"attaching the device", attached);
    return AttachPort();
}

// Configures the port's I/O and attaches the channel to it; the device must be attached already. A
// failure in the checked steps runs Reset before Failed, so the device is not left attached, and
// the message survives because Reset does not touch m_failure.
int32_t ZqTsInputChannel::AttachPort()
{
    // Asks the device rather than HasCap, because HasCap answers false until the channel is
    // attached, and that comes further down.
    const bool asi = m_device.HasCaps(m_port, ZqCapSet(kCapAsi));
    if (asi)
        m_device.SetIoConfig(m_port, kIoStd, kIoAsi, -1, -1, -1);
    const int32_t type = m_device.TypeNumber();
    if (type == 236 || type == 238) {
        // A two-port card whose ports share one direction setting: the other port is switched off.
        ZqIoConfigItem items[2];
        for (int32_t i = 0; i < 2; ++i) {
            // Port numbers start at 1 and the index at 0. With m_port 2 the items become port 1
            // disabled with a sub-value of -1, and port 2 input with a sub-value of input.
            const bool opened = i + 1 == m_port;
            items[i] = {i + 1, kIoDir, opened ? kIoInput : kIoDisabled, opened ? kIoInput : -1, -1, -1};
        }
        const ZQAPI_RESULT r = m_device.SetIoConfig(items, 2);
        if (r != ZQAPI_OK) {
            Reset();
            return Failed(u"configuring the ports' I/O", r);
        }
    }
    if (asi) {
        // Applied again once the directions are settled; here a refusal ends the attach.
        const ZQAPI_RESULT r = m_device.SetIoConfig(m_port, kIoStd, kIoAsi, -1, -1, -1);
        if (r != ZQAPI_OK) {
            Reset();
            return Failed(u"configuring the port's I/O", r);
        }
    }
    const ZQAPI_RESULT r = m_channel.AttachToPort(&m_device, m_port, true, false);
    // The fail-safe answer also counts as attached; any other result but ZQAPI_OK closes the
    // device again.
    if (r != ZQAPI_OK && r != ZQAPI_OK_FAILSAFE) {
        Reset();
        // The result is kept in a variable because the note is appended to the text that Failed
        // has just written. m_serial and m_port are still valid after Reset; the note is looked up
        // with a port index from 0, so port 1 asks for 0.
        const int32_t failed = Failed(u"attaching the port", r);
        // What the system layer can add: the element a simulated device's catalogue leaves out.
        if (const std::string note = XpPortNote(static_cast<int64_t>(m_serial), m_port - 1); !note.empty())
            m_failure += u"; " + WideText::FromUtf8(note);
        return failed;
    }
    // HasCap reads the attached port's description, so this check has to follow AttachToPort.
    // Without a sink no call-back is registered.
    if (HasCap(kCapDemod) && m_eventSink != nullptr)
        m_channel.RegisterCallback(m_eventSink, 2);
    // A newly attached port starts with no search history and is assumed to take an inversion
    // until a tuning shows that it does not.
    m_search.Clear();
    m_takesInversion = true;
    return IsOpen() ? 0 : 4096;
}

// Builds a text such as "tuning: " followed by the library's name for the result, widened
// character by character, which is right for plain ASCII names. It hands the result back so that
// callers can note and return a failure in one statement.
int32_t ZqTsInputChannel::Failed(std::u16string_view doing, ZQAPI_RESULT result)
{
    const char* name = ZqResultToString(result);
    m_failure = std::u16string(doing) + u": " + std::u16string(name, name + std::strlen(name));
    return static_cast<int32_t>(result);
}

// The channel goes before the device because it is attached through it. Each detach is guarded, so
// calling this on a closed or half-open channel is harmless. URL, serial, port and failure text
// are kept on purpose.
uint32_t ZqTsInputChannel::Reset()
{
    if (m_channel.IsAttached())
        m_channel.Detach(1);
    if (m_device.IsAttached())
        m_device.Detach();
    m_ip = InitialIpParams();
    m_rf = InitialRfParams();
    m_levelAvailable = false;
    m_merAvailable = false;
    m_search.Restart();
    m_isiTimerOn = false;
    m_supportedStats.clear();
    return 0;
}

void ZqTsInputChannel::DetachPort()
{
    if (m_channel.IsAttached())
        m_channel.Detach(1);
}

// Tries the cheap way first, putting the channel back on the device object that is still attached,
// and only if that fails goes through the whole of SetSourceUrl. Without a stored serial and port
// there is nothing to return to, and the answer is 4096.
int32_t ZqTsInputChannel::Reattach()
{
    if (m_serial == 0 || m_port == 0)
        return 4096;
    DetachPort();
    if (m_device.IsAttached()) {
        const ZQAPI_RESULT r = m_channel.AttachToPort(&m_device, m_port, true, false);
        if (r == ZQAPI_OK || r == ZQAPI_OK_FAILSAFE)
            return IsOpen() ? 0 : 4096;
    }
    // The device object still holds the device as it was before it went: it is attached anew.
    // The tuning caches stay, so that the tuning applied again counts as unchanged.
    const IpParams ip = m_ip;
    // Copied out because SetSourceUrl runs Reset while the device is still attached, and that
    // overwrites both caches. They are put back whether or not the attach succeeds.
    const RfParams rf = m_rf;
    const std::u16string url = m_url;
    const int32_t result = SetSourceUrl(url);
    m_ip = ip;
    m_rf = rf;
    return result;
}

bool ZqTsInputChannel::IsOpen() const
{
    return m_channel.IsAttached() && m_device.IsAttached();
}

// ---- reading ----

int32_t ZqTsInputChannel::GetAvailable(uint32_t& bytes)
{
    if (!IsOpen())
        return -1;
    // The library counts in signed numbers; a negative load is answered as 0 instead of wrapping
    // to a huge unsigned count. On failure the caller's value is left as it was.
    int32_t load = 0;
    if (m_channel.GetFifoLoad(load) != ZQAPI_OK)
        return -1;
    bytes = load < 0 ? 0 : static_cast<uint32_t>(load);
    return 0;
}

// The count is passed on as a signed 32-bit number, so it must not exceed 2147483647. A closed
// channel answers false without touching the destination.
bool ZqTsInputChannel::Read(uint8_t* destination, uint32_t count)
{
    return IsOpen() && m_channel.Read(destination, static_cast<int32_t>(count)) == ZQAPI_OK;
}

int32_t ZqTsInputChannel::GetRate(uint32_t& bitsPerSecond)
{
    if (!IsOpen())
        return -1;
    int32_t rate = 0;
    if (m_channel.GetTsRateBps(rate) != ZQAPI_OK)
        return -1;
    bitsPerSecond = rate < 0 ? 0 : static_cast<uint32_t>(rate);
    return 0;
}

// The chain stops at the first refusal. The FIFO is emptied and the mode set before reception is
// switched on, so the first bytes read belong to this run and arrive in the chosen mode.
bool ZqTsInputChannel::Start()
{
    return IsOpen() && m_channel.ClearFifo() == ZQAPI_OK && m_channel.SetRxMode(kRxModeTs) == ZQAPI_OK &&
           m_channel.SetRxControl(1) == ZQAPI_OK;
}

bool ZqTsInputChannel::Stop()
{
    return IsOpen() && m_channel.SetRxControl(0) == ZQAPI_OK;
}

int32_t ZqTsInputChannel::GetErrorValue()
{
    if (!IsOpen())
        return 0;
    int32_t status = 0, latched = 0;
    if (m_channel.GetFlags(status, latched) != ZQAPI_OK)
        return 0;
    // Clears just the flags that were read, so a different flag latched between the two calls is
    // left for the next call.
    m_channel.ClearFlags(latched);
    return OverflowKind(latched);
}

// Only one kind is reported even when several flags are latched: 0x402 holds both 0x400 and 0x2
// and answers kOverflowCpu. Flags other than these three give 0.
int32_t ZqTsInputChannel::OverflowKind(int32_t latched)
{
    if (latched & 0x100)
        return kOverflowUsb;
    if (latched & 0x400)
        return kOverflowCpu;
    if (latched & 0x2)
        return kOverflowOther;
    return 0;
}

// ---- state ----

int32_t ZqTsInputChannel::GetLockState(int32_t& state)
{
    if (!IsOpen())
        return -1;
    int32_t packetSize = 0, second = 0, detected = 0, b0 = 0, b1 = 0, b2 = 0;
    if (m_channel.GetStatus(packetSize, second, detected, b0, b1, b2) != ZQAPI_OK)
        return -1;
    // Ports without a demodulator answer the detected state as it is. With one, a detected 1 must
    // also be confirmed by the lock statistic, while other values pass through unchanged.
    state = detected;
    if (!HasCap(kCapDemod))
        return 0;
    bool locked = false;
    if (m_channel.GetStatistic(kStatLock, locked) != ZQAPI_OK)
        return -1;
    if (state == 1)
        state = locked ? 1 : 0;
    const uint64_t now = NowMs();
    if (!HasCap(kCapRxAutoSpecInv) && m_takesInversion && m_rf.spectralInversion == 1) {
        // The demodulator cannot find the spectrum's inversion itself and the choice is
        // automatic: the search tries the other one while there is no lock, and a lock counts
        // once it is known to have been reached with the inversion now set.
        const InversionSearch::Step step = m_search.Poll(now, locked);
        // The search decides when to change over and this line carries it out. The step's own lock
        // verdict may still be false while the demodulator reports lock, and the state is then
        // held at 0.
        if (step.set)
            m_channel.SetSpectralInversion(m_search.Inverted());
        if (!step.locked && state == 1)
            state = 0;
    }
    const int32_t type = m_device.TypeNumber();
    if (type == 2127 || type == 2128) {
        // A multistream receiver that stays unlocked falls back to any stream.
        if (locked) {
            m_isiTimerOn = false;
        } else {
            if (m_isiTimerOn && now - m_isiTimer > kIsiResetMs)
                m_channel.SetIsiSelection(-2);
            m_isiTimerOn = true;
            m_isiTimer = now;
        }
    }
    return 0;
}

// The answer is 0 whenever the demodulator could be read, even if the value stays -1, so callers
// have to look at both. ATSC gets a fixed rate for its two known constellations, DVB-T and DVB-T2
// get -1, and other types the rate the demodulator reports.
int32_t ZqTsInputChannel::GetStatusValue(int32_t& value)
{
    value = -1;
    if (!IsOpen())
        return -1;
    int32_t type = -1, p0 = -1, p1 = -1, symbolRate = -1;
    if (m_channel.GetDemodControl(type, p0, p1, symbolRate) != ZQAPI_OK)
        return -1;
    if (type == ZQ_MOD_ATSC)
        value = p0 == 0 || p0 == 1 ? 10762238 : -1;
    else if (type == ZQ_MOD_DVBT || type == ZQ_MOD_DVBT2)
        value = -1;
    else
        value = symbolRate;
    return 0;
}

namespace {

bool IsQamType(int32_t type)
{
    return (type >= ZQ_MOD_QAM && type <= ZQ_MOD_QAM256) || type == ZQ_MOD_QAM_B;
}

// The S2 types do not form one run of numbers, so the two ranges and the separate unknown type are
// tested one by one.
bool IsS2Type(int32_t type)
{
    return (type >= ZQ_MOD_S2_QPSK && type <= ZQ_MOD_S2_32APSK) || type == ZQ_MOD_S2_UNKNOWN ||
           (type >= 56 && type <= ZQ_MOD_S2X_256APSK_L);
}

}  // namespace

// Answers 1 when the values were filled and 0 when nothing was read, in which case the record is
// untouched. Only the fields of the current modulation are written; the others keep what the
// caller had in them.
int32_t ZqTsInputChannel::UpdateReceiverValues(ReceiverValues& v)
{
    if (!IsOpen())
        return 0;
    ZqDemodPars pars;
    if (m_channel.GetDemodControl(&pars) != ZQAPI_OK)
        return 0;
    const int32_t type = pars.GetModType();
    v.m_modType = type;
    if (IsQamType(type)) {
        if (const ZqDemodParsQam* q = pars.GetQamPars()) {
            v.m_qamAnnex = q->m_Annex;
            v.m_interleaving = q->m_Interleaving;
            v.m_symbolRate = static_cast<float>(q->m_SymRate);
        }
    } else if (type == ZQ_MOD_DVBT) {
        if (const ZqDemodParsDvbT* t = pars.GetDvbTPars()) {
            v.m_codeRate = t->m_CodeRate;
            v.m_bandwidth = t->m_Bandwidth;
            v.m_constellation = t->m_Constellation;
            v.m_guardInterval = t->m_GuardInterval;
            v.m_interleaving = t->m_Interleaving;
            v.m_transmissionMode = t->m_TransmissionMode;
        }
    } else if (type == ZQ_MOD_DVBT2) {
        // Emptied first, so that a failed read of the L1 statistic shows an empty record rather
        // than that of an earlier signal.
        v.m_t2L1 = ZqDvbT2L1Data();
        ZqStatistic st(kStatT2L1);
        ZqDvbT2L1Data* l1 = nullptr;
        if (m_channel.GetStatistics(1, &st) == ZQAPI_OK && st.GetValueT2L1(l1) == ZQAPI_OK && l1 != nullptr)
            v.m_t2L1 = *l1;
        v.m_selectedStreamId = m_rf.plp;
    } else if (type == ZQ_MOD_DVBS) {
        if (const ZqDemodParsDvbS* d = pars.GetDvbSPars()) {
            v.m_codeRate = d->m_CodeRate;
            v.m_spectralInversion = d->m_SpecInv;
            v.m_symbolRate = static_cast<float>(d->m_SymRate);
        }
    } else if (IsS2Type(type)) {
        v.m_selectedStreamId = m_rf.plp;
        FillDvbS2Streams(v, pars);
    } else if (type == ZQ_MOD_ATSC) {
        if (const ZqDemodParsAtsc* a = pars.GetAtscPars())
            v.m_constellation = a->m_Constellation;
    }
    return 1;
}

// Reports the general S2 type in m_modType and puts the actual modulation into the stream entries,
// since streams may differ in it. Missing S2 parameters become -1. A receiver without multistream
// support gets one entry with stream id -1 and a selected id of 0.
void ZqTsInputChannel::FillDvbS2Streams(ReceiverValues& v, const ZqDemodPars& pars)
{
    const int32_t type = pars.GetModType();
    const ZqDemodParsDvbS2* s2 = pars.GetS2Pars();
    const int32_t r0 = s2 ? s2->m_CodeRate : -1, r1 = s2 ? s2->m_Pilots : -1, r3 = s2 ? s2->m_FecFrame : -1;
    v.m_modType = ZQ_MOD_S2_UNKNOWN;
    v.m_spectralInversion = s2 ? s2->m_SpecInv : -1;
    v.m_symbolRate = static_cast<float>(s2 ? s2->m_SymRate : -1);
    v.m_s2Streams.clear();
    if (HasCap(kCapDvbS2Mis)) {
        int32_t isi = -1;
        // A selection above 255 is not a single stream's id, so the id the caller stored
        // beforehand stays.
        if (m_channel.GetIsiSelection(isi) == ZQAPI_OK && isi <= 255)
            v.m_selectedStreamId = isi;
        const auto read = [this](ZqStatistic& st) { return m_channel.GetStatistics(1, &st); };
        // The braces follow the order of S2StreamInfo after the id: modulation, code rate, FEC
        // frame, pilots. That is why r3 comes before r1.
        v.m_s2Streams = MultistreamList(read, Supports(kStatS2Isi), Supports(kStatS2IsiSig), m_rf.plp, {type, r0, r3, r1});
    } else {
        v.m_s2Streams.push_back(S2StreamInfo{-1, type, r0, r3, r1});
        v.m_selectedStreamId = 0;
    }
}

// Builds the list in two steps, first the ids and then the details of each. With ids 1 and 5
// listed, 5 asked for and no signalling available, entry 5 gets the tuned values and entry 1 keeps
// its defaults. The list is never empty, because the asked id stands in for a missing one. The
// reader is passed in, so no hardware is needed to run this.
std::vector<S2StreamInfo> ZqTsInputChannel::MultistreamList(const std::function<ZQAPI_RESULT(ZqStatistic&)>& read,
                                                             bool listed, bool signalled, int32_t asked,
                                                             const std::array<int32_t, 4>& tuned)
{
    // The streams the receiver finds in the signal, else the one the tuning asked for.
    std::vector<int32_t> ids;
    if (listed) {
        ZqStatistic list(kStatS2Isi);
        ZqS2IsiList* isis = nullptr;
        if (read(list) == ZQAPI_OK && list.m_Result == ZQAPI_OK && list.GetValueS2Isi(isis) == ZQAPI_OK && isis != nullptr)
            ids = isis->m_Isis;
    }
    if (ids.empty())
        ids.push_back(asked);
    std::vector<S2StreamInfo> entries;
    for (const int32_t id : ids) {
        S2StreamInfo entry;
        entry.isi = id;
        if (signalled) {
            // The first PL signalling seen on the stream: modulation, code rate, FEC frame, pilots.
            ZqStatistic sig(kStatS2IsiSig);
            // The statistic is read per stream, so the id has to be set before the read.
            sig.m_XtraId[0] = id;
            ZqS2IsiSigData* data = nullptr;
            // Both the call and the statistic's own result must be good, and the list must hold an
            // entry before front() is used. Otherwise the entry carries its id alone.
            if (read(sig) == ZQAPI_OK && sig.m_Result == ZQAPI_OK && sig.GetValueS2IsiSig(data) == ZQAPI_OK &&
                data != nullptr && !data->m_Pls.empty()) {
                const ZqS2PlsData& pls = data->m_Pls.front();
                entry = S2StreamInfo{id, pls.m_ModType, pls.m_CodeRate, pls.m_FecFrame, pls.m_Pilots};
            }
        } else if (id == asked) {
            entry = S2StreamInfo{id, tuned[0], tuned[1], tuned[2], tuned[3]};
        }
        entries.push_back(entry);
    }
    return entries;
}

// Searches the list taken at the last tuning, so the answer is false for every statistic until
// SetDemodParams has filled it.
bool ZqTsInputChannel::Supports(int32_t statistic) const
{
    return std::any_of(m_supportedStats.begin(), m_supportedStats.end(),
                       [&](const ZqStatistic& st) { return st.m_StatId == statistic; });
}

// Asks in one call for whichever of the two values can be had. MER needs a lock, the level does
// not. Values not asked for, or answered with an error, stay NaN while the result is still true.
bool ZqTsInputChannel::ReadMerAndLevel(float& mer, float& level)
{
    mer = std::nanf("");
    level = std::nanf("");
    if (!IsOpen())
        return false;
    bool locked = false;
    if (m_channel.GetStatistic(kStatLock, locked) != ZQAPI_OK)
        locked = false;
    ZqStatistic stats[2];
    int32_t count = 0;
    if (m_merAvailable && locked) {
        // MER is read for a particular stream on some standards: the ISI for DVB-S2, the PLP for
        // DVB-C2 and DVB-T2, and 0 for ISDB-T and ATSC 3.0.
        stats[count].SetId(kStatMer);
        const int32_t standard = m_rf.standard;
        if (standard == 5)
            stats[count].m_XtraId[0] = m_rf.isi;
        else if (standard == 7 || standard == 14)
            stats[count].m_XtraId[0] = 0;
        else if (standard == 11 || standard == 13)
            stats[count].m_XtraId[0] = m_rf.plp;
        ++count;
    }
    if (m_levelAvailable)
        stats[count++].SetId(kStatRfLevel);
    if (m_channel.GetStatistics(count, stats) != ZQAPI_OK)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t value = 0;
        if (stats[i].m_Result != ZQAPI_OK || stats[i].GetValueInt(value) != ZQAPI_OK)
            continue;
        // Told apart by id, not position, since the level sits at index 0 when MER was not asked
        // for. Both come in tenths: a MER of 325 gives 32.5, and a level of 88 gives 8.8 - 48.8 =
        // -40.0.
        if (stats[i].m_StatId == kStatMer)
            mer = static_cast<float>(value / 10.0);
        else
            level = static_cast<float>(value / 10.0 - 48.8);
    }
    return true;
}

// ---- tuning ----

int32_t ZqTsInputChannel::OpenNetwork(const IpParams& q, bool& changed)
{
    changed = true;
    if (!IsOpen())
        return -1;
    if (m_channel.SetRxControl(0) != ZQAPI_OK)
        return -1;
    ZqIpPars pars;
    PutAddress(pars.m_Ip, q.destination);
    PutAddress(pars.m_SrcFltIp, q.source);
    pars.m_Port = static_cast<uint16_t>(q.port);
    pars.m_VlanId = VlanOrZero(q.vlanId);
    pars.m_Protocol = 2;
    if (q.ipMode == 2) {
        PutAddress(pars.m_Ip2, q.destination2);
        PutAddress(pars.m_SrcFltIp2, q.source2);
        pars.m_Port2 = static_cast<uint16_t>(q.port2);
        pars.m_VlanId2 = VlanOrZero(q.vlanId2);
        pars.m_Mode = 2;
    } else {
        pars.m_Mode = 0;
        pars.m_VlanId2 = 0;
    }
    // A card receives what is sent to its own address: a unicast destination means "this port".
    if (m_device.Category() == 4) {
        if (!IsMulticast(q.destination) && !IsLoopback(q.destination))
            PutAddress(pars.m_Ip, 0);
    } else {
        // For other device categories only multicast addresses are passed on; a loopback address
        // becomes zeros as well.
        if (!IsMulticast(q.destination))
            PutAddress(pars.m_Ip, 0);
        if (!IsMulticast(q.destination2))
            PutAddress(pars.m_Ip2, 0);
    }
    if (m_channel.SetIpPars(&pars) != ZQAPI_OK)
        return -1;
    m_channel.SetRxControl(1);
    // The second address, source, port and VLAN count only in mode 2, so leftovers in those fields
    // do not make a single-stream request look new. The comparison has to come before m_ip is
    // overwritten.
    const IpParams& c = m_ip;
    const bool same = q.ipMode == 2
                          ? q.destination == c.destination && q.destination2 == c.destination2 && q.source == c.source &&
                                q.source2 == c.source2 && q.port == c.port && q.port2 == c.port2 &&
                                q.vlanId == c.vlanId && q.vlanId2 == c.vlanId2 && q.ipMode == c.ipMode &&
                                q.protocol == c.protocol && q.extra == c.extra
                          : q.destination == c.destination && q.source == c.source && q.port == c.port &&
                                q.vlanId == c.vlanId && q.ipMode == c.ipMode && q.protocol == c.protocol &&
                                q.extra == c.extra;
    changed = !same;
    m_ip = q;
    return 0;
}

// Tunes by standard first, then applies the extras the port has capabilities for: input stream,
// antenna power, inversion and LNB. The first failure ends it with the library's result and leaves
// the earlier steps in force. An unknown standard answers -1 before any library call.
int32_t ZqTsInputChannel::Tune(const RfParams& p)
{
    const int64_t f = p.frequency;
    // A rate of -1 leaves the symbol rate to the receiver. It is used when automatic is asked for
    // and also when no positive rate is given.
    const int32_t rate = p.symbolRate < 1 || p.symbolRateAuto != 0 ? -1 : p.symbolRate;
    ZQAPI_RESULT r = ZQAPI_OK;
    switch (p.standard) {
    case 0:
        r = m_channel.Tune(f, ZQ_MOD_ATSC, p.constellation == 10 ? 1 : p.constellation == 9 ? 0 : -1, -1, -1);
        break;
    case 3:
        r = m_channel.Tune(f, ZQ_MOD_DVBS, 15, 48, rate);
        break;
    case 5: {
        const int32_t type = p.constellation == 11 ? ZQ_MOD_S2_16APSK : p.constellation == 12 ? ZQ_MOD_S2_32APSK
                                                                                              : ZQ_MOD_S2_QPSK;
        // A receiver that cannot find the symbol rate itself is given the number from the record
        // even when automatic is asked for.
        r = m_channel.Tune(f, type, 15, 63, HasCap(kCapRxAutoSymRate) ? rate : p.symbolRate);
        break;
    }
    case 6: {
        const int32_t bandwidth = p.bandwidth == 8   ? 0xFFFF4
                                  : p.bandwidth == 7 ? 0xFFFF3
                                  : p.bandwidth == 6 ? 0xFFFF2
                                  : p.bandwidth == 5 ? 0xFFFF1
                                                     : 0xFFFF0;
        r = m_channel.Tune(f, ZQ_MOD_DVBT, 15, bandwidth, -1);
        break;
    }
    case 7: {
        ZqDemodPars pars;
        pars.SetModType(ZQ_MOD_ISDBT);
        ZqDemodParsIsdbt* isdbt = pars.GetIsdbtPars();
        if (p.bandwidth == 8)
            isdbt->m_Bandwidth = 64;
        else if (p.bandwidth == 6)
            isdbt->m_Bandwidth = 32;
        isdbt->m_NumSegments = p.isdbtSegments;
        // The sub-channel counts only for 1 or 3 segments; otherwise the fixed value 22 is sent.
        isdbt->m_SubChannel = p.isdbtSegments == 1 || p.isdbtSegments == 3 ? p.isdbtSubChannel : 22;
        r = m_channel.Tune(f, &pars);
        break;
    }
    case 8:
    case 9:
    case 10: {
        static constexpr int32_t kQamTypes[] = {0, 0, 3, 4, 5, 6, 7, 8};
        // The range check keeps the index inside the table, whose first two entries are only
        // padding: constellation 2 gives type 3 and 7 gives type 8. Constellation 13 is QAM-B, and
        // anything else is sent as 0.
        const int32_t type = p.constellation >= 2 && p.constellation <= 7 ? kQamTypes[p.constellation]
                             : p.constellation == 13                      ? ZQ_MOD_QAM_B
                                                                          : 0;
        const int32_t annex = p.standard == 8 ? 2 : p.standard == 9 ? 3 : 1;
        const int32_t symbols = p.standard == 9 && !HasCap(kCapRxAutoSymRate) ? p.symbolRate : rate;
        r = m_channel.Tune(f, type, annex, 0, symbols);
        break;
    }
    case 11: {
        ZqDemodPars pars;
        pars.SetModType(ZQ_MOD_DVBC2);
        if (p.bandwidth == 8 || p.bandwidth == 6)
            pars.GetC2Pars()->m_Bandwidth = p.bandwidth;
        r = m_channel.Tune(f, &pars);
        if (r == ZQAPI_OK) {
            // The PLP is chosen only after the tuning was accepted; a refused selection is then
            // reported as a tuning failure.
            ZqDvbC2PlpSel selection;
            selection.m_DataSliceId = -2;
            selection.m_PlpId = p.plp;
            selection.m_CommonPlpId = -2;
            r = m_channel.SetC2PlpSelection(selection);
        }
        break;
    }
    case 13: {
        ZqDemodPars pars;
        pars.SetModType(ZQ_MOD_DVBT2);
        ZqDemodParsDvbT2* t2 = pars.GetT2Pars();
        if (p.bandwidth >= 5 && p.bandwidth <= 8)
            t2->m_Bandwidth = p.bandwidth - 4;
        t2->m_T2Profile = 0;
        r = m_channel.Tune(f, &pars);
        if (r == ZQAPI_OK) {
            ZqDvbT2PlpSel selection;
            selection.m_PlpId = p.plp;
            selection.m_CommonPlpId = -2;
            r = m_channel.SetT2PlpSelection(selection);
        }
        break;
    }
    case 14:
        r = m_channel.Tune(f, ZQ_MOD_ATSC3, -1, -1, -1);
        break;
    default:
        return -1;
    }
    if (r != ZQAPI_OK)
        return Failed(u"tuning", r);
    if (p.standard == 5 && HasCap(kCapDvbS2Mis) && (r = m_channel.SetIsiSelection(p.isi)) != ZQAPI_OK)
        return Failed(u"choosing the input stream", r);
    if (HasCap(kCapAntPwr) && (r = m_channel.SetAntPower(p.antennaPower)) != ZQAPI_OK)
        return Failed(u"switching the antenna power", r);
    if (!HasCap(kCapRxAutoSpecInv)) {
        // Set where the port takes it: a demodulator that has no inversion setting at all is
        // tuned without one.
        const bool inverted = p.spectralInversion == 2 || (p.spectralInversion == 1 && m_search.Inverted());
        const ZQAPI_RESULT set = m_channel.SetSpectralInversion(inverted);
        // Remembered for GetLockState, which runs no search on a port that refused the setting as
        // not supported. Other errors do end the tuning.
        m_takesInversion = set != ZQAPI_E_NOT_SUPPORTED;
        if (set != ZQAPI_OK && m_takesInversion)
            return Failed(u"setting the spectral inversion", set);
        m_search.Restart();
    }
    if (HasCap(kCapLnb)) {
        if (p.lnbEnable == 0) {
            // When the LNB is wanted, the voltage is chosen before the supply is switched on, and
            // the tone comes last. The assignments inside the conditions keep the result of the
            // call that failed for the message.
            if ((r = m_channel.LnbEnable(false)) != ZQAPI_OK)
                return Failed(u"setting the LNB", r);
        } else if ((r = m_channel.LnbSetVoltage(p.lnbHorizontal != 0 ? 1 : 0)) != ZQAPI_OK ||
                   (r = m_channel.LnbEnable(true)) != ZQAPI_OK || (r = m_channel.LnbEnableTone(p.lnbTone != 0)) != ZQAPI_OK) {
            return Failed(u"setting the LNB", r);
        }
    }
    return 0;
}

// Compares with the cached tuning only those fields that matter for the standard, so a leftover
// value in an unused field does not count as a change.
bool ZqTsInputChannel::Unchanged(const RfParams& p) const
{
    const RfParams& c = m_rf;
    if (p.standard != c.standard || p.frequency != c.frequency || p.ttaFlag != c.ttaFlag)
        return false;
    switch (p.standard) {
    case 0:
        return p.constellation == c.constellation;
    case 3:
    case 5:
        if (p.lnbEnable != c.lnbEnable)
            return false;
        // Polarisation and tone are compared only while the LNB is on; with it off they have no
        // effect.
        if (p.lnbEnable != 0 && (p.lnbHorizontal != c.lnbHorizontal || p.lnbTone != c.lnbTone))
            return false;
        return p.standard == 3 || p.constellation == c.constellation;
    case 6:
    case 14:
        return p.bandwidth == c.bandwidth;
    case 7:
        // Any of the three differing is a change.
        return p.bandwidth == c.bandwidth && p.isdbtSubChannel == c.isdbtSubChannel &&
               p.isdbtSegments == c.isdbtSegments;
    case 8:
    case 9:
    case 10:
        return p.constellation == c.constellation && p.symbolRate == c.symbolRate;
    case 11:
    case 13:
        return p.bandwidth == c.bandwidth && p.plp == c.plp;
    default:
        return true;
    }
}

// The whole tuning sequence, with reception off in between. m_rf is replaced only at the end, so a
// failure keeps the last accepted tuning there, and the caller's record is likewise written only
// on success.
int32_t ZqTsInputChannel::SetDemodParams(RfParams& params, bool& changed)
{
    changed = true;
    if (!IsOpen())
        return -1;
    if (m_channel.SetRxControl(0) != ZQAPI_OK)
        return -1;
    // Cleared so that LastFailure speaks of this tuning and not of an earlier one.
    m_failure.clear();
    if (HasCap(kCapDemod) && Tune(params) != 0)
        return -1;
    RfParams p = params;
    m_levelAvailable = false;
    m_merAvailable = false;
    p.rfLevelAvailable = false;
    p.merAvailable = false;
    m_supportedStats.clear();
    std::vector<ZqStatistic> supported(64);
    // Goes in as the room available, 64 entries, and comes back as the number filled; the list is
    // then cut to that number.
    int32_t count = static_cast<int32_t>(supported.size());
    if (m_channel.GetSupportedStatistics(count, supported.data()) == ZQAPI_OK && count > 0) {
        supported.resize(static_cast<size_t>(count));
        for (const ZqStatistic& st : supported) {
            if (st.m_StatId == kStatRfLevel)
                m_levelAvailable = p.rfLevelAvailable = true;
            else if (st.m_StatId == kStatMer)
                m_merAvailable = p.merAvailable = true;
        }
        m_supportedStats = std::move(supported);
    }
    if (m_channel.SetRxControl(1) != ZQAPI_OK)
        return -1;
    // Must precede the assignment below, or the new tuning would be compared with itself and never
    // count as changed.
    changed = !Unchanged(p);
    m_rf = p;
    // What the receiver can report goes back to the caller.
    params.rfLevelAvailable = p.rfLevelAvailable;
    params.merAvailable = p.merAvailable;
    return 0;
}
