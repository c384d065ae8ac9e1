#pragma once
// The "Home" ribbon category and its "Input Adapter" panel: the adapter button, the IP mode, the
// adapter information, the file button, the ATSC 3.0 layer check boxes and the IP address row
// (scheme, URL, second URL, alias box and alias button). The panels of the other Home slots
// (mode, standards, settings, media control, T2-MI, DEPI, RF status, carrier-ID search, DAB) are
// handed in with AddSlotPanel before the category is added to the bar; they take their places
// by slot number.

#include "Quillonview/app/RibbonModel.h"

#include <map>

namespace RibbonIds {
constexpr uint32_t kSelectAdapter = 33000;
constexpr uint32_t kAdapterInfo = 33080;
constexpr uint32_t kIpMode = 33091;
constexpr uint32_t kUrl = 33092;
constexpr uint32_t kUrl2 = 33093;
constexpr uint32_t kOpenFile = 33109;
constexpr uint32_t kAlias = 33428;
constexpr uint32_t kScheme = 33431;
constexpr uint32_t kScheme2 = 33432;
constexpr uint32_t kLayerAlp = 33436;
constexpr uint32_t kLayerRoute = 33437;
constexpr uint32_t kLayerStltp = 33438;
constexpr uint32_t kEditAliases = 40000;
constexpr uint32_t kRecord = 33100;
constexpr uint32_t kRecordFile = 33102;
constexpr uint32_t kTraceStartStop = 2503;
constexpr uint32_t kTraceSetDirectory = 2505;
constexpr uint32_t kTraceOpenLog = 2506;
constexpr uint32_t kKindFirst = 33200;
constexpr uint32_t kKindLast = 33210;
constexpr uint32_t kRecentFirst = 57616;
constexpr uint32_t kRecentLast = 57631;
}  // namespace RibbonIds

// What the adapter panel shows of the current input (direction 0 of id 33000).
struct RibbonCmdParamAdp : RibbonCmdParam {
    static constexpr int32_t kKind = 4;
    RibbonCmdParamAdp() : RibbonCmdParam(kKind) {}
    std::u16string adapterName;     // the selected adapter's name; empty: none
    std::u16string sourceText;
    int32_t recordKind = -1;        // kind of the current input record
    std::vector<std::u16string> urlHistory;
    std::vector<std::u16string> aliasNames;
    bool hasDevice = false;
};

// The typed address (direction 1 of 33092/33428): scheme and URL text, or an alias name.
struct RibbonCmdParamIp : RibbonCmdParam {
    static constexpr int32_t kKind = 2;
    RibbonCmdParamIp() : RibbonCmdParam(kKind) {}
    std::u16string scheme;
    std::u16string url;
    std::u16string alias;
};

class AdapterPanel : public PanelBase {
public:
    AdapterPanel() : PanelBase(u"Input Adapter", 0x401) {}
    bool Create(CategoryBase& owner) override;
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
    void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;

    // The address in the scheme and URL boxes as one URL ("udp://239.1.1.1:1234").
    std::u16string TypedUrl() const;

private:
    RibbonElement* m_adapter = nullptr;
    RibbonElement* m_scheme = nullptr;
    RibbonElement* m_url = nullptr;
    RibbonElement* m_alias = nullptr;
    RibbonElement* m_aliasButton = nullptr;
    bool m_hasDevice = false;
};

class HomeCategory : public CategoryBase {
public:
    static constexpr int32_t kSlotAdapter = 7;
    HomeCategory() : CategoryBase(u"Home") {}
    // A panel for a slot of the category (1 mode ... 12 DAB services); owned by the category.
    void AddSlotPanel(int32_t slot, std::unique_ptr<PanelBase> panel) { m_slots[slot] = std::move(panel); }
    bool CreatePanels() override;
    AdapterPanel& Adapter() { return m_adapterPanel; }

private:
    AdapterPanel m_adapterPanel;
    std::map<int32_t, std::unique_ptr<PanelBase>> m_slots;
};
