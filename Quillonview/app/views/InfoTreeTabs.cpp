/*
 * Builds the PID and transport-stream trees for both panes and ties them to the document.
 * HostInformationTrees creates a separate pair of views for each pane. A CTsInfoTab wires its
 * callbacks, fills itself under the document mutex and then registers for the document's updates,
 * which it receives until its destructor runs. Option changes reach the tree as a pair of table
 * standard and variant.
 */
#include "Quillonview/app/views/InfoTreeTabs.h"

#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/app/views/TeletextTreeLines.h"

#include <mutex>

namespace {

// The table standard of the options' input kind; none for the kinds without tables.
bool TableStandardOf(const CQvxOptions& options, int32_t& standard, int32_t& variant)
{
    const DeviceSettings& device = options.GetDeviceSettings();
    // On false both outputs keep the caller's values; OnOptionsChanged relies on this for the old
    // options.
    if (device.standard < 0 || device.standard > 3)
        return false;
    standard = device.standard;
    variant = device.CodeTableFor(device.standard);
    return true;
}

}  // namespace

// ---- transport-stream information ---------------------------------------------------------------

CTsInfoTab::CTsInfoTab(CQuillonviewDoc& doc, float scale, const CPidInfoView::Hooks& hooks, QWidget* parent)
    : CTsInfoView(doc.Trees(), doc.m_tsInfoDatabase, doc.m_rawTableDatabase, &doc.m_hMutex, parent), m_doc(doc)
{
    setObjectName(QStringLiteral("TsInfoView"));
    // The lambda holds its own copy of the hook, so it does not depend on the caller's hooks
    // object staying alive.
    if (hooks.adapterStatus)
        SetAdapterStatus([status = hooks.adapterStatus] {
            const PidInfoViewLogic::AdapterStatus adapter = status();
            return TsInfoViewLogic::AdapterStatus{adapter.state,
                                                  adapter.state == 4 ? adapter.inUseText : adapter.lostText};
        });
    m_teletext = new TeletextTreeLines(TreeCtrl(), doc, hooks.showTeletext);
    SetUpdateAllViews([this](uint32_t hint) { m_doc.UpdateAllViews(hint); });
    Logic().SetTeletextPopulate([this](GenTreeNode& node) { m_doc.PopulateTeletextNode(node); });
    ConnectTeletextPopulate(*this, doc);
    {
        // The first fill reads the table decoder, so it runs under the mutex; the scope releases
        // it before the view is registered.
        std::lock_guard lock(doc.m_hMutex);
        OnInitialUpdate(&doc.m_tableDecoder, scale);
    }
    m_doc.AddDocumentView(this);
}

CTsInfoTab::~CTsInfoTab()
{
    // Deregistering here, while the object is still whole, keeps updates from reaching a
    // half-destroyed view; the document must therefore outlive the tab.
    m_doc.RemoveDocumentView(this);
}

void CTsInfoTab::OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force)
{
    int32_t newStandard = 0;
    int32_t newVariant = 0;
    if (!TableStandardOf(newOptions, newStandard, newVariant))
        return;
    // The -1 values survive when the old kind had no tables: going from kind 4 to 1 passes -1 as
    // the old standard, which differs from every valid one.
    int32_t oldStandard = -1;
    int32_t oldVariant = -1;
    TableStandardOf(oldOptions, oldStandard, oldVariant);
    CTsInfoView::OnOptionsChanged(oldStandard, oldVariant, newStandard, newVariant, force);
}

// ---- hosting ------------------------------------------------------------------------------------------

void HostInformationTrees(CLeftPane& left, CRightPane& right, CQuillonviewDoc& doc, float scale,
                          const CPidInfoView::Hooks& hooks)
{
    for (CQuillonviewView* pane : {static_cast<CQuillonviewView*>(&left), static_cast<CQuillonviewView*>(&right)}) {
        const bool isRight = pane == &right;
        auto* pid = new CPidInfoView(doc, hooks, pane);
        // The PID view is connected and filled here, whereas CTsInfoTab does both in its
        // constructor.
        ConnectTeletextPopulate(*pid, doc);
        pid->OnInitialUpdate(scale);
        pane->SetTabView(isRight ? PaneTabs::RightPid : PaneTabs::LeftPid, pid, pid);
        auto* ts = new CTsInfoTab(doc, scale, hooks, pane);
        pane->SetTabView(isRight ? PaneTabs::RightTs : PaneTabs::LeftTs, ts, ts);
    }
}
