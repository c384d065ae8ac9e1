#pragma once
// The "Decoding" ribbon category of every input kind but OTT: the service selection panel
// (start/stop, programme, video and audio stream, zap), the AC-4 decoder settings panel and the
// display settings panel (full screen and its monitor). The MPEG-H panel is made and removed
// with MPEG-H decoding, straight into the category, outside its panel list.
//
// Combo items carry an item value each; the panels select items by value, never by position.

#include "Quillonview/app/RibbonModel.h"
#include "Quillonview/app/RibbonPanelRecords.h"
#include "Quillonview/tsanalysis/Pid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IDecService;

namespace DecodingIds {
constexpr uint32_t kStartStop = 32972;
constexpr uint32_t kProgram = 32973;
constexpr uint32_t kVideo = 32974;
constexpr uint32_t kAudio = 32975;
constexpr uint32_t kZapNext = 32976;
constexpr uint32_t kZapPrevious = 32977;
constexpr uint32_t kRefill = 32978;
constexpr uint32_t kFullScreen = 32980;
constexpr uint32_t kMonitor = 32981;
constexpr uint32_t kMonitorList = 32982;
constexpr uint32_t kAc4Fill = 32775;
constexpr uint32_t kAc4OutputConfig = 32776;
constexpr uint32_t kAc4Drc = 32777;
constexpr uint32_t kAc4AssociatedMix = 32778;
constexpr uint32_t kAc4Presentation = 32779;
constexpr uint32_t kAc4Gain = 32780;
constexpr uint32_t kAc4DialogEnhancement = 32781;
constexpr uint32_t kAc4Loudness = 32782;
constexpr uint32_t kAc4IeqProfile = 32783;
constexpr uint32_t kAc4IeqStrength = 32784;
constexpr uint32_t kAc4SpeakerVirtualizer = 32787;
constexpr uint32_t kMpegHSettings = 60406;
}  // namespace DecodingIds

struct RibbonCmdParamDecode : RibbonCmdParamDecodeBase {
    explicit RibbonCmdParamDecode(int32_t value = 1) : RibbonCmdParamDecodeBase(5, value) {}
    const std::map<int32_t, std::unique_ptr<IDecService>>* services = nullptr;
    IDecService* service = nullptr;  // the selected decode service
    int32_t inputKind = 0;
    // What the ribbon writes back.
    int32_t programId = -1;
    int32_t videoId = -1;
    int32_t audioId = -1;
};

// One presentation of an AC-4 table of contents, as the panel lists it.
struct Ac4PresentationEntry {
    std::u16string label;
    int32_t number = 0;
};

// The AC-4 decoder settings, in the order the decoder takes them.
struct Ac4Settings {
    int32_t outputChannelConfig = 512;
    int32_t presentation = 0;
    int32_t gain = -31;
    int32_t dialogEnhancement = 0;
    bool drcEnabled = false;
    int32_t further = 0;
    int32_t ieqProfile = 0;
    int32_t ieqStrength = 10;
    int32_t speakerVirtualizer = 0;
    int32_t associatedMix = -32;
    bool loudness = true;
    bool operator==(const Ac4Settings&) const = default;
};

// The AC-4 settings the document keeps, and a copy of the record of the decoded audio PID (none
// when the PID is not known), taken under the document's lock. The document sends it with value 2.
struct RibbonCmdParamAc4 : RibbonCmdParam {
    static constexpr int32_t kKind = 11;
    explicit RibbonCmdParamAc4(int32_t value = 2) : RibbonCmdParam(kKind, value) {}
    Ac4Settings settings;
    std::optional<Pid> pid;
};

// Whether the PID record describes an AC-4 stream: stream type 32, or a private stream (6) whose
// descriptor announces AC-4.
bool IsAc4Pid(const Pid& pid);
// The presentations of the PID's AC-4 table of contents, as the presentation combo lists them.
std::vector<Ac4PresentationEntry> Ac4Presentations(const Pid& pid);

