#pragma once
// The Home panels that choose what is analysed and steer the analysis: "Mode" (MPEG-TS, OTT,
// ATSC 3.0, SMPTE 2110, DAB), "TS Standard" (ATSC, DVB, ISDB), "ATSC 3.0 Standard" (A/300 or the
// Korean TTA variant) and "Settings" (freeze, refresh, reset). The panels only hold their
// elements; which command chooses which input kind, what is ticked and what is enabled is
// decided by ModeCommandRules for the main window.

#include "Quillonview/app/RibbonPanelRecords.h"

#include "Quillonview/inputs/Adapter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class MediaStandardPanel1 : public PanelBase {
public:
    MediaStandardPanel1() : PanelBase(u"Mode", 0) {}
    bool Create(CategoryBase& owner) override;
};

class MediaStandardPanel2 : public PanelBase {
public:
    MediaStandardPanel2() : PanelBase(u"TS Standard", 0x200) {}
    bool Create(CategoryBase& owner) override;
};

class MediaStandardPanel3 : public PanelBase {
public:
    MediaStandardPanel3() : PanelBase(u"ATSC 3.0 Standard", 0x800) {}
    bool Create(CategoryBase& owner) override;
};

// The Home category's "Settings" panel.
class SettingsPanel : public PanelBase {
public:
    SettingsPanel() : PanelBase(u"Settings", 0) {}
    bool Create(CategoryBase& owner) override;
};

// What the main window does with the mode and standard commands (33200-33210).
struct ModeCommandRules {
    // The last transport-stream kind (0-3) and ATSC 3.0 kind (5, 6) used.
    std::int32_t lastTsKind = 0;
    std::int32_t lastAtsc3Kind = 5;
    // The input kinds the adapters support, as the or of their masks (bit n for kind n).
    std::uint32_t supportedKinds = 0xFFFFFFFFu;

    // The input kind a command chooses; none for an id outside 33200-33210.
    std::optional<std::int32_t> KindFor(std::uint32_t id) const;
    bool IsChecked(std::uint32_t id, std::int32_t currentKind) const;
    bool IsEnabled(std::uint32_t id) const;
    // Remembers the kind as the last one of its family.
    void Remember(std::int32_t kind);
    // The input kinds an adapter list supports: the or of its adapters' masks (files: the four
    // transport-stream kinds and ATSC 3.0; hardware by its capabilities). Null entries count for
    // nothing.
    static std::uint32_t SupportedKinds(const std::vector<std::shared_ptr<const Adapter::Description>>& adapters);
};

// Freezing the screen updates: the text logged on each switch.
std::u16string_view FreezeMessage(bool frozen);
