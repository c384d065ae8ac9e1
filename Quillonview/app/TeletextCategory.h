#pragma once
// The "Teletext" tab of the ribbon: the service whose teletext is decoded and the page shown
// (navigation panel), the decoder's level, region and display flags (display panel). The panels
// show what the parameter record says and copy the operator's choices into it; the document acts
// on the record (TeletextCommands).

#include "Quillonview/app/RibbonModel.h"

#include <cstdint>
#include <map>
#include <string>

namespace TeletextIds {
constexpr uint32_t kProgram = 33402;
constexpr uint32_t kLevel = 33403;
constexpr uint32_t kPage = 33404;
constexpr uint32_t kShowConcealed = 33405;
constexpr uint32_t kShowAttributes = 33406;
constexpr uint32_t kRegion = 33407;
constexpr uint32_t kShowPage = 33420;
constexpr uint32_t kServiceList = 33421;
constexpr uint32_t kLevelList = 33422;
constexpr uint32_t kRegionList = 33435;
// The page edit's spin buttons (down, up).
constexpr uint32_t kSpinDown = 922;
constexpr uint32_t kSpinUp = 923;
}  // namespace TeletextIds

// A service that carries teletext.
struct TeletextService {
    int32_t id = -1;
    std::u16string name;
    int32_t teletextStreams = 0;
    int32_t pid = -1;   // its first teletext PID
};

// The record's value is 1 when the document sends its rebuilt list of services (33421), else 0.
// Kind 5 is shared: receivers know the record by its class.
// The services and the one decoded are copies taken under the document's lock, not pointers into
// the document: the processing thread changes those lists while the panels read them.
struct RibbonCmdParamTeletext : RibbonCmdParam {
    static constexpr int32_t kKind = 5;
    RibbonCmdParamTeletext() : RibbonCmdParam(kKind) {}

    bool decoding = false;
    TeletextService current;                      // the service decoded now (id -1: none)
    std::map<int32_t, TeletextService> services;  // the services that carry teletext, by id
    int32_t selectedProgram = -1;
    int32_t page = -1;
    int32_t subPage = -1;
    // A spin click's step (-1 down, +1 up), 0 when the page was typed: kept apart from the page,
    // so that a typed page is always read as a page.
    int32_t spinStep = 0;
    int32_t level = 35;
    int32_t region = 2;
    bool showConcealed = false;
    bool showAttributes = false;
};

class TeletextViewCategory : public CategoryBase {
public:
    // The group mask of the transport-stream modes.
    static constexpr uint64_t kGroupMask = 0x1000000;

    class TTDecodingPanel : public PanelBase {
    public:
        TTDecodingPanel() : PanelBase(u"Navigation") {}
        bool Create(CategoryBase& owner) override;
        // The base's reset, then the element pointers null and the combo's item data gone.
        void Reset() override
        {
            PanelBase::Reset();
            m_program = m_page = nullptr;
            m_programData.clear();
        }
        void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
        void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;
        // A spin button was pressed: the next page command carries the step (-1 or +1).
        void Spin(int32_t step) { m_pendingSpin = step; }
        RibbonElement* ProgramCombo() const { return m_program; }
        RibbonElement* PageEdit() const { return m_page; }
        // Item data of the program entries, parallel to the combo's items.
        const std::vector<int32_t>& ProgramData() const { return m_programData; }

    private:
        RibbonElement* m_program = nullptr;
        RibbonElement* m_page = nullptr;
        std::vector<int32_t> m_programData;
        int32_t m_pendingSpin = 0;
    };

    class TTDisplayPanel : public PanelBase {
    public:
        TTDisplayPanel() : PanelBase(u"Display") {}
        bool Create(CategoryBase& owner) override;
        // The base's reset, then the element pointers null and the combos' item data gone.
        void Reset() override
        {
            PanelBase::Reset();
            m_level = m_concealed = m_attributes = m_region = nullptr;
            m_levelData.clear();
            m_regionData.clear();
        }
        void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
        void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;
        RibbonElement* LevelCombo() const { return m_level; }
        RibbonElement* RegionCombo() const { return m_region; }
        const std::vector<int32_t>& LevelData() const { return m_levelData; }
        const std::vector<int32_t>& RegionData() const { return m_regionData; }

    private:
        RibbonElement* m_level = nullptr;
        RibbonElement* m_concealed = nullptr;
        RibbonElement* m_attributes = nullptr;
        RibbonElement* m_region = nullptr;
        std::vector<int32_t> m_levelData;
        std::vector<int32_t> m_regionData;
    };

    TeletextViewCategory() : CategoryBase(u"Teletext") {}
    bool CreatePanels() override;
    TTDecodingPanel& Decoding() { return m_decoding; }
    TTDisplayPanel& Display() { return m_display; }

private:
    TTDecodingPanel m_decoding;
    TTDisplayPanel m_display;
};