// A combo box whose items carry values.
struct ValueCombo {
    RibbonElement* element = nullptr;
    std::vector<int32_t> values;
    void Clear();
    void Add(std::u16string text, int32_t value);
    // Selects the item with that value; none when no item has it.
    bool SelectValue(int32_t value);
    // The selected item's value, or `fallback` without a selection.
    int32_t SelectedValue(int32_t fallback = -1) const;
    std::vector<std::u16string> Texts() const;
};

class DecodingPanel final : public PanelBase {
public:
    DecodingPanel() : PanelBase(u"Service Selection") {}
    bool Create(CategoryBase& owner) override;
    // The base's reset, then the button and the three combos none.
    void Reset() override;
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
    void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;

    ValueCombo& Programs() { return m_programs; }
    ValueCombo& Videos() { return m_videos; }
    ValueCombo& Audios() { return m_audios; }
    RibbonElement* StartStop() const { return m_startStop; }

private:
    void Refill(const RibbonCmdParamDecode& r);
    void RefreshStreams(const RibbonCmdParamDecode& r);

    std::u16string m_startText = u"Start decoding";
    std::u16string m_stopText = u"Stop decoding";
    int32_t m_decodingState = 0;
    RibbonElement* m_startStop = nullptr;
    ValueCombo m_programs, m_videos, m_audios;
};

class Ac4DecoderSettingsPanel final : public PanelBase {
public:
    Ac4DecoderSettingsPanel() : PanelBase(u"AC-4 Decoder Settings", 0x2000000) {}
    bool Create(CategoryBase& owner) override;
    // The base's reset, then the combos none.
    void Reset() override;
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
    void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;

    ValueCombo& Combo(uint32_t id);
    int32_t DrcMode() const { return m_drcMode; }

private:
    void Fill(const RibbonCmdParamAc4& r);
    void RebuildGain(int32_t mode);

    std::map<uint32_t, ValueCombo> m_combos;
    int32_t m_drcMode = 0;
    int32_t m_gainListMode = -1;
};

class DisplayPanel final : public PanelBase {
public:
    DisplayPanel() : PanelBase(u"Display Settings") {}
    bool Create(CategoryBase& owner) override;
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
    void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;
    // The base's, then the monitor combo forgotten.
    void Reset() override;
    ValueCombo& Monitors() { return m_monitors; }

private:
    ValueCombo m_monitors;
};

// The "MPEG-H" panel with its one "Settings" button; on screen from creation to destruction.
class MpegHSettingsPanel final : public PanelBase {
public:
    MpegHSettingsPanel() : PanelBase(u"MPEG-H") {}
    bool Create(CategoryBase& owner) override;
};

// The MPEG-H panel a decoding category adds straight into itself (one at most): made afresh in
// `panel` (null when the category refuses it), or taken away.
MpegHSettingsPanel* CreateMpegHPanelIn(CategoryBase& category, std::unique_ptr<MpegHSettingsPanel>& panel);
void RemoveMpegHPanelFrom(CategoryBase& category, std::unique_ptr<MpegHSettingsPanel>& panel);

class DecodingCategory final : public CategoryBase {
public:
    DecodingCategory() : CategoryBase(u"Decoding") {}
    bool CreatePanels() override;

    // Adds the MPEG-H panel straight into the category (one at most); RemoveMpegHPanel takes it
    // away again.
    MpegHSettingsPanel* CreateMpegHPanel();
    void RemoveMpegHPanel();
    MpegHSettingsPanel* MpegHPanel() const { return m_mpegH.get(); }

    DecodingPanel& Decoding() { return m_decoding; }
    Ac4DecoderSettingsPanel& Ac4() { return m_ac4; }
    DisplayPanel& Display() { return m_display; }

private:
    DecodingPanel m_decoding;
    Ac4DecoderSettingsPanel m_ac4;
    DisplayPanel m_display;
    std::unique_ptr<MpegHSettingsPanel> m_mpegH;
};
