#pragma once
// The 27 TR 101 290 indicators of a profile, in their three priority groups. Each indicator is
// configuration only: whether it is checked, for which PIDs, how much of it is logged, and the
// limits and rules the standard leaves to the operator.

#include "Quillonview/tr101290/RuleRecords.h"

#include <cstdint>
#include <map>
#include <string>

namespace Tr101290 {

constexpr int kIndicatorCount = 27;

// Indicator numbers: index into the database, event number of the time line.
enum IndicatorNumber : int {
    kTsSyncLoss = 0, kSyncByteError = 1, kPatError2 = 2, kCcError = 3, kPmtError2 = 4, kPidError = 5,
    kTransportError = 6, kCrcError = 7, kPcrRepetitionError = 8, kPcrDiscIndError = 9, kPcrAccuracyError = 10,
    kPtsError = 11, kCatError = 12, kNitActualError = 13, kNitOtherError = 14, kSiRepetitionError = 15,
    kBufferError = 16, kUnrefPid = 17, kSdtActualError = 18, kSdtOtherError = 19, kEitActualError = 20,
    kEitOtherError = 21, kEitPfError = 22, kRstError = 23, kTdtError = 24, kEmptyBufError = 25,
    kDataDelayError = 26
};

// The XML element and display name of an indicator; "Unknown_indicator" for other numbers.
const char16_t* IndicatorName(int number);
// The indicator's place in the full TR 101 290 list (umbrella items counted); -1 for others.
int LogIndicatorNumber(int number);
// The priority group (1-3) of an indicator number, 0 for others.
int IndicatorGroup(int number);

class CBasePriority;

// How many entries of an indicator the log may take.
class CIndicatorLogSettings {
public:
    std::int32_t m_override = kExtendExisting;
    std::int32_t m_maxLogPer10Sec = 10;
    std::int32_t m_maxLogPer60Sec = 30;
    bool m_onlyLogTimeAndIndicator = false;
};

class CBaseIndicator {
public:
    enum Kind { kPlain = 0, kSection = 1, kTable = 2 };

    explicit CBaseIndicator(std::uint32_t number, Kind kind = kPlain) : m_number(number), m_kind(kind) {}
    CBaseIndicator(const CBaseIndicator&) = default;
    CBaseIndicator& operator=(const CBaseIndicator&) = default;
    virtual ~CBaseIndicator() = default;

    // The state every load starts from: disabled, default log limits, empty include filter.
    virtual void SetDefaults();
    // Whether the indicator is checked for this PID (-1: no particular PID).
    virtual bool IsEnabledFor(std::int32_t pid) const;

    std::uint32_t GetNumber() const { return m_number; }
    Kind GetKind() const { return m_kind; }

    std::int32_t m_override = kExtendExisting;
    bool m_enabled = false;
    CIndicatorLogSettings m_logSettings;
    PidFilter m_filter;
    // The group that holds the indicator; set by the group's BindIndicators.
    const CBasePriority* m_group = nullptr;

private:
    std::uint32_t m_number;
    Kind m_kind;
};

// PAT, PMT, CAT, NIT, SDT, EIT, RST and TDT errors: a repetition and a location rule each.
class CSectionIndicator : public CBaseIndicator {
public:
    explicit CSectionIndicator(std::uint32_t number) : CBaseIndicator(number, kSection) {}
    void SetDefaults() override;

    CSectionRepetitionRule m_repetition;
    CSectionLocationRule m_location;
};

// SI_repetition_error: named table repetition rules, visited in name order.
class CTableIndicator : public CBaseIndicator {
public:
    explicit CTableIndicator(std::uint32_t number) : CBaseIndicator(number, kTable) {}
    void SetDefaults() override;

    std::map<std::u16string, CTableRepetitionRule> m_rules;
};

// An indicator with one limit (PCR and PTS indicators).
class CLimitIndicator : public CBaseIndicator {
public:
    using CBaseIndicator::CBaseIndicator;
    void SetDefaults() override;

