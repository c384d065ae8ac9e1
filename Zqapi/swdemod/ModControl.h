#pragma once
// One modulation control of a ZQAPI modulator: the modulation type, the three packed extra
// values, the owned per-standard record and the settings of the output (SFN, symbol rate, TS
// rate, channel model, carrier ID, RF frequency, TX mode). ModPars converts one for the kit;
// CheckValidity decides whether the modulators accept it.

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/swdemod/ModRecords.h"
#include "Zqapi/swdemod/ZqDvbT2Pars.h"

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

namespace Zqapi {

struct ModChannelModel {
    bool m_Enabled = false;
    double m_Value = 6.0;
    bool m_Flag2 = false;
    std::vector<std::array<double, 5>> m_Paths;
};

class ModControl {
public:
    using Record = std::variant<std::monostate, ZqDvbTPars, ZqDvbS2ModPars, ZqIqModPars, ZqIsdbtPars, ZqIsdbsPars,
                                ZqIsdbS3Pars, ZqCmmbPars, ZqDrmPars, ZqAtsc3StlPars, ZqIsdbTmmPars, ZqDvbS2MultiPars,
                                ZqAtsc3Pars, ZqDvbT2Pars, ZqDvbC2Pars>;

    // Stores the type and its record: a copy of `record` (the caller's object of the type's
    // record class), or one built from the extra values where the type allows it, or the extra
    // values themselves for a type without record. ZQAPI_E_INVALID_MODPARS: a required record is
    // missing (the type stays stored without one). The symbol rate and TS rate are reset.
    ZQAPI_RESULT Set(int modType, int extra0, int extra1, int extra2, const void* record);
    void ReleaseRecord() { m_Record = std::monostate{}; }
    ZQAPI_RESULT CheckValidity() const;

    // The record of type T, null when the control holds another (or none).
    template <class T>
    const T* Get() const noexcept { return std::get_if<T>(&m_Record); }
    bool HasRecord() const noexcept { return !std::holds_alternative<std::monostate>(m_Record); }

    // ---- type tests (the annex code is extra value 0 AND 0xF) ----
    int AnnexCode() const noexcept { return m_ParXtra[0] & 0xF; }
    bool IsQam() const noexcept;
    bool IsQamAC() const noexcept { return m_ModType >= 3 && m_ModType <= 8 && (AnnexCode() == 1 || AnnexCode() == 2); }
    bool IsQamA() const noexcept { return m_ModType >= 3 && m_ModType <= 8 && AnnexCode() == 2; }
    bool IsQamC() const noexcept { return m_ModType >= 3 && m_ModType <= 8 && AnnexCode() == 1; }
    bool IsQamB() const noexcept { return (m_ModType == 6 || m_ModType == 8) && AnnexCode() == 3; }
    bool NeedsDvbS2X() const noexcept;
    bool IsDvbS2Low() const noexcept { return (m_ModType == 32 || m_ModType == 33) && !NeedsDvbS2X(); }
    bool IsDvbS2High() const noexcept { return (m_ModType == 34 || m_ModType == 35) && !NeedsDvbS2X(); }
    bool IsSymbolRateStandard() const noexcept;
    // The DVB-S2 record when the type is of the DVB-S2 family, else null.
    const ZqDvbS2ModPars* S2Record() const noexcept;

    static bool IsS2Type(int t) noexcept { return (t >= 32 && t <= 35) || (t >= 57 && t <= 67); }
    static bool IsIqType(int t) noexcept { return t == 15 || t == 78126315 || t == 78126316; }

    int m_ModType = -1;
    std::array<int, 3> m_ParXtra{-1, -1, -1};
    Record m_Record;
    int m_SfnMode = 0;
    int m_SfnTimeOffset = 0;
    int m_SfnTimeDiff = 5;
    int m_SymRate = -1;
    std::int32_t m_TsRateNum = -1;
    std::int32_t m_TsRateDen = 1;
    bool m_ChannelModelOn = false;
    std::int64_t m_Value64 = 0;
    std::array<ModChannelModel, 16> m_ChannelModels{};
    bool m_ChannelFlag1 = false;
    bool m_ChannelFlag2 = false;
    std::vector<std::int32_t> m_ChannelEntries;
    std::int32_t m_ChannelValue = -9999;
    double m_RfFreq = 0.0;
    std::array<std::uint8_t, 12> m_S2ExtraBytes{};
    ZqCidPars m_Cid;
    int m_TxMode = 17;

private:
    void SetDefaultSymbolRate();
};

}  // namespace Zqapi
