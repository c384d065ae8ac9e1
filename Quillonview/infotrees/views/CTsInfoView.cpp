/*
 * Joins the window to TsInfoViewLogic: the constructor packs the document's objects and the
 * callbacks into a binding, and the overrides pass the control's notifications on to the logic.
 */
#include "Quillonview/infotrees/views/CTsInfoView.h"

#include <QTimer>

CTsInfoView::CTsInfoView(DocumentTrees& trees, TsInfoDatabase& tsInfo, RawTableDatabase& tables,
                         std::recursive_mutex* mutex, QWidget* parent)
    : CGenTreeView(parent)
{
    TsInfoViewLogic::Binding binding;
    binding.trees = &trees;
    binding.tsInfo = &tsInfo;
    binding.tables = &tables;
    binding.mutex = mutex;
    // Queued on this window: it runs after the current notification, and not at all once the
    // view is gone.
    binding.post = [this](std::function<void()> call) { QTimer::singleShot(0, this, std::move(call)); };
    binding.updateAllViews = [this](std::uint32_t hint) {
        // Looked up at each call, so the function may be set or replaced after construction.
        if (m_updateAllViews)
            m_updateAllViews(hint);
        else
            m_logic->OnUpdate(hint);
    };
    binding.adapterStatus = [this] {
        return m_adapterStatus ? m_adapterStatus() : TsInfoViewLogic::AdapterStatus{};
    };
    // The update callback above uses m_logic, so it must not run before this assignment.
    m_logic = std::make_unique<TsInfoViewLogic>(TreeCtrl().Mirror(), std::move(binding));
    TreeCtrl().SetAboutToExpandAll([this](int& allow) {
        // Returning true makes the answer count: with allow at 0 the control swallows the keypad
        // asterisk, with 1 it expands everything below the current line.
        allow = TsInfoViewLogic::AllowExpandAll(GenTreeCtrl::ShadowOf(TreeCtrl().currentItem())) ? 1 : 0;
        return true;
    });
}

CTsInfoView::~CTsInfoView() = default;

void CTsInfoView::OnInitialUpdate(const TableDecoder::Mp2TableDecoder* applicationDecoder, float scale)
{
    TreeCtrl().setRootIsDecorated(true);
    TreeCtrl().SetBackgroundColour(TsInfoViewLogic::kBackground);
    // Sets the scale and icon size that lines are measured with, ahead of the first tree.
    TreeCtrl().InitImageList(scale);
    m_logic->OnInitialUpdate(applicationDecoder);
}

int CTsInfoView::PopulateNode(GenTreeNode& node, bool expanded, bool forced)
{
    return m_logic->PopulateNode(node, expanded, forced);
}

void CTsInfoView::OnNodeExpanded(ShadowNode& shadow)
{
    m_logic->OnNodeExpanded(shadow);
}
