#pragma once
// The ATSC 3.0 information views in the panes' "Services" and "Streams" tabs: the services view
// (physical layer, services with their streams, signalling, under "ATSC 3.0") and the streams view
// (the flows). What they show and when they refresh is Atsc3Views::ViewLogic's.

#include "Quillonview/app/Atsc3ViewLogic.h"
#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/app/TeletextLineCommands.h"
#include "Quillonview/infotrees/views/CGenTreeView.h"

#include <functional>
#include <memory>

class CLeftPane;
class CQuillonviewDoc;
class CRightPane;

class CAtsc3InfoView : public CGenTreeView, public IQuillonviewViewCtrl, public IDocumentView {
public:
    // streams: the streams view, else the services view. Registers with the document as one of its
    // views (and leaves it when destroyed).
    CAtsc3InfoView(CQuillonviewDoc& doc, bool streams, std::function<Atsc3Views::AdapterStatus()> adapterStatus,
                   QWidget* parent = nullptr);
    ~CAtsc3InfoView() override;

    // Styles, background, icons for the display scale, and the document's trees shown fully.
    void OnInitialUpdate(float scale);
    Atsc3Views::ViewLogic& Logic() { return *m_logic; }

    void SetBackgroundColour(uint32_t colour) override;
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override {}
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool active) override { m_logic->SetActive(active); }
    void OnDocumentUpdate(uint32_t hint) override { m_logic->OnUpdate(hint); }

    // Lines of populate kinds 1 and 2 are filled by the document.
    int PopulateNode(GenTreeNode& node, bool expanded, bool forced) override;

private:
    void OnLineSelected(const Atsc3Views::LineRef& line);
    void OnLineMenu(const Atsc3Views::LineRef& line, Atsc3Views::ScreenPoint at);

    CQuillonviewDoc& m_doc;
    std::unique_ptr<Atsc3Views::ViewLogic> m_logic;
    TeletextLineCommands m_lineCommands;
};

// Puts the services and streams views in the tabs of both panes.
void HostAtsc3Views(CLeftPane& left, CRightPane& right, CQuillonviewDoc& doc, float scale,
                    const std::function<Atsc3Views::AdapterStatus()>& adapterStatus);
