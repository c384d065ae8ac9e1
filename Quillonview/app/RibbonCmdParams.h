#pragma once
// The parameter records that carry the program's state to the ribbon panels and the user's
// choices back (RibbonBar::SendCmdParam, direction 0 show, 1 take over). A record lives for one
// send on the sender's stack and never owns what it points to. Kind numbers are not unique:
// receivers tell records apart by their class (dynamic_cast), and look at the kind only where a
// panel takes several classes. The address and adapter records (kinds 2 and 4) are in
// HomeCategory.h beside the panel that reads them.

#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/RibbonModel.h"
#include "Quillonview/app/RibbonPanelRecords.h"
#include "Quillonview/foundation/Alias.h"
#include "Quillonview/inputs/MessagePayloads.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// RF tuning commands: the current record when it is a receiver record (kind 0 or 9).
struct RibbonCmdParamTune : RibbonCmdParam {
    static constexpr int32_t kKind = 1;
    explicit RibbonCmdParamTune(GuiParams* current)
        : RibbonCmdParam(kKind),
          params(current && (current->Kind() == GuiParams::kRf || current->Kind() == GuiParams::kDabRf)
                     ? static_cast<GuiParamsRf*>(current)
                     : nullptr),
          atsc3(current && current->Kind() == GuiParams::kAtsc3Rf ? static_cast<GuiParamsAtsc3Rf*>(current) : nullptr)
    {
    }
    GuiParamsRf* params;
    // An ATSC 3.0 receiver's record: the main window changes it, the panel only shows it.
    GuiParamsAtsc3Rf* atsc3;
    bool frequencyLocked = false;
    // Set by the panel when it refused the value typed (the record kept its own): why.
    std::u16string refusal;
};

// The OTT address panel: the OTT record (kind 3 only) and a copy of the alias list.
struct RibbonCmdParamOttIp : RibbonCmdParam {
    static constexpr int32_t kKind = 3;
    RibbonCmdParamOttIp(GuiParams* current, std::vector<Alias> aliasList)
        : RibbonCmdParam(kKind),
          params(current && current->Kind() == GuiParams::kOtt ? static_cast<GuiParamsOtt*>(current) : nullptr),
          aliases(std::move(aliasList))
    {
    }
    GuiParamsOtt* params;
    std::vector<Alias> aliases;
};

// Carrier-ID search: running flag, progress 0-100, carriers found.
struct RibbonCmdParamCid : RibbonCmdParam {
    static constexpr int32_t kKind = 5;
    RibbonCmdParamCid() : RibbonCmdParam(kKind) {}
    bool running = false;
    int32_t progress = 0;
    int32_t found = 0;
};

// The DEPI sessions of the input and the selected one.
struct RibbonCmdParamDepi : RibbonCmdParam {
    static constexpr int32_t kKind = 12;
    RibbonCmdParamDepi() : RibbonCmdParam(kKind) {}
    int32_t selected = 0;
    std::vector<uint32_t> sessions;
};

// RF level (dBm) and MER (dB); NaN when unknown.
struct RibbonCmdParamRfStatus : RibbonCmdParam {
    static constexpr int32_t kKind = 13;
    RibbonCmdParamRfStatus(float lvl, float m) : RibbonCmdParam(kKind), level(lvl), mer(m) {}
    float level = std::numeric_limits<float>::quiet_NaN();
    float mer = std::numeric_limits<float>::quiet_NaN();
};

// Packet-capture address commands: the capture record and a copy of the alias list.
struct RibbonCmdParamPcap : RibbonCmdParam {
    static constexpr int32_t kKind = 14;
    RibbonCmdParamPcap(GuiParams* current, std::vector<Alias> aliasList)
        : RibbonCmdParam(kKind),
          params(current && current->Kind() == GuiParams::kPcap ? static_cast<GuiParamsPcap*>(current) : nullptr),
          aliases(std::move(aliasList))
    {
    }
    GuiParamsPcap* params;
    std::vector<Alias> aliases;
};

// SMPTE ST 2110 address commands: the record (kind 8 only) and a copy of the alias list.
struct RibbonCmdParamSmpte2110 : RibbonCmdParam {
    static constexpr int32_t kKind = 15;
    RibbonCmdParamSmpte2110(GuiParams* current, std::vector<Alias> aliasList)
        : RibbonCmdParam(kKind),
          params(current && current->Kind() == GuiParams::kSmpte2110 ? static_cast<GuiParamsSmpte2110*>(current)
                                                                     : nullptr),
          aliases(std::move(aliasList))
    {
    }
    GuiParamsSmpte2110* params;
    std::vector<Alias> aliases;
};

// The OTT decoding panel: the representations of the manifest by name and the playing ones by
// position (-1 none); the panel writes the operator's choice back as positions.
struct RibbonCmdParamOttDecode : RibbonCmdParamDecodeBase {
    static constexpr int32_t kKind = 6;
    RibbonCmdParamOttDecode() : RibbonCmdParamDecodeBase(kKind) {}
    std::vector<std::u16string> videoNames;
    std::vector<std::u16string> audioNames;
    int32_t video = -1;
    int32_t audio = -1;
};

// The DAB stream selection: the decodable services, the selection and the audio switch, each
// only when the analysis sent it.
struct RibbonCmdParamDab : RibbonCmdParam {
    static constexpr int32_t kKind = 17;
    RibbonCmdParamDab() : RibbonCmdParam(kKind) {}
    explicit RibbonCmdParamDab(const Dab::DabServiceListMsg& m)
        : RibbonCmdParam(kKind),
          entries(m.entriesPresent ? std::optional(m.entries) : std::nullopt),
          selection(m.selectionPresent ? std::optional(m.selected) : std::nullopt),
          audioOn(m.audioOnValid ? std::optional(m.audioOn) : std::nullopt)
    {
    }
    std::optional<std::vector<Dab::DabServiceEntry>> entries;
    std::optional<Dab::DabServiceEntry> selection;
    std::optional<bool> audioOn;
};

namespace RibbonIds {
constexpr uint32_t kCidSearchRunning = 33502;
constexpr uint32_t kCidProgress = 33507;
constexpr uint32_t kCidFound = 33508;
constexpr uint32_t kDabSelection = 60419;
constexpr uint32_t kRfStatus = 60414;
}  // namespace RibbonIds
