#pragma once
// The ribbon drawn with widgets: a tab bar of the shown categories and, under it, the shown
// panels of the current category side by side, each with its caption at the bottom. Large
// buttons stand alone; the other elements stack in columns of three. The widget rebuilds itself
// from the model (RibbonBar) when the shown set changes and copies element states (enabled,
// checked, texts, items) when they change; what the user does goes into the element first and
// then out as a command id.

#include "Quillonview/app/RibbonModel.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>

class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class QTabBar;

class RibbonWidget : public QWidget {
public:
    RibbonWidget(RibbonBar& model, float scale, QWidget* parent = nullptr);

    // Receives the id of every element the user operated.
    std::function<void(uint32_t id)> onCommand;
    // A drop-down button is about to open its entries (true) or closed them (false); the owner
    // brings the entries up to date before they show.
    std::function<void(uint32_t id, bool open)> onPopup;
    // The menu of a drop-down button's entries as it shows them; choosing an entry sends its id.
    QMenu* BuildDropDown(const RibbonElement& e, QWidget* parent);
    // Asked for the state (checked, enabled) of a drop-down entry before the menu shows it.
    std::function<void(RibbonElement& item)> onUpdateItem;

    // The application menu as it would open now: entry texts, "-" for a separator.
    QStringList ApplicationMenuTexts();
    QToolButton& ApplicationButton() { return *m_appButton; }

    void Rebuild();
    void RefreshStates();
    // The ribbon's height: the tabs and one row of panels; while the current category's panels
    // are wider than the window, its sideways scroll bar adds its own height.
    void SetRowHeight(int height);
    // Shows the category with this name, when it is shown at all.
    bool SelectCategory(const std::u16string& name);
    QTabBar& Tabs() { return *m_tabs; }
    // The widget of an element id in the current layout, or none.
    QWidget* WidgetOf(uint32_t id) const;
    // Where the application button, the tabs, the current category's panels and its buttons are
    // on the screen, one line each, named by their shown texts: `ribbon tab "Home" at 61,13 size
    // 48x26` (the centre, in screen coordinates); buttons by their command id as well:
    // `ribbon command 33080 "Info" at ...`. The program prints it with -debug, so that a test under
    // a real X server finds what it clicks by name.
    QStringList LayoutReport() const;
    // Called after each rebuild of the tabs and panels, after a drop-down closed and after a
    // caption of another width moved the buttons beside it.
    std::function<void()> onRebuilt;
    // A drop-down's menu has shown: its entries with their places on the screen, one line each,
    // `menu item "1: ZQA-2180 (ZQA-2180 port 1)" at 420,160 size 300x22`.
    std::function<void(const QStringList& lines)> onDropDownShown;

private:
    QWidget* MakeElement(RibbonElement& e, QWidget* parent);
    // The room a label keeps for its widest text; the width a combo box of a set width needs.
    static void KeepLabelRoom(QLabel& label, const RibbonElement& e);
    static int ComboWidthFor(const QComboBox& combo, int width);
    static void KeepGaugeRoom(QProgressBar& gauge, const RibbonElement& e, int width);
    // The text a button shows for its caption (the adapter button's on two lines).
    static QString ButtonCaption(const RibbonElement& e, const std::u16string& text);
    QWidget* MakePanel(PanelBase& panel, QWidget* parent);
    void BuildApplicationMenu();

    RibbonBar& m_model;
    float m_scale;
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    QToolButton* m_appButton = nullptr;
    QMenu* m_appMenu = nullptr;
    std::map<RibbonElement*, QWidget*> m_widgets;
    bool m_refreshing = false;
    int m_rowHeight = 0;
    void FollowScrollBar();
};
