#pragma once
// The "Decoding" tab of the OTT input kind: starting and stopping decoding and choosing which
// video and audio Representation plays, then the display settings. The combos are addressed by
// position: the document sends the Representation names and the positions playing in a
// RibbonCmdParamOttDecode and reads the chosen positions back from one.

#include "Quillonview/app/DecodingCategory.h"
#include "Quillonview/app/RibbonModel.h"

#include <memory>
#include <string>
#include <vector>

namespace OttDecodingIds {
constexpr uint32_t kStartStop = 33072;
constexpr uint32_t kVideo = 33074;
constexpr uint32_t kAudio = 33075;
constexpr uint32_t kRebuild = 33078;
}  // namespace OttDecodingIds

class OttDecodingPanel final : public PanelBase {
public:
    OttDecodingPanel() : PanelBase(u"Service Selection") {}
    bool Create(CategoryBase& owner) override;
    // The base's reset, then the element pointers null.
    void Reset() override
    {
        PanelBase::Reset();
        m_startStop = m_video = m_audio = nullptr;
    }
    // 33072 select the playing positions, 33074/33075 read the chosen position back (-1 when it
    // is not one of the names), 33078 rebuild both combos. Other records are ignored.
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
    // 33072: the start or stop text and image for the record's decoding state.
    void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;

    RibbonElement* StartStop() const { return m_startStop; }
    RibbonElement* VideoCombo() const { return m_video; }
    RibbonElement* AudioCombo() const { return m_audio; }

private:
    static void Fill(RibbonElement& combo, const std::vector<std::u16string>& names, const char16_t* none,
                     int32_t position);
    static int32_t Chosen(const RibbonElement* combo, const std::vector<std::u16string>& names);

    std::u16string m_startText = u"Start decoding";
    std::u16string m_stopText = u"Stop decoding";
    int32_t m_decodingState = 0;
    RibbonElement* m_startStop = nullptr;
    std::vector<std::u16string> m_videoNames;
    std::vector<std::u16string> m_audioNames;
    RibbonElement* m_video = nullptr;
    RibbonElement* m_audio = nullptr;
};

class OttDecodingCategory final : public CategoryBase {
public:
    OttDecodingCategory() : CategoryBase(u"Decoding") {}
    // Shown in the OTT mode only.
    bool CreatePanels() override;
    // Input-mode changes are not passed on to the panels.
    void OnInputModeChanged(int32_t, int32_t) override {}
    OttDecodingPanel& Decoding() { return m_decoding; }
    DisplayPanel& Display() { return m_display; }

    // The MPEG-H panel of an OTT input, as the transport-stream tab has one (one at most).
    MpegHSettingsPanel* CreateMpegHPanel();
    void RemoveMpegHPanel();
    MpegHSettingsPanel* MpegHPanel() const { return m_mpegH.get(); }

private:
    OttDecodingPanel m_decoding;
    DisplayPanel m_display;
    std::unique_ptr<MpegHSettingsPanel> m_mpegH;
};
