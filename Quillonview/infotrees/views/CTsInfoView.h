#pragma once
// The information view of a transport stream: the root names the stream, below it the document's
// services tree and every table of the stream decoded by the view's own decoder (summary while a
// table's line is collapsed, in full while it is expanded). The behaviour is TsInfoViewLogic's;
// this is its window.

#include "Quillonview/infotrees/TsInfoViewLogic.h"
#include "Quillonview/infotrees/views/CGenTreeView.h"

#include <memory>

class CTsInfoView : public CGenTreeView {
public:
    // The document's trees and result copies, and its mutex (null when the caller holds it).
    CTsInfoView(DocumentTrees& trees, TsInfoDatabase& tsInfo, RawTableDatabase& tables, std::recursive_mutex* mutex,
                QWidget* parent = nullptr);
    ~CTsInfoView() override;

    // Styles, background, icons for the display scale, the templates and the first tree.
    void OnInitialUpdate(const TableDecoder::Mp2TableDecoder* applicationDecoder, float scale);
    void OnUpdate(std::uint32_t hint) { m_logic->OnUpdate(hint); }
    // The view interface of the application: background colour, options, shown or hidden.
    void SetBackgroundColour(COLORREF colour) { TreeCtrl().SetBackgroundColour(colour); }
    void OnOptionsChanged(std::int32_t oldStandard, std::int32_t oldVariant, std::int32_t newStandard,
                          std::int32_t newVariant, bool forced)
    {
        m_logic->OnOptionsChanged(oldStandard, oldVariant, newStandard, newVariant, forced);
    }
    void SetActive(bool active) { m_logic->SetActive(active); }
    // Updates every view of the document; none: this view only.
    void SetUpdateAllViews(std::function<void(std::uint32_t)> fn) { m_updateAllViews = std::move(fn); }
    void SetAdapterStatus(std::function<TsInfoViewLogic::AdapterStatus()> fn) { m_adapterStatus = std::move(fn); }

    TsInfoViewLogic& Logic() { return *m_logic; }

    int PopulateNode(GenTreeNode& node, bool expanded, bool forced) override;
    void OnNodeExpanded(ShadowNode& shadow) override;

private:
    std::unique_ptr<TsInfoViewLogic> m_logic;
    std::function<void(std::uint32_t)> m_updateAllViews;
    std::function<TsInfoViewLogic::AdapterStatus()> m_adapterStatus;
};
