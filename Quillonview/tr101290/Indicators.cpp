/*
 * Answers lookups by indicator number (name, place in the standard's list, priority group) and
 * gives the indicators and their three groups the state a profile load starts from. The number
 * ties everything together: it indexes the tables, selects the member in a group's GetIndicator
 * and bounds the loops that bind or reset. Each indicator points back at its group, so a check for
 * a PID asks the group's switch before its own. Binding therefore has to happen before that
 * pointer is relied on, and again after a copy.
 */
#include "Quillonview/tr101290/Indicators.h"

namespace Tr101290 {

namespace {

// Indexed by IndicatorNumber, so the order must follow the enum. The profile reader also matches
// XML element names against these strings, so changing one changes which profiles can be read.
const char16_t* const kNames[kIndicatorCount] = {
    u"TS_sync_loss", u"Sync_byte_error", u"PAT_error_2", u"Continuity_count_error", u"PMT_error_2",
    u"PID_error", u"Transport_error", u"CRC_error", u"PCR_repetition_error",
    u"PCR_discontinuity_indicator_error", u"PCR_accuracy_error", u"PTS_error", u"CAT_error",
    u"NIT_actual_error", u"NIT_other_error", u"SI_repetition_error", u"Buffer_error", u"Unreferenced_PID",
    u"SDT_actual_error", u"SDT_other_error", u"EIT_actual_error", u"EIT_other_error", u"EIT_PF_error",
    u"RST_error", u"TDT_error", u"Empty_buffer_error", u"Data_delay_error"};

// Places in the full list of the standard, which also counts the umbrella items 1.3, 1.5, 2.3,
// 3.1, 3.4, 3.5 and 3.6.
const int kLogNumbers[kIndicatorCount] = {1,  2,  4,  5,  7,  8,  9,  10, 12, 13, 14, 15, 16, 18,
                                          19, 20, 21, 23, 25, 26, 28, 29, 30, 31, 32, 33, 34};

} // namespace

const char16_t* IndicatorName(int number)
{
    return number >= 0 && number < kIndicatorCount ? kNames[number] : u"Unknown_indicator";
}

int LogIndicatorNumber(int number)
{
    // Places taken by umbrella items are skipped: PAT_error_2 is number 2 but gives 4, because
    // place 3 belongs to item 1.3.
    return number >= 0 && number < kIndicatorCount ? kLogNumbers[number] : -1;
}

int IndicatorGroup(int number)
{
    if (number < 0 || number >= kIndicatorCount)
        return 0;
    // Relies on the enum keeping each group contiguous: 0-5 give 1, 6-12 give 2, 13-26 give 3.
    return number <= kPidError ? 1 : number <= kCatError ? 2 : 3;
}

// ---------------------------------------------------------------------------------------------
// Indicators

void CBaseIndicator::SetDefaults()
{
    m_enabled = false;
    m_override = kExtendExisting;
    m_logSettings = CIndicatorLogSettings{};
    m_filter.m_type = PidFilter::kInclude;
    m_filter.m_pids.Clear();
}

bool CBaseIndicator::IsEnabledFor(std::int32_t pid) const
{
    // A null group counts as switched on; a group that is off wins over the indicator's own flag.
    if ((m_group != nullptr && !m_group->m_enabled) || !m_enabled)
        return false;
    return m_filter.Passes(pid);
}

void CSectionIndicator::SetDefaults()
{
    CBaseIndicator::SetDefaults();
    m_repetition.m_override = kExtendExisting;
    m_repetition.m_maxIntervalMs = -1;
    m_repetition.m_minIntervalMs = -1;
    m_repetition.m_required = false;
    // Lists are emptied because the loader reuses one work profile; identifiers from the previous
    // load would otherwise carry over.
    m_repetition.m_identifiers.Clear();
    m_location.m_override = kExtendExisting;
    m_location.m_pid = -1;
    m_location.m_identifiers.Clear();
}

void CTableIndicator::SetDefaults()
{
    CBaseIndicator::SetDefaults();
    m_rules.clear();
}

void CLimitIndicator::SetDefaults()
{
    CBaseIndicator::SetDefaults();
    m_limit = -1;
}

void CPidError::SetDefaults()
{
    CBaseIndicator::SetDefaults();
    m_timeOutMs = -1;
    m_streamTypeTimeOuts.clear();
}

void CCrcError::SetDefaults()
{
    CBaseIndicator::SetDefaults();
    m_identifiers.Clear();
}

void CUnrefPid::SetDefaults()
{
    CBaseIndicator::SetDefaults();
    m_timeOutMs = -1;
    m_excluded.Clear();
}

// ---------------------------------------------------------------------------------------------
// Priority groups

void CBasePriority::SetDefaults()
{
    BindIndicators();
    m_override = kExtendExisting;
    m_enabled = true;
    // GetIndicator gives null for numbers outside the group, so one loop serves all three groups;
    // the virtual SetDefaults also resets what a derived indicator adds.
    for (int n = 0; n < kIndicatorCount; ++n)
        if (CBaseIndicator* indicator = GetIndicator(n))
            indicator->SetDefaults();
}

void CPriority1::BindIndicators()
{
    // The result is used without a null test, so this range must match the cases of GetIndicator
    // below.
    for (int n = kTsSyncLoss; n <= kPidError; ++n)
        GetIndicator(n)->m_group = this;
}

CBaseIndicator* CPriority1::GetIndicator(int number)
{
    switch (number) {
    case kTsSyncLoss: return &m_tsSyncLoss;
    case kSyncByteError: return &m_syncByteError;
    case kPatError2: return &m_patError2;
    case kCcError: return &m_ccError;
    case kPmtError2: return &m_pmtError2;
    case kPidError: return &m_pidError;
    default: return nullptr;
    }
}

void CPriority2::BindIndicators()
{
    for (int n = kTransportError; n <= kCatError; ++n)
        GetIndicator(n)->m_group = this;
}

CBaseIndicator* CPriority2::GetIndicator(int number)
{
    switch (number) {
    case kTransportError: return &m_transportError;
    case kCrcError: return &m_crcError;
    case kPcrRepetitionError: return &m_pcrRepetitionError;
    case kPcrDiscIndError: return &m_pcrDiscIndError;
    case kPcrAccuracyError: return &m_pcrAccuracyError;
    case kPtsError: return &m_ptsError;
    case kCatError: return &m_catError;
    default: return nullptr;
    }
}

void CPriority3::BindIndicators()
{
    for (int n = kNitActualError; n <= kDataDelayError; ++n)
        GetIndicator(n)->m_group = this;
}

CBaseIndicator* CPriority3::GetIndicator(int number)
{
    switch (number) {
    case kNitActualError: return &m_nitActualError;
    case kNitOtherError: return &m_nitOtherError;
    case kSiRepetitionError: return &m_siRepetitionError;
    case kBufferError: return &m_bufferError;
    case kUnrefPid: return &m_unrefPid;
    case kSdtActualError: return &m_sdtActualError;
    case kSdtOtherError: return &m_sdtOtherError;
    case kEitActualError: return &m_eitActualError;
    case kEitOtherError: return &m_eitOtherError;
    case kEitPfError: return &m_eitPfError;
    case kRstError: return &m_rstError;
    case kTdtError: return &m_tdtError;
    case kEmptyBufError: return &m_emptyBufError;
    case kDataDelayError: return &m_dataDelayError;
    // Also what CProfile::GetIndicator returns for a number no group knows, since this group is
    // asked last.
    default: return nullptr;
    }
}

} // namespace Tr101290
