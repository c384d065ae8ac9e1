#pragma once
// The modulation parameter bridge: turns one modulation control into the kit's modulator class
// and a filled parameter structure, on which the kit's modulator-side operations (checks, derived
// values, rates) then work. Always a short-lived local object of the one call that made it.

#include "Zqapi/os/ModLimits.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/swdemod/ModControl.h"
#include "platform/modkit/KitModulator.h"

#include <string>

namespace Zqapi {

// The pair the bridge hands out: the kit class and the parameter structure built for it.
struct KitModulator {
    Modkit::KitModClass m_Class = Modkit::KitModClass::None;
    Modkit::KitModParams m_Pars;
};

class ModPars {
public:
    ModPars() = default;
    // Takes the control's type, extra values, record and RF frequency; nothing else of it.
    explicit ModPars(const ModControl& control);
    virtual ~ModPars() = default;
    ModPars(const ModPars&) = delete;
    ModPars& operator=(const ModPars&) = delete;

    // Stores a new control (ModControl::Set's result) and drops an earlier conversion.
    ZQAPI_RESULT SetModControl(int modType, int extra0, int extra1, int extra2, const void* record);
    // The converted pair, null when the control cannot be converted. Valid until the next
    // SetModControl or the bridge's end. Converts once; later calls return the same pair.
    KitModulator* GetConvertedPars();
    // The result of the last failed conversion (ZQAPI_OK before any).
    ZQAPI_RESULT LastError() const noexcept { return m_LastError; }
    const ModControl& Control() const noexcept { return m_Control; }

    // The correction of a port's maximum output level for the stored modulation, given the port's
    // "MOD_HW_SYM_SAMP_GEN" property.
    int GetLevelOffset(int symSampGen) const;

    // The kit class of a modulation type and annex code (None for a type without one).
    static Modkit::KitModClass ClassOf(const ModControl& control) noexcept;

private:
    ZQAPI_RESULT FillKitPars(KitModulator& kit);
    static ZQAPI_RESULT FillAtsc3(const ModControl& c, Modkit::KitModParams& k);
    static ZQAPI_RESULT FillDvbT2(const ModControl& c, Modkit::KitModParams& k);
    static ZQAPI_RESULT FillDvbC2(const ModControl& c, Modkit::KitModParams& k);
    static ZQAPI_RESULT FillListStandards(const ModControl& c, Modkit::KitModParams& k);
    void Release();

    ModControl m_Control;
    bool m_Converted = false;
    KitModulator m_Kit;
    ZQAPI_RESULT m_LastError = ZQAPI_OK;
};

// The kit's TS rate of stream `stream` for a control: ZQAPI_OK with the rate in bits per second,
// ZQAPI_E_INVALID_PARS when the control does not convert, ZQAPI_E_NOT_SUPPORTED when the kit has
// no rate for the class.
ZQAPI_RESULT ModTsRate(const ModControl& control, int stream, std::int64_t& num, std::int64_t& den);

// A limit of a modulator port for given modulation parameters: the parameters are checked first,
// then the plain limit is read, except for the maximum level (code 1), which is the port's
// "MOD_LEVEL_MAX" (on a 5869 device the level at the parameters' carrier frequency) corrected by
// GetLevelOffset. `deviceType` is the device's type number (-1 for a device with a HAL) and
// `subType` its sub-type.
ZQAPI_RESULT GetModLimitForPars(ModPropertyReader read, void* user, int port, int code, bool tx16MHz,
                                const ModControl& pars, int deviceType, int subType, std::int32_t& value);

// A property reader over the built-in table for a second-generation device of a type and sub-type.
struct BuiltInModDevice {
    int m_Type;
    int m_SubType;
    static ZQAPI_RESULT Read(void* user, int port, const char* name, std::int64_t& value);
};

// An ATSC 3.0 complaint of the kit, which names a kit field, as the record's field name and the
// result code it stands for; false for a kit field the table does not know.
bool Atsc3KitFieldToZqapi(const char* kitField, std::string& field, ZQAPI_RESULT& code);

}  // namespace Zqapi
