/*
 * Takes raw transport-stream bytes, finds the 188- or 204-byte packet grid and hands each packet
 * first to the per-packet analysis and then to the table processor. Each byte consumed moves a
 * stream clock derived from the transport rate, and the checker, the bit-rate slices and the
 * ISDB-T layer expiry are judged against that clock or the packet count, not against arrival in
 * real time. ProcessPacket fills per-PID states, which UpdatePids periodically folds into the PID
 * records and clears. Bind must come before the first buffer, followed by Reset; two bad sync
 * bytes in a row send ProcessBuffer back to FindSync.
 */
#include "Quillonview/tsanalysis/TsAnalyser.h"

#include "Quillonview/foundation/TempString.h"
#include "Quillonview/tsanalysis/AnalysisMessages.h"
#include "platform/os/Clock.h"


namespace {

// ---------------------------------------------------------------------------------------------
// Neighbours used where none was bound: the real elementary-stream parsers, and stand-ins that
// take everything and do nothing.

class NoMhasAssembler final : public IMhasAssembler {
public:
    std::unique_ptr<EsInfo> CreateRawMhasEsInfo() override { return nullptr; }
    void AssembleMhasPackets(EsInfo&, const std::uint8_t*, std::size_t, TsRefTime) override {}
};

class NoTeletextFilter final : public ITeletextPesFilter {
public:
    void FilterPes(int, const PesBuffer&) override {}
};

// These objects are shared by all analysers in the process and have static lifetime. The analyser
// holds plain pointers to them and never deletes them.
Tr101290::DisabledCompliancyChecker g_noChecker;
// Wraps std::time, which takes an argument, in the parameterless signature that the wallClock
// binding expects.
std::time_t SystemWallClock()
{
    return std::time(nullptr);
}
EsParserFactory g_esParsers;
NoMhasAssembler g_noMhas;
NoTeletextFilter g_noTeletext;

// FindSync tests both limits before it reads a row, so it looks at no more than 19 rows, and stops
// after 9 if a single candidate has been left by then.
constexpr int kRows = 20;
constexpr int kRowsInSync = 10;
// Sizes the histogram in FindSync, which is indexed by every byte position of a row; it must not
// be smaller than the largest value m_packetSize can take.
constexpr std::uint32_t kMaxPacketSize = 204;

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and binding

TsAnalyser::TsAnalyser()
    : m_ownTables(std::make_unique<TableProcessor>()),
      m_checker(&g_noChecker),
      m_tableProcessor(m_ownTables.get()),
      m_ownTablesBound(m_ownTables.get()),
      m_esParsers(&g_esParsers),
      m_mhas(&g_noMhas),
      m_teletext(&g_noTeletext),
      m_tickCount(&Platform::GetTickCount),
      m_wallClock(&SystemWallClock),
      m_states(new PidAnalysisState[kPidCount])
{
    // The built-in table processor stays bound to this analyser for life, even while Bind has put
    // another one in its place.
    m_ownTables->Bind(this);
    m_pcrAnalyser.Bind(m_checker, nullptr);
    // NowTick calls through m_tickCount, which the initialiser list has already set. Starting all
    // three marks at the present keeps the first timer pass from seeing a huge elapsed time.
    m_tick1s = m_tick250 = m_tickLastBuffer = NowTick();
    SetTsRate(kDefaultRate);
}

TsAnalyser::~TsAnalyser() = default;

// Every null neighbour gets its default, so the rest of the class calls these pointers without a
// check. The owner is the exception: it may stay null, and each Post is guarded for that.
void TsAnalyser::Bind(const TsAnalyserBinding& binding)
{
    m_owner = binding.owner;
    m_checker = binding.checker != nullptr ? binding.checker : &g_noChecker;
    m_tableProcessor = binding.tableProcessor != nullptr ? binding.tableProcessor : m_ownTables.get();
    // Compares the pointers rather than testing for null, so a caller that passes the analyser's
    // own processor explicitly also gets the shortcut for PIDs it does not follow.
    m_ownTablesBound = m_tableProcessor == m_ownTables.get() ? m_ownTables.get() : nullptr;
    m_esParsers = binding.esParsers != nullptr ? binding.esParsers : &g_esParsers;
    m_mhas = binding.mhas != nullptr ? binding.mhas : &g_noMhas;
    m_teletext = binding.teletext != nullptr ? binding.teletext : &g_noTeletext;
    m_tickCount = binding.tickCount != nullptr ? binding.tickCount : &Platform::GetTickCount;
    m_wallClock = binding.wallClock != nullptr ? binding.wallClock : &SystemWallClock;
    // The PCR analyser was given the previous checker, so it has to be bound again, after
    // m_checker has its new value.
    m_pcrAnalyser.Bind(m_checker, m_owner);
}

std::uint32_t TsAnalyser::NowTick() const
{
    return m_tickCount();
}

// The state is 0 for no sync, 1 for 188-byte packets and 2 for 204-byte packets.
void TsAnalyser::PostSyncState(std::uint64_t state)
{
    if (m_owner != nullptr) {
        m_owner->Post(AnalysisMessage::kSyncState, state, nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Rates and the packet clock

void TsAnalyser::DeriveRates()
{
    // The rate without the 16 trailer bytes: 40,000,000 bit/s in 204-byte packets becomes
    // 36,862,745, while in 188-byte packets it stays as it is.
    m_normalisedRate = m_packetSize == 0
                           ? kDefaultRate
                           : static_cast<std::uint32_t>(m_tsRate / (m_packetSize / 188.0));
    // At 40 Mbit/s one byte lasts 8 / 40,000,000 s = 200 ns. A rate of 0 takes the same value,
    // which avoids the division and keeps stream time moving.
    m_nsPerByte = m_tsRate == 0 ? 200.0 : 8.0 / m_tsRate * 1e9;
}

void TsAnalyser::SetTsRate(std::uint32_t rate)
{
    m_tsRate = rate;
    // Must come before the expiry below, which is computed from the normalised rate.
    DeriveRates();
    // The number of 188-byte packets in 60 seconds: how long an ISDB-T layer may stay silent.
    m_layerExpiry = static_cast<std::int32_t>(m_normalisedRate / 1504 * 60);
    // The integer division gives 0 for rates under 1504 bit/s, and a layer would then expire after
    // a single packet without it. At 40 Mbit/s the result is 26,595 x 60 = 1,595,700 packets.
    if (m_layerExpiry == 0) {
        m_layerExpiry = 10;
    }
}

// ---------------------------------------------------------------------------------------------
// Sync

bool TsAnalyser::FindSync(const std::uint8_t* data, std::uint32_t length, std::uint32_t& offset)
{
    m_inSync = false;
    int candidate = -1;
    // The first attempt uses the current packet size, the second the other one. If both fail, the
    // size has been switched twice and is back where it began.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // One counter per byte position of the row: how many rows so far had 0x47 there.
        std::uint16_t histogram[kMaxPacketSize] = {};
        candidate = -1;
        const std::uint32_t size = m_packetSize;
        std::uint32_t position = 0;
        // Only whole rows are read. A buffer shorter than one row leaves candidate at -1 and ends
        // without sync.
        for (int row = 1; position + size <= length; ++row, position += size) {
            if ((m_inSync && row >= kRowsInSync) || row >= kRows) {
                break;
            }
            const std::uint8_t* bytes = data + position;
            for (std::uint32_t p = 0; p < size; ++p) {
                histogram[p] += bytes[p] == Tp::kSyncByte;
            }
            int survivors = 0;
            // Running downwards leaves the lowest surviving position in candidate. A position
            // survives only if it held the sync byte in every row so far: after row 3 its counter
            // must be 3.
            for (int p = static_cast<int>(size) - 1; p >= 0; --p) {
                if (histogram[p] == row) {
                    ++survivors;
                    candidate = p;
                }
            }
            // With several survivors the flag is left alone and further rows must decide. Payload
            // bytes that happen to be 0x47 drop out as rows are added.
            if (survivors == 0) {
                m_inSync = false;
            } else if (survivors == 1) {
                m_inSync = true;
            }
        }
        if (m_inSync) {
            break;
        }
        m_packetSize = m_packetSize == 188 ? 204 : 188;
    }
    if (candidate < 0) {
        m_inSync = false;
    }
    offset = candidate < 0 ? 0 : static_cast<std::uint32_t>(candidate);
    return m_inSync;
}

void TsAnalyser::ForceResync()
{
    // The packet size is kept, so the next search tries the size in use first.
    m_inSync = false;
    m_checker->OnSyncState(m_currentTime, false);
    m_checker->OnSyncState(m_currentTime, false);
}

void TsAnalyser::StartNewRun()
{
    // No pass over the 8192 PID states is needed, because each state keeps the number of the run
    // its last packet belonged to.
    ++m_run;
    m_pcrAnalyser.StartNewRun();
}

void TsAnalyser::ReportNotSynchronised()
{
    m_checker->OnSyncState(m_currentTime, false);
}

// ---------------------------------------------------------------------------------------------
// Buffers

std::uint32_t TsAnalyser::ProcessBuffer(const std::uint8_t* data, std::uint32_t length)
{
    m_tickLastBuffer = NowTick();
    m_pidQuietNs = m_checker->PidPacketQuietNs();
    std::uint32_t consumed = 0;
    if (!m_inSync) {
        std::uint32_t offset = 0;
        // Without a grid the whole buffer counts as consumed, yet stream time still advances by
        // its length, so the clock does not stand still while sync is missing.
        if (!FindSync(data, length, offset)) {
            AdvanceTime(length);
            m_checker->OnSyncState(m_currentTime, false);
            PostSyncState(0);
            return length;
        }
        // FindSync may have changed the packet size, on which the normalised rate depends.
        DeriveRates();
        // The bytes in front of the first packet are skipped but still take up stream time.
        AdvanceTime(offset);
        m_checker->OnSyncState(m_currentTime, true);
        PostSyncState(m_packetSize == 188 ? 1 : m_packetSize == 204 ? 2 : 0);
        consumed = offset;
    }

    const std::uint32_t size = m_packetSize;
    // Rounds down to whole packets; a partial one at the end is left out of the returned count.
    // The offset is smaller than one row, and a row fitted in the buffer, so the subtraction
    // cannot wrap.
    const std::uint32_t count = (length - consumed) / size;
    const std::uint8_t* p = data + consumed;
    // The checker hears of the sync at the first packet in sync of the buffer and again after
    // each packet the table processor took, which may have started the checker afresh (a new
    // transport stream); nothing else within a buffer takes it out of sync.
    bool syncTold = false;
    for (std::uint32_t i = 0; i < count; ++i, p += size) {
        if (p[0] == Tp::kSyncByte) {
            m_badSyncCount = 0;
            if (!syncTold) {
                m_checker->OnSyncState(m_currentTime, true);
                syncTold = true;
            }
            TsPacketRef packet;
            packet.arrival = m_currentTime;
            packet.index = m_packetIndex;
            packet.pid = Tp(p).GetPid();
            packet.size = size;
            // Points into the caller's buffer without copying, so the reference must not be kept
            // beyond this call.
            packet.bytes = p;
            // Outside ISDB-T 204-byte streams the lock only needs clearing where it was set.
            if ((m_standard == 3 && size != 188) || m_trailerLocked || m_lastTspCounter != -1 ||
                m_tsInfo.trailerLocked || m_tsInfo.tmccValid) {
                ApplyTrailerLock(packet);
            }
            bool duplicate = false;
            ProcessPacket(packet, duplicate);
            // A foreign table processor gets every packet that is not a duplicate, the built-in
            // one only those on PIDs it follows.
            if (!duplicate && (m_ownTablesBound == nullptr || m_ownTablesBound->IsFollowed(packet.pid))) {
                m_tableProcessor->ProcessPacket(packet);
                syncTold = false;
            }
        } else {
            ++m_badSyncCount;
            // Asking first saves formatting the message when the checker would not take it. The -1
            // stands in place of a PID.
            if (m_checker->IsEnabled() && m_checker->IndicatorAcceptsPid(Tr101290::kIndicatorSyncByte, -1)) {
                m_checker->Report(Tr101290::kIndicatorSyncByte,
                                  TempString(u"0x%02X is not a valid sync_byte", static_cast<unsigned>(p[0])), -1);
            }
            // A single bad sync byte is tolerated and its packet is stepped over like any other.
            // At the second in a row the return value excludes the current packet, so the new
            // search starts at its first byte. The count carries over from one buffer to the next.
            if (m_badSyncCount >= 2) {
                m_checker->OnSyncState(m_currentTime, false);
                m_inSync = false;
                ClearTrailerLock();
                PostSyncState(0);
                m_badSyncCount = 0;
                return consumed;
            }
        }
        // Uses the full size on the wire: at 200 ns per byte, 188 bytes take 37,600 ns and 204
        // bytes take 40,800 ns.
        AdvanceTime(size);
        ++m_packetIndex;
        consumed += size;
    }
    return consumed;
}

// ---------------------------------------------------------------------------------------------
// ISDB-T broadcast-TS trailer

void TsAnalyser::ClearTrailerLock()
{
    m_trailerLocked = false;
    m_lastTspCounter = -1;
    // The record is flagged as changed only if it was showing a lock, so repeated calls cause no
    // needless update.
    if (m_tsInfo.trailerLocked) {
        m_tsInfo.changed = true;
    }
    m_tsInfo.trailerLocked = false;
    m_tsInfo.tmccValid = false;
}

void TsAnalyser::ApplyTrailerLock(const TsPacketRef& packet)
{
    if (m_standard != 3 || packet.size == 188) {
        if (m_trailerLocked || m_lastTspCounter != -1 || m_tsInfo.trailerLocked || m_tsInfo.tmccValid) {
            ClearTrailerLock();
        }
        return;
    }
    const std::uint8_t* p = packet.bytes;
    const bool frameHead = (p[188] & 0x02) != 0;
    // A 13-bit counter from the trailer, 0 to 8191.
    const std::int32_t counter = ((p[190] & 0x1F) << 8) | p[191];
    // Locking takes two packets in succession: a frame head sets the last counter to 0, and the
    // next packet must then carry 1. Anything else returns to waiting for a frame head.
    if (!m_trailerLocked) {
        if (m_lastTspCounter == -1) {
            if (frameHead) {
                m_lastTspCounter = 0;
            }
        } else if (counter == m_lastTspCounter + 1) {
            m_trailerLocked = true;
            m_lastTspCounter = counter;
            if (!m_tsInfo.trailerLocked) {
                m_tsInfo.changed = true;
            }
            m_tsInfo.trailerLocked = true;
        } else {
            m_lastTspCounter = -1;
        }
        return;
    }
    // Once locked, the counter must restart at 0 on a frame head and otherwise rise by one. One
    // mismatch drops the lock, and it has to be gained again from a frame head.
    const std::int32_t expected = frameHead ? 0 : m_lastTspCounter + 1;
    if (counter == expected) {
        m_lastTspCounter = counter;
    } else {
        ClearTrailerLock();
    }
}

// ---------------------------------------------------------------------------------------------
// Standard and character table

void TsAnalyser::SetStandard(int standard)
{
    // Clears what was gathered under the old standard. The table processor is reset once more
    // below, after it has been told the new one.
    Restart();
    m_standard = standard;
    m_tableProcessor->SetStandard(standard);
    m_tableProcessor->Reset();
}

void TsAnalyser::SetCharacterTable(int table)
{
    // Standard 1 only stores the new table and keeps its records.
    if (m_standard == 0 || m_standard == 2 || m_standard == 3) {
        Restart();
    }
    m_characterTable = table;
}

// ---------------------------------------------------------------------------------------------
// Reset and restart

void TsAnalyser::Reset()
{
    m_inSync = false;
    m_packetSize = 188;
    m_badSyncCount = 0;
    ClearTrailerLock();
    for (std::size_t pid = 0; pid < kPidCount; ++pid) {
        m_states[pid].Reset();
    }
    m_tick1s = m_tick250 = m_tickLastBuffer = NowTick();
    // Relies on the packet size having been set to 188 above, since the normalised rate is derived
    // from it.
    SetTsRate(kDefaultRate);
    m_pcrAnalyser.Reset();
    m_bitrateAnalyser.Reset(m_currentTime);
    m_checker->Reset(m_currentTime);
    // Installed before the database is reset, so time-outs reach OnPidTimeout from then on.
    m_pidDatabase.SetTimeoutHook(&TsAnalyser::OnPidTimeout, this);
    m_tableProcessor->Reset();
    m_pidDatabase.Reset();
    m_activePids = {};
    m_teletext->Clear();
    // Comes after the PID states were reset, so the owner receives an empty list and can drop its
    // old entries.
    PostT2miBandwidthList();
}

void TsAnalyser::Restart()
{
    // Unlike Reset, this leaves sync, packet size, rate and timer marks alone, so the next buffer
    // goes on with the grid already found.
    for (std::size_t pid = 0; pid < kPidCount; ++pid) {
        m_states[pid].Reset();
    }
    m_pcrAnalyser.Reset();
    m_bitrateAnalyser.Reset(m_currentTime);
    m_pidDatabase.Reset();
    m_activePids = {};
    m_tableProcessor->Reset();
    m_checker->Reset(m_currentTime);
    ClearTrailerLock();
    m_teletext->Clear();
    PostT2miBandwidthList();
}

// ---------------------------------------------------------------------------------------------
// Timed work

void TsAnalyser::RunBitrateSlice()
{
    // Measured in stream time, so the slice length follows the bytes processed rather than the
    // speed at which they are read.
    const std::uint32_t elapsedMs =
        static_cast<std::uint32_t>((m_currentTime - m_bitrateAnalyser.GetSliceStart()) / 1'000'000);
    if (elapsedMs >= m_bitrateAnalyser.GetSliceMs()) {
        m_bitrateAnalyser.Tick(m_normalisedRate);
        m_bitrateAnalyser.StartSlice(m_currentTime);
    }
}

void TsAnalyser::RunIdleSlices()
{
    // The slice in progress closes with what it holds; every further slice the stall spans
    // carried nothing. Past a gate and a history of them every rate reads 0 and more change
    // nothing.
    const std::uint64_t sliceNs = std::uint64_t{m_bitrateAnalyser.GetSliceMs()} * 1'000'000;
    const std::int64_t elapsed = m_currentTime - m_bitrateAnalyser.GetSliceStart();
    if (sliceNs == 0 || elapsed < static_cast<std::int64_t>(sliceNs)) {
        return;
    }
    // With 1000 ms slices and 3.7 s elapsed, three slices are closed. The upper limit keeps a very
    // long stall from looping for a long time.
    const std::uint64_t slices = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(elapsed) / sliceNs,
        std::uint64_t{m_bitrateAnalyser.GetGateCount()} + m_bitrateAnalyser.GetHistoryCount());
    for (std::uint64_t i = 0; i < slices; ++i) {
        m_bitrateAnalyser.Tick(m_normalisedRate);
        // Each slice starts at the current time, so the remainder of a stall that does not fill a
        // slice is dropped.
        m_bitrateAnalyser.StartSlice(m_currentTime);
    }
}

void TsAnalyser::UpdatePids()
{
    const std::time_t now = NowWall();
    // The ISDB-T layer bits in the order they are carried over into the record, with their slots.
    static constexpr struct {
        std::uint32_t bit;
        int slot;
    } kLayers[] = {
        {0x02, PidAnalysisState::kLayerA},   {0x04, PidAnalysisState::kLayerB},
        {0x08, PidAnalysisState::kLayerC},   {0x20, PidAnalysisState::kLayerIip},
        {0x01, PidAnalysisState::kLayerIndicator0}, {0x40, PidAnalysisState::kLayerOther},
    };
    for (const std::uint32_t pid : PidsOf(m_activePids)) {
        PidItem& item = m_pidDatabase.Item(pid);
        Pid& record = item.pid;
        PidAnalysisState& state = m_states[pid];
        if (state.packets != 0) {
            // Only a PID that was not present gets its time-out set here; one already present
            // keeps the value it has.
            if (!record.present) {
                item.timeout = 30;
            }
            record.present = true;
            item.lastActivity = now;
            item.timedOut = false;
        }
        if (record.present) {
            // A period without packets says nothing about scrambling, so the last known value
            // stays.
            if (state.packets != 0) {
                record.scrambled = state.scrambledPackets == 0      ? 0
                                   : state.scramblingControl == 2 ? 2
                                   : state.scramblingControl == 3 ? 1
                                                                  : 0;
            }
            m_pcrAnalyser.UpdatePid(record, m_currentTime);
            // The state's stream ID is cleared after every pass, so -1 here means none was found
            // in this period. The record keeps its old ID until 1200 packets have gone by without
            // a PES start.
            if (state.streamId != -1) {
                record.streamId = state.streamId;
            } else if (record.streamId != -1 && state.packetsWithoutPesStart >= 1200) {
                record.streamId = -1;
                state.packetsWithoutPesStart = 0;
            }
            record.ccErrors += state.ccErrors;
            m_bitrateAnalyser.UpdatePid(record);
            // The state uses -1 for an unknown bandwidth, while the record keeps a separate flag
            // for it.
            const bool known = state.t2Bandwidth != -1;
            if (known != record.t2BandwidthKnown || (known && state.t2Bandwidth != record.t2Bandwidth)) {
                record.t2BandwidthKnown = known;
                record.t2Bandwidth = state.t2Bandwidth;
                record.changed = true;
            }
            if (m_trailerLocked) {
                for (const auto& layer : kLayers) {
                    // A layer seen in this period is set at once. One not seen stays until more
                    // than m_layerExpiry packets have passed since its last index, so rarely used
                    // layers do not flicker.
                    if (state.isdbLayerFlags & layer.bit) {
                        record.isdbLayerFlags |= layer.bit;
                        record.bufferResetBit = state.bufferResetBit;
                    } else if ((record.isdbLayerFlags & layer.bit) &&
                               m_packetIndex - state.layerIndices[layer.slot] >
                                   static_cast<std::uint64_t>(m_layerExpiry)) {
                        record.isdbLayerFlags &= ~layer.bit;
                        record.bufferResetBit = 0;
                    }
                }
                state.isdbLayerFlags = 0;
                state.bufferResetBit = 0;
            } else {
                record.isdbLayerFlags = 0;
                record.bufferResetBit = 0;
            }
            record.changed = true;
        }
        // A PID with packets in this period was made present above, so only silent PIDs lose the
        // mark.
        if (!record.present) {
            state.seen = false;
        }
        // These counters cover one period. The continuity errors were added to the record's total
        // above and would be counted again if they stayed.
        state.ccErrors = 0;
        state.packets = 0;
        state.scrambledPackets = 0;
        state.streamId = -1;
    }
    // Runs once after the loop, when all visited records are up to date.
    ClassifyPids();
}

// ---------------------------------------------------------------------------------------------
// T2-MI bandwidth message

void TsAnalyser::PostT2miBandwidthList()
{
    if (m_owner == nullptr) {
        return;
    }
    auto list = std::make_unique<T2miBandwidthList>();
    // Stops before the last PID, 8191, which is the null PID.
    for (std::size_t pid = 0; pid + 1 < kPidCount; ++pid) {
        if (m_states[pid].t2Bandwidth != -1) {
            list->entries.emplace_back(static_cast<std::int32_t>(pid), m_states[pid].t2Bandwidth);
        }
    }
    // An empty list is posted too, with this flag false, which tells the owner that no bandwidth
    // is known any more.
    list->any = !list->entries.empty();
    m_owner->Post(AnalysisMessage::kT2miBandwidthList, 0, std::move(list));
}
