#pragma once
// The ribbon's logic, kept apart from its widgets: categories (tabs) hold panels (groups), panels
// hold elements (buttons, combo boxes, edits, check boxes, labels, gauges, sliders, separators).
// Every category, panel and element carries a group mask; the ribbon shows exactly those whose
// masks the current group mask satisfies, keeping their places. The program talks to the panels
// through three broadcasts: parameter records (SendCmdParam), update requests (UpdateCmdUI) and
// input-mode changes.
//
// Adding a category: derive from CategoryBase, set its group mask and AddPanel its panels in
// CreatePanels, then RibbonBar::AddCategory it. Adding a panel: derive from PanelBase, add its
// elements in Create (AddButton, AddCombo, ...), and react to the ids of its own elements in
// OnCmdParam and OnUpdateCmdUI. The widgets (views/RibbonWidget) draw whatever the model holds.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// True when an item with mask `itemMask` is shown under the current group mask: 0 always; else
// bit 0 inverts the test "every bit of the item's mask is in (current | 1)".
bool RibbonMaskShows(uint64_t itemMask, uint64_t current);

// What the group mask is computed from.
struct RibbonGroupInputs {
    // Kind of the current input record: -1 none, 0 RF, 1 IP, 2 file, 4 ATSC 3.0 RF, 5 ATSC 3.0 IP,
    // 6 ATSC 3.0 file, 7 packet capture, 8 SMPTE 2110, 9 DAB RF.
    int32_t recordKind = -1;
    int32_t mode = 0;               // input mode 0..8
    bool ac4Decoding = false;
    bool mpeghDecoding = false;
    bool t2mi = false;
    bool depiAddress = false;       // IP or capture record whose address is a DEPI address
    bool adapterIp = false;         // the record's adapter has the IP capability
    bool adapterSeamless = false;   // the record's adapter offers seamless reception
    bool supportsVlan = false;      // GuiParamsHw::SupportsVlan
    bool vlanDriver = false;        // the network access point driver is of version 1 or later
    bool secondAddress = false;
    int32_t ipMode = 0;
    int32_t atsc3Layer = 0;         // 0 ALP, 1 ROUTE/MMT, 2 STLTP
    // RF record facts.
    bool rfBandwidth = false, rfSymbolRate = false, rfStandard = false, rfConstellation = false, rfPlp = false,
         rfIsi = false, rfSegments = false, rfSubChannel = false, rfLnb = false, rfAntennaPower = false,
         rfInversion = false, rfLevel = false, rfMer = false, rfCidSearch = false;
    bool deviceDetectsSymbolRate = false;   // hardware device with symbol-rate detection
    bool symbolRateDetectionOn = false;
    bool adapterDemod = false;              // ATSC 3.0 RF: adapter reports level and MER
    bool adapterNoInversionControl = false; // ATSC 3.0 RF: adapter lacks automatic inversion
};
uint64_t ComputeRibbonGroupMask(const RibbonGroupInputs& in);

// A parameter record handed to the panels; `kind` tells the concrete record.
struct RibbonCmdParam {
    explicit RibbonCmdParam(int32_t k, int32_t v = 0) : kind(k), value(v) {}
    virtual ~RibbonCmdParam() = default;
    int32_t kind;
    int32_t value;   // meaning by record; 0 when a record does not use it
};

// One update request for a command id: the owning panel fills enabled and checked.
struct RibbonCmdUI {
    uint32_t id = 0;
    bool enabled = true;
    bool checked = false;
    bool handled = false;
    void Enable(bool on) { enabled = on; handled = true; }
    void SetCheck(bool on) { checked = on; handled = true; }
};

