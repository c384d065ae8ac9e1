#pragma once
// ZqDemodPars: how a receiver is to demodulate: a modulation type and that type's parameter record
// (one record per object, always of the type's shape, copied deeply). Its XML form is
// "ZqDemodPars"; CheckValidity holds the range rules; the classic form is four integers.

#include "Zqapi/values/ZqXml.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Zqapi {

// Modulation types.
enum : std::int32_t {
    ZQ_MOD_NONE = -1,
    ZQ_MOD_DVBS = 0,
    ZQ_MOD_QAM = 3,
    ZQ_MOD_QAM16 = 4,
    ZQ_MOD_QAM32 = 5,
    ZQ_MOD_QAM64 = 6,
    ZQ_MOD_QAM128 = 7,
    ZQ_MOD_QAM256 = 8,
    ZQ_MOD_DVBT = 9,
    ZQ_MOD_ATSC = 10,
    ZQ_MOD_DVBT2 = 11,
    ZQ_MOD_ISDBT = 12,
    ZQ_MOD_IQ = 15,
    ZQ_MOD_IQ4807 = 16,
    ZQ_MOD_S2_QPSK = 32,
    ZQ_MOD_S2_8PSK = 33,
    ZQ_MOD_S2_16APSK = 34,
    ZQ_MOD_S2_32APSK = 35,
    ZQ_MOD_S2_UNKNOWN = 37,
    ZQ_MOD_T2MI = 51,
    ZQ_MOD_DVBC2 = 52,
    ZQ_MOD_DAB = 53,
    ZQ_MOD_QAM_B = 54,
    ZQ_MOD_S2X_8APSK_L = 60,
    ZQ_MOD_S2X_16APSK_L = 61,
    ZQ_MOD_S2X_32APSK_L = 62,
    ZQ_MOD_S2X_64APSK = 63,
    ZQ_MOD_S2X_64APSK_L = 64,
    ZQ_MOD_S2X_128APSK = 65,
    ZQ_MOD_S2X_256APSK = 66,
    ZQ_MOD_S2X_256APSK_L = 67,
    ZQ_MOD_ATSC3 = 69,
    ZQ_MOD_ATSC3_STLTP = 72,
    ZQ_MOD_IQ_2 = 78126315,  // second code of IQ samples; written as 15
};

struct ZqDemodParsDvbS {
    std::int32_t m_CodeRate = 0;
    std::int32_t m_SpecInv = 0;
    std::int32_t m_SymRate = 0;
    bool operator==(const ZqDemodParsDvbS&) const = default;
};

struct ZqDemodParsQam {
    std::int32_t m_Annex = 0;         // J.83 annex: 1 C, 2 A, 3 B
    std::int32_t m_Interleaving = 0;  // annex B only
    std::int32_t m_SymRate = 0;
    bool operator==(const ZqDemodParsQam&) const = default;
};

struct ZqDemodParsDvbT {
    std::int32_t m_CodeRate = 0;
    std::int32_t m_Bandwidth = 0;
    std::int32_t m_Constellation = 0;
    std::int32_t m_GuardInterval = 0;
    std::int32_t m_Interleaving = 0;
    std::int32_t m_TransmissionMode = 0;
    bool operator==(const ZqDemodParsDvbT&) const = default;
};

struct ZqDemodParsAtsc {
    std::int32_t m_Constellation = 0;
    bool operator==(const ZqDemodParsAtsc&) const = default;
};

struct ZqDemodParsDvbT2 {
    std::int32_t m_Bandwidth = 0;
    std::int32_t m_T2Profile = 0;
    bool operator==(const ZqDemodParsDvbT2&) const = default;
};

struct ZqDemodParsIsdbt {
    std::int32_t m_Bandwidth = 0;
    std::int32_t m_SubChannel = 22;  // not in the XML form
    std::int32_t m_NumSegments = 0;
    bool operator==(const ZqDemodParsIsdbt&) const = default;
};

struct ZqDemodParsIq {
    std::int32_t m_Bandwidth = 0;
    std::int32_t m_IqDataType = 0;
    std::int32_t m_SampleRate = 0;
    bool operator==(const ZqDemodParsIq&) const = default;
};

struct ZqIqFilterCoef {
    std::int32_t m_Index = 0;
    double m_Coef = 0.0;
    bool operator==(const ZqIqFilterCoef&) const = default;
};

struct ZqDemodParsIq4807 {
    std::int32_t m_IqFr = 0;
    std::vector<ZqIqFilterCoef> m_Filter;
    double m_Sf = 0.0;
    std::int32_t m_SampleRate = 0;
    std::int32_t m_Std = 0;
    std::int32_t m_TunerBandwidth = 0;
    std::int32_t m_If = 0;
    std::int32_t m_Lpfcu = 0;
    std::int32_t m_Lpfof = 0;
    std::int32_t m_Hp = 0;
    std::int32_t m_Dcn = 0;
    std::int32_t m_Ifn = 0;
    std::int32_t m_Ifn2r = 0;
    bool operator==(const ZqDemodParsIq4807&) const = default;
};

