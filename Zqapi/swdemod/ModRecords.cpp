#include "Zqapi/swdemod/ModRecords.h"

#include "Zqapi/swdemod/S2Modcod.h"

namespace Zqapi {

// ---- DVB-T ----

void ZqDvbTPars::Init()
{
    m_Bandwidth = 4;
    m_Constellation = 0x30;
    m_CodeRate = 0;
    m_CodeRateLp = 0;
    m_Guard = 0x400;
    m_Interleaving = 0x2000;
    m_Mode = 0x20000;
    m_Hierarchy = 0;
    m_CellId = -1;
    m_DvbhSignalling = -1;
    m_DvbhSignallingLp = -1;
}

namespace {

bool IsConvRate(int cr) { return cr == 0 || cr == 1 || cr == 2 || cr == 4 || cr == 6; }

bool DvbhWordOk(int w) { return w == -1 || (w & ~0x300000) == 0; }

}  // namespace

ZQAPI_RESULT ZqDvbTPars::CheckValidity() const
{
    if (m_Hierarchy != 0 && m_Hierarchy != 0x1000000 && m_Hierarchy != 0x2000000 && m_Hierarchy != 0x3000000)
        return ZQAPI_E_INVALID_MODPARS;
    if (!IsConvRate(m_CodeRate) || !IsConvRate(m_CodeRateLp))
        return ZQAPI_E_INVALID_RATE;
    if (m_Bandwidth < 1 || m_Bandwidth > 4)
        return ZQAPI_E_INVALID_BANDWIDTH;
    if (m_Constellation != 0x10 && m_Constellation != 0x20 && m_Constellation != 0x30)
        return ZQAPI_E_INVALID_CONSTEL;
    if (m_Guard != 0x100 && m_Guard != 0x200 && m_Guard != 0x300 && m_Guard != 0x400)
        return ZQAPI_E_INVALID_GUARD;
    if (m_Interleaving != 0x1000 && m_Interleaving != 0x2000)
        return ZQAPI_E_INVALID_INTERLVNG;
    if (m_Mode != 0x10000 && m_Mode != 0x20000 && m_Mode != 0x30000)
        return ZQAPI_E_INVALID_TRANSMODE;
    if (m_Mode == 0x30000 && m_Interleaving == 0x1000)
        return ZQAPI_E_INVALID_INTERLVNG;
    if (m_CellId < -1 || m_CellId > 0xFFFF || !DvbhWordOk(m_DvbhSignalling) || !DvbhWordOk(m_DvbhSignallingLp))
        return ZQAPI_E_INVALID_MODPARS;
    return ZQAPI_OK;
}

bool ZqDvbTPars::operator==(const ZqDvbTPars& o) const
{
    if (m_Bandwidth != o.m_Bandwidth || m_CellId != o.m_CellId || m_Constellation != o.m_Constellation ||
        m_Guard != o.m_Guard || m_Hierarchy != o.m_Hierarchy || m_CodeRate != o.m_CodeRate ||
        m_DvbhSignalling != o.m_DvbhSignalling || m_Interleaving != o.m_Interleaving || m_Mode != o.m_Mode)
        return false;
    if (m_Hierarchy != 0)
        return m_CodeRateLp == o.m_CodeRateLp && m_DvbhSignallingLp == o.m_DvbhSignallingLp;
    return true;
}

// ---- DVB-S2 ----

void ZqDvbS2ModPars::Init()
{
    m_SymRate = -1;
    m_InputSel = 0;
    m_StreamFormat = 2;
    m_ModType = -1;
    m_CodeRate = 15;
    m_Pilots = 1;
    m_FecFrame = 12;
    m_RollOff = 0xFF00;
    m_ConstelOption = 0x40;
    m_Scrambling = 0;
    m_S2xOption = 0;
}

ZQAPI_RESULT ZqDvbS2ModPars::CheckValidity() const
{
    int row = -1;
    const ZQAPI_RESULT r = S2ParsToModcod(m_ModType, m_CodeRate, m_FecFrame, row);
    if (r != ZQAPI_OK)
        return r;
    if (m_Pilots >= 2 || m_Pilots < 0)
        return ZQAPI_E_INVALID_ARG;
    switch (m_RollOff) {
    case 0: case 0x300: case 0x400: case 0x500: case 0x600: case 0x700: case 0x800: case 0xFF00: break;
    default: return ZQAPI_E_INVALID_ROLLOFF;
    }
    if ((m_ConstelOption & ~0x40) != 0) {
        if (m_ConstelOption != 0x80)
            return ZQAPI_E_INVALID_ARG;
        if (m_ModType != 34 && m_ModType != 35)
            return ZQAPI_E_INVALID_CONSTEL;
    }
    if ((m_InputSel == 0 && m_StreamFormat != 2) || (m_InputSel == 1 && (m_StreamFormat > 2 || m_StreamFormat < 0)) ||
        (m_InputSel != 0 && m_InputSel != 1) || (m_S2xOption & ~0x10000) != 0)
        return ZQAPI_E_INVALID_ARG;
    if (m_InputSel == 1 && m_SymRate <= 0)
        return ZQAPI_E_INVALID_SYMRATE;
    return ZQAPI_OK;
}

bool ZqDvbS2ModPars::operator==(const ZqDvbS2ModPars& o) const
{
    return m_SymRate == o.m_SymRate && m_InputSel == o.m_InputSel && m_StreamFormat == o.m_StreamFormat &&
           m_ModType == o.m_ModType && m_CodeRate == o.m_CodeRate && m_Pilots == o.m_Pilots &&
           m_FecFrame == o.m_FecFrame && m_RollOff == o.m_RollOff && m_ConstelOption == o.m_ConstelOption &&
           m_Scrambling == o.m_Scrambling && m_S2xOption == o.m_S2xOption;
}

// ---- the small records ----

ZQAPI_RESULT ZqIqModPars::CheckValidity() const
{
    const int ro = m_RollOff;
    const bool roOk = ro == 0 || ro == 0x100 || (ro >= 0x300 && ro <= 0xD00 && (ro & 0xFF) == 0) || ro == 0xFF00;
    if (!roOk)
        return ZQAPI_E_INVALID_ROLLOFF;
    if (!((m_SampleFormat >= 0 && m_SampleFormat <= 4) || m_SampleFormat == 255))
        return ZQAPI_E_INVALID_FORMAT;
    if (m_Mode < 0 || m_Mode > 2)
        return ZQAPI_E_INVALID_MODE;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqIsdbS3Pars::CheckValidity() const
{
    return m_SymRate < 33756100 ? ZQAPI_E_INVALID_RATE : ZQAPI_OK;
}

ZQAPI_RESULT ZqDrmPars::CheckValidity() const
{
    if (m_RobustnessFamily == 0) {
        switch (m_Bandwidth) {
        case 0: case 4500: case 5000: case 9000: case 10000: case 18000: case 20000: return ZQAPI_OK;
        default: return ZQAPI_E_INVALID_BANDWIDTH;
        }
    }
    if (m_RobustnessFamily == 1)
        return m_Bandwidth == 0 || m_Bandwidth == 100000 ? ZQAPI_OK : ZQAPI_E_INVALID_BANDWIDTH;
    return ZQAPI_E_INVALID_MODE;
}

ZQAPI_RESULT ZqCidPars::CheckValidity() const
{
    if (!m_Enabled)
        return ZQAPI_OK;
    for (const auto& [id, info] : m_Content) {
        if (id < 0 || id > 31)
            return ZQAPI_E_CID_INVALID_ID;
        if (info < 0 || info > 0xFFFFFF)
            return ZQAPI_E_CID_INVALID_INFO;
    }
    const auto format = m_Content.find(0);
    if (format == m_Content.end() || format->second != 1)
        return ZQAPI_E_CID_INVALID_FORMAT;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqIsdbsPars::CheckValidity() const
{
    if (!m_DoTmcc)
        return ZQAPI_OK;
    bool ok = m_ModCods[0].m_Slots == 48 && m_ModCods[0].m_ModType >= 1 && m_ModCods[0].m_ModType <= 7;
    for (int i = 1; i < 4; ++i)
        ok = ok && m_ModCods[i].m_Slots == 0 && m_ModCods[i].m_ModType == 15;
    ok = ok && m_TsIds[0] != 0xFFFF;
    for (int i = 1; i < 8; ++i)
        ok = ok && m_TsIds[i] == 0xFFFF;
    for (int s : m_SlotTsIds)
        ok = ok && s == 0;
    return ok ? ZQAPI_OK : ZQAPI_E_INVALID_PARS;
}

// ---- ISDB-T and ISDB-Tmm ----

ZQAPI_RESULT ZqIsdbtPars::CheckValidity(int& reason)
{
    m_Valid = false;
    const int segments = m_ParXtra0 & 0xF;
    const int bandwidth = m_ParXtra0 & 0xF0;
    const int rate = m_ParXtra0 & 0xF00;
    const int subChannel = (m_ParXtra0 >> 12) & 0x3F;
    if (bandwidth != 0x10 && bandwidth != 0x20 && bandwidth != 0x30 && bandwidth != 0x40) {
        reason = 7;
        return ZQAPI_E_INVALID_BANDWIDTH;
    }
    if (segments != 1 && segments != 3 && segments != 13) {
        reason = 2;
        return ZQAPI_E_INVALID_NUMSEGM;
    }
    if (rate < 0x100 || rate > 0x600) {
        reason = 6;
        return ZQAPI_E_INVALID_RATE;
    }
    if (subChannel > 41) {
        reason = 5;
        return ZQAPI_E_INVALID_SUBCH;
    }
    if (!m_DoMux) {
        reason = 0;
        m_Valid = true;
        return ZQAPI_OK;
    }
    const int sum = m_Layers[0].m_NumSegments + m_Layers[1].m_NumSegments + m_Layers[2].m_NumSegments;
    auto fail = [&reason](int why) {
        reason = why;
        return ZQAPI_E_INVALID_PARS;
    };
    if (sum != 1 && sum != 3 && sum != 13)
        return fail(2);
    if (m_BType < 0 || m_BType > 2)
        return fail(1);
    if (!m_LayerPars)
        return fail(4);
    if ((m_BType == 1 && sum != 1) || (m_BType == 2 && sum != 3))
        return fail(2);
    if (sum != segments)
        return fail(2);
    if (m_BType == 0) {
        if (m_PartialRecp && m_Layers[0].m_NumSegments != 1)
            return fail(3);
        if (subChannel != 0 && subChannel != 22)
            return fail(5);
    } else if (m_BType == 1) {
        if (subChannel < 1 || subChannel > 40)
            return fail(5);
    } else if (subChannel < 4 || subChannel > 37) {
        return fail(5);
    }
    if (m_Mode < 1 || m_Mode > 3)
        return fail(8);
    if (m_Guard < 0 || m_Guard > 3)
        return fail(9);
    reason = 0;
    m_Valid = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqIsdbTmmPars::CheckValidity()
{
    if (m_Bandwidth != 16 && m_Bandwidth != 32 && m_Bandwidth != 48 && m_Bandwidth != 64)
        return ZQAPI_E_INVALID_BANDWIDTH;
    if (m_SubChannel > 41)
        return ZQAPI_E_INVALID_SUBCH;
    if (m_NumTss > 14 || m_NumTss < 0)
        return ZQAPI_E_INVALID_NUMTS;
    int total = 0;
    for (int i = 0; i < m_NumTss; ++i) {
        const ZqIsdbtPars& g = m_Tss[i];
        const int segments = g.m_ParXtra0 & 0xF;
        const int layers = g.m_Layers[0].m_NumSegments + g.m_Layers[1].m_NumSegments + g.m_Layers[2].m_NumSegments;
        if ((segments != 1 && segments != 3 && segments != 13) || segments != layers)
            return ZQAPI_E_INVALID_NUMSEGM;
        total += segments;
    }
    if (total > 33)
        return ZQAPI_E_TOO_MANY_SEGM;
    if (m_NumTss == 0)
        return ZQAPI_OK;
    const ZqIsdbtPars* first = nullptr;
    for (int i = 0; i < m_NumTss; ++i) {
        const ZqIsdbtPars& g = m_Tss[i];
        if (m_PlpInputs[i].m_BigTsSplit)
            return ZQAPI_E_NOT_SUPPORTED;
        if (g.m_DoMux) {
            if (first && g.m_Mode != first->m_Mode)
                return ZQAPI_E_INVALID_MODE;
            if (first && g.m_Guard != first->m_Guard)
                return ZQAPI_E_INVALID_GUARD;
            if ((g.m_ParXtra0 & 0xF0) != m_Bandwidth)
                return ZQAPI_E_INVALID_BANDWIDTH;
            if (!first)
                first = &g;
        } else if (m_PlpInputs[i].m_DataType != 1) {
            return ZQAPI_E_INVALID_SIZE;
        }
    }
    for (int i = 0; i < m_NumTss; ++i) {
        int reason = 0;
        const ZQAPI_RESULT r = m_Tss[i].CheckValidity(reason);
        if (r == ZQAPI_OK)
            continue;
        if (r != ZQAPI_E_INVALID_PARS)
            return r;
        switch (reason) {
        case 1: return ZQAPI_E_INVALID_BTYPE;
        case 2: return ZQAPI_E_INVALID_NUMSEGM;
        case 3: return ZQAPI_E_INVALID_PARTIAL;
        case 5: return ZQAPI_E_INVALID_SUBCH;
        case 7: return ZQAPI_E_INVALID_BANDWIDTH;
        case 8: return ZQAPI_E_INVALID_MODE;
        case 9: return ZQAPI_E_INVALID_GUARD;
        default: return ZQAPI_E_INVALID_PARS;
        }
    }
    return ZQAPI_OK;
}

// ---- DVB-S2 with several streams ----

ZQAPI_RESULT ZqDvbS2MultiPars::CheckValidity() const
{
    if (!m_Enabled)
        return ZQAPI_E_NOT_SUPPORTED;
    if (!m_OutputFlag || m_OutputType != 3)
        return ZQAPI_E_INVALID_OUTP_TYPE;
    if (!(m_RollOff == 0 || (m_RollOff >= 0x300 && m_RollOff <= 0x800 && (m_RollOff & 0xFF) == 0) ||
          m_RollOff == 0xFF00))
        return ZQAPI_E_INVALID_ROLLOFF;
    if (m_NumStreams != static_cast<int>(m_Streams.size()))
        return ZQAPI_E_INVALID_ARG;
    return ZQAPI_OK;
}

}  // namespace Zqapi