struct RibbonElement {
    enum Kind { kButton, kCombo, kEdit, kCheckBox, kLabel, kSeparator, kGauge, kSlider, kColumnBreak };
    Kind kind = kButton;
    uint32_t id = 0;
    std::u16string label;
    std::u16string tooltip;
    int32_t width = 0;              // pixels at scale 1 for combos, edits, gauges; 0 default
    uint64_t groupMask = 0;
    int32_t image = -1;             // index in the ribbon's image list; -1 none
    bool large = false;             // a large button (image above the text)
    bool textBeside = false;        // a large button whose text stands right of its image
    bool comboEditable = false;
    // State shown by the widgets; panels write it, the widgets write back what the user changed.
    bool enabled = true;
    bool checked = false;
    std::u16string text;
    std::vector<std::u16string> items;
    std::vector<int32_t> itemData;   // a combo box's codes, one per item (may be empty)
    int32_t selected = -1;
    int32_t value = 0, minimum = 0, maximum = 100;
    // A button's drop-down entries (the application menu's sub-menus), and a data word.
    std::vector<RibbonElement> subItems;
    int32_t data = 0;
    // Drawn on one row with the next element (a scheme box and its address box).
    bool rowWithNext = false;
    // A button that opens its drop-down entries instead of sending its own command.
    bool popup = false;
    // A picture drawn over the image (the state of an adapter); -1 none.
    int32_t overlay = -1;
    // A slider that the mouse moves (off: it only shows its value).
    bool mouseSwitch = true;
    // A label or gauge whose text changes while it is shown (a position, a level): the widest
    // text it shows, whose room it keeps from the start (and that of any wider text it shows), so
    // that its text is whole and nothing beside it moves as the text changes.
    std::u16string widestText;
};

class CategoryBase;

class PanelBase {
public:
    explicit PanelBase(std::u16string caption, uint64_t groupMask = 0)
        : m_caption(std::move(caption)), m_groupMask(groupMask) {}
    virtual ~PanelBase() = default;
    PanelBase(const PanelBase&) = delete;
    PanelBase& operator=(const PanelBase&) = delete;

    // Adds the panel's elements; false stops the category's creation.
    virtual bool Create(CategoryBase& owner) = 0;
    // direction 0: the program's state changed, show it; 1: the user changed a control of the
    // panel, copy its value into the record.
    virtual void OnCmdParam(uint32_t /*id*/, int32_t /*direction*/, RibbonCmdParam* /*record*/) {}
    virtual void OnUpdateCmdUI(RibbonCmdUI& /*ui*/, const RibbonCmdParam* /*record*/) {}
    virtual void OnInputModeChanged(int32_t /*previous*/, int32_t /*current*/) {}
    // Empties the element list; the elements go with it. A panel that keeps pointers to its
    // elements calls this and then sets them to null, so that Create builds it afresh.
    virtual void Reset() { m_elements.clear(); }
    // Takes the panel apart (Reset): a category removes it so, and may create it again.
    void Destroy() { Reset(); }

    const std::u16string& Caption() const { return m_caption; }
    // Retitles the panel (the widgets show it at the next layout).
    void SetCaption(std::u16string caption) { m_caption = std::move(caption); }
    uint64_t GroupMask() const { return m_groupMask; }
    CategoryBase* Owner() const { return m_owner; }
    const std::vector<std::unique_ptr<RibbonElement>>& Elements() const { return m_elements; }
    // The elements the mask shows, in their order.
    std::vector<RibbonElement*> ShownElements(uint64_t mask) const;
    RibbonElement* Find(uint32_t id) const;

protected:
    void SetOwner(CategoryBase& owner) { m_owner = &owner; }
    // Each Add returns the new element (owned by the panel).
    RibbonElement& AddElement(RibbonElement element);
    RibbonElement& AddButton(uint32_t id, std::u16string label, int32_t image, bool large, uint64_t mask = 0,
                             std::u16string tooltip = {});
    RibbonElement& AddCombo(uint32_t id, int32_t width, std::u16string label, bool editable, uint64_t mask = 0);
    RibbonElement& AddEdit(uint32_t id, int32_t width, std::u16string label, uint64_t mask = 0);
    RibbonElement& AddCheckBox(uint32_t id, std::u16string label, uint64_t mask = 0, std::u16string tip = {});
    RibbonElement& AddLabel(std::u16string text, uint64_t mask = 0);
    RibbonElement& AddSeparator(uint64_t mask = 0);
    // An invisible separator: the elements after it start a new column.
    RibbonElement& AddColumnBreak(uint64_t mask = 0);
    RibbonElement& AddGauge(uint32_t id, int32_t width, std::u16string label, std::u16string text, uint64_t mask = 0);
    RibbonElement& AddSlider(uint32_t id, int32_t width, int32_t minimum, int32_t maximum, uint64_t mask = 0);

private:
    std::u16string m_caption;
    uint64_t m_groupMask;
    CategoryBase* m_owner = nullptr;
    std::vector<std::unique_ptr<RibbonElement>> m_elements;
};

