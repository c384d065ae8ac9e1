#pragma once
// Whether a row configuration can be received (input) or sent (output) on a row's video
// standard: the checks the stages run on every row before a process starts.

#include "Zqapi/public/ZqMxRowConfig.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

namespace Zqapi {

class MxRowChecks {
public:
    MxRowChecks(const MxVidStdPropsSdi& standard, bool input) : m_Std(standard), m_Input(input) {}
    virtual ~MxRowChecks() = default;

    // The row enabled (ZQAPI_E_NOT_SUPPORTED), raw SDI alone (ZQAPI_E_CONFIG_RAW), a valid
    // standard (ZQAPI_E_NO_VIDSTD), then each enabled part in the order raw, video, audio, aux;
    // the first failure.
    ZQAPI_RESULT CheckRowConfig(const ZqMxRowConfig& config) const;

    // The raw mode 0, then the raw region.
    virtual ZQAPI_RESULT CheckRawConfig(const ZqMxRowConfig& config) const;
    // One link of a standard that is not a 2160-line one, the lines within the frame, the line
    // alignment and the symbol format (ZQAPI_E_CONFIG_RAW_SDI).
    virtual ZQAPI_RESULT CheckRawSdiConfig(const ZqMxRawRegion& raw) const;
    virtual ZQAPI_RESULT CheckVideoConfig(const MxDmaRegion& video, bool zeroCopy) const;
    // Channel numbers within the standard's channels and named once, the values of every
    // channel, groups of four taken whole (ZQAPI_E_CONFIG_AUDIO).
    virtual ZQAPI_RESULT CheckAudioConfig(const ZqMxAudioChannelConfig& defaults,
                                          const std::vector<ZqMxAudioChannelConfig>& channels) const;
    // The value that must be 0 (ZQAPI_E_CONFIG_AUX), then the services.
    virtual ZQAPI_RESULT CheckAuxPart(const ZqMxRowConfig& config) const;
    virtual ZQAPI_RESULT CheckAuxConfig(const ZqMxRowConfig& config) const;

private:
    // A field's region: the first line within the field, the count -1 or within it; with
    // scaling the whole field.
    static bool FieldFits(std::int32_t first, std::int32_t count, std::int32_t fieldLines, bool scaled);
    bool RawVbiLinesFit(const std::vector<std::int32_t>& lines) const;
    bool VbiLinesFit(const std::int32_t lines[2]) const;

    const MxVidStdPropsSdi& m_Std;
    bool m_Input;
};

}  // namespace Zqapi
