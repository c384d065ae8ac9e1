#pragma once
// The Home panel "Decoding" of the DAB input: a combo box of the decodable audio services the
// analysis reports (one entry per programme service and audio component, in the analysis's
// order, shown "label (SubChId)") and a play/stop button. Choosing a service sends it to the
// analysis and switches the audio on; the button switches it off and on. A selection that the
// analysis no longer offers stays in the box with a leading "*" until a different list arrives.

#include "Quillonview/app/RibbonModel.h"
#include "Quillonview/inputs/MessagePayloads.h"

#include <cstdint>
#include <functional>
#include <vector>

struct RibbonCmdParamDab;

namespace RibbonIds {
constexpr uint32_t kDabServiceCombo = 60418;
constexpr uint32_t kDabAudioButton = 60420;
}  // namespace RibbonIds

namespace Dab {

class StreamSelPanel : public PanelBase {
public:
    static constexpr uint64_t kMask = 0x20000000;
    // Hands a message to the control thread; false when it was not taken (the panel then frees
    // the payload).
    using Poster = std::function<bool(uint32_t id, uint64_t wParam, uint64_t lParam)>;

    explicit StreamSelPanel(Poster post);
    bool Create(CategoryBase& owner) override;
    // The base's reset, then the element pointers null.
    void Reset() override
    {
        PanelBase::Reset();
        m_combo = m_button = nullptr;
    }
    // 60418 (the box's choice), 60420 (the button), 60419 (a RibbonCmdParamDab from the analysis).
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;

    const std::vector<DabServiceEntry>& List() const { return m_list; }
    const DabServiceEntry& Selection() const { return m_selection; }
    bool AudioOn() const { return m_audioOn; }
    const RibbonElement& Combo() const { return *m_combo; }
    const RibbonElement& Button() const { return *m_button; }

private:
    void OnSelectService();
    void OnAudioButton();
    void SendAudioState();
    void UpdateList(const ::RibbonCmdParamDab& update);
    void ShowButton();

    Poster m_post;
    std::vector<DabServiceEntry> m_list;
    DabServiceEntry m_selection;
    bool m_audioOn = false;
    RibbonElement* m_combo = nullptr;
    RibbonElement* m_button = nullptr;
};

}  // namespace Dab
