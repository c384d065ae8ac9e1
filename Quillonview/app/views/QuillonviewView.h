#pragma once
// The main window's two panes: tab views whose tabs hold the information views. Which tabs show
// depends on the input kind (PaneTabs). Until the views of their own subsystems arrive, each tab
// holds a plain view that paints the views' common background and a placeholder line.

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/app/PaneTabs.h"

#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <vector>

// The stand-in of an information view: background colour and one centred line.
class CPlaceholderView : public QWidget, public IQuillonviewViewCtrl {
public:
    CPlaceholderView(std::u16string text, QWidget* parent);
    void SetText(std::u16string text);
    const std::u16string& Text() const { return m_text; }
    uint32_t Background() const { return m_background; }
    bool IsActive() const { return m_active; }
    bool IsShutDown() const { return m_shutDown; }

    void SetBackgroundColour(uint32_t colour) override;
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override {}
    void RefreshLayout() override {}
    void Shutdown() override { m_shutDown = true; }
    void SetActive(bool active) override { m_active = active; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::u16string m_text;
    uint32_t m_background = 0xEBFFFB;
    bool m_active = false;
    bool m_shutDown = false;
};

class CQuillonviewView : public QTabWidget, public IQuillonviewViewCtrl {
public:
    // `right` picks the right pane's tabs; `inputKind` gives the tabs shown at first.
    CQuillonviewView(bool right, std::function<int32_t()> inputKind, QWidget* parent);

    PaneTabs& Tabs() { return m_tabs; }
    IQuillonviewViewCtrl* View(int tab) const;
    // Puts a view of its own in the place of a tab's placeholder (the pane takes the widget).
    void SetTabView(int tab, QWidget* widget, IQuillonviewViewCtrl* view);
    // The input's receiver was tuned to a modulation standard: the tabs of the input kind under
    // it (DVB-CID has tabs of its own).
    void ShowModulationTabs(int32_t modStandard);

    void SetBackgroundColour(uint32_t colour) override;
    void OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force) override;
    void RefreshLayout() override;
    void Shutdown() override;
    void SetActive(bool) override {}

private:
    void Apply();
    void OnCurrentChanged(int index);

    PaneTabs m_tabs;
    std::function<int32_t()> m_inputKind;
    std::vector<IQuillonviewViewCtrl*> m_views;
    bool m_applying = false;
};

class CLeftPane : public CQuillonviewView {
public:
    CLeftPane(std::function<int32_t()> inputKind, QWidget* parent) : CQuillonviewView(false, std::move(inputKind), parent) {}
};

class CRightPane : public CQuillonviewView {
public:
    CRightPane(std::function<int32_t()> inputKind, QWidget* parent) : CQuillonviewView(true, std::move(inputKind), parent) {}
};
