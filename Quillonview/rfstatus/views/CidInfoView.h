#pragma once
// The carrier-ID signal list window ("CID" tab): the tree of the signals the receiver found,
// one node per signal with its status lines below. Selecting a signal's line chooses it for the
// detail window (the owner sends the choice to the receiver).

#include "Quillonview/infotrees/views/GenTreeCtrl.h"
#include "Quillonview/rfstatus/CidInfoViewLogic.h"

#include <QWidget>

#include <functional>

class CidInfoView : public QWidget {
public:
    explicit CidInfoView(QWidget* parent = nullptr);
    ~CidInfoView() override;

    // The main window's copy of the receiver's summaries.
    void SetSummaries(std::map<int32_t, CidSignalSummary> summaries) { m_logic.SetSummaries(std::move(summaries)); }
    // A document update: with the carrier-ID bit the tree is rebuilt (or marked for a rebuild
    // while the window is hidden).
    void OnDocumentUpdate(uint32_t hint) { m_logic.OnUpdate(hint); }
    // The window became the shown tab, or stopped being it.
    void SetActive(bool active) { m_logic.SetActive(active); }
    void SetBackgroundColour(COLORREF colour) { m_tree->SetBackgroundColour(colour); }

    // Told the signal a selected line chooses (0: the list's root).
    std::function<void(int32_t)> selectSignal;
    // A left click on the window itself (not on its tree, which takes its own clicks) shows the
    // document's decoding menu at this screen point.
    std::function<void(QPoint)> decodeMenu;

    GenTreeCtrl& Tree() { return *m_tree; }
    CidInfoViewLogic& Logic() { return m_logic; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    GenTreeCtrl* m_tree = nullptr;
    CidInfoViewLogic m_logic;
};