struct ZqS2McsEntry {
    bool m_Enable = false;
    std::int32_t m_Snr = 0;
    bool operator==(const ZqS2McsEntry&) const = default;
};

struct ZqDemodParsDvbS2 {
    std::int32_t m_CodeRate = 0;
    std::int32_t m_Pilots = 0;
    std::int32_t m_SpecInv = 0;
    std::int32_t m_FecFrame = 0;
    std::int32_t m_SymRate = 0;
    bool m_Am = false;
    std::int32_t m_Hm = 5;
    // Key: (modulation type, code rate), ordered by modulation type, then code rate.
    std::map<std::pair<std::int32_t, std::int32_t>, ZqS2McsEntry> m_Mcs;
    bool operator==(const ZqDemodParsDvbS2&) const = default;
};

struct ZqDemodParsType51 {
    std::int32_t m_Bandwidth = 0;
    std::int32_t m_UsePid2 = 0;
    std::int32_t m_Pid = -1;
    std::int32_t m_Pid2 = -1;
    bool operator==(const ZqDemodParsType51&) const = default;
};

struct ZqDemodParsDvbC2 {
    std::int32_t m_Bandwidth = 0;  // MHz: 6 or 8
    bool m_Sl1p2 = false;
    bool operator==(const ZqDemodParsDvbC2&) const = default;
};

struct ZqDemodParsDab {
    bool operator==(const ZqDemodParsDab&) const = default;
};

struct ZqDemodParsAtsc3 {
    std::int32_t m_Bandwidth = 0;
    bool m_Ainca = false;
    bool operator==(const ZqDemodParsAtsc3&) const = default;
};

class ZqDemodPars {
public:
    ZqDemodPars() = default;
    ZqDemodPars(const ZqDemodPars&) = default;
    ZqDemodPars& operator=(const ZqDemodPars&) = default;
    ~ZqDemodPars() = default;

    // Frees the record; type -1.
    void Clear();
    // The same type keeps its record; another valid type gets a fresh record with initial values;
    // an unknown type gives ZQAPI_E_INVALID_MODTYPE and an empty object.
    ZQAPI_RESULT SetModType(std::int32_t type);
    std::int32_t GetModType() const noexcept { return m_ModType; }
    static bool IsValidModType(std::int32_t type) noexcept;

    bool IsDvbS() const noexcept { return m_ModType == ZQ_MOD_DVBS; }
    bool IsQam() const noexcept;
    bool IsQamAnnexAOrC() const noexcept;
    bool IsQamAnnexB() const noexcept;
    bool IsDvbT() const noexcept { return m_ModType == ZQ_MOD_DVBT; }
    bool IsAtsc() const noexcept { return m_ModType == ZQ_MOD_ATSC; }
    bool IsT2() const noexcept { return m_ModType == ZQ_MOD_DVBT2; }
    bool IsIsdbt() const noexcept { return m_ModType == ZQ_MOD_ISDBT; }
    bool IsIq() const noexcept { return m_ModType == ZQ_MOD_IQ || m_ModType == ZQ_MOD_IQ_2; }
    bool IsIq4807() const noexcept { return m_ModType == ZQ_MOD_IQ4807; }
    bool IsS2() const noexcept;
    bool IsModType51() const noexcept { return m_ModType == ZQ_MOD_T2MI; }
    bool IsC2() const noexcept { return m_ModType == ZQ_MOD_DVBC2; }
    bool IsDab() const noexcept { return m_ModType == ZQ_MOD_DAB; }
    bool IsAtsc3() const noexcept { return m_ModType == ZQ_MOD_ATSC3; }
    bool IsModType72() const noexcept { return m_ModType == ZQ_MOD_ATSC3_STLTP; }

