// SoftDemodulation: status and layer-1 queries, statistics, settings and their lists.

#include "Zqapi/inpchannel/ZqPar.h"
#include "Zqapi/swdemod/DabFicCollector.h"
#include "Zqapi/swdemod/DemodAtsc3TxIdScanner.h"
#include "Zqapi/swdemod/S2Modcod.h"
#include "Zqapi/swdemod/StltpReceiver.h"
#include "Zqapi/swdemod/SwDemodInternal.h"
#include "platform/modkit/KitDemod.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zqapi {

namespace {

// Answers queries about a demodulator: its lock, the parameters it receives, layer-1 signalling,
// statistics and settings. The usual path copies a status or layer-1 record out of m_Kit under
// m_Lock, lets the lock go and converts the copy into the API's own record. HandleStatistic is the
// hub: it sends a numeric statistic id to one of these readers, to the error ratio history or to a
// fresh kit status, and leaves the outcome in the item's m_Result. GetLock and GetDemodControl
// choose their source by modulation type in the same way. The array overloads check count and
// pointer, then work through the vector ones. Settings can be read at any time but are stored only
// while the demodulator is not running.
bool IsS2Fam(std::int32_t t)
{
    // 37 has to stay in this set: GetDemodControl reports it as the type while the received MODCOD
    // is unknown.
    return (t >= 32 && t <= 35) || t == 37 || (t >= 60 && t <= 67);
}

bool IsQamMod(std::int32_t t)
{
    // HandleStatistic uses this test to apply the stale-status rule to QAM and, together with
    // IsQamAnnexB, to pick the annex B lock and counters.
    return (t >= 3 && t <= 8) || t == 54;
}

std::int32_t ClampCount(std::int64_t v)
{
    // Only the upper end is clamped, since the values passed are counts. 3000000000 becomes
    // 2147483647, where a plain cast would turn it negative.
    return v > 2147483647 ? 2147483647 : static_cast<std::int32_t>(v);
}

// A value of the kit as a whole number toward zero; beyond 32 bits the nearest end, not a number 0.
std::int32_t SaturatedInt(float v)
{
    // This test comes first because both range comparisons below are false for NaN, and converting
    // NaN to an integer is undefined.
    if (std::isnan(v))
        return 0;
    // As a float this limit rounds up to 2147483648, so the test catches exactly the values too
    // large for the cast. The next float below it, 2147483520, still converts.
    if (v >= 2147483647.0f)
        return std::numeric_limits<std::int32_t>::max();
    // The lower limit is exact as a float, so a value equal to it gives the same result here as
    // through the cast.
    if (v <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// The Viterbi decoder's two counters as the statistic's record.
void SetVitStats(ZqStatistic& st, const std::int64_t (&counters)[2])
{
    ZqVitStats v;
    v.m_Counters[0] = static_cast<std::uint64_t>(counters[0]);
    v.m_Counters[1] = static_cast<std::uint64_t>(counters[1]);
    st.SetValueVitStats(v);
    // The result is set here as well, so callers return right after this helper without setting it
    // themselves.
    st.m_Result = ZQAPI_OK;
}

}  // namespace

// ---------------------------------------------------------------- status

namespace {

// TPS bits first..last (most significant first) as a number.
std::int32_t TpsBits(const std::uint8_t* bits, int first, int last)
{
    // Both ends are inclusive and only the lowest bit of each byte counts. The six bytes
    // 1,0,0,0,0,1 at 17 to 22 give 33.
    std::int32_t v = 0;
    for (int i = first; i <= last; ++i)
        v = (v << 1) | (bits[i] & 1);
    return v;
}

// A kit value through a table of ZQAPI codes; -1 outside it.
template <std::size_t N>
std::int32_t FromKit(std::int32_t kit, const std::int32_t (&codes)[N])
{
    // The bound comes from the table's own length, so a longer table widens the accepted range by
    // itself. With {0, 1, 2, 4, 6}, kit value 3 gives 4 and kit value 5 gives -1.
    return kit >= 0 && kit < static_cast<std::int32_t>(N) ? codes[kit] : -1;
}

}  // namespace

namespace {

// A MER marked valid that is not a number is a stale status.
bool Stale(const Modkit::KitStatus& st)
{
    // The valid flag is tested first, so a status that has no MER yet is not taken for a stale
    // one.
    return st.merValid && std::isnan(st.mer);
}

}  // namespace

// Reads one status and returns whether it counts as locked. Without a kit it returns false and
// leaves out untouched; with a kit out is filled even when the answer is false. m_Lock covers just
// the read, so the kit may be gone by the time the caller looks at the copy.
bool SoftDemodulation::ReadStatusLocked(Modkit::KitStatus& out, bool staleCounts)
{
    {
        std::lock_guard<XpCritSecLock> lock(m_Lock);
        if (!m_Kit)
            return false;
        m_Kit->ReadStatus(out);
    }
    // With staleCounts false, a MER that is not a number has no influence on the lock.
    return out.locked != 0 && !(staleCounts && Stale(out));
}

// DVB-S, DVB-S2 and DVB-T treat a stale status as not locked, while DVB-T2 and DVB-C2 go by the
// kit's lock alone. HandleStatistic draws the same line in its own staleCounts, so the two must be
// changed together.
bool SoftDemodulation::ReadStatusDvbS(Modkit::KitStatus& out) { return ReadStatusLocked(out, true); }
bool SoftDemodulation::ReadStatusDvbS2(Modkit::KitStatus& out) { return ReadStatusLocked(out, true); }
bool SoftDemodulation::ReadStatusDvbT(Modkit::KitStatus& out) { return ReadStatusLocked(out, true); }
bool SoftDemodulation::ReadStatusDvbT2(Modkit::KitStatus& out) { return ReadStatusLocked(out, false); }
bool SoftDemodulation::ReadStatusDvbC2(Modkit::KitStatus& out) { return ReadStatusLocked(out, false); }

// Returns the kit's lock value as it is, 0 without a kit, and in that case leaves out untouched.
// The stale check is left to the caller, which gets mer and merValid for it; GetLock makes that
// check.
std::int32_t SoftDemodulation::ReadQamStatus(QamStatus& out)
{
    Modkit::KitStatus st;
    {
        std::lock_guard<XpCritSecLock> lock(m_Lock);
        if (!m_Kit)
            return 0;
        m_Kit->ReadStatus(st);
    }
    out.mer = st.mer;
    out.merValid = st.merValid;
    out.frequencyShift = st.frequencyShift;
    out.sampleRateOffset = st.sampleRateOffset;
    // Annex B keeps its lock in a record of its own, so the general lock field is not consulted
    // for it.
    return m_Pars.IsQamAnnexB() ? st.annexB.locked : st.locked;
}

// The return code is ZQAPI_OK even when there is no demodulator; that case shows up as locked
// being 0. The other IsLocked methods below follow the same rule.
ZQAPI_RESULT SoftDemodulation::IsLockedDvbS(std::uint8_t& locked)
{
    Modkit::KitStatus st;
    locked = ReadStatusDvbS(st) ? 1 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::IsLockedDvbS2(std::uint8_t& locked)
{
    Modkit::KitStatus st;
    locked = ReadStatusDvbS2(st) ? 1 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::IsLockedDvbT(std::uint8_t& locked)
{
    Modkit::KitStatus st;
    locked = ReadStatusDvbT(st) ? 1 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::IsLockedDvbT2(std::uint8_t& locked)
{
    Modkit::KitStatus st;
    locked = ReadStatusDvbT2(st) ? 1 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::IsLockedDvbC2(std::uint8_t& locked)
{
    Modkit::KitStatus st;
    locked = ReadStatusDvbC2(st) ? 1 : 0;
    return ZQAPI_OK;
}

// ISDB-T, ATSC, DAB and ATSC 3.0 pass false, so for them a MER that is not a number does not
// cancel the lock.
ZQAPI_RESULT SoftDemodulation::IsLockedIsdbt(std::uint8_t& locked)
{
    Modkit::KitStatus st;
    locked = ReadStatusLocked(st, false) ? 1 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::IsLockedAtsc(std::uint8_t& locked)
{
    Modkit::KitStatus st;
    locked = ReadStatusLocked(st, false) ? 1 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::IsLockedDab(std::uint8_t& locked)
{
    Modkit::KitStatus st;
    locked = ReadStatusLocked(st, false) ? 1 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::IsLockedAtsc3(std::uint8_t& locked)
{
    Modkit::KitStatus st;
    locked = ReadStatusLocked(st, false) ? 1 : 0;
    return ZQAPI_OK;
}

// Copies the record of one PLP out of a fresh status and, on request, restarts its counters. It
// returns false when the signal is not locked or no PLP has this id, and then nothing is reset and
// out is untouched. HandleStatistic relies on this to give read-and-reset counters.
bool SoftDemodulation::FindPlp(std::int32_t plpId, std::int32_t resetFlags, Modkit::KitPlpStatus& out)
{
    Modkit::KitStatus st;
    if (!ReadStatusLocked(st, false))
        return false;
    const auto it = std::find_if(st.plps.begin(), st.plps.end(),
                                 [plpId](const Modkit::KitPlpStatus& p) { return p.plpId == plpId; });
    if (it == st.plps.end())
        return false;
    // The copy is taken before the reset, so the caller still gets the counts gathered up to the
    // read.
    out = *it;
    // The values are those read; the counters of the kinds asked restart from here.
    if (resetFlags != 0) {
        // ReadStatusLocked has already released m_Lock, so it is taken again here and m_Kit is
        // tested again: the kit may have been dropped in between.
        std::lock_guard<XpCritSecLock> lock(m_Lock);
        if (m_Kit)
            m_Kit->ResetPlpCounters(plpId, resetFlags);
    }
    return true;
}

bool SoftDemodulation::FindPlpAtsc3(std::int32_t plpId, std::int32_t resetFlags, Modkit::KitPlpStatus& out)
{
    return FindPlp(plpId, resetFlags, out);
}

bool SoftDemodulation::FindPlpDvbT2(std::int32_t plpId, std::int32_t resetFlags, Modkit::KitPlpStatus& out)
{
    return FindPlp(plpId, resetFlags, out);
}

bool SoftDemodulation::FindPlpDvbC2(std::int32_t plpId, std::int32_t resetFlags, Modkit::KitPlpStatus& out)
{
    return FindPlp(plpId, resetFlags, out);
}

// Chooses the lock test by the configured modulation type and returns 1 or 0; a type that matches
// no branch gives 0. The two pointer arguments are not used.
std::int32_t SoftDemodulation::GetLock(void*, void*)
{
    const std::int32_t t = m_Pars.GetModType();
    std::uint8_t locked = 0;
    if (t == ZQ_MOD_DVBS)
        IsLockedDvbS(locked);
    else if (t >= 4 && t <= 8) {
        QamStatus q;
        // ReadQamStatus hands back the raw lock, so the stale rule that the DVB-S and DVB-T
        // readers apply inside ReadStatusLocked has to be repeated here.
        locked = ReadQamStatus(q) != 0 && !(q.merValid && std::isnan(q.mer)) ? 1 : 0;
    } else if (t == ZQ_MOD_DVBT)
        IsLockedDvbT(locked);
    else if (t == ZQ_MOD_ATSC)
        IsLockedAtsc(locked);
    else if (t == ZQ_MOD_DVBT2 || t == ZQ_MOD_T2MI)
        IsLockedDvbT2(locked);
    else if (t == ZQ_MOD_ISDBT)
        IsLockedIsdbt(locked);
    else if (IsS2Fam(t))
        IsLockedDvbS2(locked);
    else if (t == ZQ_MOD_DVBC2)
        IsLockedDvbC2(locked);
    else if (t == ZQ_MOD_DAB)
        IsLockedDab(locked);
    else if (t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP)
        IsLockedAtsc3(locked);
    return locked;
}

// Starts from a copy of the configured parameters and overwrites it with what is being received.
// Types outside the test below get the configured parameters unchanged. What a signal that is not
// locked yields depends on the branch: DVB-T keeps the configuration, annex B, DVB-S and the
// DVB-S2 family put placeholder values in the fields they would have received.
ZQAPI_RESULT SoftDemodulation::GetDemodControl(ZqDemodPars* pars)
{
    if (!pars)
        return ZQAPI_E_INVALID_ARG;
    *pars = m_Pars;
    const std::int32_t t = m_Pars.GetModType();
    // IsQam is asked first so that the annex B question is put only to QAM parameters.
    const bool annexB = m_Pars.IsQam() && m_Pars.IsQamAnnexB();
    if (!(t == ZQ_MOD_DVBT || t == ZQ_MOD_DVBS || IsS2Fam(t) || annexB))
        return ZQAPI_OK;
    // What the demodulator receives, once it is locked on a status that is not stale.
    Modkit::KitStatus ks;
    // Kept apart from the lock because the annex B branch combines it with a lock of its own
    // rather than with the general one below.
    bool haveKit = false;
    {
        std::lock_guard<XpCritSecLock> lock(m_Lock);
        if (m_Kit) {
            m_Kit->ReadStatus(ks);
            haveKit = true;
        }
    }
    const bool locked = haveKit && ks.locked && !(ks.merValid && std::isnan(ks.mer));
    // The kit's rate index turned into the API's code, shared by the DVB-T and DVB-S branches. The
    // codes are not consecutive: index 3 gives 4 and index 4 gives 6.
    static constexpr std::int32_t kRate[] = {0, 1, 2, 4, 6};
    if (t == ZQ_MOD_DVBT) {
        // Without lock or valid TPS the caller keeps the configured DVB-T parameters already
        // copied into pars.
        if (!locked || !ks.tps.valid)
            return ZQAPI_OK;
        static constexpr std::int32_t kConstellation[] = {0x10, 0x20, 0x30};
        static constexpr std::int32_t kGuard[] = {0x100, 0x200, 0x300, 0x400};
        static constexpr std::int32_t kMode[] = {0x10000, 0x20000, 0x30000};
        // Values outside the tables keep what a new record has.
        auto received = [](std::int32_t kit, const auto& codes, std::int32_t& field) {
            // FromKit's -1 is filtered out here, so the field keeps the default of the new record.
            // GetDvbTTps, in contrast, passes the -1 on to its caller.
            const std::int32_t v = FromKit(kit, codes);
            if (v != -1)
                field = v;
        };
        const ZqDemodParsDvbT* stored = m_Pars.GetDvbTPars();
        ZqDemodParsDvbT rec;
        // The bandwidth is taken from the configuration, 0 if there is no DVB-T record; the other
        // fields assigned below come from the received TPS.
        rec.m_Bandwidth = stored ? stored->m_Bandwidth : 0;
        received(ks.tps.hpRate, kRate, rec.m_CodeRate);
        received(ks.tps.constellation, kConstellation, rec.m_Constellation);
        received(ks.tps.guard, kGuard, rec.m_GuardInterval);
        rec.m_Interleaving = ks.tps.inDepth ? 0x1000 : 0x2000;
        received(ks.tps.mode, kMode, rec.m_TransmissionMode);
        // The type is set before the record is asked for, so that the DVB-T record fetched belongs
        // to the type just set. The pointer is still checked before the write.
        pars->SetModType(ZQ_MOD_DVBT);
        if (ZqDemodParsDvbT* out = pars->GetDvbTPars())
            *out = rec;
    } else if (annexB) {
        // 15 is reported unless annex B is locked and the kit gives one of the accepted values: 0
        // to 10, 12 or 14. A kit value of 11 or 13 therefore also leaves 15.
        std::int32_t il = 15;
        const std::int32_t kit = ks.annexB.interleaving;
        if (haveKit && ks.annexB.locked && ((kit >= 0 && kit <= 10) || kit == 12 || kit == 14))
            il = kit;
        if (ZqDemodParsQam* out = pars->GetQamPars())
            out->m_Interleaving = il;
    } else if (t == ZQ_MOD_DVBS) {
        if (ZqDemodParsDvbS* out = pars->GetDvbSPars()) {
            // The inversion is reported whether or not the signal is locked, since it does not
            // come from the kit's status.
            out->m_SpecInv = SpectralInversionApplied() ? 0x10 : 0;
            out->m_CodeRate = 15;
            if (locked) {
                // 15 stays in place both without lock and for a rate outside the table. For
                // example, index 4 becomes code 6, while index 5 leaves 15.
                const std::int32_t cr = FromKit(ks.dvbsCodeRate, kRate);
                if (cr != -1)
                    out->m_CodeRate = cr;
            }
        }
    } else {
        // Until the received MODCOD is known the parameters say: unknown.
        ZqDemodParsDvbS2 rec = m_Pars.GetS2Pars() ? *m_Pars.GetS2Pars() : ZqDemodParsDvbS2{};
        // This type and the three values below are what the caller gets while nothing usable is
        // received. The rest of the record comes from the stored DVB-S2 parameters, or from a new
        // record if there are none.
        std::int32_t modType = 37;
        rec.m_CodeRate = 15;
        rec.m_FecFrame = 12;
        rec.m_Pilots = 3;
        int rxType = 0, rxRate = 0, rxFrame = 0;
        // The MODCOD is looked up only on a locked status, and the three results are used only
        // when the lookup succeeds. A failed lookup thus leaves all the unknown values together,
        // not a mixture of known and unknown ones.
        if (locked && S2ModcodToPars(ks.s2Modcod, rxType, rxRate, rxFrame) == ZQAPI_OK) {
            modType = rxType;
            rec.m_CodeRate = rxRate;
            rec.m_FecFrame = rxFrame;
            rec.m_Pilots = ks.s2Pilots ? 1 : 0;
        }
        rec.m_SpecInv = SpectralInversionApplied() ? 0x10 : 0;
        // The type can change here, for instance from a configured 32 to 37 or to the received
        // one. It is therefore set before GetS2Pars is asked for the record to fill.
        pars->SetModType(modType);
        if (ZqDemodParsDvbS2* out = pars->GetS2Pars())
            *out = rec;
    }
    return ZQAPI_OK;
}

// Returns ZQAPI_E_IDLE without a kit and ZQAPI_E_NOT_INITIALIZED while the kit has no layer-1 data
// to give. In both cases out is left as it was; it is cleared only after a successful read.
ZQAPI_RESULT SoftDemodulation::GetDvbT2L1(ZqDvbT2L1Data& out)
{
    Modkit::KitT2L1 l1;
    {
        std::lock_guard<XpCritSecLock> lock(m_Lock);
        if (!m_Kit)
            return ZQAPI_E_IDLE;
        if (!m_Kit->ReadT2L1(l1))
            return ZQAPI_E_NOT_INITIALIZED;
    }
    out = ZqDvbT2L1Data{};
    // Maps the kit's numbered values onto named fields, so the order of this table is what
    // matters: pre[4] goes to m_L1Repetition and pre[14] to m_CellId. Moving one entry silently
    // shifts values into the wrong fields. The last of the 27 slots is a null pointer that must
    // not be written through.
    std::int32_t* pre[27] = {&out.m_Type,        &out.m_BwtExt,          &out.m_S1,           &out.m_S2,
                             &out.m_L1Repetition, &out.m_GuardInterval,  &out.m_Papr,         &out.m_L1Mod,
                             &out.m_L1Cod,       &out.m_L1FecType,       &out.m_L1PostSize,   &out.m_L1PostInfoSize,
                             &out.m_PilotPattern, &out.m_TxIdAvailability, &out.m_CellId,     &out.m_NetworkId,
                             &out.m_T2SystemId,  &out.m_NumT2Frames,     &out.m_NumDataSymbols, &out.m_RegenFlag,
                             &out.m_L1PostExtension, &out.m_NumRf,       &out.m_CurrentRfIdx, &out.m_T2Version,
                             &out.m_L1PostScrambled, &out.m_T2BaseLite,  nullptr};
    // Stops at 26, one short of the table's size, so that the null entry at the end is not
    // reached.
    for (int i = 0; i < 26; ++i)
        *pre[i] = l1.pre[i];
    out.m_L1PreValid = true;
    out.m_L1PostValid = true;
    out.m_NumSubSlices = l1.subSlices;
    out.m_NumPlp = l1.numPlp;
    out.m_NumAux = l1.numAux;
    // At most seven frequencies are copied. m_NumRf comes from the signalled values above and not
    // from this list, so use the list's own size to walk it.
    for (std::size_t i = 0; i < l1.rfs.size() && i < 7; ++i)
        out.m_Rfs.push_back({l1.rfs[i].first, static_cast<std::int32_t>(l1.rfs[i].second)});
    out.m_FefType = l1.fefType;
    out.m_FefLength = l1.fefLength;
    out.m_FefInterval = l1.fefInterval;
    for (const Modkit::KitT2L1Plp& p : l1.plps) {
        ZqDvbT2L1Plp q;
        q.m_PlpId = p.plpId;
        q.m_PlpType = p.plpType;
        q.m_PlpPayloadType = p.payloadType;
        q.m_FfFlag = p.ffFlag;
        q.m_FirstRfIdx = p.firstRfIdx;
        q.m_FirstFrameIdx = p.firstFrameIdx;
        q.m_PlpGroupId = p.groupId;
        q.m_PlpCod = p.cod;
        q.m_PlpMod = p.mod;
        q.m_PlpRotation = p.rotation;
        q.m_PlpFecType = p.fecType;
        q.m_PlpNumBlocksMax = p.numBlocksMax;
        q.m_FrameInterval = p.frameInterval;
        q.m_TimeIlLength = p.timeIlLength;
        q.m_TimeIlType = p.timeIlType;
        q.m_InBandAFlag = p.inBandA;
        q.m_InBandBFlag = p.inBandB;
        q.m_Reserved1 = p.reserved1;
        q.m_PlpMode = p.plpMode;
        q.m_StaticFlag = p.staticFlag;
        q.m_StaticPaddingFlag = p.staticPadding;
        out.m_Plps.push_back(q);
    }
    for (const auto& [type, conf] : l1.aux)
        out.m_AuxStreams.push_back({type, conf});
    return ZQAPI_OK;
}

// No kit, another standard, no lock, a stale status and TPS not yet valid are all answered with
// ZQAPI_E_NOT_LOCKED. HandleStatistic can therefore pass this result on without translating it, as
// it has to do for the layer-1 readers.
ZQAPI_RESULT SoftDemodulation::GetDvbTTps(ZqTpsInfo& out)
{
    Modkit::KitStatus ks;
    {
        std::lock_guard<XpCritSecLock> lock(m_Lock);
        if (!m_Kit || m_Pars.GetModType() != ZQ_MOD_DVBT)
            return ZQAPI_E_NOT_LOCKED;
        m_Kit->ReadStatus(ks);
    }
    // A stale status (a MER marked valid that is not a number) counts as not locked.
    if (!ks.locked || (ks.merValid && std::isnan(ks.mer)) || !ks.tps.valid)
        return ZQAPI_E_NOT_LOCKED;
    const auto& t = ks.tps;
    static constexpr std::int32_t kConstellation[] = {0x10, 0x20, 0x30};
    static constexpr std::int32_t kRate[] = {0, 1, 2, 4, 6};
    static constexpr std::int32_t kGuard[] = {0x100, 0x200, 0x300, 0x400};
    static constexpr std::int32_t kMode[] = {0x10000, 0x20000, 0x30000};
    static constexpr std::int32_t kHierarchy[] = {0, 0x1000000, 0x2000000, 0x3000000};
    out = ZqTpsInfo{};
    // Taken from the odd frame's bits and read again below: a length above 31 decides whether the
    // DVB-H signalling is present.
    out.m_LengthIndicator = TpsBits(t.oddBits, 17, 22);
    // A kit value outside its table is passed to the caller as -1 in this field and in the others
    // that go through FromKit.
    out.m_Constellation = FromKit(t.constellation, kConstellation);
    out.m_HpCodeRate = FromKit(t.hpRate, kRate);
    out.m_LpCodeRate = FromKit(t.lpRate, kRate);
    out.m_GuardInterval = FromKit(t.guard, kGuard);
    out.m_Interleaving = t.inDepth ? 0x1000 : 0x2000;
    out.m_TxMode = FromKit(t.mode, kMode);
    out.m_Hierarchy = FromKit(t.hierarchy, kHierarchy);
    // -1 marks a cell id that was not received, which keeps it apart from a received id of 0.
    out.m_CellId = t.cellIdValid ? t.cellId : -1;
    // The DVB-H signalling (s48, s49) of the odd and the even frame, once the length says it is
    // there; then the four bits after it of each frame.
    out.m_HpSignalling = out.m_LpSignalling = -1;
    if (out.m_LengthIndicator > 31) {
        // Bit 48 lands on 0x200000 and bit 49 on 0x100000. With s48 = 1 and s49 = 0 the field is
        // 0x200000. The odd frame fills this field and the even frame the next one.
        out.m_HpSignalling = (t.oddBits[48] & 1) << 21 | (t.oddBits[49] & 1) << 20;
        out.m_LpSignalling = (t.evenBits[48] & 1) << 21 | (t.evenBits[49] & 1) << 20;
    }
    // These four bits are reported whatever the length indicator says, as a number from 0 to 15
    // for each frame.
    out.m_OddFrameBits = TpsBits(t.oddBits, 50, 53);
    out.m_EvenFrameBits = TpsBits(t.evenBits, 50, 53);
    return ZQAPI_OK;
}

// Fills the record from one of two sources: the tunnel's receiver writes it directly, while any
// other kit gives a kit record that is converted field by field below. No kit gives ZQAPI_E_IDLE,
// no layer-1 data gives ZQAPI_E_NOT_LOCKED.
ZQAPI_RESULT SoftDemodulation::GetAtsc3L1(ZqAtsc3L1Data& out)
{
    Modkit::KitAtsc3L1 l1;
    // The sample count and rate are copied under the lock together with the record but used after
    // it is released, to work out the age of the signalled time.
    std::uint64_t samples = 0;
    double sampleRate = 0.0;
    {
        std::lock_guard<XpCritSecLock> lock(m_Lock);
        if (!m_Kit)
            return ZQAPI_E_IDLE;
        // The tunnel's receiver has the whole record, beyond what the kit's form carries.
        if (const auto* stltp = dynamic_cast<const StltpReceiver*>(m_Kit.get()))
            return stltp->ReadL1(out) ? ZQAPI_OK : ZQAPI_E_NOT_LOCKED;
        if (!m_Kit->ReadAtsc3L1(l1))
            return ZQAPI_E_NOT_LOCKED;
        // The sample counter moves under this lock: it and the frame's sample index are of one
        // moment.
        samples = m_IqSampleCount.load();
        sampleRate = m_SampleRate;
    }
    // Cleared only after a successful read. It also sets the starting value of m_AgeOfTime, which
    // stays when no age can be worked out below.
    out.Reset();
    const Modkit::KitAtsc3Bootstrap& kb = l1.bootstrap;
    ZqAtsc3Bootstrap& b = out.m_Bootstrap;
    b.m_MinorVersion = kb.minorVersion;
    b.m_NumSymbols = kb.numSymbols;
    b.m_EasWakeup = kb.easWakeup;
    b.m_MinTimeToNext = kb.minTimeToNext;
    b.m_Bandwidth = kb.bandwidth;
    b.m_BsrCoefficient = kb.bsrCoefficient;
    b.m_PreambleStructure = kb.preambleStructure;
    b.m_L1BasicFecMode = kb.l1BasicFecMode;
    b.m_PreambleFftSize = kb.preambleFftSize;
    b.m_PreambleGuardInterval = kb.preambleGuardInterval;
    b.m_PreamblePilotDx = kb.preamblePilotDx;

    const Modkit::KitAtsc3L1Basic& kl = l1.basic;
    ZqAtsc3L1Basic& l = out.m_L1Basic;
    l.m_Version = kl.version;
    l.m_MimoScatPilotEnc = kl.mimoScatteredPilotEncoding;
    l.m_LlsFlag = kl.llsFlag != 0;
    // Kept as a number, unlike the plain flags around it which become bool. Any value other than 0
    // also switches on the age calculation further down.
    l.m_TimeInfoFlag = kl.timeInfoFlag;
    l.m_ReturnChannel = kl.returnChannel != 0;
    l.m_Papr = kl.papr;
    l.m_FrameLengthMode = kl.frameLengthMode;
    l.m_FrameLength = kl.frameLength;
    l.m_ExcessSamples = kl.excessSamples;
    l.m_TimeOffset = kl.timeOffset;
    l.m_AdditionalSamples = kl.additionalSamples;
    l.m_NumSubframes = kl.numSubframes;
    l.m_PreambleNumSymbols = kl.preambleNumSymbols;
    l.m_PreambleReducedCarriers = kl.preambleReducedCarriers;
    l.m_L1DetailContentTag = kl.l1DetailContentTag;
    l.m_L1DetailSize = kl.l1DetailSize;
    l.m_L1DetailFecMode = kl.l1DetailFecMode;
    l.m_L1DetailAddParity = kl.l1DetailAdditionalParity;
    l.m_L1DetailTotalCells = kl.l1DetailTotalCells;
    l.m_FirstSubMimo = kl.firstSubMimo != 0;
    l.m_FirstSubMiso = kl.firstSubMiso;
    l.m_FirstSubFftSize = kl.firstSubFftSize;
    l.m_FirstSubReducedCarriers = kl.firstSubReducedCarriers;
    l.m_FirstSubGuardInterval = kl.firstSubGuardInterval;
    l.m_FirstSubNumOfdmSymbols = kl.firstSubNumOfdmSymbols;
    l.m_FirstSubPilotPattern = kl.firstSubPilotPattern;
    l.m_FirstSubPilotBoost = kl.firstSubPilotBoost;
    l.m_FirstSubSbsFirst = kl.firstSubSbsFirst != 0;
    l.m_FirstSubSbsLast = kl.firstSubSbsLast != 0;

    ZqAtsc3L1Detail& d = out.m_L1Detail;
    d.m_Version = l1.version;
    d.m_NumRf = l1.numRf;
    // The whole source array is copied, so the destination must have at least as many elements.
    // The same holds for the bonded RF ids and the HTI block counts of a PLP.
    std::copy(std::begin(l1.bondedBsid), std::end(l1.bondedBsid), d.m_BondedBsid.begin());
    // A frame of an older L1-Detail version has no broadcast stream id.
    d.m_Bsid = l1.bsidPresent == 1 ? l1.bsid : -1;
    d.m_TimeSec = l1.timeSec;
    d.m_TimeMsec = l1.timeMsec;
    d.m_TimeUsec = l1.timeUsec;
    d.m_TimeNsec = l1.timeNsec;
    // How long ago the frame that carried the time began, by the samples taken since.
    if (kl.timeInfoFlag != 0 && sampleRate > 0.0) {
        // The difference is formed in double because both counts are whole sample numbers: a frame
        // index ahead of the counter gives a negative value, which the next test drops, and not a
        // huge wrapped one.
        const double since = static_cast<double>(samples) - static_cast<double>(l1.sampleIndex);
        if (since > 0.0) {
            // Samples divided by samples per second, in nanoseconds. For example, 3456000 samples
            // at 6912000 per second are 500000000 ns, half a second.
            const double ns = since * 1e9 / sampleRate;
            // The limit lies just under the largest 64-bit value, about 9.22e18, because
            // converting a double beyond that range is undefined. Larger ages are reported as the
            // maximum.
            d.m_AgeOfTime = ns < 9.2e18 ? static_cast<std::int64_t>(ns) : std::numeric_limits<std::int64_t>::max();
        }
    }
    for (const Modkit::KitAtsc3L1Subframe& k : l1.subframes) {
        // The reference is used only until the next subframe is appended. The inner loop grows the
        // subframe's own PLP list and not m_Subframes, so it stays valid throughout.
        ZqAtsc3L1Subframe& sf = d.m_Subframes.emplace_back();
        sf.m_Mimo = k.mimo != 0;
        sf.m_Miso = k.miso;
        sf.m_FftSize = k.fftSize;
        sf.m_ReducedCarriers = k.reducedCarriers;
        sf.m_GuardInterval = k.guardInterval;
        sf.m_NumOfdmSymbols = k.numOfdmSymbols;
        sf.m_PilotPattern = k.pilotPattern;
        sf.m_PilotBoost = k.pilotBoost;
        sf.m_SbsFirst = k.sbsFirst != 0;
        sf.m_SbsLast = k.sbsLast != 0;
        sf.m_SubframeMux = k.subframeMultiplex;
        sf.m_FreqInterleaver = k.frequencyInterleaver != 0;
        sf.m_SbsNullCells = k.sbsNullCells;
        for (const Modkit::KitAtsc3L1Plp& kp : k.plps) {
            ZqAtsc3L1Plp& p = sf.m_Plps.emplace_back();
            p.m_Id = kp.id;
            p.m_LlsFlag = kp.llsFlag != 0;
            p.m_Layer = kp.layer;
            p.m_PlpStart = kp.start;
            p.m_PlpSize = kp.size;
            p.m_ScramblerType = kp.scramblerType;
            p.m_FecCodeLength = kp.fecCodeLength;
            p.m_FecOuterCode = kp.fecOuterCode;
            p.m_Modulation = kp.modulation;
            p.m_CodeRate = kp.codeRate;
            p.m_TiMode = kp.tiMode;
            p.m_FecBlockStart = kp.fecBlockStart;
            p.m_CtiFecBlockStart = kp.ctiFecBlockStart;
            p.m_NumChannelBonded = kp.numChannelBonded;
            p.m_ChannelBondingFormat = kp.channelBondingFormat;
            std::copy(std::begin(kp.bondedRfId), std::end(kp.bondedRfId), p.m_BondedRfId.begin());
            p.m_PlpType = kp.type;
            p.m_NumSubslices = kp.numSubslices;
            p.m_SubsliceInterval = kp.subsliceInterval;
            p.m_TiExtInterleaving = kp.tiExtInterleaving != 0;
            p.m_CtiDepth = kp.ctiDepth;
            p.m_CtiStartRow = kp.ctiStartRow;
            p.m_HtiInterSubframe = kp.htiInterSubframe != 0;
            p.m_HtiNumTiBlocks = kp.htiNumTiBlocks;
            p.m_HtiNumFecBlocksMax = kp.htiNumFecBlocksMax;
            std::copy(std::begin(kp.htiNumFecBlocks), std::end(kp.htiNumFecBlocks), p.m_HtiNumFecBlocks.begin());
            p.m_HtiCellInterleaver = kp.htiCellInterleaver != 0;
            p.m_LdmInjectLevel = kp.ldmInjectionLevel;
        }
    }
    return ZQAPI_OK;
}

// Like the other layer-1 readers it gives ZQAPI_E_IDLE without a kit, but ZQAPI_E_NOT_LOCKED when
// the kit has no data yet. out is changed only on success.
ZQAPI_RESULT SoftDemodulation::GetDvbC2L1Part2(ZqDvbC2L1Part2Data& out)
{
    Modkit::KitC2L1Part2 l1;
    {
        std::lock_guard<XpCritSecLock> lock(m_Lock);
        if (!m_Kit)
            return ZQAPI_E_IDLE;
        if (!m_Kit->ReadC2L1Part2(l1))
            return ZQAPI_E_NOT_LOCKED;
    }
    out = ZqDvbC2L1Part2Data{};
    out.m_NetworkId = l1.networkId;
    out.m_C2SystemId = l1.systemId;
    out.m_StartFrequency = l1.startFrequency;
    out.m_C2Bandwidth = l1.bandwidth;
    out.m_GuardInterval = l1.guardInterval;
    out.m_C2FrameLength = l1.frameLength;
    out.m_L1P2ChangeCounter = l1.changeCounter;
    out.m_ReservedTone = l1.reservedTone;
    // The counts of slices, PLPs and notches are taken from the lists being copied, so each count
    // agrees with the length of its list.
    out.m_NumDSlices = static_cast<std::int32_t>(l1.dataSlices.size());
    for (const Modkit::KitC2L1DataSlice& k : l1.dataSlices) {
        ZqDvbC2DataSlice& d = out.m_DSlices.emplace_back();
        d.m_DSliceId = k.id;
        d.m_TunePos = k.tunePosition;
        d.m_OffsetLeft = k.offsetLeft;
        d.m_OffsetRight = k.offsetRight;
        d.m_TiDepth = k.tiDepth;
        d.m_DSliceType = k.type;
        d.m_FecHeaderType = k.fecHeaderType;
        d.m_ConstConf = k.constConf;
        d.m_LeftNotch = k.leftNotch;
        d.m_NumPlps = static_cast<std::int32_t>(k.plps.size());
        for (const Modkit::KitC2L1Plp& kp : k.plps) {
            ZqDvbC2Plp& p = d.m_Plps.emplace_back();
            p.m_PlpId = kp.id;
            p.m_PlpBundled = kp.bundled;
            p.m_PlpType = kp.type;
            p.m_PlpPayloadType = kp.payloadType;
            p.m_PlpGroupId = kp.groupId;
            p.m_PlpStart = kp.start;
            p.m_PlpFecType = kp.fecType;
            p.m_PlpMod = kp.modulation;
            p.m_PlpCod = kp.codeRate;
            p.m_PsiSiReprocessing = kp.psiSiReprocessing;
            p.m_TransportStreamId = kp.transportStreamId;
            p.m_OriginalNetworkId = kp.originalNetworkId;
        }
    }
    out.m_NumNotches = static_cast<std::int32_t>(l1.notches.size());
    for (const auto& [start, width] : l1.notches)
        out.m_Notches.push_back({start, width});
    return ZQAPI_OK;
}

// Asks the scanner and not the kit, so it answers with ZQAPI_OK even when no demodulator exists.
// The lock is held for the whole export. m_TxIdScanner is used without a test, so it must exist
// whenever this is called.
ZQAPI_RESULT SoftDemodulation::GetAtsc3TxIdInfo(ZqAtsc3TxIdInfo& out)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    m_TxIdScanner->GetInfo(out);
    return ZQAPI_OK;
}

// ---------------------------------------------------------------- statistics

void SoftDemodulation::AddSupportedStatistic(std::vector<ZqStatistic>& stats, std::int32_t statId, std::int32_t extraId)
{
    ZqStatistic s;
    s.SetId(statId);
    // In this list the extra id is a marker from the tables below, not the id of a real stream. An
    // entry {262, 3} of the DVB-S2 family, for instance, cannot be passed back as it is:
    // HandleStatistic accepts just 0 or -1 there.
    s.m_XtraId[0] = extraId;
    stats.push_back(s);
}

ZQAPI_RESULT SoftDemodulation::GetSupportedStatistics(std::vector<ZqStatistic>& stats) const
{
    stats.clear();
    // The lock statistic is put in before the type is looked at. For a type without a table the
    // method returns ZQAPI_E_NOT_IMPLEMENTED and the list holds this one entry.
    AddSupportedStatistic(stats, 512, -1);
    struct Item {
        std::int32_t id, extra;
    };
    // Appends pairs of statistic id and extra id. The tables below are separate from the tests in
    // HandleStatistic, so a statistic added for a standard has to be entered in both places.
    auto add = [&](std::initializer_list<Item> items) {
        for (const Item& i : items)
            AddSupportedStatistic(stats, i.id, i.extra);
    };
    const std::int32_t t = m_Pars.GetModType();
    if (t == ZQ_MOD_DVBS)
        add({{262, -1}, {258, -1}, {259, -1}, {260, -1}, {267, -1}, {264, -1}, {778, -1}, {268, -1}, {777, -1}});
    else if ((t >= 4 && t <= 8) || t == ZQ_MOD_ATSC)
        add({{262, -1}, {259, -1}, {267, -1}, {264, -1}, {778, -1}, {268, -1}});
    else if (t == ZQ_MOD_DVBT)
        add({{262, -1}, {258, -1}, {259, -1}, {260, -1}, {779, -1}, {267, -1}, {264, -1}, {268, -1}, {778, -1},
             {263, -1}, {777, -1}});
    else if (t == ZQ_MOD_DVBT2 || t == ZQ_MOD_T2MI)
        add({{262, 3}, {257, 3}, {269, 3}, {270, 3}, {770, -1}, {13, -1}, {12, -1}, {782, -1}, {278, -1}, {267, -1},
             {772, 3}, {773, 3}, {774, 3}, {775, 3}, {10, -1}, {268, -1}, {263, -1}, {11, -1}});
    else if (t == ZQ_MOD_ISDBT)
        add({{262, -1}, {258, 0}, {259, 0}, {260, 0}, {267, -1}, {771, -1}, {264, 0}, {778, 0}, {268, -1}, {263, -1},
             {777, 0}});
    else if (IsS2Fam(t))
        add({{262, 3}, {257, 3}, {269, 3}, {270, 3}, {278, -1}, {267, -1}, {772, 3}, {773, 3}, {774, 3}, {268, -1},
             {263, -1}});
    else if (t == ZQ_MOD_DVBC2)
        add({{262, 3}, {257, 3}, {269, 3}, {270, 3}, {16, -1}, {14, -1}, {15, -1}, {768, -1}, {769, -1}, {278, 3},
             {267, -1}, {772, 3}, {773, 3}, {774, 3}, {10, -1}, {263, -1}, {268, -1}});
    else if (t == ZQ_MOD_DAB)
        add({{262, -1}, {258, 4}, {259, 4}, {260, 4}, {776, -1}, {780, -1}, {267, -1}, {264, 4}, {778, 4}, {263, -1},
             {777, 4}});
    else if (t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP)
        add({{262, 3}, {31, -1}, {32, -1}, {257, 3}, {269, 3}, {270, 3}, {278, 3}, {781, -1}, {783, -1}, {267, -1},
             {772, 3}, {10, -1}, {268, -1}, {263, -1}});
    else
        return ZQAPI_E_NOT_IMPLEMENTED;
    return ZQAPI_OK;
}

// count is both the room offered and the number reported. With DVB-S the list has 10 entries: a
// count of 4 becomes 10 with ZQAPI_E_BUF_TOO_SMALL and nothing is copied, while a count of 10 or
// more copies them and returns ZQAPI_OK.
ZQAPI_RESULT SoftDemodulation::GetSupportedStatistics(std::int32_t& count, ZqStatistic* stats) const
{
    std::vector<ZqStatistic> list;
    const ZQAPI_RESULT r = GetSupportedStatistics(list);
    const std::int32_t n = static_cast<std::int32_t>(list.size());
    // A failed list also takes this branch, so its own error reaches the caller and is not
    // replaced by the one about the buffer size. A null array with a large enough count just
    // delivers the number.
    if (ZqFailed(r) || count >= n) {
        count = n;
        if (ZqSuccess(r) && stats)
            for (std::int32_t i = 0; i < n; ++i)
                stats[i] = list[static_cast<std::size_t>(i)];
        return r;
    }
    count = n;
    return ZQAPI_E_BUF_TOO_SMALL;
}

ZQAPI_RESULT SoftDemodulation::GetStatistics(std::int32_t count, ZqStatistic* stats)
{
    // The count sizes a copy: a negative one is no count at all.
    if (count < 0)
        return ZQAPI_E_INVALID_ARG;
    // No array is acceptable when nothing is asked for; otherwise it is an error of the buffer.
    if (!stats)
        return count != 0 ? ZQAPI_E_INVALID_BUF : ZQAPI_OK;
    // The items are worked on in a copy and written back afterwards, because each carries its
    // request in and its value and m_Result out.
    std::vector<ZqStatistic> list(stats, stats + count);
    const ZQAPI_RESULT r = GetStatistics(list);
    if (r == ZQAPI_OK)
        for (std::int32_t i = 0; i < count; ++i)
            stats[i] = list[static_cast<std::size_t>(i)];
    return r;
}

// The return value is ZQAPI_OK whatever happens to single items, also for an empty list. A caller
// has to look at each item's m_Result.
ZQAPI_RESULT SoftDemodulation::GetStatistics(std::vector<ZqStatistic>& stats)
{
    for (ZqStatistic& s : stats)
        HandleStatistic(s);
    return ZQAPI_OK;
}

// Works in stages whose order matters: statistics with a reader of their own, then the error
// ratios, then those taken from a single kit status. A value is set together with ZQAPI_OK; on
// other outcomes m_Result alone tells the reason.
void SoftDemodulation::HandleStatistic(ZqStatistic& st)
{
    // This is the default answer, so each plain return below means that the statistic does not
    // exist for the current modulation type.
    st.m_Result = ZQAPI_E_NOT_SUPPORTED;
    const std::int32_t t = m_Pars.GetModType();
    const std::int32_t id = st.m_StatId;
    const bool t2 = t == ZQ_MOD_DVBT2 || t == ZQ_MOD_T2MI;
    const bool s2 = IsS2Fam(t);
    // These standards carry several PLPs, so for them m_XtraId[0] names the PLP wanted and a
    // missing PLP counts as not locked.
    const bool multiPlp = t2 || t == ZQ_MOD_DVBC2 || t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP;

    // The standards that have a lock, offsets and a frequency shift.
    const bool measured = t == ZQ_MOD_ATSC || t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP || t == ZQ_MOD_DAB ||
                          IsQamMod(t) || t == ZQ_MOD_DVBC2 || t == ZQ_MOD_DVBS || s2 || t == ZQ_MOD_DVBT || t2 ||
                          t == ZQ_MOD_ISDBT;
    if ((id == 512 || id == 267 || id == 268) && !measured)
        return;
    if (id == 512) {
        st.SetValueBool(GetLock() != 0);
        st.m_Result = ZQAPI_OK;
        return;
    }
    // Has to be answered here: the branch for a missing kit further down does not list 771 and
    // would leave it as not supported.
    if (id == 771 && t == ZQ_MOD_ISDBT && !HasKitDemodulator()) {
        st.m_Result = ZQAPI_E_IDLE;
        return;
    }
    if (id == 768) {
        if (t != ZQ_MOD_DVBC2)
            return;
        ZqDvbC2L1Part2Data l1;
        const ZQAPI_RESULT r = GetDvbC2L1Part2(l1);
        if (r == ZQAPI_OK)
            st.SetValueC2L1P2(l1);
        // For a statistic an absent demodulator is reported as not locked, so the reader's
        // ZQAPI_E_IDLE is translated. Its other errors are passed on. Ids 781 and 770 do the same.
        st.m_Result = r == ZQAPI_E_IDLE ? ZQAPI_E_NOT_LOCKED : r;
        return;
    }
    if (id == 779) {
        if (t != ZQ_MOD_DVBT)
            return;
        ZqTpsInfo tps;
        const ZQAPI_RESULT r = GetDvbTTps(tps);
        if (r == ZQAPI_OK)
            st.SetValueTps(tps);
        st.m_Result = r;
        return;
    }
    if (id == 781) {
        if (t != ZQ_MOD_ATSC3 && t != ZQ_MOD_ATSC3_STLTP)
            return;
        ZqAtsc3L1Data l1;
        const ZQAPI_RESULT r = GetAtsc3L1(l1);
        if (r == ZQAPI_OK)
            st.SetValueAtsc3L1(l1);
        st.m_Result = r == ZQAPI_E_IDLE ? ZQAPI_E_NOT_LOCKED : r;
        return;
    }
    if (id == 783) {
        if (t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP) {
            ZqAtsc3TxIdInfo info;
            GetAtsc3TxIdInfo(info);
            st.SetValueA3TxId(info);
            st.m_Result = ZQAPI_OK;
        }
        return;
    }
    // The DVB-S2 family is handled as a single stream, so just 0 and -1 are accepted as the extra
    // id. Asking for 262 with extra id 5 gives ZQAPI_E_INVALID_ISI, whether or not there is a
    // lock.
    if (s2 && (id == 262 || id == 257 || id == 269 || id == 270 || id == 278 || id == 263 || id == 267 || id == 268 ||
               id == 772 || id == 773 || id == 774) &&
        st.m_XtraId[0] != 0 && st.m_XtraId[0] != -1) {
        st.m_Result = ZQAPI_E_INVALID_ISI;
        return;
    }
    if (id == 776) {
        if (t != ZQ_MOD_DAB)
            return;
        Modkit::KitStatus ks;
        {
            std::lock_guard<XpCritSecLock> lock(m_Lock);
            if (!m_Kit) {
                st.m_Result = ZQAPI_E_NOT_LOCKED;
                return;
            }
            m_Kit->ReadStatus(ks);
        }
        if (!ks.locked) {
            st.m_Result = ZQAPI_E_NOT_LOCKED;
            return;
        }
        // The ensemble is exported from the FIC collector, not the kit; the status read above
        // serves to check the lock and to fill m_Reserved with its value.
        ZqDabEnsembleInfo info;
        m_Fic->Export(info);
        info.m_Reserved = ks.locked;
        st.SetValueDabEnsemble(info);
        st.m_Result = ZQAPI_OK;
        return;
    }
    if (id == 770) {
        if (!t2)
            return;
        ZqDvbT2L1Data l1;
        const ZQAPI_RESULT r = GetDvbT2L1(l1);
        if (r == ZQAPI_OK)
            st.SetValueT2L1(l1);
        st.m_Result = r == ZQAPI_E_IDLE ? ZQAPI_E_NOT_LOCKED : r;
        return;
    }
    // Error ratios from the measurement history.
    if (id == 257 || id == 258 || id == 259 || id == 260 || id == 264 || id == 269 || id == 270 || id == 278) {
        // For these single-stream standards the extra id has no meaning, so it is set to 0. This
        // changes the caller's item: an item sent with -1 comes back with 0.
        if (t == ZQ_MOD_ATSC || IsQamMod(t) || t == ZQ_MOD_DVBS || t == ZQ_MOD_DVBT)
            st.m_XtraId[0] = 0;
        if (!HasKitDemodulator()) {
            st.m_Result = ZQAPI_E_NOT_LOCKED;
            return;
        }
        // Extra ids 0 and -1 of the DVB-S2 family must lead to the same history, so both use key
        // 0. Here the caller's item is not changed.
        std::int32_t key = s2 ? 0 : st.m_XtraId[0];
        double v = 0.0;
        const ZQAPI_RESULT r = GetErrorRatio(key, id, v);
        if (r == ZQAPI_OK)
            st.SetValueDouble(v);
        st.m_Result = r;
        return;
    }
    // The rest reads the kit's status.
    Modkit::KitStatus ks;
    {
        // One status is copied for the whole switch, so the lock and the values read from ks
        // belong to the same moment.
        std::lock_guard<XpCritSecLock> lock(m_Lock);
        if (!m_Kit) {
            // This list goes by the id alone; the test against the modulation type is made in the
            // switch, which is not reached without a kit. Ids not listed keep the default answer.
            // A new id read in the switch needs an entry here if it is to report a missing lock.
            if ((id >= 10 && id <= 16) || id == 31 || id == 32 || id == 262 || id == 263 || id == 267 || id == 268 ||
                id == 772 || id == 773 || id == 774 || id == 775 || id == 777 || id == 778 || id == 780 || id == 782)
                st.m_Result = ZQAPI_E_NOT_LOCKED;
            return;
        }
        m_Kit->ReadStatus(ks);
    }
    // For DVB-S, the DVB-S2 family, DVB-T and QAM a stale status is not locked; annex B has a
    // lock of its own.
    const bool staleCounts = t == ZQ_MOD_DVBS || s2 || t == ZQ_MOD_DVBT || IsQamMod(t);
    // The && binds tighter than the ?:, so the annex B lock is used when both conditions hold and
    // the general lock in all other cases.
    const bool ownLock = IsQamMod(t) && m_Pars.IsQamAnnexB() ? ks.annexB.locked != 0 : ks.locked != 0;
    const bool locked = ownLock && !(staleCounts && Stale(ks));
    // The PLP of the extra id, read on its own with the counters to restart after the read.
    Modkit::KitPlpStatus plpRec;
    // Stays null for standards without PLPs and when the id is not found, so each use below
    // depends on a test made before it.
    const Modkit::KitPlpStatus* plp = nullptr;
    // Goes through FindPlp and so reads a second status: the PLP's values can be slightly newer
    // than ks. The flags choose the counters that restart after the read, and 0 restarts none.
    auto findPlp = [&](std::int32_t resetFlags) {
        const std::int32_t plpId = st.m_XtraId[0];
        bool found = false;
        if (t2)
            found = FindPlpDvbT2(plpId, resetFlags, plpRec);
        else if (t == ZQ_MOD_DVBC2)
            found = FindPlpDvbC2(plpId, resetFlags, plpRec);
        else if (t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP)
            found = FindPlpAtsc3(plpId, resetFlags, plpRec);
        plp = found ? &plpRec : nullptr;
    };
    switch (id) {
    case 10:
        if (!(t2 || t == ZQ_MOD_DVBC2 || t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP))
            return;
        // The count of relocks is given without asking for a lock, as it is also of interest while
        // the signal is lost.
        st.SetValueInt(ClampCount(ks.relockCount));
        st.m_Result = ZQAPI_OK;
        return;
    case 11:
    case 12:
    case 13:
        if (!t2)
            return;
        if (!locked) {
            st.m_Result = ZQAPI_E_NOT_LOCKED;
            return;
        }
        st.SetValueInt(ClampCount(id == 11 ? ks.t2miOverflows : id == 12 ? ks.l1PreErrors : ks.l1PostErrors));
        st.m_Result = ZQAPI_OK;
        return;
    case 769: {
        if (t != ZQ_MOD_DVBC2)
            return;
        if (!locked) {
            st.m_Result = ZQAPI_E_NOT_LOCKED;
            return;
        }
        // Locked, but the signalling has brought no PLP yet: this is reported as not ready and not
        // as an empty list.
        if (ks.plps.empty()) {
            st.m_Result = ZQAPI_E_NOT_INITIALIZED;
            return;
        }
        ZqDvbC2PlpSigData v;
        v.m_NumPlps = static_cast<std::int32_t>(ks.plps.size());
        for (const Modkit::KitPlpStatus& p : ks.plps)
            v.m_Plps.push_back({p.plpId, p.fecType, p.modulation, p.codeRate, p.headerCounter});
        st.SetValueC2PlpSig(v);
        st.m_Result = ZQAPI_OK;
        return;
    }
    case 14:
    case 15:
    case 16:
    case 31:
    case 32: {
        // Splits the shared case: 14 to 16 belong to DVB-C2, 31 and 32 to ATSC 3.0. Each group is
        // refused under the other standard.
        const bool c2 = id <= 16;
        if (c2 ? t != ZQ_MOD_DVBC2 : (t != ZQ_MOD_ATSC3 && t != ZQ_MOD_ATSC3_STLTP))
            return;
        if (!locked) {
            st.m_Result = ZQAPI_E_NOT_LOCKED;
            return;
        }
        const std::int64_t count = id == 14   ? ks.c2L1HeaderErrors
                                   : id == 15 ? ks.c2L1Part2Errors
                                   : id == 16 ? ks.c2DataSliceDiscontinuities
                                   : id == 31 ? ks.atsc3L1BasicErrors
                                              : ks.atsc3L1DetailErrors;
        st.SetValueInt(ClampCount(count));
        st.m_Result = ZQAPI_OK;
        return;
    }
    case 262: {
        if (!(t == ZQ_MOD_ATSC || multiPlp || t == ZQ_MOD_DAB || t == ZQ_MOD_DVBS || s2 || t == ZQ_MOD_DVBT ||
              IsQamMod(t) || t == ZQ_MOD_ISDBT))
            return;
        // The PLP is looked up only with a lock, and no counter is reset, since the MER is a
        // measurement and not a count.
        if (multiPlp && locked)
            findPlp(0);
        if (!locked || (multiPlp && !plp)) {
            st.m_Result = ZQAPI_E_NOT_LOCKED;
            return;
        }
        // plp is not null here for the standards with PLPs, because the test above has already
        // returned in that case.
        const bool valid = multiPlp ? plp->merValid != 0 : ks.merValid != 0;
        const float mer = multiPlp ? plp->mer : ks.mer;
        if (!valid) {
            st.m_Result = ZQAPI_E_NOT_INITIALIZED;
            return;
        }
        const double v = static_cast<double>(mer) * 10.0;
        // The MER is given in tenths, cut toward zero: 31.47 becomes 314. The range is tested
        // before the cast, with limits a tenth of the 32-bit ones, and a value that is not a
        // number or does not fit gives -1.
        st.SetValueInt(!std::isnan(mer) && mer > -214748364.8f && mer < 214748364.7f ? static_cast<std::int32_t>(v) : -1);
        st.m_Result = ZQAPI_OK;
        return;
    }
    case 263: {
        if (!(t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP || t == ZQ_MOD_DAB || t == ZQ_MOD_DVBC2 || s2 ||
              t == ZQ_MOD_DVBT || t2 || t == ZQ_MOD_ISDBT))
            return;
        if (!locked) {
            st.m_Result = ZQAPI_E_NOT_LOCKED;
            return;
        }
        if (!ks.snrValid) {
            st.m_Result = ZQAPI_E_NOT_INITIALIZED;
            return;
        }
        const double v = static_cast<double>(ks.snr) * 10.0;
        // Also in tenths, but here a value that is not a number or does not fit gives the smallest
        // 32-bit number, not the -1 used for the MER. The limits are those between which cutting
        // toward zero still ends inside 32 bits.
        st.SetValueInt(std::isnan(v) || v >= 2147483648.0 || v <= -2147483649.0 ? std::numeric_limits<std::int32_t>::min()
                                                                                : static_cast<std::int32_t>(v));
        st.m_Result = ZQAPI_OK;
        return;
    }
    case 267:
    case 268:
        // For DAB the frequency shift is offered but the sample rate offset is not.
        if (t == ZQ_MOD_DAB && id == 268)
            return;
        if (!locked) {
            st.m_Result = ZQAPI_E_NOT_LOCKED;
            return;
        }
        // A demodulator that measures no signal (the stand-in's) knows neither offset.
        if (!ks.offsetsValid) {
            st.m_Result = ZQAPI_E_NOT_INITIALIZED;
            return;
        }
        // The frequency shift is passed on as it is. The sample rate offset is a ratio and becomes
        // parts per million: 0.000025 gives 25.
        st.SetValueDouble(id == 267 ? ks.frequencyShift : static_cast<double>(ks.sampleRateOffset) * 1000000.0);
        st.m_Result = ZQAPI_OK;
        return;
    case 772:
    case 773:
    case 774:
    case 775: {
        // ATSC 3.0 shares just 772 of this group. The next test narrows 775 further, to DVB-T2 and
        // T2-MI.
        if (!(t2 || t == ZQ_MOD_DVBC2 || s2 || ((t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP) && id == 772)))
            return;
        if (id == 775 && !t2)
            return;
        // A PLP's counters of these kinds are read and reset.
        if (multiPlp && locked)
            findPlp(id == 772 ? 0x4 : id == 774 ? 0x8 : id == 775 ? 0x10 : 0);
        if (!locked || (multiPlp && !plp)) {
            st.m_Result = ZQAPI_E_NOT_LOCKED;
            return;
        }
        // The DVB-S2 family has one stream: its decoder counters are the status's layer 0, its
        // mode adaptation the status's own.
        const Modkit::KitCounters& counters = s2 ? ks.layers[0] : plp->counters;
        const Modkit::KitModeAdaptation& ma = s2 ? ks.ma : plp->ma;
        if (id == 772) {
            ZqLdpcStats v;
            v.m_Counters[0] = static_cast<std::uint64_t>(counters.bchFrames);
            v.m_Counters[1] = static_cast<std::uint64_t>(counters.bchFrameErrors);
            v.m_Counters[2] = static_cast<std::uint64_t>(counters.ldpcBits);
            v.m_Counters[3] = static_cast<std::uint64_t>(counters.postLdpcBitErrors);
            st.SetValueLdpcStats(v);
        } else if (id == 773) {
            // Only this id needs valid mode adaptation fields; the counters of 774 are given
            // without that test.
            if (!ma.valid) {
                st.m_Result = ZQAPI_E_NOT_INITIALIZED;
                return;
            }
            ZqMaData v;
            v.m_Hem = ma.highEfficiency != 0;
            v.m_Npd = ma.nullPacketDeletion != 0;
            // Two kit flags become one number: 0 for no ISSY, 1 for the short form and 2 for the
            // long one. issyLong is ignored while issy is off.
            v.m_Issy = !ma.issy ? 0 : !ma.issyLong ? 1 : 2;
            v.m_Bufs = ma.bufs;
            v.m_Tto = SaturatedInt(ma.tto);
            v.m_BufStat = SaturatedInt(ma.bufStat);
            st.SetValueMaData(v);
        } else if (id == 774) {
            ZqMaStats v;
            v.m_Counters[0] = static_cast<std::uint64_t>(ma.headerErrors);
            v.m_Counters[1] = static_cast<std::uint64_t>(ma.crc8Errors);
            // The record mixes two sources: the header and CRC-8 errors come from the mode
            // adaptation, the two packet counts from the decoder counters.
            v.m_Counters[2] = static_cast<std::uint64_t>(counters.packets);
            v.m_Counters[3] = static_cast<std::uint64_t>(counters.packetErrors);
            st.SetValueMaStats(v);
        } else {
            ZqPlpNumBlocks v;
            // Only 775 reaches this branch, and it is limited to the types with PLPs, so plp is
            // set here.
            v.m_NumBlocks = ClampCount(plp->fecBlocks);
            st.SetValuePlpNumBlocks(v);
        }
        st.m_Result = ZQAPI_OK;
        return;
    }
    case 771: {
        if (t != ZQ_MOD_ISDBT)
            return;
        // A lock alone is not enough, since the received parameters may not be valid yet. Both
        // cases give the same answer.
        if (!locked || !ks.isdbt.valid) {
            st.m_Result = ZQAPI_E_NOT_LOCKED;
            return;
        }
        ZqIsdbtParsData v;
        v.m_BroadcastType = ks.isdbt.broadcastType;
        v.m_Mode = ks.isdbt.mode;
        v.m_GuardInterval = ks.isdbt.guard;
        v.m_PartialReception = ks.isdbt.partialReception;
        for (int l = 0; l < 3; ++l) {
            const auto& k = ks.isdbt.layers[l];
            v.m_Layers[static_cast<std::size_t>(l)] = {k.segments, k.modulation, k.codeRate, k.timeInterleaving};
        }
        st.SetValueIsdbtPars(v);
        st.m_Result = ZQAPI_OK;
        return;
    }
    case 777:
    case 778: {
        const bool vit = id == 777;
        if (t == ZQ_MOD_DAB) {
            // For DAB an extra id of -1 asks for the Viterbi counters of the whole ensemble.
            // Reed-Solomon counters have no such form, so 778 with -1 runs through the loop below
            // and ends as not found.
            if (vit && st.m_XtraId[0] == -1) {
                if (!locked) {
                    st.m_Result = ZQAPI_E_NOT_LOCKED;
                    return;
                }
                SetVitStats(st, ks.ensemble.viterbi);
                return;
            }
            // A sub-channel by the id of an open sub-channel stream: its Viterbi counters are the
            // kit's; DAB+ superframes are corrected here, not in the kit, so their RS counters are
            // the decoder's.
            std::lock_guard<XpCritSecLock> lock(m_Lock);
            // m_Lock is held over the whole walk because the streams, their decoders and m_Kit are
            // used directly here and not as copies. The first open stream that matches gives the
            // answer; negative ids match none.
            for (const auto& [sid, e] : m_Streams) {
                (void)sid;
                if (e->sel.m_StreamType != 4 || !e->kitRef || e->kitRef->subChId != st.m_XtraId[0] ||
                    st.m_XtraId[0] < 0)
                    continue;
                if (vit) {
                    Modkit::KitCounters c;
                    // m_Kit is tested again because the lock was released after the status was
                    // read, so the kit may have gone since then.
                    if (!m_Kit || !m_Kit->ReadSubChannelStatus(e->kitRef, c)) {
                        st.m_Result = ZQAPI_E_NOT_LOCKED;
                        return;
                    }
                    SetVitStats(st, c.viterbi);
                    return;
                }
                ZqRsStats v;
                v.m_Flag = ks.locked != 0;
                // The type of the decoder decides where the counters are. An AAC decoder also has
                // a count of bad access units for the fourth place; a superframe decoder leaves
                // that place as in a new record. With another decoder, or none, the counters stay
                // as new and the result is still ZQAPI_OK.
                if (auto* aac = dynamic_cast<AacDecoder*>(e->decoder.get())) {
                    v.m_Counters[0] = aac->m_Assembler.m_Good;
                    v.m_Counters[1] = aac->m_Assembler.m_Uncorrectable;
                    v.m_Counters[2] = aac->m_Assembler.m_Corrected;
                    v.m_Counters[3] = aac->m_BadAus;
                } else if (auto* sf = dynamic_cast<SuperFrameDecoder*>(e->decoder.get())) {
                    v.m_Counters[0] = sf->m_Assembler.m_Good;
                    v.m_Counters[1] = sf->m_Assembler.m_Uncorrectable;
                    v.m_Counters[2] = sf->m_Assembler.m_Corrected;
                }
                st.SetValueRsStats(v);
                st.m_Result = ZQAPI_OK;
                return;
            }
            // No open sub-channel stream has this id. A sub-channel that is broadcast but not
            // opened ends here too.
            st.m_Result = ZQAPI_E_NOT_FOUND;
            return;
        }
        const bool rsStandard = t == ZQ_MOD_ATSC || (IsQamMod(t) && !m_Pars.IsQamAnnexB()) || t == ZQ_MOD_DVBT ||
                                t == ZQ_MOD_DVBS || t == ZQ_MOD_ISDBT;
        const bool annexB = IsQamMod(t) && m_Pars.IsQamAnnexB();
        // The Viterbi counters exist here for DVB-S, DVB-T and ISDB-T. The Reed-Solomon ones also
        // cover ATSC and QAM, with annex B in a layout of its own.
        if (vit ? !(t == ZQ_MOD_DVBS || t == ZQ_MOD_DVBT || t == ZQ_MOD_ISDBT) : !(rsStandard || annexB))
            return;
        // ISDB-T by layer bit; the single-layer standards and DVB-T (its high-priority stream) layer 0.
        int layer = 0;
        if (t == ZQ_MOD_ISDBT) {
            const std::int32_t bit = st.m_XtraId[0];
            // Exactly one layer has to be named: bits 1, 2 and 4 lead to layers 0, 1 and 2. A
            // combination such as 3, or the 0 of the supported list, is refused with
            // ZQAPI_E_INVALID_PARS.
            if (bit != 1 && bit != 2 && bit != 4) {
                st.m_Result = ZQAPI_E_INVALID_PARS;
                return;
            }
            layer = bit == 1 ? 0 : bit == 2 ? 1 : 2;
        }
        const Modkit::KitCounters& c = ks.layers[layer];
        if (vit) {
            // Viterbi counters are refused without a lock. The Reed-Solomon counters below are
            // delivered even then and carry the lock as a flag in the record.
            if (!locked) {
                st.m_Result = ZQAPI_E_NOT_LOCKED;
                return;
            }
            SetVitStats(st, c.viterbi);
            return;
        }
        // The lock byte says whether the counters are of a locked signal.
        ZqRsStats v;
        if (annexB) {
            v.m_Flag = ks.annexB.locked != 0;
            // Annex B has four counters and they go to places 1 to 4; place 0 keeps the value of a
            // new record.
            for (int i = 0; i < 4; ++i)
                v.m_Counters[i + 1] = static_cast<std::uint64_t>(ks.annexB.rs[i]);
        } else {
            // An ISDB-T layer has a lock of its own, so the flag speaks for the layer asked for
            // and not for the signal as a whole.
            v.m_Flag = (t == ZQ_MOD_ISDBT ? c.lock : ks.locked) != 0;
            for (int i = 0; i < 5; ++i)
                v.m_Counters[i] = static_cast<std::uint64_t>(c.rs[i]);
        }
        st.SetValueRsStats(v);
        st.m_Result = ZQAPI_OK;
        return;
    }
    case 780:
    case 782: {
        if (id == 780 ? t != ZQ_MOD_DAB : !t2)
            return;
        if (!locked) {
            st.m_Result = ZQAPI_E_NOT_LOCKED;
            return;
        }
        if (id == 780) {
            ZqDabTiiList v;
            // A locked signal with no transmitter found gives an empty list and ZQAPI_OK. The
            // DVB-T2 list below behaves the same way.
            for (const auto& e : ks.dabTii)
                v.push_back({e.mainId, e.subId, static_cast<double>(e.level)});
            st.SetValueDabTii(v);
        } else {
            ZqT2TxIdList v;
            for (const auto& e : ks.t2TxIds)
                v.push_back({e.id, static_cast<double>(e.level)});
            st.SetValueT2TxId(v);
        }
        st.m_Result = ZQAPI_OK;
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------- settings

ZQAPI_RESULT SoftDemodulation::GetPars(std::vector<ZqPar>& pars) const
{
    // Each item gets its own result, and an unknown id stays marked as not supported while the
    // call still returns ZQAPI_OK. Unlike SetPars this is allowed while the demodulator runs.
    for (ZqPar& p : pars) {
        p.m_Result = ZQAPI_E_NOT_SUPPORTED;
        const std::int32_t id = p.m_ParId;
        if (id >= 1 && id <= 6) {
            // The position in this array is the id minus 1, so id 4 reads m_NumFfeTaps. SetPars
            // has a table in the same order, and the two must stay in step.
            const std::int32_t v[6] = {m_DemodThreads, m_LdpcMax, m_LdpcAvg, m_NumFfeTaps, m_NumDfeTaps, m_ClockSyncDelay};
            p.m_Result = p.SetValueInt(v[id - 1]);
        } else if (id == 7 || id == 8) {
            p.m_Result = p.SetValueBool(id == 7 ? m_EnaMer : m_EnaQamSpecInv);
        }
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::GetPars(std::int32_t count, ZqPar* pars) const
{
    // The count sizes a copy: a negative one is no count at all.
    if (count < 0)
        return ZQAPI_E_INVALID_ARG;
    if (!pars)
        return count != 0 ? ZQAPI_E_INVALID_BUF : ZQAPI_OK;
    // Worked on in a copy and written back, because the ids go in and the values and results come
    // out through the same items.
    std::vector<ZqPar> list(pars, pars + count);
    const ZQAPI_RESULT r = GetPars(list);
    if (r == ZQAPI_OK)
        for (std::int32_t i = 0; i < count; ++i)
            pars[i] = list[static_cast<std::size_t>(i)];
    return r;
}

ZQAPI_RESULT SoftDemodulation::GetSupportedPars(std::vector<ZqPar>& pars) const
{
    pars.clear();
    // Only the ids are filled in here; the current values have to be fetched with GetPars.
    for (std::int32_t id = 1; id <= 8; ++id) {
        ZqPar p;
        p.SetId(id);
        pars.push_back(p);
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::GetSupportedPars(std::int32_t& count, ZqPar* pars) const
{
    std::vector<ZqPar> list;
    GetSupportedPars(list);
    // The 8 is the number of ids the vector overload lists, so a new setting means changing both.
    // A count of 5 comes back as 8 with ZQAPI_E_BUF_TOO_SMALL.
    if (count < 8) {
        count = 8;
        return ZQAPI_E_BUF_TOO_SMALL;
    }
    count = 8;
    // A null array with enough room is an error here, unlike in the statistics list. count has
    // been set before this test, so the caller still learns the number needed.
    if (!pars)
        return ZQAPI_E_INVALID_BUF;
    for (int i = 0; i < 8; ++i)
        pars[i] = list[static_cast<std::size_t>(i)];
    return ZQAPI_OK;
}

// Settings are stored one by one as the list is walked. An error ends the call at that item, and
// the items before it stay stored. Ids outside 1 to 8 are passed over without an error.
ZQAPI_RESULT SoftDemodulation::SetPars(const std::vector<ZqPar>& pars)
{
    // Refused as a whole while running, before any item is looked at, so the settings do not
    // change under a working demodulator.
    if (IsRunning())
        return ZQAPI_E_NOT_IDLE;
    for (const ZqPar& p : pars) {
        const std::int32_t id = p.m_ParId;
        if (id >= 1 && id <= 6) {
            // The type is checked before the value is read, so that m_ValueInt is used only for an
            // item that really holds an integer.
            if (p.m_ValueType != ZQAPI_PAR_TYPE_INT)
                return ZQAPI_E_INVALID_TYPE;
            const std::int32_t v = p.m_Value.m_ValueInt;
            // The two filter lengths must be multiples of 8 from 16 to 256: 24 is accepted, 20 and
            // 264 are refused.
            if ((id == 4 || id == 5) && (v < 16 || v > 256 || v % 8 != 0))
                return ZQAPI_E_INVALID_ARG;
            // The delay must be at least 1. Ids 1 to 3 have no range test here and are stored as
            // given.
            if (id == 6 && v < 1)
                return ZQAPI_E_INVALID_ARG;
            std::int32_t* slot[6] = {&m_DemodThreads, &m_LdpcMax, &m_LdpcAvg, &m_NumFfeTaps, &m_NumDfeTaps, &m_ClockSyncDelay};
            *slot[id - 1] = v;
        } else if (id == 7 || id == 8) {
            if (p.m_ValueType != ZQAPI_PAR_TYPE_BOOL)
                return ZQAPI_E_INVALID_TYPE;
            (id == 7 ? m_EnaMer : m_EnaQamSpecInv) = p.m_Value.m_ValueBool;
        }
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::SetPars(std::int32_t count, const ZqPar* pars)
{
    // The count sizes a copy: a negative one is no count at all.
    if (count < 0)
        return ZQAPI_E_INVALID_ARG;
    if (!pars)
        return count != 0 ? ZQAPI_E_INVALID_BUF : ZQAPI_OK;
    // The items are const and nothing is written back, so the return code is all a caller learns
    // about a refused setting.
    return SetPars(std::vector<ZqPar>(pars, pars + count));
}

}  // namespace Zqapi