    std::int32_t m_limit = -1;
};

class CTsSyncLoss : public CBaseIndicator { public: CTsSyncLoss() : CBaseIndicator(kTsSyncLoss) {} };
class CSyncByteError : public CBaseIndicator { public: CSyncByteError() : CBaseIndicator(kSyncByteError) {} };
class CPatError2 : public CSectionIndicator { public: CPatError2() : CSectionIndicator(kPatError2) {} };
class CCcError : public CBaseIndicator { public: CCcError() : CBaseIndicator(kCcError) {} };
class CPmtError2 : public CSectionIndicator { public: CPmtError2() : CSectionIndicator(kPmtError2) {} };

class CPidError : public CBaseIndicator {
public:
    CPidError() : CBaseIndicator(kPidError) {}
    void SetDefaults() override;
    std::int32_t m_timeOutMs = -1;
    std::map<std::int32_t, CStreamTypeTimeOut> m_streamTypeTimeOuts;
};

class CTransportError : public CBaseIndicator { public: CTransportError() : CBaseIndicator(kTransportError) {} };

class CCrcError : public CBaseIndicator {
public:
    CCrcError() : CBaseIndicator(kCrcError) {}
    void SetDefaults() override;
    SortedList<CSectionIdentifier> m_identifiers;
};

class CPcrRepetitionError : public CLimitIndicator { public: CPcrRepetitionError() : CLimitIndicator(kPcrRepetitionError) {} };
class CPcrDiscIndError : public CLimitIndicator { public: CPcrDiscIndError() : CLimitIndicator(kPcrDiscIndError) {} };
class CPcrAccuracyError : public CLimitIndicator { public: CPcrAccuracyError() : CLimitIndicator(kPcrAccuracyError) {} };
class CPtsError : public CLimitIndicator { public: CPtsError() : CLimitIndicator(kPtsError) {} };
class CCatError : public CSectionIndicator { public: CCatError() : CSectionIndicator(kCatError) {} };
class CNitActualError : public CSectionIndicator { public: CNitActualError() : CSectionIndicator(kNitActualError) {} };
class CNitOtherError : public CSectionIndicator { public: CNitOtherError() : CSectionIndicator(kNitOtherError) {} };
class CSiRepetitionError : public CTableIndicator { public: CSiRepetitionError() : CTableIndicator(kSiRepetitionError) {} };
class CBufferError : public CBaseIndicator { public: CBufferError() : CBaseIndicator(kBufferError) {} };

class CUnrefPid : public CBaseIndicator {
public:
    CUnrefPid() : CBaseIndicator(kUnrefPid) {}
    void SetDefaults() override;
    // True when the PID lies in an excluded range (enabled flags play no part).
    bool IsExcludedPid(std::int32_t pid) const { return m_excluded.Holds(pid); }
    std::int32_t m_timeOutMs = -1;
    CSortedSelRangeList m_excluded;
};

class CSdtActualError : public CSectionIndicator { public: CSdtActualError() : CSectionIndicator(kSdtActualError) {} };
class CSdtOtherError : public CSectionIndicator { public: CSdtOtherError() : CSectionIndicator(kSdtOtherError) {} };
class CEitActualError : public CSectionIndicator { public: CEitActualError() : CSectionIndicator(kEitActualError) {} };
class CEitOtherError : public CSectionIndicator { public: CEitOtherError() : CSectionIndicator(kEitOtherError) {} };
class CEitPfError : public CBaseIndicator { public: CEitPfError() : CBaseIndicator(kEitPfError) {} };
class CRstError : public CSectionIndicator { public: CRstError() : CSectionIndicator(kRstError) {} };
class CTdtError : public CSectionIndicator { public: CTdtError() : CSectionIndicator(kTdtError) {} };
class CEmptyBufError : public CBaseIndicator { public: CEmptyBufError() : CBaseIndicator(kEmptyBufError) {} };
class CDataDelayError : public CBaseIndicator { public: CDataDelayError() : CBaseIndicator(kDataDelayError) {} };

// A priority group: switching it off switches off all its indicators.
class CBasePriority {
public:
    CBasePriority() = default;
    CBasePriority(const CBasePriority&) = default;
    CBasePriority& operator=(const CBasePriority&) = default;
    virtual ~CBasePriority() = default;

    // Points every indicator of the group back at this group.
    virtual void BindIndicators() = 0;
    // The group's indicator of that number; null for numbers of other groups.
    virtual CBaseIndicator* GetIndicator(int number) = 0;
    const CBaseIndicator* GetIndicator(int number) const { return const_cast<CBasePriority*>(this)->GetIndicator(number); }
    // Binds, enables the group and puts every indicator in its default state.
    virtual void SetDefaults();

    std::int32_t m_override = kExtendExisting;
    bool m_enabled = true;
};

class CPriority1 : public CBasePriority {
public:
    CPriority1() { CPriority1::BindIndicators(); }
    void BindIndicators() override;
    CBaseIndicator* GetIndicator(int number) override;

    CTsSyncLoss m_tsSyncLoss;
    CSyncByteError m_syncByteError;
    CPatError2 m_patError2;
    CCcError m_ccError;
    CPmtError2 m_pmtError2;
    CPidError m_pidError;
};

class CPriority2 : public CBasePriority {
public:
    CPriority2() { CPriority2::BindIndicators(); }
    void BindIndicators() override;
    CBaseIndicator* GetIndicator(int number) override;

    CTransportError m_transportError;
    CCrcError m_crcError;
    CPcrRepetitionError m_pcrRepetitionError;
    CPcrDiscIndError m_pcrDiscIndError;
    CPcrAccuracyError m_pcrAccuracyError;
    CPtsError m_ptsError;
    CCatError m_catError;
};

class CPriority3 : public CBasePriority {
public:
    CPriority3() { CPriority3::BindIndicators(); }
    void BindIndicators() override;
    CBaseIndicator* GetIndicator(int number) override;

    CNitActualError m_nitActualError;
    CNitOtherError m_nitOtherError;
    CSiRepetitionError m_siRepetitionError;
    CBufferError m_bufferError;
    CUnrefPid m_unrefPid;
    CSdtActualError m_sdtActualError;
    CSdtOtherError m_sdtOtherError;
    CEitActualError m_eitActualError;
    CEitOtherError m_eitOtherError;
    CEitPfError m_eitPfError;
    CRstError m_rstError;
    CTdtError m_tdtError;
    CEmptyBufError m_emptyBufError;
    CDataDelayError m_dataDelayError;
};

} // namespace Tr101290