    // The record when the type matches, else null; the object keeps ownership.
    ZqDemodParsDvbS* GetDvbSPars() { return IsDvbS() ? std::get_if<ZqDemodParsDvbS>(&m_Pars) : nullptr; }
    ZqDemodParsQam* GetQamPars() { return IsQam() ? std::get_if<ZqDemodParsQam>(&m_Pars) : nullptr; }
    ZqDemodParsDvbT* GetDvbTPars() { return IsDvbT() ? std::get_if<ZqDemodParsDvbT>(&m_Pars) : nullptr; }
    ZqDemodParsAtsc* GetAtscPars() { return IsAtsc() ? std::get_if<ZqDemodParsAtsc>(&m_Pars) : nullptr; }
    ZqDemodParsDvbT2* GetT2Pars() { return IsT2() ? std::get_if<ZqDemodParsDvbT2>(&m_Pars) : nullptr; }
    ZqDemodParsIsdbt* GetIsdbtPars() { return IsIsdbt() ? std::get_if<ZqDemodParsIsdbt>(&m_Pars) : nullptr; }
    ZqDemodParsIq* GetIqPars() { return IsIq() ? std::get_if<ZqDemodParsIq>(&m_Pars) : nullptr; }
    ZqDemodParsIq4807* GetIq4807Pars() { return IsIq4807() ? std::get_if<ZqDemodParsIq4807>(&m_Pars) : nullptr; }
    ZqDemodParsDvbS2* GetS2Pars() { return IsS2() ? std::get_if<ZqDemodParsDvbS2>(&m_Pars) : nullptr; }
    ZqDemodParsType51* GetModType51Pars() { return IsModType51() ? std::get_if<ZqDemodParsType51>(&m_Pars) : nullptr; }
    ZqDemodParsDvbC2* GetC2Pars() { return IsC2() ? std::get_if<ZqDemodParsDvbC2>(&m_Pars) : nullptr; }
    ZqDemodParsDab* GetDabPars() { return IsDab() ? std::get_if<ZqDemodParsDab>(&m_Pars) : nullptr; }
    ZqDemodParsAtsc3* GetAtsc3Pars() { return IsAtsc3() ? std::get_if<ZqDemodParsAtsc3>(&m_Pars) : nullptr; }
    ZqDemodParsAtsc3* GetModType72Pars() { return IsModType72() ? std::get_if<ZqDemodParsAtsc3>(&m_Pars) : nullptr; }
    const ZqDemodParsDvbS* GetDvbSPars() const { return const_cast<ZqDemodPars*>(this)->GetDvbSPars(); }
    const ZqDemodParsQam* GetQamPars() const { return const_cast<ZqDemodPars*>(this)->GetQamPars(); }
    const ZqDemodParsDvbT* GetDvbTPars() const { return const_cast<ZqDemodPars*>(this)->GetDvbTPars(); }
    const ZqDemodParsIq* GetIqPars() const { return const_cast<ZqDemodPars*>(this)->GetIqPars(); }
    const ZqDemodParsIq4807* GetIq4807Pars() const { return const_cast<ZqDemodPars*>(this)->GetIq4807Pars(); }
    const ZqDemodParsDvbS2* GetS2Pars() const { return const_cast<ZqDemodPars*>(this)->GetS2Pars(); }
    const ZqDemodParsAtsc3* GetAtsc3Pars() const { return const_cast<ZqDemodPars*>(this)->GetAtsc3Pars(); }
    const ZqDemodParsAtsc3* GetModType72Pars() const { return const_cast<ZqDemodPars*>(this)->GetModType72Pars(); }

    // ZQAPI_OK, or the code of the first range rule the parameters break.
    ZQAPI_RESULT CheckValidity() const;

    // The classic form: type and three packed parameters (first-generation standards only).
    ZQAPI_RESULT FromLegacyDemodControl(std::int32_t type, std::int32_t par0, std::int32_t par1, std::int32_t par2);
    ZQAPI_RESULT ToLegacyDemodControl(std::int32_t& type, std::int32_t& par0, std::int32_t& par1,
                                      std::int32_t& par2) const;

    // The "ZqDemodPars" form.
    ZQAPI_RESULT ToXml(std::u16string& out) const;
    ZQAPI_RESULT FromXml(const std::u16string& text);
    ZQAPI_RESULT WriteTo(ZqXmlWriter& w) const;
    ZQAPI_RESULT ReadFrom(const ZqXmlReader& r, int node);

    bool operator==(const ZqDemodPars&) const = default;

private:
    using Record = std::variant<std::monostate, ZqDemodParsDvbS, ZqDemodParsQam, ZqDemodParsDvbT, ZqDemodParsAtsc,
                                ZqDemodParsDvbT2, ZqDemodParsIsdbt, ZqDemodParsIq, ZqDemodParsIq4807,
                                ZqDemodParsDvbS2, ZqDemodParsType51, ZqDemodParsDvbC2, ZqDemodParsDab,
                                ZqDemodParsAtsc3>;
    std::int32_t m_ModType = ZQ_MOD_NONE;
    Record m_Pars;
};

// The DVB-S2 modulation-and-coding table's accepted pairs: true when `codeRate` is a code rate of
// modulation `modType` in an MCS entry (a MODCOD of the DVB-S2/S2X standards).
bool IsValidS2McsPair(std::int32_t modType, std::int32_t codeRate) noexcept;
// True when `modType` has a row in that table.
bool HasS2McsRow(std::int32_t modType) noexcept;

}  // namespace Zqapi