class RibbonBar;

class CategoryBase {
public:
    explicit CategoryBase(std::u16string name) : m_name(std::move(name)) {}
    virtual ~CategoryBase() = default;
    CategoryBase(const CategoryBase&) = delete;
    CategoryBase& operator=(const CategoryBase&) = delete;

    // Sets the group mask and adds the panels.
    virtual bool CreatePanels() = 0;
    // The application menu's category: drawn as the application button's menu, not as a tab.
    virtual bool IsMainCategory() const { return false; }
    bool AddPanel(PanelBase& panel);
    // Takes the panel out of the list (when there) and destroys it.
    void RemovePanel(PanelBase& panel);
    // Destroys every panel in list order, then empties the list.
    void RemoveAllPanels();

    void SendCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record);
    void UpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record);
    virtual void OnInputModeChanged(int32_t previous, int32_t current);

    const std::u16string& Name() const { return m_name; }
    uint64_t GroupMask() const { return m_groupMask; }
    const std::vector<PanelBase*>& Panels() const { return m_panels; }
    std::vector<PanelBase*> ShownPanels(uint64_t mask) const;
    RibbonBar* Owner() const { return m_owner; }

protected:
    void SetGroupMask(uint64_t mask) { m_groupMask = mask; }

private:
    friend class RibbonBar;
    std::u16string m_name;
    uint64_t m_groupMask = 0;
    RibbonBar* m_owner = nullptr;
    std::vector<PanelBase*> m_panels;
};

class RibbonBar {
public:
    // Takes the category, creates its panels and appends it; false (and nothing added) when its
    // creation failed.
    bool AddCategory(std::unique_ptr<CategoryBase> category);
    const std::vector<std::unique_ptr<CategoryBase>>& Categories() const { return m_categories; }
    // The shown tab categories (the application menu's category is not a tab).
    std::vector<CategoryBase*> ShownCategories() const;
    // The application menu's category, none before it was added.
    CategoryBase* MainCategory() const;

    // The three broadcasts, to every category in order. The state an update request leaves
    // (enabled, checked) goes to every element of its id, in whichever category: an id that two
    // categories share (the two decoding tabs) shows the same state on both.
    void SendCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record);
    void UpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record = nullptr);
    void OnInputModeChanged(int32_t previous, int32_t current);

    // Applies a group mask; false when it equals the last one and force is off.
    bool ApplyGroupMask(uint64_t mask, bool force);
    bool UpdateVisibility(const RibbonGroupInputs& inputs) { return ApplyGroupMask(ComputeRibbonGroupMask(inputs), false); }
    uint64_t CurrentMask() const { return m_mask; }

    RibbonElement* FindElementById(uint32_t id, bool visibleOnly) const;
    // Every element with the id, shown or not, in category, panel and element order.
    std::vector<RibbonElement*> FindElementsById(uint32_t id) const;

    // Called after the shown set or an element's state changed (the widgets redraw).
    std::function<void()> onLayoutChanged;
    std::function<void()> onStateChanged;
    void StateChanged()
    {
        if (onStateChanged)
            onStateChanged();
    }

private:
    std::vector<std::unique_ptr<CategoryBase>> m_categories;
    uint64_t m_mask = 0;
};
