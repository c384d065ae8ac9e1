#include "Zqapi/swdemod/ModControl.h"

#include "Zqapi/swdemod/S2Modcod.h"

namespace Zqapi {

// ---- storing a control ----

namespace {

template <class T>
bool CopyRecord(ModControl::Record& into, const void* record)
{
    if (!record)
        return false;
    into = *static_cast<const T*>(record);
    return true;
}

}  // namespace

ZQAPI_RESULT ModControl::Set(int modType, int extra0, int extra1, int extra2, const void* record)
{
    ReleaseRecord();
    m_ModType = modType;
    ZQAPI_RESULT result = ZQAPI_OK;
    bool missing = false;
    if (modType == 9) {
        if (!CopyRecord<ZqDvbTPars>(m_Record, record)) {
            ZqDvbTPars t;
            t.m_Bandwidth = extra1 & 0xF;
            t.m_Constellation = extra1 & 0xF0;
            t.m_CodeRate = extra0;
            t.m_CodeRateLp = 0;
            t.m_Guard = extra1 & 0xF00;
            t.m_Interleaving = extra1 & 0xF000;
            t.m_Mode = extra1 & 0xF0000;
            t.m_Hierarchy = 0;
            t.m_CellId = extra2;
            t.m_DvbhSignalling = extra1 & 0x300000;
            t.m_DvbhSignallingLp = 0;
            m_Record = t;
        }
    } else if (IsS2Type(modType)) {
        if (!CopyRecord<ZqDvbS2ModPars>(m_Record, record)) {
            ZqDvbS2ModPars s;
            s.m_SymRate = -1;
            s.m_InputSel = 0;
            s.m_StreamFormat = 2;
            s.m_ModType = modType;
            s.m_CodeRate = extra0;
            s.m_Pilots = extra1 & 0x3;
            s.m_FecFrame = extra1 & 0xC;
            s.m_RollOff = extra1 & 0xFF00;
            s.m_ConstelOption = extra1 & 0xC0;
            s.m_S2xOption = extra1 & 0x30000;
            s.m_Scrambling = extra2;
            m_Record = s;
        }
    } else if (modType == 12) {
        if (!CopyRecord<ZqIsdbtPars>(m_Record, record)) {
            ZqIsdbtPars p;
            p.m_DoMux = false;
            p.m_ParXtra0 = extra0;
            m_Record = p;
        }
    } else if (modType == 13) {
        if (!CopyRecord<ZqIsdbsPars>(m_Record, record)) {
            const int mode = extra0 & 7;
            if (mode != 0 && mode != 1 && mode != 7) {
                result = ZQAPI_E_INVALID_MODPARS;
            } else {
                ZqIsdbsPars p;
                p.m_DoTmcc = false;
                p.m_B15Mode = mode == 1;
                m_Record = p;
            }
        }
    } else if (ModControl::IsIqType(modType)) {
        if (!CopyRecord<ZqIqModPars>(m_Record, record)) {
            ZqIqModPars p;
            if (modType == 78126315) {
                p.m_SampleRateNum = extra0;
                p.m_SampleRateDen = extra1;
                p.m_Mode = 1;
            } else {
                p.m_SampleRateNum = extra1;
                p.m_SampleRateDen = 1;
                p.m_Mode = extra0;
            }
            p.m_SampleFormat = extra2 & 0xFF;
            p.m_RollOff = extra2 & 0xFF00;
            m_Record = p;
        }
    } else if (modType == 37) {
        missing = !CopyRecord<ZqDvbS2MultiPars>(m_Record, record);
    } else if (modType == 50) {
        missing = !CopyRecord<ZqCmmbPars>(m_Record, record);
    } else if (modType == 56) {
        missing = !CopyRecord<ZqIsdbTmmPars>(m_Record, record);
    } else if (modType == 69) {
        missing = !CopyRecord<ZqAtsc3Pars>(m_Record, record);
    } else if (modType == 70) {
        missing = !CopyRecord<ZqIsdbS3Pars>(m_Record, record);
    } else if (modType == 71) {
        missing = !CopyRecord<ZqDrmPars>(m_Record, record);
    } else if (modType == 72) {
        missing = !CopyRecord<ZqAtsc3StlPars>(m_Record, record);
    } else if (modType == 11) {
        missing = !CopyRecord<ZqDvbT2Pars>(m_Record, record);
    } else if (modType == 52) {
        missing = !CopyRecord<ZqDvbC2Pars>(m_Record, record);
    } else {
        m_ParXtra = {extra0, extra1, extra2};
    }
    if (missing)
        result = ZQAPI_E_INVALID_MODPARS;
    m_SymRate = -1;
    m_TsRateNum = -1;
    m_TsRateDen = 1;
    if (result == ZQAPI_OK)
        SetDefaultSymbolRate();
    return result;
}

void ModControl::SetDefaultSymbolRate()
{
    if (m_ModType == 10 || m_ModType == 55)
        m_SymRate = 10762238;
    else if (m_ModType == 13)
        m_SymRate = 28860000;
    else if (IsQamA())
        m_SymRate = 6875000;
    else if (m_ModType == 6 && AnnexCode() == 3)
        m_SymRate = 5056941;
    else if (m_ModType == 8 && AnnexCode() == 3)
        m_SymRate = 5360537;
    else if (IsQamC())
        m_SymRate = 5274000;
    else if (const ZqDvbS2ModPars* s2 = IsS2Type(m_ModType) ? Get<ZqDvbS2ModPars>() : nullptr)
        m_SymRate = s2->m_SymRate;
    else
        m_SymRate = -1;
}

// ---- type tests ----

bool ModControl::IsQam() const noexcept
{
    return IsQamAC() || IsQamB();
}

bool ModControl::NeedsDvbS2X() const noexcept
{
    if (!IsS2Type(m_ModType))
        return false;
    const ZqDvbS2ModPars* s2 = Get<ZqDvbS2ModPars>();
    if (!s2)
        return false;
    int row = -1;
    const bool found = S2ParsToModcod(s2->m_ModType, s2->m_CodeRate, s2->m_FecFrame, row) == ZQAPI_OK;
    if (found && S2ModcodIsS2x(row))
        return true;
    if (!found && m_ModType >= 57)
        return true;
    if (m_ModType <= 35) {
        const int ro = s2->m_RollOff;
        return ro == 0x300 || ro == 0x400 || ro == 0x500 || s2->m_S2xOption == 0x10000 || s2->m_InputSel == 1;
    }
    return false;
}

bool ModControl::IsSymbolRateStandard() const noexcept
{
    switch (m_ModType) {
    case 0: case 1: case 10: case 55: case 13: case 36: case 68: return true;
    default: break;
    }
    return (m_ModType >= 32 && m_ModType <= 35) || NeedsDvbS2X() || IsQam();
}

const ZqDvbS2ModPars* ModControl::S2Record() const noexcept
{
    if ((m_ModType >= 32 && m_ModType <= 35) || NeedsDvbS2X())
        return Get<ZqDvbS2ModPars>();
    return nullptr;
}

// ---- validation ----

namespace {

bool RollOffIn(int ro, std::initializer_list<int> allowed)
{
    for (int a : allowed)
        if (ro == a)
            return true;
    return false;
}

ZQAPI_RESULT CheckGb20600(int type, int e0)
{
    const int bw = e0 & 0xF, cr = e0 & 0xF00, co = e0 & 0xF000, fh = e0 & 0xF0000, il = e0 & 0xF00000;
    const unsigned pilots = static_cast<unsigned>(e0) & 0xF000000u, frameNo = static_cast<unsigned>(e0) & 0xF0000000u;
    if (bw < 1 || bw > 4)
        return ZQAPI_E_INVALID_BANDWIDTH;
    if (cr != 0x100 && cr != 0x200 && cr != 0x300)
        return ZQAPI_E_INVALID_RATE;
    if (co < 0x1000 || co > 0x5000)
        return ZQAPI_E_INVALID_CONSTEL;
    if (fh != 0x10000 && fh != 0x20000 && fh != 0x30000)
        return ZQAPI_E_INVALID_FHMODE;
    if (il != 0x100000 && il != 0x200000 && il != 0x300000)
        return ZQAPI_E_INVALID_INTERLVNG;
    if (type == 49 && pilots != 0x1000000u && pilots != 0x2000000u)
        return ZQAPI_E_INVALID_PILOTS;
    if (frameNo != 0x10000000u && frameNo != 0x20000000u)
        return ZQAPI_E_INVALID_USEFRAMENO;
    return ZQAPI_OK;
}

ZQAPI_RESULT CheckCmmb(const ZqCmmbPars& c)
{
    if (c.m_AreaId > 127)
        return ZQAPI_E_INVALID_ARG;
    if (c.m_Bandwidth != 0 && c.m_Bandwidth != 1)
        return ZQAPI_E_INVALID_BANDWIDTH;
    if (c.m_Pid < -1 || c.m_Pid > 8190)
        return ZQAPI_E_INVALID_ARG;
    if (c.m_TsRate < 1 || c.m_TsRate > 214000000)
        return ZQAPI_E_INVALID_RATE;
    if (c.m_TxId > 255)
        return ZQAPI_E_INVALID_ARG;
    return ZQAPI_OK;
}

template <class T>
ZQAPI_RESULT RecordCheck(const ModControl& c)
{
    const T* r = c.Get<T>();
    return r ? r->CheckValidity() : ZQAPI_E_INVALID_PARS;
}

}  // namespace

ZQAPI_RESULT ModControl::CheckValidity() const
{
    const int t = m_ModType;
    const int e0 = m_ParXtra[0], e1 = m_ParXtra[1], e2 = m_ParXtra[2];
    const bool s2Family = IsS2Type(t);

    // 1. channel model
    if (m_ChannelModelOn &&
        (t == 0 || t == 1 || (t >= 32 && t <= 35) || t == 36 || t == 68 || t == 13 || t == 70 || NeedsDvbS2X()))
        return ZQAPI_E_CM_UNSUP;
    // 2. carrier ID
    if (m_Cid.m_Enabled) {
        if (!((t >= 32 && t <= 35) || NeedsDvbS2X()))
            return ZQAPI_E_CID_NOT_SUPPORTED;
        const ZQAPI_RESULT r = m_Cid.CheckValidity();
        if (r != ZQAPI_OK)
            return r;
    }
    // 3. the standard's values
    ZQAPI_RESULT r = ZQAPI_OK;
    if (t == 0) {
        if (e0 > 6)
            return ZQAPI_E_INVALID_RATE;
        if (!RollOffIn(e1 & 0xFF00, {0, 0x600, 0x700, 0x800, 0xFF00}))
            return ZQAPI_E_INVALID_ROLLOFF;
    } else if (t == 1) {
        return ZQAPI_E_INVALID_MODE;
    } else if (t == 10 || t == 55) {
        if (t == 10 && e0 != 0 && e0 != 1)
            return ZQAPI_E_INVALID_CONSTEL;
        if (e1 < 2 || e1 > 256)
            return ZQAPI_E_INVALID_NUMTAPS;
    } else if (s2Family) {
        r = RecordCheck<ZqDvbS2ModPars>(*this);
    } else if (t == 36 || t == 68) {
        if ((e1 & ~0xFF00) != 0)
            return ZQAPI_E_INVALID_ARG;
        const int ro = e1 & 0xFF00;
        if (t == 36 ? !RollOffIn(ro, {0, 0x600, 0x700, 0x800, 0xFF00})
                    : !RollOffIn(ro, {0, 0x300, 0x400, 0x500, 0x600, 0x700, 0x800, 0xFF00}))
            return ZQAPI_E_INVALID_ROLLOFF;
    } else if (t == 37) {
        r = RecordCheck<ZqDvbS2MultiPars>(*this);
    } else if (t == 9) {
        r = RecordCheck<ZqDvbTPars>(*this);
    } else if (t == 11) {
        r = RecordCheck<ZqDvbT2Pars>(*this);
    } else if (t == 52) {
        r = RecordCheck<ZqDvbC2Pars>(*this);
    } else if (t == 12) {
        const ZqIsdbtPars* p = Get<ZqIsdbtPars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        ZqIsdbtPars copy = *p;  // the check sets the valid flag of its record
        int reason = 0;
        r = copy.CheckValidity(reason);
    } else if (t == 13) {
        r = RecordCheck<ZqIsdbsPars>(*this);
    } else if (ModControl::IsIqType(t)) {
        r = RecordCheck<ZqIqModPars>(*this);
    } else if (t == 48 || t == 49) {
        r = CheckGb20600(t, e0);
    } else if (t == 50) {
        const ZqCmmbPars* p = Get<ZqCmmbPars>();
        r = p ? CheckCmmb(*p) : ZQAPI_E_INVALID_PARS;
    } else if (t == 51) {
        if (e0 < 1 || e0 > 100000000)
            return ZQAPI_E_INVALID_RATE;
        if (e1 != -1 && (e1 & (1 << 29)) != 0 && (e1 & 0x1FFF) == ((e1 >> 16) & 0x1FFF))
            return ZQAPI_E_INVALID_ARG;
        const int bw = e2 & 0xF;
        if (!(bw <= 5 || bw == 15))
            return ZQAPI_E_INVALID_BANDWIDTH;
    } else if (t == 56) {
        const ZqIsdbTmmPars* p = Get<ZqIsdbTmmPars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        ZqIsdbTmmPars copy = *p;
        r = copy.CheckValidity();
    } else if (t == 69) {
        r = RecordCheck<ZqAtsc3Pars>(*this);
    } else if (t == 70) {
        r = RecordCheck<ZqIsdbS3Pars>(*this);
    } else if (t == 71) {
        r = RecordCheck<ZqDrmPars>(*this);
    } else if (t == 72) {
        const ZqAtsc3StlPars* p = Get<ZqAtsc3StlPars>();
        if (!p)
            return ZQAPI_E_INVALID_PARS;
        if (p->m_Bandwidth > 2)
            return ZQAPI_E_INVALID_BANDWIDTH;
    } else if (t >= 3 && t <= 8 && AnnexCode() == 3) {
        if (t != 6 && t != 8)
            return ZQAPI_E_INVALID_J83ANNEX;
        if (!((e1 >= 0 && e1 <= 10) || e1 == 12 || e1 == 14))
            return ZQAPI_E_INVALID_INTERLVNG;
    }
    if (r != ZQAPI_OK)
        return r;

    // 4. single-frequency network
    if (m_SfnMode == 0)
        return ZQAPI_OK;
    const ZqIqModPars* iq = t == 15 ? Get<ZqIqModPars>() : nullptr;
    const bool iqFormat2 = iq && iq->m_SampleFormat == 2;
    std::int64_t lo = 0, hi = 0;
    bool modeOk = false;
    switch (m_SfnMode) {
    case 1: modeOk = !iqFormat2; lo = 0; hi = 999999999; break;
    case 2: modeOk = iqFormat2; lo = 0; hi = 0; break;
    case 3: modeOk = t == 9; lo = -500000000; hi = 499999999; break;
    case 4: modeOk = t == 51; lo = -500000000; hi = 499999999; break;
    case 5: modeOk = !(iq && iq->m_SampleFormat > 1); lo = 0; hi = 2147483647; break;
    default: break;
    }
    if (!modeOk)
        return ZQAPI_E_SFN_INVALID_MODE;
    if (m_SfnTimeOffset < lo || m_SfnTimeOffset > hi)
        return ZQAPI_E_SFN_INVALID_OFFSET;
    if (m_SfnMode == 5)
        return ZQAPI_OK;
    if (m_SfnTimeDiff < 0 || m_SfnTimeDiff > 1000000)
        return ZQAPI_E_SFN_INVALID_TIMEDIFF;
    return ZQAPI_OK;
}

}  // namespace Zqapi
